#pragma once
// Decodes a decrypted Quenda answer (tag-length-value items, containers
// nested) into one record.

#include <cstdint>
#include <string>

#include "firmware/QuendaTags.h"
#include "foundation/DriverTypes.h"

struct TQuendaAnswerRec {
  int32_t ErrorCode = 0;
  int32_t FlagsServer = 0;
  int64_t KKMDocNumber = 0;
  TDateTime FirmwareVersion = 0;
  int32_t PartCount = 0;
  int32_t PartNumber = 0;
  std::string FirmwareData;
  // For the log.
  std::string ToString() const;
};

class TQuendaTLVParser {
 public:
  // Raises "TLV length error" for fewer than 4 bytes; an item whose value
  // runs past the end ends the parsing.
  void ParseTLV(const std::string& Data, TQuendaAnswerRec& Answer) const;

 private:
  void ParseItems(const std::string& Data, TQuendaAnswerRec& Answer, int Depth) const;
  TQuendaTags FTags;
};
