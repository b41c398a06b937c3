#include "probe/win32/WinSockResolver.h"

#include <climits>
#include <cstring>

#include "win32/Utf16.h"

namespace tessik::win32 {

namespace {

// WinSock's ANSI calls take texts in the system code page.
std::string ToAnsi(const std::string& utf8) { return Narrow(Widen(utf8), CP_ACP); }

// WinSock's ANSI results come in the system code page.
std::string FromAnsi(const std::string& ansi) { return Narrow(Widen(ansi, CP_ACP)); }

}  // namespace

std::uint32_t WinSockResolver::InetAddr(const std::string& text) {
  return static_cast<std::uint32_t>(inet_addr(ToAnsi(text).c_str()));
}

std::optional<std::vector<std::uint32_t>> WinSockResolver::HostAddresses(const std::string& name) {
  const hostent* host = gethostbyname(ToAnsi(name).c_str());
  if (!host) return std::nullopt;
  std::vector<std::uint32_t> addresses;
  if (host->h_addrtype != AF_INET || host->h_length != sizeof(std::uint32_t) || !host->h_addr_list)
    return addresses;
  for (char** entry = host->h_addr_list; *entry; ++entry) {
    std::uint32_t address = 0;
    std::memcpy(&address, *entry, sizeof address);
    addresses.push_back(address);
  }
  return addresses;
}

std::string WinSockResolver::InetNtoa(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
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

}  // namespace tessik::win32
