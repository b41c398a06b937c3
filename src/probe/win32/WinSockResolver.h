#pragma once
// The resolver on WinSock 2 (started by the echo service); started lookups run
// gethostbyname, and getaddrinfo for IPv6, on a few worker threads at most.
//
// The resolver's operations on Windows: ParseAddress is inet_addr (its INADDR_NONE is none),
// ParseIpv6Address the forms of probe/Ipv6Text.h with a zone by interface index,
// HostAddresses gethostbyname (its IPv4 address list: the host report's lines stay those of
// WinSock's own record, which under Wine differs from getaddrinfo's for the local name),
// AddressText inet_ntoa (for IPv6 the form of RFC 5952), GetHostName gethostname. A started
// lookup gives what gethostbyname gives, and for a name it finds no IPv4 address for (no such
// host, no IPv4 data) the IPv6 addresses of getaddrinfo.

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
