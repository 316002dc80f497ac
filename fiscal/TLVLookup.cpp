/*
 * Looks one tag up in a fresh parse; the parser's list stays usable after it throws, so the error
 * is dropped.
 */
#include "fiscal/TLVLookup.h"

#include <exception>

#include "fiscal/TLVParser.h"

bool FindTLVInteger(const std::string& Data, int32_t Tag, int64_t& Value) {
  TTLVParser parser;
  try {
    parser.Parse(Data);
  } catch (const std::exception&) {
  }
  const TTLVTag* tag = parser.Items().FindTag(Tag);
  if (tag == nullptr) return false;
  Value = tag->GetAsInteger();
  return true;
}
