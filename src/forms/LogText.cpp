#include "forms/LogText.h"

#include <algorithm>
#include <utility>

namespace forms {

namespace {

std::size_t LowBit(std::size_t i) { return i & (~i + 1); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Characters of the CJK scripts and their full-width forms, between which a row may break.
bool IsWide(char16_t c) {
  return (c >= 0x2E80 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

bool WordStartsAt(std::u16string_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return false;
  return (IsBlank(text[at - 1]) && !IsBlank(text[at])) || IsWide(text[at - 1]) || IsWide(text[at]);
}

void RowCounts::Assign(std::vector<std::uint32_t> counts) {
  counts_ = std::move(counts);
  tree_.assign(counts_.size() + 1, 0);
  for (std::size_t i = 1; i <= counts_.size(); ++i) {
    tree_[i] += counts_[i - 1];
    const std::size_t parent = i + LowBit(i);
    if (parent <= counts_.size()) tree_[parent] += tree_[i];
  }
}

void RowCounts::Truncate(std::size_t lines) {
  if (lines >= counts_.size()) return;
  // A node sums only lines at or before its own, so the nodes of the lines kept stay right.
  counts_.resize(lines);
  tree_.resize(lines + 1);
}

void RowCounts::PushBack(std::uint32_t count) {
  const std::size_t i = counts_.size() + 1;
  counts_.push_back(count);
  // The new node sums (i - lowbit(i), i]: its own count and the lines before it in that range.
  tree_.push_back(count + Before(i - 1) - Before(i - LowBit(i)));
}

std::size_t RowCounts::Before(std::size_t line) const {
  std::size_t sum = 0;
  for (std::size_t i = line; i > 0; i -= LowBit(i)) sum += tree_[i];
  return sum;
}

std::size_t RowCounts::LineOfRow(std::size_t row) const {
  // Descends the tree: the most lines whose rows all come before `row`.
  std::size_t line = 0;
  std::size_t step = 1;
  while (step * 2 < tree_.size()) step *= 2;
  for (; step > 0; step /= 2) {
    const std::size_t next = line + step;
    if (next < tree_.size() && tree_[next] <= row) {
      line = next;
      row -= tree_[next];
    }
  }
  return std::min(line, counts_.empty() ? 0 : counts_.size() - 1);
}

std::vector<std::size_t> WrapLine(std::u16string_view line, int width, TextMeasure& measure) {
  std::vector<std::size_t> rows{0};
  if (width <= 0 || line.empty()) return rows;
  // Measured once; a tab's width depends on where its row starts, so a line with tabs is
  // measured again from each row's start.
  const bool tabs = line.find(u'\t') != std::u16string_view::npos;
  std::vector<int> ends;
  measure.Extents(line, ends);
  if (ends.size() != line.size()) return rows;
  std::size_t start = 0;
  int base = 0;
  while (ends.back() - base > width) {
    const auto first = ends.begin() + static_cast<std::ptrdiff_t>(tabs ? 0 : start);
    std::size_t fit = start + static_cast<std::size_t>(std::upper_bound(first, ends.end(), base + width) - first);
    if (fit <= start) fit = start + 1;
    // The row ends before the last word that starts within what fits, the blanks before
    // that word counted in the row's width; with none, where the width ends.
    std::size_t cut = fit;
    for (std::size_t at = fit; at > start; --at) {
      if (WordStartsAt(line, at)) {
        cut = at;
        break;
      }
    }
    if (cut >= line.size()) break;  // one character wider than the width: the last row
    rows.push_back(cut);
    start = cut;
    if (tabs) {
      measure.Extents(line.substr(start), ends);
      if (ends.size() != line.size() - start) break;
      base = 0;
    } else {
      base = ends[start - 1];
    }
  }
  return rows;
}

std::pair<std::size_t, std::size_t> WordAround(std::u16string_view text, std::size_t at) {
  at = std::min(at, text.size());
  std::size_t from = at > 0 ? at - 1 : 0;
  while (from > 0 && !WordStartsAt(text, from)) --from;
  std::size_t to = at;
  while (to < text.size() && !WordStartsAt(text, to)) ++to;
  return {from, to};
}

std::size_t LogText::LineLength(std::size_t line) const {
  const std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 2 : text_.size();
  return end - starts_[line];
}

std::size_t LogText::LineOf(std::size_t offset) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::uint32_t LogText::RowsOfLine(std::size_t line) const {
  if (width_ <= 0 || LineLength(line) == 0) return 1;
  return static_cast<std::uint32_t>(WrapLine(Line(line), width_, measure_).size());
}

void LogText::SetWrapWidth(int width) {
  if (width == width_) return;
  width_ = width;
  Rewrap();
}

void LogText::Rewrap() {
  std::vector<std::uint32_t> counts(starts_.size());
  for (std::size_t line = 0; line < counts.size(); ++line) counts[line] = RowsOfLine(line);
  rows_.Assign(std::move(counts));
}

std::vector<std::size_t> LogText::LineRows(std::size_t line) const {
  if (rows_.Count(line) <= 1) return {0};
  return WrapLine(Line(line), width_, measure_);
}

std::size_t LogText::RowOf(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const std::size_t line = LineOf(offset);
  const std::vector<std::size_t> rows = LineRows(line);
  const std::size_t column = offset - starts_[line];
  const auto row = std::upper_bound(rows.begin(), rows.end(), column) - rows.begin() - 1;
  return rows_.Before(line) + static_cast<std::size_t>(row);
}

std::size_t LogText::RowStart(std::size_t row) const {
  const std::size_t line = rows_.LineOfRow(row);
  const std::size_t within = row - rows_.Before(line);
  if (within == 0) return starts_[line];
  const std::vector<std::size_t> rows = LineRows(line);
  return starts_[line] + rows[std::min(within, rows.size() - 1)];
}

std::size_t LogText::RowLength(std::size_t row) const {
  const std::size_t line = rows_.LineOfRow(row);
  const std::size_t within = row - rows_.Before(line);
  if (rows_.Count(line) <= 1) return LineLength(line);
  const std::vector<std::size_t> rows = LineRows(line);
  const std::size_t k = std::min(within, rows.size() - 1);
  const std::size_t end = k + 1 < rows.size() ? rows[k + 1] : LineLength(line);
  return end - rows[k];
}

std::size_t LogText::ClampToCharacter(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  if (offset > 0 && offset < text_.size() && text_[offset - 1] == u'\r' && text_[offset] == u'\n') --offset;
  return offset;
}

void LogText::Select(std::size_t anchor, std::size_t caret) {
  anchor_ = ClampToCharacter(anchor);
  caret_ = ClampToCharacter(caret);
}

void LogText::SetText(std::u16string_view text) {
  Replace(0, text_.size(), text);
  anchor_ = caret_ = 0;
  EmptyUndo();
}

void LogText::ReplaceSelection(std::u16string_view text, bool canUndo) {
  const std::size_t from = SelectionStart();
  const std::size_t to = SelectionEnd();
  if (canUndo) RememberForUndo(from, to, text.size());
  else EmptyUndo();
  Replace(from, to, text);
  anchor_ = caret_ = from + text.size();
}

void LogText::Append(std::u16string_view text) {
  EmptyUndo();
  Replace(text_.size(), text_.size(), text);
  anchor_ = caret_ = text_.size();
}

void LogText::EmptyUndo() {
  undoText_.clear();
  undoInserted_ = 0;
}

void LogText::RememberForUndo(std::size_t from, std::size_t to, std::size_t inserted) {
  if (to > from) {
    const std::u16string_view removed(text_.data() + from, to - from);
    if (undoInserted_ == 0 && !undoText_.empty() && from == undoAt_) {
      undoText_ += removed;  // deleting on to the right
    } else if (undoInserted_ == 0 && !undoText_.empty() && to == undoAt_) {
      undoText_.insert(0, removed);  // deleting on to the left
      undoAt_ = from;
    } else {
      undoText_.assign(removed);
      undoAt_ = from;
    }
    undoInserted_ = 0;  // a deletion ends the insertion it followed
  }
  if (inserted == 0) return;
  if (from == undoAt_ || (undoInserted_ != 0 && from == undoAt_ + undoInserted_)) {
    undoInserted_ += inserted;  // typing on, or typing over what was just removed
  } else {
    undoAt_ = from;
    undoInserted_ = inserted;
    undoText_.clear();
  }
}

void LogText::Undo() {
  if (!CanUndo()) return;
  const std::u16string removed = undoText_;
  Select(undoAt_, undoAt_ + undoInserted_);
  EmptyUndo();
  ReplaceSelection(removed, true);
  Select(undoAt_, undoAt_ + undoInserted_);
}

void LogText::Replace(std::size_t from, std::size_t to, std::u16string_view text) {
  const std::size_t firstLine = LineOf(from);
  const std::size_t lastLine = LineOf(to);
  const std::size_t oldLines = starts_.size();
  text_.replace(from, to - from, text);
  const std::size_t removed = to - from;

  // The old line starts after the edited lines, shifted; the first of them is no start any
  // more when the edit took the CR of its line break.
  std::size_t kept = lastLine + 1;
  const auto shifted = [&](std::size_t line) { return starts_[line] - removed + text.size(); };
  if (kept < oldLines) {
    const std::size_t at = shifted(kept);
    if (text_[at - 2] != u'\r' || text_[at - 1] != u'\n') ++kept;
  }
  const bool toTheEnd = kept >= oldLines;
  const std::size_t regionEnd = toTheEnd ? text_.size() : shifted(kept);

  std::vector<std::size_t> found;
  for (std::size_t i = starts_[firstLine]; i + 1 < regionEnd; ++i)
    if (text_[i] == u'\r' && text_[i + 1] == u'\n' && (i + 2 < regionEnd || toTheEnd)) found.push_back(i + 2);

  if (toTheEnd) {
    // The common case, appending: only the end of the text changes, in O(log lines) per line.
    starts_.resize(firstLine + 1);
    starts_.insert(starts_.end(), found.begin(), found.end());
    rows_.Truncate(firstLine);
    for (std::size_t line = firstLine; line < starts_.size(); ++line) rows_.PushBack(RowsOfLine(line));
    return;
  }
  std::vector<std::size_t> starts;
  starts.reserve(firstLine + 1 + found.size() + (oldLines - kept));
  starts.assign(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(firstLine + 1));
  starts.insert(starts.end(), found.begin(), found.end());
  for (std::size_t line = kept; line < oldLines; ++line) starts.push_back(shifted(line));
  std::vector<std::uint32_t> counts = rows_.Counts();
  counts.erase(counts.begin() + static_cast<std::ptrdiff_t>(firstLine),
               counts.begin() + static_cast<std::ptrdiff_t>(kept));
  starts_ = std::move(starts);
  std::vector<std::uint32_t> fresh;
  for (std::size_t line = firstLine; line <= firstLine + found.size(); ++line) fresh.push_back(RowsOfLine(line));
  counts.insert(counts.begin() + static_cast<std::ptrdiff_t>(firstLine), fresh.begin(), fresh.end());
  rows_.Assign(std::move(counts));
}

}  // namespace forms
