#pragma once
// What the program and its echo helper say to each other over their socket pair
// (AF_UNIX, SOCK_SEQPACKET: one message per request or answer, never split or merged).
//
// The helper is a process of its own, forked before Qt exists, that holds the raw ICMP
// sockets and nothing else (EchoHelper.h). It does one thing for the program: send one ICMP
// echo request and report that echo's outcome. The program names the family, the address,
// the data size, the timeout and the ICMP sequence number; the helper builds the whole ICMP
// message itself (type, code, its own identifier, checksum, `size` bytes of 0x41) and answers
// with the outcome alone. Anything else is refused.
//
// Both messages are fixed-size records in the host's byte order (the two ends are one
// program on one machine); reserved fields must be zero, and so must an IPv4 request's Zone.

#include <cstddef>
#include <cstdint>

namespace tessik::posix::echohelper {

inline constexpr std::uint8_t kEchoRequest = 1;  // the one kind of request

inline constexpr std::uint8_t kFamilyIpv4 = 4;  // address: the 4 bytes in network order, 12 zero bytes
inline constexpr std::uint8_t kFamilyIpv6 = 6;  // address: the 16 bytes in network order

struct Request {
  std::uint8_t Kind = kEchoRequest;
  std::uint8_t Family = kFamilyIpv4;
  std::uint16_t Size = 0;      // bytes of echo data
  std::uint32_t Timeout = 0;   // milliseconds to wait for the reply
  std::uint16_t Sequence = 0;  // the ICMP sequence number, unique among the requests still out
  std::uint16_t Reserved = 0;
  std::uint8_t Address[16] = {};
  // IPv6 only: the scope id (the interface index) a link-local address is reached through, as
  // sockaddr_in6 takes it; 0 for none.
  std::uint32_t Zone = 0;
};
static_assert(sizeof(Request) == 32);

enum class Status : std::uint8_t {
  Answered = 0,           // an echo reply with the helper's identifier and this sequence came back
  TimedOut = 1,           // nothing came back within the timeout
  Failed = 2,             // the send was refused, or an ICMP error came back for this request
  Refused = 3,            // not a well-formed request (or its sequence is still out): nothing was sent
  FamilyUnavailable = 4,  // the helper has no raw socket of this family
};

struct Answer {
  std::uint16_t Sequence = 0;  // the request's; 0 for a request too short to carry one
  Status What = Status::Refused;
  std::uint8_t Ttl = 0;        // the reply's TTL (IPv4) or hop limit (IPv6)
  std::uint16_t DataSize = 0;  // bytes of data in the reply
  std::uint16_t Reserved = 0;
  std::uint32_t RoundTripTime = 0;  // whole milliseconds, from the send to the reply's arrival
};
static_assert(sizeof(Answer) == 12);

// The helper keeps at most this many requests out; one more is refused.
inline constexpr std::size_t kMaxOutstanding = 4096;

}  // namespace tessik::posix::echohelper
