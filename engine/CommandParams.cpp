// Command fields from properties: every value is checked against what its
// device field can hold before the command is built.

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <zint.h>

#include "engine/Code128.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"

namespace {

// The five-byte amount fields hold 0 .. 2^40 - 1.
constexpr int64_t kAmount5Limit = int64_t{1} << 40;

// Takes 64 bits so that the range is tested on the full property value. Narrowed first, 256 would
// turn into a valid-looking 0.
uint8_t ByteProp(int64_t Value, const char* Name) {
  CheckIntProp(Value, 0, 255, Name);
  return static_cast<uint8_t>(Value);
}

// The same order for two bytes: 65536 must be refused before the cast could make it 0.
uint16_t WordProp(int64_t Value, const char* Name) {
  CheckIntProp(Value, 0, 65535, Name);
  return static_cast<uint16_t>(Value);
}

// Value x Factor rounded, refused (naming Name) when it is negative or does
// not fit the five-byte field.
std::string AmountField(double Value, double Factor, const std::string& Name) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // together with negative values.
  if (!(Value >= 0)) InvalidProp(Name);
  int64_t v = 0;
  try {
    // A product too large to convert raises EConvertError, which names no property; the handler
    // replaces it with the error that does.
    v = Round2(Value * Factor);
  } catch (const EConvertError&) {
    InvalidProp(Name);
  }
  // Tested after scaling, since the field holds scaled units. With a factor of 100 the largest
  // amount is 10995116277.75, which is 2^40 - 1 units.
  if (v < 0 || v >= kAmount5Limit) InvalidProp(Name);
  return IntToBin(v, 5);
}

}  // namespace

// This getter and the similar ones below read the property at the moment of the call, so a bad
// value can be stored and is refused when a command asks for it.
uint8_t TFiscalPrinter::GetFontType() {
  return ByteProp(FontType, "FontType");
}
uint8_t TFiscalPrinter::GetPrintingAlignment() {
  return ByteProp(PrintingAlignment, "PrintingAlignment");
}
uint16_t TFiscalPrinter::GetSlipWidth() {
  return WordProp(SlipDocumentWidth, "SlipWidth");
}
uint16_t TFiscalPrinter::GetSlipLength() {
  return WordProp(SlipDocumentLength, "SlipLength");
}
uint8_t TFiscalPrinter::GetStringNumber() {
  return ByteProp(StringNumber, "StringNumber");
}
uint8_t TFiscalPrinter::GetOperationBlockFirstString() {
  return ByteProp(OperationBlockFirstString, "OperationBlockFirstString");
}
uint8_t TFiscalPrinter::GetExciseCode() {
  return ByteProp(ExciseCode, "ExciseCode");
}
uint8_t TFiscalPrinter::GetTax1() {
  return ByteProp(Tax1, "Tax1");
}
uint8_t TFiscalPrinter::GetTax2() {
  return ByteProp(Tax2, "Tax2");
}
uint8_t TFiscalPrinter::GetTax3() {
  return ByteProp(Tax3, "Tax3");
}
uint8_t TFiscalPrinter::GetTax4() {
  return ByteProp(Tax4, "Tax4");
}
uint8_t TFiscalPrinter::GetCustomerCode() {
  return ByteProp(CustomerCode, "CustomerCode");
}
int32_t TFiscalPrinter::GetPermitActivizatonCode() {
  // The upper bound is inclusive: 999998 passes and 999999 is refused.
  CheckIntProp(PermitActivizationCode, 0, 999998, "PermitActivizationCode");
  return PermitActivizationCode;
}
uint16_t TFiscalPrinter::GetLineNumber() {
  return WordProp(LineNumber, "LineNumber");
}
uint8_t TFiscalPrinter::GetCheckType() {
  return ByteProp(CheckType, "CheckType");
}
uint8_t TFiscalPrinter::GetDepartment() {
  return ByteProp(Department, "Department");
}
uint8_t TFiscalPrinter::GetDrawerNumber() {
  return ByteProp(DrawerNumber, "DrawerNumber");
}
uint16_t TFiscalPrinter::GetFirstSessionNumber() {
  return WordProp(FirstSessionNumber, "FirstSessionNumber");
}
uint16_t TFiscalPrinter::GetLastSessionNumber() {
  return WordProp(LastSessionNumber, "LastSessionNumber");
}

// Index counts from 1, as in the property names. The array holds addresses, so no amount is copied
// except the one asked for.
std::string TFiscalPrinter::GetSumm(int Index) {
  const std::array<Currency*, 16> summs = {&Summ1,  &Summ2,  &Summ3,  &Summ4,  &Summ5,  &Summ6,
                                           &Summ7,  &Summ8,  &Summ9,  &Summ10, &Summ11, &Summ12,
                                           &Summ13, &Summ14, &Summ15, &Summ16};
  // Has to come before the array is indexed, because operator[] of std::array does not check its
  // range.
  if (Index < 1 || Index > 16) InvalidProp(fmt::format("Summ{}", Index));
  return AmountField(CurrencyToDouble(*summs[Index - 1]), GetSummFactor(),
                     fmt::format("Summ{}", Index));
}
// clang-format off
// The numbered getters of the amounts.
#define NUMBERED_GETTER(Name, Getter, N) \
  std::string TFiscalPrinter::Name() { return Getter(N); }
// A line ties a getter without parameters to its number, so GetSumm3 returns GetSumm(3). The tax
// names ending in an underscore go to GetTaxValueN_, which can give the filler instead of an
// amount.
NUMBERED_GETTER(GetSumm1, GetSumm, 1)
NUMBERED_GETTER(GetSumm2, GetSumm, 2)
NUMBERED_GETTER(GetSumm3, GetSumm, 3)
NUMBERED_GETTER(GetSumm4, GetSumm, 4)
NUMBERED_GETTER(GetSumm5, GetSumm, 5)
NUMBERED_GETTER(GetSumm6, GetSumm, 6)
NUMBERED_GETTER(GetSumm7, GetSumm, 7)
NUMBERED_GETTER(GetSumm8, GetSumm, 8)
NUMBERED_GETTER(GetSumm9, GetSumm, 9)
NUMBERED_GETTER(GetSumm10, GetSumm, 10)
NUMBERED_GETTER(GetSumm11, GetSumm, 11)
NUMBERED_GETTER(GetSumm12, GetSumm, 12)
NUMBERED_GETTER(GetSumm13, GetSumm, 13)
NUMBERED_GETTER(GetSumm14, GetSumm, 14)
NUMBERED_GETTER(GetSumm15, GetSumm, 15)
NUMBERED_GETTER(GetSumm16, GetSumm, 16)
NUMBERED_GETTER(GetTaxValue1, GetTaxValueN, 1)
NUMBERED_GETTER(GetTaxValue2, GetTaxValueN, 2)
NUMBERED_GETTER(GetTaxValue3, GetTaxValueN, 3)
NUMBERED_GETTER(GetTaxValue4, GetTaxValueN, 4)
NUMBERED_GETTER(GetTaxValue5, GetTaxValueN, 5)
NUMBERED_GETTER(GetTaxValue6, GetTaxValueN, 6)
NUMBERED_GETTER(GetTaxValue7, GetTaxValueN, 7)
NUMBERED_GETTER(GetTaxValue8, GetTaxValueN, 8)
NUMBERED_GETTER(GetTaxValue9, GetTaxValueN, 9)
NUMBERED_GETTER(GetTaxValue10, GetTaxValueN, 10)
NUMBERED_GETTER(GetTaxValue1_, GetTaxValueN_, 1)
NUMBERED_GETTER(GetTaxValue2_, GetTaxValueN_, 2)
NUMBERED_GETTER(GetTaxValue3_, GetTaxValueN_, 3)
NUMBERED_GETTER(GetTaxValue4_, GetTaxValueN_, 4)
NUMBERED_GETTER(GetTaxValue5_, GetTaxValueN_, 5)
NUMBERED_GETTER(GetTaxValue6_, GetTaxValueN_, 6)
#undef NUMBERED_GETTER
// clang-format on

std::string TFiscalPrinter::GetDiscountValue() {
  // The factor is asked for at each call and not kept, so the field follows the setting in force
  // when the command is built.
  return AmountField(CurrencyToDouble(DiscountValue), GetSummFactor(), "DiscountValue");
}
std::string TFiscalPrinter::GetChargeValue() {
  return AmountField(CurrencyToDouble(ChargeValue), GetSummFactor(), "ChargeValue");
}
std::string TFiscalPrinter::GetTaxValue() {
  return AmountField(CurrencyToDouble(TaxValue), GetSummFactor(), "TaxValue");
}
std::string TFiscalPrinter::GetTaxValueN(int Index) {
  const std::array<Currency*, 10> values = {&TaxValue1, &TaxValue2, &TaxValue3, &TaxValue4,
                                            &TaxValue5, &TaxValue6, &TaxValue7, &TaxValue8,
                                            &TaxValue9, &TaxValue10};
  // Ten values exist here, while the enable flags used by GetTaxValueN_ cover the first six.
  if (Index < 1 || Index > 10) InvalidProp(fmt::format("TaxValue{}", Index));
  return AmountField(CurrencyToDouble(*values[Index - 1]), GetSummFactor(),
                     fmt::format("TaxValue{}", Index));
}

std::string TFiscalPrinter::GetTaxValue_() {
  // Five FFh bytes stand for a value that is not enabled. TaxValue is then not looked at, so a
  // negative number left in it raises no error.
  return TaxValueEnabled ? GetTaxValue() : std::string(5, '\xFF');
}
std::string TFiscalPrinter::GetTaxValueN_(int Index) {
  const std::array<bool*, 6> flags = {&TaxValue1Enabled, &TaxValue2Enabled, &TaxValue3Enabled,
                                      &TaxValue4Enabled, &TaxValue5Enabled, &TaxValue6Enabled};
  if (Index < 1 || Index > 6) InvalidProp(fmt::format("TaxValue{}", Index));
  // The flag decides before GetTaxValueN runs, so a disabled value is not checked either.
  return *flags[Index - 1] ? GetTaxValueN(Index) : std::string(5, '\xFF');
}
std::string TFiscalPrinter::GetSumm1_() {
  // The same choice for the first amount; the other amounts have no such variant here.
  return Summ1Enabled ? GetSumm1() : std::string(5, '\xFF');
}

// The price is rounded twice, first to four decimals and then to the units of GetSummFactor. With
// a factor of 100, 1.23456 becomes 1.2346 and then 123 units.
std::string TFiscalPrinter::GetPrice() {
  // No item has a negative price: as a five-byte field it would go out as
  // its two's complement, a huge price.
  if (!(Price >= 0)) InvalidProp("Price");
  // Four decimals, half a ten-thousandth to the even neighbour.
  const double scaled = std::nearbyint(Price * static_cast<double>(kCurrencyScale));
  // Stays just under 2^63, about 9.22e18, so the cast below cannot overflow; infinity fails the
  // test too.
  if (!(std::fabs(scaled) < 9.2e18)) InvalidProp("Price");
  const auto price = static_cast<Currency>(scaled);
  return AmountField(CurrencyToDouble(price), GetSummFactor(), "Price");
}

std::string TFiscalPrinter::GetQuantity() {
  // Refuses NaN as well. The bound is on the quantity itself; AmountField then tests the scaled
  // value against the field.
  if (!(Quantity >= 0 && Quantity <= 2e8)) InvalidProp("Quantity");
  return AmountField(Quantity, GetQuantityFactor(), "Quantity");
}

std::string TFiscalPrinter::GetQuantity6() {
  // At the top of this range the scaled value is 2e8 x 10^6 = 2e14, below 2^48 (about 2.8e14), so
  // six bytes suffice with no further check. The test precedes the divisional case, so a bad
  // Quantity is refused there too.
  if (!(Quantity >= 0 && Quantity <= 2e8)) InvalidProp("Quantity");
  if (DivisionalQuantity) {
    GetLogger().Debug("DivisionalQuantity = True, set Quantity to \"1\"");
    // One whole unit in millionths; the stored Quantity itself is not changed.
    return IntToBin(1000000, 6);
  }
  // Six decimals whatever GetQuantityFactor says: 1.5 goes out as 1500000.
  return IntToBin(Round2(Quantity * 1000000.0), 6);
}

std::string TFiscalPrinter::GetDiscountOnCheck() {
  // The sign is allowed here, unlike in the amounts; the size is limited to 100 and NaN is
  // refused.
  if (!(std::fabs(DiscountOnCheck) <= 100)) InvalidProp("DiscountOnCheck");
  // Sent in hundredths: 12.5 becomes 1250 and -100 becomes -10000, both within a signed two-byte
  // range.
  return Int64ToECRS(Round2(DiscountOnCheck * 100), 2);
}

uint8_t TFiscalPrinter::GetReportType() {
  return ReportType ? 1 : 0;
}

// Accepts numbers of up to eight digits. It reports by its result and raises nothing, so the
// caller has to act on false.
bool TFiscalPrinter::ValidKPKNumber() {
  return KPKNumber >= 0 && KPKNumber <= 99999999;
}

// Exchanges nothing with the device; it resets the stored result and returns what ClearResult
// gives.
int32_t TFiscalPrinter::CheckStatus() {
  return ClearResult();
}

// Sets the code and the text together and returns the code without raising, so the refusal reaches
// the caller as an ordinary result.
int32_t TFiscalPrinter::NotSupported() {
  ResultCode = E_NOTSUPPORTED;
  ResultCodeDescription = GetRes(SNotSupported);
  return E_NOTSUPPORTED;
}

// Maps the chosen type to zint's symbology number. Graphic admits the two-dimensional types QR,
// PDF417 and Aztec, which a single repeated line of dots cannot carry.
int TFiscalPrinter::GetZintBarcodetype(bool Graphic) {
  switch (GetBarcodeRender().BarcodeType) {
    case bcQRCode:
      if (Graphic) return BARCODE_QRCODE;
      break;
    case bcCode128Auto:
      return BARCODE_CODE128;
    case bcCode39:
      return BARCODE_CODE39;
    case bcCode93:
      return BARCODE_CODE93;
    case bcITF14:
      return BARCODE_ITF14;
    case bcUPCA:
      return BARCODE_UPCA;
    case bcUPCE:
      return BARCODE_UPCE;
    case bcPDF417:
      if (Graphic) return BARCODE_PDF417;
      break;
    case bcAZTEC:
      if (Graphic) return BARCODE_AZTEC;
      break;
    case bc20f5Interleaved:
      return BARCODE_C25INTER;
    // Code 128 A, B and C end here along with unknown values: they have no zint number in this
    // mapping.
    default:
      break;
  }
  // Reached by each case that broke out above, so a two-dimensional type without Graphic gets the
  // same error as an unknown one.
  InvalidProp("BarcodeType");
}
