// Every device table to a CSV table file and back, without a window: the
// firmware updaters keep the tables across an update this way.

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/LangUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"
#include "settings/PrinterTable.h"
#include "settings/PrinterTableFormat.h"

namespace {

constexpr int32_t kNoSuchTable = 93;
// The table number is one byte.
constexpr int32_t kLastTable = 255;

// An integer cell's text as the export writes it: decimal digits, below 2^32.
bool IsCellNumber(const std::string& Text) {
  if (Text.empty()) return false;
  uint64_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return false;
  }
  return true;
}

}  // namespace

int32_t TFiscalPrinter::ReadTableList(TPrinterTables& Tables) {
  ClearResult();
  for (int32_t n = 1; n <= kLastTable; ++n) {
    TableNumber = n;
    GetTableStruct();
    if (ResultCode != 0) break;
    Tables.Add({GetTableName(TableName), n, RowNumber, FieldNumber});
  }
  if (ResultCode != 0 && ResultCode != kNoSuchTable) return ResultCode;
  return 0;
}

int32_t TFiscalPrinter::ExportTables() {
  try {
    return DoExportTables();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::DoExportTables() {
  TPrinterTables tables;
  int32_t r = ReadTableList(tables);
  if (r != 0) return r;
  for (int i = 0; i < tables.Count(); ++i) {
    TPrinterTable& table = tables.Items(i);
    int32_t row = 1, field = 1;
    do {
      RowNumber = row;
      FieldNumber = field;
      TableNumber = table.Number();
      GetLogger().Debug(fmt::format("ReadTable {} {} {}", table.Number(), row, field));
      r = ReadTable();
      if (r != 0) return r;
      TFieldRec rec;
      rec.Table = table.Number();
      rec.Row = row;
      rec.Number = field;
      rec.Name = GetTableName(FieldName);
      rec.Size = FieldSize;
      rec.FieldType = FieldType ? 1 : 0;
      rec.MinValue = static_cast<uint32_t>(MinValueOfField);
      rec.MaxValue = static_cast<uint32_t>(MaxValueOfField);
      table.Fields().Add(rec).Value = ValueOfFieldString;
      if (++row > table.RowCount()) {
        row = 1;
        ++field;
      }
    } while (field <= table.FieldCount());
  }
  TCsvPrinterTableFormat().SaveToFile(FileName, tables);
  return ClearResult();
}

int32_t TFiscalPrinter::ImportTables() {
  try {
    return DoImportTables();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::DoImportTables() {
  // The file is read before the device is asked anything: a FIFO, a device
  // or a folder in its place is refused with nothing sent. A missing file
  // still reads the table list and writes nothing.
  std::string data;
  const bool exists = ReadTableFile(FileName, data);
  TPrinterTables tables;
  int32_t r = ReadTableList(tables);
  if (r != 0) return r;
  GetLogger().Debug("Import tables from " + FileName);
  if (exists) TCsvPrinterTableFormat::LoadFromData(data, tables);
  GetLogger().Debug(fmt::format("Tables count = {}", tables.Count()));
  // A table whose writing ended early does not stop the others; the first
  // such end is the result.
  int32_t first = 0;
  std::string firstText;
  for (int i = 0; i < tables.Count(); ++i) {
    const TPrinterTable& table = tables.Items(i);
    if (!table.Selected) continue;
    r = WriteTableFields(table);
    if (r != 0 && first == 0) {
      first = r;
      firstText = ResultCodeDescription;
    }
  }
  if (first == 0) return ClearResult();
  ResultCode = first;
  ResultCodeDescription = firstText;
  return first;
}

int32_t TFiscalPrinter::WriteTableFields(const TPrinterTable& Table) {
  // The first cell refused here, which the import then answers.
  int32_t refused = 0;
  std::string refusedText;
  auto result = [&](int32_t End) {
    if (refused == 0) return End;
    ResultCode = refused;
    ResultCodeDescription = refusedText;
    return refused;
  };
  const TFields& fields = Table.Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    const TField& cell = fields.Items(i);
    TableNumber = cell.Table();
    RowNumber = cell.Row();
    FieldNumber = cell.Number();
    const int32_t r = ReadTable();
    std::string current;
    if (r == 0)
      current = ValueOfFieldString;
    else if (r > 0)
      current = fmt::format("{} {} {}", GetRes("Ошибка чтения"), ResultCode, ResultCodeDescription);
    else
      return result(r);
    if (current == cell.Value) continue;
    // The passwords never reach the log.
    const bool secret = IsSecretTableField(cell.Table(), cell.Number());
    // The device's structure tells an integer field, whatever the file says;
    // its value is sent as a number, so a text that is none would go as a
    // made-up one.
    const bool integer = (r == 0 || ReadFieldStruct() == 0) && !FieldType;
    if (integer && !IsCellNumber(cell.Value)) {
      const std::string text = FieldValueErrorText(secret ? std::string("**") : cell.Value);
      GetLogger().Error(fmt::format("Error writing table {}, {}", E_INVALIDPARAM, text));
      if (refused == 0) {
        refused = E_INVALIDPARAM;
        refusedText = text;
      }
      continue;
    }
    ValueOfFieldString = cell.Value;
    GetLogger().Debug(
        fmt::format("WriteTable {}, {}, {}, {}, {}", cell.Table(), cell.Row(), cell.Number(),
                    secret ? std::string("**")
                           : std::to_string(static_cast<int32_t>(LeadingInteger64(cell.Value))),
                    secret ? std::string("**") : cell.Value));
    const int32_t w = WriteTable();
    if (w == -1) return result(w);
    if (w != 0)
      GetLogger().Error(fmt::format("Error writing table {}, {}", w, ResultCodeDescription));
  }
  return result(0);
}
