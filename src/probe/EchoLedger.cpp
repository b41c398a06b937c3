#include "probe/EchoLedger.h"

#include <utility>

namespace tessik {

EchoLedger::EchoLedger(WayBack& wayBack) : wayBack_(wayBack), wake_(wayBack.Waker()) {}

EchoLedger::Ticket EchoLedger::Owe(EchoHandle handle, EchoService::Completion done) {
  const Ticket ticket = ++lastTicket_;
  owed_.emplace(ticket, Owed{handle, std::move(done)});
  // Where nothing can come back at all, the exchange still completes: the service sends
  // nothing then, and its outcome is collected when the caller delivers what has arrived.
  wayBack_.Owe();
  return ticket;
}

void EchoLedger::Forget(EchoHandle handle) {
  for (auto it = owed_.begin(); it != owed_.end();) it = it->second.Handle == handle ? owed_.erase(it) : std::next(it);
}

void EchoLedger::Put(Ticket ticket, const EchoOutcome& outcome) noexcept {
  if (closed_) return;
  try {
    finished_.push_back({ticket, outcome});
  } catch (...) {
    return;  // no memory left even for the record: this outcome is lost
  }
  if (woken_) return;
  try {
    woken_ = wake_();
  } catch (...) {
    woken_ = false;
  }
}

void EchoLedger::Deliver() {
  const Liveness::Witness alive = alive_.Watch();
  for (;;) {
    woken_ = false;
    if (finished_.empty()) return;
    const Finished oldest = finished_.front();
    finished_.pop_front();
    const auto found = owed_.find(oldest.Number);
    if (found == owed_.end()) continue;  // closed or stopped since: dropped
    // Taken out first: the completion may send again, close, or destroy the ledger.
    const EchoService::Completion done = std::move(found->second.Done);
    owed_.erase(found);
    done(oldest.Outcome);
    if (alive.Gone()) return;
  }
}

void EchoLedger::Close() {
  closed_ = true;
  owed_.clear();
  finished_.clear();
}

}  // namespace tessik
