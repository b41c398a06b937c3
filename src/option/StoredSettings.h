#pragma once
// The probe settings as the settings store keeps them (the rows of option/SettingsTable.h):
// their first-run values, and reading and writing them whole.

#include "probe/ProbeSettings.h"

namespace forms {
class TRegistry;
}

namespace tessik {

// The values of a user's first start.
ProbeSettings DefaultProbeSettings();

// Reads the four values of the open key in the store's order. The first value that cannot be
// read raises ERegistryException and ends the reading there.
ProbeSettings LoadProbeSettings(forms::TRegistry& registry);
// Writes the four values in the same order, each as a 32-bit integer at once; the first failing
// write raises and the values after it keep what the store held.
void SaveProbeSettings(forms::TRegistry& registry, const ProbeSettings& settings);

}  // namespace tessik
