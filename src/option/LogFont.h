#pragma once
// The font of the log and the target box, which the settings store keeps beside the probe
// settings.

#include "forms/Types.h"

namespace forms {
class TRegistry;
}

namespace tessik {

// The font as the designs give it: "宋体", 9 pt, red, GB2312, regular. Face and style are
// never stored, so every start begins from these.
forms::TFont LogFont();

// Reads the font's three values of the open key, after the probe settings' in the store's
// order (option/SettingsTable.h); face and style stay as they are. The first value that
// cannot be read raises ERegistryException.
void LoadLogFont(forms::TRegistry& registry, forms::TFont& font);
// Writes the three values in the same order, each as a 32-bit integer at once.
void SaveLogFont(forms::TRegistry& registry, const forms::TFont& font);

}  // namespace tessik
