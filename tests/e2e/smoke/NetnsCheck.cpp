// ICMP echo to loopback answers outside a network namespace and times out inside one made
// by scripts/netns-run.sh: the end-to-end timeout tests rely on exactly that.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <array>
#include <chrono>

#include "../driver/Driver.h"

using namespace tessik::e2e;

namespace {

struct IcmpTraits {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type p) noexcept { return p != INVALID_HANDLE_VALUE && p != nullptr; }
  static void Close(Type p) noexcept { IcmpCloseHandle(p); }
};

constexpr DWORD kTimeoutMs = 1000;

struct Echo {
  DWORD replies;
  DWORD error;
  ULONG status;
  ULONG from;
  std::chrono::milliseconds took;
};

Echo EchoLoopback() {
  Unique<IcmpTraits> icmp(IcmpCreateFile());
  CHECK(static_cast<bool>(icmp));
  char payload[] = "tessik";
  std::array<unsigned char, sizeof(ICMP_ECHO_REPLY) + sizeof payload + 64> reply{};
  const auto start = std::chrono::steady_clock::now();
  const DWORD replies = IcmpSendEcho(icmp.get(), htonl(INADDR_LOOPBACK), payload, sizeof payload, nullptr,
                                     reply.data(), static_cast<DWORD>(reply.size()), kTimeoutMs);
  const DWORD error = GetLastError();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const auto* first = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
  return Echo{replies, error, first->Status, first->Address, took};
}

}  // namespace

TESSIK_E2E_CASE(echo_replies) {
  CHECK(!InNetworkNamespace());
  const Echo echo = EchoLoopback();
  CHECK_EQ(echo.replies, DWORD{1});
  CHECK_EQ(echo.status, ULONG{IP_SUCCESS});
  CHECK_EQ(echo.from, ULONG{htonl(INADDR_LOOPBACK)});
  CHECK_LT(echo.took.count(), 900);
}

TESSIK_E2E_CASE(echo_times_out) {
  CHECK(InNetworkNamespace());
  const Echo echo = EchoLoopback();
  CHECK_EQ(echo.replies, DWORD{0});
  CHECK_EQ(echo.error, DWORD{IP_REQ_TIMED_OUT});
  CHECK_GE(echo.took.count(), 900);
}
