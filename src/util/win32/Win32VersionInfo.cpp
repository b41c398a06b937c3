#include "util/win32/Win32VersionInfo.h"

#include "win32/WinApi.h"

#include "win32/Utf16.h"

#include <winver.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tessik::win32 {

namespace {

// The longest path the system accepts, in UTF-16 units, terminating zero included.
constexpr std::size_t kLongestPath = 32768;

}  // namespace

std::wstring ExtendedPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() < MAX_PATH || wide.starts_with(L"\\\\?\\")) return wide;
  for (auto& unit : wide)
    if (unit == L'/') unit = L'\\';  // the extended form takes backslashes only
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  return wide;  // relative: left to the system's own limit
}

std::string Win32VersionInfo::ExePath() {
  // The buffer grows until the whole path fits: a truncated path fills it completely.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    if (buffer.size() >= kLongestPath) return {};
    buffer.resize(std::min(buffer.size() * 2, kLongestPath));
  }
}

const Win32VersionInfo::Functions& Win32VersionInfo::Bound() {
  if (!bound_) {
    bound_ = true;
    library_ = SystemLibrary(L"version.dll");
    functions_.Size = library_.Entry<decltype(functions_.Size)>("GetFileVersionInfoSizeW");
    functions_.Copy = library_.Entry<decltype(functions_.Copy)>("GetFileVersionInfoW");
    functions_.Query = library_.Entry<decltype(functions_.Query)>("VerQueryValueW");
  }
  return functions_;
}

// Without version.dll or one of its functions the file has no version to tell: the About
// text then shows an empty version, as for a file without version information.
std::uint32_t Win32VersionInfo::Size(const std::string& path) {
  const auto size = Bound().Size;
  return size ? size(ExtendedPath(path).c_str(), nullptr) : 0;
}

bool Win32VersionInfo::Copy(const std::string& path, std::span<std::byte> block) {
  const auto copy = Bound().Copy;
  return copy && copy(ExtendedPath(path).c_str(), 0, static_cast<DWORD>(block.size()), block.data()) != FALSE;
}

std::optional<FixedFileVersion> Win32VersionInfo::RootVersion(std::span<const std::byte> block) {
  void* record = nullptr;
  UINT length = 0;
  const auto query = Bound().Query;
  if (!query || !query(block.data(), L"\\", &record, &length) || !record) return std::nullopt;
  // Neither the signature nor the reported length is looked at; but the two words are
  // read only where they lie inside the block, so a damaged block is never read past.
  const auto begin = reinterpret_cast<std::uintptr_t>(block.data());
  const auto words = reinterpret_cast<std::uintptr_t>(record) + offsetof(VS_FIXEDFILEINFO, dwFileVersionMS);
  if (words < begin || words + 2 * sizeof(DWORD) > begin + block.size()) return std::nullopt;
  FixedFileVersion version;
  std::memcpy(&version.MostSignificant, reinterpret_cast<const void*>(words), sizeof(DWORD));
  std::memcpy(&version.LeastSignificant, reinterpret_cast<const void*>(words + sizeof(DWORD)), sizeof(DWORD));
  return version;
}

}  // namespace tessik::win32
