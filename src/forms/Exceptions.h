#pragma once
// The form layer's exception classes. Messages are UTF-8.

#include <stdexcept>
#include <string>

namespace forms {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that is not an integer.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A registry read or write that failed.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// An operation that the object's state does not allow, such as showing a shown form modally.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// "%s" in `format` replaced by `argument` (the messages of this layer have one placeholder).
std::string FormatMessage(const std::string& format, const std::string& argument);

}  // namespace forms
