/*
 * Turns the operator's text into checked values. The port and e-mail checks answer with a result
 * the caller must test, while the reason codes raise an exception that quotes the text.
 */
#include "wizard/untDataChecks.h"

#include "foundation/DriverError.h"

namespace {

bool AllDigits(const std::string& Text) {
  if (Text.empty()) return false;
  for (const char c : Text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string TrimText(const std::string& Text) {
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ') --last;
  return Text.substr(first, last - first);
}

bool ValidEmail(const std::string& Text) {
  const size_t at = Text.find('@');
  // A position above 0 also proves the text is not empty, which back() needs: "a@b" passes, "@b"
  // and "a@" do not.
  return at != std::string::npos && at > 0 && Text.back() != '@';
}

bool ParsePort(const std::string& Text, int& Port) {
  const std::string digits = TrimText(Text);
  // Five digits at most keep stoi from overflowing. Leading zeros count too: "00080" gives 80,
  // "000080" is refused.
  if (!AllDigits(digits) || digits.size() > 5) return false;
  const int value = std::stoi(digits);
  if (value < 1 || value > 65535) return false;
  Port = value;
  return true;
}

int PortOrZero(const std::string& Text) {
  int port = 0;
  return ParsePort(Text, port) ? port : 0;
}

uint32_t ReasonCodesFromText(const std::string& Text) {
  const auto fail = [&]() -> uint32_t {
    throw EConvertError("'" + Text + "' is not a valid integer value");
  };
  if (!AllDigits(Text)) return fail();
  uint64_t value = 0;
  for (const char c : Text) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot wrap however long the text is.
    if (value > 0xFFFFFFFFull) return fail();
  }
  // A bit no reason stands for has no box and no slip line: it would reach
  // the device unseen.
  if ((value & ~uint64_t{kReasonCodeBits}) != 0) return fail();
  return static_cast<uint32_t>(value);
}
