#pragma once
// Text helpers of the form layer. Texts are UTF-8 throughout.

#include <cstddef>
#include <string>

namespace forms {

// The longest prefix of `text` that takes at most `units` UTF-16 code units,
// never splitting a character.
std::string TruncateToUtf16Units(const std::string& text, std::size_t units);

}  // namespace forms
