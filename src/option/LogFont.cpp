#include "option/LogFont.h"

#include "forms/Registry.h"
#include "option/SettingsTable.h"

namespace tessik {

using namespace forms;

namespace {

StoredFontValues StoredOf(const TFont& font) { return {font.Color, font.Size, font.Charset}; }

void Put(const StoredFontValues& values, TFont& font) {
  font.Color = values.Color;
  font.Size = values.Size;
  font.Charset = values.Charset;
}

}  // namespace

TFont LogFont() {
  TFont font{"宋体", 0, 0, 0, 0};
  Put(Defaults(kLogFontValues), font);
  return font;
}

void LoadLogFont(TRegistry& registry, TFont& font) {
  StoredFontValues loaded = StoredOf(font);
  for (const auto& value : kLogFontValues) value.Take(loaded, registry.ReadInteger(value.Name));
  Put(loaded, font);
}

void SaveLogFont(TRegistry& registry, const TFont& font) {
  const StoredFontValues stored = StoredOf(font);
  for (const auto& value : kLogFontValues)
    registry.WriteInteger(value.Name, static_cast<std::int32_t>(value.Get(stored)));
}

}  // namespace tessik
