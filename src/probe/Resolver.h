#pragma once
// The name resolver of WinSock, behind an interface so that tests can script lookups.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessik {

inline constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// The IPv4 addresses of a host record (network byte order) in the resolver's order, or
// none when the name was not found.
using HostRecordAddresses = std::optional<std::vector<std::uint32_t>>;

// The first address of a host record, or none when not found or the record has none.
inline std::optional<std::uint32_t> FirstAddress(const HostRecordAddresses& addresses) {
  if (!addresses || addresses->empty()) return std::nullopt;
  return addresses->front();
}

// Names one lookup under way, for cancelling it; unique over the resolver's life.
using LookupTicket = std::uint64_t;

class Resolver {
 public:
  virtual ~Resolver() = default;
  // The address in network byte order, or INADDR_NONE_VALUE when the text is not an
  // address in a form that inet_addr accepts.
  virtual std::uint32_t InetAddr(const std::string& text) = 0;
  // The IPv4 addresses of the host's record (network byte order) in the resolver's order,
  // or none when the lookup fails. The empty name is the local host, as for gethostbyname.
  // Blocks until the resolver answers.
  virtual HostRecordAddresses HostAddresses(const std::string& name) = 0;
  // The dotted-decimal text of an address in network byte order.
  virtual std::string InetNtoa(std::uint32_t address) = 0;
  // The local host name as gethostname gives it into a buffer of `bufferSize` bytes, or
  // none when the query fails: among others when the name and its terminating zero need
  // more than `bufferSize` bytes, or the socket library is not running.
  virtual std::optional<std::string> GetHostName(std::size_t bufferSize) = 0;

  using LookupDone = std::function<void(const HostRecordAddresses& addresses)>;
  // Starts looking `name` up as HostAddresses does, off the user-interface thread, and
  // returns at once. `done` runs later on the user-interface thread, from its message
  // loop and never from inside this call, with what HostAddresses would have given.
  // None when no lookup could be started, or its answer could not come back to the
  // user-interface thread: `done` then never runs, and the caller treats the name as not found.
  virtual std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) = 0;
  // The `done` of that lookup never runs, and is let go of now; the lookup itself may go
  // on to its end unseen. A ticket already delivered or cancelled is ignored.
  virtual void CancelLookup(LookupTicket ticket) = 0;
};

}  // namespace tessik
