#include "probe/Ipv6Text.h"

#include <cstdint>
#include <vector>

namespace tessik {

namespace {

using Groups = std::vector<std::uint16_t>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One group: one to four hexadecimal digits.
std::optional<std::uint16_t> ParseGroup(std::string_view piece) {
  if (piece.empty() || piece.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : piece) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// A dotted IPv4 tail: four decimal parts of 0 to 255, without leading zeros (a leading zero
// would read as octal to some parsers), as two groups.
bool ParseIpv4Tail(std::string_view piece, Groups& groups) {
  std::uint8_t bytes[4];
  for (int part = 0; part < 4; ++part) {
    const auto dot = piece.find('.');
    const std::string_view digits = part < 3 ? piece.substr(0, dot) : piece;
    if ((part < 3 && dot == std::string_view::npos) || digits.empty() || digits.size() > 3) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    unsigned value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    bytes[part] = static_cast<std::uint8_t>(value);
    if (part < 3) piece.remove_prefix(dot + 1);
  }
  groups.push_back(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
  groups.push_back(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
  return true;
}

// The groups of one side of "::" (or of the whole text without one); the empty text has none.
// Only the side that ends the text may end in a dotted IPv4 tail.
std::optional<Groups> ParseGroups(std::string_view part, bool endsText) {
  Groups groups;
  if (part.empty()) return groups;
  for (;;) {
    const auto colon = part.find(':');
    const std::string_view piece = part.substr(0, colon);
    if (colon == std::string_view::npos && endsText && piece.find('.') != std::string_view::npos) {
      if (!ParseIpv4Tail(piece, groups)) return std::nullopt;
      return groups;
    }
    const auto group = ParseGroup(piece);
    if (!group) return std::nullopt;
    groups.push_back(*group);
    if (colon == std::string_view::npos) return groups;
    part.remove_prefix(colon + 1);
  }
}

std::string Hex(std::uint16_t group) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (group >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      text += kDigits[digit];
      started = true;
    }
  }
  return text;
}

}  // namespace

std::optional<Ipv6Literal> ParseIpv6Literal(std::string_view text) {
  Ipv6Literal literal;
  const auto percent = text.find('%');
  std::string_view address = text.substr(0, percent);
  if (percent != std::string_view::npos) {
    literal.Zone = std::string(text.substr(percent + 1));
    if (literal.Zone.empty() || literal.Zone.find('%') != std::string::npos) return std::nullopt;
  }

  const auto gap = address.find("::");
  Groups head;
  Groups tail;
  if (gap == std::string_view::npos) {
    const auto groups = ParseGroups(address, true);
    if (!groups || groups->size() != 8) return std::nullopt;
    head = *groups;
  } else {
    // One "::" only; ":::" is none either.
    if (address.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    const auto before = ParseGroups(address.substr(0, gap), false);
    const auto after = ParseGroups(address.substr(gap + 2), true);
    // "::" stands for one zero group at least.
    if (!before || !after || before->size() + after->size() > 7) return std::nullopt;
    head = *before;
    tail = *after;
  }

  std::size_t at = 0;
  const auto put = [&](std::uint16_t group) {
    literal.Bytes[at++] = static_cast<std::uint8_t>(group >> 8);
    literal.Bytes[at++] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (const std::uint16_t group : head) put(group);
  for (std::size_t zero = head.size() + tail.size(); zero < 8; ++zero) put(0);
  for (const std::uint16_t group : tail) put(group);
  return literal;
}

std::string Ipv6AddressText(const IpAddress::Ipv6Bytes& bytes) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);

  // An IPv4-mapped address keeps its dotted tail.
  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                      groups[5] == 0xFFFF;
  if (mapped) {
    return "::ffff:" + std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." +
           std::to_string(bytes[14]) + "." + std::to_string(bytes[15]);
  }

  // The longest run of two or more zero groups, the first of equal ones.
  int bestStart = -1;
  int bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    i = end;
  }

  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    text += Hex(groups[i]);
  }
  return text;
}

std::optional<std::uint32_t> NumericZone(std::string_view zone) {
  if (zone.empty() || zone.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : zone) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace tessik
