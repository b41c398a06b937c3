// The README's pictures, taken from the real program the way a user gets there. One case per
// picture, each saving the screenshot "picture" cropped to what it shows; scripts/screenshots.sh
// runs the cases and copies the pictures into docs/.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr UINT kTrayCallbackMessage = 0x465;
constexpr UINT kTrayIconId = 1;
constexpr const char* kMenuClass = "#32768";

RECT WindowRect(HWND window) {
  RECT rect{};
  CHECK(GetWindowRect(window, &rect));
  return rect;
}

// Waits until the drawing in the area has settled, then saves it.
void TakePicture(const RECT& area) {
  CHECK(WaitScreenStill(area, 5s));
  CHECK(!Screenshot("picture", area).empty());
}

// Ends the program as a user would, with "退出"; the Wine session ends it otherwise.
void Quit(Process& program, const MainWindow& main) {
  if (HWND exit = main.Button("退出")) {
    Click(exit);
    program.WaitExit(5s);
  }
}

// The first-run settings, as a new user has them, except the interval where a case says so.
void StoreFirstRunSettings(DWORD interval = 1000) { StoreSettings(4000, interval, 30, 4); }

}  // namespace

// A finished run to 127.0.0.1: the target line, four replies and the summary.
TESSIK_E2E_CASE(main_window) {
  StoreFirstRunSettings(250);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK(PressKey(main.TargetEdit, VK_RETURN));
  CHECK(WaitTextContains(main.Log, "成功率=", 15s));
  CHECK(WaitUntil([&] { return main.Button("测试") != nullptr; }, 5s));
  TakePicture(WindowRect(main.Window));
  Quit(program, main);
}

// "设置" opens the settings dialog with the first-run values.
TESSIK_E2E_CASE(settings) {
  StoreFirstRunSettings();
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  const SettingsDialog dialog = OpenSettings(program, main);
  TakePicture(WindowRect(dialog.Window));
  if (HWND cancel = dialog.Button("取消")) ClickAndWait(cancel);
  Quit(program, main);
}

// "关于" writes the About text and opens the link panel below the button bar.
TESSIK_E2E_CASE(about) {
  StoreFirstRunSettings();
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  const RECT closed = WindowRect(main.Window);
  CHECK(Click(main.Button("关于")));
  CHECK(WaitTextContains(main.Log, "版本：", 5s));
  // The link panel has opened once the window has grown by its height.
  CHECK(WaitUntil([&] { return WindowRect(main.Window).bottom - WindowRect(main.Window).top >
                               closed.bottom - closed.top; },
                  5s));
  TakePicture(WindowRect(main.Window));
  Quit(program, main);
}

// Distance from the point to the rectangle, 0 inside it.
LONG DistanceTo(const RECT& rect, POINT point) {
  const int dx = std::max({rect.left - point.x, 0L, point.x - rect.right});
  const int dy = std::max({rect.top - point.y, 0L, point.y - rect.bottom});
  return std::max(dx, dy);
}

// A right click on the tray icon, as the shell reports it: the tray menu at the pointer,
// pictured with the corner of the taskbar that holds the icon.
TESSIK_E2E_CASE(tray_menu) {
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  CHECK(taskbar != nullptr);
  const RECT bar = WindowRect(taskbar);
  // Our icon is the only one in the notification area, at the taskbar's right end. The
  // pointer goes there before any window of the program opens under it.
  const POINT icon{bar.right - GetSystemMetrics(SM_CXSMICON) / 2 - 3, (bar.top + bar.bottom) / 2};
  CHECK(SetCursorPos(icon.x, icon.y));
  StoreFirstRunSettings();
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);

  // The menu opens where the program reads the pointer. Wine may still hand it an older
  // position of the pointer; a menu opened elsewhere is closed and the click made again.
  HWND menu = nullptr;
  bool atIcon = false;
  for (int attempt = 0; attempt < 3 && !atIcon; ++attempt) {
    CHECK(SetCursorPos(icon.x, icon.y));
    CHECK(WaitUntil([&] {
      POINT at{};
      return GetCursorPos(&at) && at.x == icon.x && at.y == icon.y;
    }, 2s));
    CHECK(Post(main.Window, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONDOWN));
    CHECK(WaitUntil(
        [&] {
          menu = FindTopWindow(program.Id(), "", kMenuClass);
          return menu != nullptr && IsVisible(menu);
        },
        5s));
    atIcon = DistanceTo(WindowRect(menu), icon) <= 24;
    if (!atIcon) {
      std::printf("the menu opened away from the tray icon; clicking again\n");
      CHECK(PressKey(menu, VK_ESCAPE));
      CHECK(WaitUntil([&] { return !IsVisible(menu); }, 2s));
    }
  }
  CHECK(atIcon);
  RECT area = WindowRect(menu);
  const RECT corner{std::max(bar.left, icon.x - 160), bar.top, bar.right, bar.bottom};
  UnionRect(&area, &area, &corner);
  InflateRect(&area, 8, 8);
  TakePicture(area);
  // "退出", the fourth item: the keyboard skips the separators.
  for (int i = 0; i < 4; ++i) PressKey(menu, VK_DOWN);
  PressKey(menu, VK_RETURN);
  program.WaitExit(5s);
}
