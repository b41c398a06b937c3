#pragma once
// The bookkeeping every echo service shares, whatever the platform sends with: each
// exchange gets a ticket and owes its completion; the platform's outcomes are put here as
// they come; a delivery runs the owed completions, oldest outcome first, on the
// user-interface thread, from the way back (base/WayBack.h): each exchange sent is owed to it,
// and the first outcome after a delivery wakes it. The exchanges of a closed handle, and
// everything after the ledger is closed, are dropped. Each platform service keeps only its
// platform calls, and gives the way back's collect to Deliver.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "base/Liveness.h"
#include "base/WayBack.h"
#include "probe/EchoService.h"

namespace tessik {

// Receives the outcome of each exchange, once: from the platform's completion, or from a
// send the platform refused. The platform's exchange holds it for as long as the platform
// holds the exchange.
class EchoOutbox {
 public:
  virtual ~EchoOutbox() = default;
  virtual void Put(std::uint64_t ticket, const EchoOutcome& outcome) noexcept = 0;
};

class EchoLedger final : public EchoOutbox {
 public:
  using Ticket = std::uint64_t;

  // On the user-interface thread, with the way back open: its waker is taken now.
  explicit EchoLedger(WayBack& wayBack);
  EchoLedger(const EchoLedger&) = delete;
  EchoLedger& operator=(const EchoLedger&) = delete;

  // An exchange sent on `handle`: its completion is owed until its outcome is delivered, and
  // the way back is told so.
  Ticket Owe(EchoHandle handle, EchoService::Completion done);
  // The handle is closed: the completions of its exchanges never run.
  void Forget(EchoHandle handle);
  // An exchange's outcome, for the next delivery; the first one after a delivery wakes the
  // way back (a wake-up that could not be asked for is asked again by the next outcome).
  // Dropped after Close.
  void Put(Ticket ticket, const EchoOutcome& outcome) noexcept override;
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

  WayBack& wayBack_;
  WayBack::Wake wake_;
  std::map<Ticket, Owed> owed_;
  std::deque<Finished> finished_;
  Ticket lastTicket_ = 0;
  bool woken_ = false;
  bool closed_ = false;
  Liveness alive_;
};

}  // namespace tessik
