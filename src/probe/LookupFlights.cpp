#include "probe/LookupFlights.h"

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

LookupFlights::LookupFlights(BlockingLookup lookUp, LookupPlatform platform)
    : lookUp_(lookUp), platform_(std::move(platform)) {}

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
    if (!platform_.Owe()) return std::nullopt;
    auto result = std::make_shared<Answer>();
    // The worker owns what it uses: it may outlive this object.
    const bool started = platform_.StartWorker([lookUp = lookUp_, name, result] { result->Finish(lookUp(name)); });
    if (!started) return std::nullopt;
    flight = ++lastFlight_;
    flights_.emplace(flight, Flight{name, std::move(result), {}});
  }

  const LookupTicket ticket = ++lastTicket_;
  flights_.at(flight).Waiting.push_back(ticket);
  waiting_.emplace(ticket, std::move(done));
  return ticket;
}

void LookupFlights::Cancel(LookupTicket ticket) {
  // Its flight goes on: the worker cannot be stopped, and a later lookup of the same name
  // may still wait for it.
  waiting_.erase(ticket);
}

bool LookupFlights::Collect() {
  // Finished flights end here, so that a completion that looks the same name up again
  // starts a fresh worker.
  for (auto it = flights_.begin(); it != flights_.end();) {
    if (!it->second.Result->Done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    for (const LookupTicket ticket : it->second.Waiting) arrived_.push_back({ticket, it->second.Result});
    it = flights_.erase(it);
  }
  const std::weak_ptr<bool> alive = alive_;
  while (!arrived_.empty()) {
    const Arrived next = std::move(arrived_.front());
    arrived_.pop_front();
    const auto waiting = waiting_.find(next.Ticket);
    if (waiting == waiting_.end()) continue;  // cancelled
    const Resolver::LookupDone done = std::move(waiting->second);
    waiting_.erase(waiting);
    done(next.Result->Addresses);
    if (alive.expired()) return false;
  }
  // The answers that arrived are all taken: whoever still waits, waits for a worker.
  return !waiting_.empty();
}

}  // namespace tessik
