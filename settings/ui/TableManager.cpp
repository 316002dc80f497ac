/*
 * Reads, compares and writes the device's settings tables through the driver, and loads or saves
 * them as files. ReadTableDefs fills Tables with the table sizes, the read methods fill the cells
 * of those tables, and WriteSelected sends the cells back and collects refusals in TableReport.
 * Driver calls work on its current table, row and field, so these are set before each read or
 * write. In the long loops false means that the user stopped, while failing interface calls raise.
 */
#include "settings/ui/TableManager.h"

#include <fmt/format.h>

#include <QApplication>
#include <QWindow>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ui/fmuProgress.h"
#include "foundation/untUtil.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/UiText.h"

namespace {

// GetTableStruct's answer that ends the listing normally; other nonzero codes are shown to the
// user.
constexpr int32_t kNoSuchTable = 93;
// The table number is one byte: a device that never answers 93 ends there.
constexpr int32_t kLastTable = 255;

}  // namespace

TTableManager::TTableManager(ComPtr<ITableWriter> ADriver)
    : Driver(std::move(ADriver)), Progress(std::make_unique<TfmProgress>()) {
  Formats.Add<TCsvPrinterTableFormat>();
  Formats.Add<TIniPrinterTableFormat>();
}

TTableManager::~TTableManager() = default;

int32_t TTableManager::ResultCode() {
  int32_t code = 0;
  OleCheck(Driver->Get_ResultCode(&code));
  return code;
}

std::string TTableManager::ResultCodeDescription() {
  std::string text;
  OleCheck(Driver->Get_ResultCodeDescription(&text));
  return text;
}

// The description is the driver's latest one, so no other driver call may come between the failing
// call and this check.
void TTableManager::Check(int32_t Code) {
  if (Code != 0) RaiseError(Code, ResultCodeDescription());
}

void TTableManager::StartProgress(const std::string& Text, int Max) {
  Progress->StartProgress(Q(GetRes(Text)), Max);
  if (QWidget* owner = velkor::ui::FindWindow(ParentWnd)) {
    // Asking for winId forces a native window, without which windowHandle can be null. The
    // transient parent ties the progress window to the caller's window.
    owner->winId();
    if (owner->windowHandle() && Progress->windowHandle())
      Progress->windowHandle()->setTransientParent(owner->windowHandle());
  }
}

void TTableManager::StopProgress() {
  Progress->StopProgress();
}

// True means carry on. A "No" clears StopFlag, otherwise the question would return at the next
// step.
bool TTableManager::CheckStopFlag() {
  if (!Progress->StopFlag) return true;
  const int answer = velkor::ui::MessageBox({Progress.get(), Q(GetRes("Прервать выполнение ?")),
                                             Q(GetRes("Ostvel")), QMessageBox::Warning,
                                             QMessageBox::Yes | QMessageBox::No});
  if (answer == velkor::ui::mrYes) return false;
  Progress->StopFlag = false;
  return true;
}

// Code and text both come from the driver's last result, so call it before any further driver
// request. True means the user wants to continue, which most callers take as a retry.
bool TTableManager::ShowError() {
  const std::string text = fmt::format("{}: ({}) {}\r\n{}", GetRes("Ошибка"), ResultCode(),
                                       ResultCodeDescription(), GetRes("Продолжить выполнение ?"));
  return velkor::ui::MessageBox({QApplication::activeWindow(), Q(text), Q(GetRes("Ostvel")),
                                 QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No}) ==
         velkor::ui::mrYes;
}

// Tables are expected to be numbered without gaps from 1, since the first 93 ends the list: with
// three tables, n reaches 4 and the method returns true. On false, the tables found so far stay in
// the list.
bool TTableManager::ReadTableDefs() {
  Tables.Clear();
  int32_t n = 1;
  while (n <= kLastTable) {
    if (!CheckStopFlag()) return false;
    OleCheck(Driver->Set_TableNumber(n));
    int32_t r = 0;
    OleCheck(Driver->GetTableStruct(&r));
    if (r == kNoSuchTable) return true;
    if (r != 0) {
      if (!ShowError()) return false;
      // n has not moved, so the same table is asked for again.
      continue;
    }
    std::string name;
    int32_t rows = 0, fields = 0;
    OleCheck(Driver->Get_TableName(&name));
    OleCheck(Driver->Get_RowNumber(&rows));
    OleCheck(Driver->Get_FieldNumber(&fields));
    Tables.Add({GetTableName(Trim2(name)), n, rows, fields});
    ++n;
  }
  return true;
}

// Goes down the rows of one field before taking the next. Two rows and three fields give (1,1),
// (2,1), (1,2) and so on, written as row, field. A failed read moves neither counter, so
// continuing repeats the same cell.
bool TTableManager::ReadFields(TPrinterTable& Table) {
  Table.Fields().Clear();
  int32_t row = 1, field = 1;
  do {
    if (!CheckStopFlag()) return false;
    OleCheck(Driver->Set_RowNumber(row));
    OleCheck(Driver->Set_FieldNumber(field));
    OleCheck(Driver->Set_TableNumber(Table.Number()));
    int32_t r = 0;
    OleCheck(Driver->ReadTable(&r));
    if (r != 0) {
      if (!ShowError()) {
        Progress->StepProgress();
        return false;
      }
    } else {
      TFieldRec rec;
      rec.Table = Table.Number();
      rec.Row = row;
      rec.Number = field;
      VARIANT_BOOL isString = VARIANT_FALSE;
      int32_t min = 0, max = 0;
      OleCheck(Driver->Get_FieldName(&rec.Name));
      rec.Name = GetTableName(Trim2(rec.Name));
      OleCheck(Driver->Get_FieldSize(&rec.Size));
      OleCheck(Driver->Get_FieldType(&isString));
      OleCheck(Driver->Get_MINValueOfField(&min));
      OleCheck(Driver->Get_MAXValueOfField(&max));
      rec.FieldType = isString != VARIANT_FALSE ? 1 : 0;
      // The driver returns signed numbers for unsigned limits; the cast turns -1 into 4294967295.
      rec.MinValue = static_cast<uint32_t>(min);
      rec.MaxValue = static_cast<uint32_t>(max);
      TField& cell = Table.Fields().Add(rec);
      // The value goes straight into the stored cell, since rec has already been added.
      OleCheck(Driver->Get_ValueOfFieldString(&cell.Value));
      if (++row > Table.RowCount()) {
        row = 1;
        ++field;
      }
    }
    Progress->StepProgress();
  } while (field <= Table.FieldCount());
  return true;
}

bool TTableManager::ReadTable(TPrinterTable& Table) {
  StartProgress("Чтение таблицы", Table.RowCount() * Table.FieldCount());
  // Closes the progress window on each way out, including an error raised by OleCheck.
  struct TStop {
    TTableManager& M;
    ~TStop() { M.StopProgress(); }
  } stop{*this};
  return ReadFields(Table);
}

// One step per cell: selected tables of 2 by 3 and 1 by 4 give 10. Zero lets the callers finish
// without opening a progress window.
int TTableManager::StepsOfSelected() const {
  int steps = 0;
  for (int i = 0; i < Tables.Count(); ++i)
    if (Tables.Items(i).Selected)
      steps += Tables.Items(i).RowCount() * Tables.Items(i).FieldCount();
  return steps;
}

bool TTableManager::ReadSelected() {
  // Read before the old header is cleared, so an error here leaves the previous lines in place.
  const std::string header = ReadTablesHeader();
  Tables.Header.clear();
  for (size_t start = 0; start < header.size();) {
    const size_t end = header.find("\r\n", start);
    // On the last line without a break, end is npos and substr takes all that remains. After a
    // final break start equals the size, so no empty line is added.
    Tables.Header.push_back(header.substr(start, end - start));
    start = end == std::string::npos ? header.size() : end + 2;
  }
  const int steps = StepsOfSelected();
  if (steps == 0) return true;
  StartProgress("Чтение таблиц", steps);
  struct TStop {
    TTableManager& M;
    ~TStop() { M.StopProgress(); }
  } stop{*this};
  bool result = true;
  for (int i = 0; i < Tables.Count() && result; ++i)
    if (Tables.Items(i).Selected) result = ReadFields(Tables.Items(i));
  return result;
}

// The report covers this run alone. Cells the device refuses go into it and do not make the result
// false, so callers must look at both.
bool TTableManager::WriteSelected() {
  TableReport.Clear();
  const int steps = StepsOfSelected();
  if (steps == 0) return true;
  StartProgress("Запись таблиц", steps);
  struct TStop {
    TTableManager& M;
    ~TStop() { M.StopProgress(); }
  } stop{*this};
  bool result = true;
  for (int i = 0; i < Tables.Count() && result; ++i)
    if (Tables.Items(i).Selected) result = WriteFields(Tables.Items(i));
  return result;
}

// Reads each cell first and writes only where the device's value differs. The index moves on only
// when a cell is equal or its write is settled, so a retry repeats the read as well.
bool TTableManager::WriteFields(TPrinterTable& Table) {
  for (int i = 0; i < Table.Fields().Count();) {
    const TField& cell = Table.Fields().Items(i);
    if (!CheckStopFlag()) return false;
    OleCheck(Driver->Set_TableNumber(cell.Table()));
    OleCheck(Driver->Set_RowNumber(cell.Row()));
    OleCheck(Driver->Set_FieldNumber(cell.Number()));
    int32_t r = 0;
    OleCheck(Driver->ReadTable(&r));
    std::string current;
    if (r == 0) {
      OleCheck(Driver->Get_ValueOfFieldString(&current));
    } else {
      // A read refused or failed: its text stands for the value, so the
      // write goes ahead and the report tells why nothing was read.
      current =
          fmt::format("{} {} {}", GetRes("Ошибка чтения"), ResultCode(), ResultCodeDescription());
      // Only negative codes stop to ask; a positive one goes on to the write without a question.
      if (r < 0 && !ShowError()) return false;
    }
    if (current == cell.Value) {
      Progress->StepProgress();
      ++i;
      continue;
    }
    OleCheck(Driver->Set_ValueOfFieldString(cell.Value));
    int32_t w = 0;
    OleCheck(Driver->WriteTable(&w));
    // -1 is put to the user as a retry, while other nonzero codes are recorded and the loop goes
    // on to the next cell.
    if (w == -1) {
      if (!ShowError()) return false;
      continue;  // the same cell again
    }
    Progress->StepProgress();
    if (w != 0) {
      TTableReportItem& item = TableReport.Add();
      item.TableNumber = cell.Table();
      item.RowNumber = cell.Row();
      item.FieldNumber = cell.Number();
      item.CurrentValue = current;
      item.NewValue = cell.Value;
      // WriteTable was the last driver request, so the description still belongs to this cell's
      // write.
      item.ErrorText = fmt::format("{} ({})", ResultCodeDescription(), w);
    }
    ++i;
  }
  return true;
}

void TTableManager::ReadField(TField& Field) {
  OleCheck(Driver->Set_RowNumber(Field.Row()));
  OleCheck(Driver->Set_TableNumber(Field.Table()));
  OleCheck(Driver->Set_FieldNumber(Field.Number()));
  int32_t r = 0;
  OleCheck(Driver->ReadTable(&r));
  Check(r);
  std::string value;
  OleCheck(Driver->Get_ValueOfFieldString(&value));
  // Strips spaces at both ends: in "  12 " first is 2 and last is 3, so two characters remain. A
  // value of spaces alone becomes empty.
  const size_t first = value.find_first_not_of(' ');
  const size_t last = value.find_last_not_of(' ');
  Field.Value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

void TTableManager::WriteField(TField& Field, const std::string& Value) {
  OleCheck(Driver->Set_RowNumber(Field.Row()));
  OleCheck(Driver->Set_TableNumber(Field.Table()));
  OleCheck(Driver->Set_FieldNumber(Field.Number()));
  OleCheck(Driver->Set_ValueOfFieldString(Value));
  int32_t w = 0;
  OleCheck(Driver->WriteTable(&w));
  Check(w);
  // Reached only after a successful write, so a refused value leaves the field as it was.
  Field.Value = Value;
}

void TTableManager::InitTables() {
  int32_t r = 0;
  OleCheck(Driver->InitTable(&r));
  Check(r);
}

void TTableManager::LoadFromFile(const std::string& AFileName, int Index) {
  Formats.Items(Index).LoadFromFile(AFileName, Tables);
  // Set after the load, so an error keeps the former name.
  FileName = AFileName;
}

void TTableManager::SaveToFile(const std::string& AFileName, int Index) {
  Formats.Items(Index).SaveToFile(AFileName, Tables);
  FileName = AFileName;
}

// The parts are joined as they are, so each FilterString must bring its own separator. They follow
// the index order that LoadFromFile and SaveToFile use.
std::string TTableManager::FileFilter() const {
  std::string filter;
  for (int i = 0; i < Formats.Count(); ++i) filter += Formats.Items(i).FilterString();
  return filter;
}

std::string TTableManager::GetExtension(int Index) const {
  return Formats.Items(Index).Extension();
}

// Looks at cells, not tables: a list whose tables hold no cells counts as empty, as it does after
// ClearFields.
bool TTableManager::IsEmpty() const {
  for (int i = 0; i < Tables.Count(); ++i)
    if (Tables.Items(i).Fields().Count() > 0) return false;
  return true;
}

void TTableManager::ClearFields() {
  for (int i = 0; i < Tables.Count(); ++i) Tables.Items(i).Fields().Clear();
}

// Also replaces FileName with the description and serial number, joined by an underscore. Both
// device requests must succeed first, so a failure leaves the name alone.
std::string TTableManager::ReadTablesHeader() {
  int32_t r = 0;
  OleCheck(Driver->GetDeviceMetrics(&r));
  Check(r);
  OleCheck(Driver->GetECRStatus(&r));
  Check(r);
  std::string description, serial, version;
  int32_t build = 0;
  TDateTime softDate = 0;
  OleCheck(Driver->Get_UDescription(&description));
  OleCheck(Driver->Get_SerialNumber(&serial));
  OleCheck(Driver->Get_ECRSoftVersion(&version));
  OleCheck(Driver->Get_ECRBuild(&build));
  OleCheck(Driver->Get_ECRSoftDate(&softDate));
  FileName = description + "_" + serial;
  // Taken once, so the date and the time belong to the same moment even around midnight.
  const TDateTime now = Now();
  return fmt::format("{}: {}\r\n", GetRes("Ostvel"), DriverFileName) +
         fmt::format("{}: {}; №{}\r\n", GetRes("Модель"), description, serial) +
         fmt::format("{}: {}.{} ({})\r\n", GetRes("Версия ПО"), version, build,
                     DateToStr(softDate)) +
         fmt::format("{}: {} {}\r\n", GetRes("Текущая дата"), DateToStr(now), TimeToStr(now));
}
