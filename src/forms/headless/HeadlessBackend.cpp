#include "forms/headless/HeadlessBackend.h"

#include <algorithm>

#include "forms/Application.h"

namespace forms::headless {

int ChangeRecord::Count(Change change) const {
  return static_cast<int>(std::count(changes_.begin(), changes_.end(), change));
}

HeadlessFormPeer::HeadlessFormPeer(HeadlessBackend& backend, TForm& form)
    : backend_(backend), form_(form), handle_(backend.nextHandle_ += 0x10) {}

int HeadlessFormPeer::OuterHeight() { return form_.ClientHeight() + FrameHeight; }

void HeadlessFormPeer::Show() {
  visible_ = true;
  ++timesShown_;
}

void HeadlessFormPeer::Minimize() {
  carriedOut_.push_back(WindowCommand::Minimize);
  minimized_ = true;
}

void HeadlessFormPeer::Maximize() {
  carriedOut_.push_back(WindowCommand::Maximize);
  minimized_ = false;
}

void HeadlessFormPeer::Restore() {
  carriedOut_.push_back(WindowCommand::Restore);
  minimized_ = false;
}

void HeadlessFormPeer::RunModal() {
  modalEnded_ = false;
  Show();
  if (!backend_.ModalScripts.empty()) {
    auto script = std::move(backend_.ModalScripts.front());
    backend_.ModalScripts.pop_front();
    script(form_);
  }
  backend_.clock_.RunDue();
  modalEnded_ = true;
}

namespace {

class HeadlessTimerPeer : public TimerPeer {
 public:
  HeadlessTimerPeer(TestClock& clock, TTimer& timer) : clock_(clock), timer_(timer) {}
  ~HeadlessTimerPeer() override { Stop(); }

  void Changed() override {
    Stop();
    if (timer_.Enabled() && timer_.Interval() > 0) Arm(timer_.Interval());
  }

 private:
  void Arm(unsigned interval) {
    pending_ = clock_.Schedule(interval, [this, interval] {
      pending_ = 0;
      Arm(interval);  // the next tick first, so that the handler may stop or change the timer
      timer_.DoTimer();
    });
  }
  void Stop() {
    if (pending_) clock_.Cancel(pending_);
    pending_ = 0;
  }

  TestClock& clock_;
  TTimer& timer_;
  TestClock::TaskId pending_ = 0;
};

class HeadlessMenuPeer : public MenuPeer {
 public:
  HeadlessMenuPeer(HeadlessBackend& backend, TPopupMenu& menu) : backend_(backend), menu_(menu) {}
  void Popup(int x, int y) override {
    backend_.MenusOpened.push_back({menu_.Name(), {x, y, 0, 0}});
    if (backend_.MenuChoices.empty()) return;
    const std::string choice = std::move(backend_.MenuChoices.front());
    backend_.MenuChoices.pop_front();
    // As on the system: the chosen item's handler runs before Popup returns.
    if (!choice.empty()) ChooseMenuItem(menu_, choice);
  }

 private:
  HeadlessBackend& backend_;
  TPopupMenu& menu_;
};

}  // namespace

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

std::unique_ptr<FormPeer> HeadlessBackend::CreateFormPeer(TForm& form) {
  return std::make_unique<HeadlessFormPeer>(*this, form);
}

std::unique_ptr<ControlPeer> HeadlessBackend::CreateControlPeer(TControl&, FormPeer&) {
  return std::make_unique<HeadlessControlPeer>();
}

std::unique_ptr<TimerPeer> HeadlessBackend::CreateTimerPeer(TTimer& timer) {
  return std::make_unique<HeadlessTimerPeer>(clock_, timer);
}

std::unique_ptr<MenuPeer> HeadlessBackend::CreateMenuPeer(TPopupMenu& menu, FormPeer&) {
  return std::make_unique<HeadlessMenuPeer>(*this, menu);
}

std::unique_ptr<RegistryPeer> HeadlessBackend::CreateRegistryPeer() {
  return std::make_unique<MemoryRegistryPeer>(registry_);
}

int HeadlessBackend::MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind,
                                FormPeer* owner) {
  const auto* ownerPeer = dynamic_cast<HeadlessFormPeer*>(owner);
  MessageBoxRecord record{text, caption, kind, ownerPeer ? ownerPeer->Form().Caption() : std::string()};
  MessageBoxes.push_back(record);
  return AnswerMessageBox ? AnswerMessageBox(record) : IDOK;
}

void HeadlessBackend::WriteDebugOutput(std::string_view text) noexcept {
  try {
    DebugOutput.emplace_back(text);
  } catch (...) {
    // A test that runs out of memory here finds the line missing.
  }
}

bool HeadlessBackend::ChooseFont(TFont& font, FormPeer*) {
  ++FontDialogsShown;
  if (!NextFontChoice) return false;
  font = *NextFontChoice;
  NextFontChoice.reset();
  return true;
}

void HeadlessBackend::Restore() {
  ++restores_;
  if (TForm* main = Application ? Application->MainForm() : nullptr) PeerOf(*main).SetMinimized(false);
}

void HeadlessBackend::RunMessageLoop() {
  quitRequested_ = false;
  clock_.RunDue();
  if (LoopScript) {
    auto script = std::move(LoopScript);
    LoopScript = nullptr;
    script();
  }
}

HeadlessControlPeer& PeerOf(const TControl& control) {
  return dynamic_cast<HeadlessControlPeer&>(control.Peer());
}

HeadlessFormPeer& PeerOf(const TForm& form) { return dynamic_cast<HeadlessFormPeer&>(form.Peer()); }

namespace {

bool Reachable(const TControl& control) {
  if (!control.Enabled() || !control.Owner().Enabled()) return false;
  for (TControl* parent = control.Parent(); parent; parent = parent->Parent())
    if (!parent->Enabled()) return false;
  return true;
}

}  // namespace

void Click(TControl& control) {
  if (Reachable(control)) control.DoClick();
}

void Type(TControl& control, const std::string& text) {
  if (!Reachable(control)) return;
  const int limit = control.Design().MaxLength;
  control.SetText(limit > 0 && text.size() > static_cast<std::size_t>(limit) ? text.substr(0, static_cast<std::size_t>(limit)) : text);
}

void PressKey(TComboBox& box, unsigned short key) {
  if (Reachable(box)) box.DoKeyDown(key);
}

void MovePointer(TControl& control, int x, int y) {
  if (Reachable(control)) control.DoMouseMove(x, y);
}

void ChooseMenuItem(TPopupMenu& menu, const std::string& itemName) {
  if (TMenuItem* item = menu.Find(itemName)) item->DoClick();
}

void PressCloseBox(TForm& form) {
  if (form.Enabled()) SendCommand(form, WindowCommand::Close);
}

TMessage SendToForm(TForm& form, TMessage message) {
  form.DoDispatch(message);
  return message;
}

TMessage SendToForm(TForm& form, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return SendToForm(form, TMessage{msg, wParam, lParam, 0});
}

TMessage SendCommand(TForm& form, WindowCommand command) { return SendToForm(form, CommandMessage(command)); }

}  // namespace forms::headless
