/*
 * Sends one ICMPv6 echo request and turns the platform's reply record into an outcome. Begin puts
 * the addresses and buffers in a heap exchange and lends it to the platform; the completion
 * routine takes it back, has the reply parsed and calls ReadAnswer for the fields.
 */
#include "probe/win32/Echo6Exchange.h"

#include <cstring>
#include <utility>

namespace tessik {

// A 32-byte payload on a 64-bit build gets a reply buffer of 36 + 32 + 8 + 16 = 92 bytes.
Echo6Exchange::Echo6Exchange(const Icmp6EntryPoints& entry, const Echo6Request& request, std::uint64_t ticket,
                             std::shared_ptr<EchoOutbox> outbox)
    : PlatformHeldExchange(entry.Icmp6ParseReplies, request.PacketSize, Echo6ReplyBufferSize(request.PacketSize),
                           ticket, std::move(outbox)),
      packetSize_(request.PacketSize) {
  source_.Family = kWinSockInet6;
  destination_.Family = kWinSockInet6;
  std::memcpy(destination_.Address, request.Address.Ipv6Octets().data(), sizeof destination_.Address);
  destination_.ScopeId = request.Address.Ipv6Zone();
}

void Echo6Exchange::Begin(const Icmp6EntryPoints& entry, const Echo6Request& request, std::uint64_t ticket,
                          std::shared_ptr<EchoOutbox> outbox) noexcept {
  // Launch and Read call LastError and the parser unchecked, and the constructor copies IPv6
  // octets, so all of this must hold before an exchange is built.
  if (entry.Icmp6SendEcho2 == nullptr || entry.Icmp6ParseReplies == nullptr || entry.LastError == nullptr ||
      !request.Address.IsIpv6()) {
    outbox->Put(ticket, EchoOutcome{});
    return;
  }
  Launch(
      ticket, outbox, entry.LastError, [&] { return new Echo6Exchange(entry, request, ticket, outbox); },
      [&](Echo6Exchange& self) {
        return entry.Icmp6SendEcho2(request.Handle, nullptr, &Completed, &self, &self.source_, &self.destination_,
                                    self.payload_.Data(), request.PacketSize, nullptr, self.reply_.Data(),
                                    static_cast<EchoDword>(self.reply_.Size()), request.Timeout);
      });
}

EchoOutcome Echo6Exchange::ReadAnswer() {
  Echo6ReplyRecord first;
  // Read gets here only after a non-negative status and a non-zero parse count.
  std::memcpy(&first, reply_.Data(), sizeof first);
  EchoOutcome outcome;
  outcome.Answered = true;
  outcome.DataSize = packetSize_;
  outcome.RoundTripTime = first.RoundTripTime;
  // No hop limit: the record has none.
  return outcome;
}

}  // namespace tessik
