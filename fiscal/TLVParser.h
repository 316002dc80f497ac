#pragma once
// Reads TLV data (FN documents, registration data, archive records) into a tree
// of tags named and typed by the parser's own dictionary, and shows it as text.

#include <string>
#include <string_view>

#include "fiscal/TLVTag.h"

class TTLVParser {
 public:
  // Nesting that no real document comes near; deeper data is refused, so a
  // hostile value cannot exhaust the stack.
  static constexpr int kMaxDepth = 32;

  TTLVParser();
  ~TTLVParser();
  TTLVParser(const TTLVParser&) = delete;
  TTLVParser& operator=(const TTLVParser&) = delete;

  // Clears Items and parses Data into it. On "TLV length error" the tags read
  // before the fault stay in Items.
  void Parse(const std::string& Data);
  // Appends the tags of Data to AItems, opening every tag that the dictionary
  // types as STLV.
  void ParseTags(std::string_view Data, TTLVTags& AItems);
  // Parse, then the items as text.
  std::string ParseTLV(const std::string& Data);
  std::string ParseTLVAsHex(const std::string& Data);
  // One line per tag, CR LF ends, each nesting level one more blank.
  std::string ItemsToText(const TTLVTags& Tags, const std::string& Prefix) const;

  TTLVTags& Tags() { return FTags; }
  TTLVTags& Items() { return FItems; }
  bool ShowTagNumbers() const { return FShowTagNumbers; }
  void SetShowTagNumbers(bool Value) { FShowTagNumbers = Value; }
  bool ShortDescription() const { return FShortDescription; }
  void SetShortDescription(bool Value) { FShortDescription = Value; }

 private:
  // The tags of Data written over AItems from position First on, taking the
  // tags there for new values; the list ends with the last one written.
  void ParseTags(std::string_view Data, TTLVTags& AItems, size_t First, int Depth,
                 const TTLVTags::TIndex& Index);
  // Items in Data, a trailing fragment counted as one.
  static size_t CountItems(std::string_view Data);
  // The dictionary's information for Number, or that of an unknown tag.
  void SetInfo(TTLVTag& Tag, int32_t Number) const;

  TTLVTags FTags;
  TTLVTags FItems;
  bool FShowTagNumbers = true;
  bool FShortDescription = true;
};
