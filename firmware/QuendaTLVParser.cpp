/*
 * Walks the tag-length-value items of a decrypted answer and copies the known ones into one flat
 * record. ParseItems calls itself for containers, so nesting leaves no trace in the record, and a
 * tag that occurs twice keeps its last value. The dictionary in FTags decides which tags are known
 * and which are containers.
 */
#include "firmware/QuendaTLVParser.h"

#include <fmt/format.h>

#include <stdexcept>

#include "fiscal/FormatTLV.h"
#include "foundation/FormatSettings.h"

namespace {

// Containers nest a few levels in practice; deeper input is not followed.
constexpr int kMaxDepth = 16;

// Low byte first: 1C 20 gives 0x201C, which is tag 8220. The caller must make sure that Pos + 1 is
// inside Data.
uint32_t Word(const std::string& Data, size_t Pos) {
  return static_cast<unsigned char>(Data[Pos]) | (static_cast<unsigned char>(Data[Pos + 1]) << 8);
}

int64_t Integer(const std::string& Value) {
  // Cut to eight bytes, the most that a 64-bit result can hold.
  return TFormatTLV::ValueTLV2Int(Value.substr(0, 8));
}

}  // namespace

std::string TQuendaAnswerRec::ToString() const {
  return fmt::format(
      "ErrorCode: {}\r\nFlagsServer: {}\r\nKKMDocNumber: {}\r\nFirmwareVersion: {}\r\n"
      "PartCount: {}\r\nPartNumber: {}\r\nFirmwareData: {}b",
      ErrorCode, FlagsServer, KKMDocNumber, DateTimeToStr(FirmwareVersion), PartCount, PartNumber,
      FirmwareData.size());
}

void TQuendaTLVParser::ParseTLV(const std::string& Data, TQuendaAnswerRec& Answer) const {
  if (Data.size() < 4) throw std::runtime_error("TLV length error");
  ParseItems(Data, Answer, 0);
}

void TQuendaTLVParser::ParseItems(const std::string& Data, TQuendaAnswerRec& Answer,
                                  int Depth) const {
  size_t pos = 0;
  // One to three bytes left at the end cannot hold a header and are ignored.
  while (pos + 4 <= Data.size()) {
    const int32_t tag = static_cast<int32_t>(Word(Data, pos));
    const size_t length = Word(Data, pos + 2);
    const TQuendaTag* entry = FTags.FindTag(tag);
    if (entry != nullptr) {
      // This leaves only the current level; the loop of an enclosing container goes on behind it,
      // and fields already filled stay.
      if (pos + 4 + length > Data.size()) return;
      const std::string value = Data.substr(pos + 4, length);
      switch (tag) {
        case 8200:
          Answer.KKMDocNumber = Integer(value);
          break;
        case 8213:
          Answer.ErrorCode = static_cast<int32_t>(Integer(value));
          break;
        case 8215:
          Answer.FlagsServer = static_cast<int32_t>(Integer(value));
          break;
        case 8221:
          Answer.PartCount = static_cast<int32_t>(Integer(value));
          break;
        case 8220:
          Answer.PartNumber = static_cast<int32_t>(Integer(value));
          break;
        case 8219:
          Answer.FirmwareVersion = TFormatTLV::ValueTLV2UnixTime(value);
          break;
        case 8222:
          Answer.FirmwareData = value;
          break;
        default:
          break;
      }
      if (entry->TagType == qtContainer && Depth < kMaxDepth) ParseItems(value, Answer, Depth + 1);
    }
    // Unknown tags are skipped by their length; one that reaches past the end simply finishes the
    // loop.
    pos += 4 + length;
  }
}
