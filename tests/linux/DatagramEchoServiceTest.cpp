// The Linux echo service against loopback, inside the network namespace that
// scripts/icmp-netns-run.sh makes: 127.0.0.1 answers, 127.0.0.2 never does, 127.0.0.3 answers
// with an ICMP error and 127.0.0.4 has no route. Runs as root there; the permission cases
// close net.ipv4.ping_group_range of that namespace and give up CAP_NET_RAW for a while.

#include <arpa/inet.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThread>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "probe/linux/DatagramEchoService.h"
#include "base/linux/UiDelivery.h"
#include "probe/linux/EchoHelper.h"

namespace tessik::testing {
namespace {

using namespace std::chrono_literals;
using posix::DatagramEchoService;
using posix::EchoSocketChoice;
using posix::EchoSocketKind;
using Clock = std::chrono::steady_clock;

std::uint32_t Address(const char* dotted) { return ::inet_addr(dotted); }

const std::uint32_t kAnswers = Address("127.0.0.1");
const std::uint32_t kSilent = Address("127.0.0.2");
const std::uint32_t kRejects = Address("127.0.0.3");
const std::uint32_t kUnreachable = Address("127.0.0.4");

constexpr const char* kPingGroupRange = "/proc/sys/net/ipv4/ping_group_range";

void WritePingGroupRange(const std::string& range) {
  std::ofstream file(kPingGroupRange);
  file << range << '\n';
  file.flush();
  if (!file) throw std::runtime_error("cannot write " + std::string(kPingGroupRange));
}

// Takes CAP_NET_RAW out of this thread's effective capabilities for its life (it stays
// permitted, so it comes back): a root test then opens raw sockets as an ordinary user would.
class WithoutNetRaw {
 public:
  WithoutNetRaw() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    if (::syscall(SYS_capset, &header_, reduced) != 0) throw std::runtime_error("capset failed");
  }
  ~WithoutNetRaw() { ::syscall(SYS_capset, &header_, saved_); }
  WithoutNetRaw(const WithoutNetRaw&) = delete;
  WithoutNetRaw& operator=(const WithoutNetRaw&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
};

// One exchange as its completion saw it.
struct Seen {
  int Calls = 0;
  EchoOutcome Outcome;
  Clock::duration After{};  // from the send to the completion
  bool OnTestThread = false;
};

class DatagramEchoServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The permission cases change the namespace's settings: never those of the machine.
    ASSERT_TRUE(InIcmpTestNamespace()) << "run through scripts/icmp-netns-run.sh";
    ASSERT_EQ(::geteuid(), 0u) << "the namespace's settings need root";
    inNamespace_ = true;
    WritePingGroupRange("0 2147483647");
  }
  void TearDown() override {
    service_.reset();
    // TearDown runs after a failed SetUp too: outside the namespace nothing is touched.
    if (inNamespace_) WritePingGroupRange("0 2147483647");
  }

  DatagramEchoService& Started(EchoSocketChoice choice = EchoSocketChoice::DatagramOrRaw,
                               posix::EchoHelperLink helper = {}) {
    service_ = std::make_unique<DatagramEchoService>(choice, std::move(helper));
    const EchoStartReport report = service_->Start();
    EXPECT_TRUE(report.Missing.empty());
    EXPECT_TRUE(service_->Ready());
    return *service_;
  }

  // Sends one exchange and records its completion into `seen`, which must outlive it.
  void Send(EchoHandle handle, std::uint32_t address, std::uint16_t size, std::uint32_t timeout, Seen& seen,
            std::function<void()> then = {}) {
    const Clock::time_point sent = Clock::now();
    QThread* const thread = QThread::currentThread();
    service_->Send(handle, IpAddress::Ipv4(address), size, timeout, [&seen, sent, thread, then](const EchoOutcome& outcome) {
      ++seen.Calls;
      seen.Outcome = outcome;
      seen.After = Clock::now() - sent;
      seen.OnTestThread = QThread::currentThread() == thread;
      if (then) then();
    });
  }

  static bool WaitFor(const Seen& seen, std::chrono::milliseconds limit = 5000ms) {
    return RunEventsUntil([&] { return seen.Calls > 0; }, limit);
  }

  std::unique_ptr<DatagramEchoService> service_;
  bool inNamespace_ = false;
};

// The sockets the cases run on: the program's first choice, a raw socket per run, and the
// echo helper's raw socket (forked with it before the rights went), which the runs share.
enum class EchoWay { Datagram, Raw, Helper };

class DatagramEchoServiceKindTest : public DatagramEchoServiceTest, public ::testing::WithParamInterface<EchoWay> {
 protected:
  DatagramEchoService& StartedOfKind() {
    if (GetParam() == EchoWay::Datagram) {
      DatagramEchoService& service = Started(EchoSocketChoice::DatagramOnly);
      EXPECT_EQ(service.Kind(), EchoSocketKind::Datagram);
      EXPECT_TRUE(service.ProvidesIpv6());
      return service;
    }
    posix::EchoHelperLink helper;
    if (GetParam() == EchoWay::Helper) {
      helper = posix::StartEchoHelper(posix::OpenEchoHelperSockets());
      EXPECT_TRUE(helper.Channel);
      // From here on this process can open no raw socket: the helper's is the only one.
      withoutRaw_.emplace();
    }
    DatagramEchoService& service = Started(EchoSocketChoice::RawOnly, std::move(helper));
    EXPECT_EQ(service.Kind(), GetParam() == EchoWay::Helper ? EchoSocketKind::Helper : EchoSocketKind::Raw);
    // IPv6 by the helper's ICMPv6 raw socket; a raw socket of this process's own has none.
    EXPECT_EQ(service.ProvidesIpv6(), GetParam() == EchoWay::Helper);
    return service;
  }
  void TearDown() override {
    DatagramEchoServiceTest::TearDown();
    withoutRaw_.reset();
  }

  std::optional<WithoutNetRaw> withoutRaw_;
};

std::string KindName(const ::testing::TestParamInfo<EchoWay>& info) {
  switch (info.param) {
    case EchoWay::Datagram:
      return "Datagram";
    case EchoWay::Raw:
      return "Raw";
    case EchoWay::Helper:
      return "Helper";
  }
  return "?";
}

TEST_P(DatagramEchoServiceKindTest, AnswersCarryTheDataSizeTheTtlAndAShortRoundTrip) {
  DatagramEchoService& service = StartedOfKind();
  const EchoHandle handle = service.Open();
  ASSERT_NE(handle, nullptr);
  // Sizes from none to the largest a loopback echo carries back, one after the other on
  // the run's one socket.
  for (const std::uint16_t size : std::initializer_list<std::uint16_t>{0, 1, 30, 1472, 9000, 65500}) {
    SCOPED_TRACE(size);
    Seen seen;
    Send(handle, kAnswers, size, 4000, seen);
    EXPECT_EQ(seen.Calls, 0) << "completed from inside Send";
    ASSERT_TRUE(WaitFor(seen));
    RunEventsFor(20ms);  // a second completion would come now
    EXPECT_EQ(seen.Calls, 1);
    EXPECT_TRUE(seen.Outcome.Answered);
    EXPECT_EQ(seen.Outcome.DataSize, size);
    EXPECT_EQ(seen.Outcome.Ttl, 64);
    // Whole milliseconds of the same monotonic time the test saw pass, rounded down.
    EXPECT_LE(seen.Outcome.RoundTripTime,
              static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(seen.After).count()));
    EXPECT_TRUE(seen.OnTestThread);
  }
  service.Close(handle);
}

TEST_P(DatagramEchoServiceKindTest, NoReplyEndsTheExchangeAtItsTimeoutAndNotBefore) {
  DatagramEchoService& service = StartedOfKind();
  const EchoHandle handle = service.Open();
  Seen seen;
  Send(handle, kSilent, 30, 300, seen);
  ASSERT_TRUE(WaitFor(seen, 5000ms));
  EXPECT_FALSE(seen.Outcome.Answered);
  EXPECT_GE(seen.After, 300ms);
  EXPECT_LT(seen.After, 2300ms);
  RunEventsFor(50ms);
  EXPECT_EQ(seen.Calls, 1);
  service.Close(handle);
}

// Exchanges that fail well before their Timeout; each still completes, once, as not answered.
struct EarlyFailure {
  const char* Name;
  std::uint32_t Address;
  std::uint16_t Size;
};

TEST_P(DatagramEchoServiceKindTest, FailuresEndTheExchangeLongBeforeItsTimeout) {
  const EarlyFailure failures[] = {
      {"TooLargeForOneDatagram", kAnswers, 65535},
      {"JustTooLarge", kAnswers, 65508},  // 65,508 + 8 + 20 is one byte past IP's limit
      {"IcmpErrorForIt", kRejects, 30},
      {"NoRoute", kUnreachable, 30},
  };
  DatagramEchoService& service = StartedOfKind();
  const EchoHandle handle = service.Open();
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.Name);
    Seen seen;
    Send(handle, failure.Address, failure.Size, 20000, seen);
    EXPECT_EQ(seen.Calls, 0) << "completed from inside Send";
    ASSERT_TRUE(WaitFor(seen, 5000ms));
    EXPECT_FALSE(seen.Outcome.Answered);
    EXPECT_LT(seen.After, 5000ms);
    RunEventsFor(20ms);
    EXPECT_EQ(seen.Calls, 1);
  }
  // The socket still works after every kind of failure.
  Seen after;
  Send(handle, kAnswers, 30, 4000, after);
  ASSERT_TRUE(WaitFor(after));
  EXPECT_TRUE(after.Outcome.Answered);
  service.Close(handle);
}

TEST_P(DatagramEchoServiceKindTest, AClosedSocketsExchangeNeverCompletes) {
  const EarlyFailure cases[] = {
      {"ReplyOnItsWay", kAnswers, 30},
      {"NoReply", kSilent, 30},
      {"RefusedSend", kAnswers, 65535},
  };
  DatagramEchoService& service = StartedOfKind();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same exchange on a handle left open completes, once: what the closed one would
    // have had.
    const EchoHandle kept = service.Open();
    const EchoHandle closed = service.Open();
    Seen completed;
    Seen dropped;
    Send(kept, c.Address, c.Size, 200, completed);
    Send(closed, c.Address, c.Size, 200, dropped);
    service.Close(closed);
    RunEventsFor(600ms);  // past its Timeout
    EXPECT_EQ(completed.Calls, 1) << "the open handle's exchange";
    EXPECT_EQ(dropped.Calls, 0) << "the closed handle's exchange";
    service.Close(kept);
  }
}

TEST_P(DatagramEchoServiceKindTest, EachSocketAndEachSequenceGetsOnlyItsOwnReply) {
  DatagramEchoService& service = StartedOfKind();
  const EchoHandle first = service.Open();
  const EchoHandle second = service.Open();
  ASSERT_NE(first, second);
  // The silent host's request waits while replies to the other socket and to the same
  // socket's other sequence numbers arrive: none of them ends it.
  Seen silent;
  Seen sameSocket;
  Seen otherSocket;
  Send(first, kSilent, 30, 400, silent);
  Send(first, kAnswers, 10, 4000, sameSocket);
  Send(second, kAnswers, 20, 4000, otherSocket);
  ASSERT_TRUE(RunEventsUntil([&] { return sameSocket.Calls > 0 && otherSocket.Calls > 0; }, 5000ms));
  EXPECT_EQ(sameSocket.Outcome.DataSize, 10);
  EXPECT_EQ(otherSocket.Outcome.DataSize, 20);
  EXPECT_EQ(silent.Calls, 0);
  ASSERT_TRUE(WaitFor(silent));
  EXPECT_FALSE(silent.Outcome.Answered);
  EXPECT_GE(silent.After, 400ms);
  RunEventsFor(20ms);
  EXPECT_EQ(sameSocket.Calls + otherSocket.Calls + silent.Calls, 3);
  service.Close(first);
  service.Close(second);
}

TEST_P(DatagramEchoServiceKindTest, ARunTakesOnlyAddressesOfItsOwnFamily) {
  DatagramEchoService& service = StartedOfKind();
  const EchoHandle ipv4 = service.Open();
  const EchoHandle ipv6 = service.OpenIpv6();
  ASSERT_NE(ipv4, nullptr);
  EXPECT_EQ(ipv6 != nullptr, service.ProvidesIpv6());
  const IpAddress loopback6 = IpAddress::Ipv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  struct Case {
    const char* Name;
    EchoHandle Run;
    IpAddress To;
    bool Answered;
  };
  std::vector<Case> cases = {{"IPv4 run, ::1", ipv4, loopback6, false},
                             {"IPv4 run, 127.0.0.1", ipv4, IpAddress::Ipv4(kAnswers), true}};
  if (ipv6 != nullptr) {
    cases.push_back({"IPv6 run, 127.0.0.1", ipv6, IpAddress::Ipv4(kAnswers), false});
    cases.push_back({"IPv6 run, ::1", ipv6, loopback6, true});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Seen seen;
    service.Send(c.Run, c.To, 30, 4000, [&](const EchoOutcome& outcome) {
      ++seen.Calls;
      seen.Outcome = outcome;
    });
    EXPECT_EQ(seen.Calls, 0) << "completed from inside Send";
    ASSERT_TRUE(WaitFor(seen, 2000ms));
    EXPECT_EQ(seen.Outcome.Answered, c.Answered);
    if (c.Answered) {
      EXPECT_EQ(seen.Outcome.Ttl, 64);
    }
    RunEventsFor(20ms);
    EXPECT_EQ(seen.Calls, 1);
  }
  service.Close(ipv4);
  service.Close(ipv6);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DatagramEchoServiceKindTest,
                         ::testing::Values(EchoWay::Datagram, EchoWay::Raw, EchoWay::Helper), KindName);

TEST_F(DatagramEchoServiceTest, ACompletionThatClosesItsSocketDropsTheOutcomesDeliveredWithIt) {
  DatagramEchoService& service = Started();
  const EchoHandle handle = service.Open();
  Seen first;
  Seen second;
  // Both replies are read before either completion runs; the first one's stop closes the
  // socket, so the second's must not run afterwards.
  Send(handle, kAnswers, 30, 4000, first, [&] { service.Close(handle); });
  Send(handle, kAnswers, 30, 4000, second, [&] { service.Close(handle); });
  ASSERT_TRUE(RunEventsUntil([&] { return first.Calls + second.Calls > 0; }, 5000ms));
  RunEventsFor(200ms);
  EXPECT_EQ(first.Calls + second.Calls, 1);
}

TEST_F(DatagramEchoServiceTest, ACompletionMayStopOrDestroyTheService) {
  Started();
  const EchoHandle handle = service_->Open();
  Seen stopped;
  Seen dropped;
  Send(handle, kAnswers, 30, 4000, stopped, [&] { service_->Stop(); });
  Send(handle, kAnswers, 30, 4000, dropped);
  ASSERT_TRUE(RunEventsUntil([&] { return stopped.Calls + dropped.Calls > 0; }, 5000ms));
  RunEventsFor(100ms);
  EXPECT_EQ(stopped.Calls + dropped.Calls, 1);
  EXPECT_FALSE(service_->Ready());

  Started();
  const EchoHandle again = service_->Open();
  Seen destroyed;
  Send(again, kAnswers, 30, 4000, destroyed, [&] { service_.reset(); });
  ASSERT_TRUE(WaitFor(destroyed));
  EXPECT_EQ(service_, nullptr);
  RunEventsFor(50ms);
  EXPECT_EQ(destroyed.Calls, 1);
}

// What a completion throws stops at the way back's one guard, which hands it to the reporter
// the program's entry installs; the outcomes after it, and later exchanges, still come.
std::vector<std::string> g_escaped;
void RecordEscaped(const std::exception* error) noexcept { g_escaped.emplace_back(error ? error->what() : "?"); }

TEST_F(DatagramEchoServiceTest, WhatACompletionThrowsGoesToTheReporterAndLaterExchangesGoOn) {
  g_escaped.clear();
  const posix::EscapeReporter previous = posix::SetEscapeReporter(&RecordEscaped);
  struct Restore {
    posix::EscapeReporter Previous;
    ~Restore() { posix::SetEscapeReporter(Previous); }
  } restore{previous};
  DatagramEchoService& service = Started();
  const EchoHandle handle = service.Open();
  const EchoHandle other = service.Open();
  Seen throwing;
  Seen beside;
  Send(handle, kAnswers, 30, 4000, throwing, [] { throw std::runtime_error("from the completion"); });
  Send(other, kAnswers, 30, 4000, beside);
  ASSERT_TRUE(WaitFor(throwing));
  ASSERT_TRUE(WaitFor(beside)) << "the outcome beside the one that threw";
  ASSERT_EQ(g_escaped, std::vector<std::string>{"from the completion"});
  Seen next;
  Send(handle, kAnswers, 30, 4000, next);
  ASSERT_TRUE(WaitFor(next));
  EXPECT_TRUE(next.Outcome.Answered);
}

TEST_F(DatagramEchoServiceTest, DeliverArrivedRunsWhatHasArrivedWithoutTheEventLoop) {
  // As the probe timer's tick asks, when a modal loop or a slow redraw held the loop back.
  DatagramEchoService& service = Started();
  const EchoHandle handle = service.Open();
  const EchoHandle closed = service.Open();
  Seen answered;
  Seen silent;
  Seen refused;
  Seen ofClosed;
  Send(handle, kAnswers, 30, 4000, answered);
  Send(handle, kSilent, 30, 4000, silent);
  Send(handle, kAnswers, 65535, 4000, refused);
  Send(closed, kAnswers, 30, 4000, ofClosed);
  service.Close(closed);
  std::this_thread::sleep_for(100ms);  // the reply is in the socket; no event handled
  service.DeliverArrived();
  EXPECT_EQ(answered.Calls, 1);
  EXPECT_TRUE(answered.Outcome.Answered);
  EXPECT_EQ(answered.Outcome.DataSize, 30);
  EXPECT_EQ(refused.Calls, 1);
  EXPECT_FALSE(refused.Outcome.Answered);
  EXPECT_EQ(silent.Calls, 0);
  // Nothing runs twice when the loop comes round.
  RunEventsFor(100ms);
  EXPECT_EQ(answered.Calls + refused.Calls, 2);
  EXPECT_EQ(ofClosed.Calls, 0);
  service.Close(handle);
}

TEST_F(DatagramEchoServiceTest, AnExchangeWithoutASocketCompletesAsNotAnswered) {
  // Opening the run's socket failed: its probes are timeouts, as on Windows.
  Started();
  Seen seen;
  Send(nullptr, kAnswers, 30, 4000, seen);
  EXPECT_EQ(seen.Calls, 0);
  ASSERT_TRUE(WaitFor(seen, 2000ms));
  EXPECT_FALSE(seen.Outcome.Answered);
}

TEST_F(DatagramEchoServiceTest, AStoppedServiceOwesNothing) {
  Started();
  const EchoHandle handle = service_->Open();
  Seen seen;
  Send(handle, kSilent, 30, 100, seen);
  service_->Stop();
  EXPECT_FALSE(service_->Ready());
  EXPECT_EQ(service_->Open(), nullptr);
  Seen afterStop;
  Send(handle, kAnswers, 30, 100, afterStop);
  RunEventsFor(400ms);
  EXPECT_EQ(seen.Calls + afterStop.Calls, 0);
}

// Which socket kind Start settles on, from what the namespace and the process allow.
struct Permission {
  const char* Name;
  const char* PingGroupRange;
  bool NetRaw;
  EchoSocketChoice Choice;
  std::optional<EchoSocketKind> Kind;  // none: nothing can be sent
};

class DatagramEchoServicePermissionTest : public DatagramEchoServiceTest, public ::testing::WithParamInterface<Permission> {};

TEST_P(DatagramEchoServicePermissionTest, StartChoosesWhatOpensOrNamesWhatIsMissing) {
  const Permission& row = GetParam();
  WritePingGroupRange(row.PingGroupRange);
  std::optional<WithoutNetRaw> withoutRaw;
  if (!row.NetRaw) withoutRaw.emplace();
  DatagramEchoService service(row.Choice);
  const EchoStartReport report = service.Start();
  EXPECT_EQ(service.Kind(), row.Kind);
  EXPECT_EQ(service.Ready(), row.Kind.has_value());
  EXPECT_FALSE(report.NetworkStartFailed);
  EXPECT_FALSE(report.CompletionUnavailable);
  if (!row.Kind) {
    EXPECT_EQ(report.Missing,
              std::vector<std::string>{"ICMP 套接字权限（net.ipv4.ping_group_range 或 CAP_NET_RAW）"});
    EXPECT_EQ(service.Open(), nullptr);
    return;
  }
  EXPECT_TRUE(report.Missing.empty());
  const EchoHandle handle = service.Open();
  ASSERT_NE(handle, nullptr);
  Seen seen;
  service.Send(handle, IpAddress::Ipv4(kAnswers), 30, 4000, [&](const EchoOutcome& outcome) {
    ++seen.Calls;
    seen.Outcome = outcome;
  });
  ASSERT_TRUE(WaitFor(seen));
  EXPECT_TRUE(seen.Outcome.Answered);
  EXPECT_EQ(seen.Outcome.DataSize, 30);
  EXPECT_EQ(seen.Outcome.Ttl, 64);
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, DatagramEchoServicePermissionTest,
    ::testing::Values(
        Permission{"RangeOpen", "0 2147483647", true, EchoSocketChoice::DatagramOrRaw, EchoSocketKind::Datagram},
        Permission{"RangeOpenWithoutNetRaw", "0 2147483647", false, EchoSocketChoice::DatagramOrRaw,
                   EchoSocketKind::Datagram},
        // Only root's group in the range: still ours.
        Permission{"RangeOfRootsGroup", "0 0", false, EchoSocketChoice::DatagramOrRaw, EchoSocketKind::Datagram},
        Permission{"RangeClosedWithNetRaw", "1 0", true, EchoSocketChoice::DatagramOrRaw, EchoSocketKind::Raw},
        Permission{"RangeClosedWithoutNetRaw", "1 0", false, EchoSocketChoice::DatagramOrRaw, std::nullopt},
        Permission{"RangeLeavesRootOut", "1 2147483647", false, EchoSocketChoice::DatagramOrRaw, std::nullopt},
        Permission{"RangeClosedNoFallback", "1 0", true, EchoSocketChoice::DatagramOnly, std::nullopt}),
    [](const ::testing::TestParamInfo<Permission>& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace tessik::testing
