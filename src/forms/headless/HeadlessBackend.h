#pragma once
// The in-memory backend: no window system. The components hold all their state, as they
// do until a real backend has made their windows; the peers record what the components
// told them, a test acts as the user on the components, message boxes are recorded and
// answered by the test, and timers run on a test clock.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/Backend.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/headless/MemoryRegistry.h"
#include "forms/headless/TestClock.h"

namespace forms::headless {

struct MessageBoxRecord {
  std::string Text;
  std::string Caption;
  MessageBoxKind Kind = MessageBoxKind::Error;
  std::string OwnerCaption;  // empty when owned by no window
};

// What a component told its peer: which of its state changed.
enum class Change { Text, Font, Bounds, Enabled, Item, ClientHeight, OuterHeight };

// The changes a peer was told of, in order; the values are the component's.
class ChangeRecord {
 public:
  void Add(Change change) { changes_.push_back(change); }
  const std::vector<Change>& All() const { return changes_; }
  int Count(Change change) const;

 private:
  std::vector<Change> changes_;
};

class HeadlessControlPeer : public ControlPeer {
 public:
  void TextChanged() override { changes_.Add(Change::Text); }
  void FontChanged(const TFont&) override { changes_.Add(Change::Font); }
  void BoundsChanged() override { changes_.Add(Change::Bounds); }
  void EnabledChanged() override { changes_.Add(Change::Enabled); }
  void ItemAdded() override { changes_.Add(Change::Item); }

  const ChangeRecord& Changes() const { return changes_; }
  // How often the control was given a font since it was made (each would mean a new
  // system font and a repaint on a real window system).
  int FontChanges() const { return changes_.Count(Change::Font); }

 private:
  ChangeRecord changes_;
};

class HeadlessBackend;

class HeadlessFormPeer : public FormPeer {
 public:
  HeadlessFormPeer(HeadlessBackend& backend, TForm& form);
  void EnabledChanged() override { changes_.Add(Change::Enabled); }
  void ClientHeightChanged() override { changes_.Add(Change::ClientHeight); }
  void Show() override;
  void Hide() override { visible_ = false; }
  bool Visible() const override { return visible_; }
  // The frame is FrameHeight high on top of the form's client area.
  int OuterHeight() override;
  void SetOuterHeight(int) override { changes_.Add(Change::OuterHeight); }
  void RunModal() override;
  void EndModal() override { modalEnded_ = true; }
  void BringToFront() override { ++broughtToFront_; }
  std::uintptr_t Handle() override { return handle_; }
  bool Minimized() const override { return minimized_; }
  // Window commands carried out, recorded: minimised or not, as the system would leave it.
  void Minimize() override;
  void Maximize() override;
  void Restore() override;
  // Recorded; nothing else happens.
  void DefaultHandler(TMessage& message) override { defaultHandled_.push_back(message); }

  TForm& Form() const { return form_; }
  const ChangeRecord& Changes() const { return changes_; }
  // Minimised by the desktop itself ("show desktop"), without a system command.
  void SetMinimized(bool minimized) { minimized_ = minimized; }
  int TimesShown() const { return timesShown_; }
  int TimesBroughtToFront() const { return broughtToFront_; }
  const std::vector<TMessage>& DefaultHandled() const { return defaultHandled_; }
  const std::vector<WindowCommand>& CommandsCarriedOut() const { return carriedOut_; }

  // The frame and title bar of a single-border window at 96 DPI.
  static constexpr int FrameHeight = 27;

 private:
  HeadlessBackend& backend_;
  TForm& form_;
  std::uintptr_t handle_;
  ChangeRecord changes_;
  bool visible_ = false;
  bool minimized_ = false;
  bool modalEnded_ = false;
  int timesShown_ = 0;
  int broughtToFront_ = 0;
  std::vector<TMessage> defaultHandled_;
  std::vector<WindowCommand> carriedOut_;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override;
  std::unique_ptr<ControlPeer> CreateControlPeer(TControl& control, FormPeer& form) override;
  std::unique_ptr<TimerPeer> CreateTimerPeer(TTimer& timer) override;
  std::unique_ptr<MenuPeer> CreateMenuPeer(TPopupMenu& menu, FormPeer& owner) override;
  std::unique_ptr<RegistryPeer> CreateRegistryPeer() override;
  int MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind, FormPeer* owner) override;
  bool ChooseFont(TFont& font, FormPeer* owner) override;
  void RunMessageLoop() override;
  void ProcessMessages() override { clock_.RunDue(); }
  void Quit() override { quitRequested_ = true; }
  void SetTitle(const std::string& title) override { title_ = title; }
  TRect CursorPos() const override { return cursor_; }
  // Restores the main form from its minimised state.
  void Restore() override;
  void WriteDebugOutput(std::string_view text) noexcept override;

  TestClock& Clock() { return clock_; }
  MemoryRegistry& Registry() { return registry_; }
  const std::string& Title() const { return title_; }
  bool QuitRequested() const { return quitRequested_; }
  int Restores() const { return restores_; }
  void SetCursorPos(int x, int y) { cursor_ = {x, y, 0, 0}; }

  // Work for the message loop: runs at the next ProcessMessages or clock step.
  void Post(std::function<void()> work) { clock_.Schedule(0, std::move(work)); }

  // Every line written to the debugger output, in order.
  std::vector<std::string> DebugOutput;

  // Every message box shown, in order; the answer comes from AnswerMessageBox (default OK).
  std::vector<MessageBoxRecord> MessageBoxes;
  std::function<int(const MessageBoxRecord&)> AnswerMessageBox;

  // The font chooser: the next choice the user confirms, or none to cancel.
  std::optional<TFont> NextFontChoice;
  int FontDialogsShown = 0;

  // What the user does while a form is shown modally, one script per showing; a
  // showing whose script leaves it open is then ended as by the close box.
  std::deque<std::function<void(TForm&)>> ModalScripts;
  // What the user does while the message loop runs; the loop ends after it.
  std::function<void()> LoopScript;

  // Screen points at which menus were opened, by menu name.
  std::vector<std::pair<std::string, TRect>> MenusOpened;
  // What the user picks in each menu opened from now on, by item name; "" closes it
  // without a choice, as does a menu opened with no choice left.
  std::deque<std::string> MenuChoices;

 private:
  friend class HeadlessFormPeer;
  TestClock clock_;
  MemoryRegistry registry_;
  std::string title_;
  TRect cursor_;
  bool quitRequested_ = false;
  int restores_ = 0;
  std::uintptr_t nextHandle_ = 0x1000;
};

// Acting as the user. A control of a disabled form, or a disabled control, ignores them.
void Click(TControl& control);
// Replaces the text as typing would; an edit takes at most its MaxLength characters.
void Type(TControl& control, const std::string& text);
void PressKey(TComboBox& box, unsigned short key);
// The pointer moving over the control at (x, y) of its client area.
void MovePointer(TControl& control, int x, int y);
void ChooseMenuItem(TPopupMenu& menu, const std::string& itemName);
// The close box of the title bar: the close command.
void PressCloseBox(TForm& form);
// A message delivered to the form's message map as the window system would; the answer
// is in the returned record. Disabled forms get their messages too.
TMessage SendToForm(TForm& form, TMessage message);
TMessage SendToForm(TForm& form, unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// A window command, as the window's frame or the taskbar gives it.
TMessage SendCommand(TForm& form, WindowCommand command);

HeadlessControlPeer& PeerOf(const TControl& control);
HeadlessFormPeer& PeerOf(const TForm& form);

}  // namespace forms::headless
