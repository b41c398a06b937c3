// HKEY_CURRENT_USER of the Wine prefix the test runs in: seed settings before the program
// starts, read back what it saved, reset a key between cases. Key paths are relative to
// HKCU, e.g. "Software\\Ovra\\Tessik".
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessik::e2e {

bool RegistryKeyExists(std::string_view key);
std::optional<std::string> ReadRegString(std::string_view key, std::string_view name);
std::optional<DWORD> ReadRegDword(std::string_view key, std::string_view name);
// Creates the key when missing.
bool WriteRegString(std::string_view key, std::string_view name, std::string_view value);
bool WriteRegDword(std::string_view key, std::string_view name, DWORD value);
// True when the value (or the key with everything under it) is gone afterwards, also when
// it was never there.
bool DeleteRegValue(std::string_view key, std::string_view name);
bool DeleteRegTree(std::string_view key);

}  // namespace tessik::e2e
