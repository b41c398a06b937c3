#include "forms/Text.h"

namespace forms {

std::string TruncateToUtf16Units(const std::string& text, std::size_t units) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t cost = length == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
    if (used + cost > units || at + length > text.size()) break;
    used += cost;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace forms
