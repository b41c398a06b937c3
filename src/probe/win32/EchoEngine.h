#pragma once
// The echo service's working part on icmp.dll, free of Windows headers so that the native
// tests can drive it with a fake icmp.dll. Everything here runs on the user-interface thread:
// exchanges are sent from it, the platform's completion routines run in its alertable waits
// and leave their outcomes in the ledger (probe/EchoLedger.h), and the ledger's wake-up (the
// way back's) makes it run each exchange's completion, in order. The ledger is shared
// with the exchanges the platform still holds, which may outlive the engine. The Win32
// service supplies the way back and the entry points; the native tests supply fakes.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "probe/EchoLedger.h"
#include "probe/EchoService.h"
#include "probe/win32/Echo6Exchange.h"
#include "probe/win32/EchoExchange.h"

namespace tessik {

// The exchanges of one started service: icmp.dll's calls, iphlpapi.dll's for IPv6, and the
// ledger for the rest.
class EchoEngine {
 public:
  EchoEngine(const IcmpEntryPoints& entry, std::shared_ptr<EchoLedger> ledger, const Icmp6EntryPoints& entry6 = {});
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
  // Runs the completions of the exchanges finished so far, oldest first: on the ledger's
  // wake-up, or whenever a wake-up may have failed (EchoLedger::Deliver).
  void DeliverFinished();
  // True while some exchange's completion has still to run.
  bool Owes() const { return ledger_->Owes(); }

 private:
  IcmpEntryPoints entry_;
  Icmp6EntryPoints entry6_;
  std::shared_ptr<EchoLedger> ledger_;
  std::set<EchoHandle> open_;
};

}  // namespace tessik
