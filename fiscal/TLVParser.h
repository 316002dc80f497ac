#pragma once
// Reads TLV data (FN documents, registration data, archive records) into a tree
// of tags named and typed by the parser's own dictionary, and shows it as text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  void ParseTags(std::string_view Data, TTLVTags& AItems, int Depth);
  // Items in Data, a trailing fragment counted as one.
  static size_t CountItems(std::string_view Data);
  void ItemsToText(const TTLVTags& Tags, const std::string& Prefix, std::string& Text) const;
  // The tags of Tags and below, emptied into FSpare in the order a parse makes
  // them.
  void Recycle(TTLVTags& Tags);
  // A spare tag, or a new one, with the information for Number.
  std::unique_ptr<TTLVTag> NewTag(int32_t Number);

  TTLVTags FTags;
  TTLVTags FItems;
  // The last parse's tags while the next one runs: their values' and lists'
  // room serves the new tags, so that parsing document after document asks
  // the heap for little.
  std::vector<std::unique_ptr<TTLVTag>> FSpare;
  size_t FNextSpare = 0;
  bool FShowTagNumbers = true;
  bool FShortDescription = true;
};
