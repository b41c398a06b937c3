#pragma once
// CPU time of the Unix processes of this Wine session, read from /proc through Wine's Z:
// drive: GetProcessTimes reads 0 for another process under Wine, and /proc/self opened from
// Wine is the wineserver's (it opens files for its clients), so processes are found by name
// and by the WINEPREFIX in their environment.

#include "win32/WinApi.h"

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "win32/Handles.h"

namespace tessik::bench {

// Files say "none" with INVALID_HANDLE_VALUE.
struct FilePolicy {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};
using UniqueFile = tessik::win32::UniqueHandle<FilePolicy>;

inline constexpr long kClockTicksPerSecond = 100;  // USER_HZ of /proc/<pid>/stat on Linux

// A file of the Unix side, through Wine's Z: drive (procfs files report size 0: read to the end).
inline std::optional<std::string> ReadUnixFile(const std::wstring& path) {
  const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  return text;
}

// This prefix's WINEPREFIX entry as /proc/<pid>/environ spells it.
inline std::optional<std::string> PrefixEntry() {
  wchar_t prefix[MAX_PATH * 2];
  const DWORD n = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return std::nullopt;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, prefix, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string entry(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, prefix, static_cast<int>(n), entry.data(), bytes, nullptr, nullptr);
  return "WINEPREFIX=" + entry + std::string(1, '\0');
}

// The Unix process of this prefix whose name starts with `comm` (GetProcessTimes reads 0 for another
// process under Wine): the path of its /proc/<pid>/stat.
inline std::optional<std::wstring> FindUnixProcessStat(const std::string& comm) {
  const auto wanted = PrefixEntry();
  if (!wanted) return std::nullopt;
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::wstring> found;
  do {
    if (!std::iswdigit(entry.cFileName[0])) continue;
    const std::wstring dir = std::wstring(L"Z:\\proc\\") + entry.cFileName + L"\\";
    const auto name = ReadUnixFile(dir + L"comm");
    if (!name || name->rfind(comm, 0) != 0) continue;  // wineserver runs as wineserver64 here
    const auto environment = ReadUnixFile(dir + L"environ");
    if (!environment || environment->find(*wanted) == std::string::npos) continue;
    found = dir + L"stat";
  } while (!found && ::FindNextFileW(search, &entry));
  ::FindClose(search);
  return found;
}

// utime + stime (fields 14 and 15, counted after the parenthesised command name).
inline std::optional<double> UnixCpuMs(const std::wstring& statPath) {
  const auto stat = ReadUnixFile(statPath);
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= stat->size(); ++i) {
    if (i == stat->size() || (*stat)[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += (*stat)[i];
    }
  }
  // After the name: state is field 3, so utime (14) and stime (15) sit at 11 and 12.
  if (fields.size() < 13) return std::nullopt;
  const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks * 1000.0 / kClockTicksPerSecond;
}

}  // namespace tessik::bench
