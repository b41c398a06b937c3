// A process the test started: its handle stays with us, and it is ended with us.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Handle.h"

namespace tessik::e2e {

struct StartOptions {
  std::vector<std::string> args;                            // after argv[0], quoted as needed
  std::vector<std::pair<std::string, std::string>> env;     // set or replaced in a copy of ours
  std::string workingDir;                                   // empty: the test's own
};

class Process {
 public:
  // exe is a Windows path (UTF-8). Prints the reason and returns nothing on failure.
  static std::optional<Process> Start(const std::string& exe, const StartOptions& options = {});

  Process(Process&&) noexcept = default;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Still running at the end of the case: terminated, so no case leaves a program behind.
  ~Process();

  [[nodiscard]] DWORD Id() const noexcept { return id_; }
  [[nodiscard]] HANDLE Handle() const noexcept { return process_.get(); }
  [[nodiscard]] bool Running() const noexcept;

  // The exit code once the process has ended within the timeout.
  std::optional<DWORD> WaitExit(std::chrono::milliseconds timeout) const;
  // Ends only this process; true once it is gone.
  bool Terminate(UINT exitCode = 1);

 private:
  Process(UniqueHandle process, DWORD id) noexcept : process_(std::move(process)), id_(id) {}

  UniqueHandle process_;
  DWORD id_ = 0;
};

// Whether the process has loaded the module `name` (a file name such as "comdlg32.dll",
// compared without case); nothing when its modules cannot be listed.
std::optional<bool> ProcessHasModule(DWORD processId, std::string_view name);

// One argument quoted the way CommandLineToArgvW and the C runtime split it back.
std::wstring QuoteArg(const std::wstring& arg);

}  // namespace tessik::e2e
