#pragma once
// A value with a has-value flag, as the JSON and XML records keep their
// optional members: reading an empty one is an error, not a default.

#include <stdexcept>
#include <utility>

// Reading the value of an empty TOptional.
class EOptionalEmpty : public std::runtime_error {
 public:
  EOptionalEmpty() : std::runtime_error("Optional value is Empty") {}
};

template <typename T>
struct TOptional {
  T Value{};
  bool HasValue = false;

  TOptional() = default;

  void SetValue(T V) {
    Value = std::move(V);
    HasValue = true;
  }
  const T& GetValue() const {
    if (!HasValue) throw EOptionalEmpty();
    return Value;
  }
  // Clears the flag only; the value stays as it was.
  void SetEmpty() { HasValue = false; }
  T DefValue(const T& D) const { return HasValue ? Value : D; }
};
