// Correction receipts of the FN (one sum, twelve, sixteen), the correction
// receipt opened with the classic receipt command, and the classic commands
// that annul a document or close a receipt with four sums and discounts.

#include <fmt/format.h>

#include <array>
#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "foundation/untUtil.h"

namespace {

constexpr uint8_t kCorrectionReceipt = 0x80;  // the receipt type's correction bit
// The six-byte amount fields hold 0 .. 2^48 - 1.
constexpr int64_t kAmount6Limit = int64_t{1} << 48;

uint8_t LowByte(int32_t Value) {
  return static_cast<uint8_t>(Value & 0xFF);
}

int64_t Units(Currency Value, int32_t Factor) {
  return Round2(static_cast<double>(Value) / static_cast<double>(kCurrencyScale) * Factor);
}

// FF4Ah and FF77h: correction type and calculation sign, the sums, the tax
// system.
int32_t BuildCorrection(TFiscalPrinter& P, uint8_t SubCode, int SummCount) {
  int32_t r = P.SafeOpenSession();
  if (r != 0) return r;
  return P.Guarded([&] {
    std::string command =
        P.FNCommand(SubCode) + Code(LowByte(P.CorrectionType)) + Code(LowByte(P.CalculationSign));
    for (int i = 1; i <= SummCount; ++i) command += P.GetSumm(i);
    command += Code(LowByte(P.TaxType));
    return P.SendAuth(command);
  });
}

const Currency& SummOf(const TFiscalPrinter& P, int Index) {
  const std::array<const Currency*, 4> summs = {&P.Summ1, &P.Summ2, &P.Summ3, &P.Summ4};
  return *summs[static_cast<size_t>(Index - 1)];
}

}  // namespace

// --- FN correction receipts ---

int32_t TFiscalPrinter::FNBeginCorrectionReceipt() {
  int32_t r = SafeOpenSession();
  if (r != 0) return r;
  return Guarded([&] { return Send(FNCommand(0x35)); });
}

int32_t TFiscalPrinter::FNBuildCorrectionReceipt() {
  int32_t r = SafeOpenSession();
  if (r != 0) return r;
  return Guarded([&] {
    std::string summ = GetSumm1();
    return SendAuth(FNCommand(0x36) + summ + Code(GetCheckType()));
  });
}

int32_t TFiscalPrinter::FNBuildCorrectionReceipt2() {
  return BuildCorrection(*this, 0x4A, 12);
}

int32_t TFiscalPrinter::FNBuildCorrectionReceipt3() {
  return BuildCorrection(*this, 0x77, 16);
}

int32_t TFiscalPrinter::FNOpenCheckCorrection() {
  return Guarded([&] {
    const auto type = static_cast<uint8_t>(GetCheckType() | kCorrectionReceipt);
    int32_t r = SafeOpenSession();
    if (r != 0) return r;
    r = Send(Code(0x8D) + FPassw() + Code(type));
    DrvOpenCheck();
    return r;
  });
}

// --- Classic annulment and closing ---

std::string TFiscalPrinter::GetSummRB(int Index) {
  const std::string name = fmt::format("Summ{}", Index);
  if (Index < 1 || Index > 4) InvalidProp(name);
  const Currency value = SummOf(*this, Index);
  if (value < 0) InvalidProp(name);
  int64_t units = 0;
  try {
    units = Units(value, GetSummFactor());
  } catch (const EConvertError&) {
    InvalidProp(name);
  }
  // A larger amount would lose its high bytes in the field.
  if (units < 0 || units >= kAmount6Limit) InvalidProp(name);
  return IntToBin(units, 6);
}

std::string TFiscalPrinter::GetSumm1RB() {
  return GetSummRB(1);
}
std::string TFiscalPrinter::GetSumm2RB() {
  return GetSummRB(2);
}
std::string TFiscalPrinter::GetSumm3RB() {
  return GetSummRB(3);
}
std::string TFiscalPrinter::GetSumm4RB() {
  return GetSummRB(4);
}

std::string TFiscalPrinter::GetSumm1AsString() const {
  return DecimalToString(Summ1);
}
std::string TFiscalPrinter::GetSumm2AsString() const {
  return DecimalToString(Summ2);
}
std::string TFiscalPrinter::GetSumm3AsString() const {
  return DecimalToString(Summ3);
}
std::string TFiscalPrinter::GetSumm4AsString() const {
  return DecimalToString(Summ4);
}

// The sums are built outside the guard: a bad one fails the caller's call
// itself rather than giving a result code.
int32_t TFiscalPrinter::Annulment() {
  const std::string command = Code(0x55) + FPassw() + IntToBin(DocumentNumber, 4) + GetSumm1RB();
  return Guarded([&] { return Send(command); });
}

int32_t TFiscalPrinter::AnnulmentRB() {
  std::string command = Code(0x56) + FPassw() + IntToBin(DocumentNumber, 4);
  for (int i = 1; i <= 4; ++i) command += GetSummRB(i);
  return Guarded([&] { return Send(command); });
}

int32_t TFiscalPrinter::CloseCheckBel() {
  return Guarded([&] {
    std::string command = Code(0x57) + FPassw();
    for (int i = 1; i <= 4; ++i) command += GetSumm(i);
    command += GetDiscountValue();
    command += GetChargeValue();
    command += GetDiscountOnCheck();
    if (UseTaxDiscountBel) {
      const int32_t factor = GetSummFactor();
      for (Currency discount : {Discount1, Discount2, Discount3, Discount4})
        command += Int64ToECRS(Units(discount, factor), 5);
    }
    int32_t r = Send(command);
    DrvCloseCheck();
    return r;
  });
}
