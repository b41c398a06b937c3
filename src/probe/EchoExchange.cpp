#include "probe/EchoExchange.h"

#include <cstring>

namespace tessik {

EchoBuffer::EchoBuffer(std::size_t size) : data_(new std::uint8_t[size]()), size_(size) {
  live_.fetch_add(1);
}

EchoBuffer::~EchoBuffer() {
  delete[] data_;
  live_.fetch_sub(1);
}

EchoOutcome EchoExchange(const IcmpEntryPoints& entry, EchoHandle handle, std::uint32_t address,
                         std::uint16_t packetSize, std::uint32_t timeout) {
  EchoOutcome outcome;
  if (entry.IcmpSendEcho == nullptr) return outcome;

  EchoBuffer payload(packetSize);
  std::memset(payload.Data(), kEchoPayloadByte, payload.Size());
  EchoBuffer reply(EchoReplyBufferSize(packetSize));

  const EchoDword stored =
      entry.IcmpSendEcho(handle, address, payload.Data(), packetSize, nullptr, reply.Data(),
                         static_cast<EchoDword>(reply.Size()), timeout);
  if (stored == 0) return outcome;

  // The block from new[] is aligned for any record, but copying keeps the read clean of
  // aliasing rules.
  EchoReplyRecord first;
  std::memcpy(&first, reply.Data(), sizeof first);
  outcome.Answered = true;
  outcome.DataSize = first.DataSize;
  outcome.RoundTripTime = first.RoundTripTime;
  outcome.Ttl = first.Options.Ttl;
  return outcome;
}

}  // namespace tessik
