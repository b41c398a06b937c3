// The echo service on the real icmp.dll under Wine: echoes to loopback, the platform's
// size limit, closes and stops with an exchange pending, completions inside a modal loop,
// a missing result window or refused posts, the message loop's wait collecting without a
// post, time-outs in a namespace that ignores echoes,
// a user-interface thread that keeps answering while a reply is awaited, and a missing
// icmp.dll.
//
// Cases run through the driver's runner (see ../driver/Check.h). A case that needs a
// second process starts this program again with TESSIK_ECHO_CHILD=1 in its environment;
// the case then plays the child's part.

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../driver/Driver.h"
#include "probe/win32/IcmpEchoService.h"
#include "win32/UiDelivery.h"
#include "win32/WindowGuard.h"

using namespace tessik::e2e;

namespace {

using tessik::EchoHandle;
using tessik::EchoOutcome;
using tessik::IpAddress;
using tessik::win32::IcmpEchoService;
using Clock = std::chrono::steady_clock;

constexpr IpAddress kLoopback = IpAddress::Ipv4(0x0100007F);  // 127.0.0.1, network byte order

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool IsChild() { return GetEnv("TESSIK_ECHO_CHILD") == "1"; }

int OwnThreads() { return ThreadsOf(::GetCurrentProcessId()); }

// Runs the message loop until `until` holds or `limitMs` pass. Its wait is alertable, as
// the program's is, so the platform's completion routines run in it.
bool Pump(const std::function<bool()>& until, double limitMs) {
  const auto start = Clock::now();
  while (!until()) {
    const double left = limitMs - MsSince(start);
    if (left <= 0) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left) + 1, QS_ALLINPUT,
                                  MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

// What one exchange's completion saw. Completions only record: a failed check throws, and
// nothing may be thrown through the service's window procedure on purpose here.
struct Exchange {
  bool Completed = false;
  bool CompletedInsideSend = false;
  int Completions = 0;
  EchoOutcome Outcome;
  double ElapsedMs = 0;
};

void Begin(IcmpEchoService& service, EchoHandle handle, std::uint16_t size, std::uint32_t timeout,
           Exchange& record) {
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
  Begin(service, handle, size, timeout, record);
  Pump([&] { return record.Completed; }, timeout + 5000.0);
  return record;
}

void Print(const std::string& label, const Exchange& e) {
  std::printf("  %s: completed=%d answered=%d DataSize=%u RoundTripTime=%lu Ttl=%d after %.1f ms\n",
              label.c_str(), e.Completed, e.Outcome.Answered, e.Outcome.DataSize,
              static_cast<unsigned long>(e.Outcome.RoundTripTime), e.Outcome.Ttl ? int{*e.Outcome.Ttl} : -1, e.ElapsedMs);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// A started service with one open handle, as the probe run uses it.
struct Session {
  Session() {
    const tessik::EchoStartReport report = service.Start();
    CHECK(!report.NetworkStartFailed);
    CHECK_EQ(Joined(report.Missing), "");
    CHECK(!report.CompletionUnavailable);
    CHECK(service.Ready());
    handle = service.Open();
    CHECK(handle != nullptr && handle != INVALID_HANDLE_VALUE);
  }
  IcmpEchoService service;
  EchoHandle handle = nullptr;
};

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

struct ChildRun {
  DWORD ExitCode = 0;
  double ElapsedMs = 0;
};

// Runs `exe` (Windows path) as the child of the current case.
ChildRun RunChild(const std::wstring& exe) {
  StartOptions options;
  options.args = {CurrentCase()};
  options.env = {{"TESSIK_ECHO_CHILD", "1"}};
  const auto start = Clock::now();
  std::optional<Process> child = Process::Start(Narrow(exe), options);
  CHECK(child.has_value());
  const std::optional<DWORD> code = child->WaitExit(std::chrono::milliseconds(30000));
  const double elapsed = MsSince(start);
  CHECK(code.has_value());
  return {*code, elapsed};
}

}  // namespace

// ---- on plain loopback ----

TESSIK_E2E_CASE(loopback_sizes) {
  Session s;
  for (const std::uint16_t size : {std::uint16_t{0}, std::uint16_t{30}, std::uint16_t{65500}}) {
    const Exchange e = SendAndWait(s.service, s.handle, size, 2000);
    Print("size " + std::to_string(size), e);
    CHECK(e.Completed);
    CHECK(!e.CompletedInsideSend);
    CHECK(e.Outcome.Answered);
    CHECK_EQ(e.Outcome.DataSize, size);
  }
  s.service.Close(s.handle);
}

TESSIK_E2E_CASE(oversize) {
  Session s;
  const Exchange big = SendAndWait(s.service, s.handle, 65535, 2000);
  Print("size 65535", big);
  CHECK(big.Completed);
  CHECK(!big.Outcome.Answered);  // the platform's limit is 65500
  const Exchange after = SendAndWait(s.service, s.handle, 32, 2000);
  Print("size 32 after it", after);
  CHECK(after.Outcome.Answered);
  CHECK_EQ(after.Outcome.DataSize, 32);
  s.service.Close(s.handle);
}

// Close right after Send, as a stop does: the completion never runs, and the exchange's
// buffers go as soon as the platform has answered (loopback answers at once).
TESSIK_E2E_CASE(close_while_outstanding) {
  Session s;
  Exchange e;
  Begin(s.service, s.handle, 30, 2000, e);
  s.service.Close(s.handle);
  const bool released =
      Pump([] { return tessik::EchoExchange::InFlight() == 0 && tessik::EchoBuffer::Live() == 0; }, 3000);
  Pump([] { return false; }, 100);  // room for a stray completion to show
  std::printf("  after the close: released=%d completed=%d\n", released, e.Completed);
  CHECK(released);
  CHECK(!e.Completed);
  // The service goes on with a new handle.
  const EchoHandle next = s.service.Open();
  const Exchange after = SendAndWait(s.service, next, 30, 2000);
  CHECK(after.Outcome.Answered);
  CHECK_EQ(after.Outcome.DataSize, 30);
  s.service.Close(next);
}

namespace {

// What reached the window guard, in place of the error box the program shows it in.
std::vector<std::string> g_escaped;
void RecordEscaped(const std::exception* error) noexcept {
  g_escaped.emplace_back(error ? error->what() : "unknown");
}

// Installs RecordEscaped for one case.
struct EscapeRecorder {
  EscapeRecorder() : previous(tessik::win32::SetEscapeReporter(&RecordEscaped)) { g_escaped.clear(); }
  ~EscapeRecorder() { tessik::win32::SetEscapeReporter(previous); }
  EscapeRecorder(const EscapeRecorder&) = delete;
  EscapeRecorder& operator=(const EscapeRecorder&) = delete;
  tessik::win32::EscapeReporter previous;
};

}  // namespace

TESSIK_E2E_CASE(completion_throws) {
  Session s;
  const EscapeRecorder recorder;
  bool ran = false;
  s.service.Send(s.handle, kLoopback, 8, 2000, [&](const EchoOutcome&) {
    ran = true;
    throw std::runtime_error("completion failed");
  });
  Pump([&] { return ran; }, 7000);
  Pump([] { return false; }, 50);  // room for a stray second delivery to show
  CHECK(ran);
  CHECK_EQ(Joined(g_escaped), "completion failed");
  const Exchange after = SendAndWait(s.service, s.handle, 8, 2000);
  CHECK(after.Outcome.Answered);
  s.service.Close(s.handle);
}

// The completion destroys the service from inside its own window procedure, then throws.
TESSIK_E2E_CASE(completion_destroys_service) {
  const EscapeRecorder recorder;
  auto session = std::make_unique<Session>();
  bool ran = false;
  session->service.Send(session->handle, kLoopback, 8, 2000, [&](const EchoOutcome&) {
    ran = true;
    session.reset();
    throw std::runtime_error("after the service was gone");
  });
  Pump([&] { return ran; }, 7000);
  Pump([] { return false; }, 50);
  CHECK(ran);
  CHECK(session == nullptr);
  CHECK_EQ(Joined(g_escaped), "after the service was gone");
}

namespace {

tessik::win32::UniqueHwnd NoWindow(HINSTANCE, const wchar_t*, tessik::win32::UiDeliverySink&) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return {};
}

std::atomic<int> g_postsToFail{0};
BOOL WINAPI FailingPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_postsToFail.fetch_sub(1) > 0) {
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);  // what a full message queue says
    return FALSE;
  }
  return ::PostMessageW(window, message, wParam, lParam);
}

}  // namespace

// Without the window that outcomes come back to: the start-up report says so, and each
// exchange still completes, as not answered, from the message loop.
TESSIK_E2E_CASE(no_result_window) {
  tessik::win32::EchoStartCalls calls;
  calls.Delivery.CreateSink = &NoWindow;
  IcmpEchoService service(calls);
  const tessik::EchoStartReport report = service.Start();
  std::printf("  CompletionUnavailable=%d Missing=[%s]\n", report.CompletionUnavailable, Joined(report.Missing).c_str());
  CHECK(report.CompletionUnavailable);
  CHECK_EQ(Joined(report.Missing), "");
  const EchoHandle handle = service.Open();
  for (int i = 0; i < 2; ++i) {
    const Exchange e = SendAndWait(service, handle, 32, 1000);
    Print("without the window", e);
    CHECK(e.Completed);
    CHECK(!e.CompletedInsideSend);
    CHECK_EQ(e.Completions, 1);
    CHECK(!e.Outcome.Answered);
  }
  service.Close(handle);
}

// Every post of the wake-up fails (as on a full queue): the exchange still completes, once.
TESSIK_E2E_CASE(failed_posts_still_complete) {
  tessik::win32::EchoStartCalls calls;
  calls.Delivery.Post = &FailingPost;
  IcmpEchoService service(calls);
  CHECK(!service.Start().CompletionUnavailable);
  const EchoHandle handle = service.Open();
  constexpr int kRefusals = 1000;
  g_postsToFail = kRefusals;
  const Exchange e = SendAndWait(service, handle, 32, 2000);
  Print("every post refused", e);
  CHECK(g_postsToFail.load() < kRefusals);  // a post was tried, and refused
  CHECK(e.Completed);
  CHECK_EQ(e.Completions, 1);
  CHECK(e.Outcome.Answered);
  g_postsToFail = 0;
  service.Close(handle);
}

namespace {

std::atomic<int> g_posts{0};
BOOL WINAPI CountingPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ++g_posts;
  return ::PostMessageW(window, message, wParam, lParam);
}

// True while PumpAsProgramLoop is inside the way back's wait, not dispatching a message.
bool g_inLoopWait = false;

// Runs messages as the program's message loop does, its wait being the way back's, until
// `until` holds or `limitMs` pass. A timer of its own ends each wait within 50 ms.
bool PumpAsProgramLoop(const std::function<bool()>& until, double limitMs) {
  const UINT_PTR waker = ::SetTimer(nullptr, 0, 50, nullptr);
  const auto start = Clock::now();
  bool held = false;
  while (!(held = until()) && MsSince(start) < limitMs) {
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    } else {
      g_inLoopWait = true;
      const bool waited = tessik::win32::WaitForNextMessage();
      g_inLoopWait = false;
      if (!waited) break;
    }
  }
  ::KillTimer(nullptr, waker);
  return held;
}

}  // namespace

// A completion routine that runs in the message loop's own wait asks for its collect
// without a post: each completion runs as that wait returns, once, inside the guard; one
// that runs in any other alertable wait still posts its wake-up. (Collected from no message:
// neither the wake-up nor the way back's fallback timer, which would also bring them.)
TESSIK_E2E_CASE(loop_wait_collects_without_posting) {
  tessik::win32::EchoStartCalls calls;
  calls.Delivery.Post = &CountingPost;
  IcmpEchoService service(calls);
  CHECK(!service.Start().CompletionUnavailable);
  const EchoHandle handle = service.Open();
  const EscapeRecorder recorder;
  g_posts = 0;
  std::vector<int> order;
  int outsideTheWait = 0;
  for (int i = 0; i < 4; ++i) {
    service.Send(handle, kLoopback, 8, 2000, [&order, &outsideTheWait, i](const EchoOutcome& outcome) {
      order.push_back(outcome.Answered ? i : -1);
      if (!g_inLoopWait) ++outsideTheWait;
    });
  }
  CHECK(PumpAsProgramLoop([&] { return order.size() == 4; }, 7000));
  // A completion that throws, on its own (the outcomes after a throw wait for the next
  // delivery): the guard takes it.
  service.Send(handle, kLoopback, 8, 2000, [&order, &outsideTheWait](const EchoOutcome& outcome) {
    order.push_back(outcome.Answered ? 4 : -1);
    if (!g_inLoopWait) ++outsideTheWait;
    throw std::runtime_error("completion failed");
  });
  CHECK(PumpAsProgramLoop([&] { return order.size() == 5; }, 7000));
  PumpAsProgramLoop([] { return false; }, 100);  // room for a stray second delivery to show
  // Each once and answered, in the order the outcomes came (not always the order sent).
  std::sort(order.begin(), order.end());
  CHECK(order == (std::vector<int>{0, 1, 2, 3, 4}));
  CHECK_EQ(Joined(g_escaped), "completion failed");
  CHECK_EQ(g_posts.load(), 0);
  CHECK_EQ(outsideTheWait, 0);

  // The routine runs in another alertable wait (as in a probe tick's SleepEx): posted.
  Exchange posted;
  Begin(service, handle, 8, 2000, posted);
  const auto start = Clock::now();
  while (g_posts.load() == 0 && MsSince(start) < 5000) ::SleepEx(20, TRUE);
  CHECK_EQ(g_posts.load(), 1);
  CHECK(!posted.Completed);  // the post is not yet taken
  CHECK(PumpAsProgramLoop([&] { return posted.Completed; }, 5000));
  CHECK_EQ(posted.Completions, 1);
  CHECK(posted.Outcome.Answered);
  service.Close(handle);
}

namespace {
int g_cleanups = 0;
int WSAAPI FailingStartup(WORD, LPWSADATA) { return WSASYSNOTREADY; }
int WSAAPI CountingCleanup() {
  ++g_cleanups;
  return 0;
}
HMODULE WINAPI NoLibrary(LPCWSTR) { return nullptr; }
HMODULE WINAPI WrongLibrary(LPCWSTR) { return ::LoadLibraryW(L"version.dll"); }
}  // namespace

// Start's report on failed system calls: injected ones, and a library without the entry points.
TESSIK_E2E_CASE(start_reports) {
  struct Row {
    const char* Name;
    tessik::win32::EchoStartCalls Calls;
    bool NetworkStartFailed;
    std::string Missing;
    int Cleanups;
  };
  const Row rows[] = {
      {"WinSock fails", {&FailingStartup, &CountingCleanup, &::LoadLibraryW, {}}, true, "", 0},
      {"no library", {&::WSAStartup, &CountingCleanup, &NoLibrary, {}}, false, "icmp.dll", 1},
      {"no entry points", {&::WSAStartup, &CountingCleanup, &WrongLibrary, {}}, false,
       "IcmpCreateFile IcmpCloseHandle IcmpSendEcho2 IcmpParseReplies", 1},
  };
  for (const Row& row : rows) {
    g_cleanups = 0;
    {
      IcmpEchoService service(row.Calls);
      const tessik::EchoStartReport report = service.Start();
      std::printf("  %s: NetworkStartFailed=%d Missing=[%s] Ready=%d\n", row.Name, report.NetworkStartFailed,
                  Joined(report.Missing).c_str(), service.Ready());
      CHECK_EQ(report.NetworkStartFailed, row.NetworkStartFailed);
      CHECK_EQ(Joined(report.Missing), row.Missing);
      CHECK_EQ(service.Ready(), row.Missing.empty());
      service.Stop();
      service.Stop();
    }
    // WSACleanup only after a WSAStartup that worked, and once.
    CHECK_EQ(g_cleanups, row.Cleanups);
  }
}

namespace {

// A copy of this program under a name of its own, with icmp.dll disabled for that name
// alone in the prefix's registry. Wine takes WINEDLLOVERRIDES from the Unix environment
// and drops a change a Windows parent makes, so the per-program key is the way in.
class CopyWithoutIcmp {
 public:
  CopyWithoutIcmp() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring name = L"echo_noicmp_" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    path_ = std::wstring(temp, n) + name;
    key_ = "Software\\Wine\\AppDefaults\\" + Narrow(name);
    ready_ = ::CopyFileW(SelfPath().c_str(), path_.c_str(), FALSE) &&
             WriteRegString(key_ + "\\DllOverrides", "icmp", "");  // empty: disabled
  }
  ~CopyWithoutIcmp() {
    DeleteRegTree(key_);
    ::DeleteFileW(path_.c_str());
  }
  CopyWithoutIcmp(const CopyWithoutIcmp&) = delete;
  CopyWithoutIcmp& operator=(const CopyWithoutIcmp&) = delete;

  bool Ready() const { return ready_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
  std::string key_;
  bool ready_ = false;
};

void WithoutIcmpChild() {
  IcmpEchoService service;
  const tessik::EchoStartReport report = service.Start();
  std::printf("  child: NetworkStartFailed=%d Missing=[%s] Ready=%d\n", report.NetworkStartFailed,
              Joined(report.Missing).c_str(), service.Ready());
  CHECK(!report.NetworkStartFailed);
  CHECK_EQ(Joined(report.Missing), "icmp.dll");
  CHECK(!service.Ready());
  const EchoHandle handle = service.Open();
  const Exchange e = SendAndWait(service, handle, 32, 1000);
  Print("child: send without icmp.dll", e);
  CHECK(e.Completed);
  CHECK(!e.CompletedInsideSend);
  CHECK(!e.Outcome.Answered);
  service.Close(handle);
  service.Stop();
}

}  // namespace

TESSIK_E2E_CASE(icmp_disabled) {
  if (IsChild()) return WithoutIcmpChild();
  const CopyWithoutIcmp copy;
  CHECK(copy.Ready());
  const ChildRun child = RunChild(copy.Path());
  CHECK_EQ(child.ExitCode, DWORD{0});
}

// ---- in a namespace where loopback ignores echoes ----

TESSIK_E2E_CASE(timeout) {
  CHECK(InNetworkNamespace());
  Session s;
  const Exchange e = SendAndWait(s.service, s.handle, 32, 1000);
  Print("timeout 1000", e);
  CHECK(e.Completed);
  CHECK(!e.Outcome.Answered);
  CHECK_GE(e.ElapsedMs, 900.0);
  CHECK_LE(e.ElapsedMs, 3000.0);
  s.service.Close(s.handle);
}

namespace {

// A window of the test's own; it notes how long each posted probe waited in the queue.
struct ProbeWindow {
  static constexpr UINT kProbe = WM_APP + 7;
  static constexpr UINT_PTR kTimer = 1;

  struct WindowTraits {
    using Type = HWND;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type p) noexcept { return p != nullptr; }
    static void Close(Type p) noexcept { ::DestroyWindow(p); }
  };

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
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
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

  Unique<WindowTraits> window;
  Clock::time_point postedAt;
  std::vector<double> latencies;
};

}  // namespace

TESSIK_E2E_CASE(responsive) {
  CHECK(InNetworkNamespace());
  Session s;
  ProbeWindow probe;
  CHECK(static_cast<bool>(probe.window));
  // The first probe waits behind Send itself, then one every 100 ms while the reply is due.
  probe.Post();
  Exchange e;
  Begin(s.service, s.handle, 32, 2000, e);
  ::SetTimer(probe.window.get(), ProbeWindow::kTimer, 100, nullptr);
  Pump([&] { return e.Completed; }, 8000);
  ::KillTimer(probe.window.get(), ProbeWindow::kTimer);
  Print("timeout 2000", e);

  const double worst = probe.latencies.empty()
                           ? -1.0
                           : *std::max_element(probe.latencies.begin(), probe.latencies.end());
  std::printf("  %zu probes while waiting, first %.2f ms, worst %.2f ms\n", probe.latencies.size(),
              probe.latencies.empty() ? -1.0 : probe.latencies.front(), worst);
  CHECK(e.Completed);
  CHECK(!e.Outcome.Answered);
  CHECK_GE(e.ElapsedMs, 1800.0);  // the reply was awaited for the whole time-out
  CHECK_GE(probe.latencies.size(), std::size_t{10});
  CHECK_LT(worst, 50.0);
  s.service.Close(s.handle);
}

// Stop with an exchange out: returns at once, its completion never runs, its buffers go
// once the platform has timed it out, no thread is left behind, and the service starts again.
TESSIK_E2E_CASE(stop_while_outstanding) {
  CHECK(InNetworkNamespace());
  const int threads = OwnThreads();
  Session s;
  Exchange e;
  Begin(s.service, s.handle, 32, 1500, e);
  s.service.Close(s.handle);
  const auto stopAt = Clock::now();
  s.service.Stop();
  const double stopMs = MsSince(stopAt);
  std::printf("  Stop returned after %.2f ms\n", stopMs);
  CHECK_LT(stopMs, 100.0);
  CHECK_EQ(tessik::EchoBuffer::Live(), 2);  // the platform still writes into them
  const bool released = Pump([] { return tessik::EchoBuffer::Live() == 0; }, 4000);
  std::printf("  buffers released %.0f ms after the stop\n", MsSince(stopAt));
  CHECK(released);
  CHECK_GE(MsSince(stopAt), 1000.0);  // not before the platform was done with the exchange
  CHECK(!e.Completed);
  CHECK_EQ(OwnThreads(), threads);

  const tessik::EchoStartReport again = s.service.Start();
  CHECK_EQ(Joined(again.Missing), "");
  CHECK(s.service.Ready());
  const EchoHandle handle = s.service.Open();
  const Exchange next = SendAndWait(s.service, handle, 32, 500);
  Print("after restart, timeout 500", next);
  CHECK(next.Completed);
  CHECK_EQ(next.Completions, 1);
  s.service.Close(handle);
}

// A modal loop that waits without alerts (here a message box's) holds the completion
// routines back; the service still completes the exchange while the box is open.
namespace {
BOOL CALLBACK CloseWindow(HWND window, LPARAM) {
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

TESSIK_E2E_CASE(completes_inside_a_modal_loop) {
  Session s;
  Exchange e;
  Begin(s.service, s.handle, 32, 2000, e);
  const auto start = Clock::now();
  // Closes the box once the exchange has completed, or after 5 s.
  const DWORD uiThread = ::GetCurrentThreadId();
  std::thread closer([&] {
    while (!e.Completed && MsSince(start) < 5000) ::Sleep(10);
    ::EnumThreadWindows(uiThread, &CloseWindow, 0);
  });
  ::MessageBoxW(nullptr, L"echo test", L"echo test", 0);  // MB_OK
  closer.join();
  Print("inside a message box", e);
  CHECK(e.Completed);
  CHECK(e.Outcome.Answered);
  CHECK_LT(e.ElapsedMs, 1000.0);
  s.service.Close(s.handle);
}

TESSIK_E2E_CASE(exit_while_outstanding) {
  CHECK(InNetworkNamespace());
  if (IsChild()) {
    Session s;
    Exchange e;
    Begin(s.service, s.handle, 32, 10000, e);
    return;  // the process ends with the exchange still pending at the platform
  }
  const ChildRun child = RunChild(SelfPath());
  std::printf("  child with a 10000 ms exchange out ran %.0f ms\n", child.ElapsedMs);
  CHECK_EQ(child.ExitCode, DWORD{0});
  CHECK_LT(child.ElapsedMs, 5000.0);
}
