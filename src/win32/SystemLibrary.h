#pragma once
// Libraries of the system, loaded from the system folder alone. Windows looks for a library
// in the executable's folder first: a file of the same name beside tessik.exe (a zip unpacked
// into Downloads, next to whatever else was downloaded there) would run its code in ours.

#include "win32/WinApi.h"

#include "win32/Handles.h"
#include "win32/ProcAddress.h"

namespace tessik::win32 {

// Makes the system folder the process's whole default search path, so that the libraries
// system code loads on the program's behalf come from there too. First thing in the entry.
// Where the system lacks the call (Windows 7 without update KB2533623), only the current
// folder is taken off the path; false then.
bool RestrictLibrarySearchToSystem() noexcept;

// The library `name` (a file name: L"icmp.dll") from the system folder, or null. The shape
// of LoadLibraryW, for the services that take their loader as a function.
HMODULE WINAPI LoadSystemLibrary(LPCWSTR name) noexcept;

// A system library owned, and its entry points looked up by name.
class SystemLibrary {
 public:
  SystemLibrary() noexcept = default;
  explicit SystemLibrary(const wchar_t* name) noexcept : module_(LoadSystemLibrary(name)) {}

  bool Loaded() const noexcept { return static_cast<bool>(module_); }
  HMODULE Module() const noexcept { return module_.get(); }
  // Null when the library is not loaded or has no such export.
  template <class Fn>
  Fn Entry(const char* name) const noexcept {
    return ProcAddress<Fn>(module_.get(), name);
  }

 private:
  UniqueModule module_;
};

}  // namespace tessik::win32
