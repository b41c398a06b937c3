// The resources of tessik.exe, read from the file as Windows reads them: the version block
// and the manifest carry the one version number. The program is not started.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../driver/Driver.h"

using namespace tessik::e2e;

namespace {

std::vector<BYTE> VersionBlock(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  CHECK(size > 0);
  std::vector<BYTE> block(size);
  CHECK(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  return block;
}

// A string of the Simplified Chinese, Unicode table; none when the entry is missing.
std::optional<std::string> VersionString(const std::vector<BYTE>& block, const char* name) {
  const std::wstring query = L"\\StringFileInfo\\080404B0\\" + Widen(name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) return std::nullopt;
  if (!value || length == 0) return std::string();
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Narrow(text);
}

}  // namespace

TESSIK_E2E_CASE(version_block) {
  const std::vector<BYTE> block = VersionBlock(Widen(ProgramPath()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  CHECK(fixed != nullptr);
  CHECK_EQ(fixed->dwSignature, 0xFEEF04BDul);
  // 1.7.302.1210, file and product alike.
  CHECK_EQ(fixed->dwFileVersionMS, (1ul << 16) | 7ul);
  CHECK_EQ(fixed->dwFileVersionLS, (302ul << 16) | 1210ul);
  CHECK_EQ(fixed->dwProductVersionMS, (1ul << 16) | 7ul);
  CHECK_EQ(fixed->dwProductVersionLS, (302ul << 16) | 1210ul);

  const std::pair<const char*, const char*> strings[] = {
      {"FileVersion", "1.7.302.1210"}, {"ProductVersion", "1.0.0.0"}, {"CompanyName", ""},
      {"FileDescription", ""},         {"InternalName", ""},          {"LegalCopyright", ""},
      {"LegalTrademarks", ""},         {"OriginalFilename", ""},      {"ProductName", ""},
      {"Comments", ""},
  };
  for (const auto& [name, expected] : strings) {
    const std::optional<std::string> value = VersionString(block, name);
    CHECK(value.has_value());
    CHECK_EQ(*value, std::string(expected));
  }
}

TESSIK_E2E_CASE(manifest) {
  const std::wstring path = Widen(ProgramPath());
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  CHECK(module != nullptr);
  struct Free {
    HMODULE Module;
    ~Free() { FreeLibrary(Module); }
  } free{module};
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  CHECK(found != nullptr);
  HGLOBAL loaded = LoadResource(module, found);
  CHECK(loaded != nullptr);
  const std::string text(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  CHECK_CONTAINS(text, "name=\"Ovra.Tessik\" version=\"1.7.302.1210\"");
  CHECK_CONTAINS(text, "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"");
  CHECK_CONTAINS(text, ">PerMonitorV2, PerMonitor</dpiAwareness>");
  CHECK_CONTAINS(text, ">true/pm</dpiAware>");
}
