#pragma once
// One move-only owner for every kind of system handle. The kind's policy says how a handle
// is closed and which value means "none": null for most, INVALID_HANDLE_VALUE for files and
// snapshots. Copying is deleted and there is no conversion to the raw handle, so a handle is
// closed exactly once. Free of <windows.h>: the policies live in win32/Handles.h.
//
//   struct Policy {
//     using Type = ...;                            // the raw handle type
//     static Type Invalid() noexcept;               // the value that owns nothing
//     static void Close(Type handle) noexcept;      // called once for each valid handle
//   };

#include <utility>

namespace tessik::win32 {

template <class Policy>
class UniqueHandle {
 public:
  using Type = typename Policy::Type;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Type handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Type get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Policy::Invalid(); }

  // Gives the handle up without closing it.
  Type release() noexcept { return std::exchange(handle_, Policy::Invalid()); }
  // Closes the handle held, if any, and takes `handle`.
  void reset(Type handle = Policy::Invalid()) noexcept {
    const Type old = std::exchange(handle_, handle);
    if (old != Policy::Invalid() && old != handle) Policy::Close(old);
  }

 private:
  Type handle_ = Policy::Invalid();
};

}  // namespace tessik::win32
