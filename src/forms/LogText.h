#pragma once
// The text of a multi-line log box, apart from any window: the text itself (CR LF the only
// line break), where each line starts, how many rows each line wraps to at the box's
// width, the selection, edits and a one-level undo. What a line costs stays the same
// however long the text grows: appending at the end touches only the end, and the row of
// a line (or the line of a row) is found in a tree of row counts in O(log lines). Edits
// inside the text move what follows them, once per edit.
//
// Offsets and lengths count UTF-16 code units, as the box's window does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace forms {

// Measures text for wrapping, for the window that shows it.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // `ends` becomes one x per character of `text`: where the character ends, the text
  // drawn from x 0 (tabs reaching their stops).
  virtual void Extents(std::u16string_view text, std::vector<int>& ends) = 0;
};

// Counts per line and their sums before a line, in a Fenwick tree: a line goes on or off
// the end, a prefix is summed, a row is looked up, each in O(log lines).
class RowCounts {
 public:
  void Assign(std::vector<std::uint32_t> counts);
  void Truncate(std::size_t lines);
  void PushBack(std::uint32_t count);

  std::size_t Lines() const { return counts_.size(); }
  std::uint32_t Count(std::size_t line) const { return counts_[line]; }
  // The sum of the counts of the lines before `line`.
  std::size_t Before(std::size_t line) const;
  std::size_t Total() const { return Before(counts_.size()); }
  // The line that holds row `row` (below Total()).
  std::size_t LineOfRow(std::size_t row) const;
  const std::vector<std::uint32_t>& Counts() const { return counts_; }

 private:
  std::vector<std::uint32_t> counts_;
  std::vector<std::size_t> tree_{0};  // 1-based: tree_[i] sums the counts of (i - lowbit(i), i]
};

// The row starts of one line wrapped at `width`, relative to the line; the first is 0.
// As the system's edit control wraps: a row ends before the last word start (after blanks,
// or beside a wide (CJK) character) up to which it fits, the blanks counted; with none,
// where the width ends. Every row holds at least one character.
std::vector<std::size_t> WrapLine(std::u16string_view line, int width, TextMeasure& measure);

// Whether a word starts at `at` (inside `text`): after blanks, or beside a wide character.
bool WordStartsAt(std::u16string_view text, std::size_t at);
// What a double click selects around the caret at `at` in `text` (one row): from the word
// start before `at` (before the one at `at` itself) to the next word start after it, so a
// word comes with the blanks after it.
std::pair<std::size_t, std::size_t> WordAround(std::u16string_view text, std::size_t at);

class LogText {
 public:
  explicit LogText(TextMeasure& measure) : measure_(measure) {}

  const std::u16string& Text() const { return text_; }
  std::size_t Length() const { return text_.size(); }
  std::size_t Lines() const { return starts_.size(); }
  std::size_t LineStart(std::size_t line) const { return starts_[line]; }
  // Without its line break.
  std::size_t LineLength(std::size_t line) const;
  std::u16string_view Line(std::size_t line) const { return {text_.data() + starts_[line], LineLength(line)}; }
  // The line that holds `offset` (the text's length is in the last line).
  std::size_t LineOf(std::size_t offset) const;
  bool EndsAtLineStart() const { return text_.empty() || LineLength(Lines() - 1) == 0; }

  // Wrapping: rows are what the window shows. A width of 0 or less wraps nothing.
  int WrapWidth() const { return width_; }
  void SetWrapWidth(int width);
  // Measures every line again (a new font).
  void Rewrap();
  std::size_t Rows() const { return rows_.Total(); }
  // The row that shows the caret at `offset`: at a soft break, the row after it.
  std::size_t RowOf(std::size_t offset) const;
  std::size_t RowStart(std::size_t row) const;
  // Up to the next row's start, or to the line's end (without its break) on a line's last row.
  std::size_t RowLength(std::size_t row) const;
  // The row starts of `line`, relative to the line.
  std::vector<std::size_t> LineRows(std::size_t line) const;
  std::size_t FirstRowOfLine(std::size_t line) const { return rows_.Before(line); }
  std::size_t LineOfRow(std::size_t row) const { return rows_.LineOfRow(row); }

  // The selection runs from the anchor to the caret, either way round.
  std::size_t Anchor() const { return anchor_; }
  std::size_t Caret() const { return caret_; }
  std::size_t SelectionStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
  std::size_t SelectionEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool HasSelection() const { return anchor_ != caret_; }
  std::u16string_view Selected() const { return {text_.data() + SelectionStart(), SelectionEnd() - SelectionStart()}; }
  // Both clamped to the text; an offset between CR and LF moves to the line's end.
  void Select(std::size_t anchor, std::size_t caret);

  // The whole text replaced: the caret at its start, nothing to undo.
  void SetText(std::u16string_view text);
  // The selection replaced by `text`, the caret after it. `canUndo`: the undo remembers it,
  // joined with the edit before when it continues it; otherwise nothing is left to undo.
  void ReplaceSelection(std::u16string_view text, bool canUndo);
  // `text` at the end, the caret after it; nothing left to undo, as for any edit the user did not make.
  void Append(std::u16string_view text);
  bool CanUndo() const { return undoInserted_ != 0 || !undoText_.empty(); }
  // Takes back the last edit that could be undone and selects what it put back; undoing
  // again does it again.
  void Undo();
  void EmptyUndo();

 private:
  void Replace(std::size_t from, std::size_t to, std::u16string_view text);
  void RememberForUndo(std::size_t from, std::size_t to, std::size_t inserted);
  std::uint32_t RowsOfLine(std::size_t line) const;
  std::size_t ClampToCharacter(std::size_t offset) const;

  TextMeasure& measure_;
  std::u16string text_;
  std::vector<std::size_t> starts_{0};
  RowCounts rows_ = [] {
    RowCounts one;
    one.PushBack(1);
    return one;
  }();
  int width_ = 0;
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  // The one-level undo: the text an edit removed, where, and how much it put in there.
  std::u16string undoText_;
  std::size_t undoAt_ = 0;
  std::size_t undoInserted_ = 0;
};

}  // namespace forms
