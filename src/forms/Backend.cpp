#include "forms/Backend.h"

namespace forms {

std::string LineToAppend(bool memoEmptyOrEndsWithLineBreak, const std::string& text) {
  return memoEmptyOrEndsWithLineBreak ? text + "\r\n" : "\r\n" + text;
}

}  // namespace forms
