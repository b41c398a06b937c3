#include "forms/Form.h"

#include "forms/Host.h"

namespace forms {

TForm::TForm(const FormDesign& design) : TComponent(design.Name), design_(design) {
  clientHeight_ = design_.ClientHeight;
  peer_ = Host().GetBackend().CreateFormPeer(*this);
  CreateControls();
  for (const auto& menu : design_.Menus) menus_.push_back(std::make_unique<TPopupMenu>(menu, *peer_));
  Realign();
}

TForm::~TForm() = default;

std::unique_ptr<TControl> TForm::MakeControl(const ControlDesign& design, TControl* parent) {
  switch (design.Kind) {
    case ControlKind::Memo: return std::make_unique<TMemo>(*this, design, parent);
    case ControlKind::ComboBox: return std::make_unique<TComboBox>(*this, design, parent);
    case ControlKind::Button: return std::make_unique<TButton>(*this, design, parent);
    case ControlKind::Label: return std::make_unique<TLabel>(*this, design, parent);
    case ControlKind::Panel: return std::make_unique<TPanel>(*this, design, parent);
    case ControlKind::GroupBox: return std::make_unique<TGroupBox>(*this, design, parent);
    case ControlKind::Edit: return std::make_unique<TEdit>(*this, design, parent);
  }
  throw EInvalidOperation("Unknown control kind for " + design.Name);
}

void TForm::CreateControls() {
  // Parents come before their children in a design table.
  for (const auto& design : design_.Controls) {
    TControl* parent = design.Parent.empty() ? nullptr : FindControl(design.Parent);
    if (!design.Parent.empty() && !parent)
      throw EInvalidOperation("Parent " + design.Parent + " of " + design.Name + " not found");
    auto control = MakeControl(design, parent);
    control->AttachPeer(Host().GetBackend().CreateControlPeer(*control, *peer_));
    controls_.push_back(std::move(control));
  }
}

TControl* TForm::FindControl(const std::string& name) const {
  for (const auto& control : controls_)
    if (control->Name() == name) return control.get();
  return nullptr;
}

TPopupMenu* TForm::Menu(const std::string& name) const {
  for (const auto& menu : menus_)
    if (menu->Name() == name) return menu.get();
  return nullptr;
}

void TForm::Realign() {
  // Docked children of one parent stack from its top and bottom edges in design order;
  // the others keep their design bounds.
  auto alignWithin = [&](const TControl* parent, int width, int height) {
    int top = 0;
    int bottom = height;
    for (const auto& control : controls_) {
      if (control->Parent() != parent) continue;
      TRect bounds = control->Bounds();
      switch (control->Design().Alignment) {
        case Align::Top:
          bounds = {0, top, width, bounds.Height};
          top += bounds.Height;
          break;
        case Align::Bottom:
          bottom -= bounds.Height;
          bounds = {0, bottom, width, bounds.Height};
          break;
        case Align::None:
          break;
      }
      control->PlaceAt(bounds);
    }
  };
  alignWithin(nullptr, design_.ClientWidth, clientHeight_);
  for (const auto& control : controls_)
    alignWithin(control.get(), control->Bounds().Width, control->Bounds().Height);
}

void TForm::SetHeight(int height) {
  // The frame and title bar keep their size; the client area takes the difference.
  clientHeight_ += height - peer_->OuterHeight();
  peer_->SetOuterHeight(height);
  Realign();
}

void TForm::SetClientHeight(int height) {
  clientHeight_ = height;
  peer_->ClientHeightChanged();
  Realign();
}

void TForm::Show() { peer_->Show(); }

void TForm::Hide() { peer_->Hide(); }

void TForm::SetEnabled(bool enabled) {
  enabled_ = enabled;
  peer_->EnabledChanged();
}

void TForm::Close() {
  if (modal_) {
    peer_->EndModal();
  } else if (Host().MainForm() == this) {
    Host().Terminate();
  } else {
    Hide();
  }
}

void TForm::ShowModal() {
  if (Visible()) throw EInvalidOperation("Cannot make a visible window modal");
  TForm* owner = Host().MainForm();
  const bool disableOwner = owner && owner != this && owner->Enabled();
  if (disableOwner) owner->SetEnabled(false);
  modal_ = true;
  struct Restore {
    TForm& form;
    TForm* owner;
    bool enableOwner;
    ~Restore() {
      form.modal_ = false;
      if (enableOwner) owner->SetEnabled(true);
      form.Hide();
      if (enableOwner && owner->Visible()) owner->BringToFront();
    }
  } restore{*this, owner, disableOwner};
  peer_->RunModal();
}

void TForm::Dispatch(TMessage& message) { DefaultHandler(message); }

void TForm::DefaultHandler(TMessage& message) {
  if (message.Msg != WindowCommandMessage) {
    peer_->DefaultHandler(message);
    return;
  }
  message.Result = 0;
  switch (CommandOf(message)) {
    case WindowCommand::Minimize: peer_->Minimize(); break;
    case WindowCommand::Maximize: peer_->Maximize(); break;
    case WindowCommand::Restore: peer_->Restore(); break;
    case WindowCommand::Close: DoCloseRequest(); break;
  }
}

void TForm::DoDispatch(TMessage& message) {
  bool handled = false;
  Host().Invoke([&] {
    Dispatch(message);
    handled = true;
  });
  // A message map that raised: the system's handling still answers the message.
  if (!handled) DefaultHandler(message);
}

void TForm::DoCloseRequest() {
  Host().Invoke([&] { Close(); });
}

void TForm::BeforeDestruction() {
  if (destroying_) return;
  destroying_ = true;
  Hide();
  Host().Invoke([&] {
    if (OnDestroy) OnDestroy(this);
  });
}

}  // namespace forms
