#include "probe/win32/Echo6Exchange.h"

#include <cstring>
#include <utility>

namespace tessik {

Echo6Exchange::Echo6Exchange(const Icmp6EntryPoints& entry, const Echo6Request& request, std::uint64_t ticket,
                             std::shared_ptr<EchoOutbox> outbox)
    : parse_(entry.Icmp6ParseReplies),
      packetSize_(request.PacketSize),
      payload_(request.PacketSize),
      reply_(Echo6ReplyBufferSize(request.PacketSize)),
      ticket_(ticket),
      outbox_(std::move(outbox)) {
  std::memset(payload_.Data(), kEchoPayloadByte, payload_.Size());
  source_.Family = kWinSockInet6;
  destination_.Family = kWinSockInet6;
  std::memcpy(destination_.Address, request.Address.Ipv6Octets().data(), sizeof destination_.Address);
  destination_.ScopeId = request.Address.Ipv6Zone();
  inFlight_.fetch_add(1);
}

Echo6Exchange::~Echo6Exchange() { inFlight_.fetch_sub(1); }

void Echo6Exchange::Begin(const Icmp6EntryPoints& entry, const Echo6Request& request, std::uint64_t ticket,
                          std::shared_ptr<EchoOutbox> outbox) noexcept {
  if (entry.Icmp6SendEcho2 == nullptr || entry.Icmp6ParseReplies == nullptr || entry.LastError == nullptr ||
      !request.Address.IsIpv6()) {
    outbox->Put(ticket, EchoOutcome{});
    return;
  }
  std::unique_ptr<Echo6Exchange> exchange;
  try {
    exchange.reset(new Echo6Exchange(entry, request, ticket, outbox));
  } catch (...) {
    outbox->Put(ticket, EchoOutcome{});
    return;
  }

  Echo6Exchange* const self = exchange.get();
  const EchoDword stored = entry.Icmp6SendEcho2(
      request.Handle, nullptr, &Completed, self, &self->source_, &self->destination_, self->payload_.Data(),
      request.PacketSize, nullptr, self->reply_.Data(), static_cast<EchoDword>(self->reply_.Size()),
      request.Timeout);
  if (stored != 0 || entry.LastError() == kEchoIoPending) {
    exchange.release();  // the completion routine owns it now
    return;
  }
  outbox->Put(ticket, EchoOutcome{});
}

void TESSIK_ICMP_CALL Echo6Exchange::Completed(void* context, EchoIoStatus* status, EchoDword) {
  std::unique_ptr<Echo6Exchange> exchange(static_cast<Echo6Exchange*>(context));
  const EchoOutcome outcome = status != nullptr ? exchange->Read(*status) : EchoOutcome{};
  exchange->outbox_->Put(exchange->ticket_, outcome);
}

EchoOutcome Echo6Exchange::Read(const EchoIoStatus& status) {
  EchoOutcome outcome;
  if (status.Status < 0) return outcome;
  if (parse_(reply_.Data(), static_cast<EchoDword>(reply_.Size())) == 0) return outcome;
  Echo6ReplyRecord first;
  std::memcpy(&first, reply_.Data(), sizeof first);
  outcome.Answered = true;
  outcome.DataSize = packetSize_;
  outcome.RoundTripTime = first.RoundTripTime;
  // No hop limit: the record has none.
  return outcome;
}

}  // namespace tessik
