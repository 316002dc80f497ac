/*
 * Drives the fiscal storage through the driver object and writes the answers into one memo. The
 * constructor builds the controls and ties buttons to click handlers or, for plain steps, straight
 * to driver methods. A typical handler holds a TButtonsOff for its whole run, opens a TMemoReport
 * on the memo, makes the driver call, passes the code to Check and then reads the answer through
 * the driver's getters. Those getters are shared state: the same date, time or document number
 * property serves several commands, so it has to be read right after the call that filled it. The
 * key update differs: its button follows a guard, and its command and answer are raw bytes.
 */
#include "testapp/fmuFN.h"

#include <fmt/format.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/FiscalBits.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/fmuReports.h"
#include "testapp/untDriver.h"
#include "testapp/untFNTexts.h"
#include "testapp/untKeyUpdateGuard.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestTypes.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnstatus {
namespace {

using fnreport::Flag;
using fnreport::Pair;
using fnreport::Separator;
using fnreport::Unsigned;

using velkor::ui::OnEvent;

// The code given to untKeyUpdateGuard::Command, which builds the bytes to send from it and the
// guard.
constexpr uint8_t kKeyUpdate = 0xE1;
// The answer's code echo and error byte come before its data.
constexpr size_t kAnswerHeader = 2;

// A text of several lines as memo lines of their own.
void AddText(TMemoReport& R, const std::string& Text) {
  // Both key update texts go through here, since one of them may hold several lines joined by line
  // breaks; given to AddRaw whole, such a text would be a single call for several lines.
  for (const std::string& line : SplitLines(Text)) R.AddRaw(line);
}

// At least two upper-case hex digits, padded with a zero: 10 gives "0Ah, " and the text, 255 gives
// "FFh, ". A larger value is not cut: 256 gives "100h, ".
std::string Hex2(int Value, const std::string& Text) {
  return fmt::format("{:02X}h, {}", Value, Text);
}

// A TDateTime counts days, with the time of day as the fraction, so the sum is the full moment:
// 45000 + 0.5 is noon of day 45000. Date must therefore come without a time part of its own.
std::string DateTimeText(TDateTime Date, TDateTime Time) {
  return DateTimeToStr(Date + Time);
}

// The header line of a bit set, then one flag line for each of its bits up
// to Last.
void BitBlock(TMemoReport& R, const char* Header, int Value,
              std::span<const FiscalBits::TBitText> Bits, int Last) {
  // The header carries the whole number, so a bit above Last, or one that has no text, can still
  // be found in it. Clear bits get a line as well, unlike the reason codes in AddFoundDocument,
  // where just the set ones are listed.
  Pair(R, Header, std::to_string(Value));
  for (const FiscalBits::TBitText& b : Bits)
    if (b.Bit <= Last)
      Flag(R, "  " + GetRes(b.Text), untTestUtils::IsBitSet(static_cast<uint32_t>(Value), b.Bit));
}

// The text of a value that is 0 or 1; any other is unknown.
std::string ZeroOneText(int Value, const char* Zero, const char* One) {
  // Zero and One arrive as untranslated text and go through GetRes here, so the callers pass plain
  // literals.
  if (Value == 0) return GetRes(Zero);
  if (Value == 1) return GetRes(One);
  return GetRes("Неизвестное значение");
}

std::string SoftTypeText(int Type) {
  return ZeroOneText(Type, "Отладочная версия", "Серийная версия");
}

std::string DocumentDataText(int Value) {
  return ZeroOneText(Value, "Нет данных документа", "Получены данные документа");
}

std::string SessionStateText(int Value) {
  return ZeroOneText(Value, "Смена закрыта", "Смена открыта");
}

// The number is put before the text, so a code outside 0, 1 and 255 can still be told: 7 gives "7,
// " and the text for an unknown code.
std::string OSUStatusText(int Value) {
  std::string text;
  switch (Value) {
    case 0:
      text = GetRes("ФН поддерживает ОСУ, функция не активна");
      break;
    case 1:
      text = GetRes("ФН поддерживает ОСУ, функция активна");
      break;
    case 255:
      text = GetRes("ФН не поддерживает ОСУ");
      break;
    default:
      text = GetRes("Неизвестный код ответа");
      break;
  }
  return std::to_string(Value) + ", " + text;
}

// Code is the first data byte of the key update's answer. 0 to 2 are successes and tell how many
// keys were updated; FEh and FFh are the two failures that have a text of their own, and the rest
// share one text.
std::string KeyUpdateResultText(uint8_t Code) {
  switch (Code) {
    case 0x00:
      return GetRes("Успешно. 0 ключей обновлено");
    case 0x01:
      return GetRes("Успешно. 1 ключ обновлен");
    case 0x02:
      return GetRes("Успешно. 2 ключа обновлено");
    case 0xFE:
      // Three lines in one string; AddText takes them apart again at the line breaks.
      return GetRes("Ошибка. См. напечатанное.") + "\r\n" +
             GetRes(" Либо не поддерживается данной прошивкой,") + "\r\n" +
             GetRes(" либо ключи уже обновлены");
    case 0xFF:
      return GetRes("Нет связи с сервером ОКП");
    default:
      return GetRes("Неизвестный ответ");
  }
}

// The number edits: "." and the digits are kept, nothing else.
QLineEdit* NumberEdit(QWidget* Parent, const char* Name) {
  // Starts as "0", so a handler that reads the edit before the user has typed finds a number and
  // not an empty text.
  auto* e = new QLineEdit("0", Parent);
  e->setObjectName(Name);
  untPageControls::NumberKeysOnly(e);
  return e;
}

}  // namespace
}  // namespace fnstatus

// The order matters: the controls are made first, then laid out, then connected, and UpdatePage
// comes last because it uses a button made here.
TfmFN::TfmFN(QWidget* Parent) : TPage(Parent) {
  using fnstatus::OnEvent;
  setObjectName("fmFN");
  setWindowTitle(ResText("Состояние ФН"));

  Memo = NewReportMemo(this, true);
  edtRequestType = fnstatus::NumberEdit(this, "edtRequestType");
  edtDocumentNumber = fnstatus::NumberEdit(this, "edtDocumentNumber");
  QLabel* lblRequestType = FormLabel(this, "lblRequestType", "Код запроса:", edtRequestType);
  QLabel* lblDocumentNumber =
      FormLabel(this, "lblDocumentNumber", "№ документа:", edtDocumentNumber);
  btnFNGetStatus = FormButton(this, "btnFNGetStatus", "Запрос статуса ФН");
  btnFNGetSerial = FormButton(this, "btnFNGetSerial", "Запрос номера ФН");
  btnFNGetExpirationTime = FormButton(this, "btnFNGetExpirationTime", "Запрос срока действ. ФН");
  btnFNGetVersion = FormButton(this, "btnFNGetVersion", "Запрос версии ФН");
  btnFNGetImplementation = FormButton(this, "btnFNGetImplementation", "Запрос исполнения ФН");
  btnFNGetDocumentSize = FormButton(this, "btnFNGetDocumentSize", "Запрос размера док-та в ФН");
  btnFNGetOSUSupportStatus =
      FormButton(this, "btnFNGetOSUSupportStatus", "Запрос статуса поддержки ОСУ");
  btnFNGetFreeMemoryResource =
      FormButton(this, "btnFNGetFreeMemoryResource", "Запр. ресурса своб. памяти ФН");
  btnFNCountersSync = FormButton(this, "btnFNCountersSync", "Синхр регистры со счетч. ФН");
  btnFNBeginOpenSessioin = FormButton(this, "btnFNBeginOpenSessioin", "Начать откр. смены в ФН");
  btnFNOpenSession = FormButton(this, "btnFNOpenSession", "Открыть смену в ФН");
  btnFNBeginCloseSession = FormButton(this, "btnFNBeginCloseSession", "Начать закр. смены в ФН");
  btnFNCloseSession = FormButton(this, "btnFNCloseSession", "Закрыть смену в ФН");
  btnBeginCalculationStateReport =
      FormButton(this, "btnBeginCalculationStateReport", "Начать отчет о сост. расчетов");
  btnBuildCalculationStateReport =
      FormButton(this, "btnBuildCalculationStateReport", "Сформ. отчет о сост. расчетов");
  btnFNResetState = FormButton(this, "btnFNResetState", "Сбросить состояние ФН");
  btnFNCancelDocument = FormButton(this, "btnFNCancelDocument", "Отменить документ в ФН");
  btnFNGetCurrentSessionParams =
      FormButton(this, "btnFNGetCurrentSessionParams", "Параметры текущей смены");
  btnFNBeginCloseFiscalMode =
      FormButton(this, "btnFNBeginCloseFiscalMode", "Начать закр. фиск. режима");
  btnFNCloseFiscalMode = FormButton(this, "btnFNCloseFiscalMode", "Закрыть фиск. режим");
  btnFNFindDocument = FormButton(this, "btnFNFindDocument", "Найти фиск. документ");
  btnFNReadFiscalBarcode = FormButton(this, "btnFNReadFiscalBarcode", "Прочитать QR чека");
  btnFNUpdateOKPKeys = FormButton(this, "btnFNUpdateOKPKeys", "Обновление ключей ОКП");
  btnFNUpdateOKPKeys->setToolTip(ResText("Требуется прошивка 13.02.23 и новее"));
  btnSaveAs = FormButton(this, "btnSaveAs", "Сохранить...");

  // The buttons scroll: the memo keeps the width its lines need.
  scroll = new QScrollArea(this);
  scroll->setObjectName("sbButtons");
  // The panel is stretched to the width of the view, so the buttons fill it; without this it would
  // stay at its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With no horizontal bar, buttons wider than the view would be cut off with no way to reach
  // them. The minimum width set further down prevents that.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* pnlButtons = new QWidget(scroll);
  pnlButtons->setObjectName("pnlButtons");
  auto* buttons = new QVBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  // The layout pointer is captured by value; the edit gets the stretch, so the label keeps its
  // natural width and the edit takes the rest of the row.
  const auto labelled = [buttons](QLabel* Label, QLineEdit* Edit) {
    auto* box = new QHBoxLayout;
    box->addWidget(Label);
    box->addWidget(Edit, 1);
    buttons->addLayout(box);
  };
  // The order of the names in these lists is the order on the screen. The lists are split where a
  // labelled edit belongs: the request type stands right above the reset button that reads it, the
  // document number above the two buttons that read it.
  for (QPushButton* b : {btnFNGetStatus, btnFNGetSerial, btnFNGetExpirationTime, btnFNGetVersion,
                         btnFNGetImplementation, btnFNGetDocumentSize, btnFNGetOSUSupportStatus,
                         btnFNGetFreeMemoryResource, btnFNCountersSync, btnFNBeginOpenSessioin,
                         btnFNOpenSession, btnFNBeginCloseSession, btnFNCloseSession,
                         btnBeginCalculationStateReport, btnBuildCalculationStateReport})
    buttons->addWidget(b);
  labelled(lblRequestType, edtRequestType);
  for (QPushButton* b : {btnFNResetState, btnFNCancelDocument, btnFNGetCurrentSessionParams,
                         btnFNBeginCloseFiscalMode, btnFNCloseFiscalMode})
    buttons->addWidget(b);
  labelled(lblDocumentNumber, edtDocumentNumber);
  for (QPushButton* b : {btnFNFindDocument, btnFNReadFiscalBarcode, btnFNUpdateOKPKeys})
    buttons->addWidget(b);
  // Takes up the spare height, so on a tall window the buttons stay together at the top and do not
  // spread out.
  buttons->addStretch();
  scroll->setWidget(pnlButtons);
  // Computed after the panel is filled, as its size hint comes from the buttons in it. The bar's
  // width is added so that the bar, once shown, does not cover them: a panel of 240 and a bar of
  // 16 give 256.
  scroll->setMinimumWidth(pnlButtons->sizeHint().width() +
                          scroll->verticalScrollBar()->sizeHint().width());
  auto* side = new QVBoxLayout;
  side->addWidget(scroll, 1);
  // Outside the scroll area, so it stays in sight however far the buttons are scrolled.
  side->addWidget(btnSaveAs);
  auto* layout = new QHBoxLayout(this);
  // The memo has the stretch and takes the extra width when the window grows.
  layout->addWidget(Memo, 1);
  layout->addLayout(side);

  // A button with a handler of its own goes here; one that needs a single checked driver call and
  // no output goes into the second table.
  const std::pair<QPushButton*, void (TfmFN::*)()> handlers[] = {
      {btnFNGetStatus, &TfmFN::btnFNGetStatusClick},
      {btnFNGetSerial, &TfmFN::btnFNGetSerialClick},
      {btnFNGetExpirationTime, &TfmFN::btnFNGetExpirationTimeClick},
      {btnFNGetVersion, &TfmFN::btnFNGetVersionClick},
      {btnFNGetImplementation, &TfmFN::btnFNGetImplementationClick},
      {btnFNGetDocumentSize, &TfmFN::btnFNGetDocumentSizeClick},
      {btnFNGetOSUSupportStatus, &TfmFN::btnFNGetOSUSupportStatusClick},
      {btnFNGetFreeMemoryResource, &TfmFN::btnFNGetFreeMemoryResourceClick},
      {btnFNCountersSync, &TfmFN::btnFNCountersSyncClick},
      {btnFNOpenSession, &TfmFN::btnFNOpenSessionClick},
      {btnBuildCalculationStateReport, &TfmFN::btnBuildCalculationStateReportClick},
      {btnFNResetState, &TfmFN::btnFNResetStateClick},
      {btnFNGetCurrentSessionParams, &TfmFN::btnFNGetCurrentSessionParamsClick},
      {btnFNCloseFiscalMode, &TfmFN::btnFNCloseFiscalModeClick},
      {btnFNFindDocument, &TfmFN::btnFNFindDocumentClick},
      {btnFNReadFiscalBarcode, &TfmFN::btnFNReadFiscalBarcodeClick},
      {btnFNUpdateOKPKeys, &TfmFN::btnFNUpdateOKPKeysClick},
      {btnSaveAs, &TfmFN::btnSaveAsClick},
  };
  // The member pointer is copied into the lambda: the table is a local of the constructor and is
  // gone by the time of a click.
  for (const auto& [button, handler] : handlers)
    OnEvent(button, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });

  // The buttons that only begin a step or act: the memo cleared, one call,
  // nothing shown but the info panel.
  const std::pair<QPushButton*, int32_t (TDriver::*)()> steps[] = {
      {btnFNBeginOpenSessioin, &TDriver::FNBeginOpenSession},
      {btnFNBeginCloseSession, &TDriver::FNBeginCloseSession},
      {btnFNCloseSession, &TDriver::PrintReportWithCleaning},
      {btnBeginCalculationStateReport, &TDriver::FNBeginCalculationStateReport},
      {btnFNCancelDocument, &TDriver::FNCancelDocument},
      {btnFNBeginCloseFiscalMode, &TDriver::FNBeginCloseFiscalMode},
  };
  // The three begin buttons for session and fiscal mode, and the one for the settlement report,
  // send just the first half of an operation; the second half has its own button. Closing the
  // session goes through PrintReportWithCleaning.
  for (const auto& [button, member] : steps) {
    OnEvent(button, &QPushButton::clicked, this, [this, member = member] {
      TButtonsOff off(*this);
      // Named although nothing is added to it: a nameless temporary would end with its own
      // statement, before the driver call.
      TMemoReport r(Memo);
      Check((Driver().*member)());
    });
  }
  // Sets the first state of the key update button. Called from a constructor, this runs the
  // version of this class, which is the one wanted.
  UpdatePage();
}

void TfmFN::EnableButtons(bool Value) {
  // The focus leaves a button as it is disabled, and the panel would scroll
  // to whatever takes it: the panel stays where the user had it.
  QScrollBar* bar = scroll->verticalScrollBar();
  // Read before the base class touches the buttons; afterwards the panel may already have moved.
  const int at = bar->value();
  TPage::EnableButtons(Value);
  // The key update follows its own condition, whatever button ran.
  if (Value) UpdatePage();
  // Comes last because UpdatePage can disable a button too, and with it move the focus and the
  // panel.
  bar->setValue(at);
}

// Reads the guard anew on each call and keeps no copy, so a guard added or removed while the
// program runs is noticed at the next call, for instance when the buttons are switched on again
// after a command.
void TfmFN::UpdatePage() {
  // The device takes the key update only with the guard the engineer keeps.
  btnFNUpdateOKPKeys->setEnabled(untKeyUpdateGuard::Read().has_value());
}

// Expects FNGetStatus to have just succeeded: it sends nothing itself and formats what the driver
// holds.
void TfmFN::AddStatus(TMemoReport& R) {
  using namespace fnstatus;
  TDriver& d = Driver();
  // A set of bits, shown in hex and decimal and then bit by bit. The phase names below stand in
  // bit order from bit 0, so 3 prints as "03h, 3" with a yes for the first two phases and a no for
  // the others.
  const int life = d.Get_FNLifeState();
  Separator(R);
  Pair(R, "Состояние фазы жизни", fmt::format("{:02X}h, {}", life, life));
  Separator(R);
  const char* const phases[] = {"Проведена настройка ФН", "Открыт фискальный режим",
                                "Закрыт фискальный режим",
                                "Закончена передача фискальных данных в ОФД"};
  for (int bit = 0; bit < 4; ++bit)
    Pair(R, "  " + GetRes(phases[bit]), untTestUtils::BitToYesNo(static_cast<uint32_t>(life), bit));
  Separator(R);
  // The text comes from FNDocTypeToStr2, while AddFoundDocument uses FNDocTypeToStr for the type
  // of a stored document; the two lookups are separate and should not be swapped without comparing
  // them.
  const int current = d.Get_FNCurrentDocument();
  Pair(R, "Текущий документ", Hex2(current, untFNTexts::FNDocTypeToStr2(current)));
  const int data = d.Get_FNDocumentData();
  Pair(R, "Данные документа", Hex2(data, DocumentDataText(data)));
  const int session = d.Get_FNSessionState();
  Pair(R, "Состояние смены", Hex2(session, SessionStateText(session)));
  const int warnings = d.Get_FNWarningFlags();
  Pair(R, "Флаги предупреждения", fmt::format("{:02X}h, {}", warnings, warnings));
  Pair(R, "Дата и время ФН", DateTimeText(d.Get_Date(), d.Get_Time()));
  Pair(R, "Номер ФН", d.Get_SerialNumber());
  Pair(R, "Номер последнего ФД", Unsigned(d.Get_DocumentNumber()));
}

// Expects FNFindDocument to have just succeeded. The type and the receipt mark are written for
// whatever was found; the rest depends on the type and is chosen by two switches in turn.
void TfmFN::AddFoundDocument(TMemoReport& R) {
  using namespace fnstatus;
  TDriver& d = Driver();
  const int type = d.Get_DocumentType();
  Pair(R, "Тип фиск. документа", std::to_string(type) + ", " + untFNTexts::FNDocTypeToStr(type));
  // Compared with VARIANT_FALSE and not with VARIANT_TRUE, which is -1, so that any value other
  // than zero counts as yes.
  Pair(R, "Получена ли квитанция из ОФД",
       untTestTypes::BoolToYesNo(d.Get_OFDTicketReceived() != VARIANT_FALSE));
  // Lets through the types whose fields are known here; for another type the getters below could
  // still hold an earlier answer's values, so it ends after two lines. A new type has to be added
  // to this switch and to the one below.
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 21:
    case 31:
      break;
    default:
      return;
  }
  Pair(R, "Дата", DateTimeText(d.Get_Date(), d.Get_Time()));
  Pair(R, "Номер ФД", Unsigned(d.Get_DocumentNumber()));
  Pair(R, "Фискальный признак", Unsigned(d.Get_FiscalSign()));
  switch (type) {
    // Types 1 and 11 share the registration data; 11 goes on with the reasons for the change.
    case 1:
    case 11: {
      Pair(R, "ИНН", d.Get_INN());
      Pair(R, "ИНН ОФД", d.Get_INNOFD());
      Pair(R, "Рег. номер ККТ", d.Get_KKTRegistrationNumber());
      BitBlock(R, "Код сист. налогообложения", d.Get_TaxType(), FiscalBits::TaxSystems(), 5);
      BitBlock(R, "Режим работы", d.Get_WorkMode(), FiscalBits::WorkModes(), 5);
      BitBlock(R, "Расширенные признаки работы ККТ", d.Get_WorkModeEx(), FiscalBits::WorkModesEx(),
               3);
      if (type == 1) break;
      Pair(R, "Код причины перерегистрации", std::to_string(d.Get_RegistrationReasonCode()));
      // Held as unsigned so that a value with the top bit set is printed as a positive number, and
      // its bits can be tested directly.
      const auto reasons = static_cast<uint32_t>(d.Get_RegistrationReasonCodeEx());
      Pair(R, "Код причины изменения сведений о ККТ", std::to_string(reasons));
      for (const FiscalBits::TBitText& b : FiscalBits::ReasonCodes())
        if (untTestUtils::IsBitSet(reasons, b.Bit)) Flag(R, "  " + GetRes(b.Text), true);
      break;
    }
    case 2:
    case 5:
      Pair(R, "Номер смены", std::to_string(d.Get_SessionNumber()));
      break;
    case 3:
    case 4:
    case 31:
      Pair(R, "Тип операции", std::to_string(d.Get_OperationType()));
      // Summ1 counts parts of 1/kCurrencyScale. It becomes a double before the division, as
      // dividing integers would drop the kopecks.
      Pair(R, "Сумма операции",
           FormatFixed(static_cast<double>(d.Get_Summ1()) / kCurrencyScale, 2));
      break;
    case 6:
      Pair(R, "ИНН", d.Get_INN());
      Pair(R, "Рег. номер ККТ", d.Get_KKTRegistrationNumber());
      break;
    case 21:
      Pair(R, "Кол-во неподтвержд. документов", std::to_string(d.Get_DocumentCount()));
      // Date2 and Time2 belong to the first unconfirmed document; Date and Time, printed above,
      // belong to the found report itself.
      Pair(R, "Дата 1-го неподтвержд. документа", DateTimeText(d.Get_Date2(), d.Get_Time2()));
      break;
    default:
      break;
  }
}

void TfmFN::btnFNGetStatusClick() {
  // Declared before the report and so destroyed after it: the buttons stay off until the report is
  // finished, also when the handler is left early.
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  Check(Driver().FNGetStatus());
  AddStatus(r);
}

void TfmFN::btnFNGetSerialClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  Check(Driver().FNGetSerial());
  fnstatus::Pair(r, "Номер ФН", Driver().Get_SerialNumber());
}

void TfmFN::btnFNGetExpirationTimeClick() {
  using namespace fnstatus;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  Check(d.FNGetExpirationTime());
  // The validity is taken from the date alone; Get_Time is not added, as it is not part of this
  // answer.
  Pair(r, "Срок действия ФН", DateTimeToStr(d.Get_Date()));
  Pair(r, "Кол-во оставшихся отчетов о перерегистрации", std::to_string(d.Get_FreeRegistration()));
  Pair(r, "Выполнено отчетов о перерегистрации", std::to_string(d.Get_RegistrationNumber()));
}

void TfmFN::btnFNGetVersionClick() {
  using namespace fnstatus;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  Check(d.FNGetVersion());
  Pair(r, "Версия ПО ФН", d.Get_FNSoftVersion());
  const int type = d.Get_FNSoftType();
  Pair(r, "Тип ПО ФН", Hex2(type, SoftTypeText(type)));
}

void TfmFN::btnFNGetImplementationClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  // A code other than 0 ends the handler with no line added to the memo; the code is not given to
  // Check here, nor in the three resource and support queries that follow.
  if (d.FNGetImplementation() != 0) return;
  fnstatus::Pair(r, "Исполнение ФН:", d.Get_FNImplementation());
}

void TfmFN::btnFNGetDocumentSizeClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  if (d.FNGetDocumentSize() != 0) return;
  // One answer fills both sizes: the document's and that of the notification about marked goods.
  fnstatus::Pair(r, "Размер текущего документа для ОФД, байт",
                 std::to_string(d.Get_DocumentSize()));
  fnstatus::Pair(r, "Размер текущего уведомления о реализации маркированных товаров для ОИСМ, байт",
                 std::to_string(d.Get_NotificationSize()));
}

void TfmFN::btnFNGetOSUSupportStatusClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  if (d.FNGetOSUSupportStatus() != 0) return;
  fnstatus::Pair(r, "Статус поддержки ОСУ:", fnstatus::OSUStatusText(d.Get_FNOSUSupportStatus()));
}

void TfmFN::btnFNGetFreeMemoryResourceClick() {
  using namespace fnstatus;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  if (d.FNGetFreeMemoryResource() != 0) return;
  Pair(r, "Ресурс данных 5 летнего хранения",
       Unsigned(d.Get_FN5YearResource()) + " " + GetRes("документов"));
  Pair(r, "Ресурс данных 30 дневного хранения",
       Unsigned(d.Get_FN30DayResource()) + " " + GetRes("Кб"));
  const int fill = d.Get_FNMarkingFillPercentage();
  // Below 0: the FN does not report it.
  if (fill >= 0)
    Pair(r, "Процент заполнения оласти хранения увед. о реализации маркир. товара",
         std::to_string(fill) + " %");
}

// No report is opened, so the memo keeps what it showed before the click.
void TfmFN::btnFNCountersSyncClick() {
  TButtonsOff off(*this);
  Driver().FNCountersSync();
}

void TfmFN::btnFNOpenSessionClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  Check(d.OpenSession());
  // The state of the keys is read after this second call, so both have to succeed before anything
  // is written.
  Check(d.GetShortECRStatus());
  r.AddRaw(GetRes("Состояние обновления ключей:"));
  fnstatus::AddText(
      r, fmuReports::KeyUpdateText(d.Get_UpdateKeysResultCode(), d.Get_UpdateKeysStatus()));
}

// The second half of the settlement report; the begin button, in the table of steps, sends the
// first.
void TfmFN::btnBuildCalculationStateReportClick() {
  using namespace fnstatus;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  Check(d.FNBuildCalculationStateReport());
  Pair(r, "Номер ФД", Unsigned(d.Get_DocumentNumber()));
  Pair(r, "Фискальный признак", Unsigned(d.Get_FiscalSign()));
  Pair(r, "Кол-во неподтвержденных документов", Unsigned(d.Get_DocumentCount()));
  // The report gives the date alone: the time the driver holds is another
  // answer's.
  Pair(r, "Дата первого неподтвержденного документа", DateToStr(d.Get_Date()));
}

void TfmFN::btnFNResetStateClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  // The request type is an input property and must be set before the call. The text is converted
  // first, so if the conversion raises, no command has been sent, though the report is already
  // open by then.
  d.Set_RequestType(StrToInt(edtRequestType->text().toStdString()));
  Check(d.FNResetState());
}

void TfmFN::btnFNGetCurrentSessionParamsClick() {
  using namespace fnstatus;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  Check(d.FNGetCurrentSessionParams());
  Pair(r, "Номер смены", std::to_string(d.Get_SessionNumber()));
  // A bare number here, while AddStatus gives the same property with its text.
  Pair(r, "Состояние смены", std::to_string(d.Get_FNSessionState()));
  Pair(r, "Номер чека", std::to_string(d.Get_ReceiptNumber()));
}

// Asks before the buttons are switched off and the report is opened, so a refusal leaves the page
// and the memo as they were. Cancel is the default button: pressing Enter at once does not start a
// step that cannot be undone.
void TfmFN::btnFNCloseFiscalModeClick() {
  const QString text = ResText("Вы уверены, что хотите произвести закрытие фискального режима?") +
                       "\n" + ResText("Данное действие необратимо.");
  if (velkor::ui::MessageBox({this, text, ResText("Закрытие фискального режима?"),
                              QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel}) != velkor::ui::mrOk)
    return;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  Check(d.FNCloseFiscalMode());
  fnstatus::Pair(r, "Номер ФД", fnstatus::Unsigned(d.Get_DocumentNumber()));
  fnstatus::Pair(r, "Фискальный признак", fnstatus::Unsigned(d.Get_FiscalSign()));
}

void TfmFN::btnFNFindDocumentClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  // The same property is the input here and, after the call, the source of the document number
  // that AddFoundDocument prints.
  d.Set_DocumentNumber(StrToInt(edtDocumentNumber->text().toStdString()));
  Check(d.FNFindDocument());
  AddFoundDocument(r);
}

void TfmFN::btnFNReadFiscalBarcodeClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  d.Set_DocumentNumber(StrToInt(edtDocumentNumber->text().toStdString()));
  Check(d.FNReadFiscalBarcode());
  // The QR text goes in as it is, without a caption or alignment, so it can be copied from the
  // memo.
  r.AddRaw(d.Get_BarCode());
}

void TfmFN::btnFNUpdateOKPKeysClick() {
  TButtonsOff off(*this);
  // Read again at the click and not remembered from UpdatePage. Without a guard the handler ends
  // before the report is opened, so the memo keeps its text.
  const auto guard = untKeyUpdateGuard::Read();
  if (!guard) {
    // Taken away since the page was shown.
    btnFNUpdateOKPKeys->setEnabled(false);
    return;
  }
  TMemoReport r(Memo);
  std::vector<uint8_t> command = untKeyUpdateGuard::Command(fnstatus::kKeyUpdate, *guard);
  std::vector<uint8_t> answer;
  const int result = Driver().SendCommand(command, answer);
  // The command was built from the guard, so its bytes are overwritten once it has been sent. This
  // stands before Check so that it happens for a failed command too, whichever way Check ends.
  std::fill(command.begin(), command.end(), 0);
  Check(result);
  // With two bytes or fewer there is no result byte to read, and the index below would run past
  // the end. An answer of E1h 00h 02h has its result in the third byte: 02h, two keys updated.
  if (answer.size() <= fnstatus::kAnswerHeader) return;
  r.AddRaw(GetRes("Результат обновления ключей ОКП: "));
  fnstatus::AddText(r, fnstatus::KeyUpdateResultText(answer[fnstatus::kAnswerHeader]));
}

// Talks to no device, so the buttons are left alone.
void TfmFN::btnSaveAsClick() {
  SaveReportMemoAs(this, Memo);
}
