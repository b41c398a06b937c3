#pragma once
// The resolver on WinSock 2 (started by the echo service); started lookups run
// getaddrinfo on a few worker threads at most.
//
// The resolver's operations on Windows: ParseAddress is inet_addr (its INADDR_NONE is none),
// ParseIpv6Address the forms of probe/Ipv6Text.h with a zone by interface index,
// HostAddresses getaddrinfo for both families (the empty name is this host's own),
// AddressText inet_ntoa (for IPv6 the form of RFC 5952), GetHostName gethostname.

#include "probe/Resolver.h"
#include "probe/win32/LookupWorkers.h"

namespace tessik::win32 {

class WinSockResolver : public Resolver {
 public:
  WinSockResolver();

  std::optional<IpAddress> ParseAddress(const std::string& text) override;
  HostRecordAddresses HostAddresses(const std::string& name) override;
  std::string AddressText(const IpAddress& address) override;
  std::optional<std::string> GetHostName(std::size_t bufferSize) override;
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override;
  void CancelLookup(LookupTicket ticket) override;

 private:
  LookupWorkers lookups_;
};

}  // namespace tessik::win32
