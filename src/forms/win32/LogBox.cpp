#include "forms/win32/LogBox.h"

#include <imm.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "forms/win32/TextAccessible.h"
#include "win32/ProcAddress.h"
#include "win32/ScopeExit.h"
#include "win32/ScopedDc.h"
#include "win32/Window.h"

namespace forms::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the log box's text is UTF-16 on both sides");

namespace {

using tessik::win32::ScopedGetDc;
using tessik::win32::ScopedSelectObject;

constexpr wchar_t kClassName[] = L"TMemo";
constexpr UINT_PTR kDragTimer = 1;
constexpr UINT kDragTimerMs = 100;
constexpr WPARAM kEscapeKey = 0x1B;  // VK_ESCAPE, a name the form layer keeps for its own

std::u16string_view AsText(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

bool KeyDown(int key) { return ::GetKeyState(key) < 0; }

// The context menu's commands.
enum MenuCommand : UINT { kUndo = 1, kCut, kCopy, kPaste, kDelete, kSelectAll };

// The clipboard, open for the length of a scope.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) noexcept : open_(::OpenClipboard(owner) != FALSE) {}
  ~OpenClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  bool open_;
};

// The left and right margins an edit control gives itself for `font`: asked of one, as they
// come from the font's glyphs in ways of the system's own.
std::pair<int, int> EditMargins(HWND parent, HFONT font, SIZE client) {
  if (!font) return {0, 0};  // the system font is no outline font: none
  tessik::win32::UniqueHwnd probe(::CreateWindowExW(WS_EX_NOPARENTNOTIFY, L"EDIT", L"", WS_CHILD | ES_MULTILINE, 0, 0, client.cx,
                                                    client.cy, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (!probe) return {1, 1};
  ::SendMessageW(probe.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  const auto margins = static_cast<DWORD>(::SendMessageW(probe.get(), EM_GETMARGINS, 0, 0));
  return {LOWORD(margins), HIWORD(margins)};
}

}  // namespace

// The visual style's look of an edit control's client edge, drawn as the edit control of the
// program's manifest draws it. uxtheme is looked up, not linked: the manifest's controls have
// it loaded already; where it is not, or no style is active, the system draws the plain edge.
class LogBox::EditTheme {
 public:
  explicit EditTheme(HWND window) {
    const HMODULE uxtheme = ::GetModuleHandleW(L"uxtheme.dll");
    if (!uxtheme) return;
    using Open = HTHEME(WINAPI*)(HWND, LPCWSTR);
    open_ = tessik::win32::ProcAddress<Open>(uxtheme, "OpenThemeData");
    close_ = tessik::win32::ProcAddress<Close>(uxtheme, "CloseThemeData");
    draw_ = tessik::win32::ProcAddress<Draw>(uxtheme, "DrawThemeBackground");
    transparent_ = tessik::win32::ProcAddress<Transparent>(uxtheme, "IsThemeBackgroundPartiallyTransparent");
    parent_ = tessik::win32::ProcAddress<Parent>(uxtheme, "DrawThemeParentBackground");
    if (open_ && close_ && draw_ && transparent_ && parent_) theme_ = open_(window, L"Edit");
  }
  ~EditTheme() {
    if (theme_) close_(theme_);
  }
  EditTheme(const EditTheme&) = delete;
  EditTheme& operator=(const EditTheme&) = delete;

  // Draws the edge and hands the rest of the frame (the scroll bar) to the system; false
  // when there is no style to draw it with.
  bool PaintFrame(HWND window, HRGN region) const {
    if (!theme_ || !(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) return false;
    const int state = !::IsWindowEnabled(window) ? ETS_DISABLED : ::GetFocus() == window ? ETS_FOCUSED : ETS_NORMAL;
    RECT at{};
    ::GetWindowRect(window, &at);
    const int edgeX = ::GetSystemMetrics(SM_CXEDGE), edgeY = ::GetSystemMetrics(SM_CYEDGE);
    const tessik::win32::UniqueRegion inside(
        ::CreateRectRgn(at.left + edgeX, at.top + edgeY, at.right - edgeX, at.bottom - edgeY));
    if (inside && region != reinterpret_cast<HRGN>(1)) ::CombineRgn(inside.get(), inside.get(), region, RGN_AND);
    ::OffsetRect(&at, -at.left, -at.top);
    if (const HDC dc = ::GetDCEx(window, region, DCX_WINDOW | DCX_INTERSECTRGN)) {
      if (transparent_(theme_, EP_EDITTEXT, state)) parent_(window, dc, &at);
      draw_(theme_, dc, EP_EDITTEXT, state, &at, nullptr);
      ::ReleaseDC(window, dc);
    }
    // The system draws the rest of the frame (the scroll bar) inside the edge.
    ::DefWindowProcW(window, WM_NCPAINT, reinterpret_cast<WPARAM>(inside ? inside.get() : region), 0);
    return true;
  }

 private:
  using Close = HRESULT(WINAPI*)(HTHEME);
  using Draw = HRESULT(WINAPI*)(HTHEME, HDC, int, int, LPCRECT, LPCRECT);
  using Transparent = BOOL(WINAPI*)(HTHEME, int, int);
  using Parent = HRESULT(WINAPI*)(HWND, HDC, LPCRECT);
  HTHEME(WINAPI* open_)(HWND, LPCWSTR) = nullptr;
  Close close_ = nullptr;
  Draw draw_ = nullptr;
  Transparent transparent_ = nullptr;
  Parent parent_ = nullptr;
  HTHEME theme_ = nullptr;
};

const wchar_t* LogBox::ClassName(HINSTANCE instance) {
  const tessik::win32::WindowClassLook look{CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_IBEAM), nullptr};
  const auto registration =
      tessik::win32::EnsureWindowClass(instance, kClassName, &tessik::win32::WindowProcedure<LogBox>, look);
  return registration == tessik::win32::ClassRegistration::Failed ? nullptr : kClassName;
}

LogBox::LogBox() : text_(*this) {}

LogBox::~LogBox() {
  if (measureDc_ && measureDcFont_) ::SelectObject(measureDc_.get(), measureDcFont_);
  if (!window_) return;
  if (dragging_) ::KillTimer(window_, kDragTimer);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

// Measuring ---------------------------------------------------------------------------------

void LogBox::Extents(std::u16string_view text, std::vector<int>& ends) {
  ends.assign(text.size(), 0);
  if (!measureDc_) {
    for (std::size_t i = 0; i < text.size(); ++i) ends[i] = static_cast<int>(i + 1) * 8;
    return;
  }
  int x = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\t') ++end;
    if (end > start) {
      scratch_.resize(end - start);
      SIZE size{};
      if (!::GetTextExtentExPointW(measureDc_.get(), AsWide(text.data() + start), static_cast<int>(end - start), 0,
                                   nullptr, scratch_.data(), &size))
        std::fill(scratch_.begin(), scratch_.end(), 0);
      for (std::size_t i = start; i < end; ++i) ends[i] = x + scratch_[i - start];
      x = ends[end - 1];
    }
    if (end < text.size()) {  // a tab: to the next stop
      x = (x / tabWidth_ + 1) * tabWidth_;
      ends[end] = x;
      ++end;
    }
    start = end;
  }
}

// Layout ------------------------------------------------------------------------------------

void LogBox::SetFont(HFONT font, bool redraw) {
  font_ = font;
  if (!measureDc_) {
    measureDc_.reset(::CreateCompatibleDC(nullptr));
    if (!measureDc_) return;
  }
  const HGDIOBJ previous = ::SelectObject(measureDc_.get(), font ? font : ::GetStockObject(SYSTEM_FONT));
  if (!measureDcFont_) measureDcFont_ = previous;
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(measureDc_.get(), &metrics);
  lineHeight_ = std::max(1, static_cast<int>(metrics.tmHeight));
  charWidth_ = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
  tabWidth_ = std::max(1, 8 * static_cast<int>(metrics.tmAveCharWidth));
  std::tie(leftMargin_, rightMargin_) = EditMargins(window_, font, client_);
  text_.SetWrapWidth(0);  // wrapped again at the width below, once
  Relayout();
  if (focused_) {
    ::CreateCaret(window_, nullptr, 1, lineHeight_);
    PlaceCaret();
    ::ShowCaret(window_);
  }
  if (redraw) ::InvalidateRect(window_, nullptr, FALSE);
}

void LogBox::Relayout() {
  const std::size_t caretRow = text_.RowOf(text_.Caret());
  const bool caretInView = caretRow >= firstRow_ && caretRow < firstRow_ + static_cast<std::size_t>(VisibleRows());
  RECT client{};
  ::GetClientRect(window_, &client);
  client_ = {client.right, client.bottom};
  // The text's rectangle as an edit control places it: a pixel in from a client edge (and
  // from its top and bottom when a row and those fit), then the margins; whole rows only.
  RECT format = client;
  if (::GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) {
    ++format.left;
    --format.right;
    if (format.bottom - format.top >= lineHeight_ + 2) {
      ++format.top;
      --format.bottom;
    }
  }
  format.left += leftMargin_;
  format.right = std::max(format.right - rightMargin_, format.left + charWidth_);
  format.bottom = format.top + std::max(1, static_cast<int>((format.bottom - format.top) / lineHeight_)) * lineHeight_;
  format_ = format;
  text_.SetWrapWidth(format_.right - format_.left);
  firstRow_ = std::min(firstRow_, LastFirstRow());
  if (caretInView) ScrollCaret();
  scrollBarStale_ = true;
}

int LogBox::VisibleRows() const { return std::max(1, static_cast<int>((format_.bottom - format_.top) / lineHeight_)); }

std::size_t LogBox::LastFirstRow() const {
  const std::size_t rows = text_.Rows();
  const auto visible = static_cast<std::size_t>(VisibleRows());
  return rows > visible ? rows - visible : 0;
}

void LogBox::ScrollTo(std::size_t firstRow) {
  firstRow = std::min(firstRow, LastFirstRow());
  if (firstRow == firstRow_) return;
  firstRow_ = firstRow;
  scrollBarStale_ = true;
  ::InvalidateRect(window_, nullptr, FALSE);
  PlaceCaret();
}

void LogBox::ScrollBy(long long rows) {
  ScrollTo(static_cast<std::size_t>(std::max<long long>(0, static_cast<long long>(firstRow_) + rows)));
}

void LogBox::ScrollCaret() {
  const std::size_t row = text_.RowOf(text_.Caret());
  const auto visible = static_cast<std::size_t>(VisibleRows());
  std::size_t first = firstRow_;
  if (row < first) first = row;
  else if (row >= first + visible) first = row - visible + 1;
  if (first != firstRow_) {
    firstRow_ = first;
    scrollBarStale_ = true;
    ::InvalidateRect(window_, nullptr, FALSE);
  }
}

void LogBox::UpdateScrollBar() {
  scrollBarStale_ = false;
  // Setting a range would give a window without the style a scroll bar.
  if (!(::GetWindowLongPtrW(window_, GWL_STYLE) & WS_VSCROLL)) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = static_cast<int>(std::min<std::size_t>(text_.Rows(), INT_MAX) - 1);
  info.nPage = static_cast<UINT>(VisibleRows());
  info.nPos = static_cast<int>(std::min<std::size_t>(firstRow_, INT_MAX));
  // Drawing the scroll bar costs more than all the rest of a paint (3.5 ms under Wine): it
  // is drawn only when its thumb or its state moved, which on a long log is seldom.
  ::SetScrollInfo(window_, SB_VERT, &info, FALSE);
  SCROLLBARINFO bar{};
  bar.cbSize = sizeof bar;
  if (!::GetScrollBarInfo(window_, OBJID_VSCROLL, &bar)) {
    ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
    return;
  }
  const ThumbLook look{bar.xyThumbTop, bar.xyThumbBottom, bar.rgstate[0], bar.rcScrollBar.bottom - bar.rcScrollBar.top};
  if (look == shownThumb_) return;
  shownThumb_ = look;
  ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

void LogBox::Changed() {
  // The scroll bar follows at the next paint, once for all the changes before it.
  scrollBarStale_ = true;
  ::InvalidateRect(window_, nullptr, FALSE);
  PlaceCaret();
}

POINT LogBox::PositionOf(std::size_t offset) {
  const std::size_t row = text_.RowOf(offset);
  const std::size_t start = text_.RowStart(row);
  const std::size_t column = std::min(offset - start, text_.RowLength(row));
  int x = 0;
  if (column > 0) {
    std::vector<int> ends;
    Extents({text_.Text().data() + start, column}, ends);
    x = ends.back();
  }
  const auto y = format_.top + (static_cast<long long>(row) - static_cast<long long>(firstRow_)) * lineHeight_;
  return {TextLeft() + x, static_cast<LONG>(std::clamp<long long>(y, -30000, 30000))};
}

std::size_t LogBox::OffsetInRow(std::size_t row, int x) {
  const std::size_t start = text_.RowStart(row);
  const std::size_t length = text_.RowLength(row);
  if (length == 0) return start;
  std::vector<int> ends;
  Extents({text_.Text().data() + start, length}, ends);
  const int at = x - TextLeft();
  int before = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (at < (before + ends[i]) / 2 + (before + ends[i]) % 2) return start + i;
    before = ends[i];
  }
  return start + length;
}

std::size_t LogBox::OffsetAt(int x, int y) {
  y -= format_.top;
  const long long rowInView = y < 0 ? -1 - (-1 - y) / lineHeight_ : y / lineHeight_;
  const long long row = std::clamp<long long>(static_cast<long long>(firstRow_) + rowInView, 0,
                                              static_cast<long long>(text_.Rows()) - 1);
  return OffsetInRow(static_cast<std::size_t>(row), x);
}

// Painting ----------------------------------------------------------------------------------

void LogBox::Paint() {
  if (scrollBarStale_) UpdateScrollBar();
  PAINTSTRUCT paint{};
  const HDC dc = ::BeginPaint(window_, &paint);
  if (!dc) return;
  // The parent chooses the colours as for an edit control: text and background in the DC,
  // the background's brush returned.
  auto background = reinterpret_cast<HBRUSH>(::SendMessageW(::GetParent(window_), WM_CTLCOLOREDIT,
                                                            reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(window_)));
  if (!background) {
    background = ::GetSysColorBrush(COLOR_WINDOW);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
  }
  if (!::IsWindowEnabled(window_)) ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  // Every pixel is painted once, each row's text with its background in one call: no flicker
  // without a back buffer (which would cost a bitmap the size of the window).
  const RECT& all = paint.rcPaint;
  const RECT around[] = {{all.left, all.top, all.right, format_.top},
                         {all.left, format_.bottom, all.right, all.bottom},
                         {all.left, format_.top, format_.left, format_.bottom},
                         {format_.right, format_.top, all.right, format_.bottom}};
  for (const RECT& strip : around) {
    RECT part{};
    if (::IntersectRect(&part, &strip, &all)) ::FillRect(dc, &part, background);
  }
  const ScopedSelectObject font(dc, font_ ? static_cast<HGDIOBJ>(font_) : ::GetStockObject(SYSTEM_FONT));
  // Text only inside the text's rectangle, as an edit control draws it: no part of a row
  // below the last whole one.
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, format_.left, format_.top, format_.right, format_.bottom);
  const auto top = static_cast<std::size_t>(std::max<LONG>(0, all.top - format_.top) / lineHeight_);
  const auto bottom = static_cast<std::size_t>(
      (std::max<LONG>(0, std::min(all.bottom, format_.bottom) - format_.top) + lineHeight_ - 1) / lineHeight_);
  for (std::size_t inView = top; inView < bottom; ++inView) {
    const int y = format_.top + static_cast<int>(inView) * lineHeight_;
    if (firstRow_ + inView < text_.Rows()) {
      PaintRow(dc, firstRow_ + inView, y, background);
    } else {
      const RECT empty{format_.left, y, format_.right, y + lineHeight_};
      ::FillRect(dc, &empty, background);
    }
  }
  ::RestoreDC(dc, saved);
  ::EndPaint(window_, &paint);
}

void LogBox::PaintRow(HDC dc, std::size_t row, int y, HBRUSH background) {
  const std::size_t start = text_.RowStart(row);
  const std::size_t length = text_.RowLength(row);
  const std::u16string_view text(text_.Text().data() + start, length);
  std::vector<int> ends;
  Extents(text, ends);
  // The selection shows only while the box has the focus, as an edit control's does.
  std::size_t from = length, to = length;
  if (focused_ && text_.HasSelection()) {
    from = std::clamp(text_.SelectionStart(), start, start + length) - start;
    to = std::clamp(text_.SelectionEnd(), start, start + length) - start;
  }
  DrawRun(dc, text, ends, 0, from, y, background);
  if (from < to) {
    const COLORREF ink = ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
    const COLORREF paper = ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
    DrawRun(dc, text, ends, from, to, y, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    ::SetTextColor(dc, ink);
    ::SetBkColor(dc, paper);
  }
  DrawRun(dc, text, ends, to, length, y, background);
  const RECT rest{TextLeft() + (length > 0 ? ends[length - 1] : 0), y, format_.right, y + lineHeight_};
  if (rest.left < rest.right) ::FillRect(dc, &rest, background);
}

// Characters [from, to) of a row: each run between tabs drawn on its background in one
// call, a tab's gap filled with `background`.
void LogBox::DrawRun(HDC dc, std::u16string_view row, const std::vector<int>& ends, std::size_t from, std::size_t to,
                     int y, HBRUSH background) {
  const auto x = [&](std::size_t at) { return TextLeft() + (at > 0 ? ends[at - 1] : 0); };
  while (from < to) {
    std::size_t end = from;
    while (end < to && row[end] != u'\t') ++end;
    if (end > from) {
      const RECT cell{x(from), y, x(end), y + lineHeight_};
      ::ExtTextOutW(dc, cell.left, y, ETO_OPAQUE, &cell, AsWide(row.data() + from), static_cast<UINT>(end - from),
                    nullptr);
    }
    if (end < to) {  // a tab draws nothing but its gap
      const RECT gap{x(end), y, x(end + 1), y + lineHeight_};
      ::FillRect(dc, &gap, background);
      ++end;
    }
    from = end;
  }
}

// Caret -------------------------------------------------------------------------------------

void LogBox::PlaceCaret() {
  if (!focused_) return;
  const POINT at = PositionOf(text_.Caret());
  ::SetCaretPos(at.x, at.y);
}

// Where the input method shows what is being composed: at the caret. imm32 is looked up
// only when a composition starts; it is loaded with user32 wherever input methods exist.
void LogBox::PlaceComposition() {
  const HMODULE imm = ::GetModuleHandleW(L"imm32.dll");
  if (!imm) return;
  using GetContext = HIMC(WINAPI*)(HWND);
  using SetWindow = BOOL(WINAPI*)(HIMC, LPCOMPOSITIONFORM);
  using ReleaseContext = BOOL(WINAPI*)(HWND, HIMC);
  const auto getContext = tessik::win32::ProcAddress<GetContext>(imm, "ImmGetContext");
  const auto setWindow = tessik::win32::ProcAddress<SetWindow>(imm, "ImmSetCompositionWindow");
  const auto releaseContext = tessik::win32::ProcAddress<ReleaseContext>(imm, "ImmReleaseContext");
  if (!getContext || !setWindow || !releaseContext) return;
  const HIMC context = getContext(window_);
  if (!context) return;
  COMPOSITIONFORM form{};
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = PositionOf(text_.Caret());
  setWindow(context, &form);
  releaseContext(window_, context);
}

// Editing -----------------------------------------------------------------------------------

void LogBox::Append(std::wstring_view text) {
  text_.Append(AsText(text));
  ScrollCaret();
  Changed();
}

void LogBox::UserReplace(std::u16string_view text) {
  text_.ReplaceSelection(text, true);
  modified_ = true;
  ScrollCaret();
  Changed();
}

void LogBox::MoveCaret(std::size_t caret, bool extend) {
  text_.Select(extend ? text_.Anchor() : caret, caret);
  ScrollCaret();
  Changed();
}

std::size_t LogBox::Backward(std::size_t offset) const {
  const std::u16string& text = text_.Text();
  if (offset == 0) return 0;
  if (offset >= 2 && text[offset - 2] == u'\r' && text[offset - 1] == u'\n') return offset - 2;
  return offset - 1;
}

std::size_t LogBox::Forward(std::size_t offset) const {
  const std::u16string& text = text_.Text();
  if (offset >= text.size()) return text.size();
  if (offset + 1 < text.size() && text[offset] == u'\r' && text[offset + 1] == u'\n') return offset + 2;
  return offset + 1;
}

std::size_t LogBox::WordBackward(std::size_t offset) const {
  const std::size_t line = text_.LineOf(offset);
  const std::size_t start = text_.LineStart(line);
  if (offset == start) return Backward(offset);
  const std::u16string_view text = text_.Line(line);
  std::size_t at = offset - start - 1;
  while (at > 0 && !WordStartsAt(text, at)) --at;
  return start + at;
}

std::size_t LogBox::WordForward(std::size_t offset) const {
  const std::size_t line = text_.LineOf(offset);
  const std::size_t start = text_.LineStart(line);
  const std::u16string_view text = text_.Line(line);
  if (offset - start >= text.size()) return Forward(offset);
  std::size_t at = offset - start + 1;
  while (at < text.size() && !WordStartsAt(text, at)) ++at;
  return start + at;
}

void LogBox::OnKeyDown(WPARAM key) {
  const bool shift = KeyDown(VK_SHIFT);
  const bool control = KeyDown(VK_CONTROL);
  const std::size_t caret = text_.Caret();
  switch (key) {
    case VK_LEFT: MoveCaret(control ? WordBackward(caret) : Backward(caret), shift); break;
    case VK_RIGHT: MoveCaret(control ? WordForward(caret) : Forward(caret), shift); break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      const std::size_t row = text_.RowOf(caret);
      const std::size_t step = key == VK_UP || key == VK_DOWN ? 1 : static_cast<std::size_t>(VisibleRows());
      const bool up = key == VK_UP || key == VK_PRIOR;
      const std::size_t target = up ? (row > step ? row - step : 0) : std::min(row + step, text_.Rows() - 1);
      const int x = PositionOf(caret).x;
      if (key == VK_PRIOR) ScrollBy(-static_cast<long long>(step));
      if (key == VK_NEXT) ScrollBy(static_cast<long long>(step));
      MoveCaret(OffsetInRow(target, x), shift);
      break;
    }
    case VK_HOME:
      MoveCaret(control ? 0 : text_.RowStart(text_.RowOf(caret)), shift);
      break;
    case VK_END: {
      const std::size_t row = text_.RowOf(caret);
      MoveCaret(control ? text_.Length() : text_.RowStart(row) + text_.RowLength(row), shift);
      break;
    }
    case VK_DELETE:
      if (shift) Cut();
      else if (text_.HasSelection()) Clear();
      else if (caret < text_.Length()) {
        text_.Select(caret, Forward(caret));
        UserReplace({});
      }
      break;
    case VK_INSERT:
      if (control) Copy();
      else if (shift) Paste();
      break;
    case 'A':
      if (control) SelectAll();
      break;
    default: break;
  }
}

void LogBox::OnChar(wchar_t c) {
  switch (c) {
    case 0x03: Copy(); return;      // Ctrl+C
    case 0x16: Paste(); return;     // Ctrl+V
    case 0x18: Cut(); return;       // Ctrl+X
    case 0x1A: Undo(); return;      // Ctrl+Z
    case L'\b': {
      if (!text_.HasSelection()) {
        const std::size_t caret = text_.Caret();
        if (caret == 0) return;
        text_.Select(Backward(caret), caret);
      }
      UserReplace({});
      return;
    }
    case L'\r':
    case L'\n': UserReplace(u"\r\n"); return;
    case L'\t': UserReplace(u"\t"); return;
    default:
      if (c < 0x20 || c == 0x7F) return;  // other control keys type nothing
      {
        const char16_t typed = static_cast<char16_t>(c);
        UserReplace({&typed, 1});
      }
  }
}

void LogBox::Undo() {
  text_.Undo();
  modified_ = true;
  ScrollCaret();
  Changed();
}

void LogBox::Copy() {
  if (!text_.HasSelection()) return;
  const std::u16string_view selected = text_.Selected();
  tessik::win32::UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, (selected.size() + 1) * sizeof(wchar_t)));
  if (!memory) return;
  if (void* to = ::GlobalLock(memory.get())) {
    std::memcpy(to, selected.data(), selected.size() * sizeof(wchar_t));
    static_cast<wchar_t*>(to)[selected.size()] = L'\0';
    ::GlobalUnlock(memory.get());
  } else {
    return;
  }
  const OpenClipboardScope clipboard(window_);
  if (!clipboard || !::EmptyClipboard()) return;
  if (::SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();  // the clipboard's now
}

void LogBox::Cut() {
  if (!text_.HasSelection()) return;
  Copy();
  Clear();
}

void LogBox::Paste() {
  std::u16string pasted;
  {
    const OpenClipboardScope clipboard(window_);
    if (!clipboard) return;
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (!data) return;
    const auto* from = static_cast<const wchar_t*>(::GlobalLock(data));
    if (!from) return;
    const tessik::win32::ScopeExit unlock([data] { ::GlobalUnlock(data); });
    const std::size_t capacity = ::GlobalSize(data) / sizeof(wchar_t);
    const std::size_t length = std::find(from, from + capacity, L'\0') - from;
    pasted.assign(reinterpret_cast<const char16_t*>(from), length);
  }
  UserReplace(pasted);
}

void LogBox::Clear() {
  if (text_.HasSelection()) UserReplace({});
}

void LogBox::SelectAll() {
  text_.Select(0, text_.Length());
  Changed();
}

void LogBox::ShowContextMenu(LPARAM at) {
  if (!focused_) ::SetFocus(window_);
  POINT where{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (where.x == -1 && where.y == -1) {  // from the keyboard: beside the caret
    where = PositionOf(text_.Caret());
    where.y += lineHeight_;
    ::ClientToScreen(window_, &where);
  }
  tessik::win32::UniqueMenu menu(::CreatePopupMenu());
  if (!menu) return;
  const bool selected = text_.HasSelection();
  const bool pasteable = ::IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
  const bool all = text_.SelectionStart() == 0 && text_.SelectionEnd() == text_.Length();
  const auto item = [&](UINT command, const wchar_t* label, bool enabled) {
    ::AppendMenuW(menu.get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), command, label);
  };
  item(kUndo, L"撤消(&U)", text_.CanUndo());
  ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  item(kCut, L"剪切(&T)", selected);
  item(kCopy, L"复制(&C)", selected);
  item(kPaste, L"粘贴(&P)", pasteable);
  item(kDelete, L"删除(&D)", selected);
  ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  item(kSelectAll, L"全选(&A)", !all);
  const auto command = static_cast<UINT>(::TrackPopupMenu(
      menu.get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, where.x, where.y, 0, window_, nullptr));
  switch (command) {
    case kUndo: Undo(); break;
    case kCut: Cut(); break;
    case kCopy: Copy(); break;
    case kPaste: Paste(); break;
    case kDelete: Clear(); break;
    case kSelectAll: SelectAll(); break;
    default: break;
  }
}

// Mouse -------------------------------------------------------------------------------------

void LogBox::OnButtonDown(int x, int y, bool extend) {
  if (!focused_) ::SetFocus(window_);
  const std::size_t at = OffsetAt(x, y);
  text_.Select(extend ? text_.Anchor() : at, at);
  dragging_ = true;
  dragAt_ = {x, y};
  ::SetCapture(window_);
  ::SetTimer(window_, kDragTimer, kDragTimerMs, nullptr);
  ScrollCaret();
  Changed();
}

void LogBox::OnDrag(int x, int y) {
  dragAt_ = {x, y};
  const std::size_t at = OffsetAt(x, std::clamp<int>(y, format_.top, format_.bottom - 1));
  if (at == text_.Caret()) return;
  text_.Select(text_.Anchor(), at);
  Changed();
}

// While the pointer is above or below the box during a drag, the view moves a row per tick
// and the selection with it.
void LogBox::OnDragTimer() {
  if (!dragging_) return;
  if (dragAt_.y < format_.top) ScrollBy(-1);
  else if (dragAt_.y >= format_.bottom) ScrollBy(1);
  else return;
  const std::size_t at = OffsetAt(dragAt_.x, std::clamp<int>(dragAt_.y, format_.top, format_.bottom - 1));
  text_.Select(text_.Anchor(), at);
  Changed();
}

void LogBox::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  ::KillTimer(window_, kDragTimer);
}

void LogBox::OnWheel(int delta) {
  UINT linesPerNotch = 3;
  ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &linesPerNotch, 0);
  wheelDelta_ += delta;
  const int notches = wheelDelta_ / WHEEL_DELTA;
  if (notches == 0) return;
  wheelDelta_ -= notches * WHEEL_DELTA;
  const long long rows = linesPerNotch == WHEEL_PAGESCROLL ? VisibleRows() : static_cast<long long>(linesPerNotch);
  ScrollBy(-notches * rows);
}

void LogBox::OnScroll(WORD request) {
  const long long page = VisibleRows();
  switch (request) {
    case SB_LINEUP: ScrollBy(-1); break;
    case SB_LINEDOWN: ScrollBy(1); break;
    case SB_PAGEUP: ScrollBy(-page); break;
    case SB_PAGEDOWN: ScrollBy(page); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(LastFirstRow()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (::GetScrollInfo(window_, SB_VERT, &info)) ScrollTo(static_cast<std::size_t>(std::max(0, info.nTrackPos)));
      break;
    }
    default: break;
  }
  if (scrollBarStale_) UpdateScrollBar();
}

// Messages ----------------------------------------------------------------------------------

LRESULT LogBox::GetText(WPARAM capacity, LPARAM buffer) const {
  auto* to = reinterpret_cast<wchar_t*>(buffer);
  if (!to || capacity == 0) return 0;
  const std::size_t count = std::min<std::size_t>(text_.Length(), capacity - 1);
  std::memcpy(to, text_.Text().data(), count * sizeof(wchar_t));
  to[count] = L'\0';
  return static_cast<LRESULT>(count);
}

LRESULT LogBox::GetSelection(WPARAM from, LPARAM to) const {
  const std::size_t start = text_.SelectionStart();
  const std::size_t end = text_.SelectionEnd();
  if (auto* out = reinterpret_cast<DWORD*>(from)) *out = static_cast<DWORD>(start);
  if (auto* out = reinterpret_cast<DWORD*>(to)) *out = static_cast<DWORD>(end);
  if (start > 0xFFFF || end > 0xFFFF) return -1;
  return MAKELRESULT(start, end);
}

// For -1: the characters not selected on the rows the selection touches; else the length of
// the row that holds the character.
LRESULT LogBox::RowLengthAround(WPARAM index) const {
  if (static_cast<int>(index) == -1) {
    const std::size_t first = text_.RowOf(text_.SelectionStart());
    const std::size_t last = text_.RowOf(text_.SelectionEnd());
    const std::size_t before = text_.SelectionStart() - text_.RowStart(first);
    const std::size_t lastEnd = text_.RowStart(last) + text_.RowLength(last);
    const std::size_t after = lastEnd > text_.SelectionEnd() ? lastEnd - text_.SelectionEnd() : 0;
    return static_cast<LRESULT>(before + after);
  }
  // Past the end: the last row's, as the edit control answers.
  return static_cast<LRESULT>(text_.RowLength(text_.RowOf(std::min<std::size_t>(index, text_.Length()))));
}

LRESULT LogBox::GetRow(WPARAM row, LPARAM buffer) const {
  auto* to = reinterpret_cast<wchar_t*>(buffer);
  if (!to || row >= text_.Rows()) return 0;
  WORD capacity = 0;
  std::memcpy(&capacity, to, sizeof capacity);
  const std::size_t count = std::min<std::size_t>(text_.RowLength(row), capacity);
  std::memcpy(to, text_.Text().data() + text_.RowStart(row), count * sizeof(wchar_t));
  return static_cast<LRESULT>(count);
}

LRESULT LogBox::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  window_ = window;
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      RECT client{};
      ::GetClientRect(window, &client);
      client_ = {client.right, client.bottom};
      SetFont(nullptr, false);
      if (create->lpszName && !IS_INTRESOURCE(create->lpszName)) text_.SetText(AsText(create->lpszName));
      return 0;
    }
    case WM_SIZE:
      Relayout();
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_NCPAINT:
      if (!theme_) theme_ = std::make_unique<EditTheme>(window);
      if (theme_->PaintFrame(window, reinterpret_cast<HRGN>(wParam))) return 0;
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_THEMECHANGED:
      theme_.reset();
      ::RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      return 0;
    case WM_SETFONT: SetFont(reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_GETOBJECT: return AnswerTextGetObject(window, wParam, lParam);  // a screen reader reads it as a text
    case WM_GETTEXT: return GetText(wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(text_.Length());
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      text_.SetText(text ? AsText(text) : std::u16string_view{});
      modified_ = false;
      firstRow_ = 0;
      ScrollCaret();
      Changed();
      return TRUE;
    }
    case WM_SETFOCUS:
      focused_ = true;
      ::CreateCaret(window, nullptr, 1, lineHeight_);
      PlaceCaret();
      ::ShowCaret(window);
      ::InvalidateRect(window, nullptr, FALSE);  // the selection shows
      ::RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);  // the edge's focused look
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      EndDrag();
      ::DestroyCaret();
      ::InvalidateRect(window, nullptr, FALSE);
      ::RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      return 0;
    case WM_ENABLE: ::RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE); return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS;
      // Tab moves on to the next control instead of typing a tab into the log.
      if (const auto* key = reinterpret_cast<const MSG*>(lParam);
          key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wParam == VK_TAB)
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
      // Escape goes to the dialog manager, which the form answers by doing nothing.
      if (const auto* key = reinterpret_cast<const MSG*>(lParam);
          key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wParam == kEscapeKey)
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
      return code;
    }
    case WM_KEYDOWN: OnKeyDown(wParam); return 0;
    case WM_CHAR: OnChar(static_cast<wchar_t>(wParam)); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (wParam & MK_SHIFT) != 0); return 0;
    case WM_MOUSEMOVE:
      if (dragging_) OnDrag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) {
        EndDrag();
        ::ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: EndDrag(); return 0;
    case WM_LBUTTONDBLCLK: {
      const std::size_t at = OffsetAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      const std::size_t row = text_.RowOf(at);
      const std::size_t start = text_.RowStart(row);
      const auto [from, to] = WordAround({text_.Text().data() + start, text_.RowLength(row)}, at - start);
      text_.Select(start + from, start + to);
      Changed();
      return 0;
    }
    case WM_TIMER:
      if (wParam == kDragTimer) OnDragTimer();
      return 0;
    case WM_CONTEXTMENU: ShowContextMenu(lParam); return 0;
    case WM_MOUSEWHEEL: OnWheel(GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    case WM_VSCROLL: OnScroll(LOWORD(wParam)); return 0;
    case WM_IME_STARTCOMPOSITION:
      PlaceComposition();
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_COPY: Copy(); return 0;
    case WM_CUT: Cut(); return 0;
    case WM_PASTE: Paste(); return 0;
    case WM_CLEAR: Clear(); return 0;
    case WM_UNDO:
    case EM_UNDO: {
      const bool could = text_.CanUndo();
      Undo();
      return could ? TRUE : FALSE;
    }
    case EM_CANUNDO: return text_.CanUndo() ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: text_.EmptyUndo(); return 0;
    case EM_GETSEL: return GetSelection(wParam, lParam);
    case EM_SETSEL: {
      // -1 as the start: nothing selected, the caret where it is; an end past the text: to its end.
      const std::size_t caret = text_.Caret();
      if (static_cast<int>(wParam) == -1) text_.Select(caret, caret);
      else text_.Select(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
      Changed();
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      text_.ReplaceSelection(text ? AsText(text) : std::u16string_view{}, wParam != 0);
      modified_ = true;
      ScrollCaret();
      Changed();
      return 0;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(text_.Rows());
    case EM_LINEINDEX: {
      const std::size_t row = static_cast<int>(wParam) == -1 ? text_.RowOf(text_.Caret()) : wParam;
      return row < text_.Rows() ? static_cast<LRESULT>(text_.RowStart(row)) : -1;
    }
    case EM_LINELENGTH: return RowLengthAround(wParam);
    case EM_LINEFROMCHAR: {
      const std::size_t at = static_cast<int>(wParam) == -1
                                 ? (text_.HasSelection() ? text_.SelectionStart() : text_.Caret())
                                 : std::min<std::size_t>(wParam, text_.Length());
      return static_cast<LRESULT>(text_.RowOf(at));
    }
    case EM_POSFROMCHAR: {
      if (wParam > text_.Length()) return -1;
      const POINT at = PositionOf(wParam);
      return MAKELRESULT(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
    }
    case EM_CHARFROMPOS: {
      const std::size_t at = OffsetAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return MAKELRESULT(static_cast<WORD>(std::min<std::size_t>(at, 0xFFFF)),
                         static_cast<WORD>(std::min<std::size_t>(text_.RowOf(at), 0xFFFF)));
    }
    case EM_GETLINE: return GetRow(wParam, lParam);
    case EM_SCROLLCARET: ScrollCaret(); return TRUE;
    case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(firstRow_);
    case EM_LINESCROLL: ScrollBy(static_cast<int>(lParam)); return TRUE;
    case EM_SCROLL: {
      const std::size_t before = firstRow_;
      OnScroll(LOWORD(wParam));
      const long long moved = static_cast<long long>(firstRow_) - static_cast<long long>(before);
      return MAKELRESULT(static_cast<WORD>(moved), TRUE);
    }
    case EM_GETRECT: {
      if (auto* rect = reinterpret_cast<RECT*>(lParam))
        *rect = format_;
      return 0;
    }
    case EM_GETMARGINS: return MAKELRESULT(leftMargin_, rightMargin_);
    // The limit is kept for the asking; the log takes any length.
    case EM_SETLIMITTEXT: limit_ = static_cast<UINT>(wParam); return 0;
    case EM_GETLIMITTEXT: return limit_ ? static_cast<LRESULT>(limit_) : 0x7FFFFFFE;
    case EM_GETMODIFY: return modified_ ? TRUE : FALSE;
    case EM_SETMODIFY: modified_ = wParam != 0; return 0;
    case WM_NCDESTROY:
      EndDrag();
      window_ = nullptr;
      return ::DefWindowProcW(window, message, wParam, lParam);
    default: return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace forms::win32
