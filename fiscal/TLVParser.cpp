#include "fiscal/TLVParser.h"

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
  FItems.Clear();
  ParseTags(Data, FItems);
}

void TTLVParser::ParseTags(std::string_view Data, TTLVTags& AItems) {
  ParseTags(Data, AItems, 1);
}

void TTLVParser::ParseTags(std::string_view Data, TTLVTags& AItems, int Depth) {
  if (Data.empty()) return;
  if (Data.size() < 4 || Depth > kMaxDepth) RaiseError(kTLVErrorCode, kTLVLengthError);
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

    TTagInfo Info;
    if (const TTLVTag* Known = FTags.FindTag(Number)) {
      Info = Known->Info();
    } else {
      Info.TagID = Number;
      Info.TagType = ttStringNotFixed;
      Info.IsFixedLength = true;
    }
    TTLVTag* Tag = AItems.Add(Info);
    Tag->SetData(std::string(Value));
    Tag->SetDataLen(static_cast<int32_t>(Length));
    Position += Length + 4;

    if (Tag->TagType() == ttSTLV) ParseTags(Tag->Data(), Tag->Items(), Depth + 1);
  }
}

std::string TTLVParser::ParseTLV(const std::string& Data) {
  Parse(Data);
  return ItemsToText(FItems, "");
}

std::string TTLVParser::ParseTLVAsHex(const std::string& Data) {
  return ParseTLV(HexToStr(Data));
}

std::string TTLVParser::ItemsToText(const TTLVTags& Tags, const std::string& Prefix) const {
  std::string Text;
  ItemsToText(Tags, Prefix, Text);
  return Text;
}

void TTLVParser::ItemsToText(const TTLVTags& Tags, const std::string& Prefix,
                             std::string& Text) const {
  for (int i = 0; i < Tags.Count(); ++i) {
    const TTLVTag* Tag = Tags.Items(i);
    Text += Prefix;
    Text += Tag->GetText2(FShowTagNumbers, FShortDescription);
    Text += "\r\n";
    if (Tag->Items().Count() > 0) ItemsToText(Tag->Items(), Prefix + " ", Text);
  }
}
