#include "option/StoredSettings.h"

#include "forms/Registry.h"
#include "option/SettingsTable.h"

namespace tessik {

using namespace forms;

ProbeSettings DefaultProbeSettings() { return Defaults(kProbeSettingValues); }

ProbeSettings LoadProbeSettings(TRegistry& registry) {
  ProbeSettings loaded;
  for (const auto& value : kProbeSettingValues) value.Take(loaded, registry.ReadInteger(value.Name));
  return loaded;
}

void SaveProbeSettings(TRegistry& registry, const ProbeSettings& settings) {
  for (const auto& value : kProbeSettingValues)
    registry.WriteInteger(value.Name, static_cast<std::int32_t>(value.Get(settings)));
}

}  // namespace tessik
