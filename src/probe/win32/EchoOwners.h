#pragma once
// Move-only owners of the Win32 resources the echo service holds.

#include <winsock2.h>
#include <windows.h>

#include <utility>

namespace tessik::echo_win32 {

// Owns one value that a null value means "none" for, and gives it to Close once.
template <typename T, auto Close>
class UniqueOwner {
 public:
  UniqueOwner() = default;
  explicit UniqueOwner(T value) : value_(value) {}
  ~UniqueOwner() { reset(); }

  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  UniqueOwner(UniqueOwner&& other) noexcept : value_(other.release()) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != T{}; }

  T release() { return std::exchange(value_, T{}); }
  void reset(T value = T{}) {
    const T old = std::exchange(value_, value);
    if (old != T{}) Close(old);
  }

 private:
  T value_{};
};

using UniqueModule = UniqueOwner<HMODULE, &::FreeLibrary>;
using UniqueKernelHandle = UniqueOwner<HANDLE, &::CloseHandle>;
using UniqueWindow = UniqueOwner<HWND, &::DestroyWindow>;

}  // namespace tessik::echo_win32
