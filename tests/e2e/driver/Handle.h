// Move-only owners for the OS handles the driver opens.
#pragma once

#include <windows.h>

namespace tessik::e2e {

// Traits supply pointer, Invalid(), Valid(p) and Close(p). Copying is deleted so a handle
// can never be closed twice.
template <class Traits>
class Unique {
 public:
  using pointer = typename Traits::pointer;

  Unique() noexcept = default;
  explicit Unique(pointer p) noexcept : p_(p) {}
  ~Unique() { reset(); }

  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : p_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  [[nodiscard]] pointer get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return Traits::Valid(p_); }

  pointer release() noexcept {
    pointer p = p_;
    p_ = Traits::Invalid();
    return p;
  }

  void reset(pointer p = Traits::Invalid()) noexcept {
    if (Traits::Valid(p_)) Traits::Close(p_);
    p_ = p;
  }

 private:
  pointer p_ = Traits::Invalid();
};

struct KernelHandleTraits {
  using pointer = HANDLE;
  static pointer Invalid() noexcept { return nullptr; }
  static bool Valid(pointer p) noexcept { return p != nullptr && p != INVALID_HANDLE_VALUE; }
  static void Close(pointer p) noexcept { ::CloseHandle(p); }
};

struct RegKeyTraits {
  using pointer = HKEY;
  static pointer Invalid() noexcept { return nullptr; }
  static bool Valid(pointer p) noexcept { return p != nullptr; }
  static void Close(pointer p) noexcept { ::RegCloseKey(p); }
};

struct MemoryDcTraits {
  using pointer = HDC;
  static pointer Invalid() noexcept { return nullptr; }
  static bool Valid(pointer p) noexcept { return p != nullptr; }
  static void Close(pointer p) noexcept { ::DeleteDC(p); }
};

struct GdiObjectTraits {
  using pointer = HGDIOBJ;
  static pointer Invalid() noexcept { return nullptr; }
  static bool Valid(pointer p) noexcept { return p != nullptr; }
  static void Close(pointer p) noexcept { ::DeleteObject(p); }
};

struct WindowTraits {
  using pointer = HWND;
  static pointer Invalid() noexcept { return nullptr; }
  static bool Valid(pointer p) noexcept { return p != nullptr; }
  static void Close(pointer p) noexcept { ::DestroyWindow(p); }
};

using UniqueHandle = Unique<KernelHandleTraits>;
using UniqueWindow = Unique<WindowTraits>;
using UniqueKey = Unique<RegKeyTraits>;
using UniqueMemoryDc = Unique<MemoryDcTraits>;
using UniqueGdiObject = Unique<GdiObjectTraits>;

// A window's DC must go back through ReleaseDC with the same window, so it keeps both.
class WindowDc {
 public:
  explicit WindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  [[nodiscard]] HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Puts an object into a DC and restores the previous one on scope exit.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace tessik::e2e
