/*
 * Collects everything the device reports into one long text. The button hands FListing a function
 * that writes the sections one after another, each asking the driver for its own data before
 * printing it. Driver results go mostly through FListing's Check, while AddTable returns its codes
 * so that AddTables can tell the end of the table list from an error. The sections share one
 * driver object whose properties serve both as inputs and as answers, so the order of setters,
 * commands and getters matters throughout. The finished memo can be saved to a text file.
 */
#include "testapp/fmuFullStatus.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/FileUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/TextEncoding.h"
#include "platform/com/HResult.h"
#include "platform/ui/FileDialogs.h"
#include "testapp/MemoReport.h"
#include "testapp/fmuDeviceStatus.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fullreport {
namespace {

constexpr int kPairWidth = 24;
constexpr int kFlagWidth = 33;
constexpr int kSeparatorLength = 52;
constexpr int kRegisterNameWidth = 44;
// The device's answer for a table it does not have: the end of the list.
constexpr int kNoSuchTable = 93;
// Model parameter: the device speaks the cash-core protocol.
constexpr int kParamCashCore = 28;

// The report's lines in its widths.
class TReport : public TStatusReport {
 public:
  // Fixes the three widths in one place, so the sections can each make their own TReport on the
  // same memo report and still line up.
  explicit TReport(TMemoReport& R) : TStatusReport(R, {kPairWidth, kFlagWidth, kSeparatorLength}) {}
};

}  // namespace
}  // namespace fullreport

TfmFullStatus::TfmFullStatus(QWidget* Parent) : TPage(Parent), FListing(*this, true) {
  setObjectName("fmFullStatus");
  setWindowTitle(ResText("Полное состояние"));

  Memo = NewReportMemo(this, true);

  btnFullEcrStatus = FormButton(this, "btnFullEcrStatus", "Получить");
  btnInterrupt = FormButton(this, "btnInterrupt", "Прервать");
  btnSaveToFile = FormButton(this, "btnSaveToFile", "Сохранить");
  btnSaveToFile->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  // FListing is constructed in the initializer list, before the memo and the button exist, so they
  // are handed to it here.
  FListing.Attach(Memo, btnInterrupt);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnFullEcrStatus, btnInterrupt, btnSaveToFile}) {
    b->setMinimumWidth(120);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);
  QWidget::setTabOrder(Memo, btnFullEcrStatus);
  QWidget::setTabOrder(btnFullEcrStatus, btnInterrupt);
  QWidget::setTabOrder(btnInterrupt, btnSaveToFile);

  using velkor::ui::OnEvent;
  OnEvent(btnFullEcrStatus, &QPushButton::clicked, this, [this] { btnFullEcrStatusClick(); });
  OnEvent(btnInterrupt, &QPushButton::clicked, this, [this] { btnInterruptClick(); });
  OnEvent(btnSaveToFile, &QPushButton::clicked, this, [this] { btnSaveToFileClick(); });
}

void TfmFullStatus::btnFullEcrStatusClick() {
  FListing.Run([this](TMemoReport& R) {
    fullreport::TReport r(R);
    TDriver& d = Driver();
    r.Header("Полное состояние");
    // Each section repeats the requests it depends on, so the sections do not rely on data left by
    // the one before; the device metrics, for example, are requested three times in a full report.
    AddLongStatus(R, d);
    AddShortStatus(R, d);
    AddDeviceMetrics(R, d);
    AddTables(R, d);
    AddCashRegisters(R, d);
    AddOperationRegisters(R, d);
    r.Separator();
  });
}

void TfmFullStatus::btnInterruptClick() {
  FListing.Stop();
}

void TfmFullStatus::btnSaveToFileClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgSave";
  request.Save = true;
  request.Filter =
      ResText("Текстовые файлы (*.txt)") + "|*.txt|" + ResText("Все файлы (*.*)") + "|*.*";
  if (!velkor::ui::RunFileDialog(request)) return;
  SaveReportMemo(Memo, request.FileName.toStdString());
}

void TfmFullStatus::AddLongStatus(TMemoReport& R, TDriver& D) {
  fullreport::TReport r(R);
  FListing.Check(D.GetDeviceMetrics());
  FListing.Check(D.GetECRStatus());
  // The number selects which model parameter the next call reads, so it has to be set before
  // ReadModelParamValue.
  D.Set_ModelParamNumber(fullreport::kParamCashCore);
  FListing.Check(D.ReadModelParamValue());
  bool cashCore = false;
  try {
    cashCore = D.Get_ModelParamValue().AsBool();
  } catch (const EOleSysError&) {
    // A value that is no truth: not the cash core.
  }
  // From here on two switches shape the section: capFN leaves out the serial number and the lines
  // marked ФП, and cashCore adds extra ones. The extended flags and the two damage flags need
  // cashCore set and capFN clear.
  const bool capFN = D.CapFN();

  r.Header("Запрос состояния:");
  r.Mode(D, " ");
  r.Separator();
  r.SoftVersions(D, capFN, DateTimeToStr);
  r.AdvancedMode(D);
  r.Numbers(D);
  r.Pair("Интерфейс подключения", D.Get_PortNumber());
  r.Sessions(D, capFN);
  r.Pair("Дата", DateTimeToStr(D.Get_Date()));
  r.Pair("Время", DateTimeToStr(D.Get_Time()));
  if (!capFN) r.Pair("Заводской номер", untTestUtils::EmptyToNotEntered(D.Get_SerialNumber()));
  r.Pair("ИНН", untTestUtils::EmptyToNotSet(D.Get_INN()));
  r.Flags(D, capFN);
  r.Separator();
  if (!capFN) {
    const int fmFlags = D.Get_FMFlags();
    // The flags are printed in hexadecimal, padded to two digits, and then in decimal: a value of
    // 10 gives "0Ah, 10".
    r.Pair("Флаги ФП", fmt::format("{:02X}h, {}", fmFlags, fmFlags));
    if (cashCore) {
      const int fmFlagsEx = D.Get_FMFlagsEx();
      r.Pair("Доп. Флаги ФП", fmt::format("{:02X}h, {}", fmFlagsEx, fmFlagsEx));
    }
  }
  r.Separator();
  if (!capFN)
    for (const TStatusFlag& f : FMStatusFlags(D)) r.Flag(f.Label, f.Value);
  if (cashCore) {
    // Unlike the two flags below it, this one depends on cashCore alone and is printed with capFN
    // set as well.
    r.Flag("Режим АСПД", D.Get_IsASPDMode() != 0);
    if (!capFN) {
      r.Flag("Повреждены 3 или более записей", D.Get_IsCorruptedFMRecords() != 0);
      r.Flag("Повреждена запись фискализации", D.Get_IsCorruptedFiscalizationInfo() != 0);
    }
  }
  r.Separator();
}

void TfmFullStatus::AddShortStatus(TMemoReport& R, TDriver& D) {
  fullreport::TReport r(R);
  FListing.Check(D.GetDeviceMetrics());
  FListing.Check(D.GetShortECRStatus());
  const bool capFN = D.CapFN();

  r.Header("Краткий запрос состояния:");
  r.Mode(D, " ");
  r.Separator();
  r.AdvancedMode(D);
  r.Pair("Количество операций в чеке", D.Get_QuantityOfOperations());
  r.Pair("Напряжение батареи, В", FloatToStr(D.Get_BatteryVoltage()));
  r.Pair("Напряжение источника, В", FloatToStr(D.Get_PowerSourceVoltage()));
  if (!capFN) {
    r.Pair("Ошибка ФП", D.Get_FMResultCode());
    r.Pair("Ошибка ЭКЛЗ", D.Get_EKLZResultCode());
  }
  r.Flags(D, capFN);
  r.Separator();
}

void TfmFullStatus::AddDeviceMetrics(TMemoReport& R, TDriver& D) {
  fullreport::TReport r(R);
  FListing.Check(D.GetDeviceMetrics());
  r.Header("Параметры принтера:");
  r.Pair("Кодовая страница", D.Get_UCodePage(), TStatusReport::kMetricsWidth);
  r.Metrics(D);
}

void TfmFullStatus::AddTables(TMemoReport& R, TDriver& D) {
  fullreport::TReport r(R);
  r.Header("ТАБЛИЦЫ:");
  int code = 0;
  // The number of tables is not asked for; they are tried from 1 upwards until a code other than
  // zero comes back. With three tables, AddTable returns 0 for 1 to 3 and 93 for 4, which ends the
  // loop.
  for (int number = 1; code == 0; ++number) code = AddTable(R, D, number);
  // Code 93 is the normal end of the list and is not reported; any other code that stopped the
  // loop is.
  if (code != fullreport::kNoSuchTable) Check(code);
}

int TfmFullStatus::AddTable(TMemoReport& R, TDriver& D, int Number) {
  fullreport::TReport r(R);
  // The zero is no driver result: the call gives FListing its turn before each table, as the one
  // in the inner loop does before each field.
  FListing.Check(0);
  D.Set_TableNumber(Number);
  if (const int code = D.GetTableStruct(); code != 0) return code;
  // After GetTableStruct these two properties hold the counts of rows and fields, but the loops
  // below set the same properties to address a single cell. The counts must be copied first, or
  // the loop limits would be lost.
  const int rows = D.Get_RowNumber();
  const int fields = D.Get_FieldNumber();
  r.Raw("");
  r.Separator();
  r.Raw(fmt::format(" {} {}. {}. {}:{} {}:{}", GetRes("ТАБЛИЦА"), D.Get_TableNumber(),
                    D.Get_TableName(), GetRes("Рядов"), rows, GetRes("Полей"), fields));
  r.Raw(" " + GetRes("Ряд.Поле. Наименование:Значение"));
  r.Separator();
  for (int row = 1; row <= rows; ++row) {
    D.Set_RowNumber(row);
    for (int field = 1; field <= fields; ++field) {
      FListing.Check(0);
      D.Set_FieldNumber(field);
      if (const int code = D.GetFieldStruct(); code != 0) return code;
      // The name belongs to the answer of GetFieldStruct, so it is taken before ReadTable asks the
      // device for the value.
      const std::string name = D.Get_FieldName();
      if (const int code = D.ReadTable(); code != 0) return code;
      // Row and field are padded to two digits: row 1, field 5 starts with " 01.05. ".
      r.Raw(fmt::format(" {:02}.{:02}. {}:{}", row, field, name, D.Get_ValueOfFieldString()));
    }
    r.Separator();
  }
  return 0;
}

void TfmFullStatus::AddCashRegisters(TMemoReport& R, TDriver& D) {
  ListCashRegisters(FListing, R, D, fullreport::kRegisterNameWidth);
}

void TfmFullStatus::AddOperationRegisters(TMemoReport& R, TDriver& D) {
  fullreport::TReport r(R);
  r.Header("ОПЕРАЦИОННЫЕ РЕГИСТРЫ:");
  // Register numbers run from 0 to 255 inclusive, and each one costs a request to the device.
  for (int number = 0; number <= 255; ++number) {
    D.Set_RegisterNumber(number);
    FListing.Check(D.GetOperationReg());
    // A count of whole units: at most 65535, far inside the money range.
    const Currency units = static_cast<Currency>(D.Get_ContentsOfOperationRegister());
    // Currency counts in fractions of a unit, so the whole count is multiplied by the scale;
    // otherwise a count of 12 would be shown as a small fraction.
    r.Raw(RegisterLine(number, D.Get_NameOperationReg(), fullreport::kRegisterNameWidth,
                       D.AmountToStr(units * kCurrencyScale)));
  }
}
