#pragma once
// Move-only owners of the Win32 resources the echo service holds.

#include "forms/win32/UniqueHandle.h"

namespace tessik::echo_win32 {

struct ModuleDeleter {
  void operator()(HMODULE module) const noexcept { ::FreeLibrary(module); }
};
struct KernelHandleDeleter {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};

using UniqueModule = forms::win32::UniqueHandle<HMODULE, ModuleDeleter>;
using UniqueKernelHandle = forms::win32::UniqueHandle<HANDLE, KernelHandleDeleter>;
using UniqueWindow = forms::win32::UniqueHwnd;

}  // namespace tessik::echo_win32
