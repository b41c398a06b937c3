// The program on the headless backend with the Linux echo service, where this namespace
// lets it open no ICMP socket: the start-up warning once, the run's line at every start.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "EventLoop.h"
#include "Fakes.h"
#include "probe/linux/DatagramEchoService.h"

namespace tessik::testing {
namespace {

constexpr const char* kPingGroupRange = "/proc/sys/net/ipv4/ping_group_range";

void WriteRange(const char* range) {
  std::ofstream file(kPingGroupRange);
  file << range << '\n';
  file.flush();
  if (!file) throw std::runtime_error("cannot write the ping group range");
}

// Runs `body` with CAP_NET_RAW out of this thread's effective set, as a user without it.
template <class F>
void WithoutNetRaw(F&& body) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2] = {};
  ASSERT_EQ(::syscall(SYS_capget, &header, saved), 0);
  __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
  reduced[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
  ASSERT_EQ(::syscall(SYS_capset, &header, reduced), 0);
  body();
  ::syscall(SYS_capset, &header, saved);
}

TEST(EchoMissingProgramTest, ClosedPingGroupRangeWarnsOnceAndEveryRunSaysWhatIsMissing) {
  ASSERT_TRUE(InIcmpTestNamespace()) << "run through scripts/icmp-netns-run.sh";
  WriteRange("1 0");
  FakePlatform platform;
  posix::DatagramEchoService echo;
  Platform services{echo, platform.Names, platform.Desktop, platform.Versions};
  const std::string line =
      "\r\n对不起，无法发送回显请求：找不到 ICMP 套接字权限（net.ipv4.ping_group_range 或 CAP_NET_RAW）！\r\n";
  WithoutNetRaw([&] {
    platform.Backend.LoopScript = [&] {
      EXPECT_FALSE(echo.Ready());
      for (int run = 1; run <= 2; ++run) {
        forms::headless::Click(*MainForm->ButtonPing);  // start: the line, and the run unresolved
        EXPECT_TRUE(MainForm->Probe().Running());
        EXPECT_EQ(MainForm->ButtonPing->Text(), "停止");
        platform.Backend.Clock().Advance(3000);
        forms::headless::Click(*MainForm->ButtonPing);  // stop
        EXPECT_FALSE(MainForm->Probe().Running());
      }
      EXPECT_EQ(MainForm->Memo1->Text(), line + "\r\n" + line + "\r\n");
    };
    EXPECT_EQ(RunProgram(platform.Backend, services), 0);
  });
  WriteRange("0 2147483647");
  ASSERT_EQ(platform.Backend.MessageBoxes.size(), 1u);
  EXPECT_EQ(platform.Backend.MessageBoxes[0].Text,
            "找不到 ICMP 套接字权限（net.ipv4.ping_group_range 或 CAP_NET_RAW），无法发送回显请求！");
  EXPECT_EQ(platform.Backend.MessageBoxes[0].Caption, "错误");
  EXPECT_EQ(platform.Backend.MessageBoxes[0].Kind, forms::MessageBoxKind::Warning);
}

}  // namespace
}  // namespace tessik::testing
