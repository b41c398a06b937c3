// The program starts and shows its main window; a screenshot shows what it looks like.
#include "../driver/Driver.h"

using namespace tessik::e2e;

TESSIK_E2E_CASE(window_shown) {
  auto program = Process::Start(ProgramPath());
  CHECK(program.has_value());

  HWND main = WaitTopWindow(program->Id(), "Ovra网络测试器", 20s);
  CHECK(main != nullptr);
  CHECK(WaitUntil([&] { return IsVisible(main); }, 5s));
  RECT rect{};
  CHECK(GetWindowRect(main, &rect));
  CHECK_GT(rect.right - rect.left, 100);
  CHECK_GT(rect.bottom - rect.top, 100);
  CHECK(program->Running());

  // Let the first paint finish before the picture is taken.
  Pause(500ms);
  CHECK(!Screenshot("main").empty());
}
