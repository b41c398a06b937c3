// How long the user-interface thread leaves a message waiting while a probe run awaits
// replies that never come. A watcher thread posts a stamped message every few
// milliseconds; the window procedure records how late each one is handled.
//
// Two designs in one run, each for the same time against 127.0.0.1 inside a namespace
// that ignores echoes:
//   ours      the program's probe run (ProbeRun::Tick on the timer tick) on the echo
//             service; the run sends nothing while an exchange is outstanding
//   blocking  the same tick calling a synchronous IcmpSendEcho directly
//
//   ResponsivenessBench.exe [both|ours|blocking] [--quick] [--seconds N] [--timeout MS]
//                           [--interval MS] [--watch MS]
//   --quick is 8 s per design instead of 20.

// The Windows headers through the shim, as the program's own sources take them.
#include "win32/WinApi.h"

#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "forms/Application.h"
#include "forms/win32/Win32Backend.h"
#include "probe/ProbeSettings.h"
#include "probe/win32/EchoExchange.h"
#include "probe/ProbeRun.h"
#include "probe/win32/IcmpEchoService.h"
#include "probe/win32/WinSockResolver.h"
#include "win32/Handles.h"
#include "win32/ProcAddress.h"

namespace {

using namespace tessik::bench;
using tessik::win32::UniqueHwnd;
using tessik::win32::UniqueModule;

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, network byte order
constexpr std::uint16_t kPacketSize = 32;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kWatchMessage = WM_APP + 20;  // wParam: the post's sequence number
constexpr UINT kWatchDone = WM_APP + 21;     // the watcher has posted its last
constexpr wchar_t kWindowClass[] = L"TessikResponsivenessBench";

struct Settings {
  unsigned Seconds = 20;
  unsigned Timeout = 4000;
  unsigned Interval = 1000;
  unsigned WatchPeriod = 10;
};

// One probe design: what a timer tick does.
class Prober {
 public:
  virtual ~Prober() = default;
  virtual void Tick() = 0;
  int Sent = 0;
  int Answered = 0;
  int Skipped = 0;
};

// Ours: the program's own probe run on the echo service. The exchange's outcome comes back
// later as a message, so the tick returns at once; a tick while an exchange is outstanding
// is the run's own rule. The view keeps only what the figures need.
class RunProber final : public Prober, private tessik::ProbeRunView, private tessik::OutcomeDispatcher {
 public:
  RunProber(std::uint32_t timeout, std::uint32_t interval) {
    report_ = service_.Start();
    ready_ = !report_.NetworkStartFailed && report_.Missing.empty() && service_.Ready();
    settings_.Timeout = timeout;
    settings_.Interval = interval;
    settings_.PacketSize = kPacketSize;
    settings_.PacketCount = 0;  // runs until stopped
    if (ready_) run_.Toggle();
    ready_ = ready_ && run_.Running() && run_.IcmpHandle() != nullptr;
  }
  ~RunProber() override {
    // Never waits for an exchange still out, as stopping the program does not.
    if (run_.Running()) run_.Toggle();
    service_.Stop();
  }

  bool Ready() const { return ready_; }
  bool Outstanding() const { return run_.ExchangeOutstanding(); }

  void Tick() override {
    const int sentBefore = Sent;
    run_.Tick();
    if (Sent == sentBefore) ++Skipped;
  }

 private:
  void AppendLog(const std::string&) override {}
  void SetPingCaption(const std::string&) override {}
  // The run sets the tooltip once per probe, just before its exchange.
  void SetTrayTip(const std::string&) override { ++Sent; }
  void ShowTray(tessik::TrayPicture picture) override {
    if (picture == tessik::TrayPicture::Answered) ++Answered;
  }
  void Beep() override {}
  // The session's timer ticks both designs alike, at the run's interval.
  void StartTimer(std::uint32_t) override {}
  void StopTimer() override {}
  std::string TargetText() const override { return "127.0.0.1"; }
  std::vector<std::string> TargetHistory() const override { return {}; }
  void AddTargetToHistory(const std::string&) override {}
  // As the program's window does: through the application's error display.
  void Deliver(const std::function<void()>& apply) noexcept override { forms::Application->Invoke(apply); }

  tessik::win32::IcmpEchoService service_;
  tessik::win32::WinSockResolver names_;
  tessik::EchoStartReport report_;
  tessik::ProbeSettings settings_;
  tessik::ProbeRun run_{*this, *this, service_, names_, settings_, report_};
  bool ready_ = false;
};

// The baseline: the exchange runs inside the tick, on the user-interface thread.
class BlockingProber final : public Prober {
 public:
  explicit BlockingProber(std::uint32_t timeout) : timeout_(timeout) {
    icmp_.reset(::LoadLibraryW(L"icmp.dll"));
    if (!icmp_) return;
    const auto create = Bind<decltype(&::IcmpCreateFile)>("IcmpCreateFile");
    close_ = Bind<decltype(&::IcmpCloseHandle)>("IcmpCloseHandle");
    send_ = Bind<decltype(&::IcmpSendEcho)>("IcmpSendEcho");
    if (create && close_ && send_) handle_ = create();
  }
  ~BlockingProber() override {
    if (Ready()) close_(handle_);
  }

  bool Ready() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  void Tick() override {
    ++Sent;
    // What one exchange of the program sends, waited for inside the tick.
    std::vector<std::uint8_t> payload(kPacketSize, tessik::kEchoPayloadByte);
    std::vector<std::uint8_t> reply(tessik::EchoReplyBufferSize(kPacketSize));
    if (send_(handle_, kLoopback, payload.data(), kPacketSize, nullptr, reply.data(),
              static_cast<DWORD>(reply.size()), timeout_) != 0) {
      ++Answered;
    }
  }

 private:
  template <class Fn>
  Fn Bind(const char* name) {
    return tessik::win32::ProcAddress<Fn>(icmp_.get(), name);
  }

  UniqueModule icmp_;
  decltype(&::IcmpCloseHandle) close_ = nullptr;
  decltype(&::IcmpSendEcho) send_ = nullptr;
  HANDLE handle_ = nullptr;
  std::uint32_t timeout_;
};

// Posts a stamped message every `period` ms for `seconds`, from a thread of its own so
// that the posts keep coming while the user-interface thread is busy.
class Watcher {
 public:
  Watcher(HWND target, unsigned seconds, unsigned period)
      : target_(target),
        period_(period),
        capacity_(static_cast<std::size_t>(seconds) * 1000 / period),
        stamps_(std::make_unique<std::atomic<std::int64_t>[]>(capacity_)) {}
  ~Watcher() {
    if (thread_.joinable()) thread_.join();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void Start() { thread_ = std::thread([this] { Run(); }); }

  // The delay of post `sequence`, measured when its message is handled.
  double DelayMs(std::size_t sequence) const {
    return CounterMs(CounterNow() - stamps_[sequence].load(std::memory_order_acquire));
  }
  std::size_t Capacity() const { return capacity_; }

 private:
  void Run() {
    const std::int64_t start = CounterNow();
    for (std::size_t i = 0; i < capacity_; ++i) {
      // Paced from the start, so a late wake-up does not shift the posts that follow.
      const double due = static_cast<double>((i + 1) * period_);
      const double left = due - CounterMs(CounterNow() - start);
      if (left > 0) ::Sleep(static_cast<DWORD>(left));
      stamps_[i].store(CounterNow(), std::memory_order_release);
      ::PostMessageW(target_, kWatchMessage, i, 0);
    }
    ::PostMessageW(target_, kWatchDone, 0, 0);
  }

  HWND target_;
  unsigned period_;
  std::size_t capacity_;
  std::unique_ptr<std::atomic<std::int64_t>[]> stamps_;
  std::thread thread_;
};

// The measured window: ticks drive the prober, the watcher's messages are timed.
struct Session {
  Prober* Probe = nullptr;
  Watcher* Watch = nullptr;
  std::vector<double> Delays;
  double LongestTickMs = 0;  // the tick handler's own time, which holds up every post behind it
  bool WatcherDone = false;

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
      switch (message) {
        case WM_TIMER:
          if (wParam == kTickTimer && !WatcherDone) {
            const std::int64_t start = CounterNow();
            Probe->Tick();
            LongestTickMs = std::max(LongestTickMs, CounterMs(CounterNow() - start));
          }
          return 0;
        case kWatchMessage:
          if (wParam < Watch->Capacity()) Delays.push_back(Watch->DelayMs(wParam));
          return 0;
        case kWatchDone:
          WatcherDone = true;
          return 0;
        default:
          break;
      }
    } catch (...) {
      // Only an allocation can fail here; a lost sample is reported by the count.
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
};

struct Result {
  Summary Delay;
  int Sent = 0;
  int Answered = 0;
  int Skipped = 0;
  std::size_t Posts = 0;
  double LongestTickMs = 0;
};

// Runs one design for the set time; returns once every post has been handled.
std::optional<Result> Measure(const wchar_t* title, Prober& prober, const Settings& settings,
                              const std::function<bool()>& settled) {
  Session session;
  session.Probe = &prober;
  UniqueHwnd window(::CreateWindowExW(0, kWindowClass, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                      40, 40, 320, 120, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                                      &session));
  if (!window) return std::nullopt;
  ::ShowWindow(window.get(), SW_SHOWNORMAL);
  ::UpdateWindow(window.get());
  PumpMessages();

  Watcher watcher(window.get(), settings.Seconds, settings.WatchPeriod);
  session.Watch = &watcher;
  session.Delays.reserve(watcher.Capacity());
  ::SetTimer(window.get(), kTickTimer, settings.Interval, nullptr);
  watcher.Start();

  // The program's loop: its wait is alertable, so the echo service's completion routines run in it.
  while (!session.WatcherDone) {
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
    PumpMessages();
  }
  ::KillTimer(window.get(), kTickTimer);
  // An exchange still out is let finish, so the next design starts with a quiet network.
  const std::int64_t waitStart = CounterNow();
  while (!settled() && CounterMs(CounterNow() - waitStart) < settings.Timeout + 1000.0) {
    ::MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
    PumpMessages();
  }

  Result result;
  result.Posts = session.Delays.size();
  result.Delay = Summarize(session.Delays);
  result.Sent = prober.Sent;
  result.Answered = prober.Answered;
  result.Skipped = prober.Skipped;
  result.LongestTickMs = session.LongestTickMs;
  return result;
}

void PrintResult(const char* name, const Result& r) {
  std::printf("%-9s longest %8.1f ms   p99 %8.1f ms   median %6.2f ms   (%zu posts; %d echoes sent, %d answered, "
              "%d ticks skipped; longest tick handler %.1f ms)\n",
              name, r.Delay.Max, r.Delay.P99, r.Delay.Median, r.Posts, r.Sent, r.Answered, r.Skipped,
              r.LongestTickMs);
}

int Usage() {
  std::fprintf(stderr,
               "usage: ResponsivenessBench.exe [both|ours|blocking] [--quick] [--seconds N] [--timeout MS] "
               "[--interval MS] [--watch MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnbufferedOutput();
  std::string which = "both";
  int first = 1;
  if (argc > 1 && argv[1][0] != '-') {
    which = argv[1];
    first = 2;
  }
  if (which != "both" && which != "ours" && which != "blocking") return Usage();

  Arguments args(argc, argv, first);
  Settings settings;
  if (args.Flag("--quick")) settings.Seconds = 8;
  const auto seconds = args.Number("--seconds", settings.Seconds);
  const auto timeout = args.Number("--timeout", settings.Timeout);
  const auto interval = args.Number("--interval", settings.Interval);
  const auto watch = args.Number("--watch", settings.WatchPeriod);
  if (!seconds || !timeout || !interval || !watch || !args.Left().empty() || *seconds == 0 || *interval == 0 ||
      *watch == 0)
    return Usage();
  settings = {*seconds, *timeout, *interval, *watch};

  if (!RegisterWindowClass<Session>(kWindowClass)) {
    std::fprintf(stderr, "cannot register the window class\n");
    return 1;
  }
  std::printf("Responsiveness: probe 127.0.0.1 every %u ms, Timeout %u ms, for %u s per design; a watcher "
              "thread posts every %u ms\n",
              settings.Interval, settings.Timeout, settings.Seconds, settings.WatchPeriod);
  std::printf("delay = time from PostMessage to the window procedure handling it\n");

  // Our run applies each outcome through the application's error display, as in the program.
  forms::win32::Win32Backend backend(::GetModuleHandleW(nullptr));
  forms::TApplication application(backend);

  std::optional<Result> ours;
  std::optional<Result> blocking;
  if (which != "ours") {
    BlockingProber prober(settings.Timeout);
    if (!prober.Ready()) {
      std::fprintf(stderr, "icmp.dll could not be bound or opened\n");
      return 1;
    }
    blocking = Measure(L"Blocking echo", prober, settings, [] { return true; });
    if (!blocking) return 1;
    PrintResult("blocking", *blocking);
  }
  if (which != "blocking") {
    RunProber prober(settings.Timeout, settings.Interval);
    if (!prober.Ready()) {
      std::fprintf(stderr, "the echo service could not start\n");
      return 1;
    }
    ours = Measure(L"Echo service", prober, settings, [&prober] { return !prober.Outstanding(); });
    if (!ours) return 1;
    PrintResult("ours", *ours);
  }

  if (ours && blocking && blocking->Delay.Max > 0 && blocking->Delay.P99 > 0) {
    std::printf("ratio ours/blocking: longest %.4f (%.1f ms / %.1f ms), p99 %.4f (%.1f ms / %.1f ms)\n",
                ours->Delay.Max / blocking->Delay.Max, ours->Delay.Max, blocking->Delay.Max,
                ours->Delay.P99 / blocking->Delay.P99, ours->Delay.P99, blocking->Delay.P99);
  }
  int rc = 0;
  for (const auto* r : {ours ? &*ours : nullptr, blocking ? &*blocking : nullptr}) {
    if (r && r->Answered > 0) {
      std::printf("WARNING: 127.0.0.1 answered, so no exchange waited for its timeout; run inside the "
                  "namespace that ignores echoes (bash bench/run.sh)\n");
      rc = 3;
      break;
    }
  }
  return rc;
}
