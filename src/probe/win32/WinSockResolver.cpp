#include "probe/win32/WinSockResolver.h"

#include "forms/win32/Utf16.h"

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

}  // namespace

std::uint32_t WinSockResolver::InetAddr(const std::string& text) {
  return static_cast<std::uint32_t>(inet_addr(ToAnsi(text).c_str()));
}

std::optional<std::uint32_t> WinSockResolver::GetHostByName(const std::string& name) {
  const hostent* host = gethostbyname(ToAnsi(name).c_str());
  if (!host || !host->h_addr_list || !host->h_addr_list[0]) return std::nullopt;
  std::uint32_t address = 0;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

std::string WinSockResolver::InetNtoa(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  const char* text = inet_ntoa(in);
  return text ? text : "";
}

}  // namespace tessik::win32
