// A start-up that fails after the main window added its tray icon (the value "sent" deleted,
// so the settings cannot be loaded): while the error box is open, the shell's messages for
// left and right presses on the icon, and the system commands that restore, minimise or
// maximise a window, reach the main window; the window must never show, no menu may open,
// and once the box is answered the program ends with code 0, its icon gone.
#include <windows.h>
#include <shellapi.h>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr UINT kTrayCallback = WM_USER + 101;
constexpr UINT kTrayIconId = 1;

// Whether the shell holds an icon of that window and id: a change of nothing to it succeeds
// only then.
bool TrayIconExists(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The program's window with the title that is not a dialog: the main window, shown or not.
HWND MainWindowOf(const Process& program) {
  for (HWND window : TopWindows(program.Id()))
    if (GetText(window) == kTitle && ClassOf(window) != kDialogClass) return window;
  return nullptr;
}

bool MenuOpen(const Process& program) {
  for (HWND window : TopWindows(program.Id()))
    if (ClassOf(window) == "#32768" && IsVisible(window)) return true;
  return false;
}

int VisibleDialogs(const Process& program) {
  int count = 0;
  for (HWND window : TopWindows(program.Id()))
    if (ClassOf(window) == kDialogClass && IsVisible(window)) ++count;
  return count;
}

}  // namespace

TESSIK_E2E_CASE(failing_start_up_ignores_presses_and_window_commands) {
  // The prefix is shared: later cases must not meet this key.
  struct RemoveKey {
    ~RemoveKey() { DeleteRegTree(kSettingsKey); }
  } removeKey;
  StoreSettings(4000, 1000, 30, 4);
  CHECK(DeleteRegValue(kSettingsKey, "sent"));

  Process program = StartProgram();
  HWND box = WaitDialog(program.Id(), kTitle, 20s);
  CHECK(box != nullptr);
  CHECK_EQ(MessageBoxText(box), "Failed to get data for 'sent'");
  CHECK(FindChild(box, "Button", "OK") != nullptr);
  HWND main = MainWindowOf(program);
  CHECK(main != nullptr);
  CHECK(!IsVisible(main));
  CHECK(TrayIconExists(main));

  // Presses and releases of both buttons, as the shell posts them, and the window commands
  // of the taskbar and the system menu, a few times over.
  bool shown = false;
  for (int round = 0; round < 3; ++round) {
    for (LPARAM mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP})
      CHECK(Post(main, kTrayCallback, kTrayIconId, mouse));
    for (WPARAM command : {SC_RESTORE, SC_MINIMIZE, SC_RESTORE, SC_MAXIMIZE, SC_RESTORE})
      CHECK(Post(main, WM_SYSCOMMAND, command, 0));
    shown = shown || WaitUntil([&] { return IsVisible(main); }, 200ms, 5ms);
  }
  CHECK(!shown);
  // Watched for a while: neither the window nor a menu shows at any moment.
  CHECK(!WaitUntil([&] { return IsVisible(main) || MenuOpen(program); }, 2s));
  CHECK_EQ(VisibleDialogs(program), 1);
  CHECK(IsVisible(box));
  CHECK_EQ(MessageBoxText(box), "Failed to get data for 'sent'");

  CHECK(PressDialogButton(box, IDOK));
  const auto code = program.WaitExit(10s);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
  // At once: the program deleted it (the shell would forget it only later, on its own).
  CHECK(!TrayIconExists(main));
}
