#pragma once
// The probe settings: a plain value that the probe run reads at the moment it uses each
// setting. Where it is kept, and its first-run values, are the settings unit's business
// (option/StoredSettings.h); nothing here knows of a store.

#include <cstdint>

namespace tessik {

struct ProbeSettings {
  std::uint32_t Timeout = 0;      // ms an echo waits for its reply
  std::uint32_t Interval = 0;     // ms between two probes
  std::uint16_t PacketSize = 0;   // bytes of echo data
  std::uint32_t PacketCount = 0;  // probes per run; 0 runs until stopped

  bool operator==(const ProbeSettings&) const = default;
};

}  // namespace tessik
