#pragma once
// The echo service's working part on icmp.dll, free of Windows headers so that the native
// tests can drive it with a fake icmp.dll. Everything here runs on the user-interface thread:
// exchanges are sent from it, the platform's completion routines run in its alertable waits
// and leave their outcomes in the ledger (probe/EchoLedger.h), and the ledger's wake-up (a
// posted message) makes it run each exchange's completion, in order. The Win32 service
// supplies the wake-up and the entry points; the native tests supply fakes.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "probe/EchoLedger.h"
#include "probe/EchoService.h"
#include "probe/win32/Echo6Exchange.h"
#include "probe/win32/EchoExchange.h"

namespace tessik {

// Outcomes on their way from the completion routines to the ledger, which the exchanges
// keep alive for as long as the platform holds them; it counts what the platform still holds.
class EchoMailbox final : public EchoOutbox {
 public:
  // `wayBack` runs the deliveries from the message loop.
  explicit EchoMailbox(WayBack& wayBack) : ledger_(wayBack) {}

  // An exchange was sent whose outcome will be put here later.
  void Expect() { ++outstanding_; }
  void Put(std::uint64_t ticket, const EchoOutcome& outcome) noexcept override {
    --outstanding_;
    ledger_.Put(ticket, outcome);
  }
  EchoLedger& Ledger() { return ledger_; }

  // Exchanges expected and not yet put.
  int Outstanding() const { return outstanding_; }

 private:
  EchoLedger ledger_;
  int outstanding_ = 0;
};

// The exchanges of one started service: icmp.dll's calls, iphlpapi.dll's for IPv6, and the
// ledger for the rest.
class EchoEngine {
 public:
  EchoEngine(const IcmpEntryPoints& entry, std::shared_ptr<EchoMailbox> mailbox,
             const Icmp6EntryPoints& entry6 = {});
  // Drops every completion still owed and closes the handles left open; waits for nothing.
  ~EchoEngine();
  EchoEngine(const EchoEngine&) = delete;
  EchoEngine& operator=(const EchoEngine&) = delete;

  EchoHandle Open();
  // Icmp6CreateFile: a handle for IPv6 exchanges, closed as the others are.
  EchoHandle OpenIpv6();
  // IcmpCloseHandle. The completions of exchanges sent on the handle never run; the
  // exchanges themselves stay with the platform until it completes them (at once where
  // closing cancels them).
  void Close(EchoHandle handle);
  // Sends at once; the completion runs from a later DeliverFinished, never from here.
  void Send(const EchoRequest& request, EchoService::Completion done);
  // The same for one IPv6 exchange, through Icmp6SendEcho2.
  void SendIpv6(const Echo6Request& request, EchoService::Completion done);
  // Runs the completions of the exchanges finished so far, oldest first: on the mailbox's
  // wake-up, or whenever a wake-up may have failed (EchoLedger::Deliver).
  void DeliverFinished();
  // True while some exchange's completion has still to run.
  bool Owes() const { return mailbox_->Ledger().Owes(); }

 private:
  IcmpEntryPoints entry_;
  Icmp6EntryPoints entry6_;
  std::shared_ptr<EchoMailbox> mailbox_;
  std::set<EchoHandle> open_;
};

}  // namespace tessik
