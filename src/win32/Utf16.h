#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary: the logic's texts are UTF-8, the W calls take UTF-16.

#include "win32/WinApi.h"

#include <string>
#include <string_view>

namespace tessik::win32 {

// From UTF-8 by default, to UTF-8 by default; WinSock's ANSI calls want CP_ACP.
std::wstring Widen(std::string_view text, UINT codePage = CP_UTF8);
std::string Narrow(std::wstring_view text, UINT codePage = CP_UTF8);

// The text of a window (WM_GETTEXT), as UTF-8.
std::string WindowText(HWND window);

}  // namespace tessik::win32
