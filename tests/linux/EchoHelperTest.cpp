// The echo helper spoken to as the program speaks to it, over its socket pair, inside the
// network namespace of scripts/icmp-netns-run.sh (127.0.0.1 and ::1 answer, 127.0.0.2 never
// does). It does what a well-formed request asks and nothing else, and answers only with the
// outcomes of its own echoes: another raw socket's packets on loopback (echo replies of other
// identifiers, other ICMP types) never reach the program.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "probe/linux/EchoHelper.h"
#include "probe/linux/EchoHelperProtocol.h"

namespace tessik::testing {
namespace {

using namespace std::chrono_literals;
namespace wire = posix::echohelper;
using Clock = std::chrono::steady_clock;

std::set<pid_t> Children() {
  std::set<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "children");
    for (pid_t pid; file >> pid;) children.insert(pid);
  }
  return children;
}

// The namespace's count of ICMP echo requests sent (/proc/net/snmp).
long OutEchos() {
  std::ifstream snmp("/proc/net/snmp");
  std::vector<std::vector<std::string>> icmp;
  for (std::string line; std::getline(snmp, line);) {
    if (line.rfind("Icmp:", 0) != 0) continue;
    std::istringstream words(line);
    icmp.emplace_back();
    for (std::string word; words >> word;) icmp.back().push_back(word);
  }
  for (std::size_t i = 0; icmp.size() >= 2 && i < icmp[0].size(); ++i)
    if (icmp[0][i] == "OutEchos") return std::stol(icmp[1][i]);
  return -1;
}

std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 2);
  return "?";
}

wire::Request EchoTo(const char* text, std::uint16_t sequence, std::uint16_t size = 30, std::uint32_t timeout = 2000) {
  wire::Request request;
  request.Size = size;
  request.Timeout = timeout;
  request.Sequence = sequence;
  if (std::strchr(text, ':') != nullptr) {
    request.Family = wire::kFamilyIpv6;
    ::inet_pton(AF_INET6, text, request.Address);
  } else {
    ::inet_pton(AF_INET, text, request.Address);
  }
  return request;
}

std::uint16_t Checksum(const std::vector<std::uint8_t>& data) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (data.size() % 2 != 0) sum += static_cast<std::uint32_t>(data.back() << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

class EchoHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InIcmpTestNamespace()) << "run through scripts/icmp-netns-run.sh";
    ASSERT_EQ(::geteuid(), 0u) << "raw sockets need root";
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::set<pid_t> before = Children();
    posix::EchoHelperLink link = posix::StartEchoHelper(posix::OpenEchoHelperSockets());
    ASSERT_TRUE(link.Channel);
    EXPECT_TRUE(link.Ipv6) << "the namespace has IPv6: the helper holds an ICMPv6 raw socket";
    channel_ = std::move(link.Channel);
    for (const pid_t pid : Children())
      if (before.count(pid) == 0) helper_ = pid;
    ASSERT_GT(helper_, 0);
    // It serves only once it has confined itself: its first answer says it has.
    Send(EchoTo("127.0.0.1", 65000));
    const auto first = Next();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->What, wire::Status::Answered);
  }
  void TearDown() override {
    channel_.reset();
    if (helper_ > 0) ::waitpid(helper_, nullptr, 0);
  }

  void Send(const void* bytes, std::size_t size) {
    ASSERT_EQ(::send(channel_.get(), bytes, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
  }
  void Send(const wire::Request& request) { Send(&request, sizeof request); }

  // The next answer within `limit`, or none.
  std::optional<wire::Answer> Next(std::chrono::milliseconds limit = 3000ms) {
    pollfd wait{channel_.get(), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    wire::Answer answer;
    if (::recv(channel_.get(), &answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof answer)) return std::nullopt;
    return answer;
  }

  std::uint16_t Identifier() const { return static_cast<std::uint16_t>(helper_); }

  posix::UniqueFd channel_;
  pid_t helper_ = -1;
};

TEST_F(EchoHelperTest, KeepsOnlyItsSocketsAndEndsWithTheProgramsEnd) {
  EXPECT_EQ(StatusField(helper_, "NoNewPrivs"), "1");
  EXPECT_EQ(StatusField(helper_, "Seccomp"), "2");
  EXPECT_EQ(StatusField(helper_, "Name"), "tessik-echo");
  std::vector<std::string> fds;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(helper_) + "/fd"))
    fds.push_back(std::filesystem::read_symlink(fd.path()).string());
  // Its end of the pair and the raw sockets of both families.
  EXPECT_EQ(fds.size(), 3u) << ::testing::PrintToString(fds);
  for (const auto& target : fds) EXPECT_EQ(target.rfind("socket:[", 0), 0u) << target;
  channel_.reset();
  const Clock::time_point closed = Clock::now();
  int status = -1;
  ASSERT_EQ(::waitpid(helper_, &status, 0), helper_);
  helper_ = -1;
  EXPECT_LT(Clock::now() - closed, 2s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(EchoHelperTest, AnswersWellFormedEchoesOfBothFamilies) {
  struct Case {
    const char* To;
    std::uint16_t Size;
    wire::Status What;
    std::uint16_t DataSize;
  };
  const Case cases[] = {
      {"127.0.0.1", 30, wire::Status::Answered, 30},
      {"127.0.0.1", 0, wire::Status::Answered, 0},
      {"127.0.0.1", 65500, wire::Status::Answered, 65500},
      {"::1", 56, wire::Status::Answered, 56},
      {"127.0.0.1", 65535, wire::Status::Failed, 0},  // past IP's limit: the send is refused
      {"127.0.0.2", 30, wire::Status::TimedOut, 0},
  };
  std::uint16_t sequence = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.To) + " " + std::to_string(c.Size));
    const Clock::time_point sent = Clock::now();
    Send(EchoTo(c.To, ++sequence, c.Size, 400));
    const auto answer = Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Sequence, sequence);
    EXPECT_EQ(answer->What, c.What);
    EXPECT_EQ(answer->DataSize, c.DataSize);
    if (c.What == wire::Status::Answered) {
      EXPECT_EQ(answer->Ttl, 64);  // TTL, or the hop limit on IPv6
      EXPECT_LE(answer->RoundTripTime,
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    }
    if (c.What == wire::Status::TimedOut) {
      EXPECT_GE(Clock::now() - sent, 400ms);
    }
  }
}

TEST_F(EchoHelperTest, RefusesAnythingButAWellFormedEchoRequestAndSendsNothingForIt) {
  wire::Request wrongKind = EchoTo("127.0.0.1", 1);
  wrongKind.Kind = 2;
  wire::Request wrongFamily = EchoTo("127.0.0.1", 2);
  wrongFamily.Family = 10;
  wire::Request reserved = EchoTo("127.0.0.1", 3);
  reserved.Reserved = 1;
  wire::Request ipv4Zone = EchoTo("127.0.0.1", 4);
  ipv4Zone.Zone = 1;
  wire::Request ipv4WithMore = EchoTo("127.0.0.1", 5);
  ipv4WithMore.Address[15] = 1;
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::uint16_t Sequence;  // what the refusal names
  };
  const auto bytes = [](const wire::Request& request, std::size_t size) {
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data(), &request, std::min(size, sizeof request));
    return out;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one byte", {wire::kEchoRequest}, 0},
      {"short by one", bytes(EchoTo("127.0.0.1", 6), sizeof(wire::Request) - 1), 6},
      {"long by one", bytes(EchoTo("127.0.0.1", 7), sizeof(wire::Request) + 1), 7},
      {"an IP header of its own (IP_HDRINCL's way)", bytes(EchoTo("127.0.0.1", 8), 60), 8},
      {"another kind", bytes(wrongKind, sizeof wrongKind), 1},
      {"another family", bytes(wrongFamily, sizeof wrongFamily), 2},
      {"reserved set", bytes(reserved, sizeof reserved), 3},
      {"a zone on IPv4", bytes(ipv4Zone, sizeof ipv4Zone), 4},
      {"IPv4 with bytes past its four", bytes(ipv4WithMore, sizeof ipv4WithMore), 5},
  };
  const long before = OutEchos();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Send(c.Bytes.data(), c.Bytes.size());
    const auto answer = Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->What, wire::Status::Refused);
    EXPECT_EQ(answer->Sequence, c.Sequence);
  }
  EXPECT_EQ(OutEchos(), before) << "echo requests sent for refused requests";

  // A sequence still out is refused too; the one out is answered once, and the helper goes on.
  Send(EchoTo("127.0.0.2", 9, 30, 300));
  Send(EchoTo("127.0.0.1", 9));
  auto answer = Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->What, wire::Status::Refused);
  answer = Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Sequence, 9);
  EXPECT_EQ(answer->What, wire::Status::TimedOut);
  Send(EchoTo("127.0.0.1", 10));
  answer = Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->What, wire::Status::Answered);
  EXPECT_EQ(OutEchos(), before + 2);
  EXPECT_FALSE(Next(100ms)) << "an answer nobody asked for";
}

// The IPv6 echoes of this namespace go unanswered while it lives.
class IgnoringIpv6Echoes {
 public:
  IgnoringIpv6Echoes() { Write("1"); }
  ~IgnoringIpv6Echoes() { Write("0"); }
  IgnoringIpv6Echoes(const IgnoringIpv6Echoes&) = delete;
  IgnoringIpv6Echoes& operator=(const IgnoringIpv6Echoes&) = delete;

 private:
  static void Write(const char* value) { std::ofstream("/proc/sys/net/ipv6/icmp/echo_ignore_all") << value << '\n'; }
};

TEST_F(EchoHelperTest, AnotherRawSocketsPacketsNeverReachTheProgram) {
  // Another program on the host, with raw sockets of its own: it sends to loopback, where every
  // raw ICMP socket sees what it sends. ICMPv6 types: 129 echo reply, 128 echo request,
  // 1 destination unreachable, 3 time exceeded, 2 packet too big.
  struct Family {
    const char* Name;
    int Domain;
    int Protocol;
    const char* Loopback;
    const char* Silent;  // where an echo gets no reply
    std::uint8_t Reply, Request;
    std::vector<std::uint8_t> Others;  // never let through, whatever they carry
  };
  const Family families[] = {
      {"IPv4", AF_INET, IPPROTO_ICMP, "127.0.0.1", "127.0.0.2", 0, 8, {14, 16, 3, 11}},
      {"IPv6", AF_INET6, IPPROTO_ICMPV6, "::1", "::1", 129, 128, {1, 3, 2}},
  };
  std::uint16_t out = 777;
  for (const auto& family : families) {
    SCOPED_TRACE(family.Name);
    const posix::UniqueFd other(::socket(family.Domain, SOCK_RAW | SOCK_CLOEXEC, family.Protocol));
    ASSERT_TRUE(other);
    const auto inject = [&](std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence) {
      std::vector<std::uint8_t> packet(8 + 30, 0x41);
      packet[0] = type;
      packet[1] = 0;
      packet[2] = packet[3] = 0;
      packet[4] = static_cast<std::uint8_t>(identifier >> 8);
      packet[5] = static_cast<std::uint8_t>(identifier);
      packet[6] = static_cast<std::uint8_t>(sequence >> 8);
      packet[7] = static_cast<std::uint8_t>(sequence);
      sockaddr_storage to{};
      socklen_t toSize = 0;
      if (family.Domain == AF_INET) {
        const std::uint16_t sum = Checksum(packet);  // the kernel makes ICMPv6's
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
        auto* to4 = reinterpret_cast<sockaddr_in*>(&to);
        to4->sin_family = AF_INET;
        ::inet_pton(AF_INET, family.Loopback, &to4->sin_addr);
        toSize = sizeof *to4;
      } else {
        auto* to6 = reinterpret_cast<sockaddr_in6*>(&to);
        to6->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, family.Loopback, &to6->sin6_addr);
        toSize = sizeof *to6;
      }
      ASSERT_EQ(::sendto(other.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), toSize),
                static_cast<ssize_t>(packet.size()));
    };
    std::optional<IgnoringIpv6Echoes> ignoring;
    if (family.Domain == AF_INET6) ignoring.emplace();
    // An echo that never gets its reply is out while the other program sends.
    ++out;
    Send(EchoTo(family.Silent, out, 30, 1500));
    const std::uint16_t ours = Identifier();
    struct Foreign {
      const char* Name;
      std::uint8_t Type;
      std::uint16_t Identifier;
      std::uint16_t Sequence;
    };
    std::vector<Foreign> foreign = {
        {"echo reply, another identifier, the sequence out", family.Reply, static_cast<std::uint16_t>(ours + 1), out},
        {"echo reply, another identifier", family.Reply, static_cast<std::uint16_t>(ours ^ 0x8000), 1},
        {"echo reply, our identifier, a sequence never asked", family.Reply, ours, static_cast<std::uint16_t>(out + 1)},
        // Where the host answers it, with an echo reply of that other identifier.
        {"echo request, another identifier, the sequence out", family.Request, static_cast<std::uint16_t>(ours + 2), out},
    };
    for (const std::uint8_t type : family.Others) foreign.push_back({"another type, our identifier and sequence", type, ours, out});
    for (int round = 0; round < 20; ++round)
      for (const auto& packet : foreign) inject(packet.Type, packet.Identifier, packet.Sequence);
    const auto none = Next(700ms);
    EXPECT_FALSE(none) << "an answer came from another program's packets: sequence " << none->Sequence << ", status "
                       << static_cast<int>(none->What);
    // Of all those, only a reply with the helper's identifier and the sequence out would count:
    // it does (the packets above reached the helper's socket and were turned away).
    inject(family.Reply, ours, out);
    const auto taken = Next(1000ms);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Sequence, out);
    EXPECT_EQ(taken->What, wire::Status::Answered);
    EXPECT_EQ(taken->DataSize, 30);
    EXPECT_FALSE(Next(1200ms)) << "a second answer for the same echo";
  }
}

}  // namespace
}  // namespace tessik::testing
