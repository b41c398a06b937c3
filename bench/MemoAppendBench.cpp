// The cost of one line appended to the log, from 1,000 to 4,000 lines, against a bare
// EDIT control doing the same in the same run. All windows are shown and the messages
// are pumped after every append, so each variant pays for its own painting.
//
//   ours       a TForm from a one-memo design on the Win32 backend (377x133, vertical
//              scroll bar, "宋体" 9 pt red, as the main window's log), TMemo::AddLine
//              with a probe line
//   bare       a multi-line EDIT of the same size and style bits in a window of its own,
//              EM_SETLIMITTEXT 0, "line\r\n" put at the end with EM_SETSEL + EM_REPLACESEL:
//              what a minimal program does
//   bare-font  the same bare EDIT with our font, colour and probe line, which tells the
//              cost of drawing the longer Chinese line apart from the cost of our layer
//
// Each window is filled to the first line count (at once, then its last lines appended
// untimed, so that first-use costs stay out of the figures), then lines are appended and
// timed in blocks that take turns between the variants, so drift on the machine falls on
// all of them alike.
//
// Paced (--pace MS): one line every MS milliseconds, as replies come during a run, the
// messages handled in between as a program's loop handles them; a block's cost is the CPU
// time this process and the Wine server spent over it (from /proc, see UnixCpu.h), so work
// a variant puts off to a later message (drawing once a frame) is counted where it is done.
//
//   MemoAppendBench.exe [both] [--quick] [--from N] [--to N] [--block N] [--pace MS]
//   Defaults: --from 1000 --to 4000 --block 25, unpaced; --quick is --to 1500. Paced, the
//   default block is 100 lines.

// The Windows headers through the shim, as the program's own sources take them.
#include "win32/WinApi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "UnixCpu.h"
#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/win32/Win32Backend.h"
#include "option/LogFont.h"
#include "win32/Handles.h"
#include "win32/Utf16.h"

namespace {

using namespace tessik::bench;
using tessik::win32::Narrow;
using tessik::win32::UniqueFont;
using tessik::win32::UniqueHwnd;
using tessik::win32::Widen;

constexpr wchar_t kBareClass[] = L"TessikBareLogBench";
constexpr int kLogWidth = 377;
constexpr int kLogHeight = 133;
constexpr COLORREF kRed = RGB(255, 0, 0);  // the log font's colour, clRed
constexpr unsigned kWarmUpLines = 20;
constexpr char kProbeLine[] = "返回字节=30字节 消耗时间=1毫秒 TTL=128";

std::wstring Repeat(const std::wstring& line, unsigned times) {
  std::wstring text;
  text.reserve(line.size() * times);
  for (unsigned i = 0; i < times; ++i) text += line;
  return text;
}

// The window and control styles of a log, read from ours so that the bare controls match
// it bit for bit.
struct LogStyle {
  DWORD FrameStyle = 0;
  DWORD FrameExStyle = 0;
  DWORD EditStyle = 0;
  DWORD EditExStyle = 0;
  int Width = 0;  // the EDIT's outer size, in screen pixels
  int Height = 0;
  LOGFONTW Font{};

  static LogStyle Of(HWND frame, HWND edit) {
    LogStyle style;
    // Shown by ShowWindow once placed, like the form.
    style.FrameStyle = static_cast<DWORD>(::GetWindowLongPtrW(frame, GWL_STYLE)) & ~static_cast<DWORD>(WS_VISIBLE);
    style.FrameExStyle = static_cast<DWORD>(::GetWindowLongPtrW(frame, GWL_EXSTYLE));
    style.EditStyle = static_cast<DWORD>(::GetWindowLongPtrW(edit, GWL_STYLE));
    style.EditExStyle = static_cast<DWORD>(::GetWindowLongPtrW(edit, GWL_EXSTYLE));
    RECT rect{};
    ::GetWindowRect(edit, &rect);
    style.Width = rect.right - rect.left;
    style.Height = rect.bottom - rect.top;
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0));
    if (font) ::GetObjectW(font, sizeof style.Font, &style.Font);
    return style;
  }
};

// One shown window holding one multi-line EDIT that lines are appended to.
class LogVariant {
 public:
  virtual ~LogVariant() = default;
  virtual const char* Name() const = 0;
  // Makes the log `lines` lines long at once.
  virtual void Fill(unsigned lines) = 0;
  virtual void AppendLine() = 0;
  virtual HWND Edit() const = 0;
  virtual HWND Frame() const = 0;

  std::vector<double> Samples;  // ms per appended line, messages pumped included (paced: CPU ms)
};

// A bare EDIT in a window of its own, appended to as a minimal program does.
class BareLog final : public LogVariant {
 public:
  // Without `ourFont` the control keeps the system's font and colours.
  BareLog(const char* name, const LogStyle& style, int x, int y, std::wstring line, bool ourFont)
      : name_(name), line_(std::move(line)) {
    RECT outer{0, 0, style.Width, style.Height};
    ::AdjustWindowRectEx(&outer, style.FrameStyle, FALSE, style.FrameExStyle);
    frame_.reset(::CreateWindowExW(style.FrameExStyle, kBareClass, Widen(name).c_str(), style.FrameStyle, x, y,
                                   outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), this));
    if (!frame_) return;
    // A child window is destroyed with its parent, which the frame's owner destroys.
    edit_ = ::CreateWindowExW(style.EditExStyle, L"EDIT", L"", style.EditStyle, 0, 0,
                              style.Width, style.Height, frame_.get(), nullptr, ::GetModuleHandleW(nullptr),
                              nullptr);
    if (!edit_) return;
    ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
    if (ourFont) {
      // The very font our log chose, face and height included.
      font_.reset(::CreateFontIndirectW(&style.Font));
      ::SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
      red_ = true;
    }
    ::ShowWindow(frame_.get(), SW_SHOWNORMAL);
    ::UpdateWindow(frame_.get());
  }

  bool Ok() const { return frame_ && edit_; }
  const char* Name() const override { return name_; }
  HWND Edit() const override { return edit_; }
  HWND Frame() const override { return frame_.get(); }

  void Fill(unsigned lines) override { ::SetWindowTextW(edit_, Repeat(line_, lines).c_str()); }

  void AppendLine() override {
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
    ::SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line_.c_str()));
  }

  // The frame window's messages.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLOREDIT && red_) {
      const auto dc = reinterpret_cast<HDC>(wParam);
      ::SetTextColor(dc, kRed);
      ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

 private:

  const char* name_;
  std::wstring line_;
  UniqueFont font_;  // outlives the window that uses it
  UniqueHwnd frame_;
  HWND edit_ = nullptr;
  bool red_ = false;
};

// A form with one log like the main window's, on the real Win32 backend.
forms::FormDesign LogFormDesign() {
  forms::FormDesign form;
  form.Name = "MemoBenchForm";
  form.Caption = "ours";
  form.ClientWidth = kLogWidth;
  form.ClientHeight = kLogHeight;
  form.MinimizeButton = true;
  form.Font = forms::DefaultFormFont();

  forms::ControlDesign memo;
  memo.Name = "Memo1";
  memo.Kind = forms::ControlKind::Memo;
  memo.Bounds = {0, 0, kLogWidth, kLogHeight};
  memo.Alignment = forms::Align::Top;
  memo.Font = tessik::LogFont();
  memo.TabOrder = 0;
  memo.VerticalScrollBar = true;
  form.Controls.push_back(memo);
  return form;
}

// Our log: TMemo::AddLine on the form layer. Needs the application object alive.
class OurLog final : public LogVariant {
 public:
  OurLog(int x, int y, std::string line)
      : form_(std::make_unique<forms::TForm>(LogFormDesign())),
        memo_(form_->Control<forms::TMemo>("Memo1")),
        line_(std::move(line)) {
    form_->Show();
    frame_ = reinterpret_cast<HWND>(form_->Handle());
    ::SetWindowPos(frame_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    edit_ = ::FindWindowExW(frame_, nullptr, L"TMemo", nullptr);
  }

  bool Ok() const { return edit_ != nullptr; }
  const char* Name() const override { return "ours"; }
  HWND Edit() const override { return edit_; }
  HWND Frame() const override { return frame_; }

  void Fill(unsigned lines) override {
    std::string text;
    for (unsigned i = 0; i < lines; ++i) text += line_ + "\r\n";
    memo_->SetText(text);
  }
  void AppendLine() override { memo_->AddLine(line_); }

 private:
  std::unique_ptr<forms::TForm> form_;
  forms::TMemo* memo_;
  std::string line_;
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
};

struct Settings {
  unsigned From = 1000;
  unsigned To = 4000;
  // Short blocks keep each pair of blocks close in time, so load that comes and goes on
  // the machine changes the ratios less.
  unsigned Block = 25;
  unsigned PaceMs = 0;  // 0: appended back to back, timed by the clock
  std::wstring SelfStat;
  std::wstring ServerStat;
};

// Handles messages as they come until `deadline` (a performance counter value).
void PumpUntil(std::int64_t deadline) {
  for (;;) {
    PumpMessages();
    const double left = CounterMs(deadline - CounterNow());
    if (left <= 0) return;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left) + 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

double SessionCpuMs(const Settings& settings) {
  return UnixCpuMs(settings.SelfStat).value_or(0) + UnixCpuMs(settings.ServerStat).value_or(0);
}

// One block of `lines` lines, one every PaceMs, then two frames more for what was put off:
// the CPU per line.
double PacedBlock(LogVariant& v, unsigned lines, const Settings& settings) {
  const double before = SessionCpuMs(settings);
  std::int64_t next = CounterNow();
  const auto pace = static_cast<std::int64_t>(settings.PaceMs / CounterMs(1));
  for (unsigned i = 0; i < lines; ++i) {
    v.AppendLine();
    next += pace;
    PumpUntil(next);
  }
  PumpUntil(CounterNow() + static_cast<std::int64_t>(40 / CounterMs(1)));
  return (SessionCpuMs(settings) - before) / lines;
}

double Mean(const std::vector<double>& values, std::size_t first, std::size_t count) {
  double total = 0;
  for (std::size_t i = first; i < first + count; ++i) total += values[i];
  return count ? total / static_cast<double>(count) : 0;
}

// Appends `settings.To - settings.From` lines to every variant, in blocks that take turns:
// the order of the variants rotates from one round of blocks to the next.
void Measure(const std::vector<LogVariant*>& variants, const Settings& settings) {
  const unsigned total = settings.To - settings.From;
  const unsigned rounds = (total + settings.Block - 1) / settings.Block;
  const unsigned progressEvery = std::max(1u, 1000 / settings.Block);  // about every 1,000 lines
  for (unsigned round = 0; round < rounds; ++round) {
    const unsigned lines = std::min(settings.Block, total - round * settings.Block);
    for (std::size_t k = 0; k < variants.size(); ++k) {
      LogVariant& v = *variants[(round + k) % variants.size()];
      // The log being appended to has the focus, as the main window's log has.
      ::SetFocus(v.Edit());
      PumpMessages();
      if (settings.PaceMs > 0) {
        const double perLine = PacedBlock(v, lines, settings);
        v.Samples.insert(v.Samples.end(), lines, perLine);
        continue;
      }
      for (unsigned i = 0; i < lines; ++i) {
        const std::int64_t start = CounterNow();
        v.AppendLine();
        PumpMessages();
        v.Samples.push_back(CounterMs(CounterNow() - start));
      }
    }
    if ((round + 1) % progressEvery == 0 || round + 1 == rounds)
      std::fprintf(stderr, "  %u of %u lines appended to each\n", std::min(total, (round + 1) * settings.Block),
                   total);
  }
}

// The ratio of two variants' per-line means within each round of blocks.
std::vector<double> BlockRatios(const LogVariant& a, const LogVariant& b, const Settings& settings) {
  std::vector<double> ratios;
  for (std::size_t first = 0; first < a.Samples.size(); first += settings.Block) {
    const std::size_t count = std::min<std::size_t>(settings.Block, a.Samples.size() - first);
    const double denominator = Mean(b.Samples, first, count);
    if (denominator > 0) ratios.push_back(Mean(a.Samples, first, count) / denominator);
  }
  return ratios;
}

void PrintVariant(const LogVariant& v, const Settings& settings) {
  const std::size_t n = v.Samples.size();
  const std::size_t edge = std::min<std::size_t>(500, n / 2);
  std::vector<double> blockMeans;
  for (std::size_t first = 0; first < n; first += settings.Block)
    blockMeans.push_back(Mean(v.Samples, first, std::min<std::size_t>(settings.Block, n - first)));
  const auto lineCount = ::SendMessageW(v.Edit(), EM_GETLINECOUNT, 0, 0);
  std::printf("%-10s %7.3f ms/line mean, %7.3f median of block means; first %zu lines %7.3f, last %zu %7.3f; "
              "%.1f s in all; %lld lines at the end\n",
              v.Name(), Mean(v.Samples, 0, n), Median(blockMeans), edge, Mean(v.Samples, 0, edge), edge,
              Mean(v.Samples, n - edge, edge), Mean(v.Samples, 0, n) * static_cast<double>(n) / 1000.0,
              static_cast<long long>(lineCount));
}

void PrintRatio(const char* label, const LogVariant& a, const LogVariant& b, const Settings& settings,
                const char* note = "") {
  const std::vector<double> ratios = BlockRatios(a, b, settings);
  const double meanRatio = Mean(a.Samples, 0, a.Samples.size()) / Mean(b.Samples, 0, b.Samples.size());
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  std::printf("ratio %s: %.3f (per-line means), %.3f (median of %zu block ratios, middle half %.3f..%.3f, "
              "min %.3f, max %.3f)%s\n",
              label, meanRatio, Median(ratios), ratios.size(), Percentile(sorted, 25), Percentile(sorted, 75),
              sorted.empty() ? 0.0 : sorted.front(), sorted.empty() ? 0.0 : sorted.back(), note);
}

int Usage() {
  std::fprintf(stderr, "usage: MemoAppendBench.exe [both] [--quick] [--from N] [--to N] [--block N] [--pace MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UnbufferedOutput();
  int first = 1;
  if (argc > 1 && argv[1][0] != '-') {
    if (std::string(argv[1]) != "both") return Usage();
    first = 2;
  }
  Arguments args(argc, argv, first);
  Settings settings;
  if (args.Flag("--quick")) settings.To = 1500;
  const auto from = args.Number("--from", settings.From);
  const auto to = args.Number("--to", settings.To);
  const auto pace = args.Number("--pace", 0);
  const auto block = args.Number("--block", pace && *pace > 0 ? 100 : settings.Block);
  if (!from || !to || !block || !pace || !args.Left().empty() || *to <= *from || *block == 0) return Usage();
  settings.From = *from;
  settings.To = *to;
  settings.Block = *block;
  settings.PaceMs = *pace;
  if (settings.PaceMs > 0) {
    // Found by name: the Wine server opens files for its clients, so /proc/self is its own.
    const auto self = FindUnixProcessStat("MemoAppendBench");
    const auto server = FindUnixProcessStat("wineserver");
    if (!self || !server) {
      std::fprintf(stderr, "this process or the wineserver was not found under /proc\n");
      return 1;
    }
    settings.SelfStat = *self;
    settings.ServerStat = *server;
  }

  if (!RegisterWindowClass<BareLog>(kBareClass)) {
    std::fprintf(stderr, "cannot register the window class\n");
    return 1;
  }
  try {
    forms::win32::Win32Backend backend(::GetModuleHandleW(nullptr));
    forms::TApplication application(backend);
    OurLog ours(10, 10, kProbeLine);
    if (!ours.Ok()) {
      std::fprintf(stderr, "our form has no EDIT control\n");
      return 1;
    }
    const LogStyle style = LogStyle::Of(ours.Frame(), ours.Edit());
    BareLog bare("bare", style, 420, 10, L"line\r\n", false);
    BareLog bareFont("bare-font", style, 10, 230, Widen(kProbeLine) + L"\r\n", true);
    if (!bare.Ok() || !bareFont.Ok()) {
      std::fprintf(stderr, "cannot create the bare windows\n");
      return 1;
    }
    const std::vector<LogVariant*> variants{&ours, &bare, &bareFont};

    if (settings.PaceMs > 0)
      std::printf("Memo append: lines %u..%u appended one every %u ms, messages handled as they come, blocks of %u "
                  "taking turns; figures are CPU ms of this process and the Wine server per line\n",
                  settings.From, settings.To, settings.PaceMs, settings.Block);
    else
      std::printf("Memo append: lines %u..%u appended one at a time, messages pumped after each, blocks of %u "
                  "taking turns\n",
                  settings.From, settings.To, settings.Block);
    std::printf("every EDIT: style 0x%08lx ex 0x%08lx, %dx%d px; frame style 0x%08lx ex 0x%08lx; our font \"%s\" %ld px\n",
                style.EditStyle, style.EditExStyle, style.Width, style.Height, style.FrameStyle,
                style.FrameExStyle, Narrow(style.Font.lfFaceName).c_str(), style.Font.lfHeight);
    const unsigned warmUp = std::min(kWarmUpLines, settings.From);
    for (LogVariant* v : variants) {
      v->Fill(settings.From - warmUp);
      ::SetFocus(v->Edit());
      PumpMessages();
      for (unsigned i = 0; i < warmUp; ++i) {
        v->AppendLine();
        PumpMessages();
      }
    }

    Measure(variants, settings);
    for (const LogVariant* v : variants) PrintVariant(*v, settings);
    PrintRatio("ours/bare", ours, bare, settings, "; target <= 1.2");
    PrintRatio("ours/bare-font", ours, bareFont, settings);
    PrintRatio("bare-font/bare", bareFont, bare, settings);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
