#pragma once

#include <string>

namespace untTestTypes {

// "[да]" / "[нет]" in the user's language.
std::string BoolToYesNo(bool Flag);

}  // namespace untTestTypes
