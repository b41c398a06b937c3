#pragma once
// The address a probe goes to, as a value of its own: IPv4 today, kept as the four bytes in
// the order the network sends them (the platforms' calls take and give that order). An IPv6
// address would be another kind of this value, and the probe run would not change. Its text
// forms are the resolver's (probe/Resolver.h): they follow each platform's own parser.

#include <cstdint>

namespace tessik {

class IpAddress {
 public:
  // 0.0.0.0, what a host report shows where it has no address.
  constexpr IpAddress() = default;
  // An IPv4 address from its 32 bits in network byte order.
  static constexpr IpAddress Ipv4(std::uint32_t networkOrder) {
    IpAddress address;
    address.ipv4_ = networkOrder;
    return address;
  }
  // Its 32 bits in network byte order, for the platforms' IPv4 calls.
  constexpr std::uint32_t Ipv4NetworkOrder() const { return ipv4_; }

  bool operator==(const IpAddress&) const = default;

 private:
  std::uint32_t ipv4_ = 0;
};

}  // namespace tessik
