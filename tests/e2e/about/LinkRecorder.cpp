// Stands in for the web browser and the mail program: appends each argument it was given
// after the record file's path to that file, one line each, and ends. It opens nothing.
//
//   linkrecorder.exe <record file> <argument>...
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "../driver/Handle.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr || count < 2) return 2;
  std::string lines;
  for (int i = 2; i < count; ++i) lines += Utf8(args[i]) + "\n";
  tessik::e2e::UniqueHandle file(::CreateFileW(args[1], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
  ::LocalFree(args);
  if (!file) return 1;
  DWORD written = 0;
  return ::WriteFile(file.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) ? 0 : 1;
}
