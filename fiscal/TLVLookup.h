#pragma once
// A tag of TLV data looked up by the tag parser, for callers that must not
// see the parser's types (the 1C engine has the automation interface's own
// tag-type enumeration in view).

#include <cstdint>
#include <string>

// The integer value of the first top-level Tag in Data (TLV bytes); false
// when Data holds none. A damaged tail ends the search without an error: the
// tags read before it still count.
bool FindTLVInteger(const std::string& Data, int32_t Tag, int64_t& Value);
