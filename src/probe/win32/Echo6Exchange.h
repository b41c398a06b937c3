#pragma once
// One asynchronous ICMPv6 echo exchange through the entry points of iphlpapi.dll
// (Icmp6CreateFile, Icmp6SendEcho2, Icmp6ParseReplies), beside the IPv4 one of
// probe/win32/EchoExchange.h and written the same way: without Windows headers, so that the
// native tests drive it with a fake. Its outcome goes to the same outbox, and so through the
// same ledger, as an IPv4 exchange's. The platform's reply record has no hop limit and no data
// size: an answered outcome has no TTL, and its size is the request's, which an echo reply
// returns whole and unmodified (RFC 4443, 4.2).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "probe/EchoService.h"
#include "probe/IpAddress.h"
#include "probe/win32/EchoExchange.h"

namespace tessik {

// Mirrors sockaddr_in6 of WinSock (28 bytes), which Icmp6SendEcho2 takes for its source and
// its destination; the Win32 sources check it against the real structure.
struct EchoSocketAddress6 {
  std::uint16_t Family;  // AF_INET6, 23 on Windows
  std::uint16_t Port;
  std::uint32_t FlowInfo;
  std::uint8_t Address[16];
  std::uint32_t ScopeId;
};
static_assert(sizeof(EchoSocketAddress6) == 28);

inline constexpr std::uint16_t kWinSockInet6 = 23;

// Mirrors ICMPV6_ECHO_REPLY: the replying address (IPV6_ADDRESS_EX, 26 bytes, packed, as the
// system's headers declare it), then the status and the round-trip time at their aligned
// places.
#pragma pack(push, 1)
struct Echo6ReplyAddress {
  std::uint16_t Port;
  std::uint32_t FlowInfo;
  std::uint16_t Address[8];
  std::uint32_t ScopeId;
};
#pragma pack(pop)
static_assert(sizeof(Echo6ReplyAddress) == 26);

struct Echo6ReplyRecord {
  Echo6ReplyAddress Address;
  EchoDword Status;
  std::uint32_t RoundTripTime;  // milliseconds
};
static_assert(offsetof(Echo6ReplyRecord, Status) == 28 && offsetof(Echo6ReplyRecord, RoundTripTime) == 32 &&
              sizeof(Echo6ReplyRecord) == 36);

using Icmp6CreateFileFn = void*(TESSIK_ICMP_CALL*)();
using Icmp6SendEcho2Fn = EchoDword(TESSIK_ICMP_CALL*)(void* handle, void* event, EchoApcFn apcRoutine,
                                                      void* apcContext, EchoSocketAddress6* source,
                                                      EchoSocketAddress6* destination, void* requestData,
                                                      std::uint16_t requestSize, EchoOptionRecord* requestOptions,
                                                      void* replyBuffer, EchoDword replySize, EchoDword timeout);
using Icmp6ParseRepliesFn = EchoDword(TESSIK_ICMP_CALL*)(void* replyBuffer, EchoDword replySize);

// ERROR_CALL_NOT_IMPLEMENTED: what a system without IPv6 echo (Wine's stubs) answers.
inline constexpr EchoDword kEchoCallNotImplemented = 120;

// The IPv6 entry points bound from iphlpapi.dll; a null member was not found. Its handles are
// closed with IcmpCloseHandle, as IPv4's.
struct Icmp6EntryPoints {
  Icmp6CreateFileFn Icmp6CreateFile = nullptr;
  Icmp6SendEcho2Fn Icmp6SendEcho2 = nullptr;
  Icmp6ParseRepliesFn Icmp6ParseReplies = nullptr;
  EchoLastErrorFn LastError = nullptr;
};

// The room Icmp6SendEcho2 needs for one reply: the record, the echoed data, 8 bytes for an
// ICMPv6 error message and room for the platform's I/O status block.
constexpr std::size_t Echo6ReplyBufferSize(std::uint16_t packetSize) {
  return sizeof(Echo6ReplyRecord) + packetSize + 8 + sizeof(EchoIoStatus);
}

// What one IPv6 probe asks for.
struct Echo6Request {
  EchoHandle Handle = nullptr;
  IpAddress Address;  // an IPv6 address
  std::uint16_t PacketSize = 0;
  std::uint32_t Timeout = 0;
};

// One ICMPv6 echo request through Icmp6SendEcho2, with the addresses it lends the platform,
// and the reading of its reply record.
class Echo6Exchange : public PlatformHeldExchange<Echo6Exchange> {
 public:
  // As EchoExchange::Begin; an address that is not IPv6 is not answered at once.
  static void Begin(const Icmp6EntryPoints& entry, const Echo6Request& request, std::uint64_t ticket,
                    std::shared_ptr<EchoOutbox> outbox) noexcept;

 private:
  friend class PlatformHeldExchange<Echo6Exchange>;

  Echo6Exchange(const Icmp6EntryPoints& entry, const Echo6Request& request, std::uint64_t ticket,
                std::shared_ptr<EchoOutbox> outbox);

  EchoOutcome ReadAnswer();

  std::uint16_t packetSize_;
  EchoSocketAddress6 source_{};       // any: the system picks the source
  EchoSocketAddress6 destination_{};  // kept while the platform holds the request
};

}  // namespace tessik
