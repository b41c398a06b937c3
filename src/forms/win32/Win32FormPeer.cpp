#include "win32/WinApi.h"

#include <windowsx.h>

#include <cstddef>
#include <iterator>
#include <utility>

#include "forms/win32/Dpi.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Peers.h"
#include "forms/win32/Win32Words.h"
#include "win32/Utf16.h"
#include "win32/Window.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace forms::win32 {

using tessik::win32::Widen;

void Win32Parent::PlaceInTabOrder(HWND child, int tabOrder) {
  auto at = children_.begin();
  while (at != children_.end() && at->first <= tabOrder) ++at;
  const HWND after = at == children_.begin() ? HWND_TOP : std::prev(at)->second;
  children_.insert(at, {tabOrder, child});
  ::SetWindowPos(child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

namespace {

DWORD FormStyle(const FormDesign& design) {
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (design.Border == BorderStyle::Single && design.MinimizeButton) style |= WS_MINIMIZEBOX;
  return style;
}

DWORD FormExStyle(const FormDesign& design) {
  DWORD exStyle = WS_EX_CONTROLPARENT;
  if (design.Border == BorderStyle::Dialog) exStyle |= WS_EX_DLGMODALFRAME;
  if (design.StayOnTop) exStyle |= WS_EX_TOPMOST;
  return exStyle;
}

void SetFormIcon(HWND window, HINSTANCE instance, const std::string& name) {
  if (name.empty()) return;
  const std::wstring resource = Widen(name);
  // Shared icons belong to the module; they are never destroyed by us.
  const auto load = [&](int width, int height) {
    return static_cast<HICON>(::LoadImageW(instance, resource.c_str(), IMAGE_ICON, ::GetSystemMetrics(width),
                                           ::GetSystemMetrics(height), LR_SHARED));
  };
  if (HICON big = load(SM_CXICON, SM_CYICON))
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = load(SM_CXSMICON, SM_CYSMICON))
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

}  // namespace

Win32FormPeer::Win32FormPeer(Win32Backend& backend, TForm& form)
    : backend_(backend), form_(form), className_(L"T" + Widen(form.Design().Name)) {}

Win32FormPeer::~Win32FormPeer() {
  attached_ = false;
  if (window_) backend_.RemoveForm(window_.get());
}

HWND Win32FormPeer::EnsureWindow() {
  if (!window_) CreateWindowAndControls();
  return window_.get();
}

void Win32FormPeer::CreateWindowAndControls() {
  backend_.EnsureClass(className_, &tessik::win32::WindowProcedure<Win32FormPeer>);
  // Created hidden; the size follows once the window's DPI is known.
  UniqueHwnd window(::CreateWindowExW(ExStyle(), className_.c_str(), Widen(form_.Caption()).c_str(), Style(), 0, 0,
                                      0, 0, backend_.OwnerForNewForm(), nullptr, backend_.Instance(), this));
  if (!window) throw EInvalidOperation("Cannot create the window of " + form_.Name());
  dpi_ = WindowDpi(window.get());
  const SIZE outer = OuterSizeForClient(
      {ScaleToDpi(form_.Design().ClientWidth, dpi_), ScaleToDpi(form_.ClientHeight(), dpi_)}, Style(), ExStyle(), dpi_);
  ::SetWindowPos(window.get(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetFormIcon(window.get(), backend_.Instance(), form_.Design().IconName);
  if (!form_.Enabled()) ::EnableWindow(window.get(), FALSE);
  window_ = std::move(window);
  backend_.AddForm(window_.get());
  // From here on the form's message map can run.
  attached_ = true;
  CreateWaitingControls();
}

void Win32FormPeer::Adopt(Win32ControlPeer& control) {
  waiting_.push_back(&control);
  CreateWaitingControls();
}

void Win32FormPeer::CreateWaitingControls() {
  if (!window_) return;
  // Parents come before their children here, as in the design, so a parent made in this
  // pass has its children made after it in the same pass.
  for (size_t i = 0; i < waiting_.size();) {
    Win32ControlPeer* control = waiting_[i];
    if (!control->ReadyToCreate()) {
      ++i;
      continue;
    }
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    control->Create();
  }
}

void Win32FormPeer::Register(Win32ControlPeer& control) { controls_[control.Window()] = &control; }

void Win32FormPeer::Unregister(Win32ControlPeer& control) {
  attached_ = false;
  std::erase(waiting_, &control);
  if (control.Window()) controls_.erase(control.Window());
}

DWORD Win32FormPeer::Style() const { return FormStyle(form_.Design()); }

DWORD Win32FormPeer::ExStyle() const { return FormExStyle(form_.Design()); }

void Win32FormPeer::EnabledChanged() {
  if (window_) ::EnableWindow(window_.get(), form_.Enabled() ? TRUE : FALSE);
}

void Win32FormPeer::CenterOnDesktop() {
  RECT rect{};
  ::GetWindowRect(window_.get(), &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  ::SetWindowPos(window_.get(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32FormPeer::Show() {
  EnsureWindow();
  if (!shownBefore_) {
    CenterOnDesktop();
    shownBefore_ = true;
  }
  ::ShowWindow(window_.get(), SW_SHOW);
}

void Win32FormPeer::Hide() {
  if (window_) ::ShowWindow(window_.get(), SW_HIDE);
}

int Win32FormPeer::OuterHeight() {
  RECT rect{};
  ::GetWindowRect(EnsureWindow(), &rect);
  return ScaleFromDpi(rect.bottom - rect.top, dpi_);
}

void Win32FormPeer::SetOuterHeight(int height) { SetOuterPixels(ScaleToDpi(height, dpi_)); }

void Win32FormPeer::ClientHeightChanged() {
  if (!window_) return;  // the window is made that high
  // The frame as the system draws it at this DPI, as when the window was made.
  SetOuterPixels(OuterSizeForClient({0, ScaleToDpi(form_.ClientHeight(), dpi_)}, Style(), ExStyle(), dpi_).cy);
}

void Win32FormPeer::SetOuterPixels(int height) {
  RECT rect{};
  ::GetWindowRect(EnsureWindow(), &rect);
  ::SetWindowPos(window_.get(), nullptr, 0, 0, rect.right - rect.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32FormPeer::RunModal() {
  modalEnded_ = false;
  Show();
  ::SetForegroundWindow(window_.get());
  backend_.RunModalLoop(modalEnded_);
}

void Win32FormPeer::EndModal() {
  modalEnded_ = true;
  ::PostMessageW(window_.get(), WM_NULL, 0, 0);  // wakes the modal loop if it is waiting
}

void Win32FormPeer::BringToFront() {
  if (!window_) return;  // never shown: nothing to bring forward
  ::SetForegroundWindow(window_.get());
  ::BringWindowToTop(window_.get());
}

void Win32FormPeer::CarryOut(WindowCommand command) {
  if (window_) ::DefWindowProcW(window_.get(), WM_SYSCOMMAND, SystemCommandOf(command), 0);
}

void Win32FormPeer::DefaultHandler(TMessage& message) {
  // The map sees the program's and the shell's messages under their own numbers: the system's
  // handling of them. A tray callback carries the form layer's event now, which the system
  // does nothing with either.
  message.Result = ::DefWindowProcW(window_.get(), message.Msg, static_cast<WPARAM>(message.WParam),
                                    static_cast<LPARAM>(message.LParam));
}

LRESULT Win32FormPeer::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!attached_) {
    // Being built or torn down: the form object is not there to ask, and only the peer ends the window.
    if (message == WM_CLOSE) return 0;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (const auto* control = Find(reinterpret_cast<HWND>(lParam)))
        return control->PaintColors(reinterpret_cast<HDC>(wParam));
      break;
    case WM_SETCURSOR:
      if (SetControlCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam))) return TRUE;
      break;
    case WM_CLOSE:
      form_.DoCloseRequest();
      return 0;
    case DM_GETDEFID:
      // The dialog manager asks what Enter clicks.
      if (const auto* button = ButtonForEnter()) return MAKELRESULT(button->Id(), DC_HASDEFID);
      break;
    case WM_ACTIVATE: {
      if (LOWORD(wParam) == WA_INACTIVE) OnActivate(wParam);
      const LRESULT result = Dispatch(message, wParam, lParam);
      if (LOWORD(wParam) != WA_INACTIVE) OnActivate(wParam);
      return result;
    }
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      break;
  }
  return Dispatch(message, wParam, lParam);
}

LRESULT Win32FormPeer::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  // The form's message map hears the window commands, in its own words, and the messages
  // numbered from WM_USER up (the program's and the shell's, the tray icon's callback with its
  // event in the form layer's words); every other message is the system's alone.
  TMessage record;
  if (message == WM_SYSCOMMAND) {
    const auto command = CommandOfSystemCommand(wParam);
    if (!command) return ::DefWindowProcW(window_.get(), message, wParam, lParam);
    record = CommandMessage(*command);
  } else if (message >= WM_USER) {
    record = {message, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam), 0};
    if (message == TrayCallbackOf(window_.get())) record.LParam = static_cast<std::intptr_t>(TrayEventOfMouseMessage(lParam));
  } else {
    return ::DefWindowProcW(window_.get(), message, wParam, lParam);
  }
  form_.DoDispatch(record);
  return record.Result;
}

bool Win32FormPeer::OnCommand(WPARAM wParam, LPARAM lParam) {
  const auto from = reinterpret_cast<HWND>(lParam);
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (from) {
    const auto found = controls_.find(from);
    if (found == controls_.end() || code != BN_CLICKED || !found->second->Clickable()) return false;
    found->second->Control().DoClick();
    return true;
  }
  // From the dialog manager (Enter, Escape) without a window: by identifier.
  for (const auto& [window, control] : controls_) {
    if (control->Id() == id && control->Clickable()) {
      control->Control().DoClick();
      return true;
    }
  }
  if (id == IDOK) {
    if (auto* button = ButtonForEnter()) button->Control().DoClick();
    return true;
  }
  return id == IDCANCEL;  // Escape closes nothing here
}

Win32ControlPeer* Win32FormPeer::ButtonForEnter() const {
  if (auto* focused = Find(::GetFocus()); focused && focused->IsPushButton()) return focused;
  for (const auto& [window, control] : controls_)
    if (control->IsPushButton() && control->Design().IsDefault && ::IsWindowEnabled(window)) return control;
  return nullptr;
}

Win32ControlPeer* Win32FormPeer::Find(HWND window) const {
  // A control's inner window (the edit of a combo box, the frame of a group box) has it as parent.
  for (int level = 0; window && level < 2; ++level, window = ::GetParent(window)) {
    if (const auto found = controls_.find(window); found != controls_.end()) return found->second;
  }
  return nullptr;
}

bool Win32FormPeer::SetControlCursor(HWND under, UINT hitTest) const {
  if (hitTest != HTCLIENT) return false;
  const auto* control = Find(under);
  if (!control || control->Design().CursorKind != Cursor::HandPoint) return false;
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return true;
}

void Win32FormPeer::OnActivate(WPARAM wParam) {
  // Keeps the focused control across deactivation, as a dialog does.
  if (LOWORD(wParam) == WA_INACTIVE) {
    const HWND focus = ::GetFocus();
    if (focus && ::IsChild(window_.get(), focus)) lastFocus_ = focus;
    return;
  }
  if (HIWORD(wParam)) return;  // minimised
  const HWND focus = ::GetFocus();
  if (focus && ::IsChild(window_.get(), focus)) return;
  HWND target = lastFocus_;
  if (!target || !::IsWindow(target) || !::IsChild(window_.get(), target) || !::IsWindowVisible(target) ||
      !::IsWindowEnabled(target))
    target = ::GetNextDlgTabItem(window_.get(), nullptr, FALSE);
  if (target) ::SetFocus(target);
}

void Win32FormPeer::OnDpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  ::SetWindowPos(window_.get(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  for (const auto& [window, control] : controls_) control->Rescale();
}

}  // namespace forms::win32
