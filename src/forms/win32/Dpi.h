#pragma once
// Designs are in pixels at 96 DPI; the screen may be denser. The per-window calls are
// looked up at run time so the program still starts on systems without them.

#include "win32/WinApi.h"

namespace forms::win32 {

inline constexpr int DesignDpi = 96;

// The DPI of the window's monitor, or the system DPI where that is unknown.
int WindowDpi(HWND window);
int SystemDpi();

inline int ScaleToDpi(int designPixels, int dpi) { return ::MulDiv(designPixels, dpi, DesignDpi); }
inline int ScaleFromDpi(int pixels, int dpi) { return ::MulDiv(pixels, DesignDpi, dpi); }

// The outer size of a window whose client area is `client` pixels at `dpi`.
SIZE OuterSizeForClient(SIZE client, DWORD style, DWORD exStyle, int dpi);

}  // namespace forms::win32
