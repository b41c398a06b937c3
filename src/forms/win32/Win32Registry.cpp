#include "forms/win32/Win32Registry.h"

#include <cstring>

#include "win32/Utf16.h"

namespace forms::win32 {

using tessik::win32::Widen;

bool Win32RegistryPeer::TestKey(const std::string& path) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0,
                                      READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &opened);
  const UniqueKey probe(status == ERROR_SUCCESS ? opened : nullptr);
  return static_cast<bool>(probe);
}

bool Win32RegistryPeer::OpenKey(const std::string& path, bool create) {
  const std::wstring wide = Widen(path);
  HKEY opened = nullptr;
  const LONG status =
      create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &opened, nullptr)
             : ::RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_ALL_ACCESS, &opened);
  key_.reset(status == ERROR_SUCCESS ? opened : nullptr);
  return status == ERROR_SUCCESS;
}

RegistryPeer::Query Win32RegistryPeer::QueryValue(const std::string& name) {
  Query query;
  if (!key_) return query;
  // The ANSI call on purpose: data is measured in the ANSI code page, so a text of up to
  // three characters fits the buffer and reports its type, a longer one does not fit.
  BYTE data[4] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  const LONG status = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, data, &size);
  if (status != ERROR_SUCCESS) return query;
  query.Ok = true;
  switch (type) {
    case REG_DWORD: query.Type = ValueKind::Integer32; break;
    case REG_SZ: query.Type = ValueKind::Text; break;
    case REG_NONE: query.Type = ValueKind::None; break;
    default: query.Type = ValueKind::Other; break;
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                             static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  query.Value = static_cast<std::int32_t>(bits);
  return query;
}

bool Win32RegistryPeer::SetDword(const std::string& name, std::int32_t value) {
  if (!key_) return false;
  const DWORD data = static_cast<DWORD>(value);
  return ::RegSetValueExW(key_.get(), Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof data) == ERROR_SUCCESS;
}

}  // namespace forms::win32
