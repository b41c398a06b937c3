// The log's behaviours as its user and a screen reader meet them, on the real program: real
// mouse and keyboard input through the system's queue, the clipboard, WM_GETTEXT and
// WM_GETTEXTLENGTH, the selection (EM_GETSEL) where the user sees one, the first line shown
// (EM_GETFIRSTVISIBLELINE), the screen's pixels and the log's accessible object. Nothing asks
// which control class shows the log, so the cases hold for any control that keeps these
// behaviours. (Under Wine, WM_GETFONT and GetScrollInfo give nothing for another process's
// window: hence the pixels for the font and the first line shown for the view.)
#include <windows.h>

#include <oleacc.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

// ---- The program and its log --------------------------------------------------------------

// The log: the main window's child with a vertical scroll bar (the only one), whatever its class.
HWND FindLog(HWND main) {
  HWND found = nullptr;
  LONG largest = 0;
  for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!(GetWindowLongPtrW(child, GWL_STYLE) & WS_VSCROLL)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    const LONG area = (r.right - r.left) * (r.bottom - r.top);
    if (area > largest) largest = area, found = child;
  }
  return found;
}

struct Session {
  Process Program;
  HWND Main = nullptr;
  HWND Log = nullptr;
  HWND Button(const char* caption) const { return FindChild(Main, "Button", caption); }
};

Session Start(DWORD interval, DWORD count) {
  StoreSettings(4000, interval, 30, count);
  Session session{StartProgram()};
  session.Main = WaitTopWindow(session.Program.Id(), kTitle, 20s);
  CHECK(session.Main != nullptr);
  CHECK(WaitUntil([&] { return IsVisible(session.Main); }, 10s));
  session.Log = FindLog(session.Main);
  CHECK(session.Log != nullptr);
  return session;
}

// A run of the stored count to its summary, the program idle again.
void RunToSummary(const Session& session) {
  const size_t before = Occurrences(GetText(session.Log), "成功率=");
  CHECK(Click(session.Button("测试")));
  CHECK(WaitUntil([&] { return Occurrences(GetText(session.Log), "成功率=") > before; }, 20s));
  CHECK(WaitUntil([&] { return session.Button("测试") != nullptr; }, 3s));
}

std::wstring WideText(HWND window) { return Widen(GetText(window)); }

LRESULT TextLength(HWND window) {
  LRESULT length = -1;
  CHECK(Send(window, WM_GETTEXTLENGTH, 0, 0, &length));
  return length;
}

struct Selection {
  DWORD Start = 0, End = 0;
  bool operator==(const Selection&) const = default;
};
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Selection& s) { return out << "[" << s.Start << ", " << s.End << ")"; }

Selection SelectionOf(HWND log) {
  DWORD start = 0, end = 0;
  CHECK(Send(log, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)));
  return {start, end};
}

// Lines of the text, split at CR LF, with the offset each starts at.
struct Line {
  std::wstring Text;
  size_t Start = 0;
};
std::vector<Line> Lines(const std::wstring& text) {
  std::vector<Line> lines;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(L"\r\n", at);
    lines.push_back({text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at), at});
    if (end == std::wstring::npos) return lines;
    at = end + 2;
  }
}

// ---- Real input -------------------------------------------------------------------------

bool Inject(std::vector<INPUT> inputs) {
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

INPUT Mouse(DWORD flags, POINT screen = {}, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  }
  return input;
}

INPUT Key(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (virtualKey == VK_INSERT || virtualKey == VK_DELETE || virtualKey == VK_HOME || virtualKey == VK_END ||
      virtualKey == VK_LEFT || virtualKey == VK_RIGHT || virtualKey == VK_UP || virtualKey == VK_DOWN)
    input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  return input;
}

// Keys pressed together, the last one tapped while the others are held (Ctrl+Shift+End).
bool Chord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) inputs.push_back(Key(key, false));
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(Key(*key, true));
  return Inject(inputs);
}

// Typed as a keyboard with that text's characters would type them.
bool Type(std::wstring_view text) {
  std::vector<INPUT> inputs;
  for (wchar_t unit : text) {
    for (bool up : {false, true}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = unit;
      input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      inputs.push_back(input);
    }
  }
  return Inject(inputs);
}

POINT OnScreen(HWND window, POINT client) {
  ClientToScreen(window, &client);
  return client;
}

bool MoveTo(POINT screen) {
  if (!Inject({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen)})) return false;
  Pause(50ms);
  return true;
}

// A button pressed at that point: the event carries it, so the press lands there even when the
// system has not yet taken in the move before it (Wine). Releases and second presses carry no
// move: a move while the button is down would drag.
INPUT Press(POINT screen) { return Mouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen); }

bool ClickAt(HWND window, POINT client, bool shift = false) {
  const POINT at = OnScreen(window, client);
  if (!MoveTo(at)) return false;
  std::vector<INPUT> inputs;
  if (shift) inputs.push_back(Key(VK_SHIFT, false));
  inputs.push_back(Press(at));
  inputs.push_back(Mouse(MOUSEEVENTF_LEFTUP));
  if (shift) inputs.push_back(Key(VK_SHIFT, true));
  return Inject(inputs);
}

bool DoubleClickAt(HWND window, POINT client) {
  const POINT at = OnScreen(window, client);
  return MoveTo(at) && Inject({Press(at), Mouse(MOUSEEVENTF_LEFTUP), Mouse(MOUSEEVENTF_LEFTDOWN),
                               Mouse(MOUSEEVENTF_LEFTUP)});
}

// Pressed at one point, moved in steps as a hand would, released at the other.
bool DragBetween(HWND window, POINT from, POINT to) {
  const POINT start = OnScreen(window, from);
  if (!MoveTo(start) || !Inject({Press(start)})) return false;
  Pause(50ms);
  for (int step = 1; step <= 4; ++step) {
    const POINT at{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4};
    if (!MoveTo(OnScreen(window, at))) return false;
  }
  return Inject({Mouse(MOUSEEVENTF_LEFTUP)});
}

// The log has the keyboard focus in the foreground window (a click in it gives it that).
bool HasFocus(const Session& session) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetForegroundWindow() == session.Main &&
         GetGUIThreadInfo(GetWindowThreadProcessId(session.Log, nullptr), &info) && info.hwndFocus == session.Log;
}

// ---- The clipboard ------------------------------------------------------------------------

bool EmptyTheClipboard() {
  return WaitUntil([] {
    if (!OpenClipboard(nullptr)) return false;
    const bool emptied = EmptyClipboard() != 0;
    CloseClipboard();
    return emptied;
  }, 5s);
}

std::optional<std::wstring> ClipboardText() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::wstring> text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = std::wstring(units);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// The clipboard's text once a copy has put some there (it was emptied before the keys).
std::string CopiedText() {
  std::optional<std::wstring> text;
  WaitUntil([&] { return (text = ClipboardText()).has_value(); }, 5s);
  CHECK(text.has_value());
  return Narrow(*text);
}


// ---- What a screen reader reads ---------------------------------------------------------

struct ComApartment {
  ComApartment() { CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

struct Released {
  void operator()(IUnknown* object) const { object->Release(); }
};

// The window's client object as assistive technology gets it: its role and its value.
struct Accessible {
  LONG Role = 0;
  std::string Value;
};
Accessible ReadAccessible(HWND window) {
  IAccessible* raw = nullptr;
  CHECK_EQ(AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&raw)), S_OK);
  CHECK(raw != nullptr);
  const std::unique_ptr<IAccessible, Released> object(raw);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  Accessible read;
  VARIANT role{};
  CHECK_EQ(object->get_accRole(self, &role), S_OK);
  CHECK_EQ(role.vt, VT_I4);
  read.Role = role.lVal;
  BSTR value = nullptr;
  CHECK_EQ(object->get_accValue(self, &value), S_OK);
  if (value) {
    read.Value = Narrow({value, SysStringLen(value)});
    SysFreeString(value);
  }
  return read;
}

// ---- What the screen shows ----------------------------------------------------------------

// The tallest band of rows with the log's red ink in them: the height its font draws a line at.
int InkHeight(HWND log) {
  RECT client{};
  GetClientRect(log, &client);
  RECT area = client;
  MapWindowPoints(log, nullptr, reinterpret_cast<POINT*>(&area), 2);
  CHECK(WaitScreenStill(area, 3s));
  const std::vector<COLORREF> pixels = ScreenPixels(area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  CHECK_EQ(pixels.size(), static_cast<size_t>(width * height));
  int tallest = 0, band = 0;
  for (int y = 0; y < height; ++y) {
    bool ink = false;
    for (int x = 0; x < width && !ink; ++x) {
      const COLORREF c = pixels[static_cast<size_t>(y * width + x)];
      ink = GetRValue(c) > 128 && GetRValue(c) - std::max(GetGValue(c), GetBValue(c)) > 60;
    }
    band = ink ? band + 1 : 0;
    tallest = std::max(tallest, band);
  }
  return tallest;
}

// ---- Where the text is drawn --------------------------------------------------------------

// The log's font as the program starts: the designs' 宋体, 9 pt, GB2312. (Wine answers
// WM_GETFONT from another process with no font, so the test makes the same one itself.)
LOGFONTW StartFont() {
  LOGFONTW face{};
  WindowDc screen(nullptr);
  face.lfHeight = -MulDiv(9, GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
  face.lfCharSet = GB2312_CHARSET;
  wcscpy_s(face.lfFaceName, L"宋体");
  return face;
}

// Measures the log's lines in its font: the height of a line and the width of a prefix.
class Layout {
 public:
  Layout() {
    CHECK(font_);
    CHECK(dc_);
    TEXTMETRICW metrics{};
    CHECK(GetTextMetricsW(dc_.get(), &metrics));
    lineHeight_ = metrics.tmHeight;
  }

  int LineHeight() const { return lineHeight_; }
  int Width(std::wstring_view text) const {
    SIZE size{};
    GetTextExtentPoint32W(dc_.get(), text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // The middle of the n-th line shown (from the top of the client area).
  int MiddleOfLine(int shown) const { return shown * lineHeight_ + lineHeight_ / 2; }

 private:
  static HFONT MakeFont() {
    const LOGFONTW face = StartFont();
    return CreateFontIndirectW(&face);
  }

  UniqueGdiObject font_{MakeFont()};
  UniqueMemoryDc dc_{CreateCompatibleDC(nullptr)};
  SelectedObject selected_{dc_.get(), font_.get()};
  int lineHeight_ = 0;
};

// Text controls keep a small margin left of the text; any of these is one.
constexpr int kLeastMargin = 0;
constexpr int kMostMargin = 8;

// The offsets within the line that a press at x may land on, for any margin in that range.
std::pair<size_t, size_t> OffsetsNear(const Layout& layout, std::wstring_view line, int x) {
  auto nearest = [&](int margin) {
    size_t best = 0;
    int bestDistance = INT_MAX;
    for (size_t at = 0; at <= line.size(); ++at) {
      const int distance = std::abs(margin + layout.Width(line.substr(0, at)) - x);
      if (distance < bestDistance) bestDistance = distance, best = at;
    }
    return best;
  };
  return {nearest(kMostMargin), nearest(kLeastMargin)};
}

std::string Part(const std::wstring& text, Selection s) { return Narrow(text.substr(s.Start, s.End - s.Start)); }

// The selection once it is the wanted one; the one there is, shown, when it does not become it.
void CheckSelectionBecomes(HWND log, Selection wanted) {
  WaitUntil([&] { return SelectionOf(log) == wanted; }, 5s);
  CHECK_EQ(SelectionOf(log), wanted);
}

int FirstShownLine(HWND log) {
  LRESULT first = -1;
  CHECK(Send(log, EM_GETFIRSTVISIBLELINE, 0, 0, &first));
  return static_cast<int>(first);
}

// The log after a short run, with the focus in it: a click into its empty first line.
struct ReadyLog {
  std::wstring Text;
  std::vector<Line> Shown;
};
ReadyLog ShortRunWithFocus(const Session& session) {
  RunToSummary(session);
  ReadyLog ready{WideText(session.Log), {}};
  ready.Shown = Lines(ready.Text);
  CHECK(ClickAt(session.Log, {2, 2}));
  CHECK(WaitUntil([&] { return HasFocus(session); }, 5s));
  // From the top, where the n-th line shown is the n-th line.
  CHECK(Chord({VK_CONTROL, VK_HOME}));
  CHECK(WaitUntil([&] { return SelectionOf(session.Log) == Selection{0, 0} && FirstShownLine(session.Log) == 0; }, 5s));
  return ready;
}

}  // namespace

// A run's lines, read whole: every line of the run, CR LF between them, and the length the
// window reports is that of the text it gives.
TESSIK_E2E_CASE(lines_read_whole) {
  Session session = Start(300, 4);
  RunToSummary(session);
  const std::string log = GetText(session.Log);
  CHECK(log.starts_with("\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n返回字节=30字节 消耗时间="));
  CHECK_EQ(Occurrences(log, "\r\n返回字节=30字节 消耗时间="), 4u);
  CHECK_CONTAINS(log, "\r\n数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)");
  CHECK_EQ(Occurrences(log, "\n"), Occurrences(log, "\r\n"));
  CHECK_EQ(Occurrences(log, "\r"), Occurrences(log, "\r\n"));
  CHECK_EQ(static_cast<size_t>(TextLength(session.Log)), Widen(log).size());

  // A screen reader reads the same text from the log's accessible object, as a text.
  const ComApartment apartment;
  const Accessible read = ReadAccessible(session.Log);
  CHECK_EQ(read.Role, ROLE_SYSTEM_TEXT);
  CHECK_EQ(read.Value, log);
}

// Selecting with the mouse, then Ctrl+C: a drag over part of a line, a double-click on a word,
// and a Shift+click that extends the selection to another line.
TESSIK_E2E_CASE(mouse_selects_and_copies) {
  Session session = Start(300, 4);
  const ReadyLog ready = ShortRunWithFocus(session);
  const Layout layout;
  const Line& target = ready.Shown[1];  // [目标主机IP地址：127.0.0.1]
  const Line& reply = ready.Shown[3];   // 返回字节=30字节 消耗时间=..毫秒 TTL=..
  CHECK(reply.Text.starts_with(L"返回字节="));

  // A drag from the line's left edge to the middle of its text.
  CHECK(EmptyTheClipboard());
  const int dragEnd = layout.Width(target.Text) / 2;
  CHECK(DragBetween(session.Log, {1, layout.MiddleOfLine(1)}, {dragEnd, layout.MiddleOfLine(1)}));
  const auto [least, most] = OffsetsNear(layout, target.Text, dragEnd);
  Selection dragged;
  CHECK(WaitUntil([&] { return (dragged = SelectionOf(session.Log)).End > target.Start; }, 5s));
  CHECK_EQ(dragged.Start, target.Start);
  CHECK_GE(dragged.End, target.Start + least);
  CHECK_LE(dragged.End, target.Start + most);
  CHECK_LT(dragged.End, target.Start + target.Text.size());
  CHECK(Chord({VK_CONTROL, 'C'}));
  CHECK_EQ(CopiedText(), Part(ready.Text, dragged));

  // A double-click on the reply's last word, "TTL=..".
  const size_t word = reply.Text.rfind(L' ') + 1;
  CHECK(EmptyTheClipboard());
  CHECK(DoubleClickAt(session.Log, {kMostMargin / 2 + layout.Width(reply.Text.substr(0, word + 2)), layout.MiddleOfLine(3)}));
  const Selection wordSelection{static_cast<DWORD>(reply.Start + word), static_cast<DWORD>(reply.Start + reply.Text.size())};
  CheckSelectionBecomes(session.Log, wordSelection);
  CHECK(Chord({VK_CONTROL, 'C'}));
  CHECK_EQ(CopiedText(), Part(ready.Text, wordSelection));
  CHECK(CopiedText().starts_with("TTL="));

  // A click at the target line's start, then Shift+click at the end of the reply line.
  CHECK(ClickAt(session.Log, {1, layout.MiddleOfLine(1)}));
  CheckSelectionBecomes(session.Log, {DWORD(target.Start), DWORD(target.Start)});
  CHECK(EmptyTheClipboard());
  CHECK(ClickAt(session.Log, {layout.Width(reply.Text) + kMostMargin + 20, layout.MiddleOfLine(3)}, true));
  const Selection extended{DWORD(target.Start), DWORD(reply.Start + reply.Text.size())};
  CheckSelectionBecomes(session.Log, extended);
  CHECK(Chord({VK_CONTROL, 'C'}));
  CHECK_EQ(CopiedText(), Narrow(ready.Text.substr(target.Start, reply.Start + reply.Text.size() - target.Start)));
}

// Selecting with the keyboard: Ctrl+A then Ctrl+C copies the whole log; Shift with the arrows,
// Home and End selects from the caret, and Ctrl+Insert copies it too.
TESSIK_E2E_CASE(keyboard_selects_and_copies) {
  Session session = Start(300, 4);
  const ReadyLog ready = ShortRunWithFocus(session);

  CHECK(EmptyTheClipboard());
  CHECK(Chord({VK_CONTROL, 'A'}));
  CHECK(WaitUntil([&] { return SelectionOf(session.Log) == Selection{0, DWORD(ready.Text.size())}; }, 5s));
  CHECK(Chord({VK_CONTROL, 'C'}));
  CHECK_EQ(CopiedText(), Narrow(ready.Text));

  const Line& target = ready.Shown[1];
  const Line& reply = ready.Shown[3];
  CHECK(reply.Text.starts_with(L"返回字节="));
  const std::wstring toReply = ready.Text.substr(target.Start, reply.Start - target.Start);
  struct Case {
    const char* name;
    std::vector<std::vector<WORD>> keys;  // from the caret at the start of the target line
    std::wstring copied;
  };
  const Case cases[] = {
      {"Shift+End", {{VK_SHIFT, VK_END}}, target.Text},
      {"Shift+Right x3", {{VK_SHIFT, VK_RIGHT}, {VK_SHIFT, VK_RIGHT}, {VK_SHIFT, VK_RIGHT}}, target.Text.substr(0, 3)},
      {"Shift+Down x2", {{VK_SHIFT, VK_DOWN}, {VK_SHIFT, VK_DOWN}}, toReply},
      {"Shift+Down x2, Shift+End", {{VK_SHIFT, VK_DOWN}, {VK_SHIFT, VK_DOWN}, {VK_SHIFT, VK_END}}, toReply + reply.Text},
      {"End, Shift+Home", {{VK_END}, {VK_SHIFT, VK_HOME}}, target.Text},
  };
  for (const Case& c : cases) {
    std::printf("keys: %s\n", c.name);
    CHECK(Chord({VK_CONTROL, VK_HOME}));
    CHECK(Chord({VK_DOWN}));
    CHECK(WaitUntil([&] { return SelectionOf(session.Log) == Selection{DWORD(target.Start), DWORD(target.Start)}; }, 5s));
    CHECK(EmptyTheClipboard());
    for (const auto& chord : c.keys) {
      if (chord.size() == 1) CHECK(Chord({chord[0]}));
      else CHECK(Chord({chord[0], chord[1]}));
    }
    const DWORD end = static_cast<DWORD>(target.Start + c.copied.size());
    const Selection wanted{DWORD(target.Start), end};
    CHECK(WaitUntil([&] {
      const Selection s = SelectionOf(session.Log);
      return std::min(s.Start, s.End) == wanted.Start && std::max(s.Start, s.End) == wanted.End;
    }, 5s));
    CHECK(Chord({VK_CONTROL, VK_INSERT}));
    CHECK_EQ(CopiedText(), Narrow(c.copied));
  }
}

// The log is editable: typing inserts at the caret, Backspace and Delete remove a character,
// Enter breaks the line, typing over a selection replaces it, Ctrl+X and Ctrl+V move text, and
// Ctrl+Z takes back the last edit.
TESSIK_E2E_CASE(typing_edits_the_log) {
  Session session = Start(300, 4);
  const ReadyLog ready = ShortRunWithFocus(session);
  std::wstring expected = ready.Text;
  const size_t at = ready.Shown[1].Start;  // the target line's start
  CHECK(Chord({VK_CONTROL, VK_HOME}));
  CHECK(Chord({VK_DOWN}));
  CHECK(WaitUntil([&] { return SelectionOf(session.Log) == Selection{DWORD(at), DWORD(at)}; }, 5s));

  auto settles = [&](const char* step) {
    std::printf("step: %s\n", step);
    WaitUntil([&] { return WideText(session.Log) == expected; }, 5s);
    CHECK_EQ(GetText(session.Log), Narrow(expected));
  };

  CHECK(Type(L"甲乙ab"));
  expected.insert(at, L"甲乙ab");
  settles("typed at the caret");
  CHECK(Chord({VK_BACK}));
  expected.erase(at + 3, 1);
  settles("Backspace");
  CHECK(Chord({VK_DELETE}));
  expected.erase(at + 3, 1);  // the target line's "["
  settles("Delete");
  CHECK(Chord({VK_RETURN}));
  expected.insert(at + 3, L"\r\n");
  settles("Enter");

  // Shift+Right twice from the new line's start, typed over.
  CHECK(Chord({VK_SHIFT, VK_RIGHT}));
  CHECK(Chord({VK_SHIFT, VK_RIGHT}));
  CHECK(Type(L"丙"));
  expected.replace(at + 5, 2, L"丙");
  settles("typed over a selection");

  // Cut the rest of that line, paste it at the end of the log.
  const size_t lineEnd = expected.find(L"\r\n", at + 5);
  const std::wstring moved = expected.substr(at + 6, lineEnd - (at + 6));
  CHECK(EmptyTheClipboard());
  CHECK(Chord({VK_SHIFT, VK_END}));
  CHECK(Chord({VK_CONTROL, 'X'}));
  expected.erase(at + 6, moved.size());
  settles("Ctrl+X");
  CHECK_EQ(CopiedText(), Narrow(moved));
  CHECK(Chord({VK_CONTROL, VK_END}));
  CHECK(Chord({VK_CONTROL, 'V'}));
  expected += moved;
  settles("Ctrl+V at the end");

  // A word typed at the start of the log, then taken back.
  const std::wstring beforeWord = expected;
  CHECK(Chord({VK_CONTROL, VK_HOME}));
  CHECK(Type(L"丁x"));
  expected.insert(0, L"丁x");
  settles("typed at the start");
  CHECK(Chord({VK_CONTROL, 'Z'}));
  expected = beforeWord;
  settles("Ctrl+Z");
}

// 清屏 empties the log; the next run's lines then start on its first line.
TESSIK_E2E_CASE(clear_empties_the_log) {
  Session session = Start(300, 3);
  RunToSummary(session);
  CHECK_GT(TextLength(session.Log), 0);
  CHECK(ClickAndWait(session.Button("清屏")));
  CHECK_EQ(TextLength(session.Log), 0);
  CHECK_EQ(GetText(session.Log), "");
  Pause(300ms);
  CHECK_EQ(TextLength(session.Log), 0);

  RunToSummary(session);
  const std::string log = GetText(session.Log);
  CHECK(log.starts_with("\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n返回字节=30字节"));
  CHECK_EQ(Occurrences(log, "目标主机"), 1u);
  CHECK_EQ(static_cast<size_t>(TextLength(session.Log)), Widen(log).size());
}

// The font chosen in the settings dialog's font chooser is the log's once 确定 is pressed: the
// text already there and the lines after are drawn in it. (Wine answers WM_GETFONT from another
// process with no font, so the test reads the size off the screen.)
TESSIK_E2E_CASE(log_font_applies) {
  Session session = Start(300, 3);
  RunToSummary(session);
  const int before = InkHeight(session.Log);
  std::printf("ink height before: %d\n", before);
  CHECK_GT(before, 0);

  CHECK(Click(session.Button("设置")));
  SettingsDialog dialog = FindSettingsDialog(session.Program);
  CHECK(Click(dialog.Button("字体设置")));
  HWND chooser = nullptr;
  CHECK(WaitUntil([&] {
    chooser = FindTopWindow(session.Program.Id(), "", kDialogClass);
    return chooser != nullptr && chooser != dialog.Window && IsVisible(chooser);
  }, 10s));
  HWND sizes = FindChildById(chooser, 0x472);  // the chooser's list of sizes
  CHECK(sizes != nullptr);
  const auto sizeNames = ComboItems(sizes);
  const auto twenty = std::find(sizeNames.begin(), sizeNames.end(), "20");
  CHECK(twenty != sizeNames.end());
  CHECK(ComboSelect(sizes, static_cast<int>(twenty - sizeNames.begin())));
  CHECK(PressDialogButton(chooser, IDOK));
  CHECK(WaitGone(chooser, 5s));
  CHECK(WaitUntil([&] { return IsEnabled(dialog.Window); }, 5s));
  CHECK(Click(dialog.Button("确定")));
  CHECK(WaitUntil([&] { return !IsVisible(dialog.Window); }, 5s));

  const int after = InkHeight(session.Log);
  std::printf("ink height at 20 pt: %d\n", after);
  CHECK_GE(after * 10, before * 18);  // 20 pt against 9 pt
  CHECK(ClickAndWait(session.Button("清屏")));
  RunToSummary(session);
  CHECK_GE(InkHeight(session.Log) * 10, before * 18);
}

// After many lines the view is at the end; scrolled up by the user with the wheel, it comes back
// to the end with the next line written.
TESSIK_E2E_CASE(view_follows_the_end) {
  Session session = Start(10, 60);
  const Layout layout;
  RECT client{};
  GetClientRect(session.Log, &client);
  const int shownLines = client.bottom / layout.LineHeight();
  auto firstShown = [&] { return FirstShownLine(session.Log); };
  // The last line (the empty one after the last line break, where the caret is) is shown at the bottom.
  auto atEnd = [&] {
    const int lines = static_cast<int>(Lines(WideText(session.Log)).size());
    const int first = firstShown();
    return first > 0 && first >= lines - shownLines - 1 && first < lines;
  };
  RunToSummary(session);
  const int linesAfterRun = static_cast<int>(Lines(WideText(session.Log)).size());
  std::printf("lines %d, shown %d, first shown %d\n", linesAfterRun, shownLines, firstShown());
  CHECK_GT(linesAfterRun, 3 * shownLines);
  CHECK(WaitUntil(atEnd, 3s));

  // The wheel over the log, as far up as it goes.
  CHECK(MoveTo(OnScreen(session.Log, {client.right / 2, client.bottom / 2})));
  for (int notch = 0; notch < 40; ++notch) CHECK(Inject({Mouse(MOUSEEVENTF_WHEEL, {}, WHEEL_DELTA)}));
  CHECK(WaitUntil([&] { return firstShown() == 0; }, 5s));
  Pause(300ms);
  CHECK_EQ(firstShown(), 0);

  RunToSummary(session);
  CHECK_GT(static_cast<int>(Lines(WideText(session.Log)).size()), linesAfterRun);
  CHECK(WaitUntil(atEnd, 3s));
  std::printf("after the next run: first shown %d\n", firstShown());
}
