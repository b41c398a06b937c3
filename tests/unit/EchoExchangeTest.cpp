// One echo exchange against a fake IcmpSendEcho: what is sent, how the reply is read,
// and that both buffers are given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "probe/EchoExchange.h"

namespace tessik {
namespace {

// A 64-bit build must size the reply for the 40-byte record, not the 32-bit one.
static_assert(sizeof(void*) != 8 || sizeof(EchoReplyRecord) == 40);
static_assert(sizeof(void*) != 4 || sizeof(EchoReplyRecord) == 28);

struct FakeCall {
  int Calls = 0;
  void* Handle = nullptr;
  EchoDword Address = 0;
  std::vector<std::uint8_t> Payload;
  std::uint16_t RequestSize = 0;
  bool OptionsGiven = true;
  std::size_t ReplySize = 0;
  EchoDword Timeout = 0;
  int LiveBuffersDuringCall = -1;
};

struct FakeScript {
  EchoDword Result = 0;
  std::vector<EchoReplyRecord> Records;
};

FakeCall g_seen;
FakeScript g_script;

EchoDword TESSIK_ICMP_CALL FakeSendEcho(void* handle, EchoDword destination, void* requestData,
                                        std::uint16_t requestSize,
                                        EchoOptionRecord* requestOptions, void* replyBuffer,
                                        EchoDword replySize, EchoDword timeout) {
  ++g_seen.Calls;
  g_seen.Handle = handle;
  g_seen.Address = destination;
  const auto* payload = static_cast<const std::uint8_t*>(requestData);
  g_seen.Payload.assign(payload, payload + requestSize);
  g_seen.RequestSize = requestSize;
  g_seen.OptionsGiven = requestOptions != nullptr;
  g_seen.ReplySize = replySize;
  g_seen.Timeout = timeout;
  g_seen.LiveBuffersDuringCall = EchoBuffer::Live();

  // Like the real call, use the whole buffer it was given (a sanitizer build catches a
  // buffer smaller than it claims), then lay the records at its start.
  auto* reply = static_cast<std::uint8_t*>(replyBuffer);
  std::fill(reply, reply + replySize, std::uint8_t{0xEE});
  for (std::size_t i = 0; i < g_script.Records.size(); ++i) {
    if ((i + 1) * sizeof(EchoReplyRecord) > replySize) break;
    std::memcpy(reply + i * sizeof(EchoReplyRecord), &g_script.Records[i],
                sizeof(EchoReplyRecord));
  }
  return g_script.Result;
}

EchoReplyRecord Record(EchoDword status, std::uint16_t dataSize, EchoDword rtt, std::uint8_t ttl) {
  EchoReplyRecord record{};
  record.Address = 0x0100007F;
  record.Status = status;
  record.RoundTripTime = rtt;
  record.DataSize = dataSize;
  record.Options.Ttl = ttl;
  return record;
}

struct ExchangeCase {
  std::string Name;
  std::uint16_t PacketSize;
  std::uint32_t Timeout;
  FakeScript Script;
  EchoOutcome Expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.Name; }

constexpr EchoDword kDestHostUnreachable = 11003;

const ExchangeCase kCases[] = {
    {"EmptyPayloadAnswered", 0, 1000, {1, {Record(0, 0, 0, 128)}}, {true, 0, 0, 128}},
    {"LargestPayloadAnswered", 65535, 4000, {1, {Record(0, 65535, 17, 64)}}, {true, 65535, 17, 64}},
    // A stored record counts as an answer, whatever its status says.
    {"ErrorStatusStillAnswered", 32, 2000,
     {1, {Record(kDestHostUnreachable, 8, 3, 55)}}, {true, 8, 3, 55}},
    {"FirstOfTwoRecordsRead", 32, 1000,
     {2, {Record(0, 32, 5, 60), Record(0, 1, 99, 1)}}, {true, 32, 5, 60}},
    // A failed call leaves whatever is in the buffer unread.
    {"FailedCallNotAnswered", 32, 1000, {0, {Record(0, 32, 9, 64)}}, {false, 0, 0, 0}},
};

class EchoExchangeTest : public testing::TestWithParam<ExchangeCase> {
 protected:
  void SetUp() override {
    g_seen = FakeCall{};
    g_script = GetParam().Script;
  }
};

TEST_P(EchoExchangeTest, SendsPayloadAndReadsFirstRecord) {
  const ExchangeCase& c = GetParam();
  IcmpEntryPoints entry;
  entry.IcmpSendEcho = &FakeSendEcho;
  auto* const handle = reinterpret_cast<EchoHandle>(std::uintptr_t{0x1234});
  const std::uint32_t loopback = 0x0100007F;  // 127.0.0.1 in network byte order
  ASSERT_EQ(EchoBuffer::Live(), 0);

  const EchoOutcome got = EchoExchange(entry, handle, loopback, c.PacketSize, c.Timeout);

  ASSERT_EQ(g_seen.Calls, 1);
  EXPECT_EQ(g_seen.Handle, handle);
  EXPECT_EQ(g_seen.Address, loopback);
  EXPECT_EQ(g_seen.RequestSize, c.PacketSize);
  ASSERT_EQ(g_seen.Payload.size(), c.PacketSize);
  EXPECT_TRUE(std::all_of(g_seen.Payload.begin(), g_seen.Payload.end(),
                          [](std::uint8_t b) { return b == 0x41; }));
  EXPECT_FALSE(g_seen.OptionsGiven);
  EXPECT_EQ(g_seen.ReplySize, sizeof(EchoReplyRecord) + c.PacketSize + 8u);
  EXPECT_EQ(g_seen.Timeout, c.Timeout);

  EXPECT_EQ(got.Answered, c.Expected.Answered);
  EXPECT_EQ(got.DataSize, c.Expected.DataSize);
  EXPECT_EQ(got.RoundTripTime, c.Expected.RoundTripTime);
  EXPECT_EQ(got.Ttl, c.Expected.Ttl);

  // Payload and reply buffer were both alive during the call and are both gone now.
  EXPECT_EQ(g_seen.LiveBuffersDuringCall, 2);
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

std::string CaseName(const testing::TestParamInfo<ExchangeCase>& param) {
  return param.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EchoExchangeTest, testing::ValuesIn(kCases), CaseName);

TEST(EchoExchangeUnbound, NotAnsweredWithoutSendEcho) {
  const EchoOutcome got = EchoExchange(IcmpEntryPoints{}, nullptr, 0x0100007F, 32, 1000);
  EXPECT_FALSE(got.Answered);
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

}  // namespace
}  // namespace tessik
