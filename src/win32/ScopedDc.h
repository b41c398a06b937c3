#pragma once
// A window's device context for the length of a scope, and an object selected into a
// device context for the length of a scope. Neither can be copied or moved.

#include "win32/WinApi.h"

namespace tessik::win32 {

// GetDC, released with ReleaseDC. `window` null is the whole screen.
class ScopedGetDc {
 public:
  explicit ScopedGetDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
  ~ScopedGetDc() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  ScopedGetDc(const ScopedGetDc&) = delete;
  ScopedGetDc& operator=(const ScopedGetDc&) = delete;

  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// SelectObject, undone by selecting back what was selected before.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(::SelectObject(dc, object)) {}
  ~ScopedSelectObject() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace tessik::win32
