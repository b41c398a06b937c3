#pragma once
// Host-name lookups off the user-interface thread, as Resolver::StartLookup gives them: the
// bookkeeping, free of platform calls. Each lookup runs a blocking lookup on a worker thread
// of its own, which leaves its answer here and asks for a collect on the user-interface
// thread. Lookups of a name already in flight wait for that worker's answer instead of
// starting another, so a user who starts and stops again and again against a resolver that
// does not answer leaves one thread per name, not one per start. Nobody ever waits for a
// worker: a cancelled or abandoned lookup ends on its own, and the process may end while
// one still waits for the resolver.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "probe/Resolver.h"

namespace tessik {

namespace lookup_flights {
struct Answer;
}  // namespace lookup_flights

// What the platform does for the lookups.
struct LookupPlatform {
  // Runs `work` on a thread of its own, then asks for a Collect on the user-interface
  // thread. False when no thread could be made.
  std::function<bool(std::function<void()> work)> StartWorker;
  // On the user-interface thread, before a worker starts: an answer is owed from now on
  // (the platform collects now and then until Collect says nothing is). False when no
  // answer could come back at all.
  std::function<bool()> Owe;
};

class LookupFlights {
 public:
  // Runs on a worker thread: it may touch nothing that the user-interface thread owns,
  // and must not throw.
  using BlockingLookup = HostRecordAddresses (*)(const std::string& name);

  LookupFlights(BlockingLookup lookUp, LookupPlatform platform);
  // Drops every lookup still waiting; their workers end unseen.
  ~LookupFlights();
  LookupFlights(const LookupFlights&) = delete;
  LookupFlights& operator=(const LookupFlights&) = delete;

  // As Resolver::StartLookup; on the user-interface thread. None when no worker could be
  // started, or when its answer could not come back.
  std::optional<LookupTicket> Start(const std::string& name, Resolver::LookupDone done);
  // As Resolver::CancelLookup.
  void Cancel(LookupTicket ticket);

  // On the user-interface thread: runs the completions of the answers that have arrived.
  // A completion may start or cancel lookups, or destroy this object; what one throws
  // passes out of here, and the answers after it wait for the next collect. True while a
  // lookup that somebody waits for is still owed.
  bool Collect();

  // Workers of names whose answers have not been collected yet.
  std::size_t InFlight() const { return flights_.size(); }

 private:
  using AnswerPtr = std::shared_ptr<lookup_flights::Answer>;

  // One worker's lookup of one name, and the lookups waiting for its answer.
  struct Flight {
    std::string Name;
    AnswerPtr Result;
    std::vector<LookupTicket> Waiting;
  };
  // A lookup whose answer has arrived and whose completion has still to run.
  struct Arrived {
    LookupTicket Ticket;
    AnswerPtr Result;
  };

  BlockingLookup lookUp_;
  LookupPlatform platform_;
  std::map<std::uint64_t, Flight> flights_;  // in the order they started
  std::deque<Arrived> arrived_;
  std::map<LookupTicket, Resolver::LookupDone> waiting_;
  std::uint64_t lastFlight_ = 0;
  LookupTicket lastTicket_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessik
