#pragma once
// Texts of FN document types and FN error codes.

#include <string>

namespace untFNTexts {

// The type of a found FN document.
std::string FNDocTypeToStr(int Type);
// The type of the document open in the FN, as its status reports it.
std::string FNDocTypeToStr2(int Type);
// The FN's error code (fixed Russian texts).
std::string FNErrorToStr(int Code);

}  // namespace untFNTexts
