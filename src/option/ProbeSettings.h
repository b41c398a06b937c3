#pragma once
// The probe settings: one value, with its first-run defaults, read and written whole as the
// settings store keeps it. The log font the store keeps beside them is in option/LogFont.h:
// the probe run never reads it.

#include <cstdint>

namespace forms {
class TRegistry;
}

namespace tessik {

struct ProbeSettings {
  std::uint32_t Timeout = 0;      // ms an echo waits for its reply
  std::uint32_t Interval = 0;     // ms between two probes
  std::uint16_t PacketSize = 0;   // bytes of echo data
  std::uint32_t PacketCount = 0;  // probes per run; 0 runs until stopped

  // The values of a user's first start.
  static ProbeSettings Defaults();

  // Reads the four values of the open key in the store's order: "Ftimeout", "interval",
  // "Fsize" (low 16 bits), "sent". The first value that cannot be read raises
  // ERegistryException and ends the reading there.
  void Load(forms::TRegistry& registry);
  // Writes the four values in the same order, each as REG_DWORD at once; the first failing
  // write raises and the values after it keep what the store held.
  void Save(forms::TRegistry& registry) const;

  bool operator==(const ProbeSettings&) const = default;
};

}  // namespace tessik
