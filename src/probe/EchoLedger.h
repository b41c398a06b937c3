#pragma once
// The bookkeeping every echo service shares, whatever the platform sends with: each
// exchange gets a ticket and owes its completion; the platform's outcomes are put here as
// they come; a delivery runs the owed completions, oldest outcome first, on the
// user-interface thread. The exchanges of a closed handle, and everything after the ledger
// is closed, are dropped. Each platform service keeps only its platform calls and says when
// to deliver.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "base/Liveness.h"
#include "probe/EchoService.h"

namespace tessik {

class EchoLedger {
 public:
  using Ticket = std::uint64_t;
  // Asks for a delivery later, from the event loop; false when that could not be asked
  // (the next outcome asks again).
  using Wake = std::function<bool()>;

  // Without `wake`, the owner delivers by itself after putting.
  explicit EchoLedger(Wake wake = {});
  EchoLedger(const EchoLedger&) = delete;
  EchoLedger& operator=(const EchoLedger&) = delete;

  // An exchange sent on `handle`: its completion is owed until its outcome is delivered.
  Ticket Owe(EchoHandle handle, EchoService::Completion done);
  // The handle is closed: the completions of its exchanges never run.
  void Forget(EchoHandle handle);
  // An exchange's outcome, for the next delivery; the first one after a delivery asks for
  // a wake-up. Dropped after Close.
  void Put(Ticket ticket, const EchoOutcome& outcome) noexcept;
  // Runs the owed completions of the outcomes put so far, oldest first; a forgotten
  // exchange's outcome is passed over. A completion may send, close, or destroy the ledger's
  // owner and the ledger. What one throws passes out of here; the outcomes after it stay for
  // the next delivery.
  void Deliver();
  // True while some exchange's completion has still to run.
  bool Owes() const { return !owed_.empty(); }
  // The service stops: every owed completion and every outcome waiting is dropped, and no
  // wake-up is asked for again.
  void Close();

 private:
  struct Owed {
    EchoHandle Handle;
    EchoService::Completion Done;
  };
  struct Finished {
    Ticket Number;
    EchoOutcome Outcome;
  };

  Wake wake_;
  std::map<Ticket, Owed> owed_;
  std::deque<Finished> finished_;
  Ticket lastTicket_ = 0;
  bool woken_ = false;
  bool closed_ = false;
  Liveness alive_;
};

}  // namespace tessik
