#pragma once
// The echo service: what the probe run needs of the network to send one echo request and
// learn its outcome, behind an interface so that a fake drives the run in the unit tests.
// Each platform's service says on its implementation how it maps these operations
// (probe/win32/IcmpEchoService.h, probe/linux/DatagramEchoService.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "probe/IpAddress.h"

namespace tessik {

// What one echo exchange yields to the probe run.
struct EchoOutcome {
  bool Answered = false;
  std::uint16_t DataSize = 0;
  std::uint32_t RoundTripTime = 0;  // milliseconds
  // The reply's TTL (its hop limit for IPv6); none where the platform does not report it.
  std::optional<std::uint8_t> Ttl;
};

// The echo handle of one run: what the exchanges of that run are sent through; nullptr
// means none.
using EchoHandle = void*;

// What went wrong while starting the service.
struct EchoStartReport {
  // The platform's network library did not start (the program warns once and goes on).
  bool NetworkStartFailed = false;
  // What the service needs and could not find or may not use, by the names the warning
  // and the run's log line give them.
  std::vector<std::string> Missing;
  // The way back that outcomes come by could not be made: every exchange then completes
  // as not answered.
  bool CompletionUnavailable = false;
};

class EchoService {
 public:
  using Completion = std::function<void(const EchoOutcome&)>;

  virtual ~EchoService() = default;

  // Binds what the exchanges need, once, when the main window is made; says what failed.
  virtual EchoStartReport Start() = 0;
  // Lets it all go again. Never waits for an outstanding exchange.
  virtual void Stop() = 0;
  // True when everything an exchange needs is there.
  virtual bool Ready() const = 0;

  // A handle for one run's exchanges to IPv4 addresses; the result is not tested by the caller.
  virtual EchoHandle Open() = 0;
  // True when this system sends IPv6 echo requests at all; where it does not, an IPv6 target
  // is never sent to. Known from Start on.
  virtual bool ProvidesIpv6() const { return false; }
  // A handle for one run's exchanges to IPv6 addresses, as Open; only where ProvidesIpv6.
  virtual EchoHandle OpenIpv6() { return nullptr; }
  // Closes the handle, which cancels its outstanding exchange where the platform can. The
  // completion of an exchange sent on the handle never runs after this; what the platform
  // still writes into stays alive until the platform is done with it.
  virtual void Close(EchoHandle handle) = 0;
  // Starts one exchange: `packetSize` bytes of 0x41 to `address`, waiting up to `timeout`
  // ms for the reply; returns at once. An address of the other family than the handle's
  // is not answered. `done` runs once, later, on the user-interface
  // thread from its message loop, never from inside Send; answered or not, it runs unless
  // the handle is closed or the service stopped first.
  virtual void Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize,
                    std::uint32_t timeout, Completion done) = 0;
  // Runs now, on the user-interface thread, the completions of the exchanges the platform
  // has already finished, instead of at the message loop's next turn (which a modal loop or
  // a slow redraw can hold back). The probe timer's tick calls it before deciding whether
  // its exchange is still out. By default nothing: completions then come from the loop only.
  virtual void DeliverArrived() {}
};

}  // namespace tessik
