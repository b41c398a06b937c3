#pragma once
// The name resolver of WinSock, behind an interface so that tests can script lookups.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessik {

inline constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

class Resolver {
 public:
  virtual ~Resolver() = default;
  // The address in network byte order, or INADDR_NONE_VALUE when the text is not an
  // address in a form that inet_addr accepts.
  virtual std::uint32_t InetAddr(const std::string& text) = 0;
  // The IPv4 addresses of the host's record (network byte order) in the resolver's order,
  // or none when the lookup fails. The empty name is the local host, as for gethostbyname.
  virtual std::optional<std::vector<std::uint32_t>> HostAddresses(const std::string& name) = 0;
  // The dotted-decimal text of an address in network byte order.
  virtual std::string InetNtoa(std::uint32_t address) = 0;
  // The local host name as gethostname gives it into a buffer of `bufferSize` bytes, or
  // none when the query fails: among others when the name and its terminating zero need
  // more than `bufferSize` bytes, or the socket library is not running.
  virtual std::optional<std::string> GetHostName(std::size_t bufferSize) = 0;

  // The first address of the host's record, or none when not found or the record has none.
  std::optional<std::uint32_t> GetHostByName(const std::string& name) {
    const auto addresses = HostAddresses(name);
    if (!addresses || addresses->empty()) return std::nullopt;
    return addresses->front();
  }
};

}  // namespace tessik
