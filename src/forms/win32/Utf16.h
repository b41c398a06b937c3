#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary.

#include "forms/win32/WinApi.h"

#include <string>
#include <string_view>

namespace forms::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The text of a window (WM_GETTEXT), as UTF-8.
std::string WindowText(HWND window);

}  // namespace forms::win32
