#pragma once
// One move-only owner for every kind of system handle we create. Copying is deleted,
// so a handle is closed exactly once.

#include "forms/win32/WinApi.h"

#include <utility>

namespace forms::win32 {

template <class T, class Deleter>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != T{}; }

  T release() noexcept { return std::exchange(handle_, T{}); }
  void reset(T handle = T{}) noexcept {
    const T old = std::exchange(handle_, handle);
    if (old != T{}) Deleter{}(old);
  }

 private:
  T handle_{};
};

struct WindowDeleter {
  // A child window may already be gone with its parent; never destroy a stale handle.
  void operator()(HWND window) const noexcept {
    if (::IsWindow(window)) ::DestroyWindow(window);
  }
};
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
struct MenuDeleter {
  void operator()(HMENU menu) const noexcept { ::DestroyMenu(menu); }
};
struct KeyDeleter {
  void operator()(HKEY key) const noexcept { ::RegCloseKey(key); }
};
struct IconDeleter {
  void operator()(HICON icon) const noexcept { ::DestroyIcon(icon); }
};
struct DcDeleter {
  void operator()(HDC dc) const noexcept { ::DeleteDC(dc); }
};

using UniqueHwnd = UniqueHandle<HWND, WindowDeleter>;
using UniqueFont = UniqueHandle<HFONT, GdiObjectDeleter>;
using UniqueBrush = UniqueHandle<HBRUSH, GdiObjectDeleter>;
using UniqueMenu = UniqueHandle<HMENU, MenuDeleter>;
using UniqueKey = UniqueHandle<HKEY, KeyDeleter>;
using UniqueIcon = UniqueHandle<HICON, IconDeleter>;  // for icons not loaded with LR_SHARED
using UniqueDc = UniqueHandle<HDC, DcDeleter>;        // memory device contexts

}  // namespace forms::win32
