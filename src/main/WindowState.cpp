// The main window's life in the notification area: its message map, the system commands
// minimise, close and restore, the tray icon's mouse presses and the tray menu.
//
// States: shown, minimised (still visible, the log keeps its lines) and hidden to the tray
// (AppendLog drops lines; the run and the tray icon go on). IsMinimized follows the
// minimise and restore commands; the window itself may be iconic without either.
//
// A desktop may have no tray host at all. Hidden there, the window could not be reached
// again, so while none runs the close command minimises it to the taskbar instead, and a
// host that goes away while the window is hidden gives it back, minimised.

#include "forms/Application.h"
#include "main/MainForm.h"

namespace tessik {

using namespace forms;

void TMainForm::Dispatch(TMessage& message) {
  if (message.Msg == WindowCommandMessage) {
    OnSysCommand(message);
    return;
  }
  if (message.Msg == TrayCallbackMessage) {
    OnTrayMessage(message);
    return;
  }
  // The shell forgot every tray icon when it restarted: add ours again as it is now.
  if (message.Msg == platform_.Desktop.TaskbarCreatedMessage() && !trayIcon_.empty())
    TrayAdd(Handle(), TrayIconId, trayIcon_);
  const unsigned hostLost = platform_.Desktop.TrayHostLostMessage();
  // Before the message loop proper the window is not shown yet: the loop's start shows it.
  if (hostLost != 0 && message.Msg == hostLost && Application->Started() && !Visible()) {
    // Minimised first: shown then, it goes to the taskbar without appearing on the screen.
    Minimize();
    Show();
  }
  TForm::Dispatch(message);
}

void TMainForm::Minimize() {
  TMessage minimize = CommandMessage(WindowCommand::Minimize);
  OnSysCommand(minimize);
}

namespace {

// A command that would show the window, restore or minimise it.
bool ShowsWindow(WindowCommand command) { return command != WindowCommand::Close; }

}  // namespace

void TMainForm::OnSysCommand(TMessage& message) {
  const WindowCommand command = CommandOf(message);
  // Before the message loop proper the window has never been shown, and a failing start-up
  // ends without showing it: the loop of a start-up box would otherwise hand the system a
  // restore that shows it beside the box.
  if (!Application->Started() && ShowsWindow(command)) return;
  switch (command) {
    case WindowCommand::Minimize:
      IsMinimized = true;
      break;
    case WindowCommand::Close:
      // Close box, system menu and Alt+F4: to the tray; the program and a run go on.
      if (platform_.Desktop.TrayHostPresent()) {
        Hide();
      } else {
        if (!toldNoTray_) AppendLog(kNoTrayMinimized);
        toldNoTray_ = true;
        Minimize();
      }
      return;
    case WindowCommand::Restore:
      IsMinimized = false;
      break;
    default:
      break;
  }
  TForm::Dispatch(message);
}

void TMainForm::OnTrayMessage(TMessage& message) {
  // The icon is added while the window is created, but its presses wait for the message loop
  // proper: during start-up a press would show a window whose settings are not loaded yet.
  if (!Application->Started()) {
    TForm::Dispatch(message);
    return;
  }
  // The press, not the release; moves, releases, double clicks and the middle button do nothing.
  switch (TrayEventOf(message)) {
    case TrayEvent::LeftPress:
      ShowFromTray();
      break;
    case TrayEvent::RightPress: {
      const TRect at = Application->GetBackend().CursorPos();
      MainPopupMenu->Popup(at.Left, at.Top);
      break;
    }
    default:
      break;
  }
  TForm::Dispatch(message);
}

void TMainForm::ShowFromTray() {
  // Restored whenever the window is iconic too: "show desktop" and the shell's
  // minimise-all minimise it without a minimise command, and a window closed to the tray
  // while minimised would come back still minimised from showing alone.
  if (Visible()) {
    if (IsMinimized || Minimized()) {
      Application->Restore();
      IsMinimized = false;
    }
  } else {
    Show();
    if (Minimized()) {
      Application->Restore();
      IsMinimized = false;
    }
  }
  // The active window: the settings dialog while it is open, the main window otherwise.
  Application->BringToFront();
}

void TMainForm::PopMenuShowClick(TObject*) { ShowFromTray(); }

}  // namespace tessik
