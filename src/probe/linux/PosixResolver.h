#pragma once
// The resolver of the Linux edition, on the C library: dotted text parsed as inet_aton does
// (the forms inet_addr accepts on Windows too), IPv6 text in the forms of probe/Ipv6Text.h
// (a zone by interface index or name), names looked up with getaddrinfo for both families.
// Started lookups run getaddrinfo on worker threads, at most kLookupWorkers at once (the
// others wait their turn, probe/LookupFlights.h); the answer comes back to the user-interface
// thread by the one way back (base/linux/UiDelivery.h). Lookups of one name share one answer, and a
// stopped lookup still waiting for a worker lets go at once, so starting and stopping again
// and again against a resolver that never answers never has more than that many threads out.
// Nobody ever waits for a worker.
//
// The resolver's operations on Linux: ParseAddress is inet_aton (which accepts the forms
// inet_addr does; 255.255.255.255 is none, as on Windows), HostAddresses getaddrinfo for IPv4
// and IPv6, AddressText inet_ntop (for IPv6 the form of RFC 5952, a zone by its interface's
// name), GetHostName gethostname.

#include <functional>
#include <memory>
#include <string>

#include "probe/LookupFlights.h"
#include "probe/Resolver.h"
#include "base/linux/UiDelivery.h"

namespace tessik::posix {

// The IPv4 and IPv6 addresses of a name, as getaddrinfo gives them, each once, in their first
// place.
// The empty name is this host's own name. Blocks until the resolver answers.
HostRecordAddresses LookUpHostAddresses(const std::string& name);

class PosixResolver final : public Resolver {
 public:
  PosixResolver();
  // Drops every lookup still waiting; their workers end unseen.
  ~PosixResolver() override;
  PosixResolver(const PosixResolver&) = delete;
  PosixResolver& operator=(const PosixResolver&) = delete;

  std::optional<IpAddress> ParseAddress(const std::string& text) override;
  std::optional<IpAddress> ParseIpv6Address(const std::string& text) override;
  HostRecordAddresses HostAddresses(const std::string& name) override;
  std::string AddressText(const IpAddress& address) override;
  std::optional<std::string> GetHostName(std::size_t bufferSize) override;
  // Must run on the thread whose event loop the answers are delivered to.
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override;
  void CancelLookup(LookupTicket ticket) override;

  // Names whose answer has not come yet: with a worker, or waiting for one.
  std::size_t FlightsInAir() const { return flights_.InFlight(); }

 private:
  static bool StartWorker(std::function<void()> work);

  // Declared first: the workers' wake-ups are made from it.
  UiDelivery delivery_;
  LookupFlights flights_;
};

}  // namespace tessik::posix
