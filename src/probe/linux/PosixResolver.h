#pragma once
// The resolver of the Linux edition, on the C library: dotted text parsed as inet_aton does
// (the forms inet_addr accepts on Windows too), names looked up with getaddrinfo for IPv4.
// Started lookups run getaddrinfo on a worker thread of their own; the answer comes back to
// the user-interface thread as a queued call on its Qt event loop. A lookup of a name
// already in flight waits for that worker's answer instead of starting another, so starting
// and stopping again and again against a resolver that never answers leaves one thread per
// name, not one per start. Nobody ever waits for a worker.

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

  // Lookups whose worker has not answered yet.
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
