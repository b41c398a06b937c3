#pragma once
// Text helpers of the form layer. Texts are UTF-8 throughout.

#include <cstddef>
#include <cstdint>
#include <string>

namespace forms {

// The longest prefix of `text` that takes at most `units` UTF-16 code units,
// never splitting a character.
std::string TruncateToUtf16Units(const std::string& text, std::size_t units);

// The strict integer conversion of user input: blanks, then an optional sign and
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X"; nothing after.
// Raises EConvertError "'%s' is not a valid integer value" with the whole text.
std::int32_t StrToInt(const std::string& text);

}  // namespace forms
