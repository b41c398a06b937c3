// CPU time per probe of the real program against a program in the same Wine session that
// does only what each probe must.
//
// Hidden (both, the default): the program's window closed to the tray, so the log drops its
// lines.
//   ours      tessik.exe (%TESSIK_EXE%), settings Timeout 4000, Interval 10, PacketSize 32,
//             PacketCount N; its main window closed to the tray (WM_SYSCOMMAND SC_CLOSE), the
//             run started with "测试" and measured until the button reads "测试" again
//   minimal   this process: a hidden window, a 10 ms timer, per tick (none while an echo is
//             out) one IcmpSendEcho2 whose completion routine runs on this thread in its
//             alertable message wait, then one Shell_NotifyIconW(NIM_MODIFY) with the
//             program's own tray icons and counters tooltip; made (window, tray icon and
//             all) before each of its measurements and destroyed after it, as the program is
// Shown (shown): what a user watching the window sees, on a log that holds --lines reply
// lines at the start (put there with WM_SETTEXT).
//   ours      the same, the window left shown: every reply is a line in the log
//   minimal   the same prober with a shown window of the main window's widgets: the log (a
//             multi-line EDIT of the program's log's style bits, "宋体" 9 pt red), the
//             editable combo box and six buttons in "宋体", always on top; besides the tray
//             modify, the replies of one 15 ms frame gathered and put at the log's end at the
//             frame's end with one EM_REPLACESEL (the caret put at the end once, after the
//             fill: nothing else touches this log), the cheapest competent way to keep a
//             log at a probe's pace
//
// Measured for each: the process's user+system time and the Wine server's, both from
// /proc/<pid>/stat of the Unix processes of this prefix, divided by the probes.
//
//   ProbeCpuBench.exe [both|shown] [--probes N] [--rounds N] [--lines N[,N...]]
//       defaults 2000 probes, 3 rounds, 1000 lines; the rounds take turns (minimal, ours, ...);
//       with several lengths, each round measures both at each length in turn, and the cost
//       per probe at each length is also given against the first length's (does it grow?)

#include "win32/WinApi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ProgramDriver.h"
#include "UnixCpu.h"
#include "forms/Registry.h"
#include "forms/Shell.h"
#include "forms/Types.h"
#include "probe/win32/EchoExchange.h"
#include "win32/Handles.h"
#include "win32/ProcAddress.h"
#include "win32/Window.h"

namespace {

using namespace tessik::bench;
using tessik::win32::UniqueHwnd;
using tessik::win32::UniqueModule;

constexpr DWORD kLoopback = 0x0100007F;  // 127.0.0.1, network byte order
constexpr std::uint16_t kPacketSize = 32;
constexpr DWORD kTimeout = 4000;
constexpr UINT kInterval = 10;

struct Sample {
  double ProcessMs = 0;
  double ServerMs = 0;
  double WallMs = 0;
  int Probes = 0;
};

// ---- ours: the real program ----

// A shown run's log at the start: none for a hidden run.
struct ShownLog {
  bool Shown = false;
  unsigned Lines = 0;
};

std::optional<Sample> MeasureOurs(const std::wstring& program, const std::wstring& serverStat, int probes,
                                  ShownLog log) {
  const auto running = StartProgram(program, {kTimeout, kInterval, kPacketSize, static_cast<DWORD>(probes)});
  if (!running) return std::nullopt;
  const HWND main = running->Main;
  const HWND ping = running->Ping;
  if (log.Shown) {
    const std::int64_t fillStart = CounterNow();
    const bool filled = FillLog(FindLog(main), log.Lines);
    std::fprintf(stderr, "fill %u lines: %.1f ms\n", log.Lines, CounterMs(CounterNow() - fillStart));
    if (!filled) {
      std::fprintf(stderr, "the program's log could not be filled\n");
      return std::nullopt;
    }
    ::Sleep(500);  // let start-up work and the filled log's drawing settle
  } else {
    // Closed to the tray, as a user hides it: the log then drops every line.
    ::SendMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::Sleep(500);  // let start-up work and the hiding settle before the measurement
    if (::IsWindowVisible(main)) {
      std::fprintf(stderr, "the program's window did not close to the tray\n");
      return std::nullopt;
    }
  }
  const auto processStat = FindUnixProcessStat("tessik.exe");
  if (!processStat) {
    std::fprintf(stderr, "the program's Unix process was not found under /proc\n");
    return std::nullopt;
  }

  Sample sample;
  const auto processBefore = UnixCpuMs(*processStat);
  const auto serverBefore = UnixCpuMs(serverStat);
  const std::int64_t start = CounterNow();
  ::SendMessageW(ping, BM_CLICK, 0, 0);
  const bool started = Reads(ping, L"停止");
  const double limitMs = probes * kInterval * 10.0 + 30000.0;
  bool finished = false;
  while (started && CounterMs(CounterNow() - start) < limitMs) {
    ::Sleep(250);  // slow polling: the polls cost the program next to nothing
    if (Reads(ping, L"测试")) {
      finished = true;
      break;
    }
  }
  const auto processAfter = UnixCpuMs(*processStat);
  const auto serverAfter = UnixCpuMs(serverStat);
  sample.WallMs = CounterMs(CounterNow() - start);
  if (!started || !finished) {
    std::fprintf(stderr, started ? "the run did not finish in time\n" : "the run did not start\n");
    return std::nullopt;
  }
  if (!processBefore || !processAfter || !serverBefore || !serverAfter) return std::nullopt;
  sample.ProcessMs = *processAfter - *processBefore;
  sample.ServerMs = *serverAfter - *serverBefore;
  sample.Probes = probes;
  return sample;
}

// ---- minimal: one async echo and one tray modify per probe ----

class MinimalProber {
 public:
  // `style` and `exStyle`: the program's log's, for the shown log's EDIT; `shown` false
  // leaves the prober's window hidden and without controls.
  bool Start(const std::wstring& program, bool shown, DWORD style, DWORD exStyle) {
    resources_.reset(::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!resources_) return false;
    icmp_.reset(::LoadLibraryW(L"icmp.dll"));
    if (!icmp_) return false;
    create_ = Bind<tessik::IcmpCreateFileFn>("IcmpCreateFile");
    close_ = Bind<tessik::IcmpCloseHandleFn>("IcmpCloseHandle");
    send_ = Bind<tessik::IcmpSendEcho2Fn>("IcmpSendEcho2");
    parse_ = Bind<tessik::IcmpParseRepliesFn>("IcmpParseReplies");
    if (!create_ || !close_ || !send_ || !parse_) return false;
    handle_ = create_();
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return false;

    constexpr wchar_t kClass[] = L"TessikMinimalProber";
    if (!RegisterWindowClass<MinimalProber>(kClass)) return false;
    if (shown) {
      // The main window's size, at the desktop's top left, clear of the program's window
      // in the middle of the screen.
      RECT frame{0, 0, 377, 161};
      const DWORD frameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
      ::AdjustWindowRectEx(&frame, frameStyle, FALSE, WS_EX_TOPMOST);
      window_.reset(::CreateWindowExW(WS_EX_TOPMOST, kClass, L"minimal", frameStyle, 0, 0, frame.right - frame.left,
                                      frame.bottom - frame.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), this));
      if (!window_ || !CreateControls(style, exStyle)) return false;
      ::ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
      ::UpdateWindow(window_.get());
    } else {
      window_.reset(::CreateWindowExW(0, kClass, L"minimal", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                      ::GetModuleHandleW(nullptr), this));  // never shown
      if (!window_) return false;
    }
    // The program's own tray icons, loaded as it loads them: the tray copies the icon's
    // bits at every modify, so the same bits cost the same.
    icons_[0] = LoadTrayIcon(L"TRAYICON_DISCONNECT");
    icons_[1] = LoadTrayIcon(L"TRAYICON_CONNECT");
    if (!icons_[0] || !icons_[1]) return false;
    payload_.assign(kPacketSize, tessik::kEchoPayloadByte);
    reply_.assign(tessik::EchoReplyBufferSize(kPacketSize), 0);
    return Notify(NIM_ADD, icons_[1], L"minimal");
  }

  ~MinimalProber() {
    if (window_) Notify(NIM_DELETE, nullptr, L"");
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) close_(handle_);
  }

  std::optional<Sample> Measure(const std::wstring& selfStat, const std::wstring& serverStat, int probes,
                                unsigned lines) {
    probes_ = probes;
    done_ = answered_ = 0;
    if (log_) {
      ::SetWindowTextW(log_, ReplyLines(lines).c_str());
      const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(log_));
      ::SendMessageW(log_, EM_SETSEL, end, static_cast<LPARAM>(end));
      ::SendMessageW(log_, EM_SCROLLCARET, 0, 0);
      waiting_.clear();
      PumpMessages();
      ::Sleep(500);  // as the program's run is given after its log was filled
    }
    Sample sample;
    const auto processBefore = UnixCpuMs(selfStat);
    const auto serverBefore = UnixCpuMs(serverStat);
    const std::int64_t start = CounterNow();
    ::SetTimer(window_.get(), 1, kInterval, nullptr);
    while (done_ < probes_) {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
      PumpMessages();
    }
    ::KillTimer(window_.get(), 1);
    if (log_) {
      PutWaitingLines();
      PumpMessages();  // the last frame drawn, as the program draws it before its button changes
    }
    const auto processAfter = UnixCpuMs(selfStat);
    const auto serverAfter = UnixCpuMs(serverStat);
    sample.WallMs = CounterMs(CounterNow() - start);
    if (!processBefore || !processAfter || !serverBefore || !serverAfter) return std::nullopt;
    sample.ProcessMs = *processAfter - *processBefore;
    sample.ServerMs = *serverAfter - *serverBefore;
    sample.Probes = probes;
    return sample;
  }

  int Answered() const { return answered_; }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLOREDIT) {
      // The log font's red on the window's background, as the program paints its log.
      ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 0, 0));
      ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    if (message != WM_TIMER) return ::DefWindowProcW(window, message, wParam, lParam);
    if (wParam == kFrameTimer) PutWaitingLines();
    else Tick();
    return 0;
  }

 private:
  template <class Fn>
  Fn Bind(const char* name) {
    return tessik::win32::ProcAddress<Fn>(icmp_.get(), name);
  }

  // The main window's widgets in its design's places: the log, the editable combo box and
  // the six buttons, in "宋体" 9 pt but for the first button, which keeps the system font.
  bool CreateControls(DWORD style, DWORD exStyle) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    font_.reset(::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, forms::GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体"));
    const auto font = reinterpret_cast<WPARAM>(font_.get());
    log_ = ::CreateWindowExW(exStyle, L"EDIT", L"", style | WS_CHILD | WS_VISIBLE, 0, 0, 377, 133, window_.get(),
                             nullptr, instance, nullptr);
    if (!log_) return false;
    ::SendMessageW(log_, WM_SETFONT, font, FALSE);
    ::SendMessageW(log_, EM_SETLIMITTEXT, 0, 0);
    const HWND target = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 0,
                                          136, 110, 200, window_.get(), nullptr, instance, nullptr);
    if (!target) return false;
    ::SendMessageW(target, WM_SETFONT, font, FALSE);
    ::SetWindowTextW(target, L"127.0.0.1");
    const wchar_t* captions[] = {L"测试", L"信息", L"清屏", L"设置", L"关于", L"退出"};
    for (int i = 0; i < 6; ++i) {
      const HWND button = ::CreateWindowExW(0, L"BUTTON", captions[i], WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                            115 + 44 * i, 135, 40, 21, window_.get(), nullptr, instance, nullptr);
      if (!button) return false;
      if (i > 0) ::SendMessageW(button, WM_SETFONT, font, FALSE);
    }
    ::SetFocus(log_);
    return true;
  }

  // A reply's line waits for the frame's end; the frame starts with its first line.
  void AppendReply() {
    if (waiting_.empty()) ::SetTimer(window_.get(), kFrameTimer, kFrameMs, nullptr);
    waiting_ += reply_line_;
  }

  // The frame's lines at the log's end, where the caret stays: one append, one scroll.
  void PutWaitingLines() {
    ::KillTimer(window_.get(), kFrameTimer);
    if (waiting_.empty()) return;
    ::SendMessageW(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(waiting_.c_str()));
    waiting_.clear();
  }

  static constexpr UINT_PTR kFrameTimer = 2;
  static constexpr UINT kFrameMs = 15;

  HICON LoadTrayIcon(const wchar_t* name) const {
    return static_cast<HICON>(::LoadImageW(resources_.get(), name, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  }

  bool Notify(DWORD action, HICON icon, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = 0x465;
    data.hIcon = icon;
    ::wcsncpy(data.szTip, tip, 127);
    return ::Shell_NotifyIconW(action, &data) != FALSE;
  }

  void Tick() {
    if (outstanding_ || done_ >= probes_) return;
    outstanding_ = true;
    const DWORD stored = send_(handle_, nullptr, &Completed, this, kLoopback, payload_.data(), kPacketSize, nullptr,
                               reply_.data(), static_cast<DWORD>(reply_.size()), kTimeout);
    if (stored == 0 && ::GetLastError() != ERROR_IO_PENDING) Finish(false);
  }

  static void TESSIK_ICMP_CALL Completed(void* context, tessik::EchoIoStatus* status, tessik::EchoDword) {
    auto* self = static_cast<MinimalProber*>(context);
    self->Finish(status->Status >= 0 &&
                 self->parse_(self->reply_.data(), static_cast<DWORD>(self->reply_.size())) != 0);
  }

  void Finish(bool answered) {
    outstanding_ = false;
    if (answered) ++answered_;
    ++done_;
    wchar_t tip[128];
    std::swprintf(tip, 128, L"数据包：发送=%d个 接收=%d个 丢失=%d个", done_, answered_, done_ - answered_);
    Notify(NIM_MODIFY, icons_[answered ? 1 : 0], tip);
    if (log_) AppendReply();
  }

  UniqueModule resources_;
  UniqueModule icmp_;
  tessik::IcmpCreateFileFn create_ = nullptr;
  tessik::IcmpCloseHandleFn close_ = nullptr;
  tessik::IcmpSendEcho2Fn send_ = nullptr;
  tessik::IcmpParseRepliesFn parse_ = nullptr;
  HANDLE handle_ = nullptr;
  UniqueHwnd window_;
  tessik::win32::UniqueFont font_;
  HWND log_ = nullptr;  // the shown log, a child of window_
  std::wstring reply_line_ = std::wstring(kReplyLine) + L"\r\n";
  std::wstring waiting_;  // this frame's lines
  HICON icons_[2] = {};
  std::vector<std::uint8_t> payload_;
  std::vector<std::uint8_t> reply_;
  bool outstanding_ = false;
  int probes_ = 0;
  int done_ = 0;
  int answered_ = 0;
};

void Print(const char* name, int round, const Sample& s) {
  std::printf("%-8s round %d: process %8.1f ms, wineserver %8.1f ms for %d probes in %.1f s -> per probe: "
              "process %.3f ms, wineserver %.3f ms, both %.3f ms\n",
              name, round, s.ProcessMs, s.ServerMs, s.Probes, s.WallMs / 1000.0, s.ProcessMs / s.Probes,
              s.ServerMs / s.Probes, (s.ProcessMs + s.ServerMs) / s.Probes);
}

double Total(const std::vector<Sample>& samples, double Sample::*field) {
  double total = 0;
  for (const Sample& s : samples) total += s.*field;
  return total;
}

int Usage() {
  std::fprintf(stderr, "usage: ProbeCpuBench.exe [both|shown] [--probes N] [--rounds N] [--lines N[,N...]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnbufferedOutput();
  const std::string mode = argc > 1 && argv[1][0] != '-' ? argv[1] : "both";
  if (mode != "both" && mode != "shown") return Usage();
  Arguments args(argc, argv, argc > 1 && argv[1][0] != '-' ? 2 : 1);
  const auto probes = args.Number("--probes", 2000);
  const auto rounds = args.Number("--rounds", 3);
  const auto lengths = args.Numbers("--lines", {1000});
  if (!probes || !rounds || !lengths || lengths->empty() || *probes == 0 || *rounds == 0 || !args.Left().empty())
    return Usage();
  const bool shown = mode == "shown";
  const std::vector<unsigned> lines = shown ? *lengths : std::vector<unsigned>{0};

  wchar_t program[MAX_PATH * 2];
  const DWORD n = ::GetEnvironmentVariableW(L"TESSIK_EXE", program, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) {
    std::fprintf(stderr, "TESSIK_EXE does not name the program (run through bench/run.sh)\n");
    return 1;
  }
  // Found by name: the Wine server opens files for its clients, so /proc/self is its own.
  const auto serverStat = FindUnixProcessStat("wineserver");
  const auto selfStat = FindUnixProcessStat("ProbeCpuBench");
  if (!serverStat || !selfStat) {
    std::fprintf(stderr, "the wineserver or this process was not found under /proc\n");
    return 1;
  }
  // The shown log's EDIT takes the program's log's style bits, read from a start of it.
  DWORD logStyle = 0;
  DWORD logExStyle = 0;
  if (shown) {
    const auto running = StartProgram(program, {kTimeout, kInterval, kPacketSize, 1});
    const HWND programLog = running ? FindLog(running->Main) : nullptr;
    if (!programLog) {
      std::fprintf(stderr, "the program's log was not found\n");
      return 1;
    }
    logStyle = static_cast<DWORD>(::GetWindowLongW(programLog, GWL_STYLE)) & ~static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
    logExStyle = static_cast<DWORD>(::GetWindowLongW(programLog, GWL_EXSTYLE));
  }
  std::string lengthsText;
  for (unsigned length : lines) lengthsText += (lengthsText.empty() ? "" : ", ") + std::to_string(length);
  if (shown)
    std::printf("CPU per probe: echo of %u bytes to 127.0.0.1 every %u ms, %u probes per round, %u rounds taking "
                "turns; windows shown, %s lines in the log at the start; log EDIT style 0x%08lx ex 0x%08lx\n",
                kPacketSize, kInterval, *probes, *rounds, lengthsText.c_str(), logStyle, logExStyle);
  else
    std::printf("CPU per probe: echo of %u bytes to 127.0.0.1 every %u ms, %u probes per round, %u rounds taking "
                "turns; windows hidden\n",
                kPacketSize, kInterval, *probes, *rounds);

  // [length][round]
  std::vector<std::vector<Sample>> ours(lines.size());
  std::vector<std::vector<Sample>> base(lines.size());
  int answered = 0;
  for (unsigned round = 1; round <= *rounds; ++round) {
    for (std::size_t at = 0; at < lines.size(); ++at) {
      const ShownLog log{shown, lines[at]};
      if (shown) std::printf("-- %u lines\n", lines[at]);
      // Made for each measurement and gone after it, as the program is: the tray keeps what
      // it made for an icon while the icon's window lives, and goes through all of it at
      // every update, the Wine server's time for either program.
      std::optional<Sample> b;
      {
        MinimalProber minimal;
        if (!minimal.Start(program, shown, logStyle, logExStyle)) {
          std::fprintf(stderr, "the minimal prober could not start (icmp.dll, window or tray icon)\n");
          return 1;
        }
        if (!shown) ::Sleep(500);  // as the program's start settles before its measurement
        b = minimal.Measure(*selfStat, *serverStat, static_cast<int>(*probes), log.Lines);
        answered += minimal.Answered();
      }
      if (!b) return 1;
      Print("minimal", static_cast<int>(round), *b);
      base[at].push_back(*b);
      const auto o = MeasureOurs(program, *serverStat, static_cast<int>(*probes), log);
      if (!o) return 1;
      Print("ours", static_cast<int>(round), *o);
      ours[at].push_back(*o);
    }
  }
  if (answered == 0) std::printf("WARNING: the minimal prober got no replies\n");

  const auto both = [](const Sample& s) { return (s.ProcessMs + s.ServerMs) / s.Probes; };
  const auto spread = [](std::vector<double> values) {
    const Summary summary = Summarize(values);
    char text[96];
    std::snprintf(text, sizeof text, "min %.3f / median %.3f / max %.3f",
                  *std::min_element(values.begin(), values.end()), summary.Median, summary.Max);
    return std::string(text);
  };
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (shown) std::printf("== %u lines in the log at the start\n", lines[at]);
    const double oursProcess = Total(ours[at], &Sample::ProcessMs);
    const double oursServer = Total(ours[at], &Sample::ServerMs);
    const double baseProcess = Total(base[at], &Sample::ProcessMs);
    const double baseServer = Total(base[at], &Sample::ServerMs);
    const double count = static_cast<double>(*probes) * *rounds;
    std::printf("all rounds, per probe: ours process %.3f ms + wineserver %.3f ms = %.3f ms; minimal %.3f + %.3f = "
                "%.3f ms\n",
                oursProcess / count, oursServer / count, (oursProcess + oursServer) / count, baseProcess / count,
                baseServer / count, (baseProcess + baseServer) / count);
    std::printf("ratio ours/minimal: process %.3f, wineserver %.3f, both %.3f\n", oursProcess / baseProcess,
                oursServer / baseServer, (oursProcess + oursServer) / (baseProcess + baseServer));
    std::vector<double> roundRatios;
    for (std::size_t i = 0; i < ours[at].size(); ++i) roundRatios.push_back(both(ours[at][i]) / both(base[at][i]));
    std::printf("ratio ours/minimal, both, per round: %s\n", spread(roundRatios).c_str());
    if (at == 0) continue;
    std::vector<double> oursGrowth;
    std::vector<double> baseGrowth;
    for (std::size_t i = 0; i < ours[at].size(); ++i) {
      oursGrowth.push_back(both(ours[at][i]) / both(ours[0][i]));
      baseGrowth.push_back(both(base[at][i]) / both(base[0][i]));
    }
    std::printf("per probe at %u lines / at %u lines, per round: ours %s; minimal %s\n", lines[at], lines[0],
                spread(oursGrowth).c_str(), spread(baseGrowth).c_str());
  }
  return 0;
}
