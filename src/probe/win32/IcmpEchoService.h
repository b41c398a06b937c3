#pragma once
// The echo service on WinSock and icmp.dll. Each exchange runs on a worker thread of its
// own and its outcome comes back to the user-interface thread as a posted message, so
// the window keeps painting while a reply is awaited.

#include "win32/WinApi.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "probe/EchoExchange.h"
#include "probe/EchoService.h"
#include "win32/Handles.h"

namespace tessik {

namespace echo_win32 {
struct HandleOwner;
struct Slot;
}  // namespace echo_win32

// The calls Start makes to bind the service; replaceable so that a test can make them fail.
struct EchoStartCalls {
  int(WSAAPI* Startup)(WORD, LPWSADATA) = &::WSAStartup;
  int(WSAAPI* Cleanup)() = &::WSACleanup;
  HMODULE(WINAPI* Load)(LPCWSTR) = &::LoadLibraryW;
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
  struct Pending {
    Completion Done;
    std::shared_ptr<echo_win32::Slot> Result;
  };

  void Deliver(WPARAM ticket);
  bool StartWorker(EchoHandle handle, std::uint32_t address, std::uint16_t packetSize,
                   std::uint32_t timeout, WPARAM ticket, const std::shared_ptr<echo_win32::Slot>& slot);
  static void Report(const ExceptionHandler& handler, std::exception_ptr error) noexcept;

  EchoStartCalls calls_;
  bool winsockStarted_ = false;
  win32::UniqueModule icmp_;
  IcmpEntryPoints entry_;
  win32::UniqueHwnd sink_;
  std::map<EchoHandle, std::shared_ptr<echo_win32::HandleOwner>> handles_;
  std::map<WPARAM, Pending> pending_;
  ExceptionHandler onException_;
};

}  // namespace tessik
