// The control peers: the base that owns a child window and its font, and one small
// class per control kind for what that kind adds.

#include "win32/WinApi.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "forms/win32/Dpi.h"
#include "forms/win32/LogBox.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Peers.h"
#include "win32/WindowGuard.h"
#include "win32/Utf16.h"
#include "win32/Window.h"

namespace forms::win32 {

using tessik::win32::Guarded;
using tessik::win32::Widen;

Win32ControlPeer::Win32ControlPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent)
    : control_(control), form_(form), parent_(parent), id_(form.NextControlId()) {}

Win32ControlPeer::~Win32ControlPeer() { form_.Unregister(*this); }

int Win32ControlPeer::Scale(int designPixels) const { return ScaleToDpi(designPixels, form_.Dpi()); }

int Win32ControlPeer::Unscale(int pixels) const { return ScaleFromDpi(pixels, form_.Dpi()); }

void Win32ControlPeer::Create() {
  const WindowSpec spec = Spec();
  const std::wstring caption = Widen(control_.Text());
  // WS_EX_NOPARENTNOTIFY: the form is not told of children coming and going.
  const RECT at = ScaledBounds();
  window_.reset(::CreateWindowExW(spec.ExStyle | WS_EX_NOPARENTNOTIFY, spec.ClassName, caption.c_str(),
                                  spec.Style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, at.left, at.top,
                                  at.right - at.left, WindowHeight(at.bottom - at.top), parent_.HostWindow(),
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), form_.Backend().Instance(),
                                  CreateParam()));
  if (!window_) throw EInvalidOperation("Cannot create the control " + Design().Name);
  AfterCreate(caption);
  ApplyFont(caption);
  // The window was made at its bounds; only a control whose font resizes it is placed again.
  if (FontResizesWindow()) ApplyBounds();
  else AfterBounds();
  if (!control_.Enabled()) ::EnableWindow(window_.get(), FALSE);
  parent_.PlaceInTabOrder(window_.get(), Design().TabOrder);
  form_.Register(*this);
}

void Win32ControlPeer::TextChanged() {
  if (window_) ShowText(control_.Text());  // else the window is made with it
}

std::string Win32ControlPeer::Text() const { return tessik::win32::WindowText(TextWindow()); }

void Win32ControlPeer::SetText(const std::string& text) { ShowText(text); }

void Win32ControlPeer::ShowText(const std::string& text) {
  const std::wstring wide = Widen(text);
  CheckGlyphs(wide);
  ::SetWindowTextW(TextWindow(), wide.c_str());
}

namespace {

// Fonts that differ at most in colour and underline: the same face and glyphs.
bool SameButLook(const TFont& a, const TFont& b) {
  return a.Name == b.Name && a.Size == b.Size && a.Charset == b.Charset &&
         (a.Style & ~unsigned{fsUnderline}) == (b.Style & ~unsigned{fsUnderline});
}

}  // namespace

void Win32ControlPeer::FontChanged(const TFont& previous) {
  if (!window_) return;  // the window is made with it
  if (hfont_ && SameButLook(previous, control_.Font())) {
    ApplyLook(previous);
    return;
  }
  ApplyFont(Widen(control_.Text()));
}

void Win32ControlPeer::ApplyLook(const TFont& previous) {
  const TFont& font = control_.Font();
  if ((previous.Style & fsUnderline) == (font.Style & fsUnderline)) {
    // The colour alone: WM_CTLCOLOR* reads it at the next paint, of the inner windows too
    // (a combo box's edit field).
    if (previous.Color != font.Color)
      ::RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return;
  }
  // The face found for the text stays; only the underline flag of the font changes, so the
  // glyphs need no new look-up and the size stays.
  LOGFONTW logFont{};
  if (!::GetObjectW(FontHandle(), sizeof logFont, &logFont)) {
    ApplyFont(Widen(control_.Text()));
    return;
  }
  logFont.lfUnderline = (font.Style & fsUnderline) ? TRUE : FALSE;
  SharedFont underlined = Form().Backend().Fonts().Shared(logFont);
  if (!underlined) return;
  ::SendMessageW(TextWindow(), WM_SETFONT, reinterpret_cast<WPARAM>(underlined->get()), TRUE);
  hfont_ = std::move(underlined);
  AfterFont();
}

void Win32ControlPeer::BoundsChanged() {
  if (window_) ApplyBounds();
  else form_.CreateWaitingControls();  // a height may make it ready, with its children
}

void Win32ControlPeer::EnabledChanged() {
  if (window_) ::EnableWindow(window_.get(), control_.Enabled() ? TRUE : FALSE);
}

RECT Win32ControlPeer::ScaledBounds() const {
  // The edges are scaled, not the sizes, so controls that meet in the design meet on the
  // screen at every DPI (a docked bar ends where the next one starts, the last at the bottom).
  const TRect& bounds = control_.Bounds();
  return {Scale(bounds.Left), Scale(bounds.Top), Scale(bounds.Left + bounds.Width),
          Scale(bounds.Top + bounds.Height)};
}

void Win32ControlPeer::ApplyBounds() {
  const RECT at = ScaledBounds();
  ::MoveWindow(window_.get(), at.left, at.top, WindowWidth(at.right - at.left), WindowHeight(at.bottom - at.top),
               TRUE);
  AfterBounds();
}

void Win32ControlPeer::ApplyFont(const std::wstring& text) {
  auto choice = form_.Backend().Fonts().Resolve(control_.Font(), text, form_.Dpi());
  const HFONT font = choice.Font ? choice.Font->get() : nullptr;
  ::SendMessageW(TextWindow(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  hfont_ = std::move(choice.Font);  // the old font goes only after the window let go of it
  substituted_ = choice.Substituted;
  AfterFont();
}

void Win32ControlPeer::CheckGlyphs(const std::wstring& text) {
  if (substituted_ || form_.Backend().Fonts().Covers(FontHandle(), text)) return;
  ApplyFont(text);
}

void Win32ControlPeer::Rescale() {
  ApplyFont(Widen(control_.Text()));
  ApplyBounds();
}

bool Win32ControlPeer::Clickable() const {
  return Design().Kind == ControlKind::Button || Design().Kind == ControlKind::Label;
}

LRESULT Win32ControlPeer::PaintColors(HDC dc) const {
  const ControlKind kind = Design().Kind;
  const int background =
      kind == ControlKind::Memo || kind == ControlKind::Edit || kind == ControlKind::ComboBox ? COLOR_WINDOW
                                                                                                : COLOR_BTNFACE;
  ::SetTextColor(dc, ToColorRef(control_.Font().Color));
  ::SetBkColor(dc, ::GetSysColor(background));
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(background));
}

namespace {

DWORD TabStop(const ControlDesign& design) { return design.TabOrder >= 0 ? WS_TABSTOP : 0; }

// Watches the messages of a system control without taking them from it: its window
// procedure is replaced by ours, which hands every message on to the control's own. Done
// with the window procedure itself, not comctl32's SetWindowSubclass: importing comctl32
// makes it load and initialise before the program's entry, a cost at every start (its
// controls, which the manifest asks for, load it later and for less).
class Subclass {
 public:
  virtual ~Subclass() = default;

 protected:
  // The control's own procedure finds us in its user data, which system controls leave to
  // the application.
  void Attach(HWND window) {
    window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    own_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  }
  void Detach() {
    if (!window_) return;
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own_));
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    window_ = nullptr;
  }
  // Before the control's own handling.
  virtual void Observe(UINT message, WPARAM wParam, LPARAM lParam) {
    (void)message, (void)wParam, (void)lParam;
  }
  // After it, with its result.
  virtual LRESULT Adjust(UINT message, WPARAM wParam, LPARAM lParam, LRESULT result) {
    (void)message, (void)wParam, (void)lParam;
    return result;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Subclass*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);  // never set: nothing to hand on to
    const WNDPROC own = self->own_;
    if (message == WM_NCDESTROY) {
      self->Detach();
      return ::CallWindowProcW(own, window, message, wParam, lParam);
    }
    Guarded([&] {
      self->Observe(message, wParam, lParam);
      return LRESULT{0};
    });
    const LRESULT result = ::CallWindowProcW(own, window, message, wParam, lParam);
    return Guarded([&] { return self->Adjust(message, wParam, lParam, result); }, result);
  }

  HWND window_ = nullptr;
  WNDPROC own_ = nullptr;  // the control's own procedure
};

class ButtonPeer final : public Win32ControlPeer {
 public:
  using Win32ControlPeer::Win32ControlPeer;

 protected:
  WindowSpec Spec() const override {
    const DWORD kind = Design().IsDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    return {L"BUTTON", kind | TabStop(Design()), 0};
  }
};

class EditPeer final : public Win32ControlPeer {
 public:
  using Win32ControlPeer::Win32ControlPeer;

 protected:
  WindowSpec Spec() const override { return {L"EDIT", ES_AUTOHSCROLL | TabStop(Design()), WS_EX_CLIENTEDGE}; }
  bool UserEditsText() const override { return true; }
  // The limit holds for typing only; text set by the program may be longer.
  void AfterCreate(const std::wstring&) override {
    ::SendMessageW(Window(), EM_SETLIMITTEXT, static_cast<WPARAM>(Design().MaxLength), 0);
  }
};

// The log: a LogBox of our own, whose cost per line stays the same however long the log
// grows (the system's edit control walks its lines from the first to place the caret and
// to draw, so each line cost more than the last). A line goes in at once; the box repaints
// at the next WM_PAINT, once for all the lines before it.
class MemoPeer final : public Win32ControlPeer {
 public:
  MemoPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent)
      : Win32ControlPeer(control, form, parent), className_(LogBox::ClassName(form.Backend().Instance())) {
    if (!className_) throw EInvalidOperation("Cannot register the window class of " + control.Design().Name);
  }

  // Called while the window owns the text.
  void AddLine(const std::string& text) override {
    CheckGlyphs(Widen(text));
    box_.Append(Widen(LineToAppend(box_.EndsAtLineStart(), text)));
  }

 protected:
  WindowSpec Spec() const override {
    const DWORD scroll = Design().VerticalScrollBar ? WS_VSCROLL : 0;
    // The edit styles say what the box is to those who look for a multi-line edit.
    return {className_, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | scroll | TabStop(Design()), WS_EX_CLIENTEDGE};
  }
  bool UserEditsText() const override { return true; }
  void* CreateParam() override { return &box_; }

 private:
  const wchar_t* className_;
  LogBox box_;  // goes before the window; it lets go of the window as it goes
};

class ComboBoxPeer final : public Win32ControlPeer, private Subclass {
 public:
  using Win32ControlPeer::Win32ControlPeer;
  ~ComboBoxPeer() override {
    Detach();
    if (edit_) Form().Backend().RemoveComboEdit(edit_);
  }

  void ItemAdded() override {
    if (Window()) AddString(Box().Items().back());  // else the list is added when the window is made
  }

 protected:
  WindowSpec Spec() const override {
    return {L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | TabStop(Design()), 0};
  }
  bool UserEditsText() const override { return true; }
  bool FontResizesWindow() const override { return true; }
  // The window of a drop-down combo box includes its list: eight items.
  int WindowHeight(int scaledHeight) const override {
    const int item = Design().ItemHeight > 0 ? Design().ItemHeight : 16;
    return scaledHeight + Scale(8 * item) + 2;
  }
  void AfterCreate(const std::wstring& text) override {
    for (const std::string& item : Box().Items()) AddString(item);
    ::SetWindowTextW(Window(), text.c_str());
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (::GetComboBoxInfo(Window(), &info) && info.hwndItem) {
      edit_ = info.hwndItem;
      Form().Backend().AddComboEdit(edit_);
      Attach(edit_);
    }
    // The window is placed again right after its first font, and fitted then.
    placingFirst_ = true;
  }
  void AfterFont() override {
    if (Design().ItemHeight > 0)
      ::SendMessageW(Window(), CB_SETITEMHEIGHT, 0, static_cast<LPARAM>(Scale(Design().ItemHeight)));
    if (!placingFirst_) FitFieldToDesign();
  }
  // Resizing makes the box measure its field from the font again; and the box takes back
  // the height of its list without repainting what it uncovers, so the parent repaints.
  void AfterBounds() override {
    placingFirst_ = false;
    FitFieldToDesign();
    ::InvalidateRect(::GetParent(Window()), nullptr, TRUE);
  }

 private:
  // The system sizes the edit field from the font's line height, which CJK faces make tall;
  // bring it to the design's height, but never below the characters' own height, so a
  // large chosen font still shows whole.
  // Measured after each step: Wine's field comes out 2 pixels taller than the height asked for.
  void FitFieldToDesign() {
    const int wanted = Scale(Design().Bounds.Height);
    const int smallest = Scale(Control().Font().PixelHeight()) + 2;
    auto request = static_cast<int>(::SendMessageW(Window(), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int step = 0; step < 3 && request > 0; ++step) {
      RECT field{};
      ::GetWindowRect(Window(), &field);
      const int height = field.bottom - field.top;
      const int next = std::max(request - (height - wanted), smallest);
      if (height <= 0 || height == wanted || next == request) return;
      request = next;
      ::SendMessageW(Window(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), request);
    }
  }

  TComboBox& Box() const { return static_cast<TComboBox&>(Control()); }

  void AddString(const std::string& item) {
    const std::wstring wide = Widen(item);
    ::SendMessageW(Window(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }

  // Every key pressed in the box is reported, then goes on to the box.
  void Observe(UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_KEYDOWN) Box().DoKeyDown(static_cast<unsigned short>(wParam));
  }

  HWND edit_ = nullptr;
  bool placingFirst_ = false;
};

class LabelPeer final : public Win32ControlPeer, private Subclass {
 public:
  using Win32ControlPeer::Win32ControlPeer;
  ~LabelPeer() override { Detach(); }

  void TextChanged() override {
    Win32ControlPeer::TextChanged();
    FitToText();
  }

 protected:
  // A label keeps to one line, as its design's height has room for one.
  WindowSpec Spec() const override { return {L"STATIC", SS_LEFTNOWORDWRAP | SS_NOTIFY, 0}; }
  void AfterCreate(const std::wstring&) override { Attach(Window()); }
  // An auto-sized label takes the size of its text in its font, from its design's left and top.
  int WindowWidth(int scaledWidth) const override { return Design().AutoSize ? textSize_.cx : scaledWidth; }
  int WindowHeight(int scaledHeight) const override { return Design().AutoSize ? textSize_.cy : scaledHeight; }
  void AfterFont() override { FitToText(); }
  bool SizedByText() const override { return Design().AutoSize; }

 private:
  void FitToText() {
    if (!Design().AutoSize || !Window()) return;  // a window made later is fitted as it is made
    const SIZE size = Form().Backend().Fonts().Measure(FontHandle(), Widen(Control().Text()));
    if (size.cx == textSize_.cx && size.cy == textSize_.cy) return;
    textSize_ = size;
    ApplyBounds();
  }

  void Observe(UINT message, WPARAM, LPARAM lParam) override {
    if (message == WM_MOUSEMOVE) Control().DoMouseMove(Unscale(GET_X_LPARAM(lParam)), Unscale(GET_Y_LPARAM(lParam)));
  }

  SIZE textSize_{0, 0};
};

// A window of our own class that hosts controls: a panel, or a group box's frame and children.
class ContainerPeer : public Win32ControlPeer {
 public:
  ContainerPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent, const wchar_t* className)
      : Win32ControlPeer(control, form, parent), className_(className) {
    form.Backend().EnsureClass(className_, &tessik::win32::WindowProcedure<ContainerPeer>);
  }

  // The container window's messages.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORBTN:
        // The children's notifications are the form's business.
        return Form().OnChildMessage(message, wParam, lParam);
      case WM_SETCURSOR:
        if (Form().OnChildMessage(message, wParam, lParam)) return TRUE;
        if (reinterpret_cast<HWND>(wParam) == window && LOWORD(lParam) == HTCLIENT) {
          ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
          return TRUE;
        }
        return FALSE;
      case WM_MOUSEMOVE:
        Control().DoMouseMove(Unscale(GET_X_LPARAM(lParam)), Unscale(GET_Y_LPARAM(lParam)));
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = ::BeginPaint(window, &paint);
        if (Design().BevelOuter == Bevel::Lowered) {
          RECT client{};
          ::GetClientRect(window, &client);
          ::DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
        }
        ::EndPaint(window, &paint);
        return 0;
      }
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

 protected:
  // The frame of a group box covers the whole box and paints only its lines, so the box
  // must paint beneath its children.
  WindowSpec Spec() const override {
    return {className_, Design().Kind == ControlKind::GroupBox ? 0u : DWORD{WS_CLIPCHILDREN}, WS_EX_CONTROLPARENT};
  }
  void* CreateParam() override { return this; }

 private:
  const wchar_t* className_;
};

class PanelPeer final : public ContainerPeer {
 public:
  PanelPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent)
      : ContainerPeer(control, form, parent, L"TPanel") {}
};

// The group box is a container of ours hosting a BS_GROUPBOX frame behind the children,
// so their positions are relative to the box and their notifications reach the form.
class GroupBoxPeer final : public ContainerPeer {
 public:
  GroupBoxPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent)
      : ContainerPeer(control, form, parent, L"TGroupBox") {}

 protected:
  HWND TextWindow() const override { return frame_ ? frame_.get() : Window(); }
  void AfterCreate(const std::wstring& text) override {
    frame_.reset(::CreateWindowExW(WS_EX_NOPARENTNOTIFY, L"BUTTON", text.c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0, 0, 0, Window(),
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(Form().NextControlId())),
                                   Form().Backend().Instance(), nullptr));
    ::SetWindowPos(frame_.get(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  void AfterBounds() override {
    RECT client{};
    ::GetClientRect(Window(), &client);
    ::MoveWindow(frame_.get(), 0, 0, client.right, client.bottom, TRUE);
  }

 private:
  UniqueHwnd frame_;
};

}  // namespace

std::unique_ptr<Win32ControlPeer> MakeControlPeer(TControl& control, Win32FormPeer& form, Win32Parent& parent) {
  std::unique_ptr<Win32ControlPeer> peer;
  switch (control.Design().Kind) {
    case ControlKind::Memo: peer = std::make_unique<MemoPeer>(control, form, parent); break;
    case ControlKind::ComboBox: peer = std::make_unique<ComboBoxPeer>(control, form, parent); break;
    case ControlKind::Button: peer = std::make_unique<ButtonPeer>(control, form, parent); break;
    case ControlKind::Label: peer = std::make_unique<LabelPeer>(control, form, parent); break;
    case ControlKind::Panel: peer = std::make_unique<PanelPeer>(control, form, parent); break;
    case ControlKind::GroupBox: peer = std::make_unique<GroupBoxPeer>(control, form, parent); break;
    case ControlKind::Edit: peer = std::make_unique<EditPeer>(control, form, parent); break;
  }
  if (!peer) throw EInvalidOperation("Unknown control kind for " + control.Design().Name);
  form.Adopt(*peer);
  return peer;
}

}  // namespace forms::win32
