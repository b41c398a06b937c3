// The system-folder loader (win32/SystemLibrary.h) in this process: a library beside this
// test executable, under a name the system has no library of, is loaded by LoadLibraryW's
// usual search, never by ours, and no longer by the usual one once the search is restricted
// as the program's entry restricts it. Libraries of the system still load, from its folder.
// The driver and its Windows macros first: the product's shim then undefines them for its own.
#include "../driver/Driver.h"
#include "../program/Links.h"

#include <string>

#include "win32/SystemLibrary.h"

using namespace tessik::e2e;
using tessik::win32::LoadSystemLibrary;
using tessik::win32::SystemLibrary;

namespace {

constexpr wchar_t kPlanted[] = L"tessik-planted.dll";

std::string PathOf(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return Narrow(std::wstring(path, length));
}

std::string SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  return Narrow(std::wstring(path, length)) + "\\";
}

}  // namespace

TESSIK_E2E_CASE(system_loader_skips_the_executable_folder) {
  // A marker library (it only writes its path to a file beside it) under a name of its own.
  const std::wstring planted = FolderOfThisTest() + kPlanted;
  CHECK(CopyFileW((FolderOfThisTest() + L"markers\\icmp.dll").c_str(), planted.c_str(), FALSE));

  HMODULE usual = LoadLibraryW(kPlanted);
  CHECK(usual != nullptr);  // the usual search looks beside the executable first
  FreeLibrary(usual);
  CHECK(LoadSystemLibrary(kPlanted) == nullptr);
  CHECK(!SystemLibrary(kPlanted).Loaded());

  {
    const SystemLibrary version(L"version.dll");
    CHECK(version.Loaded());
    CHECK_EQ(PathOf(version.Module()).rfind(SystemFolder(), 0), 0u);
    CHECK(version.Entry<decltype(&GetFileVersionInfoSizeW)>("GetFileVersionInfoSizeW") != nullptr);
    CHECK(version.Entry<void (*)()>("NoSuchFunction") == nullptr);
  }

  CHECK(tessik::win32::RestrictLibrarySearchToSystem());
  CHECK(LoadLibraryW(kPlanted) == nullptr);
  HMODULE system = LoadLibraryW(L"icmp.dll");
  CHECK(system != nullptr);
  CHECK_EQ(PathOf(system).rfind(SystemFolder(), 0), 0u);
  FreeLibrary(system);
}
