// The probe run on its own, against a view that records what the run asks of the window.

#include <algorithm>

#include "Fakes.h"
#include "option/StoredSettings.h"
#include "probe/ProbeRun.h"

namespace tessik::testing {
namespace {

class RecordingView : public ProbeRunView {
 public:
  void AppendLog(const std::string& text) override { Record("log " + text); }
  void SetPingCaption(const std::string& caption) override { Record("caption " + caption); }
  void SetTrayTip(const std::string& tip) override { Record("tip " + tip); }
  void ShowTray(TrayPicture picture) override {
    static const char* const names[] = {"idle", "answered", "not answered"};
    Record(std::string("tray ") + names[static_cast<int>(picture)]);
  }
  void Beep() override { Record("beep"); }
  void StartTimer(std::uint32_t interval) override {
    TimerOn = true;
    Record("timer " + std::to_string(interval));
  }
  void StopTimer() override {
    TimerOn = false;
    Record("timer off");
  }
  std::string TargetText() const override { return Target; }
  std::vector<std::string> TargetHistory() const override { return History; }
  void AddTargetToHistory(const std::string& text) override {
    History.push_back(text);
    Events.push_back("remember " + text);
  }

  std::string Target = "127.0.0.1";
  std::vector<std::string> History;
  std::vector<std::string> Events;
  bool TimerOn = false;
  // Runs inside the window's call that recorded `event`, as a handler nested in it would.
  std::function<void(const std::string& event)> During;

 private:
  void Record(const std::string& event) {
    Events.push_back(event);
    if (During) During(event);
  }
};

// Applies each outcome at once, as the window does inside its error display.
class DirectDispatcher : public OutcomeDispatcher {
 public:
  void Deliver(const std::function<void()>& apply) noexcept override { apply(); }
};

// What the window is asked, in order, by a run of one probe to 127.0.0.1 that is answered.
const std::vector<std::string> kOneProbeRunEvents = {
    "caption 停止",
    "remember 127.0.0.1",
    "log \r\n[目标主机IP地址：127.0.0.1]\r\n",
    "timer 1000",
    "tip 数据包：发送=0个 接收=0个 丢失=0个",
    "tray answered",
    "log 返回字节=30字节 消耗时间=1毫秒 TTL=128",
    "log \r\n数据包：发送=1个 接收=1个 丢失=0个 (成功率=100%)",
    "timer off",
    "caption 测试",
    "tray idle",
};

class ProbeRunTest : public ::testing::Test {
 protected:
  void SetUp() override { echo_.Start(); }

  // The timer's next tick, `ms` from now, after whatever falls due before it; then the
  // outcomes that fall due at that moment.
  void TickAfter(std::uint64_t ms) {
    backend_.Clock().Advance(ms);
    run_.Tick();
    backend_.Clock().RunDue();
  }

  // A run of one probe to the target, from its start to its end.
  void RunOneProbe() {
    settings_.PacketCount = 1;
    run_.Toggle();
    TickAfter(1000);
    TickAfter(1000);
  }

  forms::headless::HeadlessBackend backend_;
  DirectDispatcher dispatcher_;
  FakeEchoService echo_{backend_.Clock()};
  FakeResolver names_{backend_.Clock()};
  ProbeSettings settings_ = DefaultProbeSettings();
  EchoStartReport report_;
  RecordingView view_;
  ProbeRun run_{view_, dispatcher_, echo_, names_, settings_, report_};
};

TEST_F(ProbeRunTest, ARunOfOneProbeAsksTheWindowInTheRunsOrder) {
  RunOneProbe();
  EXPECT_EQ(view_.Events, kOneProbeRunEvents);
  EXPECT_FALSE(run_.Running());
  EXPECT_EQ(run_.IcmpHandle(), nullptr);
  ASSERT_EQ(echo_.Opened.size(), 1u);
  EXPECT_EQ(echo_.Closed, echo_.Opened);
}

TEST_F(ProbeRunTest, EachProbeTakesPacketSizeAndTimeoutAsTheyAreThen) {
  settings_.PacketCount = 0;
  run_.Toggle();
  TickAfter(1000);
  settings_.PacketSize = 64;
  settings_.Timeout = 250;
  TickAfter(1000);
  ASSERT_EQ(echo_.Requests.size(), 2u);
  EXPECT_EQ(echo_.Requests[0].PacketSize, 30);
  EXPECT_EQ(echo_.Requests[0].Timeout, 4000u);
  EXPECT_EQ(echo_.Requests[1].PacketSize, 64);
  EXPECT_EQ(echo_.Requests[1].Timeout, 250u);
}

// Which address a target gets: a text the IPv4 parser takes is IPv4; else an IPv6 text is
// IPv6; else a name is looked up and probed at its first IPv4 address, or, without one, its
// first IPv6 address. The target line gives a literal as typed and a name's address in its
// platform text (RFC 5952 for IPv6).
struct TargetRuleCase {
  const char* Name;
  std::string Typed;
  std::string Logged;  // between the target line's brackets; empty: not found
  std::string Probed;  // the address the probes go to, as the fake resolver writes it
  bool Ipv6Handle;
};

void PrintTo(const TargetRuleCase& row, std::ostream* out) { *out << row.Name; }

class ProbeRunTargetRuleTest : public ProbeRunTest, public ::testing::WithParamInterface<TargetRuleCase> {};

TEST_P(ProbeRunTargetRuleTest, ATargetIsProbedAtTheAddressItsRulesGive) {
  const TargetRuleCase& row = GetParam();
  names_.Hosts = {{"both.test", {"127.0.0.9", "fd7e:55::1"}},
                  {"ipv6-listed-first.test", {"fd7e:55::2", "127.0.0.7"}},
                  {"ipv6-only.test", {"fd7e:55:0:0:0:0:0:1", "fd7e:55::2"}},
                  {"[::1]", "127.0.0.5"}};
  view_.Target = row.Typed;
  run_.Toggle();
  backend_.Clock().RunDue();  // a lookup's answer
  EXPECT_EQ(view_.TimerOn, !row.Logged.empty());
  if (view_.TimerOn) TickAfter(1000);
  if (row.Logged.empty()) {
    EXPECT_NE(std::find(view_.Events.begin(), view_.Events.end(), "log \r\n对不起，找不到目标主机" + row.Typed + "！\r\n"),
              view_.Events.end());
    EXPECT_TRUE(echo_.Requests.empty());
    EXPECT_EQ(echo_.Closed, echo_.Opened);
    return;
  }
  EXPECT_NE(std::find(view_.Events.begin(), view_.Events.end(), "log \r\n[目标主机IP地址：" + row.Logged + "]\r\n"),
            view_.Events.end());
  ASSERT_EQ(echo_.Requests.size(), 1u);
  EXPECT_EQ(names_.AddressText(echo_.Requests[0].Address), row.Probed);
  EXPECT_EQ(echo_.Requests[0].Address.IsIpv6(), row.Ipv6Handle);
  EXPECT_EQ(echo_.SentOnOtherFamily, 0) << "each address goes through a handle of its family";
  EXPECT_EQ(echo_.OpenedIpv6.empty(), !row.Ipv6Handle);
  EXPECT_EQ(echo_.Requests[0].Handle, run_.IcmpHandle());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProbeRunTargetRuleTest,
    ::testing::Values(TargetRuleCase{"Ipv4Dotted", "127.0.0.1", "127.0.0.1", "127.0.0.1", false},
                      TargetRuleCase{"Ipv4ShortForm", "127.1", "127.1", "127.0.0.1", false},
                      TargetRuleCase{"Ipv6Compressed", "::1", "::1", "::1", true},
                      TargetRuleCase{"Ipv6Full", "0000:0000:0000:0000:0000:0000:0000:0001",
                                     "0000:0000:0000:0000:0000:0000:0000:0001", "::1", true},
                      TargetRuleCase{"Ipv6UpperCase", "FD7E:55::1", "FD7E:55::1", "fd7e:55::1", true},
                      TargetRuleCase{"Ipv6WithIpv4Tail", "::ffff:127.0.0.1", "::ffff:127.0.0.1", "::ffff:127.0.0.1",
                                     true},
                      TargetRuleCase{"Ipv6WithZone", "fe80::1%lo", "fe80::1%lo", "fe80::1%1", true},
                      TargetRuleCase{"NameWithBothFamilies", "both.test", "127.0.0.9", "127.0.0.9", false},
                      TargetRuleCase{"NameWithIpv4AfterIpv6", "ipv6-listed-first.test", "127.0.0.7", "127.0.0.7",
                                     false},
                      TargetRuleCase{"NameWithIpv6Only", "ipv6-only.test", "fd7e:55::1", "fd7e:55::1", true},
                      // Brackets are no address form: the text is a name like any other.
                      TargetRuleCase{"BracketsAreAName", "[::1]", "127.0.0.5", "127.0.0.5", false},
                      TargetRuleCase{"BracketsNotListed", "[fd7e::1]", "", "", false},
                      TargetRuleCase{"Garbage", "::1::", "", "", false},
                      TargetRuleCase{"UnknownZone", "fe80::1%nosuch", "", "", false},
                      TargetRuleCase{"UnknownName", "nowhere.test", "", "", false}));

// Where the system sends no IPv6 echo, an IPv6 run says so in one line after its target line,
// sends nothing, counts nothing and ends as a stop ends it; an IPv4 run after it is whole.
TEST_F(ProbeRunTest, AnIpv6RunWhereTheSystemHasNoIpv6EchoSaysSoAndEnds) {
  echo_.Ipv6 = false;
  names_.Hosts = {{"ipv6-only.test", "fd7e:55::1"}};
  for (const std::string target : {"::1", "ipv6-only.test"}) {
    view_.Events.clear();
    view_.Target = target;
    run_.Toggle();
    backend_.Clock().Advance(5000);  // a lookup's answer, and time for probes that never come
    const std::string logged = target == "::1" ? "::1" : "fd7e:55::1";
    EXPECT_EQ(view_.Events, (std::vector<std::string>{
                                "caption 停止",
                                "remember " + target,
                                "log \r\n[目标主机IP地址：" + logged + "]\r\n",
                                "log " + kNoIpv6EchoLogLine,
                                "timer off",
                                "caption 测试",
                                "tray idle",
                            }));
    EXPECT_FALSE(run_.Running());
    EXPECT_EQ(run_.SentCount(), 0);
    EXPECT_EQ(run_.ReceivedCount(), 0);
    EXPECT_EQ(run_.IcmpHandle(), nullptr);
  }
  EXPECT_NE(kNoIpv6EchoLogLine.find("IPv6"), std::string::npos);
  EXPECT_TRUE(echo_.Requests.empty());
  EXPECT_TRUE(echo_.OpenedIpv6.empty());
  EXPECT_EQ(echo_.Closed, echo_.Opened);

  // An IPv4 run after it, whole.
  view_.Events.clear();
  view_.Target = "127.0.0.1";
  RunOneProbe();
  EXPECT_EQ(view_.Events, kOneProbeRunEvents);
}

TEST_F(ProbeRunTest, AReplyWithoutAHopLimitEndsItsLineAfterTheTime) {
  settings_.PacketCount = 2;
  view_.Target = "::1";
  echo_.Script.push_back({FakeEchoService::Answer(30, 3, std::nullopt), 0});
  echo_.Script.push_back({FakeEchoService::Answer(30, 0, 64), 0});
  run_.Toggle();
  TickAfter(1000);
  TickAfter(1000);
  TickAfter(1000);
  std::vector<std::string> lines;
  for (const auto& event : view_.Events)
    if (event.starts_with("log 返回字节=")) lines.push_back(event);
  EXPECT_EQ(lines, (std::vector<std::string>{"log 返回字节=30字节 消耗时间=3毫秒", "log 返回字节=30字节 消耗时间=0毫秒 TTL=64"}));
}

// A tick first takes the outcomes that have already arrived, so it skips only while the
// reply really has not come, however long the message loop would keep it waiting.
struct ArrivalCase {
  const char* Name;
  std::uint64_t ReplyMs;  // from the send to the reply's arrival
  std::uint64_t LoopLagMs;  // from the arrival to the message loop's delivery
  std::size_t Probes;       // sent in 20 ticks of 10 ms
};

void PrintTo(const ArrivalCase& row, std::ostream* out) { *out << row.Name; }

class ProbeRunTickArrivalTest : public ProbeRunTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ProbeRunTickArrivalTest, ATickSkipsOnlyWhileTheReplyHasNotArrived) {
  const ArrivalCase& row = GetParam();
  settings_.Interval = 10;
  settings_.PacketCount = 0;
  echo_.LoopLag = row.LoopLagMs;
  for (int i = 0; i < 40; ++i) echo_.Script.push_back({FakeEchoService::Answer(30), row.ReplyMs});
  run_.Toggle();
  for (int tick = 0; tick < 20; ++tick) TickAfter(10);
  EXPECT_EQ(echo_.Requests.size(), row.Probes);
  EXPECT_EQ(run_.SentCount() + (run_.ExchangeOutstanding() ? 1 : 0), static_cast<std::int32_t>(row.Probes));
}

INSTANTIATE_TEST_SUITE_P(Arrivals, ProbeRunTickArrivalTest,
                         ::testing::Values(ArrivalCase{"ReplyWithinTheIntervalLoopOnTime", 1, 0, 20},
                                           ArrivalCase{"ReplyWithinTheIntervalLoopHeldBack", 1, 100, 20},
                                           ArrivalCase{"ReplyArrivingAtTheNextTick", 10, 100, 20},
                                           ArrivalCase{"ReplyLongerThanTheInterval", 15, 0, 10},
                                           ArrivalCase{"ReplyLongerThanTheIntervalLoopHeldBack", 15, 100, 10}),
                         [](const ::testing::TestParamInfo<ArrivalCase>& row) { return std::string(row.param.Name); });

TEST_F(ProbeRunTest, OnlyATickWithAnExchangeOutAsksForArrivedOutcomes) {
  settings_.PacketCount = 0;
  run_.Toggle();
  TickAfter(1000);  // nothing out yet: the probe goes at once
  EXPECT_EQ(echo_.DeliverArrivedCalls, 0);
  echo_.DropCompletions = true;
  TickAfter(1000);  // the first outcome came back at once: nothing out
  TickAfter(1000);  // the second is still out
  EXPECT_EQ(echo_.DeliverArrivedCalls, 1);
}

// A stop, or a stop and a start, that runs nested inside one of the calls a run makes while a
// probe is unfinished (the tray update and the log append wait on the platform, and a message
// sent to the thread meanwhile runs inside them): the probe it cut short counts nowhere, and
// the run after it is whole. A start nested in a stop's last call gets a whole run too.
enum class Nested { Stop, StopAndStart, Start };

struct NestedCase {
  const char* Name;
  const char* During;      // the event, by its beginning, that the nested act runs inside
  int Occurrence;          // ... at its n-th time
  Nested Act;
  std::uint64_t LoopLagMs;  // 0: outcomes come from the loop; else from inside the next tick
  bool Unanswered;          // the exchanges never complete: each is given up inside a tick
};
void PrintTo(const NestedCase& row, std::ostream* out) { *out << row.Name; }

class ProbeRunNestedStopTest : public ProbeRunTest, public ::testing::WithParamInterface<NestedCase> {
 protected:
  // One step of the window: `ms` pass, the timer ticks if it is on, then what is due runs.
  void Step(std::uint64_t ms) {
    backend_.Clock().Advance(ms);
    if (view_.TimerOn) run_.Tick();
    backend_.Clock().RunDue();
  }
  // The events of the last run, from its start on.
  std::vector<std::string> LastRun() const {
    auto start = view_.Events.end();
    for (auto it = view_.Events.begin(); it != view_.Events.end(); ++it)
      if (*it == "caption 停止") start = it;
    return {start, view_.Events.end()};
  }
};

TEST_P(ProbeRunNestedStopTest, AProbeCutShortByANestedStopCountsNowhere) {
  const NestedCase& row = GetParam();
  settings_.Interval = 10;
  settings_.PacketCount = 3;
  settings_.Timeout = row.Unanswered ? 0 : 1000;
  echo_.LoopLag = row.LoopLagMs;
  echo_.DropCompletions = row.Unanswered;
  for (int i = 0; i < 20; ++i) echo_.Script.push_back({FakeEchoService::Answer(30), 1});

  int seen = 0;
  bool fired = false;
  auto act = [&] {
    fired = true;
    run_.Toggle();  // the stop, or the start when the run has just stopped
    if (row.Act == Nested::StopAndStart) run_.Toggle();
  };
  const std::string during = row.During;
  view_.During = [&](const std::string& event) {
    if (!fired && event.starts_with(during) && ++seen == row.Occurrence) act();
  };
  echo_.DuringSend = [&] {
    if (!fired && during == "send" && ++seen == row.Occurrence) act();
  };

  run_.Toggle();
  for (int step = 0; step < 300 && !fired; ++step) Step(10);
  ASSERT_TRUE(fired);
  if (row.Act == Nested::Stop) {
    EXPECT_FALSE(run_.Running());
    EXPECT_FALSE(view_.TimerOn);
    EXPECT_EQ(run_.SentCount(), 0);
    EXPECT_EQ(run_.ReceivedCount(), 0);
    EXPECT_FALSE(run_.ExchangeOutstanding());
    const std::size_t sent = echo_.Requests.size();
    for (int step = 0; step < 5; ++step) Step(10);
    EXPECT_EQ(echo_.Requests.size(), sent) << "nothing is sent after the stop";
  }

  // The run after it, with exchanges that answer: three lines and a whole summary.
  echo_.DropCompletions = false;
  echo_.LoopLag = 0;
  settings_.Timeout = 1000;
  if (row.Act == Nested::Stop) run_.Toggle();
  for (int step = 0; step < 10 && run_.Running(); ++step) Step(10);
  EXPECT_FALSE(run_.Running());
  const std::vector<std::string> last = LastRun();
  EXPECT_EQ(std::count_if(last.begin(), last.end(), [](const std::string& e) { return e.starts_with("log 返回字节="); }),
            3);
  EXPECT_NE(std::find(last.begin(), last.end(), "log \r\n数据包：发送=3个 接收=3个 丢失=0个 (成功率=100%)"), last.end());
  ASSERT_GE(last.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(last.end() - 3, last.end()),
            (std::vector<std::string>{"timer off", "caption 测试", "tray idle"}));
  EXPECT_EQ(echo_.SentOnClosed, 0);
  EXPECT_EQ(echo_.Closed, echo_.Opened) << "each run's handle closed once, in order";
  EXPECT_EQ(run_.IcmpHandle(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    CutShort, ProbeRunNestedStopTest,
    ::testing::Values(NestedCase{"StopInTheTrayUpdate", "tray answered", 2, Nested::Stop, 0, false},
                      NestedCase{"StopInTheTrayUpdateInsideTheTick", "tray answered", 2, Nested::Stop, 100, false},
                      NestedCase{"StopAndStartInTheTrayUpdateInsideTheTick", "tray answered", 2,
                                 Nested::StopAndStart, 100, false},
                      NestedCase{"StopInTheLogAppend", "log 返回字节=", 2, Nested::Stop, 0, false},
                      NestedCase{"StopAndStartInTheLogAppend", "log 返回字节=", 2, Nested::StopAndStart, 0, false},
                      NestedCase{"StopInTheEchoSend", "send", 2, Nested::Stop, 0, false},
                      NestedCase{"StopAndStartInTheEchoSend", "send", 2, Nested::StopAndStart, 0, false},
                      NestedCase{"StopInTheGiveUpOfAnOverdueProbe", "log 请求超时!", 1, Nested::Stop, 0, true},
                      NestedCase{"StopAndStartInTheSummary", "log \r\n数据包", 1, Nested::StopAndStart, 0, false},
                      NestedCase{"StopInTheTargetLine", "log \r\n[目标", 1, Nested::Stop, 0, false},
                      NestedCase{"StartInTheStopsTrayUpdate", "tray idle", 1, Nested::Start, 0, false}),
    [](const ::testing::TestParamInfo<NestedCase>& row) { return std::string(row.param.Name); });

// The run's lookups on workers of the fake platform, as the program's resolver makes them.
class FlightsResolver : public FakeResolver {
 public:
  FlightsResolver(forms::headless::TestClock& clock, FakeLookupPlatform& platform)
      : FakeResolver(clock), Flights(&LookUpWorkerHost, platform.Workers(), platform) {}
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override {
    return Flights.Start(name, std::move(done));
  }
  void CancelLookup(LookupTicket ticket) override { Flights.Cancel(ticket); }

  LookupFlights Flights;
};

class ProbeRunWayBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WorkerHosts() = {{"tessik-host", {0x0500007F}}};
    echo_.Start();
    view_.Target = "tessik-host";
  }

  forms::headless::HeadlessBackend backend_;
  DirectDispatcher dispatcher_;
  FakeEchoService echo_{backend_.Clock()};
  FakeLookupPlatform platform_;
  FlightsResolver names_{backend_.Clock(), platform_};
  ProbeSettings settings_ = DefaultProbeSettings();
  EchoStartReport report_;
  RecordingView view_;
  ProbeRun run_{view_, dispatcher_, echo_, names_, settings_, report_};
};

// The worker's post back is refused (a full queue): the fallback timer brings the answer,
// and the run goes on from it.
TEST_F(ProbeRunWayBackTest, ALookupWhosePostFailsStillEnds) {
  platform_.PostsToRefuse = 1;
  run_.Toggle();
  platform_.FinishWorkers();
  platform_.RunLoop(names_.Flights);
  EXPECT_TRUE(run_.LookupOutstanding()) << "the post was refused";
  platform_.TimerTick(names_.Flights);
  EXPECT_FALSE(run_.LookupOutstanding());
  EXPECT_EQ(std::vector<std::string>(view_.Events.end() - 2, view_.Events.end()),
            (std::vector<std::string>{"log \r\n[目标主机IP地址：127.0.0.5]\r\n", "timer 1000"}));
  EXPECT_TRUE(run_.Running());
}

// No answer could come back at all: the lookup ends at once as not found, and the run is
// not left waiting behind "停止".
TEST_F(ProbeRunWayBackTest, ALookupThatCannotBeDeliveredIsNotFound) {
  platform_.WindowWorks = false;
  platform_.TimerWorks = false;
  run_.Toggle();
  EXPECT_FALSE(run_.LookupOutstanding());
  EXPECT_EQ(platform_.WorkersRunning(), 0u) << "no worker whose answer nobody could take";
  EXPECT_EQ(std::vector<std::string>(view_.Events.end() - 2, view_.Events.end()),
            (std::vector<std::string>{"beep", "log \r\n对不起，找不到目标主机tessik-host！\r\n"}));
  EXPECT_EQ(run_.IcmpHandle(), nullptr);
  // The button's next press stops the run, as after any target not found.
  run_.Toggle();
  EXPECT_FALSE(run_.Running());
}

}  // namespace
}  // namespace tessik::testing
