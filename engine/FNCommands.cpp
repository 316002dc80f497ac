// The FN command family: status and identity queries.

#include <string>

#include "engine/FiscalPrinter.h"

int32_t TFiscalPrinter::FNGetStatus() {
  return Guarded([&] { return Send(std::string("\xFF\x01", 2) + FPassw()); });
}

int32_t TFiscalPrinter::FNCancelDocument() {
  return Guarded([&] { return Send(std::string("\xFF\x08", 2) + FPassw()); });
}
