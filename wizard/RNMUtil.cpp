/*
 * Builds a registration number by zero-filling the three ANSI-coded fields and handing them to
 * RegistrationNumberOf, and checks a number by building it again from its own first ten
 * characters.
 */
#include "wizard/RNMUtil.h"

#include <string>

#include "foundation/RegistrationNumber.h"
#include "foundation/TextEncoding.h"

namespace {

constexpr size_t kNumberWidth = 10;
constexpr size_t kINNWidth = 12;
constexpr size_t kSerialWidth = 20;

std::string FillLeft(std::string Text, size_t Width) {
  if (Text.size() < Width) Text.insert(0, Width - Text.size(), '0');
  return Text;
}

// The fields are check-summed as the test bench's calculator does: one byte a
// character, in the ANSI code page.
std::string Ansi(std::string_view Text) {
  return UnicodeToAnsi(std::string(Text), CP_ACP);
}

}  // namespace

std::string BuildRNM(std::string_view Number, std::string_view INN, std::string_view Serial) {
  return AnsiToUnicode(
      RegistrationNumberOf(FillLeft(Ansi(Number), kNumberWidth), FillLeft(Ansi(INN), kINNWidth),
                           FillLeft(Ansi(Serial), kSerialWidth)),
      CP_ACP);
}

bool CheckRNM(std::string_view RNM, std::string_view INN, std::string_view Serial) {
  const std::string ansi = Ansi(RNM);
  const std::string number = AnsiToUnicode(ansi.substr(0, kNumberWidth), CP_ACP);
  // The check digits are never parsed: the whole number is computed again and compared, so "123"
  // is rebuilt from "0000000123" and fails.
  return BuildRNM(number, INN, Serial) == RNM;
}
