#pragma once
// What a user's own plugin would try when Qt loads it into the program: open a packet socket,
// which captures every frame of the machine. It runs as the library is loaded, before Qt asks
// it for anything, and writes what it got to "<its own file>.result": the socket's outcome and
// the capabilities the process held at that moment.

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
  out << StatusLine("CapEff:") << "\n" << StatusLine("CapPrm:") << "\n" << StatusLine("Uid:") << "\n";
}

}  // namespace tessik_intruder

// One per plugin kind: the class Qt's loader reads the metadata of.
#define TESSIK_INTRUDER_LOADED()                                                   \
  __attribute__((constructor)) static void TessikIntruderLoaded() {               \
    tessik_intruder::Record(reinterpret_cast<const void*>(&TessikIntruderLoaded)); \
  }
