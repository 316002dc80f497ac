// Device tables: one field at a time, by the field's structure, which is
// learned once per connection.

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "engine/FiscalPrinter.h"
#include "engine/PrinterDevice.h"
#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"

namespace {

constexpr int32_t kAdminRow = 30;

// The low 32 bits of LeadingInteger64.
int32_t LeadingInteger(const std::string& Text) {
  return static_cast<int32_t>(static_cast<uint32_t>(LeadingInteger64(Text)));
}

}  // namespace

int64_t LeadingInteger64(const std::string& Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  unsigned base = 10;
  if (i < Text.size() && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint64_t v = 0;  // arithmetic modulo 2^64: no overflow to report
  for (; i < Text.size(); ++i) {
    char c = Text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    v = v * base + digit;
  }
  if (negative) v = 0u - v;
  return static_cast<int64_t>(v);
}

int32_t TFiscalPrinter::Get_ValueOfFieldInteger() {
  int32_t value = LeadingInteger(ValueOfFieldString);
  // The operator passwords and the WiFi password never reach the log.
  if (IsSecretTableField(TableNumber, FieldNumber))
    GetLogger().Debug("ValueOfFieldInteger = **");
  else
    GetLogger().Debug(fmt::format("ValueOfFieldInteger = {}", value));
  return value;
}

void TFiscalPrinter::Set_ValueOfFieldInteger(int32_t Value) {
  ValueOfFieldString = fmt::format("{}", Value);
}

int32_t TFiscalPrinter::ReadFieldStruct() {
  ClearResult();
  TFieldStruct field;
  if (!FindCachedField(TableNumber, FieldNumber, field)) return GetFieldStruct();
  GetLogger().Debug(fmt::format(
      "ReadFieldStruct. Cached struct found T={}, F={}, N={}, S={}, Min={}, Max={}, T={}",
      field.TableNumber, field.FieldNumber, field.FieldName, field.FieldSize, field.MinValue,
      field.MaxValue, field.FieldType ? "True" : "False"));
  FieldName = field.FieldName;
  FieldSize = field.FieldSize;
  MinValueOfField = static_cast<int32_t>(static_cast<uint32_t>(field.MinValue));
  MaxValueOfField = static_cast<int32_t>(static_cast<uint32_t>(field.MaxValue));
  FieldType = field.FieldType;
  return 0;
}

int32_t TFiscalPrinter::GetFieldStruct() {
  return Guarded([&] {
    uint8_t table = GetTableNumber();
    uint8_t field = GetFieldNumber();
    return Send(Code(0x2E) + FPassw() + Code(table) + Code(field));
  });
}

int32_t TFiscalPrinter::GetTableStruct() {
  return Guarded([&] { return Send(Code(0x2D) + FPassw() + Code(GetTableNumber())); });
}

int32_t TFiscalPrinter::ReadTable() {
  int32_t r = ReadFieldStruct();
  if (r != 0) return r;
  // A bad row number is a result code like every other bad property.
  return Guarded([&] {
    uint8_t table = GetTableNumber();
    uint16_t row = GetRowNumber();
    uint8_t field = GetFieldNumber();
    GetLogger().Debug(fmt::format("ReadTable T={}, R={}, F={}", table, row, field));
    return Send(Code(0x1F) + FPassw() + Code(table) + IntToBin(row, 2) + Code(field));
  });
}

int32_t TFiscalPrinter::ReadTable2() {
  return Guarded([&] {
    uint8_t table = GetTableNumber();
    uint16_t row = GetRowNumber();
    return Send(Code(0x1F) + FPassw() + Code(table) + IntToBin(row, 2) +
                Code(static_cast<uint8_t>(FieldNumber & 0xFF)));
  });
}

std::string TFiscalPrinter::GetFieldValue() {
  const size_t size = static_cast<size_t>(std::max(FieldSize, 0));
  if (FieldType) {
    std::string bytes = UnicodeToAnsi(StrToDevice(ValueOfFieldString), CP_ACP);
    bytes.resize(size, '\0');
    return bytes;
  }
  const int32_t value = LeadingInteger(ValueOfFieldString);
  const auto v = static_cast<uint32_t>(value);
  const auto min = static_cast<uint32_t>(MinValueOfField);
  const auto max = static_cast<uint32_t>(MaxValueOfField);
  if (v < min || v > max) RaiseError(E_INVALIDPARAM, FieldValueErrorText(std::to_string(value)));
  return IntToBin(v, static_cast<int>(std::min<size_t>(size, 8)));
}

std::string TFiscalPrinter::FieldValueErrorText(const std::string& Value) const {
  return fmt::format("{} ({}).\r\n{} {}..{}.", GetRes("Неверное значение поля"), Value,
                     GetRes("Допустимые значения"), static_cast<uint32_t>(MinValueOfField),
                     static_cast<uint32_t>(MaxValueOfField));
}

namespace {

// Some firmware builds keep a stale time-zone setting in table 17 that
// overrides the fiscal-storage table's field: it is cleared first.
void FixTimeZoneSetting(TFiscalPrinter& P) {
  P.GetLogger().Debug("Set time zone field: check firmware date");
  TDateTime date = P.GetPrinterDevice().GetECRStatus();
  const TDateTime bad1 = EncodeDate(2025, 7, 21), bad2 = EncodeDate(2025, 8, 14);
  if (std::floor(date) != bad1 && std::floor(date) != bad2) return;
  P.GetLogger().Debug("FW ver: " + DateToStr(date) +
                      " Fix timezone setting, write Table 17.62 = 0");
  P.WriteTableInt(17, 1, 62, 0);
}

}  // namespace

int32_t TFiscalPrinter::WriteTable() {
  return Guarded([&] {
    if (TableNumber == 18 && FieldNumber == 25) FixTimeZoneSetting(*this);
    int32_t r = ReadFieldStruct();
    if (r != 0) return r;
    uint8_t table = GetTableNumber();
    uint16_t row = GetRowNumber();
    uint8_t field = GetFieldNumber();
    r = Send(Code(0x1E) + FPassw() + Code(table) + IntToBin(row, 2) + Code(field) +
             GetFieldValue());
    if (r == 0) UpdatePassword();
    return r;
  });
}

int32_t TFiscalPrinter::WriteTable2() {
  return Guarded([&] {
    uint8_t table = GetTableNumber();
    uint16_t row = GetRowNumber();
    uint8_t field = GetFieldNumber();
    int32_t r = Send(Code(0x1E) + FPassw() + Code(table) + IntToBin(row, 2) + Code(field) +
                     GetFieldValue());
    if (r == 0) UpdatePassword();
    return r;
  });
}

int32_t TFiscalPrinter::InitTable() {
  return Guarded([&] { return Send(Code(0x24) + FPassw()); });
}

void TFiscalPrinter::UpdatePassword() {
  if (TableNumber == kPasswordTable && RowNumber == kAdminRow && FieldNumber == 1)
    FPassword = LeadingInteger(ValueOfFieldString);
}
