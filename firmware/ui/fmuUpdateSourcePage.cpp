/*
 * Runs the work common to the update-source pages: reading the device, asking a Quenda server,
 * starting an update and following it. The buttons call the virtual CheckForUpdate and
 * UpdateFirmware, and exceptions from either end up as text in the memo. StartUpdate verifies and
 * copies the image, passes it to the driver and starts the timer, which shows the driver's status
 * until the update is no longer running. ReadDevice disconnects the driver when it is done,
 * whereas an update keeps it in use until the timer's last tick.
 */
#include "firmware/ui/fmuUpdateSourcePage.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "firmware/FirmwareSignature.h"
#include "firmware/QuendaClient.h"
#include "firmware/ui/fmuFirmwareUpdate.h"
#include "foundation/FormatSettings.h"
#include "foundation/ui/BaseForm.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"

namespace {

// Milliseconds between two status polls, so about three a second.
constexpr int kStatusInterval = 300;
// UpdateFirmwareStatus while the updater is still at work.
constexpr int32_t kUpdateRunning = 1;

// Disconnects on scope exit. The results are ignored because a destructor that throws while
// another exception unwinds would end the program.
struct TDisconnect {
  IVelkor49* Driver;
  ~TDisconnect() {
    int32_t res = 0;
    Driver->Disconnect(&res);
  }
};

}  // namespace

TfmUpdateSourcePage::TfmUpdateSourcePage(QWidget* Parent) : TParamPage(Parent) {
  btnCheckConnection = new QPushButton(ResText("Проверить наличие обновления"), this);
  btnCheckConnection->setObjectName("btnCheckConnection");
  btnUpdateFirmware = new QPushButton(ResText("Обновить прошивку сейчас"), this);
  btnUpdateFirmware->setObjectName("btnUpdateFirmware");
  // Stays disabled until a page's own check finds an image and enables it.
  btnUpdateFirmware->setEnabled(false);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(kStatusInterval);

  // The buttons and the memo go in first; a derived constructor runs later and inserts its rows
  // above them through FRows.
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(8, 8, 8, 8);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnCheckConnection);
  buttons->addWidget(btnUpdateFirmware);
  buttons->addStretch();
  FLayout->addLayout(buttons);
  FLayout->addWidget(Memo, 1);

  using velkor::ui::OnEvent;
  OnEvent(btnCheckConnection, &QPushButton::clicked, this, [this] { btnCheckConnectionClick(); });
  OnEvent(btnUpdateFirmware, &QPushButton::clicked, this, [this] { btnUpdateFirmwareClick(); });
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TfmUpdateSourcePage::TDeviceInfo TfmUpdateSourcePage::ReadDevice(bool KeyStatus, bool Serial) {
  IVelkor49* driver = Driver();
  // Declared before the first driver call, so that a failing status request is followed by a
  // disconnect too.
  TDisconnect disconnect{driver};
  TDeviceInfo info;
  int32_t res = 0;
  OleCheck(driver->GetECRStatus(&res));
  // Two kinds of failure are told apart: OleCheck covers the call itself, CheckDevice the result
  // the device gave. The firmware date is read only after the status request has succeeded.
  CheckDevice(res);
  OleCheck(driver->Get_ECRSoftDate(&info.FirmwareDate));
  if (KeyStatus) info.WithKeys = ReadKeyStatus(true);
  if (Serial) {
    OleCheck(driver->ReadSerialNumber(&res));
    CheckDevice(res);
    OleCheck(driver->Get_SerialNumber(&info.Serial));
  }
  return info;
}

void TfmUpdateSourcePage::QuendaCheck(const std::string& Host, int32_t Port) {
  Memo->clear();
  const TDeviceInfo device = ReadDevice(true, true);
  TQuendaAnswerRec answer;
  {
    // The inner scope destroys the client before the answer is written out; the answer is declared
    // outside to outlive it.
    TQuendaClient client(Host, Port);
    answer = client.CheckForUpdate(device.Serial, device.WithKeys, device.FirmwareDate);
  }
  AddLine("Текущая прошивка: " + DateText(device.FirmwareDate));
  AddLine("Ответ сервера:");
  AddLine(" Код ответа: " + std::to_string(answer.ErrorCode) + ", " +
          QuendaErrorToStr(answer.ErrorCode));
  // The remaining fields are shown only for code 0; otherwise the output ends with the code and
  // its text.
  if (answer.ErrorCode != 0) return;
  AddLine("  Флаги: " + std::to_string(answer.FlagsServer));
  AddLine("  Номер док: " + std::to_string(answer.KKMDocNumber));
  AddLine("  Версия прошивки: " + DateText(answer.FirmwareVersion));
}

QLineEdit* TfmUpdateSourcePage::AddEdit(const char* LabelName, const char* Caption,
                                        const char* EditName) {
  auto* label = new QLabel(ResText(Caption), this);
  label->setObjectName(LabelName);
  AddRow(label);
  if (EditName == nullptr) return nullptr;
  auto* edit = new QLineEdit(this);
  edit->setObjectName(EditName);
  label->setBuddy(edit);
  AddRow(edit);
  return edit;
}

void TfmUpdateSourcePage::AddRow(QWidget* Widget) {
  // FRows is the index of the first shared row. Two label and edit pairs take rows 0 to 3, which
  // moves the buttons to 4 and the memo to 5.
  FLayout->insertWidget(FRows++, Widget);
}

void TfmUpdateSourcePage::AddRow(QLayout* Row) {
  FLayout->insertLayout(FRows++, Row);
}

void TfmUpdateSourcePage::AddLine(const std::string& Line) {
  Memo->appendPlainText(QString::fromStdString(Line));
}

void TfmUpdateSourcePage::CheckDevice(int32_t Res) {
  if (Res == 0) return;
  int32_t code = 0;
  std::string text;
  // The code and text are read back from the driver, so this check must come before any further
  // device request.
  OleCheck(Driver()->Get_ResultCode(&code));
  OleCheck(Driver()->Get_ResultCodeDescription(&text));
  throw std::runtime_error("Ошибка ККТ: " + std::to_string(code) + ", " + text);
}

bool TfmUpdateSourcePage::ReadKeyStatus(bool Tested) {
  IVelkor49* driver = Driver();
  OleCheck(driver->Set_TableNumber(23));
  OleCheck(driver->Set_RowNumber(1));
  OleCheck(driver->Set_FieldNumber(11));
  int32_t res = 0;
  OleCheck(driver->ReadTable(&res));
  // With Tested false a device error does not raise, and the text alone decides. An empty text
  // counts as with keys, since it holds no "-".
  if (Tested) CheckDevice(res);
  std::string text;
  OleCheck(driver->Get_ValueOfFieldString(&text));
  // Blanks around the text change nothing here.
  return text.find('-') == std::string::npos;
}

int32_t TfmUpdateSourcePage::UpdateMethod() const {
  // A page without a host uses method 0; otherwise the host's current choice applies, saved or
  // not.
  return FParentPage != nullptr ? FParentPage->GetUpdateMethod() : 0;
}

void TfmUpdateSourcePage::StartUpdate(const std::string& FileName) {
  // What a source gives is flashed only as checked, from a private copy.
  bool unsignedImage = false;
  std::string image;
  try {
    image = CopyVerifiedFirmware(FileName, GetUserBrenvikPath() + "FirmwareNow", unsignedImage);
  } catch (const std::exception& E) {
    // The prefix is added here because btnUpdateFirmwareClick shows the message unchanged.
    throw std::runtime_error(std::string("Ошибка: ") + E.what());
  }
  IVelkor49* driver = Driver();
  // The driver takes the image and the method as properties, so both are set before UpdateFirmware
  // is called.
  OleCheck(driver->Set_FileName(image));
  OleCheck(driver->Set_UpdateFirmwareMethod(UpdateMethod()));
  int32_t res = 0;
  OleCheck(driver->UpdateFirmware(&res));
  if (res != 0) {
    int32_t code = 0;
    std::string text;
    OleCheck(driver->Get_ResultCode(&code));
    OleCheck(driver->Get_ResultCodeDescription(&text));
    throw std::runtime_error("Ошибка: " + std::to_string(code) + ", " + text);
  }
  // Reached only once the driver has accepted the update. Both buttons are locked while it runs,
  // as a check would disconnect the driver when it ends.
  Timer->start();
  btnUpdateFirmware->setEnabled(false);
  btnCheckConnection->setEnabled(false);
}

std::string TfmUpdateSourcePage::DateText(TDateTime Date) {
  return DateToStr(Date);
}

const char* TfmUpdateSourcePage::YesNo(bool Value) {
  return Value ? "Да" : "Нет";
}

void TfmUpdateSourcePage::btnCheckConnectionClick() {
  try {
    CheckForUpdate();
  } catch (const std::exception& E) {
    // Replaces lines the check had already written. A device error reads "Ошибка: Ошибка ККТ: "
    // with its code and description.
    Memo->setPlainText(QString::fromStdString(std::string("Ошибка: ") + E.what()));
  }
}

void TfmUpdateSourcePage::btnUpdateFirmwareClick() {
  Memo->clear();
  try {
    UpdateFirmware();
  } catch (const std::exception& E) {
    Memo->setPlainText(QString::fromStdString(E.what()));
  }
}

void TfmUpdateSourcePage::TimerTimer() {
  IVelkor49* driver = Driver();
  int32_t status = 0;
  std::string message;
  OleCheck(driver->Get_UpdateFirmwareStatus(&status));
  OleCheck(driver->Get_UpdateFirmwareStatusMessage(&message));
  Memo->setPlainText(
      QString::fromStdString("Статус обновления: " + std::to_string(status) + ", " + message));
  // Any status other than 1 ends the polling, whether the update succeeded or failed, and its
  // message stays in the memo. Only the check button comes back, so another update needs a new
  // check first.
  if (status == kUpdateRunning) return;
  Timer->stop();
  btnCheckConnection->setEnabled(true);
  int32_t res = 0;
  OleCheck(driver->Disconnect(&res));
}
