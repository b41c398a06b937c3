#pragma once
// The form layer's words and the Win32 messages and flags they stand for: the one place that
// translates between them. The core names window commands, tray events, message-box kinds and
// tray record parts in words of its own (forms/Types.h, forms/Shell.h); the Win32 peers and the
// shell read and write the platform's numbers through these.

#include "win32/WinApi.h"

#include <optional>

#include "forms/Shell.h"
#include "forms/Types.h"

namespace forms::win32 {

// The window command of a WM_SYSCOMMAND, whatever the low four bits say (the system sets them
// on commands from the frame: 0xF063 for a double click on the window icon, 0xF122 from the
// caption); none for the commands the form layer leaves to the system (move, size, menus ...).
std::optional<WindowCommand> CommandOfSystemCommand(WPARAM wParam);
// The SC_* code that carries out `command`.
WPARAM SystemCommandOf(WindowCommand command);

// The tray event of the mouse message a tray icon's callback carries as its second parameter.
TrayEvent TrayEventOfMouseMessage(LPARAM mouse);

// The MessageBoxW style of a kind of box.
UINT MessageBoxStyleOf(MessageBoxKind kind);

// The NIF_* flags of a tray record's TrayRecordPart bits.
UINT TrayFlagsOf(unsigned parts);

// Which message of a window is its tray icon's callback: the shell notes it when it adds or
// changes an icon with a callback, and the window's peer reads the icon's presses by it.
void NoteTrayCallback(HWND window, UINT message);
void ForgetTrayCallback(HWND window);
// 0 for a window without one.
UINT TrayCallbackOf(HWND window);

}  // namespace forms::win32
