// The IPv6 text forms both editions share: what is an address (RFC 4291, a zone of RFC 4007)
// and how one is written (RFC 5952).

#include <gtest/gtest.h>

#include <string>

#include "probe/Ipv6Text.h"

namespace tessik {
namespace {

// The groups of an address, as eight numbers, for writing the expectations plainly.
IpAddress::Ipv6Bytes Groups(std::initializer_list<unsigned> groups) {
  // Starts as all zeros, so groups left off the end stay zero: Groups({}) is the address "::", and
  // Groups({0x2001, 0xdb8}) is 2001:db8::. Give at most eight groups, since nothing here checks
  // `at` against the end of the array.
  IpAddress::Ipv6Bytes bytes{};
  std::size_t at = 0;
  for (const unsigned group : groups) {
    // High byte first, the network order of an address: 0xfd7e becomes 0xfd, then 0x7e.
    bytes[at++] = static_cast<std::uint8_t>(group >> 8);
    bytes[at++] = static_cast<std::uint8_t>(group & 0xFF);
  }
  return bytes;
}

// One text and the verdict expected for it. Bytes and Zone are compared only when the text parses,
// so the refused rows leave them empty.
struct LiteralCase {
  const char* Text;
  bool IsAddress;
  IpAddress::Ipv6Bytes Bytes;
  // What follows the '%', without the sign itself; "" when the text has no zone.
  const char* Zone;
};

TEST(Ipv6TextTest, ParsesTheFormsOfRfc4291AndNothingElse) {
  const LiteralCase cases[] = {
      {"::1", true, Groups({0, 0, 0, 0, 0, 0, 0, 1}), ""},
      {"::", true, Groups({}), ""},
      {"0:0:0:0:0:0:0:1", true, Groups({0, 0, 0, 0, 0, 0, 0, 1}), ""},
      {"0000:0000:0000:0000:0000:0000:0000:0001", true, Groups({0, 0, 0, 0, 0, 0, 0, 1}), ""},
      {"FD7E:55::1", true, Groups({0xfd7e, 0x55, 0, 0, 0, 0, 0, 1}), ""},
      {"2001:db8::", true, Groups({0x2001, 0xdb8}), ""},
      {"1:2:3:4:5:6:7::", true, Groups({1, 2, 3, 4, 5, 6, 7, 0}), ""},
      {"::2:3:4:5:6:7:8", true, Groups({0, 2, 3, 4, 5, 6, 7, 8}), ""},
      {"::ffff:127.0.0.1", true, Groups({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}), ""},
      {"1:2:3:4:5:6:10.0.0.255", true, Groups({1, 2, 3, 4, 5, 6, 0x0a00, 0x00ff}), ""},
      {"::1.2.3.4", true, Groups({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), ""},
      {"fe80::1%lo", true, Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "lo"},
      {"fe80::1%2", true, Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "2"},
      // Not addresses.
      {"", false, {}, ""},
      {"[::1]", false, {}, ""},
      {"::1%", false, {}, ""},
      {"::1%a%b", false, {}, ""},
      {":::", false, {}, ""},
      {"1::2::3", false, {}, ""},
      {":1::", false, {}, ""},
      {"1::2:", false, {}, ""},
      {"1:2:3:4:5:6:7", false, {}, ""},
      {"1:2:3:4:5:6:7:8:9", false, {}, ""},
      {"1:2:3:4:5:6:7:8::", false, {}, ""},
      {"::1:2:3:4:5:6:7:8", false, {}, ""},
      {"12345::", false, {}, ""},
      {"g::1", false, {}, ""},
      {" ::1", false, {}, ""},
      {"::1 ", false, {}, ""},
      {"127.0.0.1", false, {}, ""},
      {"::1.2.3", false, {}, ""},
      {"::1.2.3.256", false, {}, ""},
      {"::01.2.3.4", false, {}, ""},
      {"::1.2.3.4:5", false, {}, ""},
      {"1.2.3.4::", false, {}, ""},
      {"1:2:3:4:5:6:7:1.2.3.4", false, {}, ""},
      {"localhost", false, {}, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseIpv6Literal(c.Text);
    // A wrong verdict ends the test at that row, so the reads below never touch an empty result.
    ASSERT_EQ(parsed.has_value(), c.IsAddress) << '"' << c.Text << '"';
    if (!parsed) continue;
    EXPECT_EQ(parsed->Bytes, c.Bytes) << c.Text;
    EXPECT_EQ(parsed->Zone, c.Zone) << c.Text;
  }
}

TEST(Ipv6TextTest, WritesTheFormOfRfc5952) {
  // Between them the rows also fix lower-case letters, dropped leading zeros (0x00EF is "ef") and
  // the dotted tail of a ::ffff: address.
  const std::pair<IpAddress::Ipv6Bytes, const char*> cases[] = {
      {Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {Groups({}), "::"},
      {Groups({0xfd7e, 0x55, 0, 0, 0, 0, 0, 1}), "fd7e:55::1"},
      {Groups({0x2001, 0xdb8, 0, 0, 0, 0, 2, 1}), "2001:db8::2:1"},
      // One zero group alone is not shortened.
      {Groups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
      // The longest run, and of equal runs the first.
      {Groups({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
      {Groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
      {Groups({0xABCD, 0x00EF, 1, 2, 3, 4, 5, 0}), "abcd:ef:1:2:3:4:5:0"},
      {Groups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
      {Groups({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}), "::ffff:127.0.0.1"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Ipv6AddressText(bytes), text);
}

// An index must fit 32 bits: 4294967295 is the largest, and one more gives no index instead of
// wrapping to 0.
TEST(Ipv6TextTest, ANumericZoneIsAnInterfaceIndex) {
  EXPECT_EQ(NumericZone("2"), 2u);
  EXPECT_EQ(NumericZone("4294967295"), 4294967295u);
  EXPECT_EQ(NumericZone("4294967296"), std::nullopt);
  EXPECT_EQ(NumericZone("lo"), std::nullopt);
  // The whole text must be digits; a leading 2 is not taken on its own.
  EXPECT_EQ(NumericZone("2a"), std::nullopt);
  // An empty zone gives no index, which differs from index 0.
  EXPECT_EQ(NumericZone(""), std::nullopt);
}

}  // namespace
}  // namespace tessik
