#pragma once
// The name resolver of WinSock, behind an interface so that tests can script lookups.

#include <cstdint>
#include <optional>
#include <string>

namespace tessik {

inline constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

class Resolver {
 public:
  virtual ~Resolver() = default;
  // The address in network byte order, or INADDR_NONE_VALUE when the text is not an
  // address in a form that inet_addr accepts.
  virtual std::uint32_t InetAddr(const std::string& text) = 0;
  // The first address of the host's record (network byte order), or none when not found.
  virtual std::optional<std::uint32_t> GetHostByName(const std::string& name) = 0;
  // The dotted-decimal text of an address in network byte order.
  virtual std::string InetNtoa(std::uint32_t address) = 0;
};

}  // namespace tessik
