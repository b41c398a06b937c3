// The README's pictures, taken from the real program the way a user gets there. One case per
// picture, each saving the screenshot "picture" cropped to what it shows; scripts/screenshots.sh
// runs the cases and copies the pictures into docs/.
#include <windows.h>

#include <algorithm>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr UINT kTrayCallbackMessage = 0x465;
constexpr UINT kTrayIconId = 1;
constexpr const char* kSettingsTitle = "Ovra网络测试器设置";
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
  CHECK(Click(main.Button("设置")));
  HWND dialog = WaitTopWindow(program.Id(), kSettingsTitle, 5s);
  CHECK(dialog != nullptr);
  CHECK(WaitUntil([&] { return IsVisible(dialog); }, 5s));
  TakePicture(WindowRect(dialog));
  if (HWND cancel = FindChild(dialog, "Button", "取消")) ClickAndWait(cancel);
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

// A right click on the tray icon, as the shell reports it: the tray menu at the pointer,
// pictured with the corner of the taskbar that holds the icon.
TESSIK_E2E_CASE(tray_menu) {
  StoreFirstRunSettings();
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  CHECK(taskbar != nullptr);
  const RECT bar = WindowRect(taskbar);
  // Our icon is the only one in the notification area, at the taskbar's right end.
  const POINT icon{bar.right - 12, (bar.top + bar.bottom) / 2};
  CHECK(SetCursorPos(icon.x, icon.y));
  CHECK(Post(main.Window, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONDOWN));
  HWND menu = nullptr;
  CHECK(WaitUntil(
      [&] {
        menu = FindTopWindow(program.Id(), "", kMenuClass);
        return menu != nullptr && IsVisible(menu);
      },
      5s));
  RECT area = WindowRect(menu);
  const RECT corner{std::max(bar.left, icon.x - 40), bar.top, bar.right, bar.bottom};
  UnionRect(&area, &area, &corner);
  InflateRect(&area, 8, 8);
  TakePicture(area);
  PressKey(menu, VK_ESCAPE);
  WaitGone(menu, 2s);
  Quit(program, main);
}
