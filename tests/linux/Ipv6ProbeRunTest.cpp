// IPv6 runs of the probe run on the Linux services, inside the namespaces that
// scripts/icmp-netns-run.sh and scripts/ipv6-netns-run.sh make: ::1, fd7e:55::1 and the
// link-local fe80::55:1 answer (the last through lo, never through tessik-z0), fd7e:55::3 loses every third echo request,
// fd7e:55::5 answers with an ICMPv6 error, and the name tessik-ipv6-only.test of the test's own
// hosts file has fd7e:55::1 as its only address. Each run's log, line by line, by both ways
// ICMPv6 goes: the datagram sockets, and the echo helper's raw socket (with ping_group_range
// closed, as where the program falls back on it).

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "probe/ProbeRun.h"
#include "probe/linux/DatagramEchoService.h"
#include "probe/linux/EchoHelper.h"
#include "probe/linux/PosixResolver.h"

namespace tessik::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEchoIgnoreAll = "/proc/sys/net/ipv6/icmp/echo_ignore_all";
constexpr const char* kPingGroupRange = "/proc/sys/net/ipv4/ping_group_range";

enum class Way { Datagram, Helper };

void WriteSetting(const char* path, const char* value) {
  std::ofstream file(path);
  file << value << '\n';
  file.flush();
  if (!file) throw std::runtime_error(std::string("cannot write ") + path);
}

// The window as the run sees it: the log's lines, and whether the probe timer is on.
class LogView final : public ProbeRunView {
 public:
  void AppendLog(const std::string& text) override { Log.push_back(text); }
  void SetPingCaption(const std::string& caption) override { Caption = caption; }
  void SetTrayTip(const std::string&) override {}
  void ShowTray(TrayPicture) override {}
  void Beep() override {}
  void StartTimer(std::uint32_t) override { TimerOn = true; }
  void StopTimer() override { TimerOn = false; }
  std::string TargetText() const override { return Target; }
  std::vector<std::string> TargetHistory() const override { return {}; }
  void AddTargetToHistory(const std::string&) override {}

  std::string Target;
  std::string Caption;
  std::vector<std::string> Log;
  bool TimerOn = false;
};

class DirectDispatcher final : public OutcomeDispatcher {
 public:
  void Deliver(const std::function<void()>& apply) noexcept override { apply(); }
};

// "返回字节=30字节 消耗时间=<ms>毫秒 TTL=64" with a loopback round trip of under a second.
::testing::AssertionResult IsLoopbackReply(const std::string& line) {
  const std::string head = "返回字节=30字节 消耗时间=";
  const std::string tail = "毫秒 TTL=64";
  if (!line.starts_with(head) || !line.ends_with(tail) || line.size() <= head.size() + tail.size())
    return ::testing::AssertionFailure() << '"' << line << '"';
  const std::string ms = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (ms.find_first_not_of("0123456789") != std::string::npos || ms.size() > 3)
    return ::testing::AssertionFailure() << '"' << line << '"';
  return ::testing::AssertionSuccess();
}

posix::DatagramEchoService EchoServiceFor(Way way) {
  if (way == Way::Datagram) return posix::DatagramEchoService(posix::EchoSocketChoice::DatagramOnly);
  return posix::DatagramEchoService(posix::EchoSocketChoice::RawOnly,
                                    posix::StartEchoHelper(posix::OpenEchoHelperSockets()));
}

class Ipv6ProbeRunTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InIcmpTestNamespace()) << "run through scripts/icmp-netns-run.sh";
    ASSERT_EQ(::geteuid(), 0u);
    inNamespace_ = true;
    // No ICMPv6 datagram socket opens now: what answers came by the helper.
    if (GetParam() == Way::Helper) WriteSetting(kPingGroupRange, "1 0");
    settings_.Timeout = 500;
    settings_.Interval = 1000;
    settings_.PacketSize = 30;
    settings_.PacketCount = 4;
    const EchoStartReport report = echo_.Start();
    ASSERT_TRUE(report.Missing.empty());
    ASSERT_EQ(echo_.Kind(), GetParam() == Way::Helper ? posix::EchoSocketKind::Helper : posix::EchoSocketKind::Datagram);
    ASSERT_TRUE(echo_.ProvidesIpv6()) << "ICMPv6 datagram sockets open in this namespace, and so does a raw one";
  }
  void TearDown() override {
    echo_.Stop();
    if (!inNamespace_) return;
    WriteSetting(kEchoIgnoreAll, "0");
    WriteSetting(kPingGroupRange, "0 2147483647");
  }

  // A whole run to `target`: the start, a lookup's answer if it takes one, then each tick as the
  // timer would give it, once the probe before it has its outcome, until the run ends.
  void RunTo(const std::string& target) {
    view_.Target = target;
    run_.Toggle();
    ASSERT_TRUE(RunEventsUntil([&] { return view_.TimerOn || !run_.LookupOutstanding(); }, 10s));
    ASSERT_TRUE(view_.TimerOn) << "the run probes";
    for (int tick = 0; run_.Running() && tick < 20; ++tick) {
      run_.Tick();
      ASSERT_TRUE(RunEventsUntil([&] { return !run_.ExchangeOutstanding(); }, 5s));
    }
    EXPECT_FALSE(run_.Running());
  }

  posix::DatagramEchoService echo_ = EchoServiceFor(GetParam());
  posix::PosixResolver names_;
  DirectDispatcher dispatcher_;
  ProbeSettings settings_;
  EchoStartReport report_;
  LogView view_;
  ProbeRun run_{view_, dispatcher_, echo_, names_, settings_, report_};
  bool inNamespace_ = false;
};

TEST_P(Ipv6ProbeRunTest, LoopbackAndAnAddressOfTheNamespaceAnswerWithHopLimit64) {
  for (const std::string target : {"::1", "fd7e:55::1", "0:0:0:0:0:0:0:1", "fe80::55:1%lo"}) {
    view_.Log.clear();
    RunTo(target);
    ASSERT_EQ(view_.Log.size(), 6u) << target;
    EXPECT_EQ(view_.Log[0], "\r\n[目标主机IP地址：" + target + "]\r\n");
    for (int probe = 1; probe <= 4; ++probe) EXPECT_TRUE(IsLoopbackReply(view_.Log[probe]));
    EXPECT_EQ(view_.Log[5], "\r\n数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)");
    EXPECT_EQ(view_.Caption, "测试");
  }
}

TEST_P(Ipv6ProbeRunTest, ALinkLocalAddressIsReachedThroughTheInterfaceItsZoneNames) {
  settings_.PacketCount = 2;
  RunTo("fe80::55:1%tessik-z0");
  EXPECT_EQ(view_.Log, (std::vector<std::string>{"\r\n[目标主机IP地址：fe80::55:1%tessik-z0]\r\n", "请求超时!", "请求超时!",
                                                 "\r\n数据包：发送=2个 接收=0个 丢失=2个 (成功率=0%)"}));
}

TEST_P(Ipv6ProbeRunTest, ANameWithOnlyAnIpv6AddressIsProbedThere) {
  RunTo("tessik-ipv6-only.test");
  ASSERT_EQ(view_.Log.size(), 6u);
  EXPECT_EQ(view_.Log[0], "\r\n[目标主机IP地址：fd7e:55::1]\r\n");
  for (int probe = 1; probe <= 4; ++probe) EXPECT_TRUE(IsLoopbackReply(view_.Log[probe]));
  EXPECT_EQ(view_.Log[5], "\r\n数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)");
}

TEST_P(Ipv6ProbeRunTest, EveryThirdRequestLostIsEveryThirdLine) {
  settings_.PacketCount = 6;
  RunTo("fd7e:55::3");
  ASSERT_EQ(view_.Log.size(), 8u);
  EXPECT_EQ(view_.Log[0], "\r\n[目标主机IP地址：fd7e:55::3]\r\n");
  for (int probe = 1; probe <= 6; ++probe) {
    if (probe % 3 == 0) {
      EXPECT_EQ(view_.Log[probe], "请求超时!") << "probe " << probe;
    } else {
      EXPECT_TRUE(IsLoopbackReply(view_.Log[probe])) << "probe " << probe;
    }
  }
  EXPECT_EQ(view_.Log[7], "\r\n数据包：发送=6个 接收=4个 丢失=2个 (成功率=66%)");
}

TEST_P(Ipv6ProbeRunTest, AnIcmpv6ErrorEndsTheProbeBeforeItsTimeout) {
  settings_.Timeout = 4000;
  settings_.PacketCount = 2;
  const auto start = std::chrono::steady_clock::now();
  RunTo("fd7e:55::5");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "each probe waited for its Timeout";
  EXPECT_EQ(view_.Log, (std::vector<std::string>{"\r\n[目标主机IP地址：fd7e:55::5]\r\n", "请求超时!", "请求超时!",
                                                 "\r\n数据包：发送=2个 接收=0个 丢失=2个 (成功率=0%)"}));
}

TEST_P(Ipv6ProbeRunTest, ANamespaceThatIgnoresEchoesTimesEveryProbeOut) {
  WriteSetting(kEchoIgnoreAll, "1");
  settings_.PacketCount = 3;
  RunTo("::1");
  EXPECT_EQ(view_.Log, (std::vector<std::string>{"\r\n[目标主机IP地址：::1]\r\n", "请求超时!", "请求超时!", "请求超时!",
                                                 "\r\n数据包：发送=3个 接收=0个 丢失=3个 (成功率=0%)"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, Ipv6ProbeRunTest, ::testing::Values(Way::Datagram, Way::Helper),
                         [](const ::testing::TestParamInfo<Way>& way) {
                           return std::string(way.param == Way::Datagram ? "Datagram" : "Helper");
                         });

}  // namespace
}  // namespace tessik::testing
