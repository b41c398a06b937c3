// The program in the notification area, end to end: the window's own messages are posted as
// the shell posts them (the tray callback with the mouse message as its second parameter)
// and as the frame sends them (WM_SYSCOMMAND), and the tray menu is chosen from by keyboard;
// one case goes through the desktop shell's own tray icon with real mouse clicks.
#include <windows.h>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr UINT kTrayCallback = WM_USER + 101;
constexpr WPARAM kTrayIconId = 1;

// Items in the menu's order; the keyboard skips the separators, so the n-th is n presses of Down.
enum class TrayItem { About = 1, Show = 2, Settings = 3, Exit = 4 };

bool TrayPress(const MainWindow& main, UINT mouseMessage) {
  return Post(main.Window, kTrayCallback, kTrayIconId, static_cast<LPARAM>(mouseMessage));
}

bool SysCommand(const MainWindow& main, WPARAM code) { return Post(main.Window, WM_SYSCOMMAND, code, 0); }

// The program's open popup menu (class #32768), if any.
HWND OpenMenu(const Process& program) {
  for (HWND window : TopWindows(program.Id()))
    if (ClassOf(window) == "#32768" && IsVisible(window)) return window;
  return nullptr;
}

HWND OpenTrayMenu(const Process& program, const MainWindow& main) {
  CHECK(TrayPress(main, WM_RBUTTONDOWN));
  HWND menu = nullptr;
  CHECK(WaitUntil([&] { return (menu = OpenMenu(program)) != nullptr; }, 5s));
  return menu;
}

void ChooseTrayItem(const Process& program, HWND menu, TrayItem item) {
  for (int i = 0; i < static_cast<int>(item); ++i) CHECK(PressKey(menu, VK_DOWN));
  CHECK(PressKey(menu, VK_RETURN));
  CHECK(WaitUntil([&] { return OpenMenu(program) == nullptr; }, 5s));
}

bool Hidden(const MainWindow& main) { return !IsVisible(main.Window); }

// Hides the window as its close box does, and waits until it is gone from the screen.
void CloseToTray(const MainWindow& main) {
  CHECK(SysCommand(main, SC_CLOSE));
  CHECK(WaitUntil([&] { return Hidden(main); }, 5s));
}

// A short run, so that the log holds more than the program wrote at start-up.
std::string RunToSummary(const MainWindow& main) {
  CHECK(Click(main.Button("测试")));
  CHECK(WaitTextContains(main.Log, "成功率=", 10s));
  CHECK(WaitUntil([&] { return main.Button("测试") != nullptr; }, 2s));
  return GetText(main.Log);
}

// A real button press and release at a screen point, through the system's input queue.
bool ClickAt(POINT at, DWORD down, DWORD up) {
  // The pointer moves there first, and the window under it sees the move, as a hand would do it.
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
  move.mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  if (SendInput(1, &move, sizeof move) != 1) return false;
  Pause(100ms);
  INPUT press[2] = {};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = down;
  press[1].mi.dwFlags = up;
  return SendInput(2, press, sizeof(INPUT)) == 2;
}

// Our icon in the shell's notification area: the only one, at the right end of the taskbar.
POINT TrayIconPoint() {
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  CHECK(taskbar != nullptr);
  RECT bar{};
  CHECK(GetWindowRect(taskbar, &bar));
  return POINT{bar.right - GetSystemMetrics(SM_CXSMICON) / 2 - 3, (bar.top + bar.bottom) / 2};
}

// A click on the icon, after the double-click time: a second press soon after the first comes
// as a double click, which the program leaves alone.
bool ClickIcon(DWORD down, DWORD up) {
  Pause(std::chrono::milliseconds(GetDoubleClickTime() + 100));
  return ClickAt(TrayIconPoint(), down, up);
}

// A right click on the icon opens the menu at the first click, and a click elsewhere closes it
// without a choice (the menu's window is made foreground first, as the platform requires).
void MenuOpensAndClosesElsewhere(const Process& program) {
  for (int round = 0; round < 2; ++round) {
    CHECK(ClickIcon(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP));
    CHECK(WaitUntil([&] { return OpenMenu(program) != nullptr; }, 5s));
    Pause(200ms);
    CHECK(ClickAt({GetSystemMetrics(SM_CXSCREEN) / 8, GetSystemMetrics(SM_CYSCREEN) / 8}, MOUSEEVENTF_LEFTDOWN,
                  MOUSEEVENTF_LEFTUP));
    CHECK(WaitUntil([&] { return OpenMenu(program) == nullptr; }, 5s));
  }
}

}  // namespace

// Close box, Alt+F4 and a close command with the frame's low bits set all hide the window;
// the process stays, the tray's moves and releases do nothing, and a left press shows the
// window again with its log as it was.
TESSIK_E2E_CASE(close_hides_and_left_press_shows) {
  StoreSettings(4000, 200, 30, 2);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  const std::string log = RunToSummary(main);

  const auto hideBy = [&](auto&& close) {
    close();
    CHECK(WaitUntil([&] { return Hidden(main); }, 5s));
    Pause(300ms);
    CHECK(program.Running());
    for (UINT other : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_MBUTTONDOWN})
      CHECK(TrayPress(main, other));
    Pause(300ms);
    CHECK(Hidden(main));
    CHECK(OpenMenu(program) == nullptr);
    CHECK(TrayPress(main, WM_LBUTTONDOWN));
    CHECK(WaitUntil([&] { return IsVisible(main.Window) && !IsIconic(main.Window); }, 5s));
    CHECK_EQ(GetText(main.Log), log);
  };
  hideBy([&] { CHECK(SysCommand(main, SC_CLOSE)); });
  hideBy([&] { CHECK(SysCommand(main, SC_CLOSE | 3)); });  // double click on the window icon
  hideBy([&] {
    // Alt+F4: the system's handling of the key sends the close command.
    CHECK(Post(main.Window, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1u | (1u << 29))));
  });
}

// A minimise command, then a left press on the icon restores; so does a left press after the
// window was minimised without a minimise command (as "show desktop" does), and after it was
// closed to the tray while minimised.
TESSIK_E2E_CASE(minimise_then_left_press_restores) {
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  const auto leftPressRestores = [&] {
    CHECK(TrayPress(main, WM_LBUTTONDOWN));
    CHECK(WaitUntil([&] { return IsVisible(main.Window) && !IsIconic(main.Window); }, 5s));
  };
  CHECK(SysCommand(main, SC_MINIMIZE));
  CHECK(WaitUntil([&] { return IsIconic(main.Window) != FALSE; }, 5s));
  CHECK(IsVisible(main.Window));
  leftPressRestores();

  ShowWindowAsync(main.Window, SW_MINIMIZE);
  CHECK(WaitUntil([&] { return IsIconic(main.Window) != FALSE; }, 5s));
  leftPressRestores();

  CHECK(SysCommand(main, SC_MINIMIZE));
  CHECK(WaitUntil([&] { return IsIconic(main.Window) != FALSE; }, 5s));
  CloseToTray(main);
  leftPressRestores();
}

// A right press opens the tray menu at the cursor while the window is hidden; "显示" shows it.
TESSIK_E2E_CASE(menu_show_from_hidden) {
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CloseToTray(main);
  // Where a tray icon would be: the bottom right of the screen.
  CHECK(SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 40, GetSystemMetrics(SM_CYSCREEN) - 10));
  HWND menu = OpenTrayMenu(program, main);
  RECT at{};
  CHECK(GetWindowRect(menu, &at));
  CHECK(at.right <= GetSystemMetrics(SM_CXSCREEN) && at.bottom <= GetSystemMetrics(SM_CYSCREEN));
  CHECK(at.left >= GetSystemMetrics(SM_CXSCREEN) / 2 && at.top >= GetSystemMetrics(SM_CYSCREEN) / 2);
  Pause(300ms);
  CHECK(!Screenshot("tray_menu").empty());
  ChooseTrayItem(program, menu, TrayItem::Show);
  CHECK(WaitUntil([&] { return IsVisible(main.Window); }, 5s));
}

// "设置" from the hidden state opens the settings dialog; it works as from the button bar.
TESSIK_E2E_CASE(menu_settings_from_hidden) {
  StoreSettings(4000, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CloseToTray(main);
  ChooseTrayItem(program, OpenTrayMenu(program, main), TrayItem::Settings);
  SettingsDialog dialog = FindSettingsDialog(program);
  CHECK_EQ(GetText(dialog.Edits[0]), "4000");
  CHECK(!IsEnabled(main.Window));
  CHECK(Click(dialog.Button("取消")));
  CHECK(WaitUntil([&] { return !IsVisible(dialog.Window); }, 5s));
  CHECK(IsEnabled(main.Window));
  CHECK(Hidden(main));
}

// "退出" from the hidden state ends the program with exit code 0.
TESSIK_E2E_CASE(menu_exit_from_hidden) {
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CloseToTray(main);
  ChooseTrayItem(program, OpenTrayMenu(program, main), TrayItem::Exit);
  const auto code = program.WaitExit(10s);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
}

// "设置" from the tray while the dialog is open, and the main window disabled by it: the error
// box, and the dialog keeps its text; a left press on the icon then brings the dialog to the front.
TESSIK_E2E_CASE(menu_settings_while_open_is_refused) {
  StoreSettings(4000, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK(SetText(dialog.Edits[0], "77"));
  CHECK(!IsEnabled(main.Window));

  ChooseTrayItem(program, OpenTrayMenu(program, main), TrayItem::Settings);
  CheckSettingsRefused(program, dialog, "77");

  // Something else in front first: a window of this test.
  UniqueWindow other(CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr));
  CHECK(other);
  SetForegroundWindow(other.get());
  CHECK(WaitUntil([&] { return GetForegroundWindow() == other.get(); }, 5s));
  CHECK(TrayPress(main, WM_LBUTTONDOWN));
  CHECK(WaitUntil([&] { return GetForegroundWindow() == dialog.Window; }, 5s));
}

// Through the desktop shell's own tray icon with real mouse clicks: the menu in the hidden state,
// a left click shows the window, and the menu again while the settings dialog has the main
// window disabled; a left click then brings the dialog to the front.
TESSIK_E2E_CASE(real_clicks_on_the_icon) {
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CloseToTray(main);
  MenuOpensAndClosesElsewhere(program);
  Pause(300ms);
  CHECK(Hidden(main));
  CHECK(ClickIcon(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP));
  CHECK(WaitUntil([&] { return IsVisible(main.Window); }, 5s));

  SettingsDialog dialog = OpenSettings(program, main);
  MenuOpensAndClosesElsewhere(program);
  CHECK(IsVisible(dialog.Window));
  CHECK(ClickIcon(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP));
  CHECK(WaitUntil([&] { return GetForegroundWindow() == dialog.Window; }, 5s));
}
