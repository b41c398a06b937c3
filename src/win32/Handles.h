#pragma once
// The owners of the Win32 handles we create: one policy per kind, for the one owner
// template (base/UniqueResource.h).

#include "win32/WinApi.h"

#include "base/UniqueResource.h"

namespace tessik::win32 {

template <class Policy>
using UniqueHandle = UniqueResource<Policy>;

namespace handles {

// A kind whose "none" is null. `Close` is a function of ours: a system function imported
// from a DLL has no address the compiler may take as a constant.
template <class T, void (*CloseFunction)(T) noexcept>
struct NullIsNone {
  using Type = T;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept { CloseFunction(handle); }
};

// A child window may already be gone with its parent; a stale handle is never destroyed.
inline void DestroyLiveWindow(HWND window) noexcept {
  if (::IsWindow(window)) ::DestroyWindow(window);
}
inline void DeleteFontObject(HFONT font) noexcept { ::DeleteObject(font); }
inline void DestroyMenuHandle(HMENU menu) noexcept { ::DestroyMenu(menu); }
inline void CloseRegistryKey(HKEY key) noexcept { ::RegCloseKey(key); }
inline void DeleteMemoryDc(HDC dc) noexcept { ::DeleteDC(dc); }
inline void FreeLibraryModule(HMODULE module) noexcept { ::FreeLibrary(module); }
inline void CloseKernelObject(HANDLE handle) noexcept { ::CloseHandle(handle); }
inline void FreeGlobalMemory(HGLOBAL memory) noexcept { ::GlobalFree(memory); }
inline void DeleteRegionObject(HRGN region) noexcept { ::DeleteObject(region); }

}  // namespace handles

using UniqueHwnd = UniqueHandle<handles::NullIsNone<HWND, &handles::DestroyLiveWindow>>;
using UniqueFont = UniqueHandle<handles::NullIsNone<HFONT, &handles::DeleteFontObject>>;
using UniqueMenu = UniqueHandle<handles::NullIsNone<HMENU, &handles::DestroyMenuHandle>>;
using UniqueKey = UniqueHandle<handles::NullIsNone<HKEY, &handles::CloseRegistryKey>>;
using UniqueDc = UniqueHandle<handles::NullIsNone<HDC, &handles::DeleteMemoryDc>>;  // memory DCs (CreateCompatibleDC)
// Global memory until the clipboard takes it.
using UniqueGlobal = UniqueHandle<handles::NullIsNone<HGLOBAL, &handles::FreeGlobalMemory>>;
using UniqueRegion = UniqueHandle<handles::NullIsNone<HRGN, &handles::DeleteRegionObject>>;
using UniqueModule = UniqueHandle<handles::NullIsNone<HMODULE, &handles::FreeLibraryModule>>;
// Threads, events and the other kernel objects whose "none" is null. Files and snapshots
// say "none" with INVALID_HANDLE_VALUE: their policy's Invalid() returns that instead.
using UniqueKernelHandle = UniqueHandle<handles::NullIsNone<HANDLE, &handles::CloseKernelObject>>;

}  // namespace tessik::win32
