#pragma once
// The resolver of the Linux edition, on the C library: dotted text parsed as inet_aton does
// (the forms inet_addr accepts on Windows too), names looked up with getaddrinfo for IPv4.
// Started lookups run getaddrinfo on worker threads, at most kLookupWorkers at once (the
// others wait their turn, probe/LookupFlights.h); the answer comes back to the user-interface
// thread as a queued call on its Qt event loop. Lookups of one name share one answer, and a
// stopped lookup still waiting for a worker lets go at once, so starting and stopping again
// and again against a resolver that never answers never has more than that many threads out.
// Nobody ever waits for a worker.

#include <functional>
#include <memory>
#include <string>

#include "probe/LookupFlights.h"
#include "probe/Resolver.h"

class QObject;

namespace tessik::posix {

// The IPv4 addresses of a name, as getaddrinfo gives them, each once, in their first place.
// The empty name is this host's own name. Blocks until the resolver answers.
HostRecordAddresses LookUpHostAddresses(const std::string& name);

class PosixResolver final : public Resolver {
 public:
  PosixResolver();
  // Drops every lookup still waiting; their workers end unseen.
  ~PosixResolver() override;
  PosixResolver(const PosixResolver&) = delete;
  PosixResolver& operator=(const PosixResolver&) = delete;

  std::uint32_t InetAddr(const std::string& text) override;
  HostRecordAddresses HostAddresses(const std::string& name) override;
  std::string InetNtoa(std::uint32_t address) override;
  std::optional<std::string> GetHostName(std::size_t bufferSize) override;
  // Must run on the thread whose event loop the answers are delivered to.
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override;
  void CancelLookup(LookupTicket ticket) override;

  // Names whose answer has not come yet: with a worker, or waiting for one.
  std::size_t FlightsInAir() const { return flights_.InFlight(); }

 private:
  struct Mailbox;

  bool StartWorker(std::function<void()> work);
  // On the event loop: runs the completions of the answers that have arrived.
  void CollectArrived();

  std::unique_ptr<QObject> sink_;
  std::shared_ptr<Mailbox> mailbox_;
  LookupFlights flights_;
};

}  // namespace tessik::posix
