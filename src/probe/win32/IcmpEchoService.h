#pragma once
// The echo service on WinSock and icmp.dll. Exchanges are sent with IcmpSendEcho2 from the
// user-interface thread; the platform queues their completion routine to it, which runs in
// the message loop's alertable wait and leaves the outcome in the mailbox, and the way back
// (win32/UiDelivery.h) runs each completion from the message loop. No thread waits for a
// reply, and no thread is made per probe.
//
// The echo service's operations on Windows:
//   Start  WSAStartup with version word 0x0002 (NetworkStartFailed when it returns non-zero),
//          then icmp.dll from the system folder and "IcmpCreateFile", "IcmpCloseHandle",
//          "IcmpSendEcho2", "IcmpParseReplies" bound by name, in that order (Missing names
//          the library or each entry point not found)
//   Stop   WSACleanup, then FreeLibrary (kept while an exchange is pending)
//   Open   IcmpCreateFile;  Close  IcmpCloseHandle
//   Send   IcmpSendEcho2 with a completion routine, to the address's IPv4 bits (an IPAddr)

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
  void Close(EchoHandle handle) override;
  void Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize,
            std::uint32_t timeout, Completion done) override;
  // A zero-length alertable wait runs the completion routines the platform has queued, then
  // the mailbox is read.
  void DeliverArrived() override;

 private:
  // The way back's collect: returns whether a completion is still owed.
  bool Collect();

  EchoStartCalls calls_;
  bool winsockStarted_ = false;
  UniqueModule icmp_;
  IcmpEntryPoints entry_;
  UiDelivery delivery_;
  std::shared_ptr<EchoMailbox> mailbox_;
  std::unique_ptr<EchoEngine> engine_;
  Liveness alive_;
};

}  // namespace tessik::win32
