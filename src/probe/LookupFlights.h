#pragma once
// Host-name lookups off the user-interface thread, as Resolver::StartLookup gives them: the
// bookkeeping, free of platform calls. Each name is looked up by a blocking lookup on a worker
// thread, which leaves its answer here and asks for a collect on the user-interface thread.
// A blocked resolver call cannot be called off, so at most kLookupWorkers names hold a worker
// at once; the names after them wait here, in the order they came, for a worker to finish,
// and a lookup stopped while it waits here lets go of everything at once. Lookups of a name
// already in flight or waiting share its answer instead of asking again. So a user who starts
// and stops again and again against a resolver that does not answer, on one name or on many,
// never has more than kLookupWorkers threads out. Nobody ever waits for a worker: a cancelled
// or abandoned lookup ends on its own, and the process may end while one still waits for the
// resolver.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "base/WayBack.h"
#include "probe/Resolver.h"

namespace tessik {

// Names looked up at once, at most; a few, so that one name the resolver sits on does not
// hold up the next, and few enough that a resolver that never answers ties up little.
inline constexpr std::size_t kLookupWorkers = 4;

namespace lookup_flights {
struct Answer;
}  // namespace lookup_flights

// Runs `work` on a thread of its own. False when no thread could be made.
using StartWorkerThread = std::function<bool(std::function<void()> work)>;

class LookupFlights {
 public:
  // Runs on a worker thread: it may touch nothing that the user-interface thread owns,
  // and must not throw.
  using BlockingLookup = HostRecordAddresses (*)(const std::string& name);

  // The answers come back by `wayBack`, whose collect is Collect: each name is owed to it
  // before its worker starts, and each worker wakes it when its answer is in.
  LookupFlights(BlockingLookup lookUp, StartWorkerThread startWorker, WayBack& wayBack);
  // Drops every lookup still waiting; their workers end unseen.
  ~LookupFlights();
  LookupFlights(const LookupFlights&) = delete;
  LookupFlights& operator=(const LookupFlights&) = delete;

  // As Resolver::StartLookup; on the user-interface thread. None when a worker was free and
  // yet none could be started, or when the answer could not come back.
  std::optional<LookupTicket> Start(const std::string& name, Resolver::LookupDone done);
  // As Resolver::CancelLookup.
  void Cancel(LookupTicket ticket);

  // On the user-interface thread: runs the completions of the answers that have arrived.
  // A completion may start or cancel lookups, or destroy this object; what one throws
  // passes out of here, and the answers after it wait for the next collect. True while a
  // lookup that somebody waits for is still owed.
  bool Collect();

  // Names whose answers have not been collected yet: those with a worker, and those waiting
  // for one.
  std::size_t InFlight() const { return flights_.size(); }
  // Names with a worker of their own, at most kLookupWorkers.
  std::size_t Working() const { return working_; }

 private:
  using AnswerPtr = std::shared_ptr<lookup_flights::Answer>;

  // One name's lookup, and the lookups waiting for its answer. Without a worker yet it waits
  // for one.
  struct Flight {
    std::string Name;
    AnswerPtr Result;
    std::vector<LookupTicket> Waiting;
    bool HasWorker = false;
  };

  using FlightIterator = std::map<std::uint64_t, Flight>::iterator;

  // A worker for the flight; false when no thread could be made.
  bool StartWorker(Flight& flight);
  // A flight with its answer ends: its lookups' completions are due, its worker is free.
  FlightIterator Land(FlightIterator flight);
  // Workers for the flights that wait, oldest first, while fewer than the bound work. A flight
  // that gets no thread is answered as not found.
  void StartWaitingFlights();
  // A lookup whose answer has arrived and whose completion has still to run.
  struct Arrived {
    LookupTicket Ticket;
    AnswerPtr Result;
  };

  BlockingLookup lookUp_;
  StartWorkerThread startWorker_;
  WayBack& wayBack_;
  std::map<std::uint64_t, Flight> flights_;  // in the order they started
  std::deque<Arrived> arrived_;
  std::map<LookupTicket, Resolver::LookupDone> waiting_;
  std::size_t working_ = 0;
  std::uint64_t lastFlight_ = 0;
  LookupTicket lastTicket_ = 0;
  Liveness alive_;
};

}  // namespace tessik
