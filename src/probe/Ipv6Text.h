#pragma once
// The text forms of an IPv6 address, the same on every platform: what a user may type (the
// forms of RFC 4291: eight groups of one to four hexadecimal digits, one "::" for a run of
// zero groups, the last two groups as a dotted IPv4 address, and RFC 4007's "%zone" after
// it), and what the program writes (RFC 5952: lower case, no leading zeros, the longest run
// of two or more zero groups, the first of equal ones, as "::", and an IPv4-mapped address
// with its dotted tail). Brackets, as in URLs, are no part of an address here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "probe/IpAddress.h"

namespace tessik {

struct Ipv6Literal {
  IpAddress::Ipv6Bytes Bytes{};
  // What followed the "%", never empty when the text had one; empty for none.
  std::string Zone;
};

// The address a text is in one of the forms above, or none.
std::optional<Ipv6Literal> ParseIpv6Literal(std::string_view text);

// The address's text in the form of RFC 5952, without a zone.
std::string Ipv6AddressText(const IpAddress::Ipv6Bytes& bytes);

// The zone of a literal as an interface index when it is written as one (decimal digits
// only, within 32 bits), else none: the form every platform takes.
std::optional<std::uint32_t> NumericZone(std::string_view zone);

}  // namespace tessik
