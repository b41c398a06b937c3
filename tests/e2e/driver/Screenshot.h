// Screenshots of the virtual display, written as BMP for scripts/e2e-run.sh to turn into PNG.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::e2e {

// Saves the whole screen, or only the window's rectangle on the screen, to
// %TESSIK_E2E_SCREENSHOTS%\<exe>.<case>.<name>.bmp (the current folder when unset) and
// prints the path. Returns the path, empty on failure.
std::string Screenshot(std::string_view name, HWND window = nullptr);
// ... or only that rectangle of the screen.
std::string Screenshot(std::string_view name, const RECT& area);

// Copies that rectangle of the screen into a 24-bit BMP file.
bool SaveScreenRect(const RECT& area, const std::wstring& path);

// The pixels of that rectangle of the screen as it shows now, row by row from the top,
// as RGB(r, g, b) values; empty on failure.
std::vector<COLORREF> ScreenPixels(const RECT& area);

// True once two captures of the rectangle 100 ms apart are equal: what was drawn has
// settled (or the timeout passes first).
bool WaitScreenStill(const RECT& area, std::chrono::milliseconds timeout);

}  // namespace tessik::e2e
