#include "probe/EchoEngine.h"

#include <utility>

namespace tessik {

void EchoMailbox::Put(std::uint64_t ticket, const EchoOutcome& outcome) noexcept {
  --outstanding_;
  if (closed_) return;
  try {
    finished_.push_back({ticket, outcome});
  } catch (...) {
    return;  // no memory left even for the record: this outcome is lost
  }
  if (woken_) return;
  try {
    woken_ = wake_();
  } catch (...) {
    woken_ = false;
  }
}

std::optional<EchoMailbox::Finished> EchoMailbox::TakeOldest() {
  woken_ = false;
  if (finished_.empty()) return std::nullopt;
  Finished oldest = finished_.front();
  finished_.pop_front();
  return oldest;
}

void EchoMailbox::Close() {
  closed_ = true;
  finished_.clear();
}

EchoEngine::EchoEngine(const IcmpEntryPoints& entry, std::shared_ptr<EchoMailbox> mailbox)
    : entry_(entry), mailbox_(std::move(mailbox)) {}

EchoEngine::~EchoEngine() {
  mailbox_->Close();
  owed_.clear();
  if (entry_.IcmpCloseHandle == nullptr) return;
  for (EchoHandle handle : open_) entry_.IcmpCloseHandle(handle);
}

EchoHandle EchoEngine::Open() {
  if (entry_.IcmpCreateFile == nullptr) return nullptr;
  EchoHandle handle = entry_.IcmpCreateFile();
  // INVALID_HANDLE_VALUE, the failed open, is all ones.
  if (handle != nullptr && handle != reinterpret_cast<EchoHandle>(~std::uintptr_t{0})) open_.insert(handle);
  return handle;
}

void EchoEngine::Close(EchoHandle handle) {
  if (open_.erase(handle) == 0) return;
  for (auto it = owed_.begin(); it != owed_.end();) {
    it = it->second.Handle == handle ? owed_.erase(it) : std::next(it);
  }
  if (entry_.IcmpCloseHandle != nullptr) entry_.IcmpCloseHandle(handle);
}

void EchoEngine::Send(const EchoRequest& request, EchoService::Completion done) {
  const std::uint64_t ticket = ++lastTicket_;
  owed_.emplace(ticket, Owed{request.Handle, std::move(done)});
  mailbox_->Expect();
  EchoExchange::Begin(entry_, request, ticket, mailbox_);
}

void EchoEngine::DeliverFinished() {
  const std::weak_ptr<bool> alive = alive_;
  // The mailbox is kept by this call: a completion may destroy the engine that holds it.
  const std::shared_ptr<EchoMailbox> mailbox = mailbox_;
  while (const auto finished = mailbox->TakeOldest()) {
    const auto found = owed_.find(finished->Ticket);
    if (found == owed_.end()) continue;  // closed or stopped since: dropped
    // Taken out first: the completion may send again, close, or destroy this engine.
    const EchoService::Completion done = std::move(found->second.Done);
    owed_.erase(found);
    done(finished->Outcome);
    if (alive.expired()) return;
  }
}

}  // namespace tessik
