#include "forms/Backend.h"

namespace forms {

std::string LineToAppend(bool memoEmptyOrEndsWithLineBreak, const std::string& text) {
  return memoEmptyOrEndsWithLineBreak ? text + "\r\n" : "\r\n" + text + "\r\n";
}

void AppendLine(std::string& memoText, const std::string& line) {
  memoText += LineToAppend(memoText.empty() || memoText.ends_with("\r\n"), line);
}

}  // namespace forms
