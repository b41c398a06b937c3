// One echo exchange against the fake icmp.dll: the request it makes and the outcome it reads.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "probe/win32/EchoEngine.h"
#include "probe/FakeIcmp.h"

namespace tessik {
namespace {

// ---- one exchange ----

struct ExchangeCase {
  std::string Name;
  std::uint16_t PacketSize;
  std::uint32_t Timeout;
  std::int32_t IoStatus;
  EchoDword Stored;
  std::vector<EchoReplyRecord> Records;
  EchoOutcome Expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.Name; }

constexpr EchoDword kDestHostUnreachable = 11003;
constexpr EchoDword kTimedOut = 11010;

const ExchangeCase kCases[] = {
    {"EmptyPayloadAnswered", 0, 1000, 0, 1, {Record(0, 0, 0, 128)}, {true, 0, 0, 128}},
    {"LargestPayloadAnswered", 65535, 4000, 0, 1, {Record(0, 65535, 17, 64)}, {true, 65535, 17, 64}},
    // A stored record counts as an answer, whatever its status says.
    {"ErrorStatusStillAnswered", 32, 2000, 0, 1, {Record(kDestHostUnreachable, 8, 3, 55)}, {true, 8, 3, 55}},
    {"FirstOfTwoRecordsRead", 32, 1000, 0, 2, {Record(0, 32, 5, 60), Record(0, 1, 99, 1)}, {true, 32, 5, 60}},
    // No record stored (the time-out): whatever is in the buffer stays unread.
    {"NothingStoredNotAnswered", 32, 1000, 0, 0, {Record(kTimedOut, 32, 9, 64)}, {false, 0, 0, std::nullopt}},
    // The platform gave up on the request (no room for another one): not answered.
    {"FailedRequestNotAnswered", 32, 1000, kStatusNoMemory, 1, {Record(0, 32, 9, 64)}, {false, 0, 0, std::nullopt}},
};

class EchoExchangeTest : public EchoFixture, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(EchoExchangeTest, SendsPayloadAndReadsFirstRecordWhenThePlatformCompletes) {
  const ExchangeCase& c = GetParam();
  auto* const handle = reinterpret_cast<EchoHandle>(std::uintptr_t{0x1234});
  auto outbox = std::make_shared<RecordingOutbox>();

  EchoExchange::Begin(FakeEntry(), {handle, kLoopback, c.PacketSize, c.Timeout}, 7, outbox);

  ASSERT_EQ(g_icmp.Sends.size(), 1u);
  const FakeSend& send = g_icmp.Sends[0];
  EXPECT_EQ(send.Handle, handle);
  EXPECT_EQ(send.Event, nullptr) << "completes through the routine, not an event";
  EXPECT_NE(send.Apc, nullptr);
  EXPECT_EQ(send.Address, kLoopback);
  EXPECT_EQ(send.RequestSize, c.PacketSize);
  ASSERT_EQ(send.Payload.size(), c.PacketSize);
  EXPECT_TRUE(std::all_of(send.Payload.begin(), send.Payload.end(), [](std::uint8_t b) { return b == 0x41; }));
  EXPECT_FALSE(send.OptionsGiven);
  EXPECT_EQ(send.ReplySize, sizeof(EchoReplyRecord) + c.PacketSize + 8u);
  EXPECT_EQ(send.Timeout, c.Timeout);
  EXPECT_EQ(send.LiveBuffersDuringCall, 2);

  // Pending: nothing reported yet, and both buffers still there for the platform.
  EXPECT_TRUE(outbox->Outcomes.empty());
  EXPECT_EQ(EchoBuffer::Live(), 2);

  CompleteSend(0, c.IoStatus, c.Stored, c.Records);
  ASSERT_EQ(outbox->Outcomes.size(), 1u);
  ASSERT_EQ(outbox->Tickets.size(), 1u);
  EXPECT_EQ(outbox->Tickets[0], 7u);
  const EchoOutcome& got = outbox->Outcomes[0];
  EXPECT_EQ(got.Answered, c.Expected.Answered);
  EXPECT_EQ(got.DataSize, c.Expected.DataSize);
  EXPECT_EQ(got.RoundTripTime, c.Expected.RoundTripTime);
  EXPECT_EQ(got.Ttl, c.Expected.Ttl);
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

std::string CaseName(const testing::TestParamInfo<ExchangeCase>& param) { return param.param.Name; }

INSTANTIATE_TEST_SUITE_P(Cases, EchoExchangeTest, testing::ValuesIn(kCases), CaseName);

using EchoExchangeRefusalTest = EchoFixture;

// A send the platform refuses at once queues no completion: it is reported there and then.
TEST_F(EchoExchangeRefusalTest, RefusedSendIsNotAnsweredAtOnce) {
  g_icmp.SendError = kErrorNotEnoughMemory;
  auto outbox = std::make_shared<RecordingOutbox>();
  EchoExchange::Begin(FakeEntry(), {nullptr, kLoopback, 32, 1000}, 3, outbox);
  ASSERT_EQ(g_icmp.Sends.size(), 1u);
  g_icmp.Sends[0].Completed = true;  // the platform never calls back
  ASSERT_EQ(outbox->Outcomes.size(), 1u);
  ASSERT_EQ(outbox->Tickets.size(), 1u);
  EXPECT_EQ(outbox->Tickets[0], 3u);
  EXPECT_FALSE(outbox->Outcomes[0].Answered);
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

TEST_F(EchoExchangeRefusalTest, NotAnsweredWithoutTheEntryPoints) {
  auto outbox = std::make_shared<RecordingOutbox>();
  EchoExchange::Begin(IcmpEntryPoints{}, {nullptr, kLoopback, 32, 1000}, 1, outbox);
  EXPECT_TRUE(g_icmp.Sends.empty());
  ASSERT_EQ(outbox->Outcomes.size(), 1u);
  EXPECT_FALSE(outbox->Outcomes[0].Answered);
}

}  // namespace
}  // namespace tessik
