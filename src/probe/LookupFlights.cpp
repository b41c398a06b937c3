#include "probe/LookupFlights.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace tessik {

namespace lookup_flights {

// Where a worker leaves its answer for the user-interface thread.
struct Answer {
  void Finish(HostRecordAddresses addresses) noexcept {
    Addresses = std::move(addresses);
    Done.store(true, std::memory_order_release);
  }

  HostRecordAddresses Addresses;
  std::atomic<bool> Done{false};
};

}  // namespace lookup_flights

using lookup_flights::Answer;

LookupFlights::LookupFlights(BlockingLookup lookUp, StartWorkerThread startWorker, WayBack& wayBack)
    : lookUp_(lookUp), startWorker_(std::move(startWorker)), wayBack_(wayBack) {}

LookupFlights::~LookupFlights() = default;

std::optional<LookupTicket> LookupFlights::Start(const std::string& name, Resolver::LookupDone done) {
  std::uint64_t flight = 0;
  for (const auto& [number, candidate] : flights_) {
    if (candidate.Name == name) {
      flight = number;
      break;
    }
  }
  if (flight == 0) {
    // An answer that could never reach the run would leave it waiting for good.
    if (!wayBack_.Owe()) return std::nullopt;
    Flight fresh{name, std::make_shared<Answer>(), {}};
    // With every worker busy it waits; a collect after a worker's answer starts it.
    if (working_ < kLookupWorkers && !StartWorker(fresh)) return std::nullopt;
    flight = ++lastFlight_;
    flights_.emplace(flight, std::move(fresh));
  }

  const LookupTicket ticket = ++lastTicket_;
  flights_.at(flight).Waiting.push_back(ticket);
  waiting_.emplace(ticket, std::move(done));
  return ticket;
}

bool LookupFlights::StartWorker(Flight& flight) {
  // The worker owns what it uses: it may outlive this object. Its wake-up is taken now, on
  // this thread.
  const bool started = startWorker_([lookUp = lookUp_, name = flight.Name, result = flight.Result,
                                     wake = wayBack_.Waker()] {
    result->Finish(lookUp(name));
    wake();
  });
  if (!started) return false;
  flight.HasWorker = true;
  ++working_;
  return true;
}

void LookupFlights::Cancel(LookupTicket ticket) {
  if (waiting_.erase(ticket) == 0) return;
  for (auto it = flights_.begin(); it != flights_.end(); ++it) {
    std::vector<LookupTicket>& waiting = it->second.Waiting;
    if (std::erase(waiting, ticket) == 0) continue;
    // A flight with a worker goes on (the worker cannot be stopped, and a later lookup of the
    // same name may still wait for it); one that waits for a worker, and for which nobody
    // waits now, is let go of.
    if (waiting.empty() && !it->second.HasWorker) flights_.erase(it);
    return;
  }
}

LookupFlights::FlightIterator LookupFlights::Land(FlightIterator flight) {
  if (flight->second.HasWorker) --working_;
  for (const LookupTicket ticket : flight->second.Waiting) arrived_.push_back({ticket, flight->second.Result});
  return flights_.erase(flight);
}

void LookupFlights::StartWaitingFlights() {
  for (auto it = flights_.begin(); it != flights_.end() && working_ < kLookupWorkers;) {
    if (it->second.HasWorker || StartWorker(it->second)) {
      ++it;
      continue;
    }
    // No thread to be had: as when none could be made at the start, the name is not found.
    it->second.Result->Finish(std::nullopt);
    it = Land(it);
  }
}

bool LookupFlights::Collect() {
  // Finished flights end here, so that a completion that looks the same name up again
  // starts a fresh worker.
  for (auto it = flights_.begin(); it != flights_.end();) {
    if (!it->second.Result->Done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    it = Land(it);
  }
  // The workers that finished are free for the names that wait: started before the
  // completions run, since one may throw or end it all.
  StartWaitingFlights();
  const Liveness::Witness alive = alive_.Watch();
  while (!arrived_.empty()) {
    const Arrived next = std::move(arrived_.front());
    arrived_.pop_front();
    const auto waiting = waiting_.find(next.Ticket);
    if (waiting == waiting_.end()) continue;  // cancelled
    const Resolver::LookupDone done = std::move(waiting->second);
    waiting_.erase(waiting);
    done(next.Result->Addresses);
    if (alive.Gone()) return false;
  }
  // The answers that arrived are all taken: whoever still waits, waits for a worker.
  return !waiting_.empty();
}

}  // namespace tessik
