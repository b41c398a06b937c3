// What the tests of the program's links need: the folder of the test executables (the link
// recorder lives there), a file read whole, and the prefix's handler of a URL scheme pointed
// at another command for a while.
#pragma once

#include <windows.h>

#include <string>

#include "../driver/Driver.h"

namespace tessik::e2e {

// The folder of the running test executable, with its trailing backslash.
inline std::wstring FolderOfThisTest() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L'\\') + 1);
  return folder;
}

// The first 64 KB of a file; empty when it cannot be read.
inline std::string ReadFileText(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string text(64 * 1024, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) return {};
  text.resize(read);
  return text;
}

// Points the prefix's handlers of a URL scheme at another command for the life of the
// object, then puts the old one back.
class SchemeHandler {
 public:
  SchemeHandler(const std::wstring& scheme, const std::wstring& command)
      : key_(scheme + L"\\shell\\open\\command") {
    wchar_t old[1024] = {};
    DWORD bytes = sizeof old;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old, &bytes) == ERROR_SUCCESS) {
      old_ = old;
      hadOld_ = true;
    }
    CHECK(Set(command));
  }
  ~SchemeHandler() {
    if (hadOld_) Set(old_);
  }
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

 private:
  bool Set(const std::wstring& command) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ, command.c_str(),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  std::wstring key_;
  std::wstring old_;
  bool hadOld_ = false;
};

// The command line that makes linkrecorder.exe (beside the test) append each opened link to `record`.
inline std::wstring LinkRecorderCommand(const std::wstring& record) {
  return L"\"" + FolderOfThisTest() + L"linkrecorder.exe\" \"" + record + L"\" \"%1\"";
}

}  // namespace tessik::e2e
