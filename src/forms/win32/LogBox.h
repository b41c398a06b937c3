#pragma once
// The log box: a multi-line text window of our own class that looks and answers like the
// system's multi-line edit control (word wrap at its width, no horizontal scrolling), but
// whose cost per appended line, per paint and per move of the caret does not grow with its
// text: it keeps its text in a LogText and paints only the rows in view.
//
// It answers the edit messages a program and its tests send (EM_GETSEL, EM_SETSEL,
// EM_REPLACESEL, EM_GETLINECOUNT, EM_LINEINDEX, EM_LINELENGTH, EM_LINEFROMCHAR,
// EM_POSFROMCHAR, EM_CHARFROMPOS, EM_SCROLLCARET, EM_GETFIRSTVISIBLELINE, EM_UNDO, ...;
// lines there are rows, as in a wrapping edit control), WM_GETTEXT, WM_SETTEXT, WM_SETFONT,
// the clipboard messages, and the user's keys, mouse and context menu. Its colours come
// from the parent's WM_CTLCOLOREDIT, as an edit control's do.

#include "win32/WinApi.h"

#include <memory>
#include <string_view>
#include <vector>

#include "forms/LogText.h"
#include "win32/Handles.h"

namespace forms::win32 {

class LogBox final : private TextMeasure {
 public:
  // The window class, registered for `instance` on first use (not a global class); null
  // when it could not be registered. Its windows take a LogBox* as the create parameter.
  static const wchar_t* ClassName(HINSTANCE instance);

  LogBox();
  // The window, if it still exists, no longer reaches this object.
  ~LogBox() override;
  LogBox(const LogBox&) = delete;
  LogBox& operator=(const LogBox&) = delete;

  // `text` at the end, the caret after it and the view at the end; nothing left to undo.
  void Append(std::wstring_view text);
  bool EndsAtLineStart() const { return text_.EndsAtLineStart(); }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Extents(std::u16string_view text, std::vector<int>& ends) override;

  // Layout.
  void SetFont(HFONT font, bool redraw);
  void Relayout();
  int TextLeft() const { return format_.left; }
  int VisibleRows() const;
  std::size_t LastFirstRow() const;
  void ScrollTo(std::size_t firstRow);
  void ScrollBy(long long rows);  // up when negative, never above the first row
  void ScrollCaret();
  void UpdateScrollBar();
  void Changed();  // the text, selection or view changed: repaint, move the caret
  POINT PositionOf(std::size_t offset);
  std::size_t OffsetInRow(std::size_t row, int x);
  std::size_t OffsetAt(int x, int y);

  // Painting.
  void Paint();
  void PaintRow(HDC dc, std::size_t row, int y, HBRUSH background);
  void DrawRun(HDC dc, std::u16string_view row, const std::vector<int>& ends, std::size_t from, std::size_t to, int y,
               HBRUSH background);

  // Caret.
  void PlaceCaret();
  void PlaceComposition();

  // Editing.
  void UserReplace(std::u16string_view text);
  void MoveCaret(std::size_t caret, bool extend);
  std::size_t Backward(std::size_t offset) const;
  std::size_t Forward(std::size_t offset) const;
  std::size_t WordBackward(std::size_t offset) const;
  std::size_t WordForward(std::size_t offset) const;
  void OnKeyDown(WPARAM key);
  void OnChar(wchar_t c);
  void Undo();
  void Copy();
  void Cut();
  void Paste();
  void Clear();
  void SelectAll();
  void ShowContextMenu(LPARAM at);

  // Mouse.
  void OnButtonDown(int x, int y, bool extend);
  void OnDrag(int x, int y);
  void OnDragTimer();
  void EndDrag();
  void OnWheel(int delta);
  void OnScroll(WORD request);

  LRESULT GetText(WPARAM capacity, LPARAM buffer) const;
  LRESULT GetSelection(WPARAM from, LPARAM to) const;
  LRESULT RowLengthAround(WPARAM index) const;
  LRESULT GetRow(WPARAM row, LPARAM buffer) const;

  class EditTheme;

  HWND window_ = nullptr;
  LogText text_;
  std::unique_ptr<EditTheme> theme_;  // opened at the first frame painted
  tessik::win32::UniqueDc measureDc_;   // the font selected, for measuring
  HGDIOBJ measureDcFont_ = nullptr;     // what the measuring DC held before
  std::vector<int> scratch_;
  HFONT font_ = nullptr;  // not ours: the one WM_SETFONT gave
  int lineHeight_ = 16;
  int charWidth_ = 8;
  int tabWidth_ = 64;
  int leftMargin_ = 1;
  int rightMargin_ = 1;
  SIZE client_{0, 0};
  RECT format_{0, 0, 1, 16};  // where the text goes
  std::size_t firstRow_ = 0;
  bool focused_ = false;
  bool dragging_ = false;
  POINT dragAt_{0, 0};
  bool scrollBarStale_ = true;
  // The scroll bar as last drawn.
  struct ThumbLook {
    int Top = -1, Bottom = -1;
    DWORD State = 0;
    LONG Height = -1;
    bool operator==(const ThumbLook&) const = default;
  } shownThumb_;
  bool modified_ = false;
  int wheelDelta_ = 0;
  UINT limit_ = 0;
};

}  // namespace forms::win32
