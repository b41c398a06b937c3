#pragma once
// Stand-ins for the Linux edition's echo service and resolver in the Qt backend's tests: the
// echo service reports itself missing (the program starts, warns once, and each run says
// that nothing can be sent), the resolver answers from glibc.

#include "probe/EchoService.h"
#include "probe/Resolver.h"

#include <map>

namespace tessik::standin {

class MissingEchoService final : public EchoService {
 public:
  EchoStartReport Start() override;
  void Stop() override {}
  bool Ready() const override { return false; }
  EchoHandle Open() override { return nullptr; }
  void Close(EchoHandle) override { ++closed_; }
  // Never sent: completes as not answered, later, unless the handle is closed first.
  void Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize, std::uint32_t timeout,
            Completion done) override;

 private:
  std::uint64_t closed_ = 0;
};

// inet_addr, inet_ntoa, gethostname and getaddrinfo of glibc; lookups answer from the event
// loop right after the call, having blocked for it.
class StandInResolver final : public Resolver {
 public:
  std::optional<IpAddress> ParseAddress(const std::string& text) override;
  HostRecordAddresses HostAddresses(const std::string& name) override;
  std::string AddressText(const IpAddress& address) override;
  std::optional<std::string> GetHostName(std::size_t bufferSize) override;
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override;
  void CancelLookup(LookupTicket ticket) override { pending_.erase(ticket); }

 private:
  LookupTicket next_ = 0;
  std::map<LookupTicket, LookupDone> pending_;
};

}  // namespace tessik::standin
