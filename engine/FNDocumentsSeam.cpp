// Temporary stand-ins of the FN command family and the document reading (see
// FNDocumentsSeam.inc); their own units replace them.

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"

int32_t TFiscalPrinter::FNGetExpirationTime() {
  return Guarded([&] { return Send(Code(0xFF) + Code(0x03) + FPassw()); });
}

int32_t TFiscalPrinter::FNRequestRegistrationTLV() {
  return Guarded([&] {
    CheckIntProp(RegistrationNumber, 0, 255, "RegistrationNumber");
    CheckIntProp(TagNumber, 0, 65535, "TagNumber");
    return Send(Code(0xFF) + Code(0x0E) + FPassw() +
                Code(static_cast<uint8_t>(RegistrationNumber)) + IntToBin(TagNumber, 2));
  });
}

std::string TFiscalPrinter::ReadFiscalDocumentTLV() {
  std::string result;
  int32_t r = 0;
  for (int block = 0; block < kMaxFNDocumentBlocks; ++block) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = Guarded([&] { return Send(Code(0xFF) + Code(0x3B) + FPassw()); });
      if (r != E_NOHARDWARE) break;
    }
    if (r != 0) break;
    if (TLVData.empty()) break;
    result += UnicodeToAnsi(TLVData, CP_ACP);
  }
  return r < 0 ? std::string() : result;
}
