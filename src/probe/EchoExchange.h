#pragma once
// One echo exchange through the bound icmp.dll entry points, written without Windows
// headers so that the native tests can drive it with a fake IcmpSendEcho.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "probe/EchoService.h"

// The entry points use the Windows calling convention; only 32-bit x86 tells it apart.
#if defined(_WIN32) && !defined(_WIN64)
#define TESSIK_ICMP_CALL __stdcall
#else
#define TESSIK_ICMP_CALL
#endif

namespace tessik {

// DWORD, ULONG and IPAddr are `unsigned long` in the Windows headers; the same 32 bits
// elsewhere, so the pointer types below match the real signatures exactly on Windows.
#ifdef _WIN32
using EchoDword = unsigned long;
#else
using EchoDword = std::uint32_t;
#endif
static_assert(sizeof(EchoDword) == 4);

// Mirrors IP_OPTION_INFORMATION for the pointer width of the build.
struct EchoOptionRecord {
  std::uint8_t Ttl;
  std::uint8_t Tos;
  std::uint8_t Flags;
  std::uint8_t OptionsSize;
  std::uint8_t* OptionsData;
};

// Mirrors ICMP_ECHO_REPLY for the pointer width of the build (28 bytes on 32-bit,
// 40 on 64-bit); the Win32 sources check it against the real structure.
struct EchoReplyRecord {
  EchoDword Address;
  EchoDword Status;
  EchoDword RoundTripTime;
  std::uint16_t DataSize;
  std::uint16_t Reserved;
  void* Data;
  EchoOptionRecord Options;
};

using IcmpSendEchoFn = EchoDword(TESSIK_ICMP_CALL*)(void* handle, EchoDword destination,
                                                    void* requestData, std::uint16_t requestSize,
                                                    EchoOptionRecord* requestOptions,
                                                    void* replyBuffer, EchoDword replySize,
                                                    EchoDword timeout);
using IcmpCreateFileFn = void*(TESSIK_ICMP_CALL*)();
using IcmpCloseHandleFn = int(TESSIK_ICMP_CALL*)(void* handle);

// The entry points bound from icmp.dll; a null member was not found.
struct IcmpEntryPoints {
  IcmpSendEchoFn IcmpSendEcho = nullptr;
  IcmpCreateFileFn IcmpCreateFile = nullptr;
  IcmpCloseHandleFn IcmpCloseHandle = nullptr;
};

// The room IcmpSendEcho needs for one reply: the record, the echoed data and 8 bytes
// for an ICMP error message.
constexpr std::size_t EchoReplyBufferSize(std::uint16_t packetSize) {
  return sizeof(EchoReplyRecord) + packetSize + 8;
}

// The byte every payload is filled with.
inline constexpr std::uint8_t kEchoPayloadByte = 0x41;

// A zero-filled heap block owned by one exchange. Counts the blocks alive in the
// process, so that a test can see that every path gives its buffers back.
class EchoBuffer {
 public:
  explicit EchoBuffer(std::size_t size);
  ~EchoBuffer();
  EchoBuffer(const EchoBuffer&) = delete;
  EchoBuffer& operator=(const EchoBuffer&) = delete;

  std::uint8_t* Data() { return data_; }
  std::size_t Size() const { return size_; }

  static int Live() { return live_.load(); }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  static inline std::atomic<int> live_{0};
};

// Sends one echo of `packetSize` bytes of 0x41 to `address` (network byte order) and
// waits up to `timeout` ms. Answered exactly when IcmpSendEcho returns non-zero; the
// fields then come from the first reply record, whatever its status.
EchoOutcome EchoExchange(const IcmpEntryPoints& entry, EchoHandle handle, std::uint32_t address,
                         std::uint16_t packetSize, std::uint32_t timeout);

}  // namespace tessik
