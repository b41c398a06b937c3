// Start-up time and footprint of tessik.exe against minimal programs, in one Wine session:
//
//   plain   StartupBaseline.exe: one window, one EDIT, six buttons (baseline/MinimalWindow.cpp)
//   job     StartupBaselineJob.exe: the same plus WinSock started, icmp.dll loaded with an echo
//           handle open and one tray icon added, what the job cannot do without
//   job-v6  StartupBaselineJobV6.exe: job with tessik.exe's own manifest (Common Controls v6,
//           DPI awareness), which brings comctl32 in at start: what the look costs
//
// Each round starts the programs one after another (the order rotates from round to
// round), each time measuring the time from CreateProcess to its main window visible, as
// this watcher sees it polling for the window by its caption. The program is then left idle
// for a second, its footprint read from outside (working set, its windows, its GDI objects),
// and it is ended the way a user ends it: tessik by a click on its "退出" button, the
// baselines by closing their window. Ending a process with TerminateProcess would slow the
// next start in the session, so it is only the last resort for a program that does not end.
//
//   StartupBench.exe [all] [--quick] [--rounds N] [--idle MS] [--gap MS] [--compare-with EXE]
//   tessik.exe is %TESSIK_EXE%; the baselines are beside this executable.
//   --quick is 4 rounds instead of 15.
//   --compare-with adds another build of tessik.exe (a Unix or Windows path) to the rounds,
//   named "other": two builds measured side by side in one session.

#include "win32/WinApi.h"

#include <psapi.h>
#include <winternl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "win32/Handles.h"
#include "win32/ProcAddress.h"
#include "win32/Utf16.h"

namespace {

using namespace tessik::bench;
using tessik::win32::Narrow;
using tessik::win32::UniqueKernelHandle;

struct Settings {
  unsigned Rounds = 15;
  unsigned IdleMs = 1000;
  unsigned GapMs = 300;  // between the end of one program and the start of the next
};

enum class Ending { ClickExitButton, CloseWindow };

struct Program {
  const char* Name;
  std::wstring Path;
  std::wstring Caption;
  Ending End;
};

struct WindowCount {
  std::size_t TopLevel = 0;
  std::size_t Children = 0;
  std::size_t MessageOnly = 0;
  std::size_t Total() const { return TopLevel + Children + MessageOnly; }
};

// GDI objects by kind; stock objects are counted in their kind and once more in Stock.
struct GdiCount {
  std::size_t Total = 0;
  std::size_t Stock = 0;
  std::size_t Dcs = 0;
  std::size_t Fonts = 0;
  std::size_t Bitmaps = 0;
  std::size_t BrushesAndPens = 0;
  std::size_t Regions = 0;
  std::size_t Other = 0;
};

struct RunFigures {
  double WindowMs = 0;  // launch to the main window made (still hidden, perhaps)
  double StartMs = 0;   // launch to the main window visible
  double WorkingSetMb = 0;
  WindowCount Windows;
  std::optional<GdiCount> GdiObjects;
};

DWORD WindowProcess(HWND window) {
  DWORD id = 0;
  ::GetWindowThreadProcessId(window, &id);
  return id;
}

std::wstring CaptionOf(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

// The process's top-level window with that caption, shown or not; null while there is none.
HWND FindTopWindow(DWORD processId, const std::wstring& caption) {
  struct Search {
    DWORD ProcessId;
    const std::wstring* Caption;
    HWND Found = nullptr;
  } search{processId, &caption};
  ::EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if (WindowProcess(window) != s->ProcessId || CaptionOf(window) != *s->Caption) return TRUE;
        s->Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

HWND FindButton(HWND parent, const std::wstring& caption) {
  struct Search {
    const std::wstring* Caption;
    HWND Found = nullptr;
  } search{&caption};
  ::EnumChildWindows(
      parent,
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        wchar_t className[32] = {};
        ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
        if (::lstrcmpiW(className, L"Button") != 0 || CaptionOf(window) != *s->Caption) return TRUE;
        s->Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Every window of the process: top-level ones (hidden ones too), their descendants, and
// message-only windows. GetGuiResources cannot count them from outside under Wine.
WindowCount CountWindows(DWORD processId) {
  struct Count {
    DWORD ProcessId;
    WindowCount Result;
  } count{processId, {}};
  ::EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* c = reinterpret_cast<Count*>(context);
        if (WindowProcess(window) != c->ProcessId) return TRUE;
        ++c->Result.TopLevel;
        ::EnumChildWindows(
            window,
            [](HWND, LPARAM inner) -> BOOL {
              ++reinterpret_cast<Count*>(inner)->Result.Children;
              return TRUE;
            },
            context);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
       window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    if (WindowProcess(window) == processId) ++count.Result.MessageOnly;
  }
  return count.Result;
}

// GDI objects of a process, read from its GDI handle table. Under Wine GetGuiResources
// answers 0 for another process, but Wine keeps each process's GDI handles in a table of
// the Windows layout in that process's own memory, named by its PEB: 0x10000 entries of 24
// bytes, an entry in use when its type byte (offset 14) is not zero; the low 7 bits of the
// word before it name the kind, its top bit marks a stock object. Stock objects count, as
// they do for GetGuiResources. Nothing when the table cannot be read.
class GdiCounter {
 public:
  GdiCounter() {
    query_ = tessik::win32::ProcAddress<QueryFn>(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  }

  std::optional<GdiCount> Count(HANDLE process) const {
    const std::optional<std::uint64_t> table = TableAddress(process);
    if (!table || *table == 0) return std::nullopt;
    std::vector<Entry> entries(kEntries);
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(*table)),
                             entries.data(), entries.size() * sizeof(Entry), &read) ||
        read != entries.size() * sizeof(Entry))
      return std::nullopt;
    GdiCount count;
    for (const Entry& e : entries) {
      if (e.Type == 0) continue;
      ++count.Total;
      if (e.Unique & 0x80) ++count.Stock;
      switch (e.Unique & 0x7F) {
        case 0x01: case 0x21: case 0x41: ++count.Dcs; break;  // DC, metafile DC, memory DC
        case 0x04: ++count.Regions; break;
        case 0x05: case 0x09: ++count.Bitmaps; break;
        case 0x0A: ++count.Fonts; break;
        case 0x10: case 0x30: case 0x50: ++count.BrushesAndPens; break;
        default: ++count.Other; break;
      }
    }
    return count;
  }

 private:
  struct Entry {
    std::uint64_t Object;
    std::uint32_t Owner;
    std::uint16_t Unique;
    std::uint8_t Type;
    std::uint8_t Flags;
    std::uint64_t UserPointer;
  };
  static_assert(sizeof(Entry) == 24);
  static constexpr std::size_t kEntries = 0x10000;
  static constexpr std::size_t kPebGdiTableOffset = 0xF8;  // PEB.GdiSharedHandleTable, 64-bit
  using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

  std::optional<std::uint64_t> TableAddress(HANDLE process) const {
    if (!query_) return std::nullopt;
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (query_(process, ProcessBasicInformation, &basic, sizeof basic, &length) < 0 || !basic.PebBaseAddress)
      return std::nullopt;
    std::uint64_t table = 0;
    SIZE_T read = 0;
    const auto* field = reinterpret_cast<const char*>(basic.PebBaseAddress) + kPebGdiTableOffset;
    if (!::ReadProcessMemory(process, field, &table, sizeof table, &read) || read != sizeof table)
      return std::nullopt;
    return table;
  }

  QueryFn query_ = nullptr;
};

// Reads the table of this very process before and after making ten fonts: the check that
// the reading counts what it claims to. Returns false when it does not.
bool CheckGdiCounter(const GdiCounter& counter) {
  const auto before = counter.Count(::GetCurrentProcess());
  std::array<HFONT, 10> fonts{};
  for (HFONT& font : fonts) font = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
  const auto after = counter.Count(::GetCurrentProcess());
  for (HFONT font : fonts) ::DeleteObject(font);
  const auto deleted = counter.Count(::GetCurrentProcess());
  if (!before || !after || !deleted) {
    std::printf("GDI objects: the handle table cannot be read here\n");
    return false;
  }
  std::printf("GDI counter check on this process: %zu objects (%zu fonts), %zu (%zu fonts) with 10 fonts more, %zu "
              "once they are deleted (GetGuiResources here: %lu)\n",
              before->Total, before->Fonts, after->Total, after->Fonts, deleted->Total,
              ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS));
  return after->Total == before->Total + fonts.size() && after->Fonts == before->Fonts + fonts.size() &&
         deleted->Total == before->Total;
}

std::optional<std::uint64_t> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// One start of the program: the time to its main window visible, then after the idle time
// its footprint, then its end. Nothing when the program failed to start, show or end.
std::optional<RunFigures> RunOnce(const Program& program, const Settings& settings, const GdiCounter& gdi) {
  std::wstring commandLine = L"\"" + program.Path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const std::int64_t launched = CounterNow();
  if (!::CreateProcessW(program.Path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::printf("%s: CreateProcess failed, error %lu\n", program.Name, ::GetLastError());
    return std::nullopt;
  }
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);

  RunFigures figures;
  HWND window = nullptr;
  for (;;) {
    window = FindTopWindow(info.dwProcessId, program.Caption);
    if (window && figures.WindowMs == 0) figures.WindowMs = CounterMs(CounterNow() - launched);
    if (window && ::IsWindowVisible(window)) break;
    if (CounterMs(CounterNow() - launched) > 20000 || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
      std::printf("%s: no visible main window within 20 s\n", program.Name);
      ::TerminateProcess(process.get(), 1);
      return std::nullopt;
    }
    ::Sleep(1);
  }
  figures.StartMs = CounterMs(CounterNow() - launched);

  ::Sleep(settings.IdleMs);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (::GetProcessMemoryInfo(process.get(), &memory, sizeof memory))
    figures.WorkingSetMb = static_cast<double>(memory.WorkingSetSize) / (1024.0 * 1024.0);
  figures.Windows = CountWindows(info.dwProcessId);
  figures.GdiObjects = gdi.Count(process.get());

  bool asked = false;
  if (program.End == Ending::ClickExitButton) {
    if (HWND exit = FindButton(window, L"退出")) asked = ::PostMessageW(exit, BM_CLICK, 0, 0) != FALSE;
  } else {
    asked = ::PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
  }
  if (!asked || ::WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
    std::printf("%s: did not end when asked; terminated, so later starts in this session are slowed\n",
                program.Name);
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
    return std::nullopt;
  }
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code) && code != 0)
    std::printf("%s: ended with exit code %lu\n", program.Name, code);
  ::Sleep(settings.GapMs);
  return figures;
}

std::wstring BesideThisExecutable(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  const auto slash = folder.find_last_of(L"\\/");
  folder.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return folder + name;
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

void PrintRatio(const char* label, const std::vector<double>& ratios, const char* note = "") {
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  std::printf("ratio %s: %.3f (median of %zu round ratios, middle half %.3f..%.3f)%s\n", label, Median(ratios),
              ratios.size(), Percentile(sorted, 25), Percentile(sorted, 75), note);
}

int Usage() {
  std::fprintf(stderr, "usage: StartupBench.exe [all] [--quick] [--rounds N] [--idle MS] [--gap MS] "
                       "[--compare-with EXE]\n"
                       "       tessik.exe is taken from %%TESSIK_EXE%%\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnbufferedOutput();
  int first = 1;
  if (argc > 1 && argv[1][0] != '-') {
    if (std::string(argv[1]) != "all") return Usage();
    first = 2;
  }
  std::string compareWith;
  for (int i = first; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--compare-with") continue;
    compareWith = argv[i + 1];
    std::copy(argv + i + 2, argv + argc, argv + i);  // the others read what is left
    argc -= 2;
    break;
  }
  Arguments args(argc, argv, first);
  Settings settings;
  if (args.Flag("--quick")) settings.Rounds = 4;
  const auto rounds = args.Number("--rounds", settings.Rounds);
  const auto idle = args.Number("--idle", settings.IdleMs);
  const auto gap = args.Number("--gap", settings.GapMs);
  if (!rounds || !idle || !gap || *rounds == 0 || !args.Left().empty()) return Usage();
  settings = {*rounds, *idle, *gap};

  wchar_t tessikPath[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(L"TESSIK_EXE", tessikPath, MAX_PATH) || !tessikPath[0]) {
    std::fprintf(stderr, "TESSIK_EXE is not set (bench/run.sh sets it)\n");
    return Usage();
  }
  // tessik first; the ratios are tessik's against each of the others.
  std::vector<Program> programs{{
      {"tessik", tessikPath, L"Ovra网络测试器", Ending::ClickExitButton},
      {"plain", BesideThisExecutable(L"StartupBaseline.exe"), L"Baseline", Ending::CloseWindow},
      {"job", BesideThisExecutable(L"StartupBaselineJob.exe"), L"Baseline job", Ending::CloseWindow},
      {"job-v6", BesideThisExecutable(L"StartupBaselineJobV6.exe"), L"Baseline job", Ending::CloseWindow},
  }};
  if (!compareWith.empty())
    programs.push_back({"other", WindowsPath(compareWith), L"Ovra网络测试器", Ending::ClickExitButton});
  constexpr std::size_t kGoalBaseline = 2;  // the goals are set against the job's needs
  constexpr std::size_t kBaselines = 4;     // tessik and the baselines; the other build comes after

  const GdiCounter gdi;
  const bool gdiCounts = CheckGdiCounter(gdi);
  std::printf("Start-up: launch to main window visible (polled every 1 ms by caption), %u rounds, the %zu "
              "programs in turn (order rotates); footprint after %u ms idle\n",
              settings.Rounds, programs.size(), settings.IdleMs);

  // One untimed start of each first: the session's own first-use costs stay out.
  for (const Program& program : programs) {
    if (!RunOnce(program, {1, 200, settings.GapMs}, gdi)) return 1;
  }

  std::vector<std::vector<RunFigures>> runs(programs.size());
  for (unsigned round = 0; round < settings.Rounds; ++round) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t which = (round + k) % programs.size();
      const auto figures = RunOnce(programs[which], settings, gdi);
      if (!figures) return 1;
      runs[which].push_back(*figures);
    }
    std::printf("round %2u:", round + 1);
    for (std::size_t which = 0; which < programs.size(); ++which)
      std::printf("  %s %.1f ms (window made at %.1f)", programs[which].Name, runs[which].back().StartMs,
                  runs[which].back().WindowMs);
    std::printf("\n");
  }

  auto column = [&](std::size_t which, auto field) {
    std::vector<double> values;
    for (const RunFigures& f : runs[which]) values.push_back(field(f));
    return values;
  };
  const auto start = [](const RunFigures& f) { return f.StartMs; };
  const auto made = [](const RunFigures& f) { return f.WindowMs; };
  const auto workingSet = [](const RunFigures& f) { return f.WorkingSetMb; };
  const auto windows = [](const RunFigures& f) { return static_cast<double>(f.Windows.Total()); };
  const auto gdiObjects = [](const RunFigures& f) { return f.GdiObjects ? static_cast<double>(f.GdiObjects->Total) : 0.0; };
  const bool gdiRead = gdiCounts && std::all_of(runs.begin(), runs.end(), [](const std::vector<RunFigures>& r) {
    return std::all_of(r.begin(), r.end(), [](const RunFigures& f) { return f.GdiObjects.has_value(); });
  });

  for (std::size_t which = 0; which < programs.size(); ++which) {
    const std::vector<double> starts = column(which, start);
    const Summary s = Summarize(starts);
    const RunFigures& last = runs[which].back();
    std::printf("%-7s start-up median %7.1f ms (min %.1f, max %.1f; window made at %.1f); working set median %6.2f MB; "
                "windows %zu (%zu top-level, %zu children, %zu message-only); GDI objects ",
                programs[which].Name, s.Median, *std::min_element(starts.begin(), starts.end()), s.Max,
                Median(column(which, made)),
                Median(column(which, workingSet)), last.Windows.Total(), last.Windows.TopLevel, last.Windows.Children,
                last.Windows.MessageOnly);
    if (gdiRead) {
      const GdiCount& g = *last.GdiObjects;
      std::printf("median %.0f (last run: %zu stock; %zu DCs, %zu fonts, %zu bitmaps, %zu brushes and pens, %zu "
                  "regions, %zu other)\n",
                  Median(column(which, gdiObjects)), g.Stock, g.Dcs, g.Fonts, g.Bitmaps, g.BrushesAndPens, g.Regions,
                  g.Other);
    } else std::printf("not counted (see the check above)\n");
  }

  // tessik against every other program; the other build, when there is one, against the baselines.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t base = 1; base < programs.size(); ++base) pairs.emplace_back(0, base);
  for (std::size_t base = 1; programs.size() > kBaselines && base < kBaselines; ++base)
    pairs.emplace_back(kBaselines, base);
  for (const auto& [subject, base] : pairs) {
    const std::string label = std::string(programs[subject].Name) + "/" + programs[base].Name;
    const char* goal = base == kGoalBaseline ? "; goal <= 1.3" : "";
    PrintRatio((label + " start-up").c_str(), Ratios(column(subject, start), column(base, start)), goal);
    PrintRatio((label + " working set").c_str(), Ratios(column(subject, workingSet), column(base, workingSet)),
               goal);
    std::printf("ratio %s windows: %.3f; GDI objects: ", label.c_str(),
                Median(column(subject, windows)) / Median(column(base, windows)));
    if (gdiRead) std::printf("%.3f\n", Median(column(subject, gdiObjects)) / Median(column(base, gdiObjects)));
    else std::printf("not counted (see the check above)\n");
  }

  for (std::size_t which = 0; which < programs.size(); ++which) {
    const Program& program = programs[which];
    const std::string file = Narrow(program.Path.substr(program.Path.find_last_of(L"\\/") + 1));
    const auto size = FileSize(program.Path);
    if (!size) {
      std::printf("executable %-7s %s: size unknown\n", program.Name, file.c_str());
      continue;
    }
    std::printf("executable %-7s %s: %llu bytes (%.1f KB)%s\n", program.Name, file.c_str(),
                static_cast<unsigned long long>(*size), static_cast<double>(*size) / 1024.0,
                which == 0 ? "; goal <= 600 KB" : "");
  }
  return 0;
}
