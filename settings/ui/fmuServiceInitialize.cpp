/*
 * Runs set-up commands on the device from a page of buttons and shows their outcome. A command
 * handler clears the old output, holds a TButtonsOff while it works, calls the driver and passes
 * the result code to CheckAndUpdate. That fills the result line, may refresh the state text and
 * tells the handler whether to go on. The handlers share one driver object, so the result line is
 * filled before the next command is issued. A one-second timer separately keeps the displayed
 * clock current.
 */
#include "settings/ui/fmuServiceInitialize.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "foundation/BinUtils.h"
#include "link/ComPort.h"
#include "platform/com/HResult.h"
#include "platform/com/OleVariant.h"
#include "platform/ui/Forms.h"
#include "settings/ui/PageControls.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"

namespace serviceinit {

// The model id of the devices whose status tells the port of this link.
constexpr int32_t kPortTellingModel = 19;
constexpr int32_t kMaxBaudRate = 6;  // 115200

// Puts the driver's Timeout back however the operation ends.
struct TKeepTimeout {
  // The old value is read on construction, so the object has to exist before anything changes
  // Timeout. If the read throws, the destructor does not run and nothing is written back.
  explicit TKeepTimeout(IVelkor49& D) : Driver(D) { OleCheck(Driver.Get_Timeout(&Value)); }
  // The result is dropped because a destructor must not throw, least of all while another
  // exception is unwinding.
  ~TKeepTimeout() { (void)Driver.Set_Timeout(Value); }
  IVelkor49& Driver;
  int32_t Value = 0;
};

// The system's long time format, without the zone Qt adds to it.
QString LongTime(const QTime& Time) {
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  // Qt marks the zone with the letter t; the spaces before it go too, so "HH:mm:ss t" becomes
  // "HH:mm:ss".
  format.remove(QRegularExpression("\\s*t+"));
  return QLocale::system().toString(Time, format.trimmed());
}

}  // namespace serviceinit

TfmServiceInitialize::TfmServiceInitialize(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmServiceInitialize");
  setWindowTitle(ResText("Инициализация ФР"));
  auto* grid = new QGridLayout;
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  lblPassword = PageLabel(this, "Пароль:", edtPassword);
  lblPassword->setObjectName("lblPassword");
  grid->addWidget(lblPassword, 0, 0);
  grid->addWidget(edtPassword, 0, 1);
  btnTechInit = FormButton(this, "btnTechInit", "01. Технологическое обнуление");
  grid->addWidget(btnTechInit, 1, 0);
  btnSetMaxBaudrate = FormButton(this, "btnSetMaxBaudrate", "02. Установить макс. скорость");
  lblMaxSpeed = new QLabel(this);
  lblMaxSpeed->setObjectName("lblMaxSpeed");
  grid->addWidget(btnSetMaxBaudrate, 2, 0);
  grid->addWidget(lblMaxSpeed, 2, 1);
  btnSetDateTime = FormButton(this, "btnSetDateTime", "03. Установить текущие дату и время");
  lblDateTime = new QLabel(this);
  lblDateTime->setObjectName("lblDateTime");
  grid->addWidget(btnSetDateTime, 3, 0);
  grid->addWidget(lblDateTime, 3, 1);
  grid->setColumnStretch(1, 1);
  for (QPushButton* b : {btnTechInit, btnSetMaxBaudrate, btnSetDateTime})
    b->setMinimumWidth(b->sizeHint().width());

  memState = new QPlainTextEdit(this);
  memState->setObjectName("memState");
  memState->setReadOnly(true);
  memState->setFrameShape(QFrame::NoFrame);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The system's fixed font is the fallback where Courier New is not installed.
  fixed.setFamilies({"Courier New", fixed.family()});
  memState->setFont(fixed);
  memState->setPlainText(ResText("Состояние ФР:"));
  btnUpdateState = FormButton(this, "btnUpdateState", "Обновить состояние");
  edtResult = new QLineEdit(this);
  edtResult->setObjectName("edtResult");
  edtResult->setReadOnly(true);

  auto* column = new QVBoxLayout(this);
  // The grid was made without a parent; adding it here puts it under the page's layout, which then
  // owns it.
  column->addLayout(grid);
  column->addWidget(memState, 1);
  column->addWidget(btnUpdateState, 0, Qt::AlignLeft);
  column->addWidget(edtResult);

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(1000);
  using velkor::ui::OnEvent;
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  Timer->start();
  // The clock's text is there before the page takes its size.
  TimerTimer();
  // The label is still empty when the page is sized, so room is reserved with a sample one digit
  // longer than 115200.
  lblMaxSpeed->setMinimumWidth(lblMaxSpeed->fontMetrics().horizontalAdvance("Уст. 1152000"));
  FitPageSize(this, 380);
  OnEvent(btnTechInit, &QPushButton::clicked, this, [this] { btnTechInitClick(); });
  OnEvent(btnSetMaxBaudrate, &QPushButton::clicked, this, [this] { btnSetMaxBaudrateClick(); });
  OnEvent(btnSetDateTime, &QPushButton::clicked, this, [this] { btnSetDateTimeClick(); });
  OnEvent(btnUpdateState, &QPushButton::clicked, this, [this] { UpdateECRState(); });
}

void TfmServiceInitialize::UpdatePage() {
  ShowInt(edtPassword, ReadInt(*Driver(), &IVelkor49::Get_Password));
  // The exchange speed can be raised only over connection type 0, the local serial line; for the
  // other types the button is off.
  btnSetMaxBaudrate->setEnabled(ReadInt(*Driver(), &IVelkor49::Get_ConnectionType) == 0);
  lblMaxSpeed->clear();
}

void TfmServiceInitialize::UpdateObject() {
  OleCheck(Driver()->Set_Password(EditInt(edtPassword)));
}

void TfmServiceInitialize::TimerTimer() {
  const QDateTime now = QDateTime::currentDateTime();
  lblDateTime->setText(QLocale::system().toString(now.date(), QLocale::ShortFormat) + "  " +
                       serviceinit::LongTime(now.time()));
}

void TfmServiceInitialize::UpdateResult() {
  IVelkor49& d = *Driver();
  std::string text;
  OleCheck(d.Get_ResultCodeDescription(&text));
  edtResult->setText(
      QString("Результат: %1, %2 ").arg(ReadInt(d, &IVelkor49::Get_ResultCode)).arg(Q(text)));
}

// Shows the result of the command just run and returns true only for code 0, so a handler can stop
// on false. UpdateResult comes first because UpdateECRState issues a command of its own. For codes
// other than the three below the state text stays as ClearPage left it.
bool TfmServiceInitialize::CheckAndUpdate(int32_t ResCode, bool AUpdateState) {
  UpdateResult();
  // 114 and 115: the command is not for the device's submode or mode.
  if (AUpdateState && (ResCode == 0 || ResCode == 114 || ResCode == 115)) UpdateECRState();
  return ResCode == 0;
}

// Asks the device for its status and replaces the state text: mode and submode on code 0,
// otherwise the error's code and description. An error here goes to memState and not to edtResult,
// so the outcome of the command before it stays visible.
void TfmServiceInitialize::UpdateECRState() {
  IVelkor49& d = *Driver();
  memState->setUpdatesEnabled(false);
  memState->clear();
  QStringList lines{ResText("Состояние ККТ") + ":"};
  int32_t res = 0;
  OleCheck(d.GetECRStatus(&res));
  std::string text, advanced;
  if (res != 0) {
    OleCheck(d.Get_ResultCodeDescription(&text));
    lines << QString("%1, %2").arg(ReadInt(d, &IVelkor49::Get_ResultCode)).arg(Q(text));
  } else {
    OleCheck(d.Get_ECRModeDescription(&text));
    OleCheck(d.Get_ECRAdvancedModeDescription(&advanced));
    lines << ResText("Режим") + ":"
          << QString("  %1, %2").arg(ReadInt(d, &IVelkor49::Get_ECRMode)).arg(Q(text))
          << ResText("Подрежим") + ":"
          << QString("  %1, %2").arg(ReadInt(d, &IVelkor49::Get_ECRAdvancedMode)).arg(Q(advanced));
  }
  memState->setPlainText(lines.join('\n'));
  memState->setUpdatesEnabled(true);
}

void TfmServiceInitialize::ClearECRState() {
  memState->setPlainText(ResText("Состояние ККТ") + ":");
}

void TfmServiceInitialize::ClearPage() {
  edtResult->clear();
  ClearECRState();
}

void TfmServiceInitialize::btnTechInitClick() {
  ClearPage();
  TButtonsOff off(*this);
  IVelkor49& d = *Driver();
  int32_t res = 0;
  OleCheck(d.ResetSettings(&res));
  if (!CheckAndUpdate(res, true)) return;
  UpdateECRState();
  // The link is dropped only after the last status request; the code returned here is not
  // examined.
  OleCheck(d.Disconnect(&res));
}

// Raises the exchange speed in stages: connect, settle which port the parameters belong to, read
// them, and send them back with the top speed code. The driver's BaudRate follows the outcome, so
// that SaveParams stores a speed the device has accepted or had before.
void TfmServiceInitialize::btnSetMaxBaudrateClick() {
  ClearPage();
  TButtonsOff off(*this);
  IVelkor49& d = *Driver();
  lblMaxSpeed->clear();
  // Made before the first command, so Timeout is put back on an early return or an exception as
  // well.
  const serviceinit::TKeepTimeout keep(d);
  int32_t res = 0;
  OleCheck(d.Connect(&res));
  if (!CheckAndUpdate(res, true)) return;
  // ModelParamNumber picks the parameter that ReadModelParamValue fetches, so it is set first; the
  // value is compared with the model id below.
  OleCheck(d.Set_ModelParamNumber(32));
  OleCheck(d.ReadModelParamValue(&res));
  Check(res);
  OleVariant model;
  OleCheck(d.Get_ModelParamValue(&model));
  if (model.AsInteger() == serviceinit::kPortTellingModel) {
    // The status answer sets the port of this link.
    OleCheck(d.GetECRStatus(&res));
    Check(res);
  } else {
    OleCheck(d.Set_PortNumber(0));
  }
  OleCheck(d.GetExchangeParam(&res));
  Check(res);
  // Taken after the read and before the overwrite, so it is the speed to put back if the device
  // refuses the new one.
  const int32_t old = ReadInt(d, &IVelkor49::Get_BaudRate);
  OleCheck(d.Set_BaudRate(serviceinit::kMaxBaudRate));
  OleCheck(d.SetExchangeParam(&res));
  // The state is not refreshed at this point, because it is read further down, after Disconnect,
  // for both outcomes.
  if (!CheckAndUpdate(res, false)) {
    OleCheck(d.Set_BaudRate(old));
  } else {
    // The driver holds a speed code and not a rate, so it is converted for display: code 6 shows
    // as 115200.
    lblMaxSpeed->setText(ResText("Уст. ") +
                         QString::number(IntToBaudRate(ReadInt(d, &IVelkor49::Get_BaudRate))));
  }
  OleCheck(d.Disconnect(&res));
  UpdateECRState();
  // BaudRate is settled by now, either the top code or the restored old one.
  OleCheck(d.SaveParams(&res));
  OleCheck(d.Disconnect(&res));
}

// Sets the date, confirms it and then sets the time; each step runs only if the one before
// returned 0, and the failing step's code stays in the result line.
void TfmServiceInitialize::btnSetDateTimeClick() {
  ClearPage();
  TButtonsOff off(*this);
  // The password typed on the page goes into the driver before the first command.
  UpdateObject();
  IVelkor49& d = *Driver();
  const TDateTime today = Now();
  int32_t res = 0;
  OleCheck(d.Set_Date(today));
  OleCheck(d.SetDate(&res));
  if (!CheckAndUpdate(res, true)) return;
  // The confirmation uses the day captured at the start, so a run across midnight cannot confirm a
  // date other than the one just set.
  OleCheck(d.Set_Date(today));
  OleCheck(d.ConfirmDate(&res));
  if (!CheckAndUpdate(res, true)) return;
  // The clock is read afresh, because the date commands took time and the moment in today is
  // already behind.
  OleCheck(d.Set_Time(Now()));
  OleCheck(d.SetTime(&res));
  CheckAndUpdate(res, true);
}
