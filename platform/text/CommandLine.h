#pragma once
// What every program of the package does with its command line before it
// starts anything: --help or -h asks for the help, an argument it cannot take
// is refused with one line on standard error and status 2, and a number is
// decimal digits alone.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkor::cmdline {

// Some argument is --help or -h.
inline bool AsksForHelp(const std::vector<std::string>& Args) {
  return std::any_of(Args.begin(), Args.end(),
                     [](const std::string& A) { return A == "--help" || A == "-h"; });
}

// The line for an argument the program does not take where it stands.
inline std::string NotTaken(const std::string& Arg) {
  return (Arg.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") + Arg + "'";
}

// "Program: Problem (see --help)" on standard error; 2, the status of a bad
// argument.
inline int Refuse(const char* Program, const std::string& Problem) {
  std::fprintf(stderr, "%s: %s (see --help)\n", Program, Problem.c_str());
  return 2;
}

// Decimal digits alone (no sign, no blank) of a value within Min..Max; Value
// is left alone otherwise.
template <class T>
bool ParseDecimal(std::string_view Text, std::type_identity_t<T> Min, std::type_identity_t<T> Max,
                  T& Value) {
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  T v{};
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (error != std::errc() || end != Text.data() + Text.size() || v < Min || v > Max) return false;
  Value = v;
  return true;
}

}  // namespace velkor::cmdline
