#include "probe/win32/WinSockResolver.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "probe/Ipv6Text.h"
#include "win32/Utf16.h"

namespace tessik::win32 {

namespace {

// WinSock's ANSI calls take texts in the system code page.
std::string ToAnsi(const std::string& utf8) { return Narrow(Widen(utf8), CP_ACP); }

// WinSock's ANSI results come in the system code page.
std::string FromAnsi(const std::string& ansi) { return Narrow(Widen(ansi, CP_ACP)); }

// gethostbyname's record copied out: the record itself lives only until the thread's
// next call.
HostRecordAddresses ReadHostRecord(const std::string& name) {
  const hostent* host = gethostbyname(ToAnsi(name).c_str());
  if (!host) return std::nullopt;
  std::vector<IpAddress> addresses;
  if (host->h_addrtype != AF_INET || host->h_length != sizeof(std::uint32_t) || !host->h_addr_list)
    return addresses;
  for (char** entry = host->h_addr_list; *entry; ++entry) {
    std::uint32_t address = 0;
    std::memcpy(&address, *entry, sizeof address);
    addresses.push_back(IpAddress::Ipv4(address));
  }
  return addresses;
}

// getaddrinfo's list freed with its owner.
struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// The IPv6 addresses of a name, as getaddrinfo gives them, each once; none when it has none.
HostRecordAddresses ReadIpv6Record(const std::string& name) {
  if (name.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // One socket type, so each address comes once per record, not once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(ToAnsi(name).c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  const std::unique_ptr<addrinfo, AddressListDeleter> owner(list);
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET6 || entry->ai_addr == nullptr || entry->ai_addrlen < sizeof(sockaddr_in6))
      continue;
    sockaddr_in6 in6{};
    std::memcpy(&in6, entry->ai_addr, sizeof in6);
    IpAddress::Ipv6Bytes bytes{};
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    const IpAddress address = IpAddress::Ipv6(bytes, in6.sin6_scope_id);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

// A probe target's record: gethostbyname's, as ever, so that a name with IPv4 addresses gets
// exactly those; a name it finds without one (no such host, or no IPv4 data) is asked for its
// IPv6 addresses. A resolver that failed or did not answer is not asked twice.
HostRecordAddresses ReadTargetRecord(const std::string& name) {
  HostRecordAddresses addresses = ReadHostRecord(name);
  if (addresses && !addresses->empty()) return addresses;
  const int error = ::WSAGetLastError();
  if (!addresses && error != WSAHOST_NOT_FOUND && error != WSANO_DATA) return addresses;
  HostRecordAddresses ipv6 = ReadIpv6Record(name);
  return ipv6 ? ipv6 : addresses;
}

// On a lookup's worker thread. It holds a start of the socket library of its own: the
// program ends its own when the window goes, while this thread may still wait for the
// resolver.
HostRecordAddresses LookUpOnWorker(const std::string& name) {
  try {
    WSADATA data{};
    const bool started = ::WSAStartup(0x0002, &data) == 0;
    HostRecordAddresses addresses = ReadTargetRecord(name);
    if (started) ::WSACleanup();
    return addresses;
  } catch (...) {
    return std::nullopt;  // out of memory for the copy: as not found
  }
}

}  // namespace

WinSockResolver::WinSockResolver() : lookups_(&LookUpOnWorker) {}

std::optional<IpAddress> WinSockResolver::ParseAddress(const std::string& text) {
  const auto parsed = static_cast<std::uint32_t>(inet_addr(ToAnsi(text).c_str()));
  if (parsed == INADDR_NONE) return std::nullopt;
  return IpAddress::Ipv4(parsed);
}

HostRecordAddresses WinSockResolver::HostAddresses(const std::string& name) { return ReadHostRecord(name); }

std::string WinSockResolver::AddressText(const IpAddress& address) {
  if (address.IsIpv6()) {
    // A zone by its interface index, the form Windows takes.
    std::string text = Ipv6AddressText(address.Ipv6Octets());
    if (address.Ipv6Zone() != 0) {
      text += '%';
      text += std::to_string(address.Ipv6Zone());
    }
    return text;
  }
  in_addr in{};
  in.s_addr = address.Ipv4NetworkOrder();
  const char* text = inet_ntoa(in);
  return text ? text : "";
}

std::optional<std::string> WinSockResolver::GetHostName(std::size_t bufferSize) {
  if (bufferSize == 0 || bufferSize > INT_MAX) return std::nullopt;
  std::string buffer(bufferSize, '\0');
  if (gethostname(buffer.data(), static_cast<int>(bufferSize)) != 0) return std::nullopt;
  // A name without its terminating zero inside the buffer did not fit.
  const auto end = buffer.find('\0');
  if (end == std::string::npos) return std::nullopt;
  buffer.resize(end);
  return FromAnsi(buffer);
}

std::optional<LookupTicket> WinSockResolver::StartLookup(const std::string& name, LookupDone done) {
  return lookups_.Start(name, std::move(done));
}

void WinSockResolver::CancelLookup(LookupTicket ticket) { lookups_.Cancel(ticket); }

}  // namespace tessik::win32
