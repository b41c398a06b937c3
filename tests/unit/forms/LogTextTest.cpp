// The log box's text apart from its window: lines, wrapping and the rows they give, edits
// across line breaks, the one-level undo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/LogText.h"

namespace forms {
namespace {

// Every character 10 wide; a tab reaches the next multiple of 80, as from the row's start.
class FixedMeasure final : public TextMeasure {
 public:
  void Extents(std::u16string_view text, std::vector<int>& ends) override {
    ++calls;
    ends.clear();
    int x = 0;
    for (char16_t c : text) {
      x = c == u'\t' ? (x / 80 + 1) * 80 : x + 10;
      ends.push_back(x);
    }
  }
  int calls = 0;
};

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The lines as the model keeps them, each with its start and its rows.
struct Shape {
  std::vector<std::size_t> Starts;
  std::vector<std::size_t> RowStarts;
  bool operator==(const Shape&) const = default;
};

Shape ShapeOf(const LogText& text) {
  Shape shape;
  for (std::size_t line = 0; line < text.Lines(); ++line) shape.Starts.push_back(text.LineStart(line));
  for (std::size_t row = 0; row < text.Rows(); ++row) shape.RowStarts.push_back(text.RowStart(row));
  return shape;
}

// The shape a text has when set whole: what any sequence of edits must leave too.
Shape FreshShape(std::u16string_view text, int width) {
  FixedMeasure measure;
  LogText fresh(measure);
  fresh.SetWrapWidth(width);
  fresh.SetText(text);
  return ShapeOf(fresh);
}

TEST(LogTextTest, OnlyCrLfBreaksLines) {
  struct Case {
    std::u16string Text;
    std::vector<std::size_t> Starts;
    bool EndsAtLineStart;
  };
  const Case cases[] = {
      {u"", {0}, true},
      {u"a", {0}, false},
      {u"a\r\n", {0, 3}, true},
      {u"ab\r\ncd", {0, 4}, false},
      {u"\r\n\r\n", {0, 2, 4}, true},
      {u"a\rb\nc", {0}, false},   // a lone CR or LF is a character of the line
      {u"a\r\r\nb", {0, 4}, false},
      {u"一\r\n二", {0, 3}, false},
  };
  for (const Case& c : cases) {
    FixedMeasure measure;
    LogText text(measure);
    text.SetText(c.Text);
    EXPECT_EQ(ShapeOf(text).Starts, c.Starts) << Narrow(c.Text);
    EXPECT_EQ(text.EndsAtLineStart(), c.EndsAtLineStart) << Narrow(c.Text);
    EXPECT_EQ(text.Text(), c.Text);
    for (std::size_t offset = 0; offset <= c.Text.size(); ++offset) {
      const std::size_t line = text.LineOf(offset);
      EXPECT_LE(text.LineStart(line), offset);
      EXPECT_TRUE(line + 1 == text.Lines() || offset < text.LineStart(line + 1)) << Narrow(c.Text) << " " << offset;
    }
  }
}

TEST(LogTextTest, WrapsAfterBlanksBesideWideCharactersOrWhereTheWidthEnds) {
  struct Case {
    std::u16string Line;
    int Width;
    std::vector<std::size_t> Rows;
  };
  const Case cases[] = {
      {u"hello", 50, {0}},
      {u"hello world", 60, {0, 6}},            // the blank stays at the end of the first row
      {u"hello world", 50, {0, 5, 6}},         // blanks count: "hello " does not fit
      {u"hello   world", 50, {0, 5, 8}},
      {u"abcdefghijkl", 50, {0, 5, 10}},       // no blank: cut where the width ends
      {u"ab cdefghijk", 50, {0, 3, 8}},
      {u"一二三四五六七", 50, {0, 5}},           // between any two wide characters
      {u"ab一cdefg", 50, {0, 3}},
      {u"abcdef", 5, {0, 1, 2, 3, 4, 5}},       // narrower than a character: one per row
      {u"a\tbcdefgh", 100, {0, 2}},             // the tab reaches 80; the row breaks after it
      {u"abcdefgh\tx", 100, {0, 8}},           // the tab does not fit; from a row's start, it does
      {u"x", 0, {0}},                           // no width yet: nothing wraps
  };
  for (const Case& c : cases) {
    FixedMeasure measure;
    EXPECT_EQ(WrapLine(c.Line, c.Width, measure), c.Rows) << Narrow(c.Line) << " at " << c.Width;
  }
}

TEST(LogTextTest, ADoubleClickSelectsTheWordWithTheBlanksAfterIt) {
  struct Case {
    std::u16string Text;
    std::size_t At, From, To;
  };
  const Case cases[] = {
      {u"hello world", 2, 0, 6},
      {u"hello world", 8, 6, 11},
      {u"hello world", 11, 6, 11},
      {u"hello world", 0, 0, 6},
      {u"TTL=128 ok", 5, 0, 8},
      {u"返回字节", 2, 1, 2},  // each wide character is a word of its own: the one before the caret
      {u"", 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WordAround(c.Text, c.At), std::make_pair(c.From, c.To)) << Narrow(c.Text) << " at " << c.At;
}

TEST(LogTextTest, EditsAcrossLineBreaksLeaveTheShapeOfTheTextSetWhole) {
  struct Case {
    const char* What;
    std::u16string Start;
    std::size_t From, To;
    std::u16string Insert;
  };
  const Case cases[] = {
      {"append a line", u"one\r\ntwo\r\n", 10, 10, u"three\r\n"},
      {"type at the start", u"one\r\ntwo\r\n", 0, 0, u"x"},
      {"break a line in the middle", u"one\r\ntwo\r\nthree", 6, 6, u"\r\n"},
      {"join two lines", u"one\r\ntwo\r\nthree", 3, 5, u""},
      {"take a lone CR before a break", u"one\r\r\ntwo", 3, 4, u""},
      {"complete a lone CR", u"one\rtwo\r\nthree", 4, 4, u"\n"},
      {"CR before a lone LF", u"one\ntwo\r\nthree", 3, 3, u"\r"},
      {"replace across lines", u"a\r\nb\r\nc\r\nd\r\ne", 3, 10, u"X\r\nY"},
      {"delete everything", u"a\r\nb\r\nc", 0, 7, u""},
      {"long line wraps in the middle", u"a\r\nb\r\nc", 3, 4, u"bbbbbbbbbbbbbbbbbbbbbbbb"},
      {"wrapped line cut short", u"a\r\nbbbbbbbbbbbbbbbb\r\nc", 3, 15, u""},
  };
  for (const Case& c : cases) {
    FixedMeasure measure;
    LogText text(measure);
    text.SetWrapWidth(50);
    text.SetText(c.Start);
    text.Select(c.From, c.To);
    text.ReplaceSelection(c.Insert, true);
    std::u16string expected = c.Start;
    expected.replace(c.From, c.To - c.From, c.Insert);
    EXPECT_EQ(text.Text(), expected) << c.What;
    EXPECT_EQ(ShapeOf(text), FreshShape(expected, 50)) << c.What;
    EXPECT_EQ(text.Caret(), c.From + c.Insert.size()) << c.What;
    EXPECT_FALSE(text.HasSelection()) << c.What;
  }
}

TEST(LogTextTest, RowsMapToLinesBothWaysAndFollowTheWidth) {
  FixedMeasure measure;
  LogText text(measure);
  text.SetWrapWidth(50);
  // Rows: "short" 1, "abcdefghijkl" 3 (0, 5, 10), "" 1, "x y" 1, "" 1 (after the last break).
  text.SetText(u"short\r\nabcdefghijkl\r\n\r\nx y\r\n");
  EXPECT_EQ(text.Rows(), 7u);
  const std::vector<std::size_t> rowStarts{0, 7, 12, 17, 21, 23, 28};
  EXPECT_EQ(ShapeOf(text).RowStarts, rowStarts);
  const std::vector<std::size_t> rowLengths{5, 5, 5, 2, 0, 3, 0};
  for (std::size_t row = 0; row < rowStarts.size(); ++row) {
    EXPECT_EQ(text.RowLength(row), rowLengths[row]) << row;
    EXPECT_EQ(text.RowOf(rowStarts[row]), row) << row;
    EXPECT_EQ(text.RowOf(rowStarts[row] + rowLengths[row]), row + (row == 1 || row == 2 ? 1 : 0)) << row;
  }
  EXPECT_EQ(text.LineOfRow(3), 1u);
  EXPECT_EQ(text.FirstRowOfLine(2), 4u);

  text.SetWrapWidth(1000);
  EXPECT_EQ(text.Rows(), 5u);
  text.SetWrapWidth(30);
  EXPECT_EQ(ShapeOf(text), FreshShape(text.Text(), 30));
}

TEST(LogTextTest, AppendingMeasuresOnlyTheNewLinesAtAnyLength) {
  FixedMeasure measure;
  LogText text(measure);
  text.SetWrapWidth(100);
  // 17 characters and the break: 2 rows at 100, the second from the "T" after the blank.
  const std::u16string line = u"返回字节=30字节 TTL=128\r\n";
  for (int i = 0; i < 100000; ++i) text.Append(line);
  EXPECT_EQ(text.Lines(), 100001u);
  EXPECT_EQ(text.Rows(), 200001u);
  const int before = measure.calls;
  text.Append(line);
  EXPECT_EQ(measure.calls - before, 1);  // the new line, not the text before it
  EXPECT_EQ(text.Caret(), text.Length());
  EXPECT_EQ(text.RowOf(text.Caret()), text.Rows() - 1);
  for (std::size_t row : {0u, 1u, 77777u, 200000u, 200001u}) {
    const std::size_t lineNumber = row / 2;
    const std::size_t expected = lineNumber * line.size() + (row % 2 ? 10 : 0);
    EXPECT_EQ(text.RowStart(row), expected) << row;
    EXPECT_EQ(text.LineOfRow(row), lineNumber) << row;
  }
}

TEST(LogTextTest, UndoTakesBackTheLastEditAndThenTakesBackTheUndo) {
  struct Step {
    std::size_t From, To;  // the selection replaced
    std::u16string Insert;
  };
  struct Case {
    const char* What;
    std::u16string Start;
    std::vector<Step> Steps;
    std::u16string AfterUndo;
    std::size_t SelectedFrom, SelectedTo;
  };
  const Case cases[] = {
      {"typing is undone whole", u"log\r\n", {{5, 5, u"a"}, {6, 6, u"b"}, {7, 7, u"c"}}, u"log\r\n", 5, 5},
      {"typing over a selection", u"one two", {{0, 3, u"x"}, {1, 1, u"y"}}, u"one two", 0, 3},
      {"backspaces join to the left", u"abcdef", {{5, 6, u""}, {4, 5, u""}, {3, 4, u""}}, u"abcdef", 3, 6},
      {"deletes join to the right", u"abcdef", {{1, 2, u""}, {1, 2, u""}}, u"abcdef", 1, 3},
      {"typing elsewhere starts anew", u"abc", {{0, 0, u"x"}, {4, 4, u"y"}}, u"xabc", 4, 4},
      {"a deletion after typing starts anew", u"abc", {{3, 3, u"de"}, {4, 5, u""}}, u"abcde", 4, 5},
      {"a line break typed and undone", u"ab", {{1, 1, u"\r\n"}}, u"ab", 1, 1},
  };
  for (const Case& c : cases) {
    FixedMeasure measure;
    LogText text(measure);
    text.SetWrapWidth(50);
    text.SetText(c.Start);
    EXPECT_FALSE(text.CanUndo()) << c.What;
    for (const Step& step : c.Steps) {
      text.Select(step.From, step.To);
      text.ReplaceSelection(step.Insert, true);
    }
    const std::u16string edited = text.Text();
    ASSERT_TRUE(text.CanUndo()) << c.What;
    text.Undo();
    EXPECT_EQ(text.Text(), c.AfterUndo) << c.What;
    EXPECT_EQ(text.SelectionStart(), c.SelectedFrom) << c.What;
    EXPECT_EQ(text.SelectionEnd(), c.SelectedTo) << c.What;
    EXPECT_EQ(ShapeOf(text), FreshShape(c.AfterUndo, 50)) << c.What;
    text.Undo();
    EXPECT_EQ(text.Text(), edited) << c.What;
  }
}

TEST(LogTextTest, WhatTheUserDidNotTypeLeavesNothingToUndo) {
  FixedMeasure measure;
  LogText text(measure);
  text.SetText(u"abc");
  text.Select(3, 3);
  text.ReplaceSelection(u"d", true);
  text.Append(u"\r\nline\r\n");
  EXPECT_FALSE(text.CanUndo());
  text.ReplaceSelection(u"x", true);
  text.Select(0, 0);
  text.ReplaceSelection(u"y", false);
  EXPECT_FALSE(text.CanUndo());
  text.ReplaceSelection(u"z", true);
  text.SetText(u"new");
  EXPECT_FALSE(text.CanUndo());
  EXPECT_EQ(text.Caret(), 0u);
}

TEST(LogTextTest, TheSelectionStaysOnCharacters) {
  FixedMeasure measure;
  LogText text(measure);
  text.SetText(u"ab\r\ncd");
  text.Select(3, 99);  // between CR and LF, past the end
  EXPECT_EQ(text.Anchor(), 2u);
  EXPECT_EQ(text.Caret(), 6u);
  text.Select(5, 1);
  EXPECT_EQ(text.SelectionStart(), 1u);
  EXPECT_EQ(text.SelectionEnd(), 5u);
  EXPECT_EQ(text.Selected(), u"b\r\nc");
}

}  // namespace
}  // namespace forms
