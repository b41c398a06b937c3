#pragma once
// The echo service: WinSock and the ICMP echo facility, behind an interface so that
// the probe run can be driven by a fake in the unit tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessik {

// What one echo exchange yields to the probe run.
struct EchoOutcome {
  bool Answered = false;
  std::uint16_t DataSize = 0;
  std::uint32_t RoundTripTime = 0;  // milliseconds
  std::uint8_t Ttl = 0;
};

// The echo handle of one run (what IcmpCreateFile gives); nullptr means none.
using EchoHandle = void*;

// What went wrong while binding the service at start-up.
struct EchoStartReport {
  bool WinSockFailed = false;         // WSAStartup(0x0002) returned non-zero
  std::vector<std::string> Missing;   // "icmp.dll" or the names of entry points that could not be bound
  // The window that outcomes come back to could not be made: every exchange then completes
  // as not answered.
  bool CompletionUnavailable = false;
};

class EchoService {
 public:
  using Completion = std::function<void(const EchoOutcome&)>;

  virtual ~EchoService() = default;

  // WSAStartup with version word 0x0002, then icmp.dll loaded and "IcmpCreateFile",
  // "IcmpCloseHandle", "IcmpSendEcho2", "IcmpParseReplies" bound by name, in that order.
  virtual EchoStartReport Start() = 0;
  // WSACleanup, then FreeLibrary. Never waits for an outstanding exchange.
  virtual void Stop() = 0;
  // True when the library and every entry point that an exchange needs are bound.
  virtual bool Ready() const = 0;

  // IcmpCreateFile; the result is not tested by the caller.
  virtual EchoHandle Open() = 0;
  // IcmpCloseHandle, which cancels the handle's outstanding exchange where the platform
  // can. The completion of an exchange sent on the handle never runs after this; what the
  // platform still writes into stays alive until the platform is done with it.
  virtual void Close(EchoHandle handle) = 0;
  // Starts one exchange and returns at once. `done` runs once, later, on the user-interface
  // thread from its message loop, never from inside Send; answered or not, it runs unless
  // the handle is closed or the service stopped first.
  virtual void Send(EchoHandle handle, std::uint32_t address, std::uint16_t packetSize,
                    std::uint32_t timeout, Completion done) = 0;
  // Runs now, on the user-interface thread, the completions of the exchanges the platform
  // has already finished, instead of at the message loop's next turn (which a modal loop or
  // a slow redraw can hold back). The probe timer's tick calls it before deciding whether
  // its exchange is still out. By default nothing: completions then come from the loop only.
  virtual void DeliverArrived() {}
};

}  // namespace tessik
