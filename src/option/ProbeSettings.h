#pragma once
// The probe settings and the log font: one value, with its first-run defaults, read and
// written whole as the settings store keeps it.

#include <cstdint>

#include "forms/Types.h"

namespace forms {
class TRegistry;
}

namespace tessik {

// The font of the log and the target box as the designs give it: "宋体", 9 pt, red,
// GB2312, regular. Face and style are never stored, so every start begins from these.
forms::TFont LogFont();

struct ProbeSettings {
  std::uint32_t Timeout = 0;      // ms an echo waits for its reply
  std::uint32_t Interval = 0;     // ms between two probes
  std::uint16_t PacketSize = 0;   // bytes of echo data
  std::uint32_t PacketCount = 0;  // probes per run; 0 runs until stopped
  forms::TFont LogFont = tessik::LogFont();

  // The values of a user's first start.
  static ProbeSettings Defaults();

  // Reads the seven values of the open key in the store's order: "Ftimeout", "interval",
  // "Fsize" (low 16 bits), "sent", then the font's "FontColor", "FontSize" and
  // "FontCharset" (low 8 bits); the font's face and style stay as they are. The first
  // value that cannot be read raises ERegistryException and ends the reading there.
  void Load(forms::TRegistry& registry);
  // Writes the seven values in the same order, each as REG_DWORD at once; the first
  // failing write raises and the values after it keep what the store held.
  void Save(forms::TRegistry& registry) const;

  bool operator==(const ProbeSettings&) const = default;
};

}  // namespace tessik
