#pragma once
// The resolver on WinSock 2 (started by the echo service); started lookups run
// gethostbyname on a few worker threads at most.
//
// The resolver's operations on Windows: ParseAddress is inet_addr (its INADDR_NONE is none),
// HostAddresses gethostbyname (its address list), AddressText inet_ntoa, GetHostName
// gethostname.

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
