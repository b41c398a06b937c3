#pragma once
// The echo service on WinSock and icmp.dll. Exchanges are sent with IcmpSendEcho2 from the
// user-interface thread; the platform queues their completion routine to it, which runs in
// the message loop's alertable wait and leaves the outcome in the ledger, and the way back
// (win32/UiDelivery.h) runs each completion from the message loop. Where no alertable wait
// comes (a modal loop), the way back's fallback timer and DeliverArrived run the queued
// routines. No thread waits for a
// reply, and no thread is made per probe.
//
// The echo service's operations on Windows:
//   Start  WSAStartup with version word 0x0002 (NetworkStartFailed when it returns non-zero),
//          then icmp.dll from the system folder and "IcmpCreateFile", "IcmpCloseHandle",
//          "IcmpSendEcho2", "IcmpParseReplies" bound by name, in that order (Missing names
//          the library or each entry point not found)
//   Stop   WSACleanup, then FreeLibrary (kept while an exchange is pending)
//   Open   IcmpCreateFile (OpenIpv6 Icmp6CreateFile);  Close  IcmpCloseHandle
//   Send   IcmpSendEcho2 with a completion routine, to the address's IPv4 bits (an IPAddr);
//          to an IPv6 address Icmp6SendEcho2 the same way (probe/win32/Echo6Exchange.h)
//
// IPv6: Start also loads iphlpapi.dll from the system folder and binds "Icmp6CreateFile",
// "Icmp6SendEcho2" and "Icmp6ParseReplies"; where one is missing, or the open fails with
// ERROR_CALL_NOT_IMPLEMENTED (Wine's stubs), the system provides no IPv6 echo. Nothing of it
// is named among what is missing: IPv4 runs do not need it.

#include "win32/WinApi.h"

#include <cstdint>
#include <memory>

#include "base/Liveness.h"
#include "probe/win32/EchoEngine.h"
#include "probe/EchoService.h"
#include "win32/Handles.h"
#include "win32/SystemLibrary.h"
#include "win32/UiDelivery.h"

namespace tessik::win32 {

// The calls Start makes to bind the service and that bring outcomes back; replaceable so
// that a test can make them fail.
struct EchoStartCalls {
  int(WSAAPI* Startup)(WORD, LPWSADATA) = &::WSAStartup;
  int(WSAAPI* Cleanup)() = &::WSACleanup;
  HMODULE(WINAPI* Load)(LPCWSTR) = &LoadSystemLibrary;  // from the system folder only
  // The result window and the posts to it.
  UiDeliveryCalls Delivery;
};

class IcmpEchoService final : public EchoService {
 public:
  explicit IcmpEchoService(EchoStartCalls calls = {});
  ~IcmpEchoService() override;
  IcmpEchoService(const IcmpEchoService&) = delete;
  IcmpEchoService& operator=(const IcmpEchoService&) = delete;

  // Must run on the user-interface thread: the completions are delivered to it.
  EchoStartReport Start() override;
  void Stop() override;
  bool Ready() const override;

  EchoHandle Open() override;
  bool ProvidesIpv6() const override;
  EchoHandle OpenIpv6() override;
  void Close(EchoHandle handle) override;
  void Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize,
            std::uint32_t timeout, Completion done) override;
  // A zero-length alertable wait runs the completion routines the platform has queued, then
  // the ledger's outcomes are delivered.
  void DeliverArrived() override;

 private:
  // The way back's collect: returns whether a completion is still owed.
  bool Collect();
  // Binds the IPv6 entry points and learns whether the system provides IPv6 echo.
  void BindIpv6();

  EchoStartCalls calls_;
  bool winsockStarted_ = false;
  UniqueModule icmp_;
  IcmpEntryPoints entry_;
  UniqueModule iphlpapi_;
  Icmp6EntryPoints entry6_;
  bool ipv6_ = false;
  UiDelivery delivery_;
  std::shared_ptr<EchoLedger> ledger_;
  std::unique_ptr<EchoEngine> engine_;
  Liveness alive_;
};

}  // namespace tessik::win32
