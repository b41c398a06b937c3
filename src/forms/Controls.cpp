#include "forms/Controls.h"

#include "forms/Application.h"
#include "forms/Form.h"

namespace forms {

TControl::TControl(TForm& form, const ControlDesign& design)
    : TComponent(design.Name), form_(form), design_(design), bounds_(design.Bounds) {}

void TControl::AttachPeer(std::unique_ptr<ControlPeer> peer, TControl* parent) {
  peer_ = std::move(peer);
  parent_ = parent;
  font_ = design_.Font ? *design_.Font : (parent ? parent->Font() : form_.Design().Font);
}

void TControl::SetFont(const TFont& font) {
  // Handlers may set the same look on every pointer move: an unchanged font costs nothing.
  if (font == font_) return;
  font_ = font;
  peer_->SetFont(font);
}

void TControl::SetHeight(int height) {
  bounds_.Height = height;
  form_.Realign();
}

void TControl::PlaceAt(const TRect& bounds) {
  bounds_ = bounds;
  peer_->SetBounds(bounds);
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  peer_->SetEnabled(enabled);
}

void TControl::DoClick() {
  Application->Invoke([&] {
    if (OnClick) OnClick(this);
  });
}

void TControl::DoMouseMove(int x, int y) {
  Application->Invoke([&] {
    if (OnMouseMove) OnMouseMove(this, x, y);
  });
}

void TComboBox::AddItem(const std::string& item) {
  items_.push_back(item);
  Peer().AddItem(item);
}

void TComboBox::DoKeyDown(unsigned short key) {
  Application->Invoke([&] {
    if (OnKeyDown) OnKeyDown(this, key);
  });
}

TTimer::TTimer(std::string name, Backend& backend)
    : TComponent(std::move(name)), peer_(backend.CreateTimerPeer(*this)) {}

void TTimer::SetInterval(unsigned interval) {
  interval_ = interval;
  peer_->Update(enabled_, interval_);
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  peer_->Update(enabled_, interval_);
}

void TTimer::DoTimer() {
  if (!enabled_) return;  // a tick already queued when the timer was stopped
  Application->Invoke([&] {
    if (OnTimer) OnTimer(this);
  });
}

void TMenuItem::DoClick() {
  Application->Invoke([&] {
    if (OnClick) OnClick(this);
  });
}

TPopupMenu::TPopupMenu(TForm& owner, const MenuDesign& design) : TComponent(design.Name) {
  for (const auto& item : design.Items) items_.push_back(std::make_unique<TMenuItem>(item.Name, item.Caption));
  peer_ = Application->GetBackend().CreateMenuPeer(*this, owner.Peer());
}

TMenuItem* TPopupMenu::Find(const std::string& name) const {
  for (const auto& item : items_)
    if (item->Name() == name) return item.get();
  return nullptr;
}

void TPopupMenu::Popup(int x, int y) { peer_->Popup(x, y); }

TFontDialog::TFontDialog(std::string name, TForm& owner, TFont font)
    : TComponent(std::move(name)), Font(std::move(font)), owner_(owner) {}

bool TFontDialog::Execute() {
  TFont chosen = Font;
  if (!Application->GetBackend().ChooseFont(chosen, &owner_.Peer())) return false;
  Font = chosen;
  return true;
}

}  // namespace forms
