// Any bytes given to the parser and the text rendering, and to the GS1
// decoder as scanned text: no crash, no read outside the data, only the
// parser's and decoders' own errors.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fiscal/GS1Barcode.h"
#include "fiscal/TLVParser.h"
#include "foundation/DriverError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Whatever the system would write goes to a folder of its own.
  static char Root[] = "/tmp/velkor-fuzz-XXXXXX";
  if (!getenv("VELKOR_ROOT") && mkdtemp(Root)) setenv("VELKOR_ROOT", Root, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TTLVParser Parser;
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  try {
    Parser.Parse(Input);
  } catch (const EDriverError&) {
    // "TLV length error": the tags read before it stay and are shown.
  }
  for (bool Numbers : {true, false}) {
    Parser.SetShowTagNumbers(Numbers);
    Parser.SetShortDescription(Numbers);
    try {
      Parser.ItemsToText(Parser.Items(), "");
      Parser.Items().GetText2(Numbers, "");
    } catch (const EDriverError&) {
      // A malformed FVLN value.
    }
  }
  TTLVTags Copy;
  Copy.Assign(Parser.Items());
  try {
    Copy.GetBinData();
  } catch (const EDriverError&) {
    // A rebuilt structure past 65,535 bytes.
  }
  TGS1Tokens Tokens;
  Tokens.Decode(Input);
  for (int i = 0; i < Tokens.Count(); ++i) Tokens.ItemByID(Tokens.Items(i).id);
  try {
    DecodeGS1(Input);
  } catch (const EDriverError&) {
    // No group 01 or 21.
  }
  return 0;
}
