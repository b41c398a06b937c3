/*
 * Chooses usable addresses from a lookup's answer and reads IPv6 literals, keeping no state
 * between calls.
 */
#include "probe/Resolver.h"

#include "probe/Ipv6Text.h"

namespace tessik {

std::optional<IpAddress> ProbeAddressOf(const HostRecordAddresses& addresses) {
  if (!addresses) return std::nullopt;
  for (const IpAddress& address : *addresses)
    if (!address.IsIpv6()) return address;
  // Reached only without an IPv4 address, so a record listing IPv6 first, then IPv4, still gives
  // the IPv4 one.
  for (const IpAddress& address : *addresses)
    if (address.IsIpv6()) return address;
  return std::nullopt;
}

std::vector<IpAddress> Ipv4AddressesOf(const HostRecordAddresses& addresses) {
  std::vector<IpAddress> ipv4;
  if (!addresses) return ipv4;
  for (const IpAddress& address : *addresses)
    if (!address.IsIpv6()) ipv4.push_back(address);
  return ipv4;
}

std::optional<IpAddress> Resolver::ParseIpv6Address(const std::string& text) {
  const auto literal = ParseIpv6Literal(text);
  if (!literal) return std::nullopt;
  if (literal->Zone.empty()) return IpAddress::Ipv6(literal->Bytes);
  const auto zone = NumericZone(literal->Zone);
  // A zone that gives no number rejects the whole text; the address is not returned with its zone
  // dropped.
  if (!zone) return std::nullopt;
  return IpAddress::Ipv6(literal->Bytes, *zone);
}

}  // namespace tessik
