#include "probe/win32/WinSockResolver.h"

#include <climits>
#include <cstring>
#include <utility>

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

// On a lookup's worker thread. It holds a start of the socket library of its own: the
// program ends its own when the window goes, while this thread may still wait for the
// resolver.
HostRecordAddresses LookUpOnWorker(const std::string& name) {
  try {
    WSADATA data{};
    const bool started = ::WSAStartup(0x0002, &data) == 0;
    HostRecordAddresses addresses = ReadHostRecord(name);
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
