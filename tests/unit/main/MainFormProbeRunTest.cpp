// The probe run, driven as the user drives it: the target box, the button, the timer.

#include <arpa/inet.h>

#include "Fakes.h"

namespace tessik::testing {
namespace {

using forms::TrayAction;
using forms::headless::Click;
using forms::headless::PressKey;
using forms::headless::Type;

const std::string kReply = "返回字节=30字节 消耗时间=1毫秒 TTL=128";

class MainFormProbeRunTest : public ProgramTest {
 protected:
  void SetUp() override { StartProgram(); }

  void StartRunTo(const std::string& target) {
    Type(*MainForm->ComboBox1, target);
    Click(*MainForm->ButtonPing);
  }
  // The tray calls made from now on.
  std::size_t MarkTray() const { return TrayCalls().size(); }
};

TEST_F(MainFormProbeRunTest, DefaultRunAgainstAnAnsweringHost) {
  const std::size_t mark = MarkTray();
  StartRunTo("127.0.0.1");
  EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
  EXPECT_EQ(platform_.Echo.Requests.size(), 0u) << "the first probe comes one interval after the start";
  Advance(4000);
  EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
  Advance(1000);

  EXPECT_EQ(Log(), "\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n" + kReply + "\r\n" + kReply + "\r\n" + kReply + "\r\n" +
                       kReply + "\r\n\r\n数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)\r\n");
  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
  EXPECT_FALSE(MainForm->Probe().Running());
  EXPECT_EQ(MainForm->Probe().SentCount(), 0);
  EXPECT_EQ(MainForm->Probe().ReceivedCount(), 0);
  EXPECT_FALSE(MainForm->Timer1->Enabled());

  ASSERT_EQ(platform_.Echo.Requests.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& request = platform_.Echo.Requests[i];
    EXPECT_EQ(request.At, 1000 * (i + 1));
    EXPECT_EQ(request.Address, IpAddress::Ipv4(inet_addr("127.0.0.1")));
    EXPECT_EQ(request.PacketSize, 30);
    EXPECT_EQ(request.Timeout, 4000u);
  }
  EXPECT_EQ(platform_.Echo.Opened.size(), 1u);
  EXPECT_EQ(platform_.Echo.Closed, platform_.Echo.Opened);

  const auto& calls = TrayCalls();
  ASSERT_EQ(calls.size() - mark, 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[mark + i].Action, TrayAction::Modify);
    EXPECT_EQ(calls[mark + i].Record.IconName, TRAYICON_CONNECT);
    EXPECT_EQ(calls[mark + i].Record.Tip,
              "数据包：发送=" + std::to_string(i) + "个 接收=" + std::to_string(i) + "个 丢失=0个");
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().Record.IconName, TRAYICON_TESSIK);
  EXPECT_EQ(calls.back().Record.Tip, kTitle);
}

struct SummaryCase {
  std::uint32_t PacketCount;
  std::vector<bool> Answers;  // one probe each
  std::string Summary;
  std::uint32_t LoweredTo = 0;  // PacketCount set to this after the probes; 0: left as it is
};

class MainFormProbeRunSummaryTest : public MainFormProbeRunTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(MainFormProbeRunSummaryTest, FillsTheFiguresAndTruncatesTheRate) {
  const auto& c = GetParam();
  MainForm->Settings.PacketCount = c.PacketCount;
  platform_.Echo.Queue(c.Answers);
  StartRunTo("127.0.0.1");
  Advance(1000 * c.Answers.size());
  if (c.LoweredTo != 0) MainForm->Settings.PacketCount = c.LoweredTo;
  EXPECT_EQ(Log().find("数据包"), std::string::npos) << "no summary before the tick after the last probe";
  Advance(1000);
  EXPECT_TRUE(Log().ends_with(c.Summary + "\r\n")) << Log();
  EXPECT_EQ(platform_.Echo.Requests.size(), c.Answers.size());
  EXPECT_FALSE(MainForm->Probe().Running());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MainFormProbeRunSummaryTest,
    ::testing::Values(SummaryCase{4, {true, true, false, true}, "\r\n数据包：发送=4个 接收=3个 丢失=1个 (成功率=75%)"},
                      SummaryCase{3, {true, false, false}, "\r\n数据包：发送=3个 接收=1个 丢失=2个 (成功率=33%)"},
                      SummaryCase{3, {true, true, false}, "\r\n数据包：发送=3个 接收=2个 丢失=1个 (成功率=66%)"},
                      SummaryCase{1, {true}, "\r\n数据包：发送=1个 接收=1个 丢失=0个 (成功率=100%)"},
                      SummaryCase{2, {false, false}, "\r\n数据包：发送=2个 接收=0个 丢失=2个 (成功率=0%)"},
                      // The count lowered mid-run below what was sent: the figures of the probes sent.
                      SummaryCase{10,
                                  {true, false, true, true, true, false},
                                  "\r\n数据包：发送=6个 接收=4个 丢失=2个 (成功率=66%)",
                                  2}));

// Counts no test run can reach probe by probe: the rate must not wrap in 32 bits.
TEST(MainFormProbeRunSummaryTextTest, RateHoldsForRunsPastFortyTwoMillionReplies) {
  struct Row {
    std::int32_t Sent, Received;
    const char* Rate;
  };
  for (const Row& row : {Row{50'000'000, 50'000'000, "(成功率=100%)"}, Row{50'000'000, 25'000'000, "(成功率=50%)"},
                         Row{2'147'483'647, 2'147'483'646, "(成功率=99%)"}}) {
    const std::string text = SummaryText(row.Sent, row.Received);
    EXPECT_TRUE(text.ends_with(row.Rate)) << text;
  }
}

TEST_F(MainFormProbeRunTest, UnansweredProbesLogTimeoutsAndShowTheDisconnectedIcon) {
  platform_.Echo.Queue({false});
  StartRunTo("127.0.0.1");
  Advance(1000);
  EXPECT_TRUE(Log().ends_with("\r\n请求超时!\r\n"));
  ASSERT_FALSE(TrayCalls().empty());
  EXPECT_EQ(TrayCalls().back().Record.IconName, TRAYICON_DISCONNECT);
  EXPECT_EQ(MainForm->Probe().SentCount(), 1);
  EXPECT_EQ(MainForm->Probe().ReceivedCount(), 0);
}

TEST_F(MainFormProbeRunTest, PacketCountZeroRunsUntilStoppedWithoutSummary) {
  MainForm->Settings.PacketCount = 0;
  StartRunTo("127.0.0.1");
  Advance(20000);
  EXPECT_EQ(platform_.Echo.Requests.size(), 20u);
  EXPECT_EQ(MainForm->Probe().SentCount(), 20);
  EXPECT_TRUE(MainForm->Probe().Running());
  Click(*MainForm->ButtonPing);
  EXPECT_EQ(Log().find("数据包"), std::string::npos);
  EXPECT_EQ(MainForm->Probe().SentCount(), 0);
  EXPECT_EQ(MainForm->Probe().ReceivedCount(), 0);
  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
}

TEST_F(MainFormProbeRunTest, PacketCountLoweredBelowSentCompletesAtTheNextTick) {
  MainForm->Settings.PacketCount = 10;
  StartRunTo("127.0.0.1");
  Advance(3000);
  MainForm->Settings.PacketCount = 2;
  Advance(1000);
  EXPECT_TRUE(Log().ends_with("\r\n数据包：发送=3个 接收=3个 丢失=0个 (成功率=100%)\r\n")) << Log();
  EXPECT_EQ(platform_.Echo.Requests.size(), 3u);
  EXPECT_FALSE(MainForm->Probe().Running());
}

TEST_F(MainFormProbeRunTest, IntervalChangedMidRunAppliesToTheNextRun) {
  StartRunTo("127.0.0.1");
  Advance(1000);
  MainForm->Settings.Interval = 300;
  Advance(1000);
  ASSERT_FALSE(platform_.Echo.Requests.empty());
  EXPECT_EQ(platform_.Echo.Requests.back().At, 2000u);
  Click(*MainForm->ButtonPing);
  Click(*MainForm->ButtonPing);
  const auto before = platform_.Echo.Requests.size();
  Advance(300);
  ASSERT_EQ(platform_.Echo.Requests.size(), before + 1);
  EXPECT_EQ(platform_.Echo.Requests.back().At, 2300u);
}

TEST_F(MainFormProbeRunTest, TargetEditedMidRunKeepsTheRunsAddress) {
  StartRunTo("127.0.0.1");
  Advance(1000);
  Type(*MainForm->ComboBox1, "127.0.0.2");
  Advance(1000);
  for (const auto& request : platform_.Echo.Requests) EXPECT_EQ(request.Address, IpAddress::Ipv4(inet_addr("127.0.0.1")));
  Click(*MainForm->ButtonPing);
  Click(*MainForm->ButtonPing);
  Advance(1000);
  ASSERT_FALSE(platform_.Echo.Requests.empty());
  EXPECT_EQ(platform_.Echo.Requests.back().Address, IpAddress::Ipv4(inet_addr("127.0.0.2")));
  EXPECT_EQ(MainForm->ComboBox1->Items(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
}

struct TargetCase {
  std::string Typed;
  std::string Logged;
  std::string Probed;
  bool LookedUp;
};

class MainFormProbeRunTargetTest : public MainFormProbeRunTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(MainFormProbeRunTargetTest, LogsTheTargetLineAndProbesItsAddress) {
  const auto& c = GetParam();
  platform_.Names.Hosts = {{"loopback.test", "127.0.0.9"}, {"255.255.255.255", "127.0.0.8"}};
  StartRunTo(c.Typed);
  EXPECT_EQ(Log().empty(), c.LookedUp) << "an address is taken at once, a name when its answer comes";
  Advance(1000);
  EXPECT_TRUE(Log().starts_with("\r\n[目标主机IP地址：" + c.Logged + "]\r\n\r\n")) << Log();
  ASSERT_EQ(platform_.Echo.Requests.size(), 1u);
  EXPECT_EQ(platform_.Echo.Requests[0].Address, IpAddress::Ipv4(inet_addr(c.Probed.c_str())));
  EXPECT_EQ(!platform_.Names.LookedUp.empty(), c.LookedUp);
}

INSTANTIATE_TEST_SUITE_P(Forms, MainFormProbeRunTargetTest,
                         ::testing::Values(TargetCase{"127.0.0.1", "127.0.0.1", "127.0.0.1", false},
                                           TargetCase{"127.1", "127.1", "127.0.0.1", false},
                                           TargetCase{"loopback.test", "127.0.0.9", "127.0.0.9", true},
                                           TargetCase{"255.255.255.255", "127.0.0.8", "127.0.0.8", true}));

TEST_F(MainFormProbeRunTest, TargetNotFoundBeepsAndLeavesTheRunUnresolved) {
  const std::size_t trayMark = MarkTray();
  StartRunTo("nowhere.test");
  platform_.Backend.ProcessMessages();  // the lookup's answer
  EXPECT_EQ(platform_.Desktop.Beeps, std::vector<unsigned>{0});
  EXPECT_EQ(Log(), "\r\n对不起，找不到目标主机nowhere.test！\r\n\r\n");
  EXPECT_TRUE(MainForm->Probe().Running());
  EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
  EXPECT_FALSE(MainForm->Timer1->Enabled());
  EXPECT_EQ(MainForm->Probe().IcmpHandle(), nullptr);
  EXPECT_EQ(platform_.Echo.Closed, platform_.Echo.Opened);
  EXPECT_EQ(TrayCalls().size(), trayMark) << "the tray is not touched";

  Click(*MainForm->ButtonPing);  // the first press only stops
  EXPECT_FALSE(MainForm->Probe().Running());
  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
  EXPECT_EQ(platform_.Echo.Opened.size(), 1u);
  Type(*MainForm->ComboBox1, "127.0.0.1");
  Click(*MainForm->ButtonPing);
  Advance(1000);
  EXPECT_EQ(platform_.Echo.Requests.size(), 1u);
}

TEST_F(MainFormProbeRunTest, SlowLookupLeavesTheWindowWorkingAndTheRunGoesOnAtTheAnswer) {
  platform_.Names.Hosts.insert_or_assign("slow.test", "127.0.0.9");
  platform_.Names.LookupDelays["slow.test"] = 3000;
  StartRunTo("slow.test");
  EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
  EXPECT_TRUE(MainForm->Probe().LookupOutstanding());
  EXPECT_EQ(platform_.Names.LookupsStarted, std::vector<std::string>{"slow.test"});

  Advance(1000);
  Click(*MainForm->ButtonInfo);  // other handlers run while the answer is awaited
  const std::string report = Log();
  EXPECT_NE(report.find("本机主机名：\ttessik-pc"), std::string::npos) << report;
  EXPECT_EQ(report.find("目标主机"), std::string::npos);
  EXPECT_FALSE(MainForm->Timer1->Enabled());
  EXPECT_TRUE(platform_.Echo.Requests.empty());

  Advance(2000);
  EXPECT_FALSE(MainForm->Probe().LookupOutstanding());
  EXPECT_EQ(Log(), report + "\r\n[目标主机IP地址：127.0.0.9]\r\n\r\n");
  Advance(1000);
  ASSERT_EQ(platform_.Echo.Requests.size(), 1u);
  EXPECT_EQ(platform_.Echo.Requests[0].At, 4000u) << "the first probe one interval after the answer";
  EXPECT_EQ(platform_.Echo.Requests[0].Address, IpAddress::Ipv4(inet_addr("127.0.0.9")));
  EXPECT_EQ(platform_.Echo.Requests[0].Handle, platform_.Echo.Opened.at(0));
}

class MainFormProbeRunStopDuringLookupTest : public MainFormProbeRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MainFormProbeRunStopDuringLookupTest, TakesEffectAtOnceAndItsAnswerIsDropped) {
  const bool found = GetParam();
  if (found) platform_.Names.Hosts.insert_or_assign("slow.test", "127.0.0.9");
  platform_.Names.LookupDelays["slow.test"] = 3000;
  StartRunTo("slow.test");
  Advance(1000);
  const std::size_t trayMark = MarkTray();
  Click(*MainForm->ButtonPing);

  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
  EXPECT_FALSE(MainForm->Probe().Running());
  EXPECT_FALSE(MainForm->Probe().LookupOutstanding());
  EXPECT_EQ(platform_.Names.LookupsWaiting(), 0u) << "the answer's completion is let go of";
  ASSERT_EQ(platform_.Echo.Opened.size(), 1u);
  EXPECT_EQ(platform_.Echo.Closed, platform_.Echo.Opened);
  EXPECT_EQ(TrayCalls().size(), trayMark + 1);
  EXPECT_EQ(TrayCalls().back().Record.IconName, TRAYICON_TESSIK);

  Advance(10000);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(platform_.Desktop.Beeps.empty());
  EXPECT_TRUE(platform_.Echo.Requests.empty());
  EXPECT_FALSE(MainForm->Timer1->Enabled());
  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
  EXPECT_EQ(TrayCalls().size(), trayMark + 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, MainFormProbeRunStopDuringLookupTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Found" : "NotFound"; });

struct RestartCase {
  const char* Name;
  std::string OldName;  // looked up by the run that is stopped; not in the table: not found
  std::uint64_t OldDelay;
  std::string NewName;
  std::uint64_t NewDelay;
  std::string Logged;  // the log's one line about a target, which it starts with
  bool Probes;         // the new run probes 127.0.0.6
};

class MainFormProbeRunRestartDuringLookupTest : public MainFormProbeRunTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(MainFormProbeRunRestartDuringLookupTest, TheNewRunGetsOnlyItsOwnAnswer) {
  const auto& c = GetParam();
  MainForm->Settings.PacketCount = 0;
  platform_.Names.Hosts = {{"old.test", "127.0.0.5"}, {"new.test", "127.0.0.6"}};
  platform_.Names.LookupDelays = {{c.OldName, c.OldDelay}, {c.NewName, c.NewDelay}};
  StartRunTo(c.OldName);
  Advance(500);
  Click(*MainForm->ButtonPing);
  StartRunTo(c.NewName);
  EXPECT_TRUE(MainForm->Probe().LookupOutstanding());

  Advance(std::min(c.OldDelay, c.NewDelay));
  EXPECT_EQ(MainForm->Probe().LookupOutstanding(), c.OldDelay < c.NewDelay) << "the old answer ends no wait";
  Advance(10000);
  EXPECT_TRUE(Log().starts_with(c.Logged)) << Log();
  EXPECT_EQ(Log().find("目标主机", 1), Log().find("目标主机")) << Log();
  EXPECT_EQ(platform_.Desktop.Beeps.size(), c.Probes ? 0u : 1u);
  EXPECT_EQ(!platform_.Echo.Requests.empty(), c.Probes);
  for (const auto& request : platform_.Echo.Requests) EXPECT_EQ(request.Address, IpAddress::Ipv4(inet_addr("127.0.0.6")));
  EXPECT_TRUE(MainForm->Probe().Running());
  EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
}

const std::string kNewTarget = "\r\n[目标主机IP地址：127.0.0.6]\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, MainFormProbeRunRestartDuringLookupTest,
    ::testing::Values(
        RestartCase{"OldNotFoundAnswersAfterTheNew", "gone.test", 5000, "new.test", 2000, kNewTarget, true},
        RestartCase{"OldFoundAnswersBeforeTheNew", "old.test", 2000, "new.test", 5000, kNewTarget, true},
        RestartCase{"OldFoundAnswersAfterANewNotFound", "old.test", 5000, "gone.test", 2000,
                    "\r\n对不起，找不到目标主机gone.test！\r\n\r\n", false}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(MainFormProbeRunTest, NotFoundNamesTheTextLookedUpThoughTheBoxWasEditedMeanwhile) {
  platform_.Names.LookupDelays["gone.test"] = 2000;
  StartRunTo("gone.test");
  Type(*MainForm->ComboBox1, "127.0.0.1");
  Advance(2000);
  EXPECT_EQ(Log(), "\r\n对不起，找不到目标主机gone.test！\r\n\r\n");
  EXPECT_EQ(platform_.Echo.Closed, platform_.Echo.Opened);
}

TEST_F(MainFormProbeRunTest, LookupThatCannotStartIsNotFoundAtOnce) {
  platform_.Names.RefuseLookups = true;
  StartRunTo("nowhere.test");
  EXPECT_EQ(platform_.Desktop.Beeps, std::vector<unsigned>{0});
  EXPECT_EQ(Log(), "\r\n对不起，找不到目标主机nowhere.test！\r\n\r\n");
  EXPECT_FALSE(MainForm->Probe().LookupOutstanding());
  EXPECT_EQ(platform_.Echo.Closed, platform_.Echo.Opened);
  EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
}

TEST_F(MainFormProbeRunTest, ProgramEndedDuringALookupLetsItsAnswerGo) {
  platform_.Names.LookupDelays["slow.test"] = 3000;
  StartRunTo("slow.test");
  Advance(1000);
  EndProgram();
  EXPECT_EQ(platform_.Names.LookupsWaiting(), 0u);
  Advance(5000);  // the answer's time passes with no window left to take it
  EXPECT_TRUE(platform_.Desktop.Beeps.empty());
}

TEST_F(MainFormProbeRunTest, HistoryListsEachTextOnceComparedByteForByte) {
  for (const std::string target : {"127.0.0.1", "Loop.test", "loop.test", "127.0.0.1", "", "Loop.test"}) {
    StartRunTo(target);
    Click(*MainForm->ButtonPing);
  }
  EXPECT_EQ(MainForm->ComboBox1->Items(), (std::vector<std::string>{"127.0.0.1", "Loop.test", "loop.test", ""}));
}

TEST_F(MainFormProbeRunTest, HiddenWindowDropsLinesButTheRunGoesOn) {
  StartRunTo("127.0.0.1");
  Advance(1000);
  const std::string shown = Log();
  MainForm->Hide();
  Advance(4000);
  EXPECT_EQ(Log(), shown);
  EXPECT_FALSE(MainForm->Probe().Running()) << "the summary's stop still happens";
  ASSERT_FALSE(TrayCalls().empty());
  EXPECT_EQ(TrayCalls().back().Record.IconName, TRAYICON_TESSIK);
  MainForm->Show();
  EXPECT_EQ(Log(), shown) << "nothing of the hidden time appears later";
}

TEST_F(MainFormProbeRunTest, MinimisedWindowStillLogs) {
  forms::headless::PeerOf(*MainForm).SetMinimized(true);
  StartRunTo("127.0.0.1");
  Advance(1000);
  EXPECT_TRUE(Log().ends_with(kReply + "\r\n"));
}

TEST_F(MainFormProbeRunTest, StopWhileAnExchangeIsOutstandingDropsItsLateOutcome) {
  MainForm->Settings.PacketCount = 0;
  platform_.Echo.Queue({true}, 2500);
  StartRunTo("127.0.0.1");
  Advance(1000);
  ASSERT_TRUE(MainForm->Probe().ExchangeOutstanding());
  const std::string logAtStop = Log();
  Click(*MainForm->ButtonPing);
  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试") << "the stop takes effect at once";
  const std::size_t trayMark = MarkTray();

  Click(*MainForm->ButtonPing);  // a new run while the old reply is still on its way
  Advance(2600);                 // the new run probes at 2000 and 3000; the late reply comes at 3500
  EXPECT_EQ(TrayCalls().size(), trayMark + 2) << "one icon change per probe of the new run only";
  EXPECT_EQ(MainForm->Probe().SentCount(), 2);
  EXPECT_EQ(MainForm->Probe().ReceivedCount(), 2);
  std::size_t replies = 0;
  for (auto at = Log().find(kReply); at != std::string::npos; at = Log().find(kReply, at + 1)) ++replies;
  EXPECT_EQ(replies, 2u) << Log();
  EXPECT_TRUE(Log().starts_with(logAtStop));
}

TEST_F(MainFormProbeRunTest, TicksWhileAnExchangeIsOutstandingSendAndCountNothing) {
  MainForm->Settings.PacketCount = 2;
  platform_.Echo.Queue({false, false}, 2500);  // replies slower than the interval
  StartRunTo("127.0.0.1");
  Advance(3000);
  EXPECT_EQ(platform_.Echo.Requests.size(), 1u);
  EXPECT_EQ(MainForm->Probe().SentCount(), 0);
  Advance(500);
  EXPECT_EQ(MainForm->Probe().SentCount(), 1);
  Advance(500);  // tick at 4000 sends the second probe
  EXPECT_EQ(platform_.Echo.Requests.size(), 2u);
  Advance(3000);  // its reply at 6500; tick at 7000 completes
  EXPECT_TRUE(Log().ends_with("\r\n数据包：发送=2个 接收=0个 丢失=2个 (成功率=0%)\r\n")) << Log();
  EXPECT_EQ(Log().find("请求超时!\r\n请求超时!\r\n\r\n数据包") != std::string::npos, true) << Log();
}

TEST_F(MainFormProbeRunTest, ExchangeThatNeverCompletesIsGivenUpAsNotAnswered) {
  platform_.Echo.DropCompletions = true;
  MainForm->Settings.PacketCount = 2;  // Timeout 4000, Interval 1000
  StartRunTo("127.0.0.1");
  Advance(5000);  // sent at 1000: by the tick at 5000 it has waited 4000 ms
  EXPECT_TRUE(MainForm->Probe().ExchangeOutstanding());
  EXPECT_EQ(Log().find("请求超时!"), std::string::npos);
  EXPECT_EQ(MainForm->Probe().SentCount(), 0);

  Advance(1000);  // 5000 ms: Timeout plus the grace
  EXPECT_TRUE(Log().ends_with("\r\n请求超时!\r\n")) << Log();
  ASSERT_FALSE(TrayCalls().empty());
  EXPECT_EQ(TrayCalls().back().Record.IconName, TRAYICON_DISCONNECT);
  EXPECT_EQ(MainForm->Probe().SentCount(), 1);
  ASSERT_EQ(platform_.Echo.Requests.size(), 2u) << "the tick that gives up sends the next probe";
  EXPECT_EQ(platform_.Echo.Requests[1].At, 6000u);

  Advance(5000);  // the second is given up at 11000, and that tick completes the run
  EXPECT_TRUE(Log().ends_with("请求超时!\r\n请求超时!\r\n\r\n数据包：发送=2个 接收=0个 丢失=2个 (成功率=0%)\r\n"))
      << Log();
  EXPECT_FALSE(MainForm->Probe().Running());
}

TEST_F(MainFormProbeRunTest, LateOutcomeOfAnExchangeGivenUpIsDropped) {
  MainForm->Settings.Timeout = 1000;
  MainForm->Settings.PacketCount = 0;
  // The first reply comes at 5500, long after it was given up at 3000, while the fourth
  // probe (sent at 5000, answered at 5700) is outstanding.
  platform_.Echo.Script.push_back({FakeEchoService::Answer(30, 4500), 4500});
  for (int i = 0; i < 4; ++i) platform_.Echo.Script.push_back({FakeEchoService::Answer(30), 700});
  StartRunTo("127.0.0.1");
  Advance(6800);

  EXPECT_EQ(Log().find("消耗时间=4500毫秒"), std::string::npos) << Log();
  EXPECT_TRUE(Log().ends_with("]\r\n\r\n请求超时!\r\n" + kReply + "\r\n" + kReply + "\r\n" + kReply + "\r\n" + kReply +
                              "\r\n"))
      << Log();
  EXPECT_EQ(MainForm->Probe().SentCount(), 5);
  EXPECT_EQ(MainForm->Probe().ReceivedCount(), 4);
}

struct GiveUpCase {
  std::uint32_t Timeout;
  std::uint32_t Interval;
  std::uint64_t GivenUpAfter;  // ms after the send; 0: not within the test's 100 s
};

class MainFormProbeRunGiveUpTest : public MainFormProbeRunTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(MainFormProbeRunGiveUpTest, AtTheFirstTickAtOrPastTimeoutPlusTheGrace) {
  const auto& c = GetParam();
  platform_.Echo.DropCompletions = true;
  MainForm->Settings.Timeout = c.Timeout;
  MainForm->Settings.Interval = c.Interval;
  MainForm->Settings.PacketCount = 0;
  StartRunTo("127.0.0.1");
  Advance(c.Interval);  // the first probe
  ASSERT_EQ(platform_.Echo.Requests.size(), 1u);
  const std::uint64_t before = c.GivenUpAfter ? c.GivenUpAfter - c.Interval : 100000;
  Advance(before);
  EXPECT_TRUE(MainForm->Probe().ExchangeOutstanding());
  EXPECT_EQ(MainForm->Probe().SentCount(), 0);
  if (c.GivenUpAfter == 0) return;
  Advance(c.Interval);
  EXPECT_EQ(MainForm->Probe().SentCount(), 1);
  EXPECT_EQ(platform_.Echo.Requests.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, MainFormProbeRunGiveUpTest,
                         ::testing::Values(GiveUpCase{0, 1000, 1000}, GiveUpCase{4000, 1000, 5000},
                                           GiveUpCase{4000, 3000, 6000}, GiveUpCase{4294967295u, 1000, 0}));

TEST_F(MainFormProbeRunTest, EnterInTheTargetBoxTogglesLikeAClick) {
  PressKey(*MainForm->ComboBox1, 'A');
  EXPECT_FALSE(MainForm->Probe().Running());
  PressKey(*MainForm->ComboBox1, forms::VK_RETURN);
  EXPECT_TRUE(MainForm->Probe().Running());
  Advance(1000);
  PressKey(*MainForm->ComboBox1, forms::VK_RETURN);
  EXPECT_FALSE(MainForm->Probe().Running());
  EXPECT_EQ(MainForm->Probe().SentCount(), 0);
  ASSERT_FALSE(TrayCalls().empty());
  EXPECT_EQ(TrayCalls().back().Record.IconName, TRAYICON_TESSIK);
}

TEST_F(MainFormProbeRunTest, ClearEmptiesTheLogAndTheRunGoesOn) {
  StartRunTo("127.0.0.1");
  Advance(2000);
  Click(*MainForm->ButtonClear);
  EXPECT_EQ(Log(), "");
  Advance(1000);
  EXPECT_EQ(Log(), kReply + "\r\n");
  EXPECT_EQ(MainForm->Probe().SentCount(), 3);
}

TEST_F(MainFormProbeRunTest, TextTypedIntoTheLogStaysAndLinesFollowIt) {
  Type(*MainForm->Memo1, "note");
  StartRunTo("127.0.0.1");
  // The start line keeps its empty line after it, as in a log nobody typed into.
  EXPECT_EQ(Log(), "note\r\n\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n");
  Advance(1000);
  EXPECT_EQ(Log(), "note\r\n\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n" + kReply + "\r\n");
  // Typing after a probe line, without Enter: the next probe line starts a line of its own,
  // and what is typed after that does not join it.
  Type(*MainForm->Memo1, Log() + "more");
  Advance(1000);
  Type(*MainForm->Memo1, Log() + "last");
  EXPECT_EQ(Log(), "note\r\n\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n" + kReply + "\r\nmore\r\n" + kReply + "\r\nlast");
}

}  // namespace
}  // namespace tessik::testing
