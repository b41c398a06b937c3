#pragma once
// What the form layer asks of a window system. The Win32 backend makes real windows;
// the headless backend records what it is told, for the unit tests.
//
// Who holds what. A component (TControl, TForm, TTimer) is the one home of its state: a
// control's text, font, bounds and enabled flag, a combo box's items, a form's caption, client
// height and enabled flag, a timer's interval and enabled flag. A peer holds only the
// platform's objects (a window, a font handle, a widget, a timer id) and keeps no copy of that
// state: it reads it from its component when it makes its window and whenever it is told of a
// change. So a peer whose window does not exist yet has nothing to keep in step; it makes the
// window from what the component holds at that moment.
//
// When the peer is told. A peer is made after its component holds its design state (design,
// parent, text, font, bounds), so the peer's constructor may read them. After each change the
// component calls the peer's matching *Changed member with the new value already in place;
// setting a font equal to the current one tells the peer nothing.
//
// What the user changes. Text the user can change where it is shown (an edit, a memo, the
// field of a combo box) is the one exception. Once the peer has made the window, that text
// lives in the window, where the user types and where accessibility tools may set it: the
// peer's OwnsText() answers true from then on, and the component reads and writes the text
// through the peer's Text, SetText and AddLine instead of holding it. Nothing is copied per
// keystroke; the program reads the text when it needs it. Before the window exists, and where
// there is none (the headless backend), the component holds the text and the user's typing
// goes to it. Every other act of the user (a click, a key, a pointer move, a menu choice, the
// close box) comes back through the component's Do* members, which run its handlers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

  // The control's text (only while the peer does not own it), font, bounds or enabled flag
  // changed. `previous` is the font before: a peer may repaint rather than make a new font
  // when only the colour or the underline changed.
  virtual void TextChanged() = 0;
  virtual void FontChanged(const TFont& previous) = 0;
  virtual void BoundsChanged() = 0;
  virtual void EnabledChanged() = 0;
  // Combo box: an item was added at the end of TComboBox::Items.
  virtual void ItemAdded() {}

  // Whether the window holds the control's text now (see "What the user changes" above).
  virtual bool OwnsText() const { return false; }
  // While OwnsText: the window's text; replacing it; and for a memo, adding `line` at the end
  // as LineToAppend says, without reading or rebuilding the rest.
  virtual std::string Text() const { return {}; }
  virtual void SetText(const std::string& text) { (void)text; }
  virtual void AddLine(const std::string& line) { (void)line; }
};

// The system side of one form: its top-level window.
class FormPeer {
 public:
  virtual ~FormPeer() = default;
  // TForm::Enabled changed.
  virtual void EnabledChanged() = 0;
  // TForm::ClientHeight changed: the window's client area takes that height, whatever the
  // frame and title bar take at the window's DPI; the width stays.
  virtual void ClientHeightChanged() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Shown, whether minimised or not.
  virtual bool Visible() const = 0;
  // Minimised (iconic), however it got there; a hidden form keeps this state.
  virtual bool Minimized() const = 0;
  // Outer height, frame and title bar included, in 96-DPI pixels: the frame is the window
  // system's, so the peer measures it. A backend that makes its windows on demand makes the
  // form's window for it.
  virtual int OuterHeight() = 0;
  // The outer height to `height`; TForm has already given the difference to its client height.
  virtual void SetOuterHeight(int height) = 0;
  // Shows the form and runs a nested message loop until EndModal.
  virtual void RunModal() = 0;
  virtual void EndModal() = 0;
  virtual void BringToFront() = 0;
  // The system window, for the shell's tray record, made now if it does not exist yet;
  // 0 where there is none.
  virtual std::uintptr_t Handle() = 0;
  // What a window command the form's message map passed on does (TForm::DefaultHandler): the
  // window takes that state as the window system's own handling would. A peer told of a
  // command the window system carried out already finds the window in that state.
  virtual void Minimize() = 0;
  virtual void Maximize() = 0;
  virtual void Restore() = 0;
  // The system's own handling of any other message the form's message map passed on.
  virtual void DefaultHandler(TMessage& message) = 0;
};

class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  // TTimer::Enabled or Interval changed; any change starts the period again. A timer with
  // interval 0 never fires.
  virtual void Changed() = 0;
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

  virtual std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) = 0;
  // `form` is the peer of the control's form; a parent control (TControl::Parent) has its
  // peer already.
  virtual std::unique_ptr<ControlPeer> CreateControlPeer(TControl& control, FormPeer& form) = 0;
  virtual std::unique_ptr<TimerPeer> CreateTimerPeer(TTimer& timer) = 0;
  virtual std::unique_ptr<MenuPeer> CreateMenuPeer(TPopupMenu& menu, FormPeer& owner) = 0;
  virtual std::unique_ptr<RegistryPeer> CreateRegistryPeer() = 0;

  // A modal message box; `owner` none for a box owned by no window. Answers the button
  // pressed, or 0 when the box could not be shown.
  virtual int MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind,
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

// What a memo's line list appends for AddLine(text): the text and a line break when the memo
// is empty or ends in a line break; otherwise (the user typed at its end) a line break, the
// text and a line break. So every added text starts on a line of its own and leaves the memo
// ending in a line break, and a CR LF at either end of it gives exactly one empty line there,
// whatever the user typed before or types after.
std::string LineToAppend(bool memoEmptyOrEndsWithLineBreak, const std::string& text);
// Appends `line` to a memo's whole text by that rule.
void AppendLine(std::string& memoText, const std::string& line);

}  // namespace forms
