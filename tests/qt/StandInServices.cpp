#include "StandInServices.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <vector>

namespace tessik::standin {

EchoStartReport MissingEchoService::Start() {
  EchoStartReport report;
  report.Missing.push_back("ICMP回显服务");
  return report;
}

void MissingEchoService::Send(EchoHandle, const IpAddress&, std::uint16_t, std::uint32_t, Completion done) {
  const std::uint64_t closedBefore = closed_;
  QTimer::singleShot(0, qApp, [this, closedBefore, done = std::move(done)] {
    if (closed_ == closedBefore) done(EchoOutcome{});
  });
}

std::optional<IpAddress> StandInResolver::ParseAddress(const std::string& text) {
  const std::uint32_t parsed = ::inet_addr(text.c_str());
  if (parsed == INADDR_NONE) return std::nullopt;
  return IpAddress::Ipv4(parsed);
}

HostRecordAddresses StandInResolver::HostAddresses(const std::string& name) {
  std::string host = name;
  if (host.empty()) {
    const auto local = GetHostName(256);
    if (!local) return std::nullopt;
    host = *local;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  std::vector<IpAddress> addresses;
  for (const addrinfo* at = found; at; at = at->ai_next)
    if (at->ai_family == AF_INET)
      addresses.push_back(IpAddress::Ipv4(reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr.s_addr));
  ::freeaddrinfo(found);
  return addresses;
}

std::string StandInResolver::AddressText(const IpAddress& address) {
  in_addr in{};
  in.s_addr = address.Ipv4NetworkOrder();
  return ::inet_ntoa(in);
}

std::optional<std::string> StandInResolver::GetHostName(std::size_t bufferSize) {
  // The spare zero byte keeps the name terminated even if it fills the buffer: with size 4, "host"
  // reads as 4 characters, and 4 + 1 > 4 refuses it.
  std::vector<char> buffer(bufferSize + 1, '\0');
  if (bufferSize == 0 || ::gethostname(buffer.data(), bufferSize) != 0) return std::nullopt;
  const std::string name(buffer.data());
  // The name and its terminating zero must fit the buffer, as WinSock requires.
  if (name.size() + 1 > bufferSize) return std::nullopt;
  return name;
}

std::optional<LookupTicket> StandInResolver::StartLookup(const std::string& name, LookupDone done) {
  const LookupTicket ticket = ++next_;
  pending_[ticket] = std::move(done);
  HostRecordAddresses addresses = HostAddresses(name);
  QTimer::singleShot(0, qApp, [this, ticket, addresses = std::move(addresses)] {
    const auto found = pending_.find(ticket);
    if (found == pending_.end()) return;
    // Moved out and erased before the call, so the callback may start or cancel lookups without
    // touching its own entry.
    LookupDone deliver = std::move(found->second);
    pending_.erase(found);
    deliver(addresses);
  });
  return ticket;
}

}  // namespace tessik::standin
