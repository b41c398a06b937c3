#include "option/ProbeSettings.h"

#include "forms/Registry.h"

namespace tessik {

using namespace forms;

ProbeSettings ProbeSettings::Defaults() {
  ProbeSettings defaults;
  defaults.Timeout = 4000;
  defaults.Interval = 1000;
  defaults.PacketSize = 30;
  defaults.PacketCount = 4;
  return defaults;
}

// The registry holds signed 32-bit numbers: the unsigned fields take and give their bit pattern.
void ProbeSettings::Load(TRegistry& registry) {
  Timeout = static_cast<std::uint32_t>(registry.ReadInteger("Ftimeout"));
  Interval = static_cast<std::uint32_t>(registry.ReadInteger("interval"));
  PacketSize = static_cast<std::uint16_t>(registry.ReadInteger("Fsize"));
  PacketCount = static_cast<std::uint32_t>(registry.ReadInteger("sent"));
}

void ProbeSettings::Save(TRegistry& registry) const {
  registry.WriteInteger("Ftimeout", static_cast<std::int32_t>(Timeout));
  registry.WriteInteger("interval", static_cast<std::int32_t>(Interval));
  registry.WriteInteger("Fsize", PacketSize);
  registry.WriteInteger("sent", static_cast<std::int32_t>(PacketCount));
}

}  // namespace tessik
