#pragma once
// The echo service on WinSock and icmp.dll. Exchanges are sent with IcmpSendEcho2 from the
// user-interface thread; the platform queues their completion routine to it, which runs in
// the message loop's alertable wait and posts the outcome's wake-up, so each completion runs
// from a window message. No thread waits for a reply, and no thread is made per probe.

#include "win32/WinApi.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "probe/EchoEngine.h"
#include "probe/EchoService.h"
#include "win32/Handles.h"
#include "win32/SystemLibrary.h"
#include "win32/Window.h"

namespace tessik {

class IcmpEchoService;

// The calls Start makes to bind the service and that bring outcomes back; replaceable so
// that a test can make them fail.
struct EchoStartCalls {
  int(WSAAPI* Startup)(WORD, LPWSADATA) = &::WSAStartup;
  int(WSAAPI* Cleanup)() = &::WSACleanup;
  HMODULE(WINAPI* Load)(LPCWSTR) = &win32::LoadSystemLibrary;  // from the system folder only
  // The result window, a message-only window of the service.
  win32::UniqueHwnd (*CreateSink)(HINSTANCE, const wchar_t*, IcmpEchoService&) =
      &win32::CreateMessageWindow<IcmpEchoService>;
  decltype(&::PostMessageW) Post = &::PostMessageW;
};

class IcmpEchoService final : public EchoService {
 public:
  // Receives what a completion throws; the window procedure never lets it pass.
  using ExceptionHandler = std::function<void(std::exception_ptr)>;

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
  void Send(EchoHandle handle, std::uint32_t address, std::uint16_t packetSize,
            std::uint32_t timeout, Completion done) override;

  // The default handler writes the message to the debugger output and drops it.
  void SetExceptionHandler(ExceptionHandler handler);

  // The result window's messages.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static void CALLBACK KickTimerProc(HWND, UINT, UINT_PTR timer, DWORD);
  void Deliver();
  void ArmKick();
  void DisarmKick();
  void Kick();

  EchoStartCalls calls_;
  bool winsockStarted_ = false;
  win32::UniqueModule icmp_;
  IcmpEntryPoints entry_;
  win32::UniqueHwnd sink_;
  std::shared_ptr<EchoMailbox> mailbox_;
  std::unique_ptr<EchoEngine> engine_;
  UINT_PTR kickTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ExceptionHandler onException_;
};

}  // namespace tessik
