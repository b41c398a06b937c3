// The form layer's own rules: the error box, the strict integer conversion, text limits,
// the memo's line list and the layout of docked controls.

#include <gtest/gtest.h>

#include <stdexcept>

#include "forms/Application.h"
#include "forms/Exceptions.h"
#include "forms/Registry.h"
#include "forms/Text.h"
#include "forms/headless/HeadlessBackend.h"

namespace forms {
namespace {

TEST(FormsTest, ErrorBoxTextAddsAPeriodWhenTheLastCharacterSortsAfterIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"Cannot make a visible window modal", "Cannot make a visible window modal."},
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Failed to get data for 'sent'", "Failed to get data for 'sent'"},  // ends in a quote mark
      {"Done.", "Done."},
      {"a-", "a-"},      // '-' sorts before '.'
      {"a/", "a/."},     // '/' sorts after '.'
      {"错误", "错误."},  // a non-ASCII character sorts after '.'
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

TEST(FormsTest, InvokeShowsWhatAHandlerRaisesAndSurvivesABoxThatFails) {
  headless::HeadlessBackend backend;
  TApplication application(backend);
  application.SetTitle("Ovra网络测试器");

  application.Invoke([] { throw EInvalidOperation("Cannot focus a disabled window"); });
  ASSERT_EQ(backend.MessageBoxes.size(), 1u);
  EXPECT_EQ(backend.MessageBoxes[0].Text, "Cannot focus a disabled window.");
  EXPECT_EQ(backend.MessageBoxes[0].Caption, "Ovra网络测试器");
  EXPECT_EQ(backend.MessageBoxes[0].Kind, MessageBoxKind::Error);
  EXPECT_TRUE(backend.DebugOutput.empty());

  // The box itself raises, or is not shown (MessageBox answers 0): Invoke still returns,
  // and the message goes to the debugger output instead.
  const std::function<int(const headless::MessageBoxRecord&)> failingBoxes[] = {
      [](const headless::MessageBoxRecord&) -> int { throw std::bad_alloc(); },
      [](const headless::MessageBoxRecord&) { return 0; },
  };
  for (const auto& box : failingBoxes) {
    backend.DebugOutput.clear();
    backend.AnswerMessageBox = box;
    application.Invoke([] { throw EConvertError("'x' is not a valid integer value"); });
    application.Invoke([] { throw 42; });
    EXPECT_EQ(backend.DebugOutput, (std::vector<std::string>{"Ovra网络测试器: 'x' is not a valid integer value",
                                                             "Ovra网络测试器: Unknown exception"}));
  }
}

TEST(FormsTest, PointsFromTenthsRoundsTheChosenSizeToTheNearestPoint) {
  const std::pair<int, int> cases[] = {
      {100, 10}, {104, 10}, {105, 11}, {106, 11},  // 10.5 pt is stored as 11, not cut to 10
      {95, 10},  {75, 8},   {90, 9},   {720, 72},  {4, 0}, {5, 1}, {0, 0},
  };
  for (const auto& [tenths, points] : cases) EXPECT_EQ(PointsFromTenths(tenths), points) << tenths;
}

TEST(FormsTest, StrToIntAcceptsDecimalAndHexadecimalFormsOnly) {
  const std::pair<std::string, std::int32_t> valid[] = {
      {"12", 12},      {" 12", 12},     {"   +7", 7},        {"-1", -1},        {"$10", 16},
      {"0x10", 16},    {"x1F", 31},     {"0XFFFFFFFF", -1},  {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"0", 0},            {"$ffffffff", -1}, {"007", 7},
  };
  for (const auto& [text, value] : valid) EXPECT_EQ(StrToInt(text), value) << "'" << text << "'";

  const std::string invalid[] = {"2147483648", "-2147483649", "12 ", "", "   ", "abc", "0x", "$123456789",
                                 "+",          "-$10",        "1e3", "$",  "12a", "\t12"};
  for (const auto& text : invalid) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), "'" + text + "' is not a valid integer value");
    }
  }
}

TEST(FormsTest, TruncateToUtf16UnitsKeepsWholeCharactersWithinTheLimit) {
  EXPECT_EQ(TruncateToUtf16Units("abc", 127), "abc");
  EXPECT_EQ(TruncateToUtf16Units(std::string(200, 'x'), 127), std::string(127, 'x'));
  EXPECT_EQ(TruncateToUtf16Units("数据包：发送", 3), "数据包");
  EXPECT_EQ(TruncateToUtf16Units("a\xF0\x9F\x98\x80", 2), "a") << "a surrogate pair is never split";
  EXPECT_EQ(TruncateToUtf16Units("a\xF0\x9F\x98\x80", 3), "a\xF0\x9F\x98\x80");
}

TEST(FormsTest, LineToAppendFollowsTheMemoLineList) {
  EXPECT_EQ(LineToAppend(true, "x"), "x\r\n");
  EXPECT_EQ(LineToAppend(false, "x"), "\r\nx\r\n");
}

// Whatever the memo ends in (a line the program added, or text the user typed without Enter),
// an added text starts on a line of its own, a CR LF at either end of it gives one empty line
// there, and the memo ends in a line break, so that typing after it starts a line of its own.
TEST(FormsTest, AppendLineStartsEveryTextOnALineOfItsOwn) {
  struct Case {
    const char* Memo;
    const char* Text;
    const char* After;
  };
  const Case cases[] = {
      {"", "x", "x\r\n"},
      {"a\r\n", "x", "a\r\nx\r\n"},
      {"typed", "x", "typed\r\nx\r\n"},
      {"a\r\n", "\r\n[x]\r\n", "a\r\n\r\n[x]\r\n\r\n"},
      {"typed", "\r\n[x]\r\n", "typed\r\n\r\n[x]\r\n\r\n"},
      {"", "\r\n", "\r\n\r\n"},
      {"typed", "\r\n", "typed\r\n\r\n\r\n"},
      {"a\r\ntyped", "x\r\ny", "a\r\ntyped\r\nx\r\ny\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "memo '" << c.Memo << "', text '" << c.Text << "'");
    std::string memo = c.Memo;
    AppendLine(memo, c.Text);
    EXPECT_EQ(memo, c.After);
  }
}

}  // namespace
}  // namespace forms
