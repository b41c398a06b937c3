#pragma once
// The peers of forms and controls: one top-level window per form, one child window
// (or a small group of them) per control. A form's window and its controls' windows are
// made when the form is first shown or its window is first needed (a control with no height,
// and its children, when it is given one). The peers keep no state of their components:
// a window is made from what its component holds then, and brought in line when the
// component reports a change (Backend.h).

#include "win32/WinApi.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "forms/Backend.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/win32/Fonts.h"
#include "win32/Handles.h"

namespace forms::win32 {

using tessik::win32::UniqueHwnd;

class Win32Backend;
class Win32ControlPeer;

// A window that hosts controls: the form, a panel or a group box.
class Win32Parent {
 public:
  virtual ~Win32Parent() = default;
  virtual HWND HostWindow() const = 0;
  // Tab order is Z-order: a new child goes behind the siblings whose tab order is not
  // greater than its own.
  void PlaceInTabOrder(HWND child, int tabOrder);

 private:
  std::vector<std::pair<int, HWND>> children_;  // by tab order, then creation
};

class Win32FormPeer final : public FormPeer, public Win32Parent {
 public:
  Win32FormPeer(Win32Backend& backend, TForm& form);
  ~Win32FormPeer() override;

  void EnabledChanged() override;
  void ClientHeightChanged() override;

  void Show() override;
  void Hide() override;
  bool Visible() const override { return window_ && ::IsWindowVisible(window_.get()) != FALSE; }
  bool Minimized() const override { return window_ && ::IsIconic(window_.get()) != FALSE; }
  int OuterHeight() override;
  void SetOuterHeight(int height) override;
  void RunModal() override;
  void EndModal() override;
  void BringToFront() override;
  std::uintptr_t Handle() override { return reinterpret_cast<std::uintptr_t>(EnsureWindow()); }
  void Minimize() override { CarryOut(WindowCommand::Minimize); }
  void Maximize() override { CarryOut(WindowCommand::Maximize); }
  void Restore() override { CarryOut(WindowCommand::Restore); }
  void DefaultHandler(TMessage& message) override;

  // The form's window, made now with its controls' windows if it does not exist yet.
  HWND EnsureWindow();
  // Where the controls' windows go; they are made only once it exists.
  HWND HostWindow() const override { return window_.get(); }

  // For the control peers.
  Win32Backend& Backend() const { return backend_; }
  int Dpi() const { return dpi_; }
  int NextControlId() { return nextId_++; }
  // A new control's window is made at once if the form's window exists and the control
  // is ready for it (see Win32ControlPeer::ReadyToCreate), else when both are so.
  void Adopt(Win32ControlPeer& control);
  // Makes the windows of the waiting controls that are ready for them.
  void CreateWaitingControls();
  void Register(Win32ControlPeer& control);
  // Controls go only when the form goes: from the first one on, the form's messages
  // no longer reach the half-destroyed TForm.
  void Unregister(Win32ControlPeer& control);
  // WM_COMMAND, WM_CTLCOLOR* and WM_SETCURSOR that containers pass up.
  LRESULT OnChildMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return OnMessage(window_.get(), message, wParam, lParam);
  }

  // The form window's messages.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  // The system's own handling of a window command.
  void CarryOut(WindowCommand command);
  bool OnCommand(WPARAM wParam, LPARAM lParam);
  bool SetControlCursor(HWND under, UINT hitTest) const;
  void OnDpiChanged(int dpi, const RECT& suggested);
  void OnActivate(WPARAM wParam);
  // The control that owns `window`: the control itself or an inner window of it.
  Win32ControlPeer* Find(HWND window) const;
  // What Enter clicks: the focused push button, else the default button.
  Win32ControlPeer* ButtonForEnter() const;
  void CenterOnDesktop();
  void SetOuterPixels(int height);
  void CreateWindowAndControls();
  DWORD Style() const;
  DWORD ExStyle() const;

  Win32Backend& backend_;
  TForm& form_;
  std::wstring className_;
  std::vector<Win32ControlPeer*> waiting_;  // controls without windows yet, in design order
  UniqueHwnd window_;
  int dpi_ = 96;
  bool attached_ = false;
  bool shownBefore_ = false;
  bool modalEnded_ = false;
  HWND lastFocus_ = nullptr;
  int nextId_ = 1000;  // clear of IDOK, IDCANCEL and the other dialog answers
  std::unordered_map<HWND, Win32ControlPeer*> controls_;
};

// A control: its window and the system font it shows its text in (shared with the controls
// of the same font, replaced when the control's font changes).
class Win32ControlPeer : public ControlPeer, public Win32Parent {
 public:
  Win32ControlPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent);
  ~Win32ControlPeer() override;

  void TextChanged() override;
  void FontChanged(const TFont& previous) override;
  void BoundsChanged() override;
  void EnabledChanged() override;
  // An edit, memo or combo box owns its text once its window exists (Backend.h).
  bool OwnsText() const override { return window_ && UserEditsText(); }
  std::string Text() const override;
  void SetText(const std::string& text) override;

  HWND HostWindow() const override { return window_.get(); }

  HWND Window() const { return window_.get(); }
  int Id() const { return id_; }
  TControl& Control() const { return control_; }
  const ControlDesign& Design() const { return control_.Design(); }
  // Whether BN_CLICKED/STN_CLICKED from it is a click.
  bool Clickable() const;
  bool IsPushButton() const { return Design().Kind == ControlKind::Button; }
  // WM_CTLCOLOR*: the text colour of its font on its background.
  LRESULT PaintColors(HDC dc) const;
  // The window's DPI changed: place and font it again.
  void Rescale();

  // Whether the window can be made now: the parent's window exists and the control shows
  // on it. A control with no height (a panel folded away) waits until it is given one,
  // and its children with it; an auto-sized label takes its height from its text.
  bool ReadyToCreate() const {
    return parent_.HostWindow() != nullptr && (control_.Bounds().Height > 0 || SizedByText());
  }
  // Creates the window from the control's state and sets font, bounds, tab order; called
  // once, when it is ready to.
  void Create();

 protected:
  struct WindowSpec {
    const wchar_t* ClassName;
    DWORD Style;
    DWORD ExStyle;
  };
  virtual WindowSpec Spec() const = 0;
  // Whether the user can change the text in the window (an edit, a memo, a combo box).
  virtual bool UserEditsText() const { return false; }
  // The create parameter of the window: the object a window of our own class reports to.
  virtual void* CreateParam() { return nullptr; }
  // The window's size for a design size (a combo box adds its drop-down list).
  virtual int WindowWidth(int scaledWidth) const { return scaledWidth; }
  virtual int WindowHeight(int scaledHeight) const { return scaledHeight; }
  // Whether a new font changes the window's size (a combo box fits its field to it).
  virtual bool FontResizesWindow() const { return false; }
  // Whether the window's size comes from its text, not from its design (an auto-sized label).
  virtual bool SizedByText() const { return false; }
  // `text` is the control's text, which the window already shows.
  virtual void AfterCreate(const std::wstring& text) { (void)text; }
  virtual void AfterFont() {}
  virtual void AfterBounds() {}
  // The window whose text is the control's text.
  virtual HWND TextWindow() const { return window_.get(); }
  // Shows `text` in the text window, in a font that has its glyphs.
  void ShowText(const std::string& text);
  // Replaces the font when the text needs glyphs the current one lacks.
  void CheckGlyphs(const std::wstring& text);
  void ApplyFont(const std::wstring& text);
  // After a change of colour or underline alone: repaints, with an underlined or plain copy
  // of the font in use when the underline changed.
  void ApplyLook(const TFont& previous);
  void ApplyBounds();
  // The design bounds on the screen: left, top, right and bottom.
  RECT ScaledBounds() const;
  int Scale(int designPixels) const;
  int Unscale(int pixels) const;
  Win32FormPeer& Form() const { return form_; }
  HFONT FontHandle() const { return hfont_ ? hfont_->get() : nullptr; }

 private:
  TControl& control_;
  Win32FormPeer& form_;
  Win32Parent& parent_;
  int id_;
  SharedFont hfont_;    // outlives the window that uses it
  UniqueHwnd window_;
  bool substituted_ = false;
};

// The peer for a design's control kind.
std::unique_ptr<Win32ControlPeer> MakeControlPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent);

}  // namespace forms::win32
