#include "probe/win32/WinSockResolver.h"

#include "forms/win32/Utf16.h"

#include <climits>
#include <cstring>

namespace tessik::win32 {

namespace {

// WinSock's ANSI calls take texts in the system code page.
std::string ToAnsi(const std::string& utf8) {
  const std::wstring wide = forms::win32::Widen(utf8);
  if (wide.empty()) return {};
  const int wideLength = static_cast<int>(wide.size());
  const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(ansiLength), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, ansi.data(), ansiLength, nullptr, nullptr);
  return ansi;
}

// WinSock's ANSI results come in the system code page.
std::string FromAnsi(const std::string& ansi) {
  if (ansi.empty()) return {};
  const int ansiLength = static_cast<int>(ansi.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, wide.data(), wideLength);
  return forms::win32::Narrow(wide);
}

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
