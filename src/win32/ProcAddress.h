#pragma once
// An entry point of a module looked up by name, as the function type the caller names.

#include "win32/WinApi.h"

namespace tessik::win32 {

// Null when `module` is null or has no such export. GetProcAddress yields a generic
// pointer; going through void(*)() keeps the one cast to the function type explicit.
template <class Fn>
Fn ProcAddress(HMODULE module, const char* name) noexcept {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace tessik::win32
