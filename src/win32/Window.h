#pragma once
// The windows of our own classes: one window procedure for all of them, the registration
// of their classes, and message-only windows.

#include "win32/WinApi.h"

#include "win32/WindowGuard.h"
#include "win32/Handles.h"

namespace tessik::win32 {

// The window procedure of every window class of ours. The object behind a window is the
// create parameter of CreateWindowExW, a T*; it is kept from WM_NCCREATE to WM_NCDESTROY,
// and each message in between goes to
//
//   LRESULT T::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
//
// inside the window guard: an exception is reported and the message answered with 0. The
// window is passed because messages arrive before CreateWindowExW has returned it. What
// comes before WM_NCCREATE (WM_GETMINMAXINFO) gets the default handling.
template <class T>
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  T* const self = reinterpret_cast<T*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  return Guarded([&] { return self->OnMessage(window, message, wParam, lParam); });
}

// How a class's windows look where the procedure leaves it to the system.
struct WindowClassLook {
  UINT Style = 0;
  HCURSOR Cursor = nullptr;
  HBRUSH Background = nullptr;

  // A window that shows controls: the arrow cursor on the dialog colour.
  static WindowClassLook Dialog(UINT style = 0) {
    return {style, ::LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1))};
  }
};

enum class ClassRegistration { Registered, Existed, Failed };

// Registers the class `name` of `instance` unless it is registered already. A class keeps
// the procedure it was first registered with.
ClassRegistration EnsureWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                                    const WindowClassLook& look = {});

// A message-only window whose messages go to `owner.OnMessage`; its class `className` is
// registered on first use and stays for the process. Null when it could not be made.
template <class T>
UniqueHwnd CreateMessageWindow(HINSTANCE instance, const wchar_t* className, T& owner) {
  if (EnsureWindowClass(instance, className, &WindowProcedure<T>) == ClassRegistration::Failed) return {};
  return UniqueHwnd(
      ::CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, static_cast<T*>(&owner)));
}

}  // namespace tessik::win32
