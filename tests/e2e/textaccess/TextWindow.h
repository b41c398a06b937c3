// A window that draws a text of its own, as the log's control does, reduced to what its
// accessible object meets: its own text, read with WM_GETTEXT, and WM_GETOBJECT answered with
// AnswerTextGetObject. Shared by the test and the helper process that shows one.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "forms/win32/TextAccessible.h"

namespace tessik::e2e::textaccess {

inline constexpr const wchar_t* kTextWindowClass = L"TessikTextAccessTest";
inline constexpr UINT kTakeFocus = WM_APP + 1;  // wParam: 1 takes the focus, 0 gives it up

struct OwnText {
  std::wstring Text;
};

inline LRESULT CALLBACK TextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* own = reinterpret_cast<OwnText*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_GETOBJECT:
      return forms::win32::AnswerTextGetObject(window, wParam, lParam);
    case WM_SETTEXT:
      if (own) own->Text = reinterpret_cast<const wchar_t*>(lParam);
      return TRUE;
    case WM_GETTEXTLENGTH:
      return own ? static_cast<LRESULT>(own->Text.size()) : 0;
    case WM_GETTEXT: {
      if (!own || wParam == 0) return 0;
      const size_t copied = std::min(own->Text.size(), static_cast<size_t>(wParam) - 1);
      auto* buffer = reinterpret_cast<wchar_t*>(lParam);
      own->Text.copy(buffer, copied);
      buffer[copied] = L'\0';
      return static_cast<LRESULT>(copied);
    }
    case kTakeFocus:
      SetFocus(wParam ? window : nullptr);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// False when the class could not be registered.
inline bool RegisterTextWindowClass() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &TextWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kTextWindowClass;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A shown text window whose text is `own`'s (which must outlive it); null on failure.
inline HWND CreateTextWindow(OwnText& own) {
  HWND window = CreateWindowExW(WS_EX_CLIENTEDGE, kTextWindowClass, nullptr, WS_POPUP | WS_VISIBLE | WS_VSCROLL, 40, 40,
                                300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&own));
  return window;
}

// What a day's log holds: 100,000 lines of a probe's reply.
inline std::wstring LongLog() {
  std::wstring text;
  for (int line = 1; line <= 100000; ++line)
    text += L"第" + std::to_wstring(line) + L"行 返回字节=30字节 消耗时间=0毫秒 TTL=64\r\n";
  return text;
}

}  // namespace tessik::e2e::textaccess
