// Slip documents: the general slip configuration and the layout blocks; the
// other slip members are not carried out.

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/untUtil.h"

namespace {

// Turns slip settings held as members of the printer object into the byte strings that slip
// commands carry. One helper packs a list of byte values into a string, and the getters use it to
// lay members out in a fixed order, so a value is known only by its position.
// ConfigureGeneralSlipDocument is the one method here that builds a full command and sends it. The
// getters only read members and return the block, so callers must set the members first. The
// remaining slip operations answer through NotSupported without reading these blocks.
std::string Bytes(std::initializer_list<uint8_t> Values) {
  std::string s;
  for (uint8_t v : Values) s += static_cast<char>(v);
  return s;
}

}  // namespace

// Sends the sheet-wide settings as one message: command byte 7E, the password, width and length in
// two bytes each, then alignment and the line interval setting in one byte each. That makes six
// bytes after the password.
int32_t TFiscalPrinter::ConfigureGeneralSlipDocument() {
  // The setting is wider than the single byte it travels in, so it is checked before anything is
  // sent. Without this test the cast below would wrap: 256 would go out as 0 and -1 as 255. Both 0
  // and 255 are accepted.
  if (SlipEqualStringIntervals < 0 || SlipEqualStringIntervals > 255)
    return InvalidParam("SlipEqualStringIntervals");
  return Guarded([&] {
    // The local types match the field sizes in the message: 16 bits for the two-byte fields, and 8
    // bits for alignment, which can therefore stand in the braced byte list without a cast.
    uint16_t width = GetSlipWidth();
    uint16_t length = GetSlipLength();
    uint8_t alignment = GetPrintingAlignment();
    return Send(std::string(1, '\x7E') + FPassw() + IntToBin(width, 2) + IntToBin(length, 2) +
                Bytes({alignment, static_cast<uint8_t>(SlipEqualStringIntervals)}));
  });
}

// Seven bytes: copy type, number of copies, then the five copy offsets in ascending order. Zero
// values are kept as real bytes, so the length stays at seven whatever the settings.
std::string TFiscalPrinter::GetDocArg() {
  return Bytes(
      {CopyType, NumberOfCopies, CopyOffset1, CopyOffset2, CopyOffset3, CopyOffset4, CopyOffset5});
}

// Thirteen bytes in three runs: four fonts, four string numbers, five offsets. The runs don't pair
// up one to one: KPK has a font and an offset but no string number, while FM has a string number
// and an offset but no font.
std::string TFiscalPrinter::GetDocArgEx() {
  return Bytes({ClicheFont, HeaderFont, EKLZFont, KPKFont, ClicheStringNumber, HeaderStringNumber,
                EKLZStringNumber, FMStringNumber, ClicheOffset, HeaderOffset, EKLZOffset, KPKOffset,
                FMOffset});
}

// Twenty-one bytes: the quantity format, five string-related values, six fonts, five symbol
// numbers and four offsets. Multiplication has only a font, and price has a font and a symbol
// number but no offset, so adding an entry for symmetry would shift everything after it.
std::string TFiscalPrinter::GetRegSlipDocEx() {
  return Bytes({QuantityFormat,
                StringQuantityInOperation,
                textStringNumber,
                QuantityStringNumber,
                SummStringNumber,
                DepartmentStringNumber,
                textFont,
                QuantityFont,
                MultiplicationFont,
                PriceFont,
                SummFont,
                DepartmentFont,
                textSymbolNumber,
                QuantitySymbolNumber,
                PriceSymbolNumber,
                SummSymbolNumber,
                DepartmentSymbolNumber,
                TextOffset,
                QuantityOffset,
                SummOffset,
                DepartmentOffset});
}

// Twelve bytes: four string-related values, three fonts, two symbol numbers, three offsets. The
// operation name has no symbol number. Apart from the operation name entries, the members are the
// same ones GetRegSlipDocEx reads, so changing them for one block changes the other.
std::string TFiscalPrinter::GetDiscountChargeEx() {
  return Bytes({StringQuantityInOperation, textStringNumber, operationNameStringNumber,
                SummStringNumber, textFont, operationNameFont, SummFont, textSymbolNumber,
                SummSymbolNumber, TextOffset, OperationNameOffset, SummOffset});
}

// The block has 110 bytes: 18 string-related values, 33 fonts, 26 symbol numbers and 33 offsets.
// Taxes are ordered in two ways: string numbers list all four turnovers and then all four sums,
// while the later runs go tax by tax as name, turnover, rate, sum. For example, the tax fonts
// start at byte 32, so Tax2SumFont is byte 39, counting from one. Symbol numbers are fewer because
// most names and sums share one entry there.
std::string TFiscalPrinter::GetCloseCheckEx() {
  return Bytes({StringQuantityInOperation,
                TotalStringNumber,
                textStringNumber,
                Summ1StringNumber,
                Summ2StringNumber,
                Summ3StringNumber,
                Summ4StringNumber,
                ChangeStringNumber,
                Tax1TurnOverStringNumber,
                Tax2TurnOverStringNumber,
                Tax3TurnOverStringNumber,
                Tax4TurnOverStringNumber,
                Tax1SumStringNumber,
                Tax2SumStringNumber,
                Tax3SumStringNumber,
                Tax4SumStringNumber,
                SubTotalStringNumber,
                DiscountOnCheckStringNumber,
                textFont,
                TotalFont,
                TotalSumFont,
                Summ1NameFont,
                Summ1Font,
                Summ2NameFont,
                Summ2Font,
                Summ3NameFont,
                Summ3Font,
                Summ4NameFont,
                Summ4Font,
                ChangeFont,
                ChangeSumFont,
                Tax1NameFont,
                tax1TurnOverFont,
                Tax1rateFont,
                Tax1SumFont,
                Tax2NameFont,
                tax2TurnOverFont,
                Tax2rateFont,
                Tax2SumFont,
                Tax3NameFont,
                tax3TurnOverFont,
                Tax3rateFont,
                Tax3SumFont,
                Tax4NameFont,
                tax4TurnOverFont,
                Tax4rateFont,
                Tax4SumFont,
                SubTotalFont,
                SubTotalSumFont,
                DiscountOnCheckFont,
                DiscountOnCheckSumFont,
                textSymbolNumber,
                TotalSymbolNumber,
                Summ1SymbolNumber,
                Summ2SymbolNumber,
                Summ3SymbolNumber,
                Summ4SymbolNumber,
                ChangeSymbolNumber,
                Tax1NameSymbolNumber,
                tax1TurnOverSymbolNumber,
                Tax1rateSymbolNumber,
                Tax1SumSymbolNumber,
                Tax2NameSymbolNumber,
                tax2TurnOverSymbolNumber,
                Tax2rateSymbolNumber,
                Tax2SumSymbolNumber,
                Tax3NameSymbolNumber,
                tax3TurnOverSymbolNumber,
                Tax3rateSymbolNumber,
                Tax3SumSymbolNumber,
                Tax4NameSymbolNumber,
                tax4TurnOverSymbolNumber,
                Tax4rateSymbolNumber,
                Tax4SumSymbolNumber,
                SubTotalSymbolNumber,
                DiscountOnCheckSymbolNumber,
                DiscountOnCheckSumSymbolNumber,
                TextOffset,
                TotalOffset,
                TotalSumOffset,
                Summ1NameOffset,
                Summ1Offset,
                Summ2NameOffset,
                Summ2Offset,
                Summ3NameOffset,
                Summ3Offset,
                Summ4NameOffset,
                Summ4Offset,
                ChangeOffset,
                ChangeSumOffset,
                Tax1NameOffset,
                tax1TurnOverOffset,
                Tax1rateOffset,
                Tax1SumOffset,
                Tax2NameOffset,
                tax2TurnOverOffset,
                Tax2rateOffset,
                Tax2SumOffset,
                Tax3NameOffset,
                tax3TurnOverOffset,
                Tax3rateOffset,
                Tax3SumOffset,
                Tax4NameOffset,
                tax4TurnOverOffset,
                Tax4rateOffset,
                Tax4SumOffset,
                SubTotalOffset,
                SubTotalSumOffset,
                DiscountOnCheckOffset,
                DiscountOnCheckSumOffset});
}

// From here on each method only returns the NotSupported result; no member is checked and no
// command is built.
int32_t TFiscalPrinter::OpenFiscalSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::OpenStandardFiscalSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::RegistrationOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::StandardRegistrationOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::ChargeOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::StandardChargeOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::DiscountOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::StandardDiscountOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::CloseCheckOnSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::StandardCloseCheckOnSlipDocument() {
  return NotSupported();
}
// Unlike ConfigureGeneralSlipDocument above, this one sends no settings.
int32_t TFiscalPrinter::ConfigureSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::ConfigureStandardSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::ClearSlipDocumentBuffer() {
  return NotSupported();
}
int32_t TFiscalPrinter::ClearSlipDocumentBufferString() {
  return NotSupported();
}
int32_t TFiscalPrinter::FillSlipDocumentWithUnfiscalInfo() {
  return NotSupported();
}
int32_t TFiscalPrinter::PrintSlipDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::EjectSlipDocument() {
  return NotSupported();
}
