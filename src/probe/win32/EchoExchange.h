#pragma once
// One asynchronous echo exchange through the bound icmp.dll entry points, written without
// Windows headers so that the native tests can drive it with a fake IcmpSendEcho2.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "probe/EchoLedger.h"
#include "probe/EchoService.h"

// The entry points use the Windows calling convention; only 32-bit x86 tells it apart.
#if defined(_WIN32) && !defined(_WIN64)
#define TESSIK_ICMP_CALL __stdcall
#else
#define TESSIK_ICMP_CALL
#endif

namespace tessik {

// DWORD, ULONG and IPAddr are `unsigned long` in the Windows headers; the same 32 bits
// elsewhere, so the pointer types below match the real signatures exactly on Windows.
#ifdef _WIN32
using EchoDword = unsigned long;
#else
using EchoDword = std::uint32_t;
#endif
static_assert(sizeof(EchoDword) == 4);

// Mirrors IP_OPTION_INFORMATION for the pointer width of the build.
struct EchoOptionRecord {
  std::uint8_t Ttl;
  std::uint8_t Tos;
  std::uint8_t Flags;
  std::uint8_t OptionsSize;
  std::uint8_t* OptionsData;
};

// Mirrors ICMP_ECHO_REPLY for the pointer width of the build (28 bytes on 32-bit,
// 40 on 64-bit); the Win32 sources check it against the real structure.
struct EchoReplyRecord {
  EchoDword Address;
  EchoDword Status;
  EchoDword RoundTripTime;
  std::uint16_t DataSize;
  std::uint16_t Reserved;
  void* Data;
  EchoOptionRecord Options;
};

// Mirrors IO_STATUS_BLOCK: what the platform hands the completion routine.
struct EchoIoStatus {
  union {
    std::int32_t Status;  // an NTSTATUS: negative is a failure
    void* Pointer;
  };
  std::uintptr_t Information;
};

// The completion routine IcmpSendEcho2 queues to the calling thread (PIO_APC_ROUTINE).
using EchoApcFn = void(TESSIK_ICMP_CALL*)(void* context, EchoIoStatus* status, EchoDword reserved);

using IcmpCreateFileFn = void*(TESSIK_ICMP_CALL*)();
using IcmpCloseHandleFn = int(TESSIK_ICMP_CALL*)(void* handle);
using IcmpSendEcho2Fn = EchoDword(TESSIK_ICMP_CALL*)(void* handle, void* event, EchoApcFn apcRoutine,
                                                     void* apcContext, EchoDword destination,
                                                     void* requestData, std::uint16_t requestSize,
                                                     EchoOptionRecord* requestOptions, void* replyBuffer,
                                                     EchoDword replySize, EchoDword timeout);
using IcmpParseRepliesFn = EchoDword(TESSIK_ICMP_CALL*)(void* replyBuffer, EchoDword replySize);
// GetLastError, which tells a send under way from a refused one.
using EchoLastErrorFn = EchoDword(TESSIK_ICMP_CALL*)();

// ERROR_IO_PENDING: IcmpSendEcho2 has handed the request to the platform.
inline constexpr EchoDword kEchoIoPending = 997;

// The entry points bound from icmp.dll; a null member was not found.
struct IcmpEntryPoints {
  IcmpCreateFileFn IcmpCreateFile = nullptr;
  IcmpCloseHandleFn IcmpCloseHandle = nullptr;
  IcmpSendEcho2Fn IcmpSendEcho2 = nullptr;
  IcmpParseRepliesFn IcmpParseReplies = nullptr;
  EchoLastErrorFn LastError = nullptr;
};

// The room IcmpSendEcho2 needs for one reply: the record, the echoed data and 8 bytes
// for an ICMP error message.
constexpr std::size_t EchoReplyBufferSize(std::uint16_t packetSize) {
  return sizeof(EchoReplyRecord) + packetSize + 8;
}

// The byte every payload is filled with.
inline constexpr std::uint8_t kEchoPayloadByte = 0x41;

// A zero-filled heap block owned by one exchange. Counts the blocks alive in the
// process, so that a test can see that every path gives its buffers back.
class EchoBuffer {
 public:
  explicit EchoBuffer(std::size_t size);
  ~EchoBuffer();
  EchoBuffer(const EchoBuffer&) = delete;
  EchoBuffer& operator=(const EchoBuffer&) = delete;

  std::uint8_t* Data() { return data_; }
  std::size_t Size() const { return size_; }

  static int Live() { return live_.load(); }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  static inline std::atomic<int> live_{0};
};

// What an echo exchange of either family is from its send until the platform completes it:
// the payload and reply buffers the platform writes into until then, the ticket and outbox its
// outcome goes to, and the count of exchanges the platform still holds. `Exchange`, the
// family's exchange, sends through its entry point and reads the first reply record
// (ReadAnswer). The platform writes into the reply buffer until the completion, so the
// exchange belongs to the platform's completion, not to whoever asked for it: a stop never
// frees it.
template <class Exchange>
class PlatformHeldExchange {
 public:
  // Exchanges of the family the platform still holds, in the whole process.
  static int InFlight() { return inFlight_.load(); }

  PlatformHeldExchange(const PlatformHeldExchange&) = delete;
  PlatformHeldExchange& operator=(const PlatformHeldExchange&) = delete;

 protected:
  PlatformHeldExchange(IcmpParseRepliesFn parse, std::uint16_t packetSize, std::size_t replySize,
                       std::uint64_t ticket, std::shared_ptr<EchoOutbox> outbox)
      : payload_(packetSize), reply_(replySize), parse_(parse), ticket_(ticket), outbox_(std::move(outbox)) {
    std::memset(payload_.Data(), kEchoPayloadByte, payload_.Size());
    inFlight_.fetch_add(1);
  }
  ~PlatformHeldExchange() { inFlight_.fetch_sub(1); }

  // The exchange `make()` gives, sent by `send(exchange)` (the family's send, with Completed
  // as its routine, returning what the platform's call did). A send under way leaves the
  // exchange to its completion routine; no memory for the buffers, or a send refused at once,
  // is reported as not answered at once.
  template <class Make, class Send>
  static void Launch(std::uint64_t ticket, const std::shared_ptr<EchoOutbox>& outbox, EchoLastErrorFn lastError,
                     Make&& make, Send&& send) noexcept {
    std::unique_ptr<Exchange> exchange;
    try {
      exchange.reset(make());
    } catch (...) {
      // No memory for the buffers: the probe simply is not answered.
      outbox->Put(ticket, EchoOutcome{});
      return;
    }
    const EchoDword stored = send(*exchange);
    // Under way (or, against the documented contract, done at once: the completion routine
    // still comes then, since it is queued for every request the platform accepted).
    if (stored != 0 || lastError() == kEchoIoPending) {
      exchange.release();  // the completion routine owns it now
      return;
    }
    // Refused at once (a closed handle, or no room for another request): nothing was queued.
    outbox->Put(ticket, EchoOutcome{});
  }

  static void TESSIK_ICMP_CALL Completed(void* context, EchoIoStatus* status, EchoDword) {
    // The platform is done with the buffers: they go now, whether or not anyone still
    // waits for the outcome.
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(context));
    const EchoOutcome outcome = status != nullptr ? exchange->Read(*status) : EchoOutcome{};
    exchange->outbox_->Put(exchange->ticket_, outcome);
  }

  EchoBuffer payload_;
  EchoBuffer reply_;

 private:
  // Answered exactly when the platform stored a reply record, whatever its status.
  EchoOutcome Read(const EchoIoStatus& status) {
    if (status.Status < 0) return EchoOutcome{};
    if (parse_(reply_.Data(), static_cast<EchoDword>(reply_.Size())) == 0) return EchoOutcome{};
    return static_cast<Exchange&>(*this).ReadAnswer();
  }

  IcmpParseRepliesFn parse_;
  std::uint64_t ticket_;
  std::shared_ptr<EchoOutbox> outbox_;
  static inline std::atomic<int> inFlight_{0};
};

// What one probe asks for: `PacketSize` bytes of 0x41 to `Address` (network byte order),
// waiting up to `Timeout` ms.
struct EchoRequest {
  EchoHandle Handle = nullptr;
  std::uint32_t Address = 0;
  std::uint16_t PacketSize = 0;
  std::uint32_t Timeout = 0;
};

// One echo request through IcmpSendEcho2, and the reading of its reply record.
class EchoExchange : public PlatformHeldExchange<EchoExchange> {
 public:
  // Sends without waiting. The completion routine runs on this same thread, in one of its
  // alertable waits; it reports the outcome to `outbox` and releases the buffers. A send
  // the platform refuses is reported as not answered at once. Answered exactly when the
  // platform stored a reply record; its fields come from the first one, whatever its status.
  static void Begin(const IcmpEntryPoints& entry, const EchoRequest& request, std::uint64_t ticket,
                    std::shared_ptr<EchoOutbox> outbox) noexcept;

 private:
  friend class PlatformHeldExchange<EchoExchange>;

  EchoExchange(const IcmpEntryPoints& entry, const EchoRequest& request, std::uint64_t ticket,
               std::shared_ptr<EchoOutbox> outbox);

  EchoOutcome ReadAnswer();
};

}  // namespace tessik
