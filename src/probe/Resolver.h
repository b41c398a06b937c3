#pragma once
// The resolver: what the probe run and the host report need to turn a target's text into an
// address, look a host name up, write an address as text and learn this host's name, behind
// an interface so that tests can script lookups. Each platform's resolver says on its
// implementation how it maps these operations (probe/win32/WinSockResolver.h,
// probe/linux/PosixResolver.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "probe/IpAddress.h"

namespace tessik {

// The addresses of a host record, IPv4 and IPv6 alike, in the resolver's order, or none when
// the name was not found.
using HostRecordAddresses = std::optional<std::vector<IpAddress>>;

// The address a name is probed at: the record's first IPv4 address, else its first IPv6
// address; none when not found or the record has neither.
std::optional<IpAddress> ProbeAddressOf(const HostRecordAddresses& addresses);
// The record's IPv4 addresses, in its order.
std::vector<IpAddress> Ipv4AddressesOf(const HostRecordAddresses& addresses);

// Names one lookup under way, for cancelling it; unique over the resolver's life.
using LookupTicket = std::uint64_t;

class Resolver {
 public:
  virtual ~Resolver() = default;
  // The address a text names, in the forms of an IPv4 address the platform's parser
  // accepts (the dotted forms with one to four parts, decimal, octal or hexadecimal), or
  // none when it names none. The all-ones address 255.255.255.255 is none as well, as the
  // parser cannot tell it from a failure: such a text is looked up as a host name.
  virtual std::optional<IpAddress> ParseAddress(const std::string& text) = 0;
  // The IPv6 address a text is in one of the forms of probe/Ipv6Text.h, or none. A zone is
  // taken as an interface index; a platform that names interfaces takes their names as well.
  // Brackets are no part of an address.
  virtual std::optional<IpAddress> ParseIpv6Address(const std::string& text);
  // The addresses of the host's record in the resolver's order, or none when the lookup
  // fails. The empty name is the local host. Blocks until the resolver answers. A platform
  // may give the IPv4 ones only (the host report names no others).
  virtual HostRecordAddresses HostAddresses(const std::string& name) = 0;
  // The dotted-decimal text of an IPv4 address; of an IPv6 address its text of RFC 5952 and
  // a "%" with its zone where it has one.
  virtual std::string AddressText(const IpAddress& address) = 0;
  // The local host name as the platform gives it into a buffer of `bufferSize` bytes, or
  // none when the query fails: among others when the name and its terminating zero need
  // more than `bufferSize` bytes, or the network library is not running.
  virtual std::optional<std::string> GetHostName(std::size_t bufferSize) = 0;

  using LookupDone = std::function<void(const HostRecordAddresses& addresses)>;
  // Starts looking `name` up as HostAddresses does, and with the IPv6 addresses of a name
  // that has no IPv4 one, off the user-interface thread, and returns at once. `done` runs
  // later on the user-interface thread, from its message loop and never from inside this
  // call, with that answer.
  // None when no lookup could be started, or its answer could not come back to the
  // user-interface thread: `done` then never runs, and the caller treats the name as not found.
  virtual std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) = 0;
  // The `done` of that lookup never runs, and is let go of now; the lookup itself may go
  // on to its end unseen. A ticket already delivered or cancelled is ignored.
  virtual void CancelLookup(LookupTicket ticket) = 0;
};

}  // namespace tessik
