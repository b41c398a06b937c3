#include "option/LogFont.h"

#include "forms/Registry.h"

namespace tessik {

using namespace forms;

TFont LogFont() { return {"宋体", 9, clRed, GB2312_CHARSET, 0}; }

void LoadLogFont(TRegistry& registry, TFont& font) {
  font.Color = static_cast<TColor>(registry.ReadInteger("FontColor"));
  font.Size = registry.ReadInteger("FontSize");
  font.Charset = static_cast<std::uint8_t>(registry.ReadInteger("FontCharset"));
}

void SaveLogFont(TRegistry& registry, const TFont& font) {
  registry.WriteInteger("FontColor", static_cast<std::int32_t>(font.Color));
  registry.WriteInteger("FontSize", font.Size);
  registry.WriteInteger("FontCharset", font.Charset);
}

}  // namespace tessik
