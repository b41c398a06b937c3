#include "forms/win32/Win32Words.h"

#include <map>

namespace forms::win32 {

std::optional<WindowCommand> CommandOfSystemCommand(WPARAM wParam) {
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE: return WindowCommand::Minimize;
    case SC_MAXIMIZE: return WindowCommand::Maximize;
    case SC_RESTORE: return WindowCommand::Restore;
    case SC_CLOSE: return WindowCommand::Close;
    default: return std::nullopt;
  }
}

WPARAM SystemCommandOf(WindowCommand command) {
  switch (command) {
    case WindowCommand::Minimize: return SC_MINIMIZE;
    case WindowCommand::Maximize: return SC_MAXIMIZE;
    case WindowCommand::Restore: return SC_RESTORE;
    case WindowCommand::Close: return SC_CLOSE;
  }
  return SC_RESTORE;
}

TrayEvent TrayEventOfMouseMessage(LPARAM mouse) {
  switch (mouse) {
    case WM_MOUSEMOVE: return TrayEvent::Move;
    case WM_LBUTTONDOWN: return TrayEvent::LeftPress;
    case WM_LBUTTONUP: return TrayEvent::LeftRelease;
    case WM_LBUTTONDBLCLK: return TrayEvent::LeftDoubleClick;
    case WM_RBUTTONDOWN: return TrayEvent::RightPress;
    case WM_RBUTTONUP: return TrayEvent::RightRelease;
    case WM_RBUTTONDBLCLK: return TrayEvent::RightDoubleClick;
    case WM_MBUTTONDOWN: return TrayEvent::MiddlePress;
    case WM_MBUTTONUP: return TrayEvent::MiddleRelease;
    default: return TrayEvent::Other;
  }
}

UINT MessageBoxStyleOf(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Error: return MB_OK | MB_ICONERROR;
    case MessageBoxKind::Warning: return MB_OK | MB_ICONWARNING;
    case MessageBoxKind::UrgentWarning:
      // Without an owner, system-modal only adds the topmost style, and Wine honours it where
      // it ignores MB_TOPMOST.
      return MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND;
  }
  return MB_OK;
}

UINT TrayFlagsOf(unsigned parts) {
  UINT flags = 0;
  if (parts & TrayUsesMessage) flags |= NIF_MESSAGE;
  if (parts & TrayUsesIcon) flags |= NIF_ICON;
  if (parts & TrayUsesTip) flags |= NIF_TIP;
  return flags;
}

namespace {

// Windows and their tray callbacks; touched on the user-interface thread only.
std::map<HWND, UINT>& TrayCallbacks() {
  static std::map<HWND, UINT> callbacks;
  return callbacks;
}

}  // namespace

void NoteTrayCallback(HWND window, UINT message) { TrayCallbacks()[window] = message; }

void ForgetTrayCallback(HWND window) { TrayCallbacks().erase(window); }

UINT TrayCallbackOf(HWND window) {
  const auto found = TrayCallbacks().find(window);
  return found == TrayCallbacks().end() ? 0 : found->second;
}

}  // namespace forms::win32
