/*
 * Builds ICMP and ICMPv6 echo requests with their destination addresses, and reads echo replies
 * and the requests that errors refer to. The functions share no state. The identifier and sequence
 * number that EchoRequestMessage writes at bytes 4 and 6 are the ones both readers return, so a
 * caller can match what arrives to what it sent.
 */
#include "probe/linux/IcmpMessage.h"

#include <linux/icmp.h>
#include <linux/icmpv6.h>

#include <climits>

namespace tessik::posix {

namespace {

constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::uint8_t kPayloadByte = 0x41;

// The Internet checksum (RFC 1071) of an ICMP message.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size) {
  // 32 bits hold the carries until the end: the largest message, 8 + 65535 bytes, has 32772 words,
  // whose sum stays below 2^32.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte is the high half of a word padded with zero: 0x41 adds 0x4100.
  if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t ReadBig16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

void WriteBig16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::uint8_t RequestType(IcmpVersion version) {
  return version == IcmpVersion::V6 ? ICMPV6_ECHO_REQUEST : ICMP_ECHO;
}

std::uint8_t ReplyType(IcmpVersion version) {
  return version == IcmpVersion::V6 ? ICMPV6_ECHO_REPLY : ICMP_ECHOREPLY;
}

}  // namespace

std::uint32_t WholeMilliseconds(std::chrono::steady_clock::duration elapsed) {
  // Rounds down: 1.9 ms gives 1, and anything under a millisecond gives 0.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms < 0) return 0;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

std::vector<std::uint8_t> EchoRequestMessage(IcmpVersion version, std::uint16_t identifier, std::uint16_t sequence,
                                             std::uint16_t payloadSize, bool checksummed) {
  std::vector<std::uint8_t> packet(kIcmpHeaderSize + payloadSize, kPayloadByte);
  packet[0] = RequestType(version);
  packet[1] = 0;
  // The fill left 0x4141 here; the checksum has to be computed over a zero field. Without
  // `checksummed` the zero stays.
  WriteBig16(&packet[2], 0);
  WriteBig16(&packet[4], identifier);
  WriteBig16(&packet[6], sequence);
  if (checksummed) WriteBig16(&packet[2], InternetChecksum(packet.data(), packet.size()));
  return packet;
}

socklen_t EchoDestination(IcmpVersion version, const std::uint8_t* address, std::uint32_t zone,
                          sockaddr_storage& to) {
  to = sockaddr_storage{};
  if (version == IcmpVersion::V6) {
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    std::memcpy(&to6.sin6_addr, address, sizeof to6.sin6_addr);
    to6.sin6_scope_id = zone;
    std::memcpy(&to, &to6, sizeof to6);
    // The length is the family's own structure, not the whole storage; `address` must hold 16
    // bytes here, 4 for IPv4, where `zone` is ignored.
    return sizeof to6;
  }
  sockaddr_in to4{};
  to4.sin_family = AF_INET;
  std::memcpy(&to4.sin_addr, address, sizeof to4.sin_addr);
  std::memcpy(&to, &to4, sizeof to4);
  return sizeof to4;
}

std::optional<EchoReplyFields> ReadEchoReply(IcmpVersion version, const std::uint8_t* data, std::size_t size,
                                             bool ipHeaderFirst, int ttl) {
  if (ipHeaderFirst) {
    if (size < 20) return std::nullopt;
    // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24 with options.
    const std::size_t header = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    if (header < 20 || size < header) return std::nullopt;
    // A negative `ttl` means the caller has none; byte 8 must be read before `data` moves past the
    // IP header.
    if (ttl < 0) ttl = data[8];
    data += header;
    size -= header;
  }
  if (size < kIcmpHeaderSize || data[0] != ReplyType(version) || data[1] != 0) return std::nullopt;
  EchoReplyFields reply;
  reply.Header = {ReadBig16(&data[4]), ReadBig16(&data[6])};
  reply.DataSize = static_cast<std::uint16_t>(size - kIcmpHeaderSize);
  reply.Ttl = static_cast<std::uint8_t>(ttl < 0 ? 0 : ttl);
  return reply;
}

std::optional<EchoHeader> ReadOffendingRequest(IcmpVersion version, const std::uint8_t* data, std::size_t size) {
  // `data` must start at the ICMP header, since no IP header is skipped here.
  if (size < kIcmpHeaderSize || data[0] != RequestType(version)) return std::nullopt;
  return EchoHeader{ReadBig16(&data[4]), ReadBig16(&data[6])};
}

}  // namespace tessik::posix
