#pragma once
// The address a probe goes to, as a value of its own: an IPv4 address, kept as the four bytes
// in the order the network sends them, or an IPv6 address, its sixteen bytes in that order and
// the zone (the interface index) of a scoped address such as fe80::1%lo, 0 for none. The
// platforms' calls take and give that order; only the platform edge looks inside, everything
// above it passes the value on and compares it whole. Its text forms are the resolver's
// (probe/Resolver.h); those of IPv6 are written once for both editions (probe/Ipv6Text.h).

#include <array>
#include <cstdint>

namespace tessik {

enum class IpFamily { V4, V6 };

class IpAddress {
 public:
  using Ipv6Bytes = std::array<std::uint8_t, 16>;

  // 0.0.0.0, what a host report shows where it has no address.
  constexpr IpAddress() = default;
  // An IPv4 address from its 32 bits in network byte order.
  static constexpr IpAddress Ipv4(std::uint32_t networkOrder) {
    IpAddress address;
    address.ipv4_ = networkOrder;
    return address;
  }
  // An IPv6 address from its sixteen bytes in network order, and its zone's interface index.
  static constexpr IpAddress Ipv6(const Ipv6Bytes& bytes, std::uint32_t zone = 0) {
    IpAddress address;
    address.family_ = IpFamily::V6;
    address.ipv6_ = bytes;
    address.zone_ = zone;
    return address;
  }

  constexpr IpFamily Family() const { return family_; }
  constexpr bool IsIpv6() const { return family_ == IpFamily::V6; }
  // Its 32 bits in network byte order, for the platforms' IPv4 calls; 0 for an IPv6 address.
  constexpr std::uint32_t Ipv4NetworkOrder() const { return ipv4_; }
  // Its sixteen bytes and its zone, for the platforms' IPv6 calls; zero for an IPv4 address.
  constexpr const Ipv6Bytes& Ipv6Octets() const { return ipv6_; }
  constexpr std::uint32_t Ipv6Zone() const { return zone_; }

  bool operator==(const IpAddress&) const = default;

 private:
  IpFamily family_ = IpFamily::V4;
  std::uint32_t ipv4_ = 0;
  Ipv6Bytes ipv6_{};
  std::uint32_t zone_ = 0;
};

}  // namespace tessik
