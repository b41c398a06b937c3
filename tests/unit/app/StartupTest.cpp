// The program's start-up and end, run through its entry on the headless backend.

#include "Fakes.h"

namespace tessik::testing {
namespace {

using forms::MessageBoxKind;
using forms::TrayAction;

// Runs the whole program through RunProgram, with each test's user actions passed as a script that
// the backend runs once the program is up. Checks on live windows belong inside that script,
// because MainForm is null again after the run. What the fakes recorded can also be checked
// afterwards, since platform_ belongs to the fixture and outlives the program. Settings that
// start-up reads, such as the echo service's start report, have to be in place before Run. Two
// tests ask to quit from the script; the others just let it return and rely on Run ending then.
class StartupTest : public ::testing::Test {
 protected:
  int Run(std::function<void()> user = {}) {
    platform_.Backend.LoopScript = std::move(user);
    return RunProgram(platform_.Backend, platform_.Services);
  }
  FakePlatform platform_;
};

TEST_F(StartupTest, StartsShowsAndEndsInOrder) {
  // Without this flag the test could pass with none of the script's expectations ever evaluated.
  bool sawWindow = false;
  const int code = Run([&] {
    sawWindow = true;
    EXPECT_TRUE(MainForm->Visible());
    EXPECT_EQ(MainForm->Caption(), "Ovra网络测试器");
    EXPECT_EQ(platform_.Backend.Title(), "Ovra网络测试器");
    EXPECT_FALSE(OptionForm->Visible());
    EXPECT_EQ(platform_.Echo.Starts, 1);
    // A failed ASSERT leaves only the lambda, so the exit click below is skipped while the checks
    // after Run still execute.
    ASSERT_EQ(platform_.Desktop.TrayCalls.size(), 1u);
    // A reference into the recorder's vector: it is read before the exit click, as a further tray
    // call could move the elements.
    const auto& add = platform_.Desktop.TrayCalls[0];
    EXPECT_EQ(add.Action, TrayAction::Add);
    EXPECT_EQ(add.Record.Window, MainForm->Handle());
    EXPECT_EQ(add.Record.Id, 1u);
    EXPECT_EQ(add.Record.Flags, 7u);
    EXPECT_EQ(add.Record.CallbackMessage, 0x465u);
    EXPECT_EQ(add.Record.IconName, TRAYICON_TESSIK);
    EXPECT_EQ(add.Record.Tip, "Ovra网络测试器");
    forms::headless::Click(*MainForm->ButtonExit);
    EXPECT_TRUE(platform_.Backend.QuitRequested());
  });
  EXPECT_TRUE(sawWindow);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(platform_.Echo.Stops, 1);
  ASSERT_FALSE(platform_.Desktop.TrayCalls.empty());
  EXPECT_EQ(platform_.Desktop.TrayCalls.back().Action, TrayAction::Delete);
  EXPECT_EQ(platform_.Desktop.TrayCalls.back().Record.IconName, TRAYICON_TESSIK);
  EXPECT_TRUE(platform_.Backend.MessageBoxes.empty());
  EXPECT_EQ(MainForm, nullptr);
}

TEST_F(StartupTest, ExitWorksFromAHiddenWindowDuringARun) {
  Run([&] {
    forms::headless::Click(*MainForm->ButtonPing);
    // Lets the run get under way, so that the exit comes while it is still going and not from an
    // idle window.
    platform_.Backend.Clock().Advance(1500);
    MainForm->Hide();
    forms::headless::ChooseMenuItem(*MainForm->MainPopupMenu, "PopMenuExit");
    EXPECT_TRUE(platform_.Backend.QuitRequested());
  });
  ASSERT_FALSE(platform_.Desktop.TrayCalls.empty());
  EXPECT_EQ(platform_.Desktop.TrayCalls.back().Action, TrayAction::Delete);
  EXPECT_EQ(platform_.Echo.Stops, 1);
}

// Start-up failures of the echo service that warn once and let creation go on.
struct EchoStartFailure {
  // A pointer to member, so that one test body can set whichever flag the row names.
  bool EchoStartReport::*Failed;
  const char* Text;
  const char* Name;
};

// StartupTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StartupEchoFailureTest : public StartupTest, public ::testing::WithParamInterface<EchoStartFailure> {};

TEST_P(StartupEchoFailureTest, WarnsAndCreationGoesOn) {
  // The member access on GetParam() binds tighter than .*, so the row's pointer is fetched first
  // and then applied to the report.
  platform_.Echo.StartReport.*GetParam().Failed = true;
  Run([&] { EXPECT_TRUE(MainForm->Visible()); });
  ASSERT_EQ(platform_.Backend.MessageBoxes.size(), 1u);
  const auto& box = platform_.Backend.MessageBoxes[0];
  EXPECT_EQ(box.Text, GetParam().Text);
  EXPECT_EQ(box.Caption, "错误");
  EXPECT_EQ(box.Kind, MessageBoxKind::Warning);
  EXPECT_EQ(box.OwnerCaption, "") << "owned by no window";
  ASSERT_FALSE(platform_.Desktop.TrayCalls.empty());
  EXPECT_EQ(platform_.Desktop.TrayCalls.front().Action, TrayAction::Add);
}

// The last argument names the cases from Name, because gtest wants ASCII letters and digits there
// and the message texts are Chinese.
INSTANTIATE_TEST_SUITE_P(
    Reports, StartupEchoFailureTest,
    ::testing::Values(
        EchoStartFailure{&EchoStartReport::NetworkStartFailed, "错误的WinSock版本！", "WinSockFailure"},
        EchoStartFailure{&EchoStartReport::CompletionUnavailable,
                         "无法创建接收回显结果的窗口，所有回显请求都将按超时处理！", "NoWayToCompleteExchanges"}),
    [](const ::testing::TestParamInfo<EchoStartFailure>& row) { return std::string(row.param.Name); });

TEST_F(StartupTest, MissingIcmpLibraryWarnsOnceAndEachRunSaysWhy) {
  // A non-empty list also turns the fake's Ready() false, besides being part of what Start
  // returns.
  platform_.Echo.StartReport.Missing = {"icmp.dll"};
  Run([&] {
    forms::headless::Click(*MainForm->ButtonPing);
    EXPECT_EQ(MainForm->Memo1->Text(), "\r\n对不起，无法发送回显请求：找不到 icmp.dll！\r\n\r\n");
    EXPECT_TRUE(MainForm->Probe().Running());
    platform_.Backend.Clock().Advance(5000);
    EXPECT_TRUE(platform_.Echo.Requests.empty());
    EXPECT_TRUE(platform_.Echo.Opened.empty());
    // The second click stops the run, which had stayed on although nothing could be sent.
    forms::headless::Click(*MainForm->ButtonPing);
    EXPECT_FALSE(MainForm->Probe().Running());
    EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
  });
  // The one box is the start-up warning; the click that started the run reported to the log
  // instead.
  ASSERT_EQ(platform_.Backend.MessageBoxes.size(), 1u);
  EXPECT_EQ(platform_.Backend.MessageBoxes[0].Text, "找不到 icmp.dll，无法发送回显请求！");
  EXPECT_EQ(platform_.Backend.MessageBoxes[0].Kind, MessageBoxKind::Warning);
}

TEST_F(StartupTest, TaskbarRestartAddsTheIconAgainAsItIs) {
  Run([&] {
    forms::headless::Click(*MainForm->ButtonPing);
    platform_.Backend.Clock().Advance(1000);
    // The message number is read from the fake shell, as a registered window message has no fixed
    // value to write here.
    forms::TMessage restart{platform_.Desktop.TaskbarCreated, 0, 0, 0};
    MainForm->DoDispatch(restart);
    ASSERT_FALSE(platform_.Desktop.TrayCalls.empty());
    const auto& again = platform_.Desktop.TrayCalls.back();
    EXPECT_EQ(again.Action, TrayAction::Add);
    // The icon and the tip are those of the run in progress, not the start-up ones, so the
    // repeated Add must carry the current state.
    EXPECT_EQ(again.Record.IconName, TRAYICON_CONNECT);
    EXPECT_EQ(again.Record.Tip, "数据包：发送=0个 接收=0个 丢失=0个");
  });
}

// Each button of the started window reaches its handler: "信息" writes the host report,
// "关于" opens the About view, "清屏" empties the log, the tray's "显示" brings the hidden
// window back; none raises.
TEST_F(StartupTest, InfoAboutClearAndShowEachDoTheirWork) {
  Run([&] {
    forms::headless::Click(*MainForm->ButtonInfo);
    EXPECT_NE(MainForm->Memo1->Text().find("本机主机名："), std::string::npos) << "信息 writes the host report";
    forms::headless::Click(*MainForm->ButtonAbout);
    EXPECT_EQ(AboutState, -1) << "关于 opens the About view";
    // Searches instead of comparing the whole text, since the host report written above is still
    // in the log.
    EXPECT_NE(MainForm->Memo1->Text().find("版本： "), std::string::npos) << "关于 writes the About text";
    forms::headless::Click(*MainForm->ButtonClear);
    EXPECT_EQ(MainForm->Memo1->Text(), "") << "清屏 empties the log";
    MainForm->Hide();
    forms::headless::ChooseMenuItem(*MainForm->MainPopupMenu, "PopMenuShow");
    EXPECT_TRUE(MainForm->Visible()) << "显示 shows the window again";
  });
  EXPECT_TRUE(platform_.Backend.MessageBoxes.empty());
}

}  // namespace
}  // namespace tessik::testing
