/*
 * Queries the device or the driver and writes the answers into one memo as aligned reports. Each
 * report handler follows the same order: a request fills the driver's properties, then the
 * report's sections read them, so a section is valid only after its request. Sections shared with
 * other reports are TStatusReport methods, which work on any driver passed to them. Rows about the
 * fiscal memory and EKLZ depend on whether the device has a fiscal storage (CapFN). The last few
 * buttons mostly run a single driver command.
 */
#include "testapp/fmuDeviceStatus.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "foundation/FormatSettings.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untFNTexts.h"
#include "testapp/untTestTypes.h"
#include "testapp/untTestUtils.h"

namespace {

// The pair and flag widths and the separator length become the report's defaults in TReport. The
// model parameters and the driver version pass their own width with each pair, because their
// labels are much longer or shorter than the usual ones.
constexpr int kPairWidth = 26;
constexpr int kFlagWidth = 33;
constexpr int kModelParamWidth = 44;
constexpr int kVersionWidth = 14;
constexpr int kSeparatorLength = 40;

// The page's report: its memo and the status sections in its widths.
class TReport : public TMemoReport, public TStatusReport {
 public:
  // Bases are constructed in the order of the class head, so TMemoReport is ready when
  // TStatusReport is given the object to write through. Swapping the two bases would hand over an
  // object not yet built.
  explicit TReport(QPlainTextEdit* Memo)
      : TMemoReport(Memo), TStatusReport(*this, {kPairWidth, kFlagWidth, kSeparatorLength}) {}
};

// The interface properties' booleans, whatever their width.
template <class T>
bool B(T Value) {
  // Comparing with zero takes bool, int and the OLE style of true alike: 1 and -1 both give true.
  return Value != 0;
}

std::string PortText(int Port) {
  switch (Port) {
    case 0:
      return "RS-232";
    case 1:
      return "USB vCOM";
    case 2:
      return GetRes("TCP сокет (RNDIS, Ethernet, WI-FI, ppp)");
    case 3:
      return GetRes("I2C (Основная плата)");
    default:
      return GetRes("неизвестный тип");
  }
}

// Status matters only for code 0, where its bits from 2 upwards hold the number of updated keys:
// 14 is binary 1110, and shifted right by two it gives 3. The cast to unsigned makes the shift
// fill with zeros even for a negative value. Codes 254 and 255 have texts of their own; other
// codes are looked up as fiscal storage errors.
std::string UpdateKeysResultText(int Code, int Status) {
  switch (Code) {
    case 0:
      return fmt::sprintf(GetRes("ОБНОВЛЕНО КЛЮЧЕЙ: %d, ОШИБОК НЕТ"),
                          static_cast<unsigned>(Status) >> 2);
    case 254:
      return GetRes("Обновление не производилось, потому что не требуется");
    case 255:
      return GetRes("Нет связи с сервером АС ОКП");
    default:
      return untFNTexts::FNErrorToStr(Code);
  }
}

// The low two bits are flags, and the urgent one is tested first so that it wins when both are
// set: status 3 reads as urgent. With neither set, as in 12, the text is empty.
std::string UpdateKeysStatusText(int Status) {
  if (Status & 2) return GetRes("Требуется срочное обновление");
  if (Status & 1) return GetRes("Требуется обновление");
  return {};
}

// The position in the array is the bit number in the status word, from bit 0 for "Занят" to bit 11
// for "СКНО исправно". A line inserted or moved would shift the meaning of those after it.
const char* const kSKNOBits[] = {
    "Занят",
    "СКЗИ",
    "Соединение с сервером",
    "Запрет обслуживания по окончанию сертификата СКЗИ",
    "Запрет обслуживания по не переданным суточным (сменным) отчетам (Z-отчетам)",
    "Запрет обслуживания по переполнению памяти СКНО",
    "Идентификация прошла успешно",
    "Смена открыта",
    "Не завершена процедура по переданному документу",
    "Наличие в памяти СКНО не переданных документов",
    "Превышен максимальный размер электронного кассового документа",
    "СКНО исправно",
};

// Status 0843h has bits 0, 1, 6 and 11 set, so those four rows say yes and the other eight no. A
// bit above 11 would show only in the hexadecimal number.
void AddSKNO(TReport& R, int Status) {
  R.AddRaw(fmt::format("{}: {:04X}h", GetRes("Статус СКНО"), Status));
  for (int bit = 0; bit < static_cast<int>(std::size(kSKNOBits)); ++bit)
    R.AddRaw(GetRes(kSKNOBits[bit]) + ": " + untTestTypes::BoolToYesNo((Status >> bit) & 1));
}

}  // namespace

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace statusflags {
namespace {

// The flags table of both reports, in their order; the EKLZ rows only on a
// device without a fiscal storage.
struct TFlagRow {
  const char* Label;
  // True drops the row on a device with a fiscal storage; false keeps it everywhere.
  bool WithoutFNOnly;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must take
  // what they need from D.
  bool (*Value)(TDriver& D);
};
const TFlagRow kFlagRows[] = {
    {"Увеличенная точность количества", false,
     [](TDriver& D) { return B(D.Get_QuantityPointPosition()); }},
    {"Бумага на выходе из накопителя", false, [](TDriver& D) { return B(D.Get_PresenterOut()); }},
    {"Бумага на входе в накопитель", false, [](TDriver& D) { return B(D.Get_PresenterIn()); }},
    {"ЭКЛЗ почти заполнена", true, [](TDriver& D) { return B(D.Get_IsEKLZOverflow()); }},
    {"Денежный ящик открыт", false, [](TDriver& D) { return B(D.Get_IsDrawerOpen()); }},
    {"Крышка корпуса поднята", false, [](TDriver& D) { return B(D.Get_LidPositionSensor()); }},
    {"Рычаг термоголовки чека опущен", false,
     [](TDriver& D) { return B(D.Get_ReceiptRibbonLever()); }},
    {"Рычаг термоголовки журнала опущен", false,
     [](TDriver& D) { return B(D.Get_JournalRibbonLever()); }},
    {"Оптический датчик чека", false,
     [](TDriver& D) { return B(D.Get_ReceiptRibbonOpticalSensor()); }},
    {"Оптический датчик журнала", false,
     [](TDriver& D) { return B(D.Get_JournalRibbonOpticalSensor()); }},
    {"ЭКЛЗ есть", true, [](TDriver& D) { return B(D.Get_EKLZIsPresent()); }},
    {"2 знака после запятой в цене", false, [](TDriver& D) { return B(D.Get_PointPosition()); }},
    {"Нижний датчик ПД", false, [](TDriver& D) { return B(D.Get_SlipDocumentIsPresent()); }},
    {"Верхний датчик ПД", false, [](TDriver& D) { return B(D.Get_SlipDocumentIsMoving()); }},
    {"Рулон чековой ленты", false, [](TDriver& D) { return B(D.Get_ReceiptRibbonIsPresent()); }},
    {"Рулон контрольной ленты", false,
     [](TDriver& D) { return B(D.Get_JournalRibbonIsPresent()); }},
};

}  // namespace
}  // namespace statusflags

// Makes no request of its own: the values are whatever the last status request left in the driver,
// so the caller runs GetECRStatus or GetShortECRStatus first. Of the 16 rows, a device with a
// fiscal storage gets 14, without the two on the EKLZ.
std::vector<TStatusFlag> StatusFlags(TDriver& D, bool CapFN) {
  std::vector<TStatusFlag> flags;
  for (const statusflags::TFlagRow& row : statusflags::kFlagRows)
    if (!CapFN || !row.WithoutFNOnly) flags.push_back({row.Label, row.Value(D)});
  return flags;
}

// The battery value is negated because the driver reports a low battery while the label states a
// charged one. The long report asks for these rows only when the device has no fiscal storage.
std::vector<TStatusFlag> FMStatusFlags(TDriver& D) {
  return {
      {"24 часа в ФП кончились", B(D.Get_IsFM24HoursOver())},
      {"Смена в ФП открыта", B(D.Get_IsFMSessionOpen())},
      {"Последняя запись в ФП повреждена", B(D.Get_IsLastFMRecordCorrupted())},
      {"Батарея ФП заряжена более 80 %", !B(D.Get_IsBatteryLow())},
      {"Переполнение ФП", B(D.Get_FMOverflow())},
      {"ФП2 есть", B(D.Get_FM2IsPresent())},
      {"ФП1 есть", B(D.Get_FM1IsPresent())},
  };
}

void TStatusReport::Header(const std::string& Title) {
  Raw("");
  Separator();
  Raw(" " + GetRes(Title));
  Separator();
}

// The mode takes two lines, its caption and then the value, instead of an aligned pair. Indent
// differs between the callers: two spaces in the long report, one in the short.
void TStatusReport::Mode(TDriver& D, const std::string& Indent) {
  Raw(" " + GetRes("Режим") + ": ");
  Raw(Indent + fmt::format("{}, {}", D.Get_ECRMode(), D.Get_ECRModeDescription()));
}

void TStatusReport::AdvancedMode(TDriver& D) {
  Pair("Подрежим",
       fmt::format("{}, {}", D.Get_ECRAdvancedMode(), D.Get_ECRAdvancedModeDescription()));
  Pair("Статус режима", D.Get_ECRModeStatus());
}

// DateText is a parameter so that each caller chooses how dates are written; the long report
// passes DateToStr. The closing separator belongs to this section, so a caller need not add one
// after it.
void TStatusReport::SoftVersions(TDriver& D, bool CapFN, TDateText DateText) {
  Pair("Версия ПО", D.Get_ECRSoftVersion());
  Pair("Сборка ПО", D.Get_ECRBuild());
  Pair("Дата ПО", DateText(D.Get_ECRSoftDate(), FormatSettings));
  if (!CapFN) {
    Separator();
    Pair("Версия ПО ФП", D.Get_FMSoftVersion());
    Pair("Сборка ПО ФП", D.Get_FMBuild());
    Pair("Дата ПО ФП", DateText(D.Get_FMSoftDate(), FormatSettings));
  }
  Separator();
}

void TStatusReport::Numbers(TDriver& D) {
  Pair("Номер ККМ в зале", D.Get_LogicalNumber());
  Pair("Номер документа", D.Get_OpenDocumentNumber());
}

// With a fiscal storage only the last closed shift remains; the other three rows concern the
// fiscal memory.
void TStatusReport::Sessions(TDriver& D, bool CapFN) {
  if (!CapFN) {
    Pair("Количество фискализаций", D.Get_RegistrationNumber());
    Pair("Осталось фискализаций", D.Get_FreeRegistration());
  }
  Pair("Последняя закрытая смена", D.Get_SessionNumber());
  if (!CapFN) Pair("Свободных записей в ФП", D.Get_FreeRecordInFM());
}

// The number is printed in both bases, 700 as "02BCh, 700". The rows below are not decoded from it
// but read from separate driver properties, so a new flag needs a row in the table.
void TStatusReport::Flags(TDriver& D, bool CapFN) {
  const int flags = D.Get_ECRFlags();
  Separator();
  Pair("Флаги", fmt::format("{:04X}h, {}", flags, flags));
  Separator();
  for (const TStatusFlag& f : StatusFlags(D, CapFN)) Flag(f.Label, f.Value);
}

void TStatusReport::Metrics(TDriver& D) {
  Pair("Описание устройства", D.Get_UDescription(), kMetricsWidth);
  Pair("Версия протокола", D.Get_UMajorProtocolVersion(), kMetricsWidth);
  Pair("Подверсия протокола", D.Get_UMinorProtocolVersion(), kMetricsWidth);
  Pair("Тип устройства", D.Get_UMajorType(), kMetricsWidth);
  Pair("Подтип устройства", D.Get_UMinorType(), kMetricsWidth);
  Pair("Модель устройства", D.Get_UModel(), kMetricsWidth);
}

TfmDeviceStatus::TfmDeviceStatus(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmDeviceStatus");
  setWindowTitle(ResText("Запросы"));

  Memo = NewReportMemo(this, true);

  struct TButtonRow {
    // A reference to the page's member pointer: the assignment in the loop below fills the member
    // itself, even though the row is const.
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
    const char* Hint;
    void (TfmDeviceStatus::*Click)();
  };
  // The order here is both the order of the buttons from top to bottom and the Tab order. A null
  // hint means no tooltip; the others carry a driver method's name.
  const TButtonRow rows[] = {
      {btnEcrStatus, "btnEcrStatus", "Длинный запрос", "GetECRStatus",
       &TfmDeviceStatus::btnEcrStatusClick},
      {btnShortEcrStatus, "btnShortEcrStatus", "Краткий запрос", "GetShortECRStatus",
       &TfmDeviceStatus::btnShortEcrStatusClick},
      {btnDeviceMetrics, "btnDeviceMetrics", "Параметры устройства", "GetDeviceMetrics",
       &TfmDeviceStatus::btnDeviceMetricsClick},
      {btnGetModelParams, "btnGetModelParams", "Параметры модели", nullptr,
       &TfmDeviceStatus::btnGetModelParamsClick},
      {btnErrorList, "btnErrorList", "Описания ошибок", nullptr,
       &TfmDeviceStatus::btnErrorListClick},
      {btnDriverVersion, "btnDriverVersion", "Версия драйвера", nullptr,
       &TfmDeviceStatus::btnDriverVersionClick},
      {btnResetPrinter, "btnResetPrinter", "Сбросить состояние", "ResetECR",
       &TfmDeviceStatus::btnResetPrinterClick},
      {btnTables, "btnTables", "Таблицы...", "ShowTablesDlg", &TfmDeviceStatus::btnTablesClick},
      {btnSerial, "btnSerial", "Заводской номер", "ReadSerialNumber",
       &TfmDeviceStatus::btnSerialClick},
      {btnBeep, "btnBeep", "Гудок", "Beep", &TfmDeviceStatus::btnBeepClick},
  };

  auto* buttons = new QVBoxLayout;
  QWidget* previous = Memo;
  for (const auto& row : rows) {
    row.Button = FormButton(this, row.Name, row.Caption);
    if (row.Hint) row.Button->setToolTip(row.Hint);
    row.Button->setMinimumWidth(160);
    buttons->addWidget(row.Button);
    // The method pointer is copied into the lambda because rows lives only until the constructor
    // returns; a captured reference to the row would dangle at the first click.
    velkor::ui::OnEvent(row.Button, &QPushButton::clicked, this,
                        [this, click = row.Click] { (this->*click)(); });
    // Links each button to the one before it, starting from the memo, which therefore has to be
    // created before this loop.
    QWidget::setTabOrder(previous, row.Button);
    previous = row.Button;
  }
  buttons->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);
}

void TfmDeviceStatus::btnEcrStatusClick() {
  TButtonsOff off(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  Check(d.ReadSerialNumber());
  // Copied before the status request, so the serial shown does not depend on what GetECRStatus
  // does to the property. Both requests come before the header, so a failure in either leaves no
  // half-written report.
  const std::string serial = d.Get_SerialNumber();
  Check(d.GetECRStatus());
  const bool capFN = d.CapFN();

  r.Header("Запрос состояния:");
  r.Mode(d, "  ");
  r.Separator();
  r.SoftVersions(d, capFN, DateToStr);
  r.AdvancedMode(d);
  r.Numbers(d);
  const int port = d.Get_PortNumber();
  r.Pair("Интерфейс подключения", fmt::format("{}, {}", port, PortText(port)));
  r.Sessions(d, capFN);
  r.Pair("Дата", DateToStr(d.Get_Date()));
  r.Pair("Время", TimeToStr(d.Get_Time()));
  r.Pair("Заводской номер", untTestUtils::EmptyToNotEntered(serial));
  r.Pair("ИНН", untTestUtils::EmptyToNotSet(d.Get_INN()));
  r.Flags(d, capFN);
  // The fiscal memory's flags are printed as a number first, then row by row, in the same form as
  // the device's flags above.
  if (!capFN) {
    const int fmFlags = d.Get_FMFlags();
    r.Separator();
    r.Pair("Флаги ФП", fmt::format("{:02X}h, {}", fmFlags, fmFlags));
    r.Separator();
    for (const TStatusFlag& f : FMStatusFlags(d)) r.Flag(f.Label, f.Value);
  }
  // Within this group two rows apply to any device with the capability, while the three on the
  // fiscal memory's records also need it to have no fiscal storage. A record type of 0 has its own
  // name, and any other value is shown as a shift total.
  if (d.CapVazuRovo()) {
    r.Separator();
    r.Flag("Режим АСПД", B(d.Get_IsASPDMode()));
    r.Flag("Блокировка ККТ по неверному паролю НИ", B(d.Get_IsBlockedByWrongTaxPassword()));
    if (!capFN) {
      r.Flag("Повреждены 3 или более записей", B(d.Get_IsCorruptedFMRecords()));
      r.Flag("Повреждена запись фискализации", B(d.Get_IsCorruptedFiscalizationInfo()));
      r.Pair("Тип последней записи ФП",
             GetRes(d.Get_LastFMRecordType() == 0 ? "Фиск./активиз. ЭКЛЗ" : "Сменный итог"));
    }
  }
  r.Separator();
  if (d.CapSKNO()) AddSKNO(r, d.Get_SKNOStatus());
  // Comes after the last row, so that the long report is shown from its top and not from its end.
  r.CaretToStart();
}

void TfmDeviceStatus::btnShortEcrStatusClick() {
  TButtonsOff off(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  Check(d.GetShortECRStatus());

  r.Header("Краткий запрос состояния:");
  r.Mode(d, " ");
  r.Separator();
  r.AdvancedMode(d);
  r.Pair("Количество операций в чеке", d.Get_QuantityOfOperations());
  r.Pair("Напряжение батареи, В", FormatFixed(d.Get_BatteryVoltage(), 2));
  r.Pair("Напряжение источника, В", FormatFixed(d.Get_PowerSourceVoltage(), 2));
  r.Pair("Предыдущий режим ККТ", d.Get_PreviousECRMode());
  r.Pair("Температура ТПГ", d.Get_PrinterHeadTemperature());
  // The key update rows are for this model only. With code 0 and status 14 they read "0, ОБНОВЛЕНО
  // КЛЮЧЕЙ: 3, ОШИБОК НЕТ", then "14, Требуется срочное обновление", then 3, all from the two
  // values read here.
  if (d.GetModelID() == 254) {
    const int code = d.Get_UpdateKeysResultCode();
    const int status = d.Get_UpdateKeysStatus();
    r.Pair("Код ошибки при обновлении ключей",
           fmt::format("{}, {}", code, UpdateKeysResultText(code, status)));
    r.Pair("Статус обновления ключей", fmt::format("{}, {}", status, UpdateKeysStatusText(status)));
    r.Pair("Кол-во обновленных ключей", static_cast<unsigned>(status) >> 2);
  }
  if (d.CapLastPrintResult()) r.Pair("Результат последней печати", d.Get_LastPrintResult());
  r.Flags(d, d.CapFN());
  r.Separator();
  r.CaretToStart();
}

void TfmDeviceStatus::btnDeviceMetricsClick() {
  TButtonsOff off(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  Check(d.GetDeviceMetrics());
  r.Header("Параметры принтера:");
  // The code page is written here because the shared Metrics section does not include it. It
  // passes the same width, so its value lines up with the rows that follow.
  r.Pair("Кодовая страница", fmt::format("{}, {}", d.Get_UCodePage(), d.Get_UCodePageText()),
         TStatusReport::kMetricsWidth);
  r.Metrics(d);
}

void TfmDeviceStatus::btnGetModelParamsClick() {
  TButtonsOff off(*this);
  // The loop lets the window process events, which would also let the user open another page and
  // call the driver in the middle of the walk. The lock prevents that, while TButtonsOff covers
  // this page's own buttons; both end with the handler, on an error too.
  TWindowLock lock(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  Check(d.GetDeviceMetrics());
  r.Header("Параметры Модели:");
  const int count = d.Get_ModelParamCount();
  for (int i = 0; i < count; ++i) {
    QCoreApplication::processEvents();
    // The index selects the parameter, the read fetches it, and only then do the getters describe
    // it; the three steps must keep this order. The number printed is the parameter's own and need
    // not equal the index.
    d.Set_ModelParamIndex(i);
    Check(d.ReadModelParam());
    const OleVariant value = d.Get_ModelParamValue();
    // The number is right-aligned in four places, so 7 and 125 end in the same column. Booleans
    // become yes or no, and other types use the variant's own text.
    r.Pair(fmt::format("{:4}. {}", d.Get_ModelParamNumber(), d.Get_ModelParamDescription()),
           value.vt() == VT_BOOL ? untTestTypes::BoolToYesNo(value.AsBool()) : value.AsString(),
           kModelParamWidth);
  }
}

void TfmDeviceStatus::btnErrorListClick() {
  TButtonsOff off(*this);
  TWindowLock lock(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  Check(d.GetDeviceMetrics());
  r.Header("Описания ошибок");
  // Covers all 256 values of a byte, printed as two hexadecimal digits: 10 becomes 0A. The counter
  // is an int because a byte could never exceed 255 and the loop would not end.
  for (int code = 0; code <= 255; ++code) {
    QCoreApplication::processEvents();
    d.Set_ErrorCode(code);
    Check(d.ReadErrorDescription());
    r.AddRaw(fmt::format(" {:02X}: {}", code, d.Get_ErrorDescription()));
  }
}

void TfmDeviceStatus::btnDriverVersionClick() {
  TButtonsOff off(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  // The version is read from the driver's properties alone; this handler sends no request to the
  // device first.
  r.Header("Версия драйвера:");
  r.Pair("Версия", d.Get_DriverMajorVersion(), kVersionWidth);
  r.Pair("Подверсия", d.Get_DriverMinorVersion(), kVersionWidth);
  r.Pair("Релиз", d.Get_DriverRelease(), kVersionWidth);
  r.Pair("Сборка", d.Get_DriverBuild(), kVersionWidth);
  r.Pair("Полная версия", d.Get_DriverVersion(), kVersionWidth);
}

void TfmDeviceStatus::btnResetPrinterClick() {
  TButtonsOff off(*this);
  Driver().ResetECR();
}

void TfmDeviceStatus::btnTablesClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The dialog takes its parent from this property, so it is set before the call. window() is the
  // top-level window, not the page. On Windows a window handle has 32 significant bits, so the
  // cast keeps it whole there.
  d.Set_ParentWnd(static_cast<int32_t>(window()->winId()));
  d.ShowTablesDlg();
}

void TfmDeviceStatus::btnSerialClick() {
  TButtonsOff off(*this);
  TReport r(Memo);
  TDriver& d = Driver();
  d.ReadSerialNumber();
  r.Pair("Заводской номер", untTestUtils::EmptyToNotEntered(d.Get_SerialNumber()));
}

void TfmDeviceStatus::btnBeepClick() {
  TButtonsOff off(*this);
  Check(Driver().Beep());
}
