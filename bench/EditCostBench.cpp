// EditCostBench: what a shown log costs per appended line, and whether it grows with the
// length of its text, for two logs side by side:
//
//   edit   a bare multi-line EDIT with the log's style bits and the program's manifest (so
//          the control is the one a minimal program gets): the fair baseline
//   ours   the program's log box (forms/win32/LogBox.h), the same size, font and style
//
// Each is filled to each length with WM_SETTEXT (the view at the end), then each operation
// an append makes is timed on its own, many times:
//
//   textlength   WM_GETTEXTLENGTH
//   linecount    EM_GETLINECOUNT
//   lastline     EM_LINEINDEX of the last line + EM_LINELENGTH there
//   setsel-end   EM_SETSEL to the end
//   replacesel   EM_REPLACESEL of one frame's lines (3 probe lines) at the end, no paint
//   paint        UpdateWindow after it (the scroll and the new lines drawn)
//   scrollcaret  EM_SCROLLCARET with the caret already at the end
//   line         one line as a competent minimal program appends it at one line per frame:
//                EM_SETSEL to the end + EM_REPLACESEL of one line + UpdateWindow
//
// Rounds are interleaved (each round: every length, both logs in turn). Printed per log and
// operation: the round medians at each length as min/median/max, and the ratio of the
// longest length to the shortest per round, min/median/max. A ratio above 1 is a cost that
// grows with the log.
//
//   EditCostBench.exe [--lengths 100,10000,100000] [--reps N] [--rounds N]

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forms/win32/LogBox.h"

namespace {

using tessik::bench::CounterMs;
using tessik::bench::CounterNow;

constexpr wchar_t kLine[] = L"返回字节=30字节 消耗时间=1毫秒 TTL=128\r\n";
constexpr DWORD kLogStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

std::vector<unsigned> ParseLengths(const std::string& text) {
  std::vector<unsigned> lengths;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) lengths.push_back(static_cast<unsigned>(std::stoul(item)));
  return lengths;
}

const char* const kOperations[] = {"textlength", "linecount", "lastline", "setsel-end",
                                   "replacesel", "paint",     "scrollcaret", "line"};
constexpr std::size_t kOperationCount = std::size(kOperations);

struct Log {
  const char* Name = "";
  HWND Frame = nullptr;
  HWND Box = nullptr;
  std::unique_ptr<forms::win32::LogBox> Ours;  // for our log: the object behind its window
  // [operation][length] -> the median of each round
  std::vector<std::vector<std::vector<double>>> Rounds;
};

void MakeWindows(Log& log, const wchar_t* className, void* param, HFONT font, int x) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  log.Frame = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"EditCostBench", WS_POPUP | WS_VISIBLE | WS_CAPTION, x, 0,
                                400, 180, nullptr, nullptr, instance, nullptr);
  log.Box = ::CreateWindowExW(WS_EX_CLIENTEDGE, className, L"", kLogStyle, 2, 2, 377, 133, log.Frame, nullptr,
                              instance, param);
  ::SendMessageW(log.Box, EM_SETLIMITTEXT, 0, 0);
  ::SendMessageW(log.Box, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// One round of one log at one length: the median of each operation.
std::vector<double> Measure(const Log& log, unsigned length, unsigned reps) {
  const HWND box = log.Box;
  std::wstring text;
  text.reserve(static_cast<std::size_t>(length) * (std::size(kLine) - 1));
  for (unsigned i = 0; i < length; ++i) text += kLine;
  ::SetWindowTextW(box, text.c_str());
  const auto end = ::GetWindowTextLengthW(box);
  ::SetFocus(box);
  ::SendMessageW(box, EM_SETSEL, end, end);
  ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
  ::UpdateWindow(box);
  tessik::bench::PumpMessages();

  const std::wstring frameLines = std::wstring(kLine) + kLine + kLine;
  std::vector<std::vector<double>> samples(kOperationCount);
  for (unsigned rep = 0; rep < reps; ++rep) {
    auto time = [&](std::size_t index, auto&& what) {
      const auto start = CounterNow();
      what();
      samples[index].push_back(CounterMs(CounterNow() - start));
    };
    time(0, [&] { ::SendMessageW(box, WM_GETTEXTLENGTH, 0, 0); });
    time(1, [&] { ::SendMessageW(box, EM_GETLINECOUNT, 0, 0); });
    time(2, [&] {
      const auto lines = ::SendMessageW(box, EM_GETLINECOUNT, 0, 0);
      const auto start = ::SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
      ::SendMessageW(box, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    });
    const auto at = static_cast<WPARAM>(::GetWindowTextLengthW(box));
    time(3, [&] { ::SendMessageW(box, EM_SETSEL, at, static_cast<LPARAM>(at)); });
    time(4, [&] { ::SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(frameLines.c_str())); });
    time(5, [&] {
      ::UpdateWindow(box);
      ::UpdateWindow(log.Frame);
    });
    time(6, [&] { ::SendMessageW(box, EM_SCROLLCARET, 0, 0); });
    tessik::bench::PumpMessages();
    time(7, [&] {
      const auto last = static_cast<WPARAM>(::GetWindowTextLengthW(box));
      ::SendMessageW(box, EM_SETSEL, last, static_cast<LPARAM>(last));
      ::SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(kLine));
      ::UpdateWindow(box);
      ::UpdateWindow(log.Frame);
    });
    tessik::bench::PumpMessages();
  }
  // Emptied again, so that the other log is measured beside an empty one, not a long one.
  ::SetWindowTextW(box, L"");
  tessik::bench::PumpMessages();
  std::vector<double> medians;
  for (auto& s : samples) medians.push_back(tessik::bench::Median(s));
  return medians;
}

void PrintRange(std::vector<double> values, const char* format) {
  std::sort(values.begin(), values.end());
  std::printf(format, values.front());
  std::printf("/");
  std::printf(format, tessik::bench::Median(values));
  std::printf("/");
  std::printf(format, values.back());
}

}  // namespace

int main(int argc, char** argv) {
  tessik::bench::UnbufferedOutput();
  tessik::bench::Arguments args(argc, argv, 1);
  std::string lengthsText = "100,10000,100000";
  const auto reps = args.Number("--reps", 40);
  const auto rounds = args.Number("--rounds", 3);
  for (std::size_t i = 0; i + 1 < args.Left().size(); ++i)
    if (args.Left()[i] == "--lengths") lengthsText = args.Left()[i + 1];
  if (!reps || !rounds || *reps == 0 || *rounds == 0) return 2;
  const std::vector<unsigned> lengths = ParseLengths(lengthsText);
  if (lengths.empty()) return 2;

  LOGFONTW look{};
  look.lfHeight = -12;
  look.lfCharSet = 134;  // GB2312
  wcscpy_s(look.lfFaceName, L"宋体");
  const HFONT font = ::CreateFontIndirectW(&look);

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  Log logs[2];
  logs[0].Name = "edit";
  logs[1].Name = "ours";
  MakeWindows(logs[0], L"EDIT", nullptr, font, 0);
  logs[1].Ours = std::make_unique<forms::win32::LogBox>();
  const wchar_t* ourClass = forms::win32::LogBox::ClassName(instance);
  if (!ourClass) return 1;
  MakeWindows(logs[1], ourClass, logs[1].Ours.get(), font, 420);
  for (Log& log : logs)
    log.Rounds.assign(kOperationCount, std::vector<std::vector<double>>(lengths.size()));
  tessik::bench::PumpMessages();

  for (unsigned round = 0; round < *rounds; ++round) {
    for (std::size_t l = 0; l < lengths.size(); ++l) {
      for (Log& log : logs) {
        const std::vector<double> medians = Measure(log, lengths[l], *reps);
        std::printf("round %u %-4s %7u lines:", round + 1, log.Name, lengths[l]);
        for (std::size_t op = 0; op < kOperationCount; ++op) {
          log.Rounds[op][l].push_back(medians[op]);
          std::printf(" %s %.3f", kOperations[op], medians[op]);
        }
        std::printf(" ms\n");
      }
    }
  }

  std::printf("\nms per operation, min/median/max of %u round medians; ratio %u/%u lines per round:\n", *rounds,
              lengths.back(), lengths.front());
  for (std::size_t op = 0; op < kOperationCount; ++op) {
    for (const Log& log : logs) {
      std::printf("  %-12s %-4s", kOperations[op], log.Name);
      for (std::size_t l = 0; l < lengths.size(); ++l) {
        std::printf("  %u: ", lengths[l]);
        PrintRange(log.Rounds[op][l], "%.4f");
      }
      std::vector<double> ratios;
      for (unsigned round = 0; round < *rounds; ++round) {
        const double first = log.Rounds[op].front()[round];
        ratios.push_back(first > 0 ? log.Rounds[op].back()[round] / first : 0.0);
      }
      std::printf("   x");
      PrintRange(ratios, "%.2f");
      std::printf("\n");
    }
  }
  for (Log& log : logs) ::DestroyWindow(log.Frame);
  ::DeleteObject(font);
  return 0;
}
