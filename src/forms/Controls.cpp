#include "forms/Controls.h"

#include <utility>

#include "forms/Host.h"

namespace forms {

TControl::TControl(ControlOwner& owner, const ControlDesign& design, TControl* parent)
    : TComponent(design.Name),
      owner_(owner),
      design_(design),
      parent_(parent),
      text_(design.Caption),
      font_(design.Font ? *design.Font : (parent ? parent->Font() : owner.Font())),
      bounds_(design.Bounds) {}

std::string TControl::Text() const {
  // A peer may make its window while it is being made, before it is attached.
  return peer_ && peer_->OwnsText() ? peer_->Text() : text_;
}

void TControl::SetText(const std::string& text) {
  if (peer_->OwnsText()) {
    peer_->SetText(text);
    return;
  }
  text_ = text;
  peer_->TextChanged();
}

void TControl::SetFont(const TFont& font) {
  // Handlers may set the same look on every pointer move: an unchanged font costs nothing.
  if (font == font_) return;
  const TFont previous = std::exchange(font_, font);
  peer_->FontChanged(previous);
}

void TControl::SetHeight(int height) {
  bounds_.Height = height;
  owner_.Realign();
}

void TControl::PlaceAt(const TRect& bounds) {
  bounds_ = bounds;
  peer_->BoundsChanged();
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  peer_->EnabledChanged();
}

void TControl::DoClick() {
  Host().Invoke([&] {
    if (OnClick) OnClick(this);
  });
}

void TControl::DoMouseMove(int x, int y) {
  Host().Invoke([&] {
    if (OnMouseMove) OnMouseMove(this, x, y);
  });
}

void TMemo::AddLine(const std::string& text) {
  if (Peer().OwnsText()) {
    Peer().AddLine(text);
    return;
  }
  AppendLine(HeldText(), text);
  Peer().TextChanged();
}

void TComboBox::AddItem(const std::string& item) {
  items_.push_back(item);
  Peer().ItemAdded();
}

void TComboBox::DoKeyDown(unsigned short key) {
  Host().Invoke([&] {
    if (OnKeyDown) OnKeyDown(this, key);
  });
}

TTimer::TTimer(std::string name, Backend& backend)
    : TComponent(std::move(name)), peer_(backend.CreateTimerPeer(*this)) {}

void TTimer::SetInterval(unsigned interval) {
  interval_ = interval;
  peer_->Changed();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  peer_->Changed();
}

void TTimer::DoTimer() {
  if (!enabled_) return;  // a tick already queued when the timer was stopped
  Host().Invoke([&] {
    if (OnTimer) OnTimer(this);
  });
}

void TMenuItem::DoClick() {
  Host().Invoke([&] {
    if (OnClick) OnClick(this);
  });
}

TPopupMenu::TPopupMenu(const MenuDesign& design, FormPeer& owner) : TComponent(design.Name) {
  for (const auto& item : design.Items) items_.push_back(std::make_unique<TMenuItem>(item.Name, item.Caption));
  peer_ = Host().GetBackend().CreateMenuPeer(*this, owner);
}

TMenuItem* TPopupMenu::Find(const std::string& name) const {
  for (const auto& item : items_)
    if (item->Name() == name) return item.get();
  return nullptr;
}

void TPopupMenu::Popup(int x, int y) { peer_->Popup(x, y); }

}  // namespace forms
