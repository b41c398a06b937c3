#pragma once
// Driving the real tessik.exe from a benchmark, as a user would: its settings written to its
// key first, the program started, its main window and buttons found by their captions, the
// run started with "测试" and watched through the button's caption, the program ended with
// "退出".

#include "win32/WinApi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "forms/Registry.h"
#include "forms/Types.h"
#include "option/SettingsTable.h"
#include "win32/Handles.h"

namespace tessik::bench {

inline constexpr wchar_t kProgramTitle[] = L"Ovra网络测试器";
inline constexpr wchar_t kProgramSettingsKey[] = L"Software\\Brandel\\Tessik";

struct ProbeSettingValues {
  DWORD Timeout = 4000;
  DWORD Interval = 10;
  DWORD PacketSize = 32;
  DWORD PacketCount = 0;
};

// The seven values of the program's key, the font's as its defaults.
inline bool StoreProgramSettings(const ProbeSettingValues& settings) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kProgramSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const DWORD probe[] = {settings.Timeout, settings.Interval, settings.PacketSize, settings.PacketCount};
  // The table's first four, in the store's order; every other value at its first-run value.
  static_assert(std::size(tessik::kProbeSettingValues) >= std::size(probe));
  bool ok = true;
  std::size_t at = 0;
  for (const auto& stored : tessik::StoredValueNames()) {
    const DWORD value = at < std::size(probe) ? probe[at] : stored.Default;
    ++at;
    ok = ok && ::RegSetValueExA(key, stored.Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                sizeof value) == ERROR_SUCCESS;
  }
  ::RegCloseKey(key);
  return ok;
}

// True when the window's text is `expected` (a sent WM_GETTEXT, answered even from inside
// the program's modal loops).
inline bool Reads(HWND window, const wchar_t* expected) {
  wchar_t text[256] = {};
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
  return std::wcscmp(text, expected) == 0;
}

struct WindowSearch {
  DWORD ProcessId;        // 0: any
  const wchar_t* Class;   // null: any
  const wchar_t* Text;
  HWND Found = nullptr;
};

inline BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  wchar_t className[64];
  ::GetClassNameW(window, className, 64);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if ((search->ProcessId == 0 || owner == search->ProcessId) &&
      (search->Class == nullptr || std::wcscmp(className, search->Class) == 0) &&
      (search->Text == nullptr || Reads(window, search->Text))) {
    search->Found = window;
    return FALSE;
  }
  return TRUE;
}

// The program's main window once it is visible; null after 20 s.
inline HWND WaitMainWindow(DWORD processId) {
  for (int i = 0; i < 200; ++i) {
    WindowSearch search{processId, nullptr, kProgramTitle};
    ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.Found && ::IsWindowVisible(search.Found)) return search.Found;
    ::Sleep(100);
  }
  return nullptr;
}

inline HWND FindButton(HWND window, const wchar_t* caption) {
  WindowSearch search{0, L"Button", caption};
  ::EnumChildWindows(window, &MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// The log: the main window's log box, of the program's own class; in an older build compared
// with (--compare-with), its multi-line EDIT.
inline HWND FindLog(HWND window) {
  if (const HWND box = ::FindWindowExW(window, nullptr, L"TMemo", nullptr)) return box;
  HWND child = nullptr;
  while ((child = ::FindWindowExW(window, child, L"Edit", nullptr)) != nullptr)
    if (::GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE) return child;
  return nullptr;
}

// The reply line the program logs for an answered probe of 32 bytes from 127.0.0.1.
inline constexpr wchar_t kReplyLine[] = L"返回字节=32字节 消耗时间=0毫秒 TTL=128";

// `lines` reply lines, each ended by CR LF: what a log holds after that many probes.
inline std::wstring ReplyLines(unsigned lines) {
  std::wstring text;
  text.reserve(lines * (std::size(kReplyLine) + 1));
  for (unsigned i = 0; i < lines; ++i) text.append(kReplyLine).append(L"\r\n");
  return text;
}

// Puts `lines` reply lines into a log, as text put there from outside, so a run starts on a
// log that already holds them; true when it holds them. The first block replaces the text
// (WM_SETTEXT), the others go at its end (EM_SETSEL, EM_REPLACESEL): a single message of a
// whole day's log (100,000 lines, 7 MB) does not get through to another process under Wine.
inline bool FillLog(HWND log, unsigned lines) {
  if (lines == 0) return true;
  constexpr unsigned kBlock = 10000;
  for (unsigned done = 0; done < lines;) {
    const unsigned block = std::min(kBlock, lines - done);
    const std::wstring text = ReplyLines(block);
    DWORD_PTR result = 0;
    if (done > 0) {
      const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(log));
      ::SendMessageW(log, EM_SETSEL, end, static_cast<LPARAM>(end));
    }
    if (!::SendMessageTimeoutW(log, done == 0 ? WM_SETTEXT : EM_REPLACESEL, 0,
                               reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 60000, &result))
      return false;
    done += block;
  }
  const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(log));
  ::SendMessageW(log, EM_SETSEL, end, static_cast<LPARAM>(end));
  ::SendMessageW(log, EM_SCROLLCARET, 0, 0);
  return ::SendMessageW(log, EM_GETLINECOUNT, 0, 0) >= static_cast<LRESULT>(lines);
}

// One start of the program, with its main window and the two buttons a run needs; ended
// with "退出" (a terminated process slows the next start in the session).
class RunningProgram {
 public:
  explicit RunningProgram(const std::wstring& program) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info))
      return;
    process_.reset(info.hProcess);
    ::CloseHandle(info.hThread);
    Id = info.dwProcessId;
    Main = WaitMainWindow(info.dwProcessId);
    Ping = Main ? FindButton(Main, L"测试") : nullptr;
    Exit = Main ? FindButton(Main, L"退出") : nullptr;
  }
  ~RunningProgram() {
    if (!process_) return;
    if (Exit) ::SendMessageW(Exit, BM_CLICK, 0, 0);
    if (::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 1);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Ready() const { return process_ && Ping && Exit; }

  DWORD Id = 0;
  HWND Main = nullptr;
  HWND Ping = nullptr;
  HWND Exit = nullptr;

 private:
  tessik::win32::UniqueKernelHandle process_;
};

// The program started on `settings`, ready for a run; null, with the reason printed, when
// it could not be.
inline std::unique_ptr<RunningProgram> StartProgram(const std::wstring& program, const ProbeSettingValues& settings) {
  if (!StoreProgramSettings(settings)) {
    std::fprintf(stderr, "cannot write the settings\n");
    return nullptr;
  }
  auto running = std::make_unique<RunningProgram>(program);
  if (!running->Ready()) {
    std::fprintf(stderr, "the program did not start, or its window or buttons were not found\n");
    return nullptr;
  }
  return running;
}

}  // namespace tessik::bench
