#pragma once
// One move-only owner for every kind of system resource: Win32 handles (win32/Handles.h),
// POSIX descriptors (base/UniqueFd.h), the test driver's handles. The kind's traits
// say how a resource is closed and which value means "none" (null for most handles,
// INVALID_HANDLE_VALUE for files and snapshots, -1 for descriptors). Copying is deleted and
// there is no conversion to the raw value, so a resource is closed exactly once. Portable:
// no system header here.
//
//   struct Traits {
//     using Type = ...;                             // the raw handle or descriptor
//     static Type Invalid() noexcept;               // the value that owns nothing
//     static void Close(Type value) noexcept;       // called once for each valid value
//     static bool IsValid(Type value) noexcept;     // optional: where more than Invalid()
//   };                                              //   means "none" (a descriptor below 0)

#include <utility>

namespace tessik {

template <class Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;

  UniqueResource() noexcept = default;
  explicit UniqueResource(Type value) noexcept : value_(value) {}
  ~UniqueResource() { reset(); }

  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  [[nodiscard]] Type get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return Valid(value_); }

  // Gives the resource up without closing it.
  Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }
  // Closes the resource held, if any, and takes `value`.
  void reset(Type value = Traits::Invalid()) noexcept {
    const Type old = std::exchange(value_, value);
    if (Valid(old) && old != value) Traits::Close(old);
  }

 private:
  static bool Valid(Type value) noexcept {
    if constexpr (requires { Traits::IsValid(value); })
      return Traits::IsValid(value);
    else
      return value != Traits::Invalid();
  }

  Type value_ = Traits::Invalid();
};

}  // namespace tessik
