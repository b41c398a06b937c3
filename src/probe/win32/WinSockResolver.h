#pragma once
// The resolver on WinSock 2 (started by the echo service); started lookups run
// gethostbyname on a few worker threads at most.

#include "probe/Resolver.h"
#include "probe/win32/LookupWorkers.h"

namespace tessik::win32 {

class WinSockResolver : public Resolver {
 public:
  WinSockResolver();

  std::uint32_t InetAddr(const std::string& text) override;
  HostRecordAddresses HostAddresses(const std::string& name) override;
  std::string InetNtoa(std::uint32_t address) override;
  std::optional<std::string> GetHostName(std::size_t bufferSize) override;
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override;
  void CancelLookup(LookupTicket ticket) override;

 private:
  LookupWorkers lookups_;
};

}  // namespace tessik::win32
