#pragma once
// The driver's one exception type: an integer result code and its text.
// 0 is success, a positive code is the device's error byte, a negative code
// is an error found by the driver itself.

#include <cstdint>
#include <stdexcept>
#include <string>

class EDriverError : public std::runtime_error {
 public:
  EDriverError(int32_t code, const std::string& message)
      : std::runtime_error(message), ErrorCode(code), WideMessage(message) {}

  int32_t ErrorCode;
  std::string WideMessage;
};

// The one way every layer fails with a result code.
[[noreturn]] inline void RaiseError(int32_t code, const std::string& message) {
  throw EDriverError(code, message);
}

// The general conversion error: text that is not a number, a value out of
// range. The engine turns it into a result code like any other exception.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};
