// How many of the probe timer's ticks send a probe, in the real program against 127.0.0.1
// (which answers within a millisecond, so every tick could): the probe rate as a ratio
// against 1000/Interval, with the main window shown, hidden in the tray, and hidden with
// the tray menu open (a modal loop). Two builds of tessik.exe take turns in one session:
//
//   new   %TESSIK_EXE%
//   old   --compare-with EXE (a Unix or a Windows path)
//
// Each measurement starts the program with the settings Timeout 4000, PacketSize 32,
// Interval 10 or 50 and PacketCount N, gets it into the state, clicks "测试" (BM_CLICK) and
// polls the button's caption every 20 ms until it reads "测试" again: the run has sent its N
// probes and logged its summary. ratio = N * Interval / the time from the click to then.
//
// With --lines N the shown log holds N reply lines before the run starts (put there with
// WM_SETTEXT), so the rate is seen on a long log; hidden, the log drops its lines anyway.
//
//   ProbeRateBench.exe [all|shown|hidden|menu] [--compare-with EXE] [--probes10 N]
//                      [--probes50 N] [--rounds N] [--lines N]
//   defaults: every state, no other build, 300 and 100 probes, 2 rounds, an empty log

#include "win32/WinApi.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "ProgramDriver.h"

namespace {

using namespace tessik::bench;

constexpr UINT kTrayCallback = 0x0400 + 101;  // WM_USER + 101
constexpr WPARAM kTrayIconId = 1;
constexpr UINT kPollMs = 20;

enum class Mode { Shown, Hidden, MenuOpen };
const char* Name(Mode mode) {
  switch (mode) {
    case Mode::Shown:
      return "shown";
    case Mode::Hidden:
      return "hidden";
    case Mode::MenuOpen:
      return "tray menu open";
  }
  return "?";
}

// The program's open popup menu (class #32768), if any.
HWND OpenMenu(DWORD processId) {
  WindowSearch search{processId, L"#32768", nullptr};
  ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found && ::IsWindowVisible(search.Found) ? search.Found : nullptr;
}

HWND WaitOpenMenu(DWORD processId) {
  for (int i = 0; i < 100; ++i) {
    if (HWND menu = OpenMenu(processId)) return menu;
    ::Sleep(50);
  }
  return nullptr;
}

// The probe rate of one run against 1000/Interval; none when the run could not be measured.
std::optional<double> Measure(const std::wstring& program, Mode mode, DWORD interval, DWORD probes, unsigned lines) {
  const auto started = StartProgram(program, {4000, interval, 32, probes});
  if (!started) return std::nullopt;
  const RunningProgram& running = *started;
  if (mode == Mode::Shown && !FillLog(FindLog(running.Main), lines)) {
    std::fprintf(stderr, "the log could not be filled\n");
    return std::nullopt;
  }
  if (mode != Mode::Shown) {
    // Closed to the tray, as the title bar's close button does: the log then drops its lines.
    ::SendMessageW(running.Main, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (::IsWindowVisible(running.Main)) {
      std::fprintf(stderr, "the window did not close to the tray\n");
      return std::nullopt;
    }
  }
  ::Sleep(500);  // start-up work and the hiding settle before the measurement
  HWND menu = nullptr;
  if (mode == Mode::MenuOpen) {
    // A right press on the tray icon, as the shell posts it: the menu's loop runs from here on.
    ::PostMessageW(running.Main, kTrayCallback, kTrayIconId, WM_RBUTTONDOWN);
    menu = WaitOpenMenu(running.Id);
    if (!menu) {
      std::fprintf(stderr, "the tray menu did not open\n");
      return std::nullopt;
    }
  }

  const std::int64_t start = CounterNow();
  ::SendMessageW(running.Ping, BM_CLICK, 0, 0);
  bool finished = false;
  double elapsed = 0;
  const double limitMs = probes * interval * 20.0 + 30000.0;
  if (Reads(running.Ping, L"停止")) {
    while ((elapsed = CounterMs(CounterNow() - start)) < limitMs) {
      ::Sleep(kPollMs);
      if (Reads(running.Ping, L"测试")) {
        finished = true;
        elapsed = CounterMs(CounterNow() - start);
        break;
      }
    }
  }
  if (mode == Mode::MenuOpen) {
    const bool stillOpen = OpenMenu(running.Id) != nullptr;
    ::PostMessageW(menu, WM_KEYDOWN, forms::VK_ESCAPE, 0);
    ::PostMessageW(menu, WM_KEYUP, forms::VK_ESCAPE, 0);
    if (!stillOpen) {
      std::fprintf(stderr, "the tray menu closed during the run\n");
      return std::nullopt;
    }
    ::Sleep(200);
  }
  if (!finished) {
    std::fprintf(stderr, "the run did not finish in time\n");
    return std::nullopt;
  }
  return static_cast<double>(probes) * interval / elapsed;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ProbeRateBench.exe [all|shown|hidden|menu] [--compare-with EXE] [--probes10 N] [--probes50 N] "
               "[--rounds N] [--lines N]\n"
               "       tessik.exe is taken from %%TESSIK_EXE%%\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnbufferedOutput();
  std::string compareWith;
  std::string only = "all";
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "all" || argument == "shown" || argument == "hidden" || argument == "menu") {
      only = argument;
      continue;
    }
    if (argument == "--compare-with" && i + 1 < argc) {
      compareWith = argv[++i];
      continue;
    }
    rest.push_back(argv[i]);
  }
  Arguments args(static_cast<int>(rest.size()), rest.data(), 1);
  const auto probes10 = args.Number("--probes10", 300);
  const auto probes50 = args.Number("--probes50", 100);
  const auto rounds = args.Number("--rounds", 2);
  const auto lines = args.Number("--lines", 0);
  if (!probes10 || !probes50 || !rounds || !lines || *probes10 == 0 || *probes50 == 0 || *rounds == 0 ||
      !args.Left().empty())
    return Usage();

  wchar_t program[MAX_PATH * 2];
  const DWORD n = ::GetEnvironmentVariableW(L"TESSIK_EXE", program, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) {
    std::fprintf(stderr, "TESSIK_EXE does not name the program (run through bench/run.sh)\n");
    return 1;
  }
  struct Build {
    const char* Name;
    std::wstring Path;
  };
  std::vector<Build> builds{{"new", program}};
  if (!compareWith.empty()) builds.push_back({"old", WindowsPath(compareWith)});

  std::printf("Probe rate: echoes of 32 bytes to 127.0.0.1, ratio = probes per second / (1000/Interval); %u probes "
              "at Interval 10, %u at 50; %u rounds, the builds taking turns; %u lines in the shown log at the start\n",
              *probes10, *probes50, *rounds, *lines);

  // (interval, mode, build) -> the ratios of the rounds
  std::map<std::tuple<DWORD, int, std::string>, std::vector<double>> ratios;
  std::vector<Mode> modes;
  for (const Mode mode : {Mode::Shown, Mode::Hidden, Mode::MenuOpen}) {
    const std::string name = mode == Mode::Shown ? "shown" : mode == Mode::Hidden ? "hidden" : "menu";
    if (only == "all" || only == name) modes.push_back(mode);
  }
  for (unsigned round = 1; round <= *rounds; ++round) {
    for (const DWORD interval : {DWORD{10}, DWORD{50}}) {
      for (const Mode mode : modes) {
        // The order of the builds turns from round to round.
        for (std::size_t k = 0; k < builds.size(); ++k) {
          const Build& build = builds[(k + round) % builds.size()];
          const DWORD probes = interval == 10 ? *probes10 : *probes50;
          const auto ratio = Measure(build.Path, mode, interval, probes, *lines);
          if (!ratio) return 1;
          std::printf("round %u  Interval %2lu  %-14s  %-3s  %lu probes: ratio %.3f\n", round,
                      static_cast<unsigned long>(interval), Name(mode), build.Name, static_cast<unsigned long>(probes),
                      *ratio);
          ratios[{interval, static_cast<int>(mode), build.Name}].push_back(*ratio);
        }
      }
    }
  }

  std::printf("over the rounds, min / median / max (goal >= 0.9):\n");
  for (const DWORD interval : {DWORD{10}, DWORD{50}}) {
    for (const Mode mode : modes) {
      const std::vector<double>& own = ratios[{interval, static_cast<int>(mode), "new"}];
      const double fresh = Median(own);
      std::printf("Interval %2lu  %-14s  new %.3f / %.3f / %.3f", static_cast<unsigned long>(interval), Name(mode),
                  *std::min_element(own.begin(), own.end()), fresh, *std::max_element(own.begin(), own.end()));
      if (builds.size() > 1) {
        const double old = Median(ratios[{interval, static_cast<int>(mode), "old"}]);
        std::printf("  old %.3f  new/old %.2f", old, old > 0 ? fresh / old : 0.0);
      }
      std::printf("\n");
    }
  }
  return 0;
}
