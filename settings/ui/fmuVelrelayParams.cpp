/*
 * Edits the Velrelay service's settings file and controls the service itself. The constructor
 * loads the file into FServerParams and from there into the controls, then a timer keeps the
 * service's state on the page up to date through UpdateView. btnRestartClick collects the controls
 * into FServerParams, saves the file and restarts the service, in that order, so the service
 * starts with the new file in place. The start and stop buttons act on the service without saving
 * the edits.
 */
#include "settings/ui/fmuVelrelayParams.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "link/ServiceManager.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/Adapters.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"

namespace {

using Clock = std::chrono::steady_clock;

// The numbers are those of the Windows service states, SERVICE_STOPPED to SERVICE_RUNNING, and
// must stay equal to them.
constexpr int kStateStopped = 1;
constexpr int kStateStartPending = 2;
constexpr int kStateStopPending = 3;
constexpr int kStateRunning = 4;
// How long a restart waits for the service to stop, keeping the window
// responsive meanwhile.
constexpr auto kStopWait = std::chrono::milliseconds(10000);
// The longest freeze between two rounds of event handling during the wait; at most about 100
// rounds fit into kStopWait.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

}  // namespace

TfmVelrelayParams::TfmVelrelayParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmVelrelayParams");
  setWindowTitle(ResText("Velrelay"));

  grpServer = new QGroupBox(ResText("Сервер"), this);
  grpServer->setObjectName("grpServer");
  auto* lblPort = new QLabel(ResText("Порт:"), grpServer);
  edtPort = new QLineEdit(grpServer);
  edtPort->setObjectName("edtPort");
  // Lets through digits only, but sets no range and accepts an empty text: 70000 can be typed
  // here, and the limits 1 to 65535 are applied in SaveFile.
  edtPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtPort));
  edtPort->setFixedWidth(80);
  lblPort->setBuddy(edtPort);
  chkLog = new QCheckBox(ResText("Вести лог"), grpServer);
  chkLog->setObjectName("chkLog");
  chkLogEx = new QCheckBox(ResText("Расширенный лог"), grpServer);
  chkLogEx->setObjectName("chkLogEx");
  auto* lblLogFileName = new QLabel(ResText("Файл лога:"), grpServer);
  edtLogFileName = new QLineEdit(grpServer);
  edtLogFileName->setObjectName("edtLogFileName");
  lblLogFileName->setBuddy(edtLogFileName);
  btnOpen = FormButton(grpServer, "btnOpen", "...");
  btnOpen->setFixedSize(25, 21);

  auto* server = new QGridLayout(grpServer);
  server->addWidget(lblPort, 0, 0);
  server->addWidget(edtPort, 0, 1, 1, 2, Qt::AlignLeft);
  server->addWidget(chkLog, 1, 1, 1, 2);
  server->addWidget(chkLogEx, 2, 1, 1, 2);
  server->addWidget(lblLogFileName, 3, 0);
  server->addWidget(edtLogFileName, 3, 1);
  server->addWidget(btnOpen, 3, 2);
  server->setColumnStretch(1, 1);

  mem1 = new QPlainTextEdit(this);
  mem1->setObjectName("mem1");
  mem1->setReadOnly(true);
  mem1->setFixedHeight(44);
  mem1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mem1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  btnStartService = FormButton(this, "btnStartService", "Запустить службу");
  btnStopService = FormButton(this, "btnStopService", "Остановить службу");
  btnRestart = FormButton(this, "btnRestart", "Применить изменения");
  edtIP = new QLineEdit(this);
  edtIP->setObjectName("edtIP");
  // Hidden and in no layout; it only holds the address filled in at the end of the constructor.
  edtIP->setVisible(false);

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnStartService);
  buttons->addWidget(btnStopService);
  buttons->addStretch();
  buttons->addWidget(btnRestart);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addWidget(grpServer);
  page->addWidget(mem1);
  page->addLayout(buttons);
  page->addStretch();
  setMinimumSize(420, 260);

  using velkor::ui::OnEvent;
  OnEvent(btnStartService, &QPushButton::clicked, this, [this] { btnStartServiceClick(); });
  OnEvent(btnStopService, &QPushButton::clicked, this, [this] { btnStopServiceClick(); });
  OnEvent(btnRestart, &QPushButton::clicked, this, [this] { btnRestartClick(); });
  OnEvent(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(500);
  // Polled because the service can also be started, stopped or removed from outside this window.
  OnEvent(Timer, &QTimer::timeout, this, [this] { UpdateView(); });
  Timer->start();

  try {
    FServerParams.Read(VelrelayReadFileName());
  } catch (const std::exception&) {
    // The record keeps what it had.
  }
  edtPort->setText(QString::number(FServerParams.Port));
  chkLog->setChecked(FServerParams.Log);
  chkLogEx->setChecked(FServerParams.LogEx);
  edtLogFileName->setText(Q(FServerParams.LogFileName));
  // The page is made even when the adapters cannot be read.
  velkor::ui::RunHandler([this] { edtIP->setText(Q(GetNDISIP())); });
  // Fills the state at once instead of half a second later, at the timer's first tick.
  UpdateView();
}

std::string TfmVelrelayParams::DefSettingsFileName() {
  return VelrelaySettingsFileName();
}

void TfmVelrelayParams::UpdateView() {
  QString text;
  if (ServiceInstalled(kVelrelayServiceName)) {
    const int state = ServiceGetStatus(kVelrelayServiceName);
    // Every state but running reads as stopped here, the two pending ones included.
    text = ResText("Служба установлена") + "\n" +
           (state == kStateRunning ? ResText("Служба запущена") : ResText("Служба остановлена"));
    UpdateServiceButtons(state);
  } else {
    // The trailing line break keeps the text at two lines, as when the service is installed.
    text = ResText("Служба не установлена") + "\n";
    btnStartService->setEnabled(false);
    btnStopService->setEnabled(false);
  }
  // Set only on a change: setting it at each tick would reset the cursor and any selection the
  // user made for copying.
  if (mem1->toPlainText() != text) mem1->setPlainText(text);
}

// At most one of the two buttons is enabled by a known state, and a pending state counts as
// stopped. A state outside the four, such as paused, leaves both buttons as they were.
void TfmVelrelayParams::UpdateServiceButtons(int State) {
  switch (State) {
    case kStateStopped:
    case kStateStartPending:
    case kStateStopPending:
      btnStopService->setEnabled(false);
      btnStartService->setEnabled(true);
      break;
    case kStateRunning:
      btnStopService->setEnabled(true);
      btnStartService->setEnabled(false);
      break;
    default:
      break;
  }
}

void TfmVelrelayParams::btnStartServiceClick() {
  ServiceStart(kVelrelayServiceName);
  UpdateView();
}

void TfmVelrelayParams::btnStopServiceClick() {
  ServiceStop(kVelrelayServiceName);
  UpdateView();
}

void TfmVelrelayParams::btnRestartClick() {
  // RestartService handles window events while it waits, so a second click would otherwise start
  // another restart inside this one.
  btnRestart->setEnabled(false);
  try {
    SaveFile();
    RestartService();
  } catch (...) {
    btnRestart->setEnabled(true);
    // Passed on after the button is usable again, so the caller still gets the error and the
    // success message below is skipped.
    throw;
  }
  btnRestart->setEnabled(true);
  velkor::ui::MessageBox({this, ResText("Изменения применены."), ResText(velkor::ui::kProductName),
                          QMessageBox::Information, QMessageBox::Ok});
}

void TfmVelrelayParams::SaveFile() {
  // Read before the other fields: if EditInt throws over the port, neither the rest of the record
  // nor the file is touched.
  FServerParams.Port = EditInt(edtPort, 1, 65535);
  FServerParams.Log = chkLog->isChecked();
  FServerParams.LogEx = chkLogEx->isChecked();
  FServerParams.LogFileName = edtLogFileName->text().toStdString();
  // Saving asks for the name through DefSettingsFileName, while the constructor loads from
  // VelrelayReadFileName; the two are separate lookups.
  FServerParams.Save(DefSettingsFileName());
}

void TfmVelrelayParams::RestartService() {
  // The page's own wait below, not the stop's: the window stays responsive.
  ServiceStop(kVelrelayServiceName, 0);
  // A steady clock, so a change of the system time neither shortens nor prolongs the wait.
  const auto deadline = Clock::now() + kStopWait;
  while (Clock::now() <= deadline) {
    // Events are handled before each sleep, which keeps the window painting and the timer running.
    // The state is first checked after one sleep, so even a service already stopped costs about
    // 100 ms.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(kStopPoll);
    if (ServiceGetStatus(kVelrelayServiceName) == kStateStopped) break;
  }
  // Reached both when the stop was seen and when the deadline passed; the result of the start
  // decides whether the restart succeeded.
  const bool started = ServiceStart(kVelrelayServiceName);
  // Refreshed before the throw, so the page shows the real state behind the error message.
  UpdateView();
  if (!started) throw std::runtime_error(GetRes("Служба Velrelay не запущена"));
}

void TfmVelrelayParams::btnOpenClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "SaveDialog";
  request.Save = true;
  request.Filter = "*.txt|*.txt|*.*|*.*";
  request.FileName = edtLogFileName->text();
  // A cancelled dialog leaves the name in the edit as it was.
  if (!velkor::ui::RunFileDialog(request)) return;
  // A name typed without an extension gets the default one.
  if (QFileInfo(request.FileName).suffix().isEmpty()) request.FileName += ".txt";
  // A typed name trace arrives here as trace.txt, while trace.log keeps its own extension. Only
  // the edit changes; the settings file gets the name in SaveFile.
  edtLogFileName->setText(request.FileName);
}
