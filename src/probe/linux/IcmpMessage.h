#pragma once
// The ICMP and ICMPv6 echo messages as they go on the wire, and the reading of what an echo
// socket queues: written once for the echo service's own sockets and for the echo helper's,
// so nothing of Qt (the helper loads nothing).

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tessik::posix {

// ICMP for IPv4, or ICMPv6.
enum class IcmpVersion { V4, V6 };

// The largest IP datagram, header included: no reply can be longer.
inline constexpr std::size_t kIcmpReceiveSize = 65535;

// Whole milliseconds, rounded down, as the platform's round-trip times are given.
std::uint32_t WholeMilliseconds(std::chrono::steady_clock::duration elapsed);

// An echo request with `payloadSize` payload bytes of 0x41. Only `checksummed` carries its checksum:
// an IPv4 raw socket sends what it is given, while the kernel makes it on a datagram socket
// and for every ICMPv6 message (it covers the addresses).
std::vector<std::uint8_t> EchoRequestMessage(IcmpVersion version, std::uint16_t identifier, std::uint16_t sequence,
                                             std::uint16_t payloadSize, bool checksummed);

// Where an echo request goes: `address` is 4 (IPv4) or 16 (IPv6) bytes in network order;
// `zone` is an IPv6 address's interface index. Returns the size of the address written.
socklen_t EchoDestination(IcmpVersion version, const std::uint8_t* address, std::uint32_t zone,
                          sockaddr_storage& to);

// The identifying part of an echo message's header.
struct EchoHeader {
  std::uint16_t Identifier;
  std::uint16_t Sequence;
};

// What an echo reply says.
struct EchoReplyFields {
  EchoHeader Header;
  std::uint16_t DataSize;  // the payload's, after the ICMP header
  std::uint8_t Ttl;        // 0 where neither a control message nor the IP header gave one
};

// One datagram read from an echo socket, if it is an echo reply of `version`. With
// `ipHeaderFirst` (an IPv4 raw socket) it starts with the IP header, whose TTL stands in for
// a `ttl` that no control message gave (-1).
std::optional<EchoReplyFields> ReadEchoReply(IcmpVersion version, const std::uint8_t* data, std::size_t size,
                                             bool ipHeaderFirst, int ttl);

// The header of the request an ICMP error on the error queue was about (its ICMP header
// starts the queued data on both kinds of socket), if it is an echo request of `version`.
std::optional<EchoHeader> ReadOffendingRequest(IcmpVersion version, const std::uint8_t* data, std::size_t size);

// Reads every datagram queued on `fd` into `buffer`, handing each to
// `reply(data, size, ttl, arrived)` with the TTL or hop limit its control message gave (-1:
// none); a truncated one is dropped. Returns the number read.
template <class OnReply>
int ReadEchoReplies(int fd, std::vector<std::uint8_t>& buffer, OnReply&& reply) {
  int read = 0;
  // A pending socket error is reported once by recvmsg and then cleared: read on past it.
  for (int failures = 0; failures < 4;) {
    alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(int)) * 4];
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
    const auto arrived = std::chrono::steady_clock::now();
    if (size < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return read;
      if (errno != EINTR) ++failures;
      continue;
    }
    ++read;
    if ((message.msg_flags & MSG_TRUNC) != 0) continue;
    int ttl = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      const bool ipv4Ttl = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL;
      const bool ipv6HopLimit = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT;
      if ((ipv4Ttl || ipv6HopLimit) && c->cmsg_len >= CMSG_LEN(sizeof(int))) std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    reply(buffer.data(), static_cast<std::size_t>(size), ttl, arrived);
  }
  return read;
}

// Reads the error queue of `fd`, handing the start of each request an ICMP error was about
// to `error(data, size)`.
template <class OnError>
void ReadEchoErrors(int fd, OnError&& error) {
  for (;;) {
    std::uint8_t offending[64];
    alignas(cmsghdr) std::uint8_t control[512];
    iovec io{offending, sizeof offending};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;
    }
    error(offending, static_cast<std::size_t>(size));
  }
}

}  // namespace tessik::posix
