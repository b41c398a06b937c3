#include "forms/Registry.h"

#include <cctype>
#include <limits>

#include "forms/Backend.h"
#include "forms/Exceptions.h"

namespace forms {

TRegistry::TRegistry(Backend& backend) : peer_(backend.CreateRegistryPeer()) {}

TRegistry::~TRegistry() { peer_->CloseKey(); }

namespace {

// The wrapper's message, then what the platform said, on a line of its own.
std::string WithDetail(std::string message, const std::string& detail) {
  if (!detail.empty()) message += "\n" + detail;
  return message;
}

}  // namespace

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  const auto query = peer_->QueryValue(name);
  if (!query.Ok)
    throw ERegistryException(WithDetail(FormatMessage("Failed to get data for '%s'", name), peer_->FailureDetail()));
  if (query.Type != REG_DWORD) throw ERegistryException(FormatMessage("Invalid data type for '%s'", name));
  return query.Value;
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  if (!peer_->SetDword(name, value))
    throw ERegistryException(WithDetail(FormatMessage("Failed to set data for '%s'", name), peer_->FailureDetail()));
}

namespace {

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
  const auto fail = [&]() -> std::int32_t {
    throw EConvertError(FormatMessage("'%s' is not a valid integer value", text));
  };
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;

  bool negative = false;
  int base = 10;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  } else if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'x' || text[at] == 'X')) {
    base = 16;
    ++at;
  } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at == text.size()) return fail();

  // Decimal must fit a signed 32-bit integer; hexadecimal takes up to 8 digits as a bit pattern.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull
                                         : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) return fail();
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > limit) return fail();
  }
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - value) : value);
  return static_cast<std::int32_t>(bits);
}

}  // namespace forms
