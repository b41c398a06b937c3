// The Linux resolver, in the namespaces that scripts/silent-dns-run.sh and scripts/uts-run.sh
// make: the resolver asks a DNS server on loopback that never answers, /etc/hosts is the
// test's own (bound over the real one in this mount namespace alone), and the host name is
// the test's to set. No lookup leaves the machine.

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "probe/Ipv6Text.h"
#include "probe/linux/PosixResolver.h"

namespace tessik::testing {
namespace {

using namespace std::chrono_literals;
using posix::PosixResolver;
using Clock = std::chrono::steady_clock;

IpAddress Address(const char* dotted) { return IpAddress::Ipv4(::inet_addr(dotted)); }

std::vector<IpAddress> Addresses(std::initializer_list<const char*> dotted) {
  std::vector<IpAddress> addresses;
  for (const char* one : dotted) addresses.push_back(Address(one));
  return addresses;
}

// Names and their lines in the hosts file the tests resolve from; a name that is not here
// goes to the DNS server that never answers.
constexpr const char* kHosts =
    "127.0.0.1 localhost\n"
    "127.0.0.5 tessik-multi\n"
    "127.0.0.6 tessik-multi\n"
    "127.0.0.5 tessik-multi\n"
    "127.0.0.7 tessik-multi\n"
    "127.0.1.1 tessik-own\n"
    "127.0.1.2 tessik-own\n"
    "fd7e:55::1 tessik-both\n"
    "127.0.0.8 tessik-both\n"
    "fd7e:55::2 tessik-ipv6\n"
    "fd7e:55::4 tessik-ipv6\n";
constexpr const char* kUnlisted = "tessik-unlisted";
// The name the test's own UTS namespace starts with (see CMakeLists.txt).
constexpr const char* kWrapperHostName = "tessik-resolver-test";

class PosixResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hosts file and the host name are replaced: never the machine's own.
    // The hosts file and the host name are replaced: never the machine's own.
    static const std::string wrapped = InWrappers();
    ASSERT_EQ(wrapped, "") << "run through scripts/silent-dns-run.sh scripts/uts-run.sh " << kWrapperHostName;
    hosts_ = "/tmp/tessik-resolver-hosts." + std::to_string(::getpid());
    std::ofstream(hosts_) << kHosts;
    ASSERT_EQ(::mount(hosts_.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
    mounted_ = true;
    SetHostName("tessik-own");
  }
  void TearDown() override {
    resolver_.reset();
    if (mounted_) ::umount("/etc/hosts");
    if (!hosts_.empty()) ::unlink(hosts_.c_str());
  }

  // What tells this process from one outside the wrappers, seen before any test changed the
  // host name: the silent server's query file and resolver configuration, and the host name
  // uts-run.sh gave. Empty when all are there, else what is not.
  static std::string InWrappers() {
    const char* queries = std::getenv("TESSIK_DNS_QUERIES");
    if (queries == nullptr || ::access(queries, W_OK) != 0) return "no TESSIK_DNS_QUERIES file";
    std::ifstream resolvConf("/etc/resolv.conf");
    const std::string configuration((std::istreambuf_iterator<char>(resolvConf)), std::istreambuf_iterator<char>());
    if (configuration.find("nameserver 127.0.0.53") == std::string::npos) return "not the silent resolv.conf";
    char name[256] = {};
    if (::gethostname(name, sizeof name) != 0 || std::string(name) != kWrapperHostName) return "not the test's host name";
    return "";
  }

  static void SetHostName(const std::string& name) {
    ASSERT_EQ(::sethostname(name.data(), name.size()), 0) << name;
  }

  std::unique_ptr<PosixResolver> resolver_ = std::make_unique<PosixResolver>();
  std::string hosts_;
  bool mounted_ = false;
};

struct DottedForm {
  const char* Text;
  std::optional<IpAddress> Expected;  // none when refused
};
const std::optional<IpAddress> kRefused;

TEST_F(PosixResolverTest, ParseAddressAcceptsTheFormsOfInetAddr) {
  const IpAddress loopback = Address("127.0.0.1");
  const DottedForm forms[] = {
      {"127.0.0.1", loopback},
      {"127.1", loopback},             // a.b: b fills the last 24 bits
      {"127.0.1", loopback},           // a.b.c: c fills the last 16 bits
      {"2130706433", loopback},        // one 32-bit number
      {"0x7f.1", loopback},            // hexadecimal parts
      {"0X7F.0x0.0X0.0x1", loopback},
      {"0177.0.0.01", loopback},       // octal parts
      {"0x7f000001", loopback},
      {"1.16777215", Address("1.255.255.255")},
      {"10.0.0.255", Address("10.0.0.255")},
      {"0.0.0.0", IpAddress()},
      {"255.255.255.255", kRefused},  // the broadcast address is the refusal's value
      {"127.0.0.1 trailing", loopback},        // parsing stops at white space
      {"256.0.0.1", kRefused},
      {"1.16777216", kRefused},
      {"0x100.0.0.1", kRefused},
      {"1.2.3.4.5", kRefused},
      {"08.1.1.1", kRefused},  // 8 is no octal digit
      {"1.2.3.4x", kRefused},
      {" 1.2.3.4", kRefused},
      {"1..2", kRefused},
      {"", kRefused},
      {"localhost", kRefused},
      {"１２７.0.0.1", kRefused},  // full-width digits are not digits
  };
  for (const auto& form : forms) EXPECT_EQ(resolver_->ParseAddress(form.Text), form.Expected) << '"' << form.Text << '"';
}

TEST_F(PosixResolverTest, AddressTextGivesFourDecimals) {
  EXPECT_EQ(resolver_->AddressText(Address("127.0.0.1")), "127.0.0.1");
  EXPECT_EQ(resolver_->AddressText(IpAddress()), "0.0.0.0");
  EXPECT_EQ(resolver_->AddressText(IpAddress::Ipv4(0xFFFFFFFFu)), "255.255.255.255");
  EXPECT_EQ(resolver_->AddressText(Address("10.200.3.40")), "10.200.3.40");
}

TEST_F(PosixResolverTest, HostNameFitsTheBufferOnlyWithItsTerminatingZero) {
  struct Row {
    std::size_t Length;
    std::size_t Buffer;
    bool Fits;
  };
  const Row rows[] = {
      {10, 50, true}, {49, 50, true}, {50, 50, false}, {64, 50, false}, {1, 1, false}, {1, 2, true},
  };
  for (const auto& row : rows) {
    const std::string name(row.Length, 'h');
    SetHostName(name);
    const auto got = resolver_->GetHostName(row.Buffer);
    if (row.Fits) {
      EXPECT_EQ(got, name) << row.Length << " in " << row.Buffer;
    } else {
      EXPECT_EQ(got, std::nullopt) << row.Length << " in " << row.Buffer;
    }
  }
  EXPECT_EQ(resolver_->GetHostName(0), std::nullopt);
}

TEST_F(PosixResolverTest, HostAddressesInTheResolversOrderEachOnce) {
  EXPECT_EQ(resolver_->HostAddresses("localhost"), Addresses({"127.0.0.1"}));
  EXPECT_EQ(resolver_->HostAddresses("tessik-multi"), Addresses({"127.0.0.5", "127.0.0.6", "127.0.0.7"}));
  // The empty name is this host, as the host report looks it up when the name query failed.
  EXPECT_EQ(resolver_->HostAddresses(""), Addresses({"127.0.1.1", "127.0.1.2"}));
  EXPECT_EQ(resolver_->HostAddresses(resolver_->GetHostName(50).value()), Addresses({"127.0.1.1", "127.0.1.2"}));
}

IpAddress Ipv6(const char* text, std::uint32_t zone = 0) {
  return IpAddress::Ipv6(ParseIpv6Literal(text).value().Bytes, zone);
}

TEST_F(PosixResolverTest, HostAddressesGiveBothFamiliesAndTheProbeTakesIpv4First) {
  const HostRecordAddresses both = resolver_->HostAddresses("tessik-both");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->size(), 2u);
  EXPECT_EQ(std::count(both->begin(), both->end(), Address("127.0.0.8")), 1);
  EXPECT_EQ(std::count(both->begin(), both->end(), Ipv6("fd7e:55::1")), 1);
  EXPECT_EQ(ProbeAddressOf(both), Address("127.0.0.8"));
  EXPECT_EQ(Ipv4AddressesOf(both), Addresses({"127.0.0.8"}));

  const HostRecordAddresses ipv6 = resolver_->HostAddresses("tessik-ipv6");
  ASSERT_TRUE(ipv6.has_value());
  EXPECT_EQ(ipv6->size(), 2u);
  ASSERT_TRUE(ProbeAddressOf(ipv6).has_value());
  EXPECT_EQ(ProbeAddressOf(ipv6), ipv6->front()) << "the first IPv6 address the resolver gives";
  EXPECT_TRUE(Ipv4AddressesOf(ipv6).empty());
}

TEST_F(PosixResolverTest, Ipv6TextsTakeAZoneByIndexOrInterfaceName) {
  const std::uint32_t lo = ::if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  EXPECT_EQ(resolver_->ParseIpv6Address("::1"), Ipv6("::1"));
  EXPECT_EQ(resolver_->ParseIpv6Address("fe80::1%lo"), Ipv6("fe80::1", lo));
  EXPECT_EQ(resolver_->ParseIpv6Address("fe80::1%" + std::to_string(lo)), Ipv6("fe80::1", lo));
  EXPECT_EQ(resolver_->ParseIpv6Address("fe80::1%tessik-none"), std::nullopt);
  EXPECT_EQ(resolver_->ParseIpv6Address("[::1]"), std::nullopt);
  EXPECT_EQ(resolver_->ParseIpv6Address("127.0.0.1"), std::nullopt);
  EXPECT_EQ(resolver_->AddressText(Ipv6("0:0:0:0:0:0:0:1")), "::1");
  EXPECT_EQ(resolver_->AddressText(Ipv6("FD7E:0055:0000::0001")), "fd7e:55::1");
  EXPECT_EQ(resolver_->AddressText(Ipv6("fe80::1", lo)), "fe80::1%lo");
}

TEST_F(PosixResolverTest, ANameNobodyAnswersForIsNotFoundWhenTheResolverGivesUp) {
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(resolver_->HostAddresses(kUnlisted), std::nullopt);
  EXPECT_LT(Clock::now() - start, 30s);
  // It was asked of the silent server, the only one this namespace can reach.
  std::ifstream queries(std::getenv("TESSIK_DNS_QUERIES"), std::ios::binary);
  const std::string asked((std::istreambuf_iterator<char>(queries)), std::istreambuf_iterator<char>());
  EXPECT_NE(asked.find("tessik-unlisted"), std::string::npos);
}

// One started lookup as its completion saw it.
struct Answer {
  int Calls = 0;
  HostRecordAddresses Addresses;
  bool OnTestThread = false;
};

Resolver::LookupDone Into(Answer& answer) {
  QThread* const thread = QThread::currentThread();
  return [&answer, thread](const HostRecordAddresses& addresses) {
    ++answer.Calls;
    answer.Addresses = addresses;
    answer.OnTestThread = QThread::currentThread() == thread;
  };
}

TEST_F(PosixResolverTest, AStartedLookupAnswersLaterOnTheEventLoop) {
  Answer multi;
  Answer own;
  ASSERT_TRUE(resolver_->StartLookup("tessik-multi", Into(multi)));
  ASSERT_TRUE(resolver_->StartLookup("", Into(own)));
  EXPECT_EQ(multi.Calls + own.Calls, 0) << "answered from inside StartLookup";
  ASSERT_TRUE(RunEventsUntil([&] { return multi.Calls > 0 && own.Calls > 0; }, 10s));
  RunEventsFor(50ms);
  EXPECT_EQ(multi.Calls, 1);
  EXPECT_EQ(own.Calls, 1);
  EXPECT_EQ(multi.Addresses, Addresses({"127.0.0.5", "127.0.0.6", "127.0.0.7"}));
  EXPECT_EQ(own.Addresses, Addresses({"127.0.1.1", "127.0.1.2"}));
  EXPECT_TRUE(multi.OnTestThread);
  EXPECT_EQ(resolver_->FlightsInAir(), 0u);
}

TEST_F(PosixResolverTest, ALookupNobodyAnswersEndsNotFoundAndACancelledOneNeverAnswers) {
  // Both wait for one worker; the cancelled one's answer is dropped, the other's comes.
  Answer cancelled;
  Answer kept;
  const auto first = resolver_->StartLookup(kUnlisted, Into(cancelled));
  const auto second = resolver_->StartLookup(kUnlisted, Into(kept));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(resolver_->FlightsInAir(), 1u);
  resolver_->CancelLookup(*first);
  ASSERT_TRUE(RunEventsUntil([&] { return kept.Calls > 0; }, 30s));
  EXPECT_EQ(kept.Addresses, std::nullopt);
  RunEventsFor(100ms);
  EXPECT_EQ(cancelled.Calls, 0);
  EXPECT_EQ(kept.Calls, 1);
  EXPECT_EQ(resolver_->FlightsInAir(), 0u);
  // Cancelling what was delivered, or twice, changes nothing.
  resolver_->CancelLookup(*second);
  resolver_->CancelLookup(*first);
}

TEST_F(PosixResolverTest, AResolverDestroyedWithALookupInFlightAnswersNothing) {
  // The same lookup on a resolver that lives on is answered, once: what the destroyed one
  // would have given.
  PosixResolver living;
  Answer kept;
  Answer dropped;
  ASSERT_TRUE(living.StartLookup(kUnlisted, Into(kept)));
  ASSERT_TRUE(resolver_->StartLookup(kUnlisted, Into(dropped)));
  resolver_.reset();
  RunEventsFor(3500ms);  // past the silent server's 2 s
  EXPECT_EQ(kept.Calls, 1) << "the living resolver's lookup";
  EXPECT_EQ(dropped.Calls, 0) << "the destroyed resolver's lookup";
}

}  // namespace
}  // namespace tessik::testing
