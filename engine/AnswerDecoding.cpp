// Answer decoding: the decoder of each command code copies the answer
// fields into the driver state. Offsets count from 0 within the payload (the
// bytes after the command code and the error byte); the amount reader of the
// engine takes 1-based positions.

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "engine/AnswerFields.h"
#include "engine/FiscalPrinter.h"
#include "engine/PrintBufferFilter.h"
#include "foundation/BinUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

using namespace velkor::answer;

namespace {

// Cash registers whose device value is kept in hundredths of the amount.
constexpr std::array<int32_t, 27> kRegistersBy100 = {
    4228, 4229, 4230, 4243, 4256, 4269, 4282, 4283, 4285, 4287, 4289, 4291, 4292, 4293,
    4306, 4319, 4332, 4345, 4346, 4348, 4350, 4352, 4354, 4355, 4357, 4359, 4361};
// Decode1A finds registers by binary search, which needs ascending order; a number out of place
// could be missed, and its amount would come out a hundred times too small.
static_assert(std::is_sorted(kRegistersBy100.begin(), kRegistersBy100.end()));

// Builds a mask with one set flag per byte of Data, so MaskedHex is asked to hide the whole value;
// Decode1F uses it to log secret fields.
std::string Masked(const std::string& Data) {
  return MaskedHex(Data, TByteMask(Data.size(), true));
}

}  // namespace

// Picks the decoder by command code, where two-byte commands arrive as 0xFFxx. Commands with the
// same answer layout share a decoder, such as 0x57, 0x76, 0x85 and 0x8E, which all bring the
// change. A code without a case returns quietly and leaves the driver state as it was, so a new
// command needs its line here before its answer has any effect. Decoders write straight into
// members, and some also read members such as TableNumber or RegisterNumber, so those must still
// describe the command that was answered.
void TFiscalPrinter::DecodeAnswer(uint16_t Code, const std::string& Payload) {
  const std::string& d = Payload;
  // clang-format off
  switch (Code) {
    case 0x01: return Decode01(d);
    case 0x02: return Decode02(d);
    case 0x04: return Decode04(d);
    case 0x05: return Decode05(d);
    case 0x0D: return Decode0D(d);
    case 0x65: return Decode65(d);
    case 0x0F: return Decode0F(d);
    case 0x10: return Decode10(d);
    case 0x11: return Decode11(d);
    case 0x15: return Decode15(d);
    case 0x18: return Decode18(d);
    case 0x1A: return Decode1A(d);
    case 0x1B: return Decode1B(d);
    case 0x1F: return Decode1F(d);
    case 0x26: return Decode26(d);
    case 0x28: return Decode28(d);
    case 0x2D: return Decode2D(d);
    case 0x2E: return Decode2E(d);
    case 0x4B: return Decode4B(d);
    case 0x4F: return Decode4F(d);
    case 0x50:
    case 0x51: return Decode50(d);
    case 0x57:
    case 0x76:
    case 0x85:
    case 0x8E: return Decode85(d);
    case 0x62: return Decode62(d);
    case 0x63: return Decode63(d);
    case 0x64: return Decode64(d);
    case 0x66:
    case 0x67: return Decode66(d);
    case 0x69: return Decode69(d);
    case 0x6A: return Decode6A(d);
    case 0x6B: return Decode6B(d);
    case 0x70:
    case 0x71: return Decode70(d);
    case 0x77:
    case 0xFF4A:
    case 0xFF77: return DecodeFF4A(d);
    case 0x89: return Decode89(d);
    case 0xAB: return DecodeAB(d);
    case 0xAD: return DecodeAD(d);
    case 0xAE: return DecodeAE(d);
    case 0xB1: return DecodeB1(d);
    case 0xB3: return DecodeB3(d);
    case 0xB4: case 0xB5: case 0xB6: case 0xB7:
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: return DecodeB4(d);
    case 0xBD: return DecodeBD(d);
    case 0xC8: return DecodeC8(d);
    case 0xC9: return DecodeC9(d);
    case 0xCC: return DecodeCC(d);
    case 0xCD: return DecodeCD(d);
    case 0xD0: return DecodeD0(d);
    case 0xD1: return DecodeD1(d);
    case 0xD2:
    case 0xD3: return DecodeD2(d);
    case 0xD4: return DecodeD4(d);
    case 0xD5: return DecodeD5(d);
    case 0xD8: return DecodeD8(d);
    case 0xD9: return DecodeD9(d);
    case 0xD6: return DecodeD6(d);
    case 0xD7: return DecodeD7(d);
    case 0xDA: return DecodeDA(d);
    case 0xDB: return DecodeDB(d);
    case 0xE5: return DecodeE5(d);
    case 0xE6: return DecodeE6(d);
    case 0xEA: return DecodeEA(d);
    case 0xEB:
    case 0xEE: return DecodeEB(d);
    case 0xEC: return DecodeEC(d);
    case 0xED: return DecodeED(d);
    case 0xEF: return DecodeEF(d);
    case 0xF0:
    case 0xF1: return DecodeF0(d);
    case 0xF7: return DecodeF7(d);
    case 0xF9: return DecodeF9(d);
    case 0xFC: return DecodeFC(d);
    case 0xFD: return DecodeFD(d);
    case 0xFE: return DecodeFE(d);
    case 0xFF01: return DecodeFF01(d);
    case 0xFF02: return DecodeFF02(d);
    case 0xFF03: return DecodeFF03(d);
    case 0xFF04: return DecodeFF04(d);
    case 0xFF06: return DecodeFF06(d);
    case 0xFF09: return DecodeFF09(d);
    case 0xFF0A: return DecodeFF0A(d);
    case 0xFF0B: return DecodeFF0B(d);
    case 0xFF0E: return DecodeFF0E(d);
    case 0xFF1A: return DecodeFF1A(d);
    case 0xFF30: return DecodeFF30(d);
    case 0xFF31: return DecodeFF31(d);
    case 0xFF32: return DecodeFF32(d);
    case 0xFF34: return DecodeFF34(d);
    case 0xFF36: return DecodeFF36(d);
    case 0xFF38: return DecodeFF38(d);
    case 0xFF39: return DecodeFF39(d);
    case 0xFF3A: return DecodeFF3A(d);
    case 0xFF3B: return DecodeFF3B(d);
    case 0xFF3C: return DecodeFF3C(d);
    case 0xFF3E: return DecodeFF3E(d);
    case 0xFF3F: return DecodeFF3F(d);
    case 0xFF40: return DecodeFF40(d);
    case 0xFF43: return DecodeFF43(d);
    case 0xFF45: return DecodeFF45(d);
    case 0xFF4C: return DecodeFF4C(d);
    case 0xFF51: return DecodeFF51(d);
    case 0xFF52: return DecodeFF52(d);
    case 0xFF53: return DecodeFF53(d);
    case 0xFF61: return DecodeFF61(d);
    case 0xFF63: return DecodeFF63(d);
    case 0xFF65: return DecodeFF65(d);
    case 0xFF67: return DecodeFF67(d);
    case 0xFF68: return DecodeFF68(d);
    case 0xFF69: return DecodeFF69(d);
    case 0xFF70: return DecodeFF70(d);
    case 0xFF71: return DecodeFF71(d);
    case 0xFF72: return DecodeFF72(d);
    case 0xFF74: return DecodeFF74(d);
    case 0xFF75: return DecodeFF75(d);
    case 0xFF76: return DecodeFF76(d);
    case 0xFF78:
    case 0xFF79: return DecodeFF78(d);
    // Answers that carry only the operator number.
    case 0x12: case 0x13: case 0x17: case 0x19: case 0x25: case 0x29: case 0x2A:
    case 0x2B: case 0x2C: case 0x2F: case 0x40: case 0x41: case 0x42: case 0x43:
    case 0x44: case 0x45: case 0x46: case 0x4A: case 0x4C: case 0x4D: case 0x4E:
    case 0x55: case 0x56: case 0x72: case 0x73: case 0x74: case 0x75: case 0x78:
    case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x80:
    case 0x81: case 0x82: case 0x83: case 0x84: case 0x86: case 0x87: case 0x88:
    case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8F: case 0xB0: case 0xC0:
    case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xCB: case 0xDC:
    case 0xDD: case 0xDE: case 0xDF: case 0xE0: case 0xE1: case 0xE2: case 0xE3:
    case 0xE4: case 0xE7: return Decode00(d);
    default:
      return;
  }
  // clang-format on
}

// Returns an empty string for a value that IsValidValue refuses for size 6. Models with
// CapInnLeadingZeros get zeros up to their digit count: 7701234567 with 12 digits becomes
// 007701234567.
std::string TFiscalPrinter::IntToINN(int64_t Value) {
  if (!IsValidValue(Value, 6)) return {};
  const TPrinterModel& model = GetPrinterModelRef();
  if (model.GetCapInnLeadingZeros()) {
    // The clamp keeps a negative digit count away from fmt, which throws on a negative width, and
    // caps the padding at 64.
    return fmt::format("{:0{}d}", Value, std::clamp(model.GetInnDigitCount(), 0, 64));
  }
  return fmt::format("{}", Value);
}

// Same rule as IntToINN, with size 5 and the model's own RNM settings. A number longer than the
// digit count is printed whole, since the width only pads.
std::string TFiscalPrinter::IntToRNM(int64_t Value) {
  if (!IsValidValue(Value, 5)) return {};
  const TPrinterModel& model = GetPrinterModelRef();
  if (model.GetCapRnmLeadingZeros()) {
    return fmt::format("{:0{}d}", Value, std::clamp(model.GetRnmDigitCount(), 0, 64));
  }
  return fmt::format("{}", Value);
}

// Setting a model also puts QuantityFactor back to 1000, so a different factor has to be set after
// this call; DecodeFC ends with it.
void TFiscalPrinter::SetModel(TDeviceModel Model) {
  FModel = Model;
  QuantityFactor = 1000;
}

// Session dates.

namespace {
// The device sends the year without its century, so 24 means 2024. A day, month and year that form
// no date give 0 instead of an error.
TDateTime SessionDate(uint8_t Day, uint8_t Month, uint8_t Year) {
  TDateTime result = 0;
  return DoEncodeDate(Year + 2000, Month, Day, result) ? result : 0;
}
void SplitSessionDate(TDateTime Value, uint8_t& Day, uint8_t& Month, uint8_t& Year) {
  int y = 0, m = 0, d = 0;
  DecodeDate(Value, y, m, d);
  Day = static_cast<uint8_t>(d);
  Month = static_cast<uint8_t>(m);
  // Keeps the year as an offset from 2000 in one byte. The second modulo makes a negative
  // remainder positive: 1999 gives -1, then 255; 2024 gives 24.
  Year = static_cast<uint8_t>(((y - 2000) % 256 + 256) % 256);
}
int32_t SessionYear(TDateTime Value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(Value, y, m, d);
  return y;
}
}  // namespace

TDateTime TFiscalPrinter::Get_FirstSessionDate() {
  return SessionDate(FFirstSessionDay, FFirstSessionMonth, FFirstSessionYear);
}
// Writes the full year and the three date bytes together so that both forms agree; DecodeD2 stores
// its dates through here and the matching setter for the last session.
void TFiscalPrinter::Set_FirstSessionDate(TDateTime Value) {
  FFirstSessionYearFull = SessionYear(Value);
  SplitSessionDate(Value, FFirstSessionDay, FFirstSessionMonth, FFirstSessionYear);
}
TDateTime TFiscalPrinter::Get_LastSessionDate() {
  return SessionDate(FLastSessionDay, FLastSessionMonth, FLastSessionYear);
}
void TFiscalPrinter::Set_LastSessionDate(TDateTime Value) {
  FLastSessionYearFull = SessionYear(Value);
  SplitSessionDate(Value, FLastSessionDay, FLastSessionMonth, FLastSessionYear);
}

// Field-structure cache.

void TFiscalPrinter::AddCachedFieldStruct(int32_t TableNumber_, int32_t FieldNumber_,
                                          const std::string& Name, int32_t Size, int32_t Min,
                                          int32_t Max, bool IsString) {
  // The first description of a table and field pair stays: a second call for the same pair changes
  // nothing, even with other bounds.
  TFieldStruct existing;
  if (FindCachedField(TableNumber_, FieldNumber_, existing)) return;
  GetLogger().Debug(fmt::format("Struct Cached: {}, {} {}, min= {}, max={}, size={}, type={}",
                                TableNumber_, FieldNumber_, Name, Min, Max, Size,
                                IsString ? "True" : "False"));
  TFieldStruct f;
  f.TableNumber = TableNumber_;
  f.FieldNumber = FieldNumber_;
  f.FieldName = Name;
  f.FieldSize = Size;
  // The bounds arrive signed and are widened before the change to unsigned, so -1 is stored as 64
  // set bits.
  f.MinValue = static_cast<uint64_t>(static_cast<int64_t>(Min));
  f.MaxValue = static_cast<uint64_t>(static_cast<int64_t>(Max));
  f.FieldType = IsString;
  FCachedFieldStruct.push_back(std::move(f));
}

// Searches linearly in order of insertion and copies the entry out. Field is written only on a
// match, so the caller must look at the result first.
bool TFiscalPrinter::FindCachedField(int32_t TableNumber_, int32_t FieldNumber_,
                                     TFieldStruct& Field) {
  for (const auto& f : FCachedFieldStruct) {
    if (f.TableNumber == TableNumber_ && f.FieldNumber == FieldNumber_) {
      Field = f;
      return true;
    }
  }
  return false;
}

// Classic answers.

void TFiscalPrinter::Decode00(const std::string& Data) {
  // An empty answer is accepted here and leaves the operator number from before, unlike Decode28,
  // which demands the byte.
  if (!Data.empty()) OperatorNumber = Byte(Data, 0);
}

void TFiscalPrinter::Decode01(const std::string& Data) {
  CheckMinLength(Data, 2);
  // Two bytes, low byte first: 0x02 0x01 gives 258.
  DataBlockNumber = static_cast<uint16_t>(LE(Data, 0, 2));
}

void TFiscalPrinter::Decode02(const std::string& Data) {
  CheckMinLength(Data, 4);
  DeviceCode = Byte(Data, 0);
  DataBlockNumber = static_cast<uint16_t>(LE(Data, 1, 2));
  // Device code 134 has blocks of 248 bytes, the others 32, so DeviceCode must be read before the
  // block.
  DataBlock = Bytes(Data, 3, DeviceCode == 134 ? 248 : 32);
  BlockDataHex = StrToHex(DataBlock);
}

void TFiscalPrinter::Decode0D(const std::string& Data) {
  CheckMinLength(Data, 7);
  RegistrationNumber = Byte(Data, 0);
  FreeRegistration = Byte(Data, 1);
  SessionNumber = static_cast<uint16_t>(LE(Data, 2, 2));
  // Str2Date counts from 1 like BinToAmount, so position 5 is offset 4 and the date ends at offset
  // 6, the last of the seven bytes.
  FECRDate = Str2Date(Data, 5);
}

void TFiscalPrinter::Decode65(const std::string& Data) {
  Decode0D(Data);
}

void TFiscalPrinter::Decode0F(const std::string& Data) {
  RNM = AnsiText(Trimmed(Data));
}

void TFiscalPrinter::Decode15(const std::string& Data) {
  // On these models the first byte codes a TCP port, not a baud rate; the timeout byte is read the
  // same way in both.
  if (GetPrinterModelRef().GetCapVazuRovo()) return Decode15_VazuRovo(Data);
  CheckMinLength(Data, 2);
  Set_BaudRate(Byte(Data, 0));
  Set_Timeout(static_cast<int32_t>(ByteToTimeout(Byte(Data, 1))));
}

void TFiscalPrinter::Decode15_VazuRovo(const std::string& Data) {
  CheckMinLength(Data, 2);
  Set_TCPPort(DecodeTCPPort(Byte(Data, 0)));
  Set_Timeout(static_cast<int32_t>(ByteToTimeout(Byte(Data, 1))));
}

void TFiscalPrinter::Decode18(const std::string& Data) {
  CheckMinLength(Data, 3);
  OperatorNumber = Byte(Data, 0);
  DocumentNumber = static_cast<int32_t>(LE(Data, 1, 2));
}

void TFiscalPrinter::Decode1A(const std::string& Data) {
  CheckMinLength(Data, 7);
  OperatorNumber = Byte(Data, 0);
  // Position 2 counts from 1, so the amount takes offsets 1 to 6 behind the operator number, which
  // gives the required seven bytes.
  Currency value = BinToAmount(Data, 2, 6);
  // A register value the money type cannot hold fails the command rather
  // than wrapping round.
  if (std::binary_search(kRegistersBy100.begin(), kRegistersBy100.end(), RegisterNumber) &&
      __builtin_mul_overflow(value, 100, &value)) {
    throw EConvertError("Integer overflow");
  }
  ContentsOfCashRegister = value;
}

void TFiscalPrinter::Decode1B(const std::string& Data) {
  CheckMinLength(Data, 3);
  OperatorNumber = Byte(Data, 0);
  FContentsOfOperationRegister = static_cast<uint16_t>(LE(Data, 1, 2));
}

// The answer carries only the value, so its type and length come from FieldType and FieldSize,
// which must already describe this field, as Decode2E leaves them. Text is cut at the first zero
// byte and converted. A number is read low byte first and kept as decimal text, so 0x10 0x27 with
// size 2 gives 10000.
void TFiscalPrinter::Decode1F(const std::string& Data) {
  if (GetPrinterModelRef().GetCapVazuRovo()) return Decode1F_VazuRovo(Data);
  // A negative FieldSize would become a huge size_t; it counts as 0 instead.
  const size_t size = static_cast<size_t>(std::max(FieldSize, 0));
  // Secrecy affects only the log: the caller still gets the real value in ValueOfFieldString.
  const bool secret = IsSecretTableField(TableNumber, FieldNumber);
  if (FieldType) {
    const std::string raw = UpToZero(Bytes(Data, 0, size));
    ValueOfFieldString = DeviceToStr(raw);
    const std::string ansi = UnicodeToAnsi(ValueOfFieldString, CP_ACP);
    GetLogger().Debug(secret ? "ValueOfFieldString.s = (**) " + Masked(ansi)
                             : "ValueOfFieldString.s = (" + ValueOfFieldString + ") " +
                                   StrToHex(ansi));
    return;
  }
  CheckMinLength(Data, size);
  const auto value =
      static_cast<uint32_t>(LE(Data, 0, static_cast<int>(std::min<size_t>(size, 4))));
  ValueOfFieldString = fmt::format("{}", value);
  GetLogger().Debug(secret ? std::string("ValueOfFieldString.i = **")
                           : "ValueOfFieldString.i = " + ValueOfFieldString);
}

void TFiscalPrinter::Decode1F_VazuRovo(const std::string& Data) {
  if (FieldType) {
    // Text on these models is taken from up to 246 bytes whatever FieldSize says; only numbers
    // depend on that size.
    ValueOfFieldString = DeviceToStr(UpToZero(Bytes(Data, 0, 246)));
    return;
  }
  const size_t size = static_cast<size_t>(std::max(FieldSize, 0));
  CheckMinLength(Data, size);
  const auto value =
      static_cast<uint32_t>(LE(Data, 0, static_cast<int>(std::min<size_t>(size, 4))));
  ValueOfFieldString = fmt::format("{}", value);
}

void TFiscalPrinter::Decode26(const std::string& Data) {
  CheckMinLength(Data, 5);
  FPrintWidth = static_cast<uint16_t>(LE(Data, 0, 2));
  FCharWidth = Byte(Data, 2);
  FCharHeight = Byte(Data, 3);
  FFontCount = Byte(Data, 4);
}

// Takes the operator number alone and requires it. The decoders just below pass their data on to
// it because their answers are read the same way.
void TFiscalPrinter::Decode28(const std::string& Data) {
  CheckMinLength(Data, 1);
  OperatorNumber = Byte(Data, 0);
}
void TFiscalPrinter::Decode4F(const std::string& Data) {
  Decode28(Data);
}
void TFiscalPrinter::DecodeD5(const std::string& Data) {
  Decode28(Data);
}
void TFiscalPrinter::DecodeD8(const std::string& Data) {
  Decode28(Data);
}
void TFiscalPrinter::DecodeD9(const std::string& Data) {
  Decode28(Data);
}
void TFiscalPrinter::DecodeF0(const std::string& Data) {
  Decode28(Data);
}

void TFiscalPrinter::Decode2D(const std::string& Data) {
  CheckMinLength(Data, 43);
  // The name fills a fixed 40-byte field; its padding on the right is removed before the text is
  // converted and translated.
  TableName = Translate(DeviceToStr(RightTrimmed(Bytes(Data, 0, 40))));
  RowNumber = static_cast<int32_t>(LE(Data, 40, 2));
  FieldNumber = Byte(Data, 42);
}

// The header is 40 bytes of name, a type byte and a size byte. A number field adds its lower and
// upper bound, each FieldSize bytes long: with size 2 they stand at offsets 42 and 44.
void TFiscalPrinter::Decode2E(const std::string& Data) {
  CheckMinLength(Data, 42);
  FieldName = Translate(DeviceToStr(RightTrimmed(Bytes(Data, 0, 40))));
  FieldType = Byte(Data, 40) != 0;
  FieldSize = Byte(Data, 41);
  // A text field has no bounds: none are left from the field read before.
  MinValueOfField = 0;
  MaxValueOfField = 0;
  if (!FieldType) {
    const size_t size = static_cast<size_t>(FieldSize);
    MinValueOfField = static_cast<int32_t>(LE(Data, 42, FieldSize));
    MaxValueOfField = static_cast<int32_t>(LE(Data, 42 + size, FieldSize));
  }
  // The answer does not name the field, so the cache key is taken from TableNumber and FieldNumber
  // as they stand in the driver.
  AddCachedFieldStruct(TableNumber, FieldNumber, FieldName, FieldSize, MinValueOfField,
                       MaxValueOfField, FieldType);
}

void TFiscalPrinter::Decode4B(const std::string& Data) {
  CheckMinLength(Data, 65);
  OperatorNumber = Byte(Data, 0);
  Price = static_cast<double>(BinToAmount(Data, 2, 5)) / static_cast<double>(kCurrencyScale);
  Department = Byte(Data, 6);
  Tax1 = Byte(Data, 7);
  Tax2 = Byte(Data, 8);
  Tax3 = Byte(Data, 9);
  Tax4 = Byte(Data, 10);
  // The name field is 54 bytes padded with zeros; with 1 + 5 + 5 bytes before it, the answer has
  // 65.
  StringForPrinting = DeviceToStr(UpToZero(Bytes(Data, 11, 54)));
}

void TFiscalPrinter::Decode50(const std::string& Data) {
  CheckMinLength(Data, 3);
  OperatorNumber = Byte(Data, 0);
  DocumentNumber = static_cast<int32_t>(LE(Data, 1, 2));
}
void TFiscalPrinter::Decode70(const std::string& Data) {
  Decode50(Data);
}

void TFiscalPrinter::Decode85(const std::string& Data) {
  CheckMinLength(Data, 6);
  OperatorNumber = Byte(Data, 0);
  Change = BinToAmount(Data, 2, 5);
}

void TFiscalPrinter::Decode62(const std::string& Data) {
  CheckMinLength(Data, 27);
  OperatorNumber = Byte(Data, 0);
  Summ1 = BinToAmount(Data, 2, 8);
  Summ2 = BinToAmount(Data, 10, 6);
  Summ3 = BinToAmount(Data, 16, 6);
  Summ4 = BinToAmount(Data, 22, 6);
}

void TFiscalPrinter::Decode63(const std::string& Data) {
  CheckMinLength(Data, 5);
  OperatorNumber = Byte(Data, 0);
  FTypeOfLastEntryFMEx = Byte(Data, 1);
  // The same byte in two forms: the raw number just above, and here a flag that is true for any
  // nonzero value.
  FTypeOfLastEntryFM = Byte(Data, 1) != 0;
  FECRDate = Str2Date(Data, 3);
}

// The dates stay as raw bytes and are not checked here; Get_FirstSessionDate and
// Get_LastSessionDate turn them into dates when asked.
void TFiscalPrinter::Decode64(const std::string& Data) {
  CheckMinLength(Data, 10);
  FFirstSessionDay = Byte(Data, 0);
  FFirstSessionMonth = Byte(Data, 1);
  FFirstSessionYear = Byte(Data, 2);
  FLastSessionDay = Byte(Data, 3);
  FLastSessionMonth = Byte(Data, 4);
  FLastSessionYear = Byte(Data, 5);
  FirstSessionNumber = static_cast<int32_t>(LE(Data, 6, 2));
  LastSessionNumber = static_cast<int32_t>(LE(Data, 8, 2));
}
void TFiscalPrinter::Decode66(const std::string& Data) {
  Decode64(Data);
}

void TFiscalPrinter::Decode69(const std::string& Data) {
  CheckMinLength(Data, 20);
  // The device's tax-inspector password. It never replaces the operator
  // password the engine sends: that stays the caller's.
  NewPasswordTI = static_cast<uint32_t>(LE(Data, 0, 4));
  RNM.clear();
  RNM = IntToRNM(LE(Data, 4, 5));
  INN = IntToINN(LE(Data, 9, 6));
  SessionNumber = static_cast<uint16_t>(LE(Data, 15, 2));
  FECRDate = Str2Date(Data, 18);
  if (GetPrinterModelRef().GetCapSKNO()) KSAInfo = Trimmed(Bytes(Data, 20, 20));
}

void TFiscalPrinter::Decode6A(const std::string& Data) {
  CheckMinLength(Data, 3);
  OperatorNumber = Byte(Data, 0);
  RecordCount = static_cast<uint16_t>(LE(Data, 1, 2));
}

// FReadErrorDescription decides whether the text goes to ErrorDescription or to
// ResultCodeDescription. The latter is cleared first, so a one-byte answer leaves it empty rather
// than holding the text of an earlier code.
void TFiscalPrinter::Decode6B(const std::string& Data) {
  CheckMinLength(Data, 1);
  ResultCodeDescription.clear();
  if (Data.size() <= 1) return;
  const std::string text = DeviceToStr(UpToZero(Data));
  if (FReadErrorDescription) {
    ErrorDescription = text;
  } else {
    ResultCodeDescription = text;
  }
}

void TFiscalPrinter::Decode89(const std::string& Data) {
  CheckMinLength(Data, 6);
  OperatorNumber = Byte(Data, 0);
  Summ1 = BinToAmount(Data, 2, 5);
}

void TFiscalPrinter::DecodeAB(const std::string& Data) {
  CheckMinLength(Data, 5);
  // Five bytes can exceed 32 bits; the number is kept as decimal text without leading zeros.
  FEKLZNumber = fmt::format("{}", LE(Data, 0, 5));
}

void TFiscalPrinter::DecodeAD(const std::string& Data) {
  // Commands 0xAD, 0xAE and 0xBD have another layout on models with CapSKNO. The branch comes
  // before the length check because the minimum differs: 3 bytes there against 20 here.
  if (GetPrinterModelRef().GetCapSKNO()) return DecodeAD_SKNO(Data);
  CheckMinLength(Data, 20);
  // The connection check reads this answer only to see that it comes.
  if (FCheckEJConnStatus) return;
  // Position 1 is offset 0: this answer has no operator number, and the result takes offsets 0 to
  // 4.
  FLastKPKDocumentResult = BinToAmount(Data, 1, 5);
  FLastKPKYear = Byte(Data, 5);
  FLastKPKMonth = Byte(Data, 6);
  FLastKPKDay = Byte(Data, 7);
  FLastKPKHour = Byte(Data, 8);
  FLastKPKMin = Byte(Data, 9);
  FLastKPKNumber = static_cast<uint32_t>(LE(Data, 10, 4));
  FEKLZNumber = fmt::format("{}", LE(Data, 14, 5));
  FEKLZFlags = Byte(Data, 19);
}

void TFiscalPrinter::DecodeAD_SKNO(const std::string& Data) {
  CheckMinLength(Data, 3);
  SKNOStatus = static_cast<int32_t>(LE(Data, 0, 2));
  SKNOError = Byte(Data, 2);
}

void TFiscalPrinter::DecodeAE(const std::string& Data) {
  if (GetPrinterModelRef().GetCapSKNO()) return DecodeAE_SKNO(Data);
  CheckMinLength(Data, 26);
  SessionNumber = static_cast<uint16_t>(LE(Data, 0, 2));
  Summ1 = BinToAmount(Data, 3, 6);
  Summ2 = BinToAmount(Data, 9, 6);
  Summ3 = BinToAmount(Data, 15, 6);
  Summ4 = BinToAmount(Data, 21, 6);
}

void TFiscalPrinter::DecodeAE_SKNO(const std::string& Data) {
  CheckMinLength(Data, 8);
  // Stored before the date and time are encoded, so the status is new even when one of these fails
  // the command.
  SKNOStatus = static_cast<int32_t>(LE(Data, 0, 2));
  // An invalid date or time fails the command.
  FECRDate = EncodeDate(Byte(Data, 2) + 2000, Byte(Data, 3), Byte(Data, 4));
  FECRTime = EncodeTime(Byte(Data, 5), Byte(Data, 6), Byte(Data, 7), 0);
}

void TFiscalPrinter::DecodeB1(const std::string& Data) {
  CheckMinLength(Data, 18);
  FEKLZVersion = AnsiText(UpToZero(Data));
}

void TFiscalPrinter::DecodeB3(const std::string& Data) {
  CheckMinLength(Data, 1);
  // The data is not cut at a zero byte, unlike the texts around it; it goes from the device's
  // encoding to the system's ANSI code page.
  EKLZData = UnicodeToAnsi(DeviceToStr(Data), CP_ACP);
}

void TFiscalPrinter::DecodeB4(const std::string& Data) {
  CheckMinLength(Data, 16);
  UDescription = AnsiText(UpToZero(Data));
}

void TFiscalPrinter::DecodeBD(const std::string& Data) {
  if (GetPrinterModelRef().GetCapSKNO()) return DecodeBD_SKNO(Data);
  CheckMinLength(Data, 11);
  TransmitStatus = Byte(Data, 0);
  TransmitQueueSize = LE(Data, 1, 4);
  TransmitSessionNumber = LE(Data, 5, 2);
  TransmitDocumentNumber = LE(Data, 7, 4);
}

void TFiscalPrinter::DecodeBD_SKNO(const std::string& Data) {
  CheckMinLength(Data, 14);
  SKNOStatus = static_cast<int32_t>(LE(Data, 0, 2));
  SKNOIdentifier = AnsiText(Rest(Data, 2));
}

void TFiscalPrinter::DecodeC8(const std::string& Data) {
  CheckMinLength(Data, 4);
  FPrintBufferLineNumber = static_cast<uint16_t>(LE(Data, 0, 2));
  LineNumber = static_cast<int32_t>(LE(Data, 2, 2));
}

void TFiscalPrinter::DecodeC9(const std::string& Data) {
  // The answer holds the line alone, without an operator number, so the whole payload goes through
  // the filter.
  StringForPrinting = FilterString(Data, PrintBufferFormat);
}

void TFiscalPrinter::DecodeCC(const std::string& Data) {
  CheckMinLength(Data, 7);
  OperatorNumber = Byte(Data, 0);
  Change = BinToAmount(Data, 2, 5);
  KPKStr = AnsiText(UpToZero(Bytes(Data, 6, 16)));
}

void TFiscalPrinter::DecodeCD(const std::string& Data) {
  CheckMinLength(Data, 10);
  FECRDate = Str2Date(Data, 1);
  FEKLZNumber = fmt::format("{}", LE(Data, 3, 5));
  SessionNumber = static_cast<uint16_t>(LE(Data, 8, 2));
}

void TFiscalPrinter::DecodeD0(const std::string& Data) {
  CheckMinLength(Data, 42);
  OperatorNumber = Byte(Data, 0);
  FECRDate = Str2Date(Data, 2);
  FECRTime = Str2Time(Data, 5);
  SessionNumber = static_cast<uint16_t>(LE(Data, 7, 2));
  FIBMDocumentNumber = static_cast<uint32_t>(LE(Data, 9, 4));
  FIBMLastSaleReceiptNumber = static_cast<uint16_t>(LE(Data, 13, 2));
  FIBMLastBuyReceiptNumber = static_cast<uint16_t>(LE(Data, 15, 2));
  FIBMLastReturnSaleReceiptNumber = static_cast<uint16_t>(LE(Data, 17, 2));
  FIBMLastReturnBuyReceiptNumber = static_cast<uint16_t>(LE(Data, 19, 2));
  FIBMSessionDate.Day = Byte(Data, 21);
  FIBMSessionDate.Month = Byte(Data, 22);
  FIBMSessionDate.Year = Byte(Data, 23);
  FIBMSessionDate.Hour = Byte(Data, 24);
  FIBMSessionDate.Min = Byte(Data, 25);
  FIBMSessionDate.Sec = Byte(Data, 26);
  Summ1 = BinToAmount(Data, 28, 6);
  uint8_t* status[] = {&FIBMStatusByte1, &FIBMStatusByte2, &FIBMStatusByte3, &FIBMStatusByte4,
                       &FIBMStatusByte5, &FIBMStatusByte6, &FIBMStatusByte7, &FIBMStatusByte8};
  // The sum before takes offsets 27 to 32, so the eight status bytes fill 33 to 40 and the flags
  // follow at 41.
  for (size_t i = 0; i < 8; ++i) *status[i] = Byte(Data, 33 + i);
  FIBMFlags = Byte(Data, 41);
  LogIBMStatusBytes(false);
}

void TFiscalPrinter::DecodeD1(const std::string& Data) {
  CheckMinLength(Data, 10);
  OperatorNumber = Byte(Data, 0);
  // The same eight status members and flags as in DecodeD0, but here they come right after the
  // operator number and end at offset 9.
  uint8_t* status[] = {&FIBMStatusByte1, &FIBMStatusByte2, &FIBMStatusByte3, &FIBMStatusByte4,
                       &FIBMStatusByte5, &FIBMStatusByte6, &FIBMStatusByte7, &FIBMStatusByte8};
  for (size_t i = 0; i < 8; ++i) *status[i] = Byte(Data, 1 + i);
  FIBMFlags = Byte(Data, 9);
  LogIBMStatusBytes(true);
}

void TFiscalPrinter::DecodeD2(const std::string& Data) {
  CheckMinLength(Data, 36);
  FirstSessionNumber = static_cast<int32_t>(LE(Data, 0, 2));
  LastSessionNumber = static_cast<int32_t>(LE(Data, 2, 2));
  Set_FirstSessionDate(Str2Date(Data, 5));
  Set_LastSessionDate(Str2Date(Data, 8));
  Summ1 = BinToAmount(Data, 11, 8);
  Summ2 = BinToAmount(Data, 19, 6);
  Summ3 = BinToAmount(Data, 25, 6);
  Summ4 = BinToAmount(Data, 31, 6);
}

void TFiscalPrinter::DecodeD4(const std::string& Data) {
  CheckMinLength(Data, 2);
  MFPStatus = Byte(Data, 0);
  // The two bytes change independently: in the module test, closing the archive sets byte 0 to
  // kMfpArchiveClosed while byte 1 stays kMfpActivated.
  ActivizationStatus = Byte(Data, 1);
}

void TFiscalPrinter::DecodeD6(const std::string& Data) {
  CheckMinLength(Data, 1);
  OperatorNumber = Byte(Data, 0);
  LineData = Rest(Data, 1);
}

void TFiscalPrinter::DecodeD7(const std::string& Data) {
  CheckMinLength(Data, 5);
  OperatorNumber = Byte(Data, 0);
  // Four bytes are read as unsigned and then taken as a signed number, so values from 0x80000000
  // up appear negative: 0xFFFFFFFF becomes -1.
  KPKNumber = static_cast<int32_t>(static_cast<uint32_t>(LE(Data, 1, 4)));
}
void TFiscalPrinter::DecodeDA(const std::string& Data) {
  DecodeD7(Data);
}

void TFiscalPrinter::DecodeDB(const std::string& Data) {
  if (!Data.empty()) OperatorNumber = Byte(Data, 0);
  // Byte 0 is the operator number, so the line starts at offset 1; the answer in DecodeC9 has no
  // such byte and uses another filter.
  StringForPrinting = FilterReportString(Rest(Data, 1), PrintBufferFormat);
}

void TFiscalPrinter::DecodeE5(const std::string& Data) {
  CheckMinLength(Data, 4);
  OperatorNumber = Byte(Data, 0);
  CashAcceptorPollingMode = Byte(Data, 1);
  Poll1 = Byte(Data, 2);
  Poll2 = Byte(Data, 3);
}

void TFiscalPrinter::DecodeE6(const std::string& Data) {
  CheckMinLength(Data, 98);
  OperatorNumber = Byte(Data, 0);
  RegisterNumber = Byte(Data, 1);
  // The 98 bytes hold two header bytes and 24 values of four bytes each. Banknotes must not have
  // more entries than that, or the loop reads past the checked length.
  for (size_t i = 0; i < Banknotes.size(); ++i) {
    Banknotes[i] = static_cast<int32_t>(static_cast<uint32_t>(LE(Data, 2 + 4 * i, 4)));
  }
}

void TFiscalPrinter::DecodeEA(const std::string& Data) {
  CheckMinLength(Data, 3);
  // Packed decimal, two digits per byte: 0x12 0x34 0x56 gives 123456.
  PermitActivizationCode = static_cast<int32_t>(BCDStrToInt2(Bytes(Data, 0, 3)));
}

// Numbers longer than one byte are packed decimal with the high digits first, except the session
// number, which is binary with the low byte first. The taxpayer bytes 00 77 01 23 45 67 give
// 7701234567, kept as a number in ECRINN and as text in INN. Offsets 24 to 29 are not read.
// Command 0xEE shares this decoder because it returns the same report as 0xEB.
void TFiscalPrinter::DecodeEB(const std::string& Data) {
  CheckMinLength(Data, 46);
  FECRDate = Str2DateBCD(Data, 1);
  FECRTime = Str2TimeBCD(Data, 4);
  SerialNumber = AnsiText(Trimmed(Bytes(Data, 6, 12)));
  ECRINN = BCDStrToInt2(Bytes(Data, 18, 6));
  INN = IntToINN(ECRINN);
  SessionNumber = static_cast<uint16_t>(LE(Data, 30, 2));
  MFPNumber = fmt::format("{}", BCDStrToInt2(Bytes(Data, 32, 5)));
  KPKNumber = static_cast<int32_t>(BCDStrToInt2(Bytes(Data, 37, 4)));
  KPKValue = static_cast<int32_t>(BCDStrToInt2(Bytes(Data, 41, 3)));
  ActivizationControlByte = Byte(Data, 44);
  PrepareActivizationRemainCount = Byte(Data, 45);
}

void TFiscalPrinter::DecodeEC(const std::string& Data) {
  CheckMinLength(Data, 1);
  AnswerCode = Byte(Data, 0);
}

void TFiscalPrinter::DecodeED(const std::string& Data) {
  CheckMinLength(Data, 40);
  // All 40 bytes are kept, trailing spaces included, whereas DecodeCC cuts its text at the first
  // zero byte.
  KPKStr = AnsiText(Bytes(Data, 0, 40));
}

void TFiscalPrinter::DecodeEF(const std::string& Data) {
  CheckMinLength(Data, 1);
  CustomerCode = Byte(Data, 0);
}

// The layout depends on the operation, which is taken from OperationType and not from the answer,
// so that member must still belong to this request; values other than 1 and 16 decode nothing.
void TFiscalPrinter::DecodeF7(const std::string& Data) {
  if (OperationType == 1) return DecodeF7_1(Data);
  if (OperationType == 16) return DecodeF7_16(Data);
}

void TFiscalPrinter::DecodeF7_1(const std::string& Data) {
  CheckMinLength(Data, 28);
}

void TFiscalPrinter::DecodeF7_16(const std::string& Data) {
  // RequestType chooses the meaning: 0 brings a line number in one byte, 2 and 3 bring raw data
  // that may be empty, and other values change nothing.
  switch (RequestType) {
    case 0:
      CheckMinLength(Data, 1);
      LineNumber = Byte(Data, 0);
      break;
    case 2:
    case 3:
      LineData = Data;
      break;
    default:
      break;
  }
}

void TFiscalPrinter::DecodeF9(const std::string& Data) {
  CheckMinLength(Data, 2);
  OperatorNumber = Byte(Data, 0);
  FPrinterStatus = Byte(Data, 1);
}

void TFiscalPrinter::DecodeFC(const std::string& Data) {
  CheckMinLength(Data, 6);
  UMajorType = Byte(Data, 0);
  UMinorType = Byte(Data, 1);
  UMajorProtocolVersion = Byte(Data, 2);
  UMinorProtocolVersion = Byte(Data, 3);
  FUModel = Byte(Data, 4);
  UCodePage = Byte(Data, 5);
  // The name has no fixed length: what follows the six header bytes, up to 255, is taken and cut
  // at the first zero byte.
  UDescription = Translate(DeviceToStr(UpToZero(Bytes(Data, 6, 255))));
  // Comes last because the model is worked out from five of the members read above, so they must
  // be set first.
  SetModel(MetricsToModel(FUModel, UMajorType, UMinorType, UMajorProtocolVersion,
                          UMinorProtocolVersion));
}

void TFiscalPrinter::DecodeFD(const std::string& Data) {
  CheckMinLength(Data, 1);
  ReadByte = Byte(Data, 0);
}

void TFiscalPrinter::DecodeFF1A(const std::string& Data) {
  CheckMinLength(Data, 49);
  OperatorNumber = Byte(Data, 0);
  Currency* regs[] = {&RegSaleRec,     &RegBuyRec,     &RegSaleReturnRec,     &RegBuyReturnRec,
                      &RegSaleSession, &RegBuySession, &RegSaleReturnSession, &RegBuyReturnSession};
  // The table order is the order in the answer. Positions count from 1, so register i starts at
  // offset 1 + 6 * i; the eighth covers 43 to 48 and ends the 49 bytes.
  for (int i = 0; i < 8; ++i) *regs[i] = BinToAmount(Data, 2 + 6 * i, 6);
}
