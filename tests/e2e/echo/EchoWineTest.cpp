// The echo service on the real icmp.dll under Wine: echoes to loopback, the platform's
// size limit, time-outs in a namespace that ignores echoes, a user-interface thread that
// keeps answering while a reply is awaited, and a missing icmp.dll.
//
//   echo_wine_test CASE      runs one case; exit code 0 when it passed
//   echo_wine_test --list    names the cases, one a line, "netns" after those that need
//                            a network namespace where loopback ignores echoes

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "probe/win32/IcmpEchoService.h"

namespace {

using tessik::EchoHandle;
using tessik::EchoOutcome;
using tessik::IcmpEchoService;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, network byte order

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_failures;
    std::printf("  FAILED: %s\n", what.c_str());
  }
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the message loop until `until` holds or `limitMs` pass.
bool Pump(const std::function<bool()>& until, double limitMs) {
  const auto start = Clock::now();
  while (!until()) {
    const double left = limitMs - MsSince(start);
    if (left <= 0) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left) + 1, QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

struct Exchange {
  bool Completed = false;
  bool CompletedInsideSend = false;
  int Completions = 0;
  EchoOutcome Outcome;
  double ElapsedMs = 0;
};

// Starts one exchange; the record fills in when its completion runs.
void Start(IcmpEchoService& service, EchoHandle handle, std::uint16_t size,
           std::uint32_t timeout, Exchange& record) {
  const auto start = Clock::now();
  bool insideSend = true;
  service.Send(handle, kLoopback, size, timeout, [&record, &insideSend, start](const EchoOutcome& o) {
    record.CompletedInsideSend = insideSend;
    record.Completed = true;
    ++record.Completions;
    record.Outcome = o;
    record.ElapsedMs = MsSince(start);
  });
  insideSend = false;
}

Exchange SendAndWait(IcmpEchoService& service, EchoHandle handle, std::uint16_t size,
                     std::uint32_t timeout) {
  Exchange record;
  Start(service, handle, size, timeout, record);
  Pump([&] { return record.Completed; }, timeout + 5000.0);
  return record;
}

void Print(const char* label, const Exchange& e) {
  std::printf("  %s: completed=%d answered=%d DataSize=%u RoundTripTime=%lu Ttl=%u after %.1f ms\n",
              label, e.Completed, e.Outcome.Answered, e.Outcome.DataSize,
              static_cast<unsigned long>(e.Outcome.RoundTripTime), e.Outcome.Ttl, e.ElapsedMs);
}

// A started service with one open handle, as the probe run uses it.
struct Session {
  Session() {
    const tessik::EchoStartReport report = service.Start();
    Check(!report.WinSockFailed, "WSAStartup succeeded");
    Check(report.Missing.empty(), "icmp.dll and its entry points bound");
    Check(service.Ready(), "service ready");
    handle = service.Open();
    Check(handle != nullptr && handle != INVALID_HANDLE_VALUE, "IcmpCreateFile gave a handle");
  }
  IcmpEchoService service;
  EchoHandle handle = nullptr;
};

// ---- cases on plain loopback ----

void LoopbackSizes() {
  Session s;
  for (const std::uint16_t size : {std::uint16_t{0}, std::uint16_t{30}, std::uint16_t{65500}}) {
    const Exchange e = SendAndWait(s.service, s.handle, size, 2000);
    const std::string label = "size " + std::to_string(size);
    Print(label.c_str(), e);
    Check(e.Completed && !e.CompletedInsideSend, label + ": completed from the message loop");
    Check(e.Outcome.Answered, label + ": answered");
    Check(e.Outcome.DataSize == size, label + ": DataSize echoes the payload size");
  }
  s.service.Close(s.handle);
}

void Oversize() {
  Session s;
  const Exchange big = SendAndWait(s.service, s.handle, 65535, 2000);
  Print("size 65535", big);
  Check(big.Completed, "65535: completed");
  Check(!big.Outcome.Answered, "65535: not answered (the limit is 65500)");
  const Exchange after = SendAndWait(s.service, s.handle, 32, 2000);
  Print("size 32 after it", after);
  Check(after.Outcome.Answered && after.Outcome.DataSize == 32, "the service still echoes after it");
  s.service.Close(s.handle);
}

// Close right after Send: the worker has barely started, so only a deferred close lets the
// exchange go through on a live handle.
void CloseWhileOutstanding() {
  Session s;
  Exchange e;
  Start(s.service, s.handle, 30, 2000, e);
  s.service.Close(s.handle);
  Pump([&] { return e.Completed; }, 7000);
  Print("size 30, closed at once", e);
  Check(e.Completed, "completed after Close");
  Check(e.Outcome.Answered && e.Outcome.DataSize == 30, "the closed handle stayed usable until the exchange ended");
}

void CompletionThrows() {
  Session s;
  std::vector<std::string> caught;
  s.service.SetExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& ex) {
      caught.emplace_back(ex.what());
    }
  });
  bool ran = false;
  s.service.Send(s.handle, kLoopback, 8, 2000, [&](const EchoOutcome&) {
    ran = true;
    throw std::runtime_error("completion failed");
  });
  Pump([&] { return ran; }, 7000);
  Pump([] { return false; }, 50);  // give a stray second delivery the chance to show
  Check(ran, "the throwing completion ran");
  Check(caught.size() == 1 && caught[0] == "completion failed", "the handler received what it threw, once");
  const Exchange after = SendAndWait(s.service, s.handle, 8, 2000);
  Check(after.Outcome.Answered, "the next exchange still completes");
  s.service.Close(s.handle);
}

// The completion destroys the service from inside its own window procedure, then throws.
void CompletionDestroysService() {
  auto session = std::make_unique<Session>();
  auto caught = std::make_shared<int>(0);
  session->service.SetExceptionHandler([caught](std::exception_ptr) { ++*caught; });
  bool ran = false;
  session->service.Send(session->handle, kLoopback, 8, 2000, [&](const EchoOutcome&) {
    ran = true;
    session.reset();
    throw std::runtime_error("after the service was gone");
  });
  Pump([&] { return ran; }, 7000);
  Pump([] { return false; }, 50);
  Check(ran && !session, "the completion ran and destroyed the service");
  Check(*caught == 1, "the handler taken before the completion still received the exception");
}

// Start's report on failed system calls: injected ones, and a library without the entry points.
int g_cleanups = 0;
int WSAAPI FailingStartup(WORD, LPWSADATA) { return WSASYSNOTREADY; }
int WSAAPI CountingCleanup() { ++g_cleanups; return 0; }
HMODULE WINAPI NoLibrary(LPCWSTR) { return nullptr; }
HMODULE WINAPI WrongLibrary(LPCWSTR) { return ::LoadLibraryW(L"version.dll"); }

void StartReports() {
  struct Row {
    const char* Name;
    tessik::EchoStartCalls Calls;
    bool WinSockFailed;
    std::vector<std::string> Missing;
    int Cleanups;
  };
  const Row rows[] = {
      {"WinSock fails", {&FailingStartup, &CountingCleanup, &::LoadLibraryW}, true, {}, 0},
      {"no library", {&::WSAStartup, &CountingCleanup, &NoLibrary}, false, {"icmp.dll"}, 1},
      {"no entry points", {&::WSAStartup, &CountingCleanup, &WrongLibrary}, false,
       {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}, 1},
  };
  for (const Row& row : rows) {
    g_cleanups = 0;
    {
      IcmpEchoService service(row.Calls);
      const tessik::EchoStartReport report = service.Start();
      std::string missing;
      for (const auto& m : report.Missing) missing += m + " ";
      std::printf("  %s: WinSockFailed=%d Missing=[%s] Ready=%d\n", row.Name, report.WinSockFailed,
                  missing.c_str(), service.Ready());
      Check(report.WinSockFailed == row.WinSockFailed, std::string(row.Name) + ": WinSockFailed");
      Check(report.Missing == row.Missing, std::string(row.Name) + ": Missing in binding order");
      Check(service.Ready() == row.Missing.empty(), std::string(row.Name) + ": Ready");
      service.Stop();
      service.Stop();
    }
    Check(g_cleanups == row.Cleanups, std::string(row.Name) + ": WSACleanup only after a WSAStartup that worked, once");
  }
}

// ---- a child process with icmp.dll disabled or exiting early ----

std::wstring SelfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

struct ChildResult {
  bool Started = false;
  DWORD ExitCode = 0;
  double ElapsedMs = 0;
};

ChildResult RunChild(const std::wstring& exe, const wchar_t* caseName) {
  ChildResult result;
  std::wstring command = L"\"" + exe + L"\" " + caseName;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const auto start = Clock::now();
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi)) {
    return result;
  }
  tessik::echo_win32::UniqueKernelHandle process(pi.hProcess);
  tessik::echo_win32::UniqueKernelHandle thread(pi.hThread);
  result.Started = true;
  ::WaitForSingleObject(process.get(), 60000);
  result.ElapsedMs = MsSince(start);
  ::GetExitCodeProcess(process.get(), &result.ExitCode);
  return result;
}

// A copy of this program under a name of its own, with icmp.dll disabled for that name
// alone in the prefix's registry. Wine takes WINEDLLOVERRIDES from the Unix environment
// and ignores a change a Windows parent makes, so the per-program key is the way in.
class CopyWithoutIcmp {
 public:
  CopyWithoutIcmp() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    name_ = L"echo_noicmp_" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    path_ = std::wstring(temp, n) + name_;
    key_ = L"Software\\Wine\\AppDefaults\\" + name_;
    if (!::CopyFileW(SelfPath().c_str(), path_.c_str(), FALSE)) return;
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &raw, nullptr) != ERROR_SUCCESS) {
      return;
    }
    tessik::echo_win32::UniqueOwner<HKEY, &::RegCloseKey> overrides(raw);
    const wchar_t disabled[] = L"";
    ready_ = ::RegSetValueExW(overrides.get(), L"icmp", 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(disabled), sizeof disabled) ==
             ERROR_SUCCESS;
  }
  ~CopyWithoutIcmp() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    ::DeleteFileW(path_.c_str());
  }
  CopyWithoutIcmp(const CopyWithoutIcmp&) = delete;
  CopyWithoutIcmp& operator=(const CopyWithoutIcmp&) = delete;

  bool Ready() const { return ready_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring name_;
  std::wstring path_;
  std::wstring key_;
  bool ready_ = false;
};

void IcmpDisabledChild() {
  IcmpEchoService service;
  const tessik::EchoStartReport report = service.Start();
  std::string missing;
  for (const auto& m : report.Missing) missing += m + " ";
  std::printf("  child: WinSockFailed=%d Missing=[%s] Ready=%d\n", report.WinSockFailed,
              missing.c_str(), service.Ready());
  Check(!report.WinSockFailed, "WSAStartup still succeeded");
  Check(report.Missing == std::vector<std::string>{"icmp.dll"}, "Missing names icmp.dll alone");
  Check(!service.Ready(), "not ready");
  const EchoHandle handle = service.Open();
  const Exchange e = SendAndWait(service, handle, 32, 1000);
  Print("send without icmp.dll", e);
  Check(e.Completed && !e.CompletedInsideSend, "Send completed from the message loop");
  Check(!e.Outcome.Answered, "not answered");
  service.Close(handle);
  service.Stop();
}

void IcmpDisabled() {
  const CopyWithoutIcmp copy;
  Check(copy.Ready(), "copy made and icmp.dll disabled for it");
  const ChildResult child = RunChild(copy.Path(), L"icmp_disabled_child");
  Check(child.Started, "child started");
  Check(child.ExitCode == 0, "child passed (exit code " + std::to_string(child.ExitCode) + ")");
}

// ---- cases in a namespace where loopback ignores echoes ----

void TimesOut() {
  Session s;
  const Exchange e = SendAndWait(s.service, s.handle, 32, 1000);
  Print("timeout 1000", e);
  Check(e.Completed, "completed");
  Check(!e.Outcome.Answered, "not answered (is loopback ignoring echoes here?)");
  Check(e.ElapsedMs >= 900 && e.ElapsedMs <= 3000, "outcome after about the time-out");
  s.service.Close(s.handle);
}

// A window of the test's own; it notes how long each posted probe waited in the queue.
struct ProbeWindow {
  static constexpr UINT kProbe = WM_APP + 7;
  static constexpr UINT_PTR kTimer = 1;

  ProbeWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"EchoTestProbe";
    ::RegisterClassExW(&wc);
    window.reset(::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, wc.hInstance, this));
  }

  void Post() {
    postedAt = Clock::now();
    ::PostMessageW(window.get(), kProbe, 0, 0);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    }
    auto* self = reinterpret_cast<ProbeWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && msg == kProbe) {
      self->latencies.push_back(MsSince(self->postedAt));
      return 0;
    }
    if (self != nullptr && msg == WM_TIMER && wp == kTimer) {
      self->Post();
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }

  tessik::echo_win32::UniqueWindow window;
  Clock::time_point postedAt;
  std::vector<double> latencies;
};

void StaysResponsive() {
  Session s;
  ProbeWindow probe;
  Check(static_cast<bool>(probe.window), "probe window created");
  // The first probe waits behind Send itself, then one every 100 ms while the reply is due.
  probe.Post();
  Exchange e;
  Start(s.service, s.handle, 32, 2000, e);
  ::SetTimer(probe.window.get(), ProbeWindow::kTimer, 100, nullptr);
  Pump([&] { return e.Completed; }, 8000);
  ::KillTimer(probe.window.get(), ProbeWindow::kTimer);
  Print("timeout 2000", e);

  double worst = 0;
  for (const double l : probe.latencies) worst = std::max(worst, l);
  std::printf("  %zu probes while waiting, first %.2f ms, worst %.2f ms\n", probe.latencies.size(),
              probe.latencies.empty() ? -1.0 : probe.latencies.front(), worst);
  Check(e.Completed && !e.Outcome.Answered, "the exchange timed out unanswered");
  Check(e.ElapsedMs >= 1800, "the reply was awaited for the whole time-out");
  Check(probe.latencies.size() >= 10, "probes were handled throughout the wait");
  Check(worst < 50, "every probe handled within 50 ms");
  s.service.Close(s.handle);
}

// Stop with an exchange out: returns at once, its completion never runs, the worker ends
// on its own, and the service starts again.
void StopWhileOutstanding() {
  Session s;
  Exchange e;
  Start(s.service, s.handle, 32, 1500, e);
  s.service.Close(s.handle);
  const auto stopAt = Clock::now();
  s.service.Stop();
  const double stopMs = MsSince(stopAt);
  std::printf("  Stop returned after %.2f ms\n", stopMs);
  Check(stopMs < 100, "Stop did not wait for the exchange");
  Pump([] { return false; }, 2500);
  Check(!e.Completed, "no completion after Stop");

  const tessik::EchoStartReport again = s.service.Start();
  Check(again.Missing.empty() && s.service.Ready(), "started again");
  const EchoHandle handle = s.service.Open();
  const Exchange next = SendAndWait(s.service, handle, 32, 500);
  Print("after restart, timeout 500", next);
  Check(next.Completed && next.Completions == 1, "the restarted service completes exactly once");
  s.service.Close(handle);
}

void ExitWhileOutstandingChild() {
  Session s;
  Exchange e;
  Start(s.service, s.handle, 32, 10000, e);
  // Returning ends the process with the worker still inside IcmpSendEcho.
}

void ExitWhileOutstanding() {
  const ChildResult child = RunChild(SelfPath(), L"exit_child");
  std::printf("  child with a 10000 ms exchange out ran %.0f ms\n", child.ElapsedMs);
  Check(child.Started && child.ExitCode == 0, "child ran and exited cleanly");
  Check(child.ElapsedMs < 5000, "process exit did not wait for the worker");
}

struct Case {
  const char* Name;
  void (*Run)();
  bool Netns;
  bool Listed;
};

const Case kCases[] = {
    {"loopback_sizes", &LoopbackSizes, false, true},
    {"oversize", &Oversize, false, true},
    {"close_while_outstanding", &CloseWhileOutstanding, false, true},
    {"completion_throws", &CompletionThrows, false, true},
    {"completion_destroys_service", &CompletionDestroysService, false, true},
    {"start_reports", &StartReports, false, true},
    {"icmp_disabled", &IcmpDisabled, false, true},
    {"icmp_disabled_child", &IcmpDisabledChild, false, false},
    {"timeout", &TimesOut, true, true},
    {"responsive", &StaysResponsive, true, true},
    {"stop_while_outstanding", &StopWhileOutstanding, true, true},
    {"exit_while_outstanding", &ExitWhileOutstanding, true, true},
    {"exit_child", &ExitWhileOutstandingChild, true, false},
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Case& c : kCases) {
      if (c.Listed) std::printf("%s%s\n", c.Name, c.Netns ? " netns" : "");
    }
    return 0;
  }
  if (argc != 2) {
    std::printf("usage: %s CASE | --list\n", argv[0]);
    return 2;
  }
  for (const Case& c : kCases) {
    if (std::strcmp(argv[1], c.Name) != 0) continue;
    std::printf("%s\n", c.Name);
    c.Run();
    std::printf("%s %s\n", g_failures == 0 ? "PASS" : "FAIL", c.Name);
    return g_failures == 0 ? 0 : 1;
  }
  std::printf("unknown case %s\n", argv[1]);
  return 2;
}
