/*
 * Opens and closes echo handles and sends exchanges on them, with the ledger keeping the
 * completions owed. A send first enters its completion in the ledger, then starts an exchange that
 * shares the ledger as its outbox; DeliverFinished later runs what has finished.
 */
#include "probe/win32/EchoEngine.h"

#include <utility>

namespace tessik {

EchoEngine::EchoEngine(const IcmpEntryPoints& entry, std::shared_ptr<EchoLedger> ledger,
                       const Icmp6EntryPoints& entry6)
    : entry_(entry), entry6_(entry6), ledger_(std::move(ledger)) {}

EchoEngine::~EchoEngine() {
  // Closed before the handles, so an exchange that ends because its handle closes finds the ledger
  // already shut.
  ledger_->Close();
  if (entry_.IcmpCloseHandle == nullptr) return;
  for (EchoHandle handle : open_) entry_.IcmpCloseHandle(handle);
}

namespace {

// INVALID_HANDLE_VALUE, the failed open, is all ones.
bool Opened(EchoHandle handle) {
  return handle != nullptr && handle != reinterpret_cast<EchoHandle>(~std::uintptr_t{0});
}

}  // namespace

EchoHandle EchoEngine::OpenIpv6() {
  if (entry6_.Icmp6CreateFile == nullptr) return nullptr;
  EchoHandle handle = entry6_.Icmp6CreateFile();
  // A failed open is returned as it came but not recorded, so passing it to Close does nothing.
  if (Opened(handle)) open_.insert(handle);
  return handle;
}

EchoHandle EchoEngine::Open() {
  if (entry_.IcmpCreateFile == nullptr) return nullptr;
  EchoHandle handle = entry_.IcmpCreateFile();
  if (Opened(handle)) open_.insert(handle);
  return handle;
}

void EchoEngine::Close(EchoHandle handle) {
  // A handle closed before, or not opened here, stops at this line, so the platform is not asked
  // to close it twice.
  if (open_.erase(handle) == 0) return;
  ledger_->Forget(handle);
  if (entry_.IcmpCloseHandle != nullptr) entry_.IcmpCloseHandle(handle);
}

void EchoEngine::Send(const EchoRequest& request, EchoService::Completion done) {
  // The ticket must exist first: Begin may put an outcome under it before returning, when the send
  // is refused.
  const EchoLedger::Ticket ticket = ledger_->Owe(request.Handle, std::move(done));
  EchoExchange::Begin(entry_, request, ticket, ledger_);
}

void EchoEngine::SendIpv6(const Echo6Request& request, EchoService::Completion done) {
  const EchoLedger::Ticket ticket = ledger_->Owe(request.Handle, std::move(done));
  Echo6Exchange::Begin(entry6_, request, ticket, ledger_);
}

void EchoEngine::DeliverFinished() {
  // The ledger is kept by this call: a completion may destroy the engine that holds it.
  const std::shared_ptr<EchoLedger> ledger = ledger_;
  ledger->Deliver();
}

}  // namespace tessik
