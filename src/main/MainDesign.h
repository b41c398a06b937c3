#pragma once
// The main window's design and the texts it shows.

#include <string>

#include "forms/Design.h"

namespace tessik {

inline constexpr const char* kTitle = "Ovra网络测试器";
inline constexpr const char* kMakerWebAddress = "http://tessik.example";
inline constexpr const char* kMakerMailAddress = "ovra@tessik.example";

const forms::FormDesign& MainFormDesign();

}  // namespace tessik
