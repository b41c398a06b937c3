// The IPv6 exchange against a fake of iphlpapi.dll's IPv6 echo entry points: the request it
// makes, the outcome it reads (no hop limit: the platform reports none), and its way through
// the engine's ledger beside the IPv4 exchanges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "probe/FakeIcmp.h"
#include "probe/Ipv6Text.h"
#include "probe/win32/Echo6Exchange.h"
#include "probe/win32/EchoEngine.h"

namespace tessik {
namespace {

// Drives the IPv6 echo exchange and the engine without a network, by standing in for the platform
// calls and playing the platform's part by hand. Begin ends up in the fake send, which records the
// request and leaves it pending; CompleteSend6 later writes a reply and runs the stored routine,
// and the outcome lands in an outbox or the engine's ledger. The fakes share two globals, g_icmp6
// for IPv6 sends and g_icmp for the last error and closed handles, so both are reset for each
// test. A recorded send must be completed or marked completed just once.
struct FakeSend6 : FakeSend {
  EchoSocketAddress6 Source{};
  EchoSocketAddress6 Destination{};
};

// Stored maps a reply buffer's address to its record count, written by CompleteSend6 and read back
// by FakeParseReplies6. SendError starts as pending, so a send counts as queued unless a test
// changes it.
struct FakeIcmp6 {
  std::vector<FakeSend6> Sends;
  std::map<const void*, EchoDword> Stored;
  EchoDword SendError = kEchoIoPending;
  std::uintptr_t NextHandle = 0x600;
};
FakeIcmp6 g_icmp6;

void* TESSIK_ICMP_CALL FakeCreateFile6() { return reinterpret_cast<void*>(g_icmp6.NextHandle++); }

// Returns 0 in every case, so the caller has to tell a queued request from a refused one by the
// last error. That goes into g_icmp, because FakeEntry6 hands out the FakeLastError shared with
// IPv4.
EchoDword TESSIK_ICMP_CALL FakeSendEcho6(void* handle, void* event, EchoApcFn apc, void* context,
                                         EchoSocketAddress6* source, EchoSocketAddress6* destination, void* data,
                                         std::uint16_t size, EchoOptionRecord* options, void* reply,
                                         EchoDword replySize, EchoDword timeout) {
  FakeSend6 send;
  RecordSend(send, handle, event, apc, context, data, size, options, reply, replySize, timeout);
  // Copied by value, so that checks made after the call don't depend on the caller's addresses
  // still existing.
  send.Source = *source;
  send.Destination = *destination;
  g_icmp6.Sends.push_back(std::move(send));
  g_icmp.LastError = g_icmp6.SendError;
  return 0;
}

EchoDword TESSIK_ICMP_CALL FakeParseReplies6(void* reply, EchoDword) {
  const auto found = g_icmp6.Stored.find(reply);
  return found == g_icmp6.Stored.end() ? 0 : found->second;
}

Icmp6EntryPoints FakeEntry6() { return {&FakeCreateFile6, &FakeSendEcho6, &FakeParseReplies6, &FakeLastError}; }

// The platform completes IPv6 send `index`, writing over its whole buffer first.
void CompleteSend6(std::size_t index, std::int32_t status, EchoDword stored, EchoDword replyStatus, std::uint32_t rtt) {
  FakeSend6& send = g_icmp6.Sends.at(index);
  // The fatal assertion leaves this helper before the routine could run twice on one context.
  ASSERT_FALSE(send.Completed);
  send.Completed = true;
  // Bytes the record doesn't cover stay 0xEE, so an exchange that reads past it gets a visibly
  // wrong value.
  std::fill(send.Reply, send.Reply + send.ReplySize, std::uint8_t{0xEE});
  Echo6ReplyRecord record{};
  record.Status = replyStatus;
  record.RoundTripTime = rtt;
  std::memcpy(send.Reply, &record, sizeof record);
  // Must be set before the routine runs: the outcome is read inside that call.
  g_icmp6.Stored[send.Reply] = stored;
  EchoIoStatus io{};
  io.Status = status;
  send.Apc(send.Context, &io, 0);
}

// The parse result is dereferenced unchecked, so the text must be a valid literal.
IpAddress Ipv6(const char* text) { return IpAddress::Ipv6(ParseIpv6Literal(text)->Bytes); }

class Echo6ExchangeTest : public EchoFixture {
 protected:
  void SetUp() override {
    EchoFixture::SetUp();
    g_icmp6 = FakeIcmp6{};
  }
  // Sends still pending are completed with nothing stored, which releases their exchanges before
  // the in-flight count is checked.
  void TearDown() override {
    for (std::size_t i = 0; i < g_icmp6.Sends.size(); ++i)
      if (!g_icmp6.Sends[i].Completed) CompleteSend6(i, 0, 0, 0, 0);
    EXPECT_EQ(Echo6Exchange::InFlight(), 0);
    EchoFixture::TearDown();
  }
};

// The middle three fields feed CompleteSend6. The round trip is fixed at 7 there, so an answered
// case expects 7.
struct Outcome6Case {
  const char* Name;
  std::int32_t IoStatus;
  EchoDword Stored;
  EchoDword ReplyStatus;
  EchoOutcome Expected;
};

void PrintTo(const Outcome6Case& c, std::ostream* os) { *os << c.Name; }

class Echo6OutcomeTest : public Echo6ExchangeTest, public testing::WithParamInterface<Outcome6Case> {};

TEST_P(Echo6OutcomeTest, SendsToTheAddressAndReadsTheReplyWithoutAHopLimit) {
  const Outcome6Case& c = GetParam();
  auto outbox = std::make_shared<RecordingOutbox>();
  auto* const handle = reinterpret_cast<EchoHandle>(std::uintptr_t{0x777});
  // Scope 3 has to arrive as the destination's ScopeId, since a link-local address is ambiguous
  // without its interface.
  const IpAddress zoned = IpAddress::Ipv6(ParseIpv6Literal("fe80::1")->Bytes, 3);

  Echo6Exchange::Begin(FakeEntry6(), {handle, zoned, 30, 2500}, 9, outbox);

  ASSERT_EQ(g_icmp6.Sends.size(), 1u);
  const FakeSend6& send = g_icmp6.Sends[0];
  EXPECT_EQ(send.Handle, handle);
  EXPECT_NE(send.Apc, nullptr);
  EXPECT_EQ(send.Source.Family, 23);
  EXPECT_TRUE(std::all_of(std::begin(send.Source.Address), std::end(send.Source.Address),
                          [](std::uint8_t b) { return b == 0; }))
      << "the system picks the source";
  EXPECT_EQ(send.Destination.Family, 23);
  EXPECT_EQ(0, std::memcmp(send.Destination.Address, zoned.Ipv6Octets().data(), 16));
  EXPECT_EQ(send.Destination.ScopeId, 3u);
  ASSERT_EQ(send.Payload.size(), 30u);
  EXPECT_TRUE(std::all_of(send.Payload.begin(), send.Payload.end(), [](std::uint8_t b) { return b == 0x41; }));
  EXPECT_FALSE(send.OptionsGiven);
  // For 30 bytes that is 74 plus a status block, which the IPv4 reply buffer doesn't include.
  EXPECT_EQ(send.ReplySize, 36u + 30u + 8u + sizeof(EchoIoStatus));
  EXPECT_EQ(send.Timeout, 2500u);
  EXPECT_TRUE(outbox->Outcomes.empty());

  CompleteSend6(0, c.IoStatus, c.Stored, c.ReplyStatus, 7);
  ASSERT_EQ(outbox->Outcomes.size(), 1u);
  EXPECT_EQ(outbox->Tickets.at(0), 9u);
  const EchoOutcome& got = outbox->Outcomes[0];
  EXPECT_EQ(got.Answered, c.Expected.Answered);
  // CompleteSend6 puts no size in the record, so the 30 expected of an answer matches the size
  // requested.
  EXPECT_EQ(got.DataSize, c.Expected.DataSize);
  EXPECT_EQ(got.RoundTripTime, c.Expected.RoundTripTime);
  EXPECT_EQ(got.Ttl, std::nullopt) << "the platform reports no hop limit: none is made up";
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

constexpr EchoDword kHopLimitExceeded = 11013;

// FailedRequestNotAnswered stores a record as well, which proves that the I/O status outranks the
// count.
INSTANTIATE_TEST_SUITE_P(Cases, Echo6OutcomeTest,
                         testing::Values(Outcome6Case{"Answered", 0, 1, 0, {true, 30, 7, std::nullopt}},
                                         // As for IPv4, a stored record counts whatever its status.
                                         Outcome6Case{"HopLimitExceededAnswered", 0, 1, kHopLimitExceeded,
                                                      {true, 30, 7, std::nullopt}},
                                         Outcome6Case{"NothingStoredNotAnswered", 0, 0, 0, {}},
                                         Outcome6Case{"FailedRequestNotAnswered", kStatusNoMemory, 1, 0, {}}),
                         [](const testing::TestParamInfo<Outcome6Case>& row) { return std::string(row.param.Name); });

TEST_F(Echo6ExchangeTest, ARefusedSendOrAnIpv4AddressIsNotAnsweredAtOnce) {
  auto outbox = std::make_shared<RecordingOutbox>();
  g_icmp6.SendError = kErrorNotEnoughMemory;
  Echo6Exchange::Begin(FakeEntry6(), {nullptr, Ipv6("::1"), 30, 1000}, 1, outbox);
  ASSERT_EQ(g_icmp6.Sends.size(), 1u);
  // Keeps TearDown from running the routine for an exchange that has already reported and released
  // its buffers.
  g_icmp6.Sends[0].Completed = true;  // the platform never calls back
  Echo6Exchange::Begin(FakeEntry6(), {nullptr, IpAddress::Ipv4(kLoopback), 30, 1000}, 2, outbox);
  EXPECT_EQ(g_icmp6.Sends.size(), 1u) << "an IPv4 address never reaches Icmp6SendEcho2";
  ASSERT_EQ(outbox->Outcomes.size(), 2u);
  EXPECT_FALSE(outbox->Outcomes[0].Answered);
  EXPECT_FALSE(outbox->Outcomes[1].Answered);
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

// The engine opens IPv6 handles with Icmp6CreateFile, closes them as the others, and brings
// their outcomes through the one ledger, in the order the platform completes them.
TEST_F(Echo6ExchangeTest, TheEngineDeliversIpv6AndIpv4OutcomesThroughOneLedger) {
  int wakes = 0;
  ScriptedWayBack wayBack([&] {
    ++wakes;
    return true;
  });
  auto ledger = std::make_shared<EchoLedger>(wayBack);
  auto engine = std::make_unique<EchoEngine>(FakeEntry(), ledger, FakeEntry6());
  const EchoHandle v6 = engine->OpenIpv6();
  const EchoHandle v4 = engine->Open();
  EXPECT_EQ(v6, reinterpret_cast<EchoHandle>(std::uintptr_t{0x600}));
  std::vector<std::string> seen;
  // The returned completion owns its name but refers to seen, which must outlive the deliveries.
  const auto record = [&](std::string name) {
    return [&seen, name](const EchoOutcome& outcome) {
      seen.push_back(name + (outcome.Answered ? " answered" : " not answered") +
                     (outcome.Ttl ? " ttl " + std::to_string(*outcome.Ttl) : ""));
    };
  };
  engine->SendIpv6({v6, Ipv6("::1"), 30, 4000}, record("v6 first"));
  engine->Send({v4, kLoopback, 30, 4000}, record("v4"));
  engine->SendIpv6({v6, Ipv6("::1"), 30, 4000}, record("v6 second"));
  ASSERT_EQ(g_icmp6.Sends.size(), 2u);
  ASSERT_EQ(g_icmp.Sends.size(), 1u);

  // Each fake numbers its own sends, so index 1 is "v6 second" and the IPv4 send is index 0 of
  // g_icmp.
  CompleteSend6(1, 0, 0, 0, 0);  // the second times out first
  CompleteSend(0, 0, 1, {Answer(30)});
  CompleteSend6(0, 0, 1, 0, 2);
  EXPECT_TRUE(seen.empty()) << "completions run from the wake-up only";
  // Three completions ask for one wake-up, as the first was accepted and nothing has been taken
  // since.
  EXPECT_EQ(wakes, 1);
  engine->DeliverFinished();
  EXPECT_EQ(seen, (std::vector<std::string>{"v6 second not answered", "v4 answered ttl 128", "v6 first answered"}));

  // Checked before the engine is reset, while v4 is still open and v6 is the sole closed handle.
  engine->Close(v6);
  EXPECT_EQ(g_icmp.Closed, std::vector<void*>{v6}) << "closed with IcmpCloseHandle";
  engine.reset();
  EXPECT_EQ(EchoExchange::InFlight() + Echo6Exchange::InFlight(), 0);
}

}  // namespace
}  // namespace tessik
