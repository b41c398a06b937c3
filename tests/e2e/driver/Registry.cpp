#include "Registry.h"

#include "Handle.h"
#include "Text.h"

namespace tessik::e2e {
namespace {

UniqueKey OpenKey(std::string_view key, REGSAM access) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, access, &opened) != ERROR_SUCCESS) return {};
  return UniqueKey(opened);
}

UniqueKey CreateKey(std::string_view key) {
  HKEY created = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created,
                        nullptr) != ERROR_SUCCESS) {
    return {};
  }
  return UniqueKey(created);
}

bool SetValue(std::string_view key, std::string_view name, DWORD type, const void* data, DWORD size) {
  UniqueKey k = CreateKey(key);
  return k && ::RegSetValueExW(k.get(), Widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
                  ERROR_SUCCESS;
}

}  // namespace

bool RegistryKeyExists(std::string_view key) { return static_cast<bool>(OpenKey(key, KEY_READ)); }

std::optional<std::string> ReadRegString(std::string_view key, std::string_view name) {
  const std::wstring wideKey = Widen(key);
  const std::wstring wideName = Widen(name);
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), wideName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), wideName.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return Narrow(value);
}

std::optional<DWORD> ReadRegDword(std::string_view key, std::string_view name) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, Widen(key).c_str(), Widen(name).c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool WriteRegString(std::string_view key, std::string_view name, std::string_view value) {
  const std::wstring wide = Widen(value);
  return SetValue(key, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

bool WriteRegDword(std::string_view key, std::string_view name, DWORD value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

bool DeleteRegValue(std::string_view key, std::string_view name) {
  UniqueKey k = OpenKey(key, KEY_SET_VALUE);
  if (!k) return true;
  const LSTATUS status = ::RegDeleteValueW(k.get(), Widen(name).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool DeleteRegTree(std::string_view key) {
  const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, Widen(key).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
  // RegDeleteTreeW with a subkey name also removes the key itself; make sure it is gone.
  return !RegistryKeyExists(key);
}

}  // namespace tessik::e2e
