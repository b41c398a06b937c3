#pragma once
// Owns one file descriptor: closed once, by whoever holds it last.

#include <unistd.h>

#include "base/UniqueResource.h"

namespace tessik::posix {

struct FdTraits {
  using Type = int;
  static Type Invalid() noexcept { return -1; }
  static bool IsValid(Type fd) noexcept { return fd >= 0; }
  static void Close(Type fd) noexcept { ::close(fd); }
};

using UniqueFd = UniqueResource<FdTraits>;

}  // namespace tessik::posix
