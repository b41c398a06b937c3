#pragma once
// The echo service's working part, free of Windows headers. Everything here runs on the
// user-interface thread: exchanges are sent from it, the platform's completion routines run
// in its alertable waits and leave their outcomes in a mailbox, and the mailbox's wake-up (a
// posted message) makes it run each exchange's completion, in order. The Win32 service
// supplies the wake-up and the entry points; the native tests supply fakes.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "probe/EchoExchange.h"
#include "probe/EchoService.h"

namespace tessik {

// Outcomes on their way from the completion routines to the completions. The first
// outcome after a take asks for a wake-up.
class EchoMailbox final : public EchoOutbox {
 public:
  struct Finished {
    std::uint64_t Ticket;
    EchoOutcome Outcome;
  };
  // Asks for a take later, from the message loop (a posted message); false when that failed.
  using Wake = std::function<bool()>;

  explicit EchoMailbox(Wake wake) : wake_(std::move(wake)) {}

  // An exchange was sent whose outcome will be put here later.
  void Expect() { ++outstanding_; }
  void Put(std::uint64_t ticket, const EchoOutcome& outcome) noexcept override;
  // The oldest outcome put and not yet taken, if any; an outcome put after this asks for a
  // wake-up again.
  std::optional<Finished> TakeOldest();
  // No more wakes; what is put from now on is dropped (the exchange is still released).
  void Close();

  // Exchanges expected and not yet put.
  int Outstanding() const { return outstanding_; }

 private:
  Wake wake_;
  std::deque<Finished> finished_;
  int outstanding_ = 0;
  bool woken_ = false;
  bool closed_ = false;
};

// The exchanges of one started service.
class EchoEngine {
 public:
  EchoEngine(const IcmpEntryPoints& entry, std::shared_ptr<EchoMailbox> mailbox);
  // Drops every completion still owed and closes the handles left open; waits for nothing.
  ~EchoEngine();
  EchoEngine(const EchoEngine&) = delete;
  EchoEngine& operator=(const EchoEngine&) = delete;

  EchoHandle Open();
  // IcmpCloseHandle. The completions of exchanges sent on the handle never run; the
  // exchanges themselves stay with the platform until it completes them (at once where
  // closing cancels them).
  void Close(EchoHandle handle);
  // Sends at once; the completion runs from a later DeliverFinished, never from here.
  void Send(const EchoRequest& request, EchoService::Completion done);
  // Runs the completions of the exchanges finished so far, oldest first: on the mailbox's
  // wake-up, or whenever a wake-up may have failed. A completion may send, close, or
  // destroy this engine. What one throws passes out of here; the outcomes after it stay in
  // the mailbox for the next delivery.
  void DeliverFinished();
  // True while some exchange's completion has still to run.
  bool Owes() const { return !owed_.empty(); }

 private:
  struct Owed {
    EchoHandle Handle;
    EchoService::Completion Done;
  };

  IcmpEntryPoints entry_;
  std::shared_ptr<EchoMailbox> mailbox_;
  std::set<EchoHandle> open_;
  std::map<std::uint64_t, Owed> owed_;
  std::uint64_t lastTicket_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessik
