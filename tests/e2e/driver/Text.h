// UTF-8 <-> UTF-16 at the Win32 boundary.
#pragma once

#include <string>
#include <string_view>

namespace tessik::e2e {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Value of an environment variable of this process, UTF-8; empty when unset.
std::string GetEnv(std::string_view name);

// Text of GetLastError() (or of the given code), for failure messages.
std::string LastErrorText(unsigned long code);
std::string LastErrorText();

}  // namespace tessik::e2e
