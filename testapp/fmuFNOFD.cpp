/*
 * Fills a text memo with the state of the FN's exchange with the OFD and the marking server, and
 * saves or prints that memo. A report button sends one driver request, passes its result through
 * Check, then formats the driver's Get_ properties into the memo through TMemoReport. These
 * properties belong to one shared driver object, so AddExchangeStatus and
 * AddKMServerExchangeStatus must run right after their own request. AddExchangeLog works
 * differently: it reads the device's tables itself. The fnofd helpers turn codes, dates and the
 * service state into text.
 */
#include "testapp/fmuFNOFD.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/service/Service.h"
#include "platform/ui/Forms.h"
#include "settings/ServerParams.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnofd {
namespace {

using fnreport::Flag;
using fnreport::Pair;
using fnreport::Separator;

constexpr int kPrintFont = 5;
// The driver gives a missing date as the start of Unix time.
constexpr TDateTime kUnixStart = 25569.0;

std::string DateTimeText(TDateTime Date, TDateTime Time) {
  return DateToStr(Date) + " " + TimeToStr(Time);
}

// Codes 1 to 6 have a text; any other value, 0 included, gives the "unknown" one. The caller
// prints the number in front, so an unlisted code can still be read in the report.
std::string OFDAnswerText(int Code) {
  switch (Code) {
    case 1:
      return GetRes("Неверный фискальный признак");
    case 2:
      return GetRes("Неверный формат квитанции");
    case 3:
      return GetRes("Неверный номер ФД");
    case 4:
      return GetRes("Неверный номер ФН");
    case 5:
      return GetRes("Неверный CRC");
    case 6:
      return GetRes("Неверный ИНН ОФД");
    default:
      return GetRes("Неизвестный код ошибки");
  }
}

// Used for the notification transfer to the marking server. AddExchangeStatus also reads
// MessageState, but shows it as a flag and not through this text.
std::string MessageStateText(int State) {
  switch (State) {
    case 0:
      return GetRes("нет активного обмена");
    case 1:
      return GetRes("начато чтение уведомления");
    case 2:
      return GetRes("ожидание квитанции на уведомление");
    default:
      return GetRes("неизвестное значение");
  }
}

// Asks whether the service is installed before asking for its state, so that a missing service is
// not shown as a stopped one. Any state other than kRunning counts as stopped.
std::string VelrelayState() {
  if (!velkor::service::Installed(kVelrelayServiceName)) return GetRes("Служба не установлена");
  if (velkor::service::QueryState(kVelrelayServiceName) == velkor::service::kRunning)
    return GetRes("Служба запущена");
  return GetRes("Служба остановлена");
}

}  // namespace
}  // namespace fnofd

TfmFNOFD::TfmFNOFD(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmFNOFD");
  setWindowTitle(ResText("ОФД"));

  Memo = NewReportMemo(this, true);
  // Starts as "0" so that the two requests by document number have a number to convert before the
  // user types one.
  edtDocumentNumber = new QLineEdit("0", this);
  edtDocumentNumber->setObjectName("edtDocumentNumber");
  QLabel* lblDocumentNumber = FormLabel(this, "lblDocumentNumber", "№ФД:", edtDocumentNumber);
  btnFNGetInfoExchangeStatus =
      FormButton(this, "btnFNGetInfoExchangeStatus", "Получить статус инф. обмена");
  btnFNGetInfoExchangeStatusEx =
      FormButton(this, "btnFNGetInfoExchangeStatusEx", "Получить статус инф. обмена (расш.)");
  btnFNGetUnconfirmedDocCount =
      FormButton(this, "btnFNGetUnconfirmedDocCount", "Запрос кол-ва неподтвержденных ФД");
  btnFNGetOFDTicketByDocNumber =
      FormButton(this, "btnFNGetOFDTicketByDocNumber", "Получить квитанцию ОФД по номеру ФД");
  btnFNPrintOperatorConfirm =
      FormButton(this, "btnFNPrintOperatorConfirm", "Распечатать подтв. оператора по номеру ФД");
  btnFNGetKMServerExchangeStatus =
      FormButton(this, "btnFNGetKMServerExchangeStatus", "Получить сост. передачи уведомлений");
  btnSaveAs = FormButton(this, "btnSaveAs", "Сохранить...");
  btnPrint = FormButton(this, "btnPrint", "Печать");

  auto* number = new QHBoxLayout;
  number->addWidget(lblDocumentNumber);
  number->addWidget(edtDocumentNumber, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnFNGetInfoExchangeStatus);
  buttons->addWidget(btnFNGetInfoExchangeStatusEx);
  buttons->addWidget(btnFNGetUnconfirmedDocCount);
  buttons->addSpacing(8);
  // The number row stands directly above the two buttons that read it.
  buttons->addLayout(number);
  buttons->addWidget(btnFNGetOFDTicketByDocNumber);
  buttons->addWidget(btnFNPrintOperatorConfirm);
  buttons->addSpacing(8);
  buttons->addWidget(btnFNGetKMServerExchangeStatus);
  buttons->addStretch();
  buttons->addWidget(btnSaveAs);
  buttons->addWidget(btnPrint);
  auto* layout = new QHBoxLayout(this);
  // The memo takes the spare width; the button column keeps its own.
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);

  using velkor::ui::OnEvent;
  OnEvent(btnFNGetInfoExchangeStatus, &QPushButton::clicked, this,
          [this] { btnFNGetInfoExchangeStatusClick(); });
  OnEvent(btnFNGetInfoExchangeStatusEx, &QPushButton::clicked, this,
          [this] { btnFNGetInfoExchangeStatusExClick(); });
  OnEvent(btnFNGetUnconfirmedDocCount, &QPushButton::clicked, this,
          [this] { btnFNGetUnconfirmedDocCountClick(); });
  OnEvent(btnFNGetOFDTicketByDocNumber, &QPushButton::clicked, this,
          [this] { btnFNGetOFDTicketByDocNumberClick(); });
  OnEvent(btnFNPrintOperatorConfirm, &QPushButton::clicked, this,
          [this] { btnFNPrintOperatorConfirmClick(); });
  OnEvent(btnFNGetKMServerExchangeStatus, &QPushButton::clicked, this,
          [this] { btnFNGetKMServerExchangeStatusClick(); });
  OnEvent(btnSaveAs, &QPushButton::clicked, this, [this] { btnSaveAsClick(); });
  OnEvent(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
}

// Sends no request: it prints what FNGetInfoExchangeStatus left in the driver, so both callers
// make and check that request first.
void TfmFNOFD::AddExchangeStatus(TMemoReport& R) {
  using namespace fnofd;
  TDriver& d = Driver();
  const int status = d.Get_InfoExchangeStatus();
  Separator(R);
  // The raw value is printed as well as the flags, because bits above the sixth have no line of
  // their own below.
  Pair(R, "Статус инф. обмена", fmt::format("{:X}h", status));
  Separator(R);
  static const char* const kBits[] = {
      "Транспортное соединение установлено",   "Есть сообщение для передачи в ОФД",
      "Ожидание ответного сообщения от ОФД",   "Есть команда от ОФД",
      "Изменились настройки соединения с ОФД", "Ожидание ответа на команду от ОФД"};
  // The place of a text in kBits is its bit number, so the order must not change. Status 5 (101b)
  // sets the flags of bits 0 and 2: the transport connection is up and an answer from the OFD is
  // awaited.
  for (int bit = 0; bit < 6; ++bit) Flag(R, kBits[bit], ((status >> bit) & 1) != 0);
  Separator(R);
  // State 1 sets the flag; any other value shows it as off.
  Flag(R, "Состояние чтения сообщения", d.Get_MessageState() == 1);
  Pair(R, "Количество сообщений для ОФД", std::to_string(d.Get_MessageCount()));
  Pair(R, "Номер документа для ОФД первого в очереди", std::to_string(d.Get_DocumentNumber()));
  Pair(R, "Дата и время документа для ОФД первого в очереди",
       DateTimeText(d.Get_Date(), d.Get_Time()));
}

// Each value comes from a table read given as table, row and field, not from the properties of the
// last status answer. The caller prints the status first and then calls this.
void TfmFNOFD::AddExchangeLog(TMemoReport& R) {
  using namespace fnofd;
  TDriver& d = Driver();
  Separator(R);
  R.AddLine(GetRes("Лог обмена с ОФД"));
  Separator(R);
  std::string code = GetRes("0, Нет ошибок");
  // Field 6 tells whether there is an error to show; field 7, its code, is read just in that case.
  // With field 6 not 0 and field 7 equal to 3 the line reads "3, Неверный номер ФД".
  if (d.ReadTableInt(20, 1, 6) != 0) {
    const int answer = d.ReadTableInt(20, 1, 7);
    code = std::to_string(answer) + ", " + OFDAnswerText(answer);
  }
  R.AddRaw(GetRes(" Код ответа ОФД: ") + code);
  d.Set_TableNumber(20);
  d.Set_RowNumber(1);
  // Ten fields hold the lines of the log; empty ones are skipped and leave no gaps in the report.
  for (int field = 8; field <= 17; ++field) {
    const std::string text = d.ReadTableStr(20, 1, field);
    if (!text.empty()) R.AddLine(text);
  }

  Separator(R);
  R.AddLine(GetRes("Параметры обмена с ОФД"));
  Separator(R);
  // These labels carry their own padding so that the colons line up; a changed label has to keep
  // its width.
  R.AddRaw(GetRes(" ИНН ОФД    : ") + d.ReadTableStr(18, 1, 12));
  R.AddRaw(GetRes(" Сервер ОФД : ") + d.ReadTableStr(19, 1, 1));
  R.AddRaw(GetRes(" Порт ОФД   : ") + std::to_string(d.ReadTableInt(19, 1, 2)));
  R.AddRaw("");
  R.AddRaw(d.ReadTableInt(16, 1, 1) != 0 ? GetRes(" IP KKT     : Статический")
                                         : GetRes(" IP KKT     : Динамический"));
  // Joins four neighbouring fields of table 16 with points. First = 3 reads fields 3 to 6 and
  // First = 20 reads fields 20 to 23, just before the port in field 24.
  auto address = [&d](int First) {
    std::string s;
    for (int field = First; field < First + 4; ++field) {
      if (field != First) s += '.';
      s += std::to_string(d.ReadTableInt(16, 1, field));
    }
    return s;
  };
  R.AddRaw(GetRes(" IP ККТ     : ") + address(3));
  R.AddRaw("");
  R.AddRaw(d.ReadTableInt(16, 1, 19) != 0 ? GetRes(" Socks5 клиент: Включен")
                                          : GetRes(" Socks5 клиент: Выключен"));
  R.AddRaw(GetRes(" IP Socks5  : ") + address(20));
  R.AddRaw(GetRes(" Порт Socks5: ") + std::to_string(d.ReadTableInt(16, 1, 24)));
  R.AddRaw("");
  // Unlike the lines above, this one comes from the computer's services and not from the device.
  R.AddRaw(" Velrelay    : " + VelrelayState());
}

void TfmFNOFD::btnFNGetInfoExchangeStatusClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  r.CaretToStart();
  Check(Driver().FNGetInfoExchangeStatus());
  AddExchangeStatus(r);
}

void TfmFNOFD::btnFNGetInfoExchangeStatusExClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  r.CaretToStart();
  TDriver& d = Driver();
  Check(d.FNGetInfoExchangeStatus());
  AddExchangeStatus(r);
  // The status part is the same as for the plain button; the log and the network settings follow
  // when CapVazuRovo gives false.
  if (!d.CapVazuRovo()) AddExchangeLog(r);
}

void TfmFNOFD::btnFNGetUnconfirmedDocCountClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  r.CaretToStart();
  TDriver& d = Driver();
  Check(d.FNGetUnconfirmedDocCount());
  fnofd::Pair(r, "Кол-во неподтвержденных документов", std::to_string(d.Get_DocumentCount()));
}

void TfmFNOFD::btnFNGetOFDTicketByDocNumberClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  r.CaretToStart();
  TDriver& d = Driver();
  // DocumentNumber is both question and answer: it is set before the request, and the number
  // printed at the end is read back from the driver.
  d.Set_DocumentNumber(StrToInt(edtDocumentNumber->text().toStdString()));
  Check(d.FNGetOFDTicketByDocNumber());
  fnofd::Separator(r);
  r.AddRaw(GetRes("Квитанция"));
  fnofd::Separator(r);
  fnofd::Pair(r, "Дата и время", fnofd::DateTimeText(d.Get_Date(), d.Get_Time()));
  // The sign arrives as text but is shown as bytes: the characters are converted to the system's
  // ANSI code page and then written in hex, so "A" comes out as 41.
  fnofd::Pair(r, "Фискальный признак ОФД", StrToHex(UnicodeToAnsi(d.Get_FiscalSignOFD(), CP_ACP)));
  fnofd::Pair(r, "Номер ФД", fnreport::Unsigned(d.Get_DocumentNumber()));
}

// Prints on the device and leaves the memo as it was, so a report already there stays.
void TfmFNOFD::btnFNPrintOperatorConfirmClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_DocumentNumber(StrToInt(edtDocumentNumber->text().toStdString()));
  d.FNPrintOperatorConfirm();
}

// Uses getters alone. MessageState, MessageCount, Date and Time also serve the OFD status, so
// another request made in between could change what is printed here.
void AddKMServerExchangeStatus(TMemoReport& R) {
  TDriver& d = Driver();
  // Read once, so that the number and its text describe the same state.
  const int state = d.Get_MessageState();
  R.AddRaw(GetRes("Состояние передачи уведомлений   : ") + std::to_string(state) + ", " +
           fnofd::MessageStateText(state));
  R.AddRaw(GetRes("Количество уведомлений в очереди : ") + std::to_string(d.Get_MessageCount()));
  R.AddRaw(GetRes("Номер текущего уведомления       : ") + std::to_string(d.Get_MessageNumber()));
  const TDateTime date = d.Get_Date();
  const TDateTime time = d.Get_Time();
  // No notification waits for its ticket: no date (0, or the driver's Unix
  // start).
  const TDateTime stamp = date + time;
  // Date 0 and time 0 give 0, and date 25569 with time 0 gives the Unix start: both mean that
  // nothing waits. Date 45000 and time 0.5 give 45000.5, which is printed as a real moment.
  if (stamp != 0 && stamp != fnofd::kUnixStart)
    R.AddRaw(GetRes("Дата и время текущего уведомления: ") + fnofd::DateTimeText(date, time));
  else
    R.AddRaw(GetRes("Дата и время текущего уведомления: на все уведомления получена квитанция"));
  R.AddRaw(GetRes("Заполн. обл. хранения уведомлений  : ") +
           std::to_string(d.Get_FreeMemorySize()) + "%");
}

void TfmFNOFD::btnFNGetKMServerExchangeStatusClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  r.CaretToStart();
  Check(Driver().FNGetKMServerExchangeStatus());
  AddKMServerExchangeStatus(r);
}

void TfmFNOFD::btnSaveAsClick() {
  SaveReportMemoAs(this, Memo);
}

void TfmFNOFD::btnPrintClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The whole memo goes out as one UTF-8 text. FinishDocument has to follow, since it ends the
  // document that this text belongs to.
  d.PrintText(Memo->toPlainText().toStdString(), fnofd::kPrintFont);
  Check(d.FinishDocument());
}
