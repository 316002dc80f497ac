// Any text as each 1C document the driver reads: both receipt packages (as
// a receipt and as a text document), the marking-code request, and the goods
// code of every line read.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "onec/GS1Util.h"
#include "onec/Positions1C.h"
#include "onec/Positions1C3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  // The first byte chooses the document, the rest is its text.
  const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  const uint8_t choice = Data[0];
  try {
    switch (choice % 5) {
      case 0:
      case 1: {
        TPositions1C p;
        p.BPOVersion = choice % 2 ? 22 : 21;
        p.ItemNameLength = choice / 5 % 8;
        p.ReadFromXML(text, choice & 0x80);
        break;
      }
      case 2:
      case 3: {
        TPositions1C3 p;
        p.ItemNameLength = choice / 5 % 8;
        try {
          p.ReadFromXML(text, choice % 5 == 3);
        } catch (const std::exception&) {
        }
        p.TotalTaxSum();
        p.HasNullVatSum();
        for (const auto& item : p) {
          if (auto* line = dynamic_cast<TFiscalString32*>(item.get())) {
            try {
              line->GoodCodeData.GetItemCodeData();
            } catch (const std::exception&) {
            }
          }
        }
        break;
      }
      default: {
        TRequestKM r;
        r.Load(text);
        std::string gtin, serial;
        GS1Util::DecodeGS1_full(r.MarkingCode, gtin, serial);
        break;
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
