#include "Process.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <map>

#include <tlhelp32.h>

#include "Text.h"

namespace tessik::e2e {
namespace {

// Environment names compare without case on Windows.
struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_LESS_THAN;
  }
};

std::wstring BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::wstring, std::wstring, NameLess> vars;
  std::vector<std::wstring> drives;  // "=C:=C:\..." entries keep their place in front
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      const size_t eq = text.find(L'=', 1);
      if (text[0] == L'=' || eq == std::wstring::npos) {
        drives.push_back(text);
      } else {
        vars[text.substr(0, eq)] = text.substr(eq + 1);
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides) vars[Widen(name)] = Widen(value);

  std::wstring out;
  for (const auto& d : drives) out.append(d).push_back(L'\0');
  for (const auto& [name, value] : vars) out.append(name).append(L"=").append(value).push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

}  // namespace

std::optional<bool> ProcessHasModule(DWORD processId, std::string_view name) {
  const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
  if (!snapshot) {
    std::fprintf(stderr, "CreateToolhelp32Snapshot(modules of %lu) failed: %s\n", processId, LastErrorText().c_str());
    return std::nullopt;
  }
  const std::wstring wanted = Widen(name);
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Module32FirstW(snapshot.get(), &entry); more; more = ::Module32NextW(snapshot.get(), &entry)) {
    if (::CompareStringOrdinal(entry.szModule, -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

std::wstring QuoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: double them there, and escape the quote.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::optional<Process> Process::Start(const std::string& exe, const StartOptions& options) {
  const std::wstring wideExe = Widen(exe);
  std::wstring commandLine = QuoteArg(wideExe);
  for (const auto& arg : options.args) commandLine.append(L" ").append(QuoteArg(Widen(arg)));
  std::wstring environment = BuildEnvironment(options.env);
  const std::wstring workingDir = Widen(options.workingDir);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wideExe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info)) {
    std::fprintf(stderr, "CreateProcessW(%s) failed: %s\n", exe.c_str(), LastErrorText().c_str());
    return std::nullopt;
  }
  UniqueHandle thread(info.hThread);
  return Process(UniqueHandle(info.hProcess), info.dwProcessId);
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Terminate();
    process_ = std::move(other.process_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Process::~Process() { Terminate(); }

bool Process::Running() const noexcept {
  return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> Process::WaitExit(std::chrono::milliseconds timeout) const {
  if (!process_) return std::nullopt;
  const auto ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
  if (::WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

bool Process::Terminate(UINT exitCode) {
  if (!Running()) return true;
  ::TerminateProcess(process_.get(), exitCode);
  return ::WaitForSingleObject(process_.get(), 5000) == WAIT_OBJECT_0;
}

}  // namespace tessik::e2e
