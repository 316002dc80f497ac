// Fiscal documents read back from the FN.

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/ResultCodes.h"

int32_t TFiscalPrinter::FNInterruptFiscalDocumentReading() {
  for (int block = 0; block < kMaxFNDocumentBlocks; ++block) {
    int32_t r = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = Guarded([&] { return Send(std::string("\xFF\x3B", 2) + FPassw()); });
      if (r != E_NOHARDWARE) break;
    }
    if (r != 0) return r;
    if (TLVData.empty()) return 0;
  }
  return 0;
}
