// The FN command family: status and identity queries, the state reset, the
// non-resettable totals and the reboot.

#include <string>

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"

namespace {

std::string FN(uint8_t SubCode) {
  return Code(0xFF) + Code(SubCode);
}

// A service command: FEh, its sub-code and four zero bytes where the others
// carry a password. The answer decoder picks its layout by FECode.
std::string ServiceCommand(uint8_t SubCode) {
  return Code(0xFE) + Code(SubCode) + std::string(4, '\0');
}

}  // namespace

int32_t TFiscalPrinter::FNGetStatus() {
  return Guarded([&] { return Send(FN(0x01) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetSerial() {
  return Guarded([&] { return Send(FN(0x02) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetExpirationTime() {
  return Guarded([&] { return Send(FN(0x03) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetVersion() {
  return Guarded([&] { return Send(FN(0x04) + FPassw()); });
}

int32_t TFiscalPrinter::FNResetState() {
  return Guarded(
      [&] { return Send(FN(0x07) + FPassw() + Code(static_cast<uint8_t>(RequestType & 0xFF))); });
}

int32_t TFiscalPrinter::FNCancelDocument() {
  return Guarded([&] { return Send(FN(0x08) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetNonClearableSumm() {
  return Guarded([&] {
    FECode = 0xF4;
    return Send(ServiceCommand(0xF4));
  });
}

int32_t TFiscalPrinter::RebootKKT() {
  return Guarded([&] {
    FECode = 0xF3;
    return Send(ServiceCommand(0xF3));
  });
}

std::string TFiscalPrinter::GetFiscalSignAsString() const {
  return fmt::format("{}", static_cast<uint32_t>(FiscalSign));
}

std::string TFiscalPrinter::GetSysAdminPassword() const {
  return Int64ToECRS(static_cast<uint32_t>(SysAdminPassword), 4);
}
