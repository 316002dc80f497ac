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
