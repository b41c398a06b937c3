#include "probe/win32/EchoExchange.h"

#include <cstring>
#include <utility>

namespace tessik {

EchoBuffer::EchoBuffer(std::size_t size) : data_(new std::uint8_t[size]()), size_(size) {
  live_.fetch_add(1);
}

EchoBuffer::~EchoBuffer() {
  delete[] data_;
  live_.fetch_sub(1);
}

EchoExchange::EchoExchange(const IcmpEntryPoints& entry, const EchoRequest& request,
                           std::uint64_t ticket, std::shared_ptr<EchoOutbox> outbox)
    : parse_(entry.IcmpParseReplies),
      payload_(request.PacketSize),
      reply_(EchoReplyBufferSize(request.PacketSize)),
      ticket_(ticket),
      outbox_(std::move(outbox)) {
  std::memset(payload_.Data(), kEchoPayloadByte, payload_.Size());
  inFlight_.fetch_add(1);
}

EchoExchange::~EchoExchange() { inFlight_.fetch_sub(1); }

void EchoExchange::Begin(const IcmpEntryPoints& entry, const EchoRequest& request, std::uint64_t ticket,
                         std::shared_ptr<EchoOutbox> outbox) noexcept {
  if (entry.IcmpSendEcho2 == nullptr || entry.IcmpParseReplies == nullptr || entry.LastError == nullptr) {
    outbox->Put(ticket, EchoOutcome{});
    return;
  }
  std::unique_ptr<EchoExchange> exchange;
  try {
    exchange.reset(new EchoExchange(entry, request, ticket, outbox));
  } catch (...) {
    // No memory for the buffers: the probe simply is not answered.
    outbox->Put(ticket, EchoOutcome{});
    return;
  }

  EchoExchange* const self = exchange.get();
  const EchoDword stored = entry.IcmpSendEcho2(
      request.Handle, nullptr, &Completed, self, request.Address, self->payload_.Data(), request.PacketSize,
      nullptr, self->reply_.Data(), static_cast<EchoDword>(self->reply_.Size()), request.Timeout);
  // Under way (or, against the documented contract, done at once: the completion routine
  // still comes then, since it is queued for every request the platform accepted).
  if (stored != 0 || entry.LastError() == kEchoIoPending) {
    exchange.release();  // the completion routine owns it now
    return;
  }
  // Refused at once (a closed handle, or no room for another request): nothing was queued.
  outbox->Put(ticket, EchoOutcome{});
}

void TESSIK_ICMP_CALL EchoExchange::Completed(void* context, EchoIoStatus* status, EchoDword) {
  // The platform is done with the buffers: they go now, whether or not anyone still
  // waits for the outcome.
  std::unique_ptr<EchoExchange> exchange(static_cast<EchoExchange*>(context));
  const EchoOutcome outcome = status != nullptr ? exchange->Read(*status) : EchoOutcome{};
  exchange->outbox_->Put(exchange->ticket_, outcome);
}

EchoOutcome EchoExchange::Read(const EchoIoStatus& status) {
  EchoOutcome outcome;
  if (status.Status < 0) return outcome;
  if (parse_(reply_.Data(), static_cast<EchoDword>(reply_.Size())) == 0) return outcome;
  // The block from new[] is aligned for any record, but copying keeps the read clean of
  // aliasing rules.
  EchoReplyRecord first;
  std::memcpy(&first, reply_.Data(), sizeof first);
  outcome.Answered = true;
  outcome.DataSize = first.DataSize;
  outcome.RoundTripTime = first.RoundTripTime;
  outcome.Ttl = first.Options.Ttl;
  return outcome;
}

}  // namespace tessik
