// EditCostBench: where a shown multi-line EDIT spends its time per appended frame of lines,
// and whether each part grows with the length of its text. A bare EDIT with the log's style
// bits and the program's manifest (so the control is the one the program gets) is filled
// to each length with WM_SETTEXT, then each operation an append makes is timed on its own,
// many times, the view at the end:
//
//   textlength   WM_GETTEXTLENGTH
//   linecount    EM_GETLINECOUNT
//   lastline     EM_LINEINDEX of the last line + EM_LINELENGTH there
//   setsel-end   EM_SETSEL to the end
//   replacesel   EM_REPLACESEL of one frame's lines (3 probe lines) at the end, no paint
//   paint        UpdateWindow after it (the scroll and the new lines drawn)
//   scrollcaret  EM_SCROLLCARET with the caret already at the end
//
// Printed: the median per operation at each length, and the ratio of the longest to the
// shortest. A figure that grows with the length is what makes a long log slow.
//
//   EditCostBench.exe [--lengths 100,10000,100000] [--reps N]

#include "BenchSupport.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tessik::bench::CounterMs;
using tessik::bench::CounterNow;

constexpr wchar_t kLine[] = L"返回字节=30字节 消耗时间=1毫秒 TTL=128\r\n";

std::vector<unsigned> ParseLengths(const std::string& text) {
  std::vector<unsigned> lengths;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) lengths.push_back(static_cast<unsigned>(std::stoul(item)));
  return lengths;
}

struct Operation {
  const char* Name;
  std::vector<double> Medians;  // per length
};

}  // namespace

int main(int argc, char** argv) {
  tessik::bench::UnbufferedOutput();
  tessik::bench::Arguments args(argc, argv, 1);
  std::string lengthsText = "100,10000,100000";
  const auto reps = args.Number("--reps", 40);
  for (std::size_t i = 0; i + 1 < args.Left().size(); ++i)
    if (args.Left()[i] == "--lengths") lengthsText = args.Left()[i + 1];
  if (!reps) return 2;
  const std::vector<unsigned> lengths = ParseLengths(lengthsText);

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const HWND frame = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"EditCostBench", WS_POPUP | WS_VISIBLE | WS_CAPTION,
                                       0, 0, 400, 180, nullptr, nullptr, instance, nullptr);
  const HWND edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                                      2, 2, 377, 133, frame, nullptr, instance, nullptr);
  ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
  LOGFONTW look{};
  look.lfHeight = -12;
  look.lfCharSet = 134;  // GB2312
  wcscpy_s(look.lfFaceName, L"宋体");
  const HFONT font = ::CreateFontIndirectW(&look);
  ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  ::SetFocus(edit);
  tessik::bench::PumpMessages();

  std::vector<Operation> operations = {{"textlength", {}}, {"linecount", {}},  {"lastline", {}},   {"setsel-end", {}},
                                       {"replacesel", {}}, {"paint", {}},      {"scrollcaret", {}}};
  const std::wstring frameLines = std::wstring(kLine) + kLine + kLine;

  for (unsigned length : lengths) {
    std::wstring text;
    text.reserve(static_cast<std::size_t>(length) * (sizeof kLine / sizeof(wchar_t)));
    for (unsigned i = 0; i < length; ++i) text += kLine;
    ::SetWindowTextW(edit, text.c_str());
    const auto end = ::GetWindowTextLengthW(edit);
    ::SendMessageW(edit, EM_SETSEL, end, end);
    ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    ::UpdateWindow(edit);
    tessik::bench::PumpMessages();

    std::vector<std::vector<double>> samples(operations.size());
    for (unsigned rep = 0; rep < *reps; ++rep) {
      auto time = [&](std::size_t index, auto&& what) {
        const auto start = CounterNow();
        what();
        samples[index].push_back(CounterMs(CounterNow() - start));
      };
      time(0, [&] { ::SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0); });
      time(1, [&] { ::SendMessageW(edit, EM_GETLINECOUNT, 0, 0); });
      time(2, [&] {
        const auto lines = ::SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
        const auto start = ::SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
        ::SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
      });
      const auto at = static_cast<WPARAM>(::GetWindowTextLengthW(edit));
      time(3, [&] { ::SendMessageW(edit, EM_SETSEL, at, static_cast<LPARAM>(at)); });
      time(4, [&] { ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(frameLines.c_str())); });
      time(5, [&] {
        ::UpdateWindow(edit);
        ::UpdateWindow(frame);
      });
      time(6, [&] { ::SendMessageW(edit, EM_SCROLLCARET, 0, 0); });
      tessik::bench::PumpMessages();
    }
    std::printf("%7u lines:", length);
    for (std::size_t i = 0; i < operations.size(); ++i) {
      operations[i].Medians.push_back(tessik::bench::Median(samples[i]));
      std::printf("  %s %.3f ms", operations[i].Name, operations[i].Medians.back());
    }
    std::printf("\n");
  }
  std::printf("median ms per operation (longest/shortest length ratio):\n");
  for (const Operation& op : operations) {
    std::printf("  %-12s", op.Name);
    for (double m : op.Medians) std::printf(" %9.4f", m);
    const double first = op.Medians.front();
    std::printf("   x%.1f\n", first > 0 ? op.Medians.back() / first : 0.0);
  }
  ::DestroyWindow(frame);
  ::DeleteObject(font);
  return 0;
}
