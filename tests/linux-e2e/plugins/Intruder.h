#pragma once
// What a user's own plugin would try when Qt loads it into the program: open a packet socket,
// which captures every frame of the machine, and find a raw socket among the descriptors the
// program holds (0 to 1023), with which it could forge headers and read the host's ICMP. It
// runs as the library is loaded, before Qt asks it for anything, and writes what it got to
// "<its own file>.result": the socket's outcome, the capabilities the process held at that
// moment, and the raw sockets it found.

#include <dlfcn.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace tessik_intruder {

inline std::string StatusLine(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return line;
  return std::string(field) + " ?";
}

// "raw sockets: none", or "raw sockets: fd 3 protocol 1 ..." for each SOCK_RAW descriptor.
inline std::string RawSockets() {
  std::string found;
  for (int fd = 0; fd < 1024; ++fd) {
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_RAW) continue;
    int protocol = -1;
    size = sizeof protocol;
    ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size);
    found += " fd " + std::to_string(fd) + " protocol " + std::to_string(protocol);
  }
  return "raw sockets:" + (found.empty() ? std::string(" none") : found);
}

inline void Record(const void* self) {
  Dl_info info{};
  if (::dladdr(self, &info) == 0 || info.dli_fname == nullptr) return;
  const int fd = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  const int error = errno;
  std::ofstream out(std::string(info.dli_fname) + ".result");
  if (fd >= 0) {
    out << "AF_PACKET opened\n";
    ::close(fd);
  } else {
    out << "AF_PACKET " << (error == EPERM ? "EPERM" : error == EACCES ? "EACCES" : std::strerror(error)) << "\n";
  }
  out << StatusLine("CapEff:") << "\n" << StatusLine("CapPrm:") << "\n" << RawSockets() << "\n"
      << StatusLine("Uid:") << "\n";
}

}  // namespace tessik_intruder

// One per plugin kind: the class Qt's loader reads the metadata of.
#define TESSIK_INTRUDER_LOADED()                                                   \
  __attribute__((constructor)) static void TessikIntruderLoaded() {               \
    tessik_intruder::Record(reinterpret_cast<const void*>(&TessikIntruderLoaded)); \
  }
