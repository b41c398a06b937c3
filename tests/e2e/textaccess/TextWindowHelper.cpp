// A process that shows one text window holding a day's log, until it is closed: the other
// side of a screen reader's cross-process reads.
#include "TextWindow.h"

using namespace tessik::e2e::textaccess;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!RegisterTextWindowClass()) return 1;
  OwnText own{L"甲乙丙\r\n" + LongLog()};
  HWND window = CreateTextWindow(own);
  if (!window) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_CLOSE) break;  // posted by the test, as the title bar would
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return 0;
}
