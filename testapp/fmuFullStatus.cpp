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
#include "testapp/fmuDeviceStatus.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

namespace {

constexpr int kPairWidth = 24;
constexpr int kFlagWidth = 33;
constexpr int kSeparatorLength = 52;
constexpr int kRegisterNameWidth = 44;
// The device's answer for a table it does not have: the end of the list.
constexpr int kNoSuchTable = 93;
// Model parameter: the device speaks the cash-core protocol.
constexpr int kParamCashCore = 28;

void Separator(TMemoReport& R) {
  R.AddSeparator(kSeparatorLength);
}

void Pair(TMemoReport& R, const std::string& Label, const std::string& Value) {
  R.AddPair(Label, Value, kPairWidth);
}

void Pair(TMemoReport& R, const std::string& Label, int64_t Value) {
  Pair(R, Label, std::to_string(Value));
}

void Flag(TMemoReport& R, const std::string& Label, bool Value) {
  R.AddFlag(Label, Value, kFlagWidth);
}

// A raw empty line, a separator, the title, a separator.
void Header(TMemoReport& R, const std::string& Title) {
  R.AddRaw("");
  Separator(R);
  R.AddRaw(Title);
  Separator(R);
}

void Flags(TMemoReport& R, TDriver& D, bool CapFN) {
  const int flags = D.Get_ECRFlags();
  Separator(R);
  Pair(R, "Флаги", fmt::format("{:04X}h, {}", flags, flags));
  Separator(R);
  for (const TStatusFlag& f : StatusFlags(D, CapFN)) Flag(R, f.Label, f.Value);
}

}  // namespace

TfmFullStatus::TfmFullStatus(QWidget* Parent) : TPage(Parent), FListing(*this, true) {
  setObjectName("fmFullStatus");
  setWindowTitle(ResText("Полное состояние"));

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetReportFont(Memo);

  btnFullEcrStatus = FormButton(this, "btnFullEcrStatus", "Получить");
  btnInterrupt = FormButton(this, "btnInterrupt", "Прервать");
  btnSaveToFile = FormButton(this, "btnSaveToFile", "Сохранить");
  btnSaveToFile->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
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
    TDriver& d = Driver();
    Header(R, " Полное состояние");
    AddLongStatus(R, d);
    AddShortStatus(R, d);
    AddDeviceMetrics(R, d);
    AddTables(R, d);
    AddCashRegisters(R, d);
    AddOperationRegisters(R, d);
    Separator(R);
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
  // The memo's lines, each ended by CR LF, in the system's ANSI code page.
  std::string text;
  const QString plain = Memo->toPlainText();
  if (!plain.isEmpty()) {
    for (const QString& line : plain.split('\n')) text += line.toStdString() + "\r\n";
  }
  WriteFileData(request.FileName.toStdString(), UnicodeToAnsi(text, CP_ACP));
}

void TfmFullStatus::AddLongStatus(TMemoReport& R, TDriver& D) {
  FListing.Check(D.GetDeviceMetrics());
  FListing.Check(D.GetECRStatus());
  D.Set_ModelParamNumber(kParamCashCore);
  FListing.Check(D.ReadModelParamValue());
  bool cashCore = false;
  try {
    cashCore = D.Get_ModelParamValue().AsBool();
  } catch (const EOleSysError&) {
    // A value that is no truth: not the cash core.
  }
  const bool capFN = D.CapFN();

  Header(R, " Запрос состояния:");
  R.AddRaw(" Режим: ");
  R.AddRaw(fmt::format(" {}, {}", D.Get_ECRMode(), D.Get_ECRModeDescription()));
  Separator(R);
  Pair(R, "Версия ПО", D.Get_ECRSoftVersion());
  Pair(R, "Сборка ПО", D.Get_ECRBuild());
  Pair(R, "Дата ПО", DateTimeToStr(D.Get_ECRSoftDate()));
  if (!capFN) {
    Separator(R);
    Pair(R, "Версия ПО ФП", D.Get_FMSoftVersion());
    Pair(R, "Сборка ПО ФП", D.Get_FMBuild());
    Pair(R, "Дата ПО ФП", DateTimeToStr(D.Get_FMSoftDate()));
  }
  Separator(R);
  Pair(R, "Подрежим",
       fmt::format("{}, {}", D.Get_ECRAdvancedMode(), D.Get_ECRAdvancedModeDescription()));
  Pair(R, "Статус режима", D.Get_ECRModeStatus());
  Pair(R, "Номер ККМ в зале", D.Get_LogicalNumber());
  Pair(R, "Номер документа", D.Get_OpenDocumentNumber());
  Pair(R, "Интерфейс подключения", D.Get_PortNumber());
  if (!capFN) {
    Pair(R, "Количество фискализаций", D.Get_RegistrationNumber());
    Pair(R, "Осталось фискализаций", D.Get_FreeRegistration());
  }
  Pair(R, "Последняя закрытая смена", D.Get_SessionNumber());
  if (!capFN) Pair(R, "Свободных записей в ФП", D.Get_FreeRecordInFM());
  Pair(R, "Дата", DateTimeToStr(D.Get_Date()));
  Pair(R, "Время", DateTimeToStr(D.Get_Time()));
  if (!capFN) Pair(R, "Заводской номер", untTestUtils::EmptyToNotEntered(D.Get_SerialNumber()));
  Pair(R, "ИНН", untTestUtils::EmptyToNotSet(D.Get_INN()));
  Flags(R, D, capFN);
  Separator(R);
  if (!capFN) {
    const int fmFlags = D.Get_FMFlags();
    Pair(R, "Флаги ФП", fmt::format("{:02X}h, {}", fmFlags, fmFlags));
    if (cashCore) {
      const int fmFlagsEx = D.Get_FMFlagsEx();
      Pair(R, "Доп. Флаги ФП", fmt::format("{:02X}h, {}", fmFlagsEx, fmFlagsEx));
    }
  }
  Separator(R);
  if (!capFN)
    for (const TStatusFlag& f : FMStatusFlags(D)) Flag(R, f.Label, f.Value);
  if (cashCore) {
    Flag(R, "Режим АСПД", D.Get_IsASPDMode() != 0);
    if (!capFN) {
      Flag(R, "Повреждены 3 или более записей", D.Get_IsCorruptedFMRecords() != 0);
      Flag(R, "Повреждена запись фискализации", D.Get_IsCorruptedFiscalizationInfo() != 0);
    }
  }
  Separator(R);
}

void TfmFullStatus::AddShortStatus(TMemoReport& R, TDriver& D) {
  FListing.Check(D.GetDeviceMetrics());
  FListing.Check(D.GetShortECRStatus());
  const bool capFN = D.CapFN();

  Header(R, " Краткий запрос состояния:");
  R.AddRaw(" Режим: ");
  R.AddRaw(fmt::format(" {}, {}", D.Get_ECRMode(), D.Get_ECRModeDescription()));
  Separator(R);
  Pair(R, "Подрежим",
       fmt::format("{}, {}", D.Get_ECRAdvancedMode(), D.Get_ECRAdvancedModeDescription()));
  Pair(R, "Статус режима", D.Get_ECRModeStatus());
  Pair(R, "Количество операций в чеке", D.Get_QuantityOfOperations());
  Pair(R, "Напряжение батареи, В", FloatToStr(D.Get_BatteryVoltage()));
  Pair(R, "Напряжение источника, В", FloatToStr(D.Get_PowerSourceVoltage()));
  if (!capFN) {
    Pair(R, "Ошибка ФП", D.Get_FMResultCode());
    Pair(R, "Ошибка ЭКЛЗ", D.Get_EKLZResultCode());
  }
  Flags(R, D, capFN);
  Separator(R);
}

void TfmFullStatus::AddDeviceMetrics(TMemoReport& R, TDriver& D) {
  FListing.Check(D.GetDeviceMetrics());
  Header(R, " Параметры принтера:");
  R.AddRaw(fmt::format(" Кодовая страница    : {}", D.Get_UCodePage()));
  R.AddRaw(" Описание устройства : " + D.Get_UDescription());
  R.AddRaw(fmt::format(" Версия протокола    : {}", D.Get_UMajorProtocolVersion()));
  R.AddRaw(fmt::format(" Подверсия протокола : {}", D.Get_UMinorProtocolVersion()));
  R.AddRaw(fmt::format(" Тип устройства      : {}", D.Get_UMajorType()));
  R.AddRaw(fmt::format(" Подтип устройства   : {}", D.Get_UMinorType()));
  R.AddRaw(fmt::format(" Модель устройства   : {}", D.Get_UModel()));
}

void TfmFullStatus::AddTables(TMemoReport& R, TDriver& D) {
  Header(R, " ТАБЛИЦЫ:");
  int code = 0;
  for (int number = 1; code == 0; ++number) code = AddTable(R, D, number);
  if (code != kNoSuchTable) Check(code);
}

int TfmFullStatus::AddTable(TMemoReport& R, TDriver& D, int Number) {
  FListing.Check(0);
  D.Set_TableNumber(Number);
  if (const int code = D.GetTableStruct(); code != 0) return code;
  const int rows = D.Get_RowNumber();
  const int fields = D.Get_FieldNumber();
  R.AddRaw("");
  Separator(R);
  R.AddRaw(fmt::format(" ТАБЛИЦА {}. {}. Рядов:{} Полей:{}", D.Get_TableNumber(), D.Get_TableName(),
                       rows, fields));
  R.AddRaw(" Ряд.Поле. Наименование:Значение");
  Separator(R);
  for (int row = 1; row <= rows; ++row) {
    D.Set_RowNumber(row);
    for (int field = 1; field <= fields; ++field) {
      FListing.Check(0);
      D.Set_FieldNumber(field);
      if (const int code = D.GetFieldStruct(); code != 0) return code;
      const std::string name = D.Get_FieldName();
      if (const int code = D.ReadTable(); code != 0) return code;
      R.AddRaw(fmt::format(" {:02}.{:02}. {}:{}", row, field, name, D.Get_ValueOfFieldString()));
    }
    Separator(R);
  }
  return 0;
}

void TfmFullStatus::AddCashRegisters(TMemoReport& R, TDriver& D) {
  R.AddRaw("");
  R.AddRaw(" ДЕНЕЖНЫЕ РЕГИСТРЫ:");
  R.AddSeparator(54);
  for (int number = 0; number <= 255; ++number) {
    FListing.CheckStop();
    D.Set_RegisterNumber(number);
    if (D.GetCashReg() != 0) TListing::Fail(D.Get_ResultCode(), D.Get_ResultCodeDescription());
    R.AddRaw(fmt::format(" {:3}.{} : {}", number, PadRight(D.Get_NameCashReg(), kRegisterNameWidth),
                         D.AmountToStr(D.Get_ContentsOfCashRegister())));
    FListing.ProcessEvents();
  }
}

void TfmFullStatus::AddOperationRegisters(TMemoReport& R, TDriver& D) {
  Header(R, " ОПЕРАЦИОННЫЕ РЕГИСТРЫ:");
  for (int number = 0; number <= 255; ++number) {
    D.Set_RegisterNumber(number);
    FListing.Check(D.GetOperationReg());
    // A count of whole units: at most 65535, far inside the money range.
    const Currency units = static_cast<Currency>(D.Get_ContentsOfOperationRegister());
    R.AddRaw(fmt::format(" {:3}.{} : {}", number,
                         PadRight(D.Get_NameOperationReg(), kRegisterNameWidth),
                         D.AmountToStr(units * kCurrencyScale)));
  }
}
