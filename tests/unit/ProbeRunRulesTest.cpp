// The probe run on its own, against a view that records what the run asks of the window.

#include "Fakes.h"
#include "probe/ProbeRun.h"

namespace tessik::testing {
namespace {

class RecordingView : public ProbeRunView {
 public:
  void AppendLog(const std::string& text) override { Events.push_back("log " + text); }
  void SetPingCaption(const std::string& caption) override { Events.push_back("caption " + caption); }
  void SetTrayTip(const std::string& tip) override { Events.push_back("tip " + tip); }
  void ShowTray(TrayPicture picture) override {
    static const char* const names[] = {"idle", "answered", "not answered"};
    Events.push_back(std::string("tray ") + names[static_cast<int>(picture)]);
  }
  void Beep() override { Events.push_back("beep"); }
  void StartTimer(std::uint32_t interval) override { Events.push_back("timer " + std::to_string(interval)); }
  void StopTimer() override { Events.push_back("timer off"); }
  std::string TargetText() const override { return Target; }
  std::vector<std::string> TargetHistory() const override { return History; }
  void AddTargetToHistory(const std::string& text) override {
    History.push_back(text);
    Events.push_back("remember " + text);
  }

  std::string Target = "127.0.0.1";
  std::vector<std::string> History;
  std::vector<std::string> Events;
};

// Applies each outcome at once, as the window does inside its error display.
class DirectDispatcher : public OutcomeDispatcher {
 public:
  void Deliver(const std::function<void()>& apply) noexcept override { apply(); }
};

class ProbeRunRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { echo_.Start(); }

  // The timer's next tick, `ms` from now, after whatever falls due before it; then the
  // outcomes that fall due at that moment.
  void TickAfter(std::uint64_t ms) {
    backend_.Clock().Advance(ms);
    run_.Tick();
    backend_.Clock().RunDue();
  }

  forms::headless::HeadlessBackend backend_;
  DirectDispatcher dispatcher_;
  FakeEchoService echo_{backend_.Clock()};
  FakeResolver names_{backend_.Clock()};
  ProbeSettings settings_ = ProbeSettings::Defaults();
  EchoStartReport report_;
  RecordingView view_;
  ProbeRun run_{view_, dispatcher_, echo_, names_, settings_, report_};
};

TEST_F(ProbeRunRulesTest, ARunOfOneProbeAsksTheWindowInTheRunsOrder) {
  settings_.PacketCount = 1;
  run_.Toggle();
  TickAfter(1000);
  TickAfter(1000);
  EXPECT_EQ(view_.Events, (std::vector<std::string>{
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
                          }));
  EXPECT_FALSE(run_.Running());
  EXPECT_EQ(run_.IcmpHandle(), nullptr);
  ASSERT_EQ(echo_.Opened.size(), 1u);
  EXPECT_EQ(echo_.Closed, echo_.Opened);
}

TEST_F(ProbeRunRulesTest, EachProbeTakesPacketSizeAndTimeoutAsTheyAreThen) {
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

}  // namespace
}  // namespace tessik::testing
