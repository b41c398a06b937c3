/*
 * Sends one IPv4 echo request and reads the first reply record into an outcome, and also holds the
 * counted heap buffers both families use. Begin either reports failure at once or leaves the
 * exchange to the platform, whose completion routine reports and frees it.
 */
#include "probe/win32/EchoExchange.h"

#include <cstring>
#include <utility>

namespace tessik {

EchoBuffer::EchoBuffer(std::size_t size) : data_(new std::uint8_t[size]()), size_(size) {
  // Counted only after the allocation succeeded: if new throws, the destructor does not run and
  // the count stays balanced.
  live_.fetch_add(1);
}

EchoBuffer::~EchoBuffer() {
  delete[] data_;
  live_.fetch_sub(1);
}

// A 32-byte payload needs 28 + 32 + 8 = 68 reply bytes on a 32-bit build and 40 + 32 + 8 = 80 on a
// 64-bit one.
EchoExchange::EchoExchange(const IcmpEntryPoints& entry, const EchoRequest& request,
                           std::uint64_t ticket, std::shared_ptr<EchoOutbox> outbox)
    : PlatformHeldExchange(entry.IcmpParseReplies, request.PacketSize, EchoReplyBufferSize(request.PacketSize),
                           ticket, std::move(outbox)) {}

void EchoExchange::Begin(const IcmpEntryPoints& entry, const EchoRequest& request, std::uint64_t ticket,
                         std::shared_ptr<EchoOutbox> outbox) noexcept {
  if (entry.IcmpSendEcho2 == nullptr || entry.IcmpParseReplies == nullptr || entry.LastError == nullptr) {
    outbox->Put(ticket, EchoOutcome{});
    return;
  }
  Launch(
      ticket, outbox, entry.LastError, [&] { return new EchoExchange(entry, request, ticket, outbox); },
      [&](EchoExchange& self) {
        // Completed casts its context back to EchoExchange, so exactly this pointer must be
        // passed; the event stays null because the routine signals the end.
        return entry.IcmpSendEcho2(request.Handle, nullptr, &Completed, &self, request.Address, self.payload_.Data(),
                                   request.PacketSize, nullptr, self.reply_.Data(),
                                   static_cast<EchoDword>(self.reply_.Size()), request.Timeout);
      });
}

EchoOutcome EchoExchange::ReadAnswer() {
  // The block from new[] is aligned for any record, but copying keeps the read clean of
  // aliasing rules.
  EchoReplyRecord first;
  std::memcpy(&first, reply_.Data(), sizeof first);
  EchoOutcome outcome;
  outcome.Answered = true;
  outcome.DataSize = first.DataSize;
  outcome.RoundTripTime = first.RoundTripTime;
  outcome.Ttl = first.Options.Ttl;
  return outcome;
}

}  // namespace tessik
