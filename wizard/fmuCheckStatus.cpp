/*
 * Reads the device's mode, clock and count of unsent messages, shows them, and enables Next once
 * the shift is closed and nothing waits for the OFD. UpdateState does the reading; the page's
 * opening, the refresh button and the two device actions all end in it. It also lets the driver's
 * OFD exchange run, and Leave suspends it again on the ways off the page. The three derived pages
 * differ in their name and in the page they lead to.
 */
#include "wizard/fmuCheckStatus.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <cstdlib>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuBeforeCloseFN.h"
#include "wizard/fmuEnterSerial.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

using velkor::client::TVelkor;

namespace check_status {

constexpr int kModeSessionClosed = 4;
constexpr int kModeDocumentOpen = 8;
constexpr double kSecondsADay = 86400.0;

QString DateTimeText(TDateTime Value) {
  return QString::fromStdString(DateToStr(Value) + " " + TimeToStr(Value));
}

void SetColour(QLabel* Label, const char* Colour) {
  Label->setStyleSheet(QString("color: ") + Colour);
}

QLabel* Caption(QWidget* Parent, const char* Name, const char* Text, int Y) {
  QLabel* l = FormLabel(Parent, Name, Text);
  l->setGeometry(40, Y, 200, 20);
  return l;
}

QLabel* Value(QWidget* Parent, const char* Name, int Y) {
  auto* l = new QLabel(Parent);
  l->setObjectName(Name);
  l->setGeometry(250, Y, 300, 20);
  return l;
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Text, int X, int Y, int W) {
  QPushButton* b = FormButton(Parent, Name, Text);
  b->setGeometry(X, Y, W, 28);
  return b;
}

}  // namespace check_status

// Expects zero or more, as UpdateState passes. Minutes are not carried into hours: 3725 gives "62
// мин. 5 сек.".
QString TimeDifferenceText(int64_t Seconds) {
  if (Seconds == 0) return ResText("время совпадает");
  QString text;
  if (Seconds >= 60) text = QString::number(Seconds / 60) + ResText(" мин.");
  return text + " " + QString::number(Seconds % 60) + ResText(" сек.");
}

TfmCheckStatus::TfmCheckStatus(QWidget* Parent) : TWizardPage(Parent) {
  using namespace check_status;
  setObjectName("fmCheckStatus");
  setWindowTitle(ResText("Проверка состояния"));
  lblOFDStatus = new QLabel(this);
  lblOFDStatus->setObjectName("lblOFDStatus");
  lblOFDStatus->setWordWrap(true);
  QFont big = lblOFDStatus->font();
  big.setPixelSize(15);
  lblOFDStatus->setFont(big);
  lblOFDStatus->setGeometry(40, 20, 650, 60);
  Caption(this, "lblTimeKKTCaption", "Дата и время в ККТ:", 100);
  lblTimeKKT = Value(this, "lblTimeKKT", 100);
  Caption(this, "lblTimePCCaption", "Дата и время в ПК:", 124);
  lblTimePC = Value(this, "lblTimePC", 124);
  Caption(this, "lblTimeDiffCaption", "Разница во времени:", 148);
  lblTimeDiff = Value(this, "lblTimeDiff", 148);
  btnUpdataState = Button(this, "btnUpdataState", "Обновить состояние", 40, 200, 200);
  btnCloseSession = Button(this, "btnCloseSession", "Закрыть смену", 250, 200, 200);
  btnSyncDateTime = Button(this, "btnSyncDateTime", "Синхронизировать дату и время", 460, 200, 230);
  btnSkip = Button(this, "btnSkip", "Пропустить проверку...", 40, 240, 200);
  btnSkip->hide();
  velkor::ui::OnEvent(btnUpdataState, &QPushButton::clicked, this, [this] { UpdateState(); });
  velkor::ui::OnEvent(btnCloseSession, &QPushButton::clicked, this,
                      [this] { btnCloseSessionClick(); });
  velkor::ui::OnEvent(btnSyncDateTime, &QPushButton::clicked, this,
                      [this] { btnSyncDateTimeClick(); });
  velkor::ui::OnEvent(btnSkip, &QPushButton::clicked, this, [this] { btnSkipClick(); });
}

void TfmCheckStatus::FormShow() {
  UpdateState();
}

void TfmCheckStatus::UpdateState() {
  using namespace check_status;
  btnSkip->hide();
  // Only a status read to the end enables Next.
  Controller().EnableNext(false);
  TVelkor& d = Driver();
  CheckResult(d.GetECRStatus());
  // A TDateTime counts days, so the date and the time of day add up to one moment.
  const TDateTime device = d.Get_Date() + d.Get_Time();
  const TDateTime pc = Now();
  lblTimeKKT->setText(DateTimeText(device));
  lblTimePC->setText(DateTimeText(pc));
  // The device counts whole seconds: the computer's part of a second is
  // not a difference.
  const auto deviceSeconds = static_cast<int64_t>(std::llround(device * kSecondsADay));
  // Products of day fractions are seldom exact. The device's value is rounded to the nearest
  // second, while the computer's is cut down after a millionth is added: 36000.7 gives 36000, and
  // 35999.9999999 also gives 36000 instead of falling a second short.
  const auto pcSeconds = static_cast<int64_t>(std::floor(pc * kSecondsADay + 1e-6));
  const int64_t difference = std::llabs(deviceSeconds - pcSeconds);
  lblTimeDiff->setText(TimeDifferenceText(difference));
  // The difference is only shown; it takes no part in enabling Next.
  SetColour(lblTimeDiff, difference == 0 ? "green" : "red");

  const bool closed = d.Get_ECRMode() == kModeSessionClosed;
  btnCloseSession->setEnabled(!closed);
  // The driver's exchange sends what waits while the page is shown.
  d.Set_OFDExchangeSuspended(VARIANT_FALSE);
  CheckResult(d.FNGetInfoExchangeStatus());
  const int unsent = d.Get_MessageCount();
  // With nothing unsent the refresh button is disabled. If the shift is still open, the close
  // button remains, and it reads the state again itself.
  btnUpdataState->setEnabled(unsent != 0);
  Controller().EnableNext(closed && unsent == 0);
  // An open shift is reported ahead of any backlog, and the skip button stays hidden, so closing
  // the shift comes first.
  if (!closed) {
    lblOFDStatus->setText(ResText("Внимание! Смена не закрыта.\r\nПродолжение невозможно"));
    SetColour(lblOFDStatus, "red");
  } else if (unsent <= 0) {
    lblOFDStatus->setText(ResText(
        "Смена закрыта. Все сообщения отправлены в ОФД.\r\nНажмите \"Далее\" для продолжения"));
    SetColour(lblOFDStatus, "black");
    Controller().EnableNext(true);
    btnSkip->hide();
  } else {
    lblOFDStatus->setText(
        ResText(
            "Внимание! Есть неотправленные сообщения для ОФД (%d шт.)\r\nПродолжение невозможно")
            .replace("%d", QString::number(unsent)));
    SetColour(lblOFDStatus, "red");
    // Reached only with the shift closed: the button passes over waiting messages, never over an
    // open shift.
    btnSkip->show();
  }
  // While documents wait the link stays open: the exchange sends them and a
  // later refresh shows how far it got.
  if (unsent == 0) d.Disconnect();
}

void TfmCheckStatus::btnCloseSessionClick() {
  using namespace check_status;
  {
    TDisconnectAtEnd disconnect;
    TVelkor& d = Driver();
    CheckResult(d.GetECRStatus());
    // A document left open is cancelled and its printing awaited before the report that closes the
    // shift is started.
    if (d.Get_ECRMode() == kModeDocumentOpen) {
      CheckResult(d.SysAdminCancelCheck());
      CheckResult(d.WaitForPrinting());
    }
    CheckResult(d.PrintReportWithCleaning());
    CheckResult(d.WaitForPrinting());
  }
  // Called after the block, because the guard's disconnect would otherwise cut the link that
  // UpdateState leaves open while messages wait.
  UpdateState();
}

void TfmCheckStatus::btnSyncDateTimeClick() {
  {
    TDisconnectAtEnd disconnect;
    TVelkor& d = Driver();
    // One reading serves both the date and the time, so the pair cannot fall on two sides of
    // midnight.
    const TDateTime now = Now();
    d.Set_Date(now);
    d.Set_Time(now);
    CheckResult(d.SetDate());
    CheckResult(d.ConfirmDate());
    CheckResult(d.SetTime());
  }
  UpdateState();
}

void TfmCheckStatus::btnSkipClick() {
  // UpdateState left Next disabled because of the backlog, so it is enabled before the controller
  // is told to move on.
  Controller().EnableNext(true);
  Controller().Next();
}

void TfmCheckStatus::Leave() {
  // Declared first, so that the disconnect happens at the end, after the exchange has been
  // suspended. A null driver object only skips the suspension.
  TDisconnectAtEnd disconnect;
  if (velkor::client::TVelkor* d = DriverObject()) d->Set_OFDExchangeSuspended(VARIANT_TRUE);
}

void TfmCheckStatus::Prev() {
  Leave();
}

void TfmCheckStatus::Home() {
  Leave();
}

void TfmCheckStatus::CloseEvent() {
  Leave();
}

TFmCheckStatusBeforeRegistration::TFmCheckStatusBeforeRegistration(QWidget* Parent)
    : TfmCheckStatus(Parent) {
  // Replaces the object name set by the base constructor; the controls and their handlers stay the
  // base page's.
  setObjectName("FmCheckStatusBeforeRegistration");
}

void TFmCheckStatusBeforeRegistration::Next() {
  // Each kind has to call Leave here itself: the base page does so in Prev, Home and CloseEvent
  // but defines no Next. Without it the exchange would go on running behind the following pages.
  Leave();
  Controller().NextPageClass = PageClass<TfmEnterSerial>();
}

TFmCheckStatusBeforeReRegistration::TFmCheckStatusBeforeReRegistration(QWidget* Parent)
    : TfmCheckStatus(Parent) {
  setObjectName("FmCheckStatusBeforeReRegistration");
}

// Leaves as the other kinds do, but goes to the client type and not to the serial number.
void TFmCheckStatusBeforeReRegistration::Next() {
  Leave();
  Controller().NextPageClass = PageClass<TfmSelectClientType>();
}

TFmCheckStatusBeforeCloseFN::TFmCheckStatusBeforeCloseFN(QWidget* Parent) : TfmCheckStatus(Parent) {
  setObjectName("FmCheckStatusBeforeCloseFN");
}

// Leads to the cashier's page, which comes before the closing itself.
void TFmCheckStatusBeforeCloseFN::Next() {
  Leave();
  Controller().NextPageClass = PageClass<TfmBeforeCloseFN>();
}
