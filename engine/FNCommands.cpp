// The FN command family: status and identity queries, the state reset, the
// non-resettable totals and the reboot.

#include <string>

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"

namespace {}  // namespace

int32_t TFiscalPrinter::FNGetStatus() {
  return Guarded([&] { return Send(FNHead(0x01) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetSerial() {
  return Guarded([&] { return Send(FNHead(0x02) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetExpirationTime() {
  return Guarded([&] { return Send(FNHead(0x03) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetVersion() {
  return Guarded([&] { return Send(FNHead(0x04) + FPassw()); });
}

int32_t TFiscalPrinter::FNResetState() {
  return Guarded([&] {
    // Only the low byte of RequestType is sent: 0x102 goes out as 02.
    return Send(FNHead(0x07) + FPassw() + Code(static_cast<uint8_t>(RequestType & 0xFF)));
  });
}

int32_t TFiscalPrinter::FNCancelDocument() {
  return Guarded([&] { return Send(FNHead(0x08) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetNonClearableSumm() {
  return Guarded([&] {
    // Set before sending, because DecodeFE chooses the four-sum layout by this field.
    FECode = 0xF4;
    return Send(ServiceCommand(0xF4));
  });
}

int32_t TFiscalPrinter::RebootKKT() {
  return Guarded([&] {
    // DecodeFE has no case for 0xF3, so setting it keeps the answer from being read in the layout
    // of an earlier service command.
    FECode = 0xF3;
    return Send(ServiceCommand(0xF3));
  });
}

std::string TFiscalPrinter::GetFiscalSignAsString() const {
  // Int32At may have stored the sign as a negative number; the cast restores the unsigned value.
  return fmt::format("{}", static_cast<uint32_t>(FiscalSign));
}

std::string TFiscalPrinter::GetSysAdminPassword() const {
  // Cast to unsigned first, so a negative value is not sign-extended when widened to 64 bits.
  return Int64ToECRS(static_cast<uint32_t>(SysAdminPassword), 4);
}
