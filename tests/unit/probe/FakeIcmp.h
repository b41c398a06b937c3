#pragma once
// The fake icmp.dll the echo exchange and the echo engine tests share: its requests stay
// pending until the test completes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "probe/win32/EchoEngine.h"
#include "base/WayBack.h"
#include "probe/win32/EchoExchange.h"

namespace tessik {

// A 64-bit build must size the reply for the 40-byte record, not the 32-bit one.
static_assert(sizeof(void*) != 8 || sizeof(EchoReplyRecord) == 40);
static_assert(sizeof(void*) != 4 || sizeof(EchoReplyRecord) == 28);

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order
constexpr std::int32_t kStatusNoMemory = static_cast<std::int32_t>(0xC0000017);
constexpr EchoDword kErrorNotEnoughMemory = 8;

// One echo send as the fake platform saw it (IcmpSendEcho2's; the IPv6 one adds its
// addresses), and what it keeps of the request.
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
inline FakeIcmp g_icmp;

inline void* TESSIK_ICMP_CALL FakeCreateFile() { return reinterpret_cast<void*>(g_icmp.NextHandle++); }

inline int TESSIK_ICMP_CALL FakeCloseHandle(void* handle) {
  g_icmp.Closed.push_back(handle);
  g_icmp.Calls.emplace_back("close");
  return 1;
}

// What a send of either family hands the platform, as `send` keeps it.
inline void RecordSend(FakeSend& send, void* handle, void* event, EchoApcFn apc, void* context, void* requestData,
                       std::uint16_t requestSize, EchoOptionRecord* options, void* reply, EchoDword replySize,
                       EchoDword timeout) {
  send.Handle = handle;
  send.Event = event;
  send.Apc = apc;
  send.Context = context;
  const auto* payload = static_cast<const std::uint8_t*>(requestData);
  send.Payload.assign(payload, payload + requestSize);
  send.RequestSize = requestSize;
  send.OptionsGiven = options != nullptr;
  send.Reply = static_cast<std::uint8_t*>(reply);
  send.ReplySize = replySize;
  send.Timeout = timeout;
  send.LiveBuffersDuringCall = EchoBuffer::Live();
}

inline EchoDword TESSIK_ICMP_CALL FakeSendEcho2(void* handle, void* event, EchoApcFn apc, void* context,
                                         EchoDword destination, void* requestData, std::uint16_t requestSize,
                                         EchoOptionRecord* options, void* reply, EchoDword replySize,
                                         EchoDword timeout) {
  FakeSend send;
  RecordSend(send, handle, event, apc, context, requestData, requestSize, options, reply, replySize, timeout);
  send.Address = destination;
  g_icmp.Sends.push_back(std::move(send));
  g_icmp.Calls.emplace_back("send");
  g_icmp.LastError = g_icmp.SendError;
  return g_icmp.SendResult;
}

inline EchoDword TESSIK_ICMP_CALL FakeParseReplies(void* reply, EchoDword) {
  const auto found = g_icmp.Stored.find(reply);
  return found == g_icmp.Stored.end() ? 0 : found->second;
}

inline EchoDword TESSIK_ICMP_CALL FakeLastError() { return g_icmp.LastError; }

inline IcmpEntryPoints FakeEntry() {
  return {&FakeCreateFile, &FakeCloseHandle, &FakeSendEcho2, &FakeParseReplies, &FakeLastError};
}

// The platform completes pending send `index`: like the real one it writes all over the
// buffer it was given (a sanitizer build catches a buffer that is smaller than claimed,
// or already freed), lays the records at its start, then runs the completion routine.
inline void CompleteSend(std::size_t index, std::int32_t status, EchoDword stored,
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

inline EchoReplyRecord Record(EchoDword status, std::uint16_t dataSize, EchoDword rtt, std::uint8_t ttl) {
  EchoReplyRecord record{};
  record.Address = kLoopback;
  record.Status = status;
  record.RoundTripTime = rtt;
  record.DataSize = dataSize;
  record.Options.Ttl = ttl;
  return record;
}

inline EchoReplyRecord Answer(std::uint16_t size) { return Record(0, size, 1, 128); }

// Keeps what the exchanges report.
// A way back whose wake-ups the test answers; every result may come back.
struct ScriptedWayBack final : WayBack {
  explicit ScriptedWayBack(std::function<bool()> onWake) : OnWake(std::move(onWake)) {}
  bool Owe() override { return true; }
  Wake Waker() const override {
    return [this] { return OnWake(); };
  }
  std::function<bool()> OnWake;
};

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

}  // namespace tessik
