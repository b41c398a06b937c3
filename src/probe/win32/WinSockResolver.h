#pragma once
// The resolver on WinSock 2 (started by the echo service).

#include "probe/Resolver.h"

namespace tessik::win32 {

class WinSockResolver : public Resolver {
 public:
  std::uint32_t InetAddr(const std::string& text) override;
  std::optional<std::vector<std::uint32_t>> HostAddresses(const std::string& name) override;
  std::string InetNtoa(std::uint32_t address) override;
  std::optional<std::string> GetHostName(std::size_t bufferSize) override;
};

}  // namespace tessik::win32
