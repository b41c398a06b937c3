#include "option/StoredSettings.h"

#include "forms/Registry.h"

namespace tessik {

using namespace forms;

ProbeSettings DefaultProbeSettings() {
  ProbeSettings defaults;
  defaults.Timeout = 4000;
  defaults.Interval = 1000;
  defaults.PacketSize = 30;
  defaults.PacketCount = 4;
  return defaults;
}

// The registry holds signed 32-bit numbers: the unsigned fields take and give their bit pattern.
ProbeSettings LoadProbeSettings(TRegistry& registry) {
  ProbeSettings loaded;
  loaded.Timeout = static_cast<std::uint32_t>(registry.ReadInteger("Ftimeout"));
  loaded.Interval = static_cast<std::uint32_t>(registry.ReadInteger("interval"));
  loaded.PacketSize = static_cast<std::uint16_t>(registry.ReadInteger("Fsize"));
  loaded.PacketCount = static_cast<std::uint32_t>(registry.ReadInteger("sent"));
  return loaded;
}

void SaveProbeSettings(TRegistry& registry, const ProbeSettings& settings) {
  registry.WriteInteger("Ftimeout", static_cast<std::int32_t>(settings.Timeout));
  registry.WriteInteger("interval", static_cast<std::int32_t>(settings.Interval));
  registry.WriteInteger("Fsize", settings.PacketSize);
  registry.WriteInteger("sent", static_cast<std::int32_t>(settings.PacketCount));
}

}  // namespace tessik
