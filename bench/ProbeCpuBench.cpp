// CPU time per probe of the real program, its window hidden, against a minimal program in
// the same Wine session that does only what each probe must: one asynchronous echo of the
// same size and one tray icon modify.
//
//   ours      tessik.exe (%TESSIK_EXE%), settings Timeout 4000, Interval 10, PacketSize 32,
//             PacketCount N; its main window closed to the tray (WM_SYSCOMMAND SC_CLOSE), the
//             run started with "测试" and measured until the button reads "测试" again
//   minimal   this process: a hidden window, a 10 ms timer, per tick (none while an echo is
//             out) one IcmpSendEcho2 whose completion routine runs on this thread in its
//             alertable message wait, then one Shell_NotifyIconW(NIM_MODIFY) with the
//             program's own tray icons and counters tooltip
//
// Measured for each: the process's user+system time and the Wine server's, both from
// /proc/<pid>/stat of the Unix processes of this prefix, divided by the probes.
//
//   ProbeCpuBench.exe [both] [--probes N] [--rounds N]   defaults 2000 and 3; the rounds
//                                                        take turns (minimal, ours, ...)

#include "win32/WinApi.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ProgramDriver.h"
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

// Files say "none" with INVALID_HANDLE_VALUE.
struct FilePolicy {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};
using UniqueFile = tessik::win32::UniqueHandle<FilePolicy>;

constexpr DWORD kLoopback = 0x0100007F;  // 127.0.0.1, network byte order
constexpr std::uint16_t kPacketSize = 32;
constexpr DWORD kTimeout = 4000;
constexpr UINT kInterval = 10;
constexpr long kClockTicksPerSecond = 100;  // USER_HZ of /proc/<pid>/stat on Linux

// ---- CPU time ----

// A file of the Unix side, through Wine's Z: drive (procfs files report size 0: read to the end).
std::optional<std::string> ReadUnixFile(const std::wstring& path) {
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
std::optional<std::string> PrefixEntry() {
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
std::optional<std::wstring> FindUnixProcessStat(const std::string& comm) {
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
std::optional<double> UnixCpuMs(const std::wstring& statPath) {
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

struct Sample {
  double ProcessMs = 0;
  double ServerMs = 0;
  double WallMs = 0;
  int Probes = 0;
};

// ---- ours: the real program ----

std::optional<Sample> MeasureOurs(const std::wstring& program, const std::wstring& serverStat, int probes) {
  const auto running = StartProgram(program, {kTimeout, kInterval, kPacketSize, static_cast<DWORD>(probes)});
  if (!running) return std::nullopt;
  const HWND main = running->Main;
  const HWND ping = running->Ping;
  // Closed to the tray, as a user hides it: the log then drops every line.
  ::SendMessageW(main, forms::WM_SYSCOMMAND, forms::SC_CLOSE, 0);
  ::Sleep(500);  // let start-up work and the hiding settle before the measurement
  if (::IsWindowVisible(main)) {
    std::fprintf(stderr, "the program's window did not close to the tray\n");
    return std::nullopt;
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
  bool Start(const std::wstring& program) {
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
    window_.reset(::CreateWindowExW(0, kClass, L"minimal", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this));  // never shown
    if (!window_) return false;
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

  std::optional<Sample> Measure(const std::wstring& selfStat, const std::wstring& serverStat, int probes) {
    probes_ = probes;
    done_ = answered_ = 0;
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
    if (message != WM_TIMER) return ::DefWindowProcW(window, message, wParam, lParam);
    Tick();
    return 0;
  }

 private:
  template <class Fn>
  Fn Bind(const char* name) {
    return tessik::win32::ProcAddress<Fn>(icmp_.get(), name);
  }

  HICON LoadTrayIcon(const wchar_t* name) const {
    return static_cast<HICON>(::LoadImageW(resources_.get(), name, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  }

  bool Notify(DWORD action, HICON icon, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = 1;
    data.uFlags = forms::NIF_MESSAGE | forms::NIF_ICON | forms::NIF_TIP;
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
  }

  UniqueModule resources_;
  UniqueModule icmp_;
  tessik::IcmpCreateFileFn create_ = nullptr;
  tessik::IcmpCloseHandleFn close_ = nullptr;
  tessik::IcmpSendEcho2Fn send_ = nullptr;
  tessik::IcmpParseRepliesFn parse_ = nullptr;
  HANDLE handle_ = nullptr;
  UniqueHwnd window_;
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
  std::fprintf(stderr, "usage: ProbeCpuBench.exe [both] [--probes N] [--rounds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnbufferedOutput();
  const int first = argc > 1 && std::string(argv[1]) == "both" ? 2 : 1;
  Arguments args(argc, argv, first);
  const auto probes = args.Number("--probes", 2000);
  const auto rounds = args.Number("--rounds", 3);
  if (!probes || !rounds || *probes == 0 || *rounds == 0 || !args.Left().empty()) return Usage();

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
  MinimalProber minimal;
  if (!minimal.Start(program)) {
    std::fprintf(stderr, "the minimal prober could not start (icmp.dll, window or tray icon)\n");
    return 1;
  }
  std::printf("CPU per probe: echo of %u bytes to 127.0.0.1 every %u ms, %u probes per round, %u rounds taking "
              "turns; windows hidden\n",
              kPacketSize, kInterval, *probes, *rounds);

  std::vector<Sample> ours;
  std::vector<Sample> base;
  for (unsigned round = 1; round <= *rounds; ++round) {
    const auto b = minimal.Measure(*selfStat, *serverStat, static_cast<int>(*probes));
    if (!b) return 1;
    Print("minimal", static_cast<int>(round), *b);
    base.push_back(*b);
    const auto o = MeasureOurs(program, *serverStat, static_cast<int>(*probes));
    if (!o) return 1;
    Print("ours", static_cast<int>(round), *o);
    ours.push_back(*o);
  }
  if (minimal.Answered() == 0) std::printf("WARNING: the minimal prober got no replies\n");

  const double oursProcess = Total(ours, &Sample::ProcessMs);
  const double oursServer = Total(ours, &Sample::ServerMs);
  const double baseProcess = Total(base, &Sample::ProcessMs);
  const double baseServer = Total(base, &Sample::ServerMs);
  const double count = static_cast<double>(*probes) * *rounds;
  std::printf("all rounds, per probe: ours process %.3f ms + wineserver %.3f ms = %.3f ms; minimal %.3f + %.3f = "
              "%.3f ms\n",
              oursProcess / count, oursServer / count, (oursProcess + oursServer) / count, baseProcess / count,
              baseServer / count, (baseProcess + baseServer) / count);
  std::printf("ratio ours/minimal: process %.3f, wineserver %.3f, both %.3f; goal <= 1.3\n", oursProcess / baseProcess,
              oursServer / baseServer, (oursProcess + oursServer) / (baseProcess + baseServer));
  return 0;
}
