#pragma once
// What the form layer asks of a window system. The Win32 backend makes real windows;
// the headless backend keeps the same state in memory for the unit tests.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "forms/Design.h"
#include "forms/Types.h"

namespace forms {

class TControl;
class TForm;
class TTimer;
class TPopupMenu;
class RegistryPeer;

// The system side of one control. Bounds are 96-DPI pixels relative to the parent's
// client area; the peer scales them to the screen.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
  virtual void SetFont(const TFont& font) = 0;
  virtual void SetBounds(const TRect& bounds) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Memo: adds `text` as a new line at the end, as a memo's line list does
  // (see LineToAppend), without rebuilding the text.
  virtual void AddLine(const std::string& text) { (void)text; }
  // Combo box: appends an item to the list.
  virtual void AddItem(const std::string& item) { (void)item; }
};

class FormPeer : public ControlPeer {
 public:
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Shown, whether minimised or not.
  virtual bool Visible() const = 0;
  // Minimised (iconic), however it got there; a hidden form keeps this state.
  virtual bool Minimized() const = 0;
  // Outer height, frame and title bar included, in 96-DPI pixels. A backend that makes
  // its windows on demand makes the form's window for it.
  virtual int OuterHeight() = 0;
  virtual void SetOuterHeight(int height) = 0;
  // Sizes the window so that its client area is `height` 96-DPI pixels high, whatever the
  // frame and title bar take at the window's DPI; the width stays.
  virtual void SetClientHeight(int height) = 0;
  // Shows the form and runs a nested message loop until EndModal.
  virtual void RunModal() = 0;
  virtual void EndModal() = 0;
  virtual void BringToFront() = 0;
  // The system window, for the shell's tray record, made now if it does not exist yet;
  // 0 where there is none.
  virtual std::uintptr_t Handle() = 0;
  // The system's own handling of a message the form's message map passed on.
  virtual void DefaultHandler(TMessage& message) = 0;
};

class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  // A timer with interval 0 never fires.
  virtual void Update(bool enabled, unsigned interval) = 0;
};

class MenuPeer {
 public:
  virtual ~MenuPeer() = default;
  // Opens the menu at a screen point; a chosen item's click comes through its TMenuItem.
  virtual void Popup(int x, int y) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::unique_ptr<FormPeer> CreateFormPeer(TForm& form, const FormDesign& design) = 0;
  // `parent` is the peer of the parent control, or the form's peer.
  virtual std::unique_ptr<ControlPeer> CreateControlPeer(TControl& control, const ControlDesign& design,
                                                         FormPeer& form, ControlPeer& parent) = 0;
  virtual std::unique_ptr<TimerPeer> CreateTimerPeer(TTimer& timer) = 0;
  virtual std::unique_ptr<MenuPeer> CreateMenuPeer(TPopupMenu& menu, FormPeer& owner) = 0;
  virtual std::unique_ptr<RegistryPeer> CreateRegistryPeer() = 0;

  // A modal message box; `owner` none for a box owned by no window. Answers the button
  // pressed, or 0 when the box could not be shown.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags,
                         FormPeer* owner) = 0;
  // The system's font dialog on `font`, with effects; true and `font` changed when confirmed.
  virtual bool ChooseFont(TFont& font, FormPeer* owner) = 0;

  // Runs the message loop until Quit.
  virtual void RunMessageLoop() = 0;
  // Handles every message that is waiting, then returns.
  virtual void ProcessMessages() = 0;
  virtual void Quit() = 0;
  // The application's title (taskbar entry of the main window).
  virtual void SetTitle(const std::string& title) = 0;
  // The screen position of the mouse cursor.
  virtual TRect CursorPos() const = 0;
  // Restores the application from its minimised state.
  virtual void Restore() = 0;
  // The last resort for a message that no box could show: the debugger output.
  virtual void WriteDebugOutput(std::string_view text) noexcept = 0;
};

// What a memo's line list appends for AddLine(text): the text and a line break when
// the memo is empty or ends in a line break; otherwise a line break and the text.
std::string LineToAppend(bool memoEmptyOrEndsWithLineBreak, const std::string& text);
// Appends `line` to a memo's whole text by that rule.
void AppendLine(std::string& memoText, const std::string& line);

}  // namespace forms
