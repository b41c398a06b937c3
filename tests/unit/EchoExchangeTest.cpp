// The echo exchange and the echo service's working part, against a fake icmp.dll whose
// requests stay pending until the test completes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "probe/EchoEngine.h"
#include "probe/EchoExchange.h"

namespace tessik {
namespace {

// A 64-bit build must size the reply for the 40-byte record, not the 32-bit one.
static_assert(sizeof(void*) != 8 || sizeof(EchoReplyRecord) == 40);
static_assert(sizeof(void*) != 4 || sizeof(EchoReplyRecord) == 28);

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order
constexpr std::int32_t kStatusNoMemory = static_cast<std::int32_t>(0xC0000017);
constexpr EchoDword kErrorNotEnoughMemory = 8;

// One IcmpSendEcho2 call as the fake platform saw it, and what it keeps of the request.
struct FakeSend {
  void* Handle = nullptr;
  void* Event = nullptr;
  EchoApcFn Apc = nullptr;
  void* Context = nullptr;
  EchoDword Address = 0;
  std::vector<std::uint8_t> Payload;
  std::uint16_t RequestSize = 0;
  bool OptionsGiven = true;
  std::uint8_t* Reply = nullptr;
  EchoDword ReplySize = 0;
  EchoDword Timeout = 0;
  int LiveBuffersDuringCall = -1;
  bool Completed = false;
};

// The fake icmp.dll. Entry points are plain function pointers, so its state is global.
struct FakeIcmp {
  std::vector<FakeSend> Sends;
  std::vector<void*> Closed;
  std::vector<std::string> Calls;  // "send" and "close", in order
  std::map<const void*, EchoDword> Stored;  // reply buffer -> records the platform stored
  EchoDword SendResult = 0;
  EchoDword SendError = kEchoIoPending;
  EchoDword LastError = 0;
  std::uintptr_t NextHandle = 0x100;
};
FakeIcmp g_icmp;

void* TESSIK_ICMP_CALL FakeCreateFile() { return reinterpret_cast<void*>(g_icmp.NextHandle++); }

int TESSIK_ICMP_CALL FakeCloseHandle(void* handle) {
  g_icmp.Closed.push_back(handle);
  g_icmp.Calls.emplace_back("close");
  return 1;
}

EchoDword TESSIK_ICMP_CALL FakeSendEcho2(void* handle, void* event, EchoApcFn apc, void* context,
                                         EchoDword destination, void* requestData, std::uint16_t requestSize,
                                         EchoOptionRecord* options, void* reply, EchoDword replySize,
                                         EchoDword timeout) {
  FakeSend send;
  send.Handle = handle;
  send.Event = event;
  send.Apc = apc;
  send.Context = context;
  send.Address = destination;
  const auto* payload = static_cast<const std::uint8_t*>(requestData);
  send.Payload.assign(payload, payload + requestSize);
  send.RequestSize = requestSize;
  send.OptionsGiven = options != nullptr;
  send.Reply = static_cast<std::uint8_t*>(reply);
  send.ReplySize = replySize;
  send.Timeout = timeout;
  send.LiveBuffersDuringCall = EchoBuffer::Live();
  g_icmp.Sends.push_back(std::move(send));
  g_icmp.Calls.emplace_back("send");
  g_icmp.LastError = g_icmp.SendError;
  return g_icmp.SendResult;
}

EchoDword TESSIK_ICMP_CALL FakeParseReplies(void* reply, EchoDword) {
  const auto found = g_icmp.Stored.find(reply);
  return found == g_icmp.Stored.end() ? 0 : found->second;
}

EchoDword TESSIK_ICMP_CALL FakeLastError() { return g_icmp.LastError; }

IcmpEntryPoints FakeEntry() {
  return {&FakeCreateFile, &FakeCloseHandle, &FakeSendEcho2, &FakeParseReplies, &FakeLastError};
}

// The platform completes pending send `index`: like the real one it writes all over the
// buffer it was given (a sanitizer build catches a buffer that is smaller than claimed,
// or already freed), lays the records at its start, then runs the completion routine.
void CompleteSend(std::size_t index, std::int32_t status, EchoDword stored,
                  const std::vector<EchoReplyRecord>& records) {
  FakeSend& send = g_icmp.Sends.at(index);
  ASSERT_FALSE(send.Completed) << "the platform completes each request once";
  send.Completed = true;
  std::fill(send.Reply, send.Reply + send.ReplySize, std::uint8_t{0xEE});
  for (std::size_t i = 0; i < records.size() && (i + 1) * sizeof(EchoReplyRecord) <= send.ReplySize; ++i) {
    std::memcpy(send.Reply + i * sizeof(EchoReplyRecord), &records[i], sizeof(EchoReplyRecord));
  }
  g_icmp.Stored[send.Reply] = stored;
  EchoIoStatus io{};
  io.Status = status;
  io.Information = send.ReplySize;
  send.Apc(send.Context, &io, 0);
}

EchoReplyRecord Record(EchoDword status, std::uint16_t dataSize, EchoDword rtt, std::uint8_t ttl) {
  EchoReplyRecord record{};
  record.Address = kLoopback;
  record.Status = status;
  record.RoundTripTime = rtt;
  record.DataSize = dataSize;
  record.Options.Ttl = ttl;
  return record;
}

EchoReplyRecord Answer(std::uint16_t size) { return Record(0, size, 1, 128); }

// Keeps what the exchanges report.
struct RecordingOutbox final : EchoOutbox {
  void Put(std::uint64_t ticket, const EchoOutcome& outcome) noexcept override {
    Tickets.push_back(ticket);
    Outcomes.push_back(outcome);
  }
  std::vector<std::uint64_t> Tickets;
  std::vector<EchoOutcome> Outcomes;
};

class EchoFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_icmp = FakeIcmp{};
    ASSERT_EQ(EchoBuffer::Live(), 0);
    ASSERT_EQ(EchoExchange::InFlight(), 0);
  }
  void TearDown() override {
    // Whatever a case leaves pending, the platform completes in the end.
    for (std::size_t i = 0; i < g_icmp.Sends.size(); ++i) {
      if (!g_icmp.Sends[i].Completed) CompleteSend(i, 0, 0, {});
    }
    EXPECT_EQ(EchoBuffer::Live(), 0);
    EXPECT_EQ(EchoExchange::InFlight(), 0);
  }
};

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
    {"NothingStoredNotAnswered", 32, 1000, 0, 0, {Record(kTimedOut, 32, 9, 64)}, {false, 0, 0, 0}},
    // The platform gave up on the request (no room for another one): not answered.
    {"FailedRequestNotAnswered", 32, 1000, kStatusNoMemory, 1, {Record(0, 32, 9, 64)}, {false, 0, 0, 0}},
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

using EchoExchangeRefusal = EchoFixture;

// A send the platform refuses at once queues no completion: it is reported there and then.
TEST_F(EchoExchangeRefusal, RefusedSendIsNotAnsweredAtOnce) {
  g_icmp.SendError = kErrorNotEnoughMemory;
  auto outbox = std::make_shared<RecordingOutbox>();
  EchoExchange::Begin(FakeEntry(), {nullptr, kLoopback, 32, 1000}, 3, outbox);
  ASSERT_EQ(g_icmp.Sends.size(), 1u);
  g_icmp.Sends[0].Completed = true;  // the platform never calls back
  ASSERT_EQ(outbox->Outcomes.size(), 1u);
  EXPECT_EQ(outbox->Tickets[0], 3u);
  EXPECT_FALSE(outbox->Outcomes[0].Answered);
  EXPECT_EQ(EchoBuffer::Live(), 0);
}

TEST_F(EchoExchangeRefusal, NotAnsweredWithoutTheEntryPoints) {
  auto outbox = std::make_shared<RecordingOutbox>();
  EchoExchange::Begin(IcmpEntryPoints{}, {nullptr, kLoopback, 32, 1000}, 1, outbox);
  EXPECT_TRUE(g_icmp.Sends.empty());
  ASSERT_EQ(outbox->Outcomes.size(), 1u);
  EXPECT_FALSE(outbox->Outcomes[0].Answered);
}

// ---- the service's working part ----

class EchoEngineTest : public EchoFixture {
 protected:
  void SetUp() override {
    EchoFixture::SetUp();
    mailbox_ = std::make_shared<EchoMailbox>([this] {
      ++wakes_;
      return wakeWorks_;
    });
    engine_ = std::make_unique<EchoEngine>(FakeEntry(), mailbox_);
  }
  void TearDown() override {
    engine_.reset();
    EchoFixture::TearDown();
    EXPECT_EQ(mailbox_->Outstanding(), 0);
  }

  // The message loop handles the posted wake-up, inside the window guard.
  void HandleWake() {
    try {
      engine_->DeliverFinished();
    } catch (const std::runtime_error&) {
      ++exceptions_;
    }
  }

  EchoService::Completion Recorder(int id) {
    return [this, id](const EchoOutcome& outcome) {
      delivered_.push_back(id);
      outcomes_.push_back(outcome);
    };
  }
  void Send(EchoHandle handle, int id) { engine_->Send({handle, kLoopback, 32, 4000}, Recorder(id)); }

  std::shared_ptr<EchoMailbox> mailbox_;
  std::unique_ptr<EchoEngine> engine_;
  bool wakeWorks_ = true;
  int wakes_ = 0;
  int exceptions_ = 0;
  std::vector<int> delivered_;
  std::vector<EchoOutcome> outcomes_;
};

TEST_F(EchoEngineTest, OutcomesComeThroughTheWakeInTheOrderThePlatformCompletes) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  Send(handle, 2);
  Send(handle, 3);
  ASSERT_EQ(g_icmp.Sends.size(), 3u);
  EXPECT_TRUE(engine_->Owes());

  CompleteSend(1, 0, 1, {Answer(32)});
  CompleteSend(0, 0, 0, {});
  EXPECT_TRUE(delivered_.empty()) << "completions run from the wake-up only";
  EXPECT_EQ(wakes_, 1) << "one wake-up until the outcomes are taken";
  HandleWake();
  ASSERT_EQ(delivered_, (std::vector<int>{2, 1}));
  EXPECT_TRUE(outcomes_[0].Answered);
  EXPECT_FALSE(outcomes_[1].Answered);

  CompleteSend(2, 0, 1, {Answer(32)});
  EXPECT_EQ(wakes_, 2);
  HandleWake();
  HandleWake();  // a second wake-up finds nothing more
  EXPECT_EQ(delivered_, (std::vector<int>{2, 1, 3}));
  EXPECT_FALSE(engine_->Owes());
  engine_->Close(handle);
}

// What a stop does to the exchange of the run: the handle is closed, the completion is
// dropped, and the buffers stay until the platform has written its reply.
TEST_F(EchoEngineTest, CloseDropsTheCompletionAndTheBuffersLiveUntilThePlatformCompletes) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  engine_->Close(handle);
  EXPECT_EQ(g_icmp.Calls, (std::vector<std::string>{"send", "close"}));
  EXPECT_EQ(g_icmp.Closed, std::vector<void*>{handle});
  EXPECT_FALSE(engine_->Owes()) << "nothing is kept for the stopped exchange";
  EXPECT_EQ(EchoBuffer::Live(), 2) << "but the platform still writes into its buffers";
  EXPECT_EQ(EchoExchange::InFlight(), 1);

  const EchoHandle next = engine_->Open();  // the next run
  Send(next, 2);

  CompleteSend(0, 0, 1, {Answer(32)});  // the late reply of the stopped run
  EXPECT_EQ(EchoExchange::InFlight(), 1) << "released as soon as the platform is done";
  CompleteSend(1, 0, 1, {Answer(32)});
  HandleWake();
  EXPECT_EQ(delivered_, std::vector<int>{2}) << "only the next run's outcome";
  engine_->Close(next);
}

// Stopping the service: nothing is waited for, nothing is delivered afterwards, the handle
// left open is closed, and a completion that comes later still releases its exchange.
TEST_F(EchoEngineTest, StopDropsEverythingAndLateCompletionsStillRelease) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  Send(handle, 2);
  CompleteSend(0, 0, 1, {Answer(32)});  // finished, but not yet taken
  const int wakesBefore = wakes_;

  engine_.reset();
  EXPECT_EQ(g_icmp.Closed, std::vector<void*>{handle});
  EXPECT_EQ(mailbox_->Outstanding(), 1);

  CompleteSend(1, 0, 1, {Answer(32)});
  EXPECT_EQ(wakes_, wakesBefore) << "no wake-up after the stop";
  EXPECT_FALSE(mailbox_->TakeOldest().has_value());
  EXPECT_TRUE(delivered_.empty());
}

// Refused at once (the platform has no room for another request): answered "not
// answered" through the wake-up, never from inside Send.
TEST_F(EchoEngineTest, RefusedSendIsDeliveredAsNotAnsweredLater) {
  g_icmp.SendError = kErrorNotEnoughMemory;
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  g_icmp.Sends[0].Completed = true;
  EXPECT_TRUE(delivered_.empty());
  EXPECT_EQ(wakes_, 1);
  HandleWake();
  ASSERT_EQ(delivered_, std::vector<int>{1});
  EXPECT_FALSE(outcomes_[0].Answered);
  engine_->Close(handle);
}

// A wake-up that could not be posted (a full message queue) leaves the outcome waiting and
// the completion owed, for the next delivery to find; the next outcome asks again.
TEST_F(EchoEngineTest, FailedWakeLeavesTheOutcomeForTheNextDelivery) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  Send(handle, 2);
  wakeWorks_ = false;
  CompleteSend(0, 0, 1, {Answer(32)});
  EXPECT_TRUE(engine_->Owes());
  wakeWorks_ = true;
  CompleteSend(1, 0, 1, {Answer(32)});
  EXPECT_EQ(wakes_, 2);
  HandleWake();
  EXPECT_EQ(delivered_, (std::vector<int>{1, 2}));
  EXPECT_FALSE(engine_->Owes());
  engine_->Close(handle);
}

// A completion that throws ends that delivery, and the outcomes after it wait for the next
// one (the fallback's, when no further wake-up comes); one that stops the service ends all.
TEST_F(EchoEngineTest, CompletionsThatThrowOrStopTheServiceLeaveTheRestSafe) {
  const EchoHandle handle = engine_->Open();
  engine_->Send({handle, kLoopback, 32, 4000}, [](const EchoOutcome&) { throw std::runtime_error("boom"); });
  Send(handle, 2);
  engine_->Send({handle, kLoopback, 32, 4000}, [this](const EchoOutcome&) {
    delivered_.push_back(3);
    engine_.reset();  // the service stops from inside a completion
  });
  Send(handle, 4);
  for (std::size_t i = 0; i < 4; ++i) CompleteSend(i, 0, 1, {Answer(32)});
  HandleWake();
  EXPECT_EQ(exceptions_, 1);
  EXPECT_TRUE(delivered_.empty()) << "the delivery ended with the exception";
  EXPECT_TRUE(engine_->Owes()) << "the rest is still owed";
  HandleWake();
  EXPECT_EQ(exceptions_, 1);
  EXPECT_EQ(delivered_, (std::vector<int>{2, 3})) << "nothing after the stop";
  EXPECT_EQ(engine_, nullptr);
}

}  // namespace
}  // namespace tessik
