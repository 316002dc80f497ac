/*
 * Runs the link check as a background task and shows its progress on a page with repeat and stop
 * buttons. Start locks the wizard's navigation, starts a 200 ms timer and executes the task. Each
 * tick copies the task's state text to the label, until the completion handler stops the timer and
 * unlocks navigation.
 */
#include "wizard/fmuCheckEthernet.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuOFDExchangeState.h"
#include "wizard/untController.h"
#include "wizard/untWorkThread.h"

TfmCheckEthernet::TfmCheckEthernet(QWidget* Parent)
    : TfmCheckLAN(Parent, "fmCheckEthernet", "Проверка связи по Ethernet") {}

TfmCheckLAN::TfmCheckLAN(QWidget* Parent, const char* Name, const char* Caption)
    : TWizardPage(Parent), Task(std::make_unique<TCheckLANWorkTask>()) {
  setObjectName(Name);
  setWindowTitle(ResText(Caption));
  lblStatus = FormLabel(this, "lblStatus", "Подключение...");
  lblStatus->setWordWrap(true);
  lblStatus->setGeometry(40, 30, 650, 80);
  btnStart = FormButton(this, "btnStart", "Повторить");
  btnStart->setGeometry(40, 130, 150, 28);
  btnStop = FormButton(this, "btnStop", "Остановить");
  btnStop->setGeometry(200, 130, 150, 28);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(200);
  QObject::connect(Timer, &QTimer::timeout, this, [this] { UpdateView(); });
  velkor::ui::OnEvent(btnStart, &QPushButton::clicked, this, [this] { Start(); });
  velkor::ui::OnEvent(btnStop, &QPushButton::clicked, this, [this] { Task->Stop(); });
  Task->SetOnCompleted([this](TWorkThread&) { TaskCompleted(); });
}

TfmCheckLAN::~TfmCheckLAN() {
  // The window may be half gone: its buttons are not touched any more.
  Task->SetOnCompleted({});
  // Must follow the clearing of the handler: a task that completes while stopping would otherwise
  // call TaskCompleted on a page being destroyed.
  Task->Stop();
}

void TfmCheckLAN::CloseEvent() {
  Task->Stop();
}

void TfmCheckLAN::FormShow() {
  lblStatus->setText(ResText("Проверка соединения..."));
  Start();
}

void TfmCheckLAN::Start() {
  // The worker uses the shared driver object meanwhile.
  TController& c = Controller();
  c.EnablePrev(false);
  c.EnableNext(false);
  c.EnableHome(false);
  lblStatus->setText(ResText("Подключение..."));
  btnStart->setEnabled(false);
  btnStop->setEnabled(true);
  Timer->start();
  // Executed last, so the buttons and the timer are already in their running state however soon
  // the task completes.
  Task->Execute();
}

void TfmCheckLAN::UpdateView() {
  btnStart->setEnabled(!Task->State().IsRunning());
  lblStatus->setText(QString::fromStdString(Task->State().Text()));
}

void TfmCheckLAN::TaskCompleted() {
  btnStart->setEnabled(true);
  btnStop->setEnabled(false);
  Timer->stop();
  // One more refresh after the timer has stopped, so the label shows the final text and not that
  // of the last tick.
  UpdateView();
  TController& c = Controller();
  c.EnablePrev(true);
  c.EnableNext(true);
  c.EnableHome(true);
}

// TaskCompleted enables Next without looking at the result, so a failed or stopped check does not
// hold the operator here.
void TfmCheckLAN::Next() {
  Controller().NextPageClass = PageClass<TfmOFDExchangeState>();
}
