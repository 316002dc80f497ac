#pragma once
// Letter case of UTF-8 text for the Latin and Cyrillic alphabets, independent
// of the process locale (names and keys compare the same on every machine).

#include <string>
#include <string_view>

namespace velkor {

// Letters of Basic Latin, Latin-1 and Cyrillic changed to lower or upper
// case; every other character, and bytes that are not valid UTF-8, unchanged.
std::string LowerCase(std::string_view Text);
std::string UpperCase(std::string_view Text);

// Equal without regard to letter case.
bool SameText(std::string_view A, std::string_view B);

}  // namespace velkor
