#include "forms/Exceptions.h"

namespace forms {

std::string FormatMessage(const std::string& format, const std::string& argument) {
  std::string result = format;
  if (auto at = result.find("%s"); at != std::string::npos) result.replace(at, 2, argument);
  return result;
}

}  // namespace forms
