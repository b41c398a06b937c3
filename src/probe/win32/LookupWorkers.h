#pragma once
// Host-name lookups on a few worker threads (probe/LookupFlights.h), whose answers
// come back to the user-interface thread through the way back (win32/UiDelivery.h).

#include "win32/WinApi.h"

#include <functional>
#include <optional>
#include <string>

#include "probe/LookupFlights.h"
#include "probe/Resolver.h"
#include "win32/UiDelivery.h"

namespace tessik::win32 {

class LookupWorkers {
 public:
  explicit LookupWorkers(LookupFlights::BlockingLookup lookUp, UiDeliveryCalls calls = {});
  LookupWorkers(const LookupWorkers&) = delete;
  LookupWorkers& operator=(const LookupWorkers&) = delete;

  // As Resolver::StartLookup; must run on the user-interface thread, which the answers
  // are delivered to.
  std::optional<LookupTicket> Start(const std::string& name, Resolver::LookupDone done);
  // As Resolver::CancelLookup.
  void Cancel(LookupTicket ticket);

 private:
  static bool StartWorker(std::function<void()> work);

  UiDelivery delivery_;
  LookupFlights flights_;
};

}  // namespace tessik::win32
