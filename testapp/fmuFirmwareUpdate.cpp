/*
 * Starts a firmware update through the driver and shows its progress. The update button first asks
 * the device about its model, connection and mode, and puts up a warning for each combination that
 * does not suit the chosen method; refusing a warning leaves the handler before anything is
 * started. Then the method and file name are handed to the driver, the update is started and the
 * timer begins to poll. The timer's handler writes the driver's status to the page and stops the
 * timer once the update is no longer running.
 */
#include "testapp/fmuFirmwareUpdate.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

// The values are positions in the list of cbUpdateMethod, so they must follow the order in which
// the constructor adds the items. The third item, index 2, needs no constant because no check
// singles it out.
constexpr int kMethodDFU = 0;
constexpr int kMethodXModem = 1;
// Models updated through the flash card only.
bool FlashOnlyModel(int Model) {
  return Model == 1 || Model == 152;
}
constexpr int kPortRS232 = 0;
constexpr int kPortMainBoard = 3;
constexpr int kModeSessionClosed = 4;
constexpr int kStatusRunning = 1;

}  // namespace

TfmFirmwareUpdate::TfmFirmwareUpdate(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmFirmwareUpdate");
  setWindowTitle(ResText("Прошивка"));

  edtFileName = new QLineEdit(this);
  edtFileName->setObjectName("edtFileName");
  edtFileName->setMaxLength(100);
  btnOpenFile = FormButton(this, "btnOpenFile", "...");
  cbUpdateMethod = new QComboBox(this);
  cbUpdateMethod->setObjectName("cbUpdateMethod");
  for (const char* m :
       {"DFU (подключение по USB)", "XMODEM (подключение по RS-232)", "SD Card/Flash"})
    cbUpdateMethod->addItem(ResText(m));
  cbUpdateMethod->setCurrentIndex(0);
  btnUpdateFirmware = FormButton(this, "btnUpdateFirmware", "Начать обновление прошивки");
  btnUpdateFirmware->setToolTip("UpdateFirmware");
  btnCancelFirmwareUpdate =
      FormButton(this, "btnCancelFirmwareUpdate", "Прервать обновление прошивки");
  btnCancelFirmwareUpdate->setToolTip("CancelFirmwareUpdate");
  edtFWUpdateStatus = new QLineEdit(this);
  edtFWUpdateStatus->setObjectName("edtFWUpdateStatus");
  edtFWUpdateStatus->setReadOnly(true);
  edtFWUpdateStatus->setMaxLength(100);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  // The timer is only set up here; btnUpdateFirmwareClick starts it, and it then ticks about three
  // times a second.
  Timer->setInterval(300);

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(this, "lbl1", "Файл прошивки:", edtFileName), 0, 0);
  grid->addWidget(edtFileName, 0, 1);
  grid->addWidget(btnOpenFile, 0, 2);
  grid->addWidget(FormLabel(this, "lbl3", "Метод обновления прошивки:", cbUpdateMethod), 1, 0);
  grid->addWidget(cbUpdateMethod, 1, 1);
  grid->addWidget(btnUpdateFirmware, 2, 1, Qt::AlignLeft);
  grid->addWidget(btnCancelFirmwareUpdate, 3, 1, Qt::AlignLeft);
  grid->addWidget(FormLabel(this, "lbl2", "Состояние обновления:", edtFWUpdateStatus), 4, 0);
  grid->addWidget(edtFWUpdateStatus, 4, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addStretch();

  OnEvent(btnOpenFile, &QPushButton::clicked, this, [this] { btnOpenFileClick(); });
  OnEvent(btnUpdateFirmware, &QPushButton::clicked, this, [this] { btnUpdateFirmwareClick(); });
  OnEvent(btnCancelFirmwareUpdate, &QPushButton::clicked, this,
          [this] { btnCancelFirmwareUpdateClick(); });
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TfmFirmwareUpdate::btnOpenFileClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgOpen";
  request.Filter = "*.bin|*.bin|*.*|*.*";
  request.FileName = edtFileName->text().isEmpty() ? QString("upd_app.bin") : edtFileName->text();
  if (velkor::ui::RunFileDialog(request)) edtFileName->setText(request.FileName);
}

// Returns only when OK was pressed. Any other answer throws EAbort, which unwinds the calling
// handler, so callers need no result to test and the lines after a refused warning do not run.
void TfmFirmwareUpdate::Confirm(const char* Text) {
  velkor::ui::TMessageRequest request{this, ResText(Text), ResText("Внимание!"),
                                      QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel};
  request.DefaultButton = QMessageBox::Cancel;
  if (velkor::ui::MessageBox(request) != velkor::ui::mrOk) throw velkor::ui::EAbort();
}

void TfmFirmwareUpdate::btnUpdateFirmwareClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  const int method = cbUpdateMethod->currentIndex();

  // Results are split three ways here and below: a negative code goes to Check, zero lets the
  // warning be decided from the fresh data, and a positive code skips the warning and lets the
  // update go on.
  int r = d.GetDeviceMetrics();
  if (r < 0) Check(r);
  if (r == 0 && (method == kMethodDFU || method == kMethodXModem) && FlashOnlyModel(d.Get_UModel()))
    Confirm(
        "Данная модель прошивается через Flash.\r\nВыберите другой способ прошивки\r\nВсе равно "
        "продолжить?");

  r = d.GetECRStatus();
  if (r < 0) Check(r);
  if (r == 0) {
    const int port = d.Get_PortNumber();
    if (method == kMethodDFU && port == kPortRS232) {
      Confirm(
          "Данный тип подключения не поддерживает прошивку по dfu.\r\nВыберите xmodem или "
          "подключите аппарат по USB.\r\nВсе равно продолжить?");
    } else if (method == kMethodDFU && port == kPortMainBoard) {
      // The field read from table 14 only chooses the wording of the warning; both branches ask
      // for confirmation. A positive result of the read is treated like a non-zero field, and the
      // value is looked at only when the read returned zero.
      d.Set_TableNumber(14);
      d.Set_RowNumber(1);
      d.Set_FieldNumber(1);
      const int t = d.ReadTable();
      if (t < 0) Check(t);
      if (t > 0 || d.Get_ValueOfFieldInteger() != 0)
        Confirm(
            "Данный тип подключения не поддерживает прошивку по dfu.\r\nСледует подключиться к УМ "
            "напрямую по MicroUSB\r\nили установите карту памяти\r\nи прошейте через меню \"10. "
            "Сервис - SD-Карта\".\r\nВсе равно продолжить?");
      else
        Confirm(
            "Данный тип подключения не поддерживает прошивку по dfu.\r\nПрошейте через меню \"10. "
            "Сервис - SD-Карта\r\nили подключите напрямую к УМ кабель MicroUSB\r\nВсе равно "
            "продолжить?");
    } else if (method == kMethodXModem && port != kPortRS232) {
      Confirm(
          "Данный тип подключения не поддерживает прошивку по XMODEM.\r\nНеобходимо подключение "
          "по RS-232.\r\nВсе равно продолжить?");
    }
  }

  // The status is requested again, so the mode tested is the one after the dialogs above, which
  // may have stood open for some time.
  r = d.GetECRStatus();
  if (r < 0) Check(r);
  if (r == 0 && d.Get_ECRMode() != kModeSessionClosed) Confirm("Смена не закрыта. Продолжить?");

  // The list index goes to the driver unchanged, so the order of the items is also the numbering
  // the driver receives.
  d.Set_UpdateFirmwareMethod(method);
  d.Set_FileName(edtFileName->text().toStdString());
  d.UpdateFirmware();
  Timer->start();
}

// The timer is left running, so the following ticks show how the cancelled update ends and then
// stop by themselves.
void TfmFirmwareUpdate::btnCancelFirmwareUpdateClick() {
  TButtonsOff off(*this);
  Driver().CancelFirmwareUpdate();
}

void TfmFirmwareUpdate::TimerTimer() {
  TDriver& d = Driver();
  const int status = d.Get_UpdateFirmwareStatus();
  // The text joins number and message, for example status 1 gives "1, " and the driver's message.
  // It is written before the timer is stopped, so the final status stays on the page.
  edtFWUpdateStatus->setText(QString::number(status) + ", " +
                             QString::fromStdString(d.Get_UpdateFirmwareStatusMessage()));
  if (status != kStatusRunning) Timer->stop();
}
