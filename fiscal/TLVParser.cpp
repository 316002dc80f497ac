#include "fiscal/TLVParser.h"

#include <algorithm>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

namespace {

uint16_t ReadWord(std::string_view Data, size_t Position) {
  return static_cast<uint16_t>(static_cast<uint8_t>(Data[Position]) |
                               static_cast<uint8_t>(Data[Position + 1]) << 8);
}

}  // namespace

TTLVParser::TTLVParser() {
  FTags.CreateTags();
}

TTLVParser::~TTLVParser() = default;

void TTLVParser::Parse(const std::string& Data) {
  // The last tree's tags take the new values in turn: the room of their values
  // and lists serves again.
  ParseTags(Data, FItems, 0, 1, FTags.Index());
}

void TTLVParser::ParseTags(std::string_view Data, TTLVTags& AItems) {
  ParseTags(Data, AItems, AItems.FList.size(), 1, FTags.Index());
}

void TTLVParser::ParseTags(std::string_view Data, TTLVTags& AItems, size_t First, int Depth,
                           const TTLVTags::TIndex& Index) {
  size_t Filled = First;
  // However the parse ends, the list ends with the last tag written.
  struct TCut {
    TTLVTags& Items;
    const size_t& Filled;
    ~TCut() {
      if (Items.FList.size() > Filled) {
        Items.FList.erase(Items.FList.begin() + static_cast<ptrdiff_t>(Filled), Items.FList.end());
      }
      if (Items.FList.capacity() > 4 * Filled + 16) Items.FList.shrink_to_fit();
    }
  } Cut{AItems, Filled};
  AItems.Changed();

  if (Data.empty()) return;
  if (Data.size() < 4 || Depth > kMaxDepth) RaiseError(kTLVErrorCode, kTLVLengthError);
  // A list with no room left gets room for every item at once: a walk over
  // the headers costs less than the list growing item by item. A list reused
  // from the last parse mostly has its room already.
  if (AItems.FList.capacity() <= First) {
    AItems.FList.reserve(std::max(First + CountItems(Data), 2 * AItems.FList.capacity()));
  }
  size_t Position = 0;
  while (Position < Data.size()) {
    const size_t Remaining = Data.size() - Position;
    int32_t Number = 0;
    size_t Length = 0;
    std::string_view Value;
    if (Remaining >= 4) {
      Number = ReadWord(Data, Position);
      Length = ReadWord(Data, Position + 2);
      Value = Data.substr(Position + 4, Length);  // as many as remain
    } else {
      // A trailing fragment: number and length from the bytes that exist.
      Number = Remaining >= 2 ? ReadWord(Data, Position) : static_cast<uint8_t>(Data[Position]);
      Length = Remaining == 3 ? static_cast<uint8_t>(Data[Position + 2]) : 0;
    }

    TTLVTag* Tag = nullptr;
    if (Filled < AItems.FList.size()) {
      Tag = AItems.FList[Filled].get();
    } else {
      AItems.FList.emplace_back(new TTLVTag());
      Tag = AItems.FList.back().get();
      Tag->FOwner = &AItems;
    }
    // A number the dictionary knows takes its entry straight from the index.
    const int16_t Known = Index.Positions ? Index.Positions[Number] : -1;
    if (Known >= 0) {
      if (!Index.Holds(Tag->FInfo)) Tag->DropInfo();
      Tag->FInfo = &Index.Entries[Known];
    } else {
      SetInfo(*Tag, Number);
    }
    ++Filled;
    // Room far beyond the new value is not kept: a parser reading document
    // after document holds about what its last tree needs.
    if (Tag->FData.capacity() > 4 * Value.size() + 64) {
      std::string(Value).swap(Tag->FData);
    } else {
      Tag->FData.assign(Value);
    }
    Tag->FDataLen = static_cast<int32_t>(Length);
    Position += Length + 4;

    if (Tag->TagType() == ttSTLV) {
      ParseTags(Tag->FData, Tag->FItems, 0, Depth + 1, Index);
    } else if (!Tag->FItems.FList.empty()) {
      Tag->FItems.Clear();
    }
  }
}

void TTLVParser::SetInfo(TTLVTag& Tag, int32_t Number) const {
  if (const TTLVTag* Known = FTags.FindTag(Number)) {
    Tag.UseInfo(*Known->FInfo);
    return;
  }
  if (!Tag.OwnsInfo()) {
    Tag.DropInfo();
    Tag.FInfo = new TTagInfo();
  }
  TTagInfo& Info = *const_cast<TTagInfo*>(Tag.FInfo);
  Info.TagID = Number;
  Info.TagLen = 0;
  Info.TagType = ttStringNotFixed;
  Info.IsFixedLength = true;
  Info.Description.clear();
  Info.ShortDescription.clear();
}

size_t TTLVParser::CountItems(std::string_view Data) {
  size_t Count = 0;
  size_t Position = 0;
  while (Position < Data.size()) {
    ++Count;
    if (Data.size() - Position < 4) break;
    Position += ReadWord(Data, Position + 2) + 4;
  }
  return Count;
}

std::string TTLVParser::ParseTLV(const std::string& Data) {
  Parse(Data);
  return ItemsToText(FItems, "");
}

std::string TTLVParser::ParseTLVAsHex(const std::string& Data) {
  return ParseTLV(HexToStr(Data));
}

std::string TTLVParser::ItemsToText(const TTLVTags& Tags, const std::string& Prefix) const {
  // Room for the text at once, from the size of the values: a text growing
  // step by step is copied and paged in again at every step.
  size_t Estimate = 0;
  for (const auto& Tag : Tags.FList) Estimate += Tag->FData.size() + 4 + Prefix.size();
  std::string Text;
  Text.reserve(Estimate * 5 + 64);
  Tags.AppendLines(Text, FShowTagNumbers, FShortDescription, Prefix, " ");
  return Text;
}
