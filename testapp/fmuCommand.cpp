/*
 * Talks to the driver at its lowest level on this page: it sends a command typed as hexadecimal,
 * surveys the command codes and pings a URL. The handlers set the driver's properties, make the
 * call and read the outcome back from properties. The survey uses the same TransferBytes property
 * and ExchangeBytes call as the single command, so it replaces what the last exchange left in the
 * driver, while the command and answer fields on the page keep their text.
 */
#include "testapp/fmuCommand.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdint>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

// The device's answer to a code it does not know.
constexpr int kNotSupported = 55;
// The technological reset: never sent by the survey.
constexpr int kTechReset = 0x16;
// Beep with the administrator's default password, least significant first.
constexpr const char* kDefaultCommand = "13 1E 00 00 00";

QLineEdit* CommandEdit(QWidget* Parent, const char* Name, bool ReadOnly = false) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(ReadOnly);
  return e;
}

}  // namespace

TfmCommand::TfmCommand(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmCommand");
  setWindowTitle(ResText("Команда"));

  edtTxData = CommandEdit(this, "edtTxData");
  // A starting text that the user can edit, so the page can send something at once.
  edtTxData->setText(kDefaultCommand);
  edtRxData = CommandEdit(this, "edtRxData");
  btnSend = FormButton(this, "btnSend", "Передать");
  edtURL = CommandEdit(this, "edtURL");
  TntBitBtn1 = FormButton(this, "TntBitBtn1", "Пинг");
  edtPingResult = CommandEdit(this, "edtPingResult", true);
  edtPingTime = CommandEdit(this, "edtPingTime", true);
  memOut = new QPlainTextEdit(this);
  memOut->setObjectName("memOut");
  memOut->setReadOnly(true);
  memOut->setLineWrapMode(QPlainTextEdit::NoWrap);
  memOut->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memOut->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btnSupportedCommands = FormButton(this, "btnSupportedCommands", "Список неподдерживаемых команд");

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(this, "lblTxData", "Команда, HEX:", edtTxData), 0, 0);
  grid->addWidget(edtTxData, 0, 1);
  grid->addWidget(FormLabel(this, "lblRxData", "Ответ, HEX:", edtRxData), 1, 0);
  grid->addWidget(edtRxData, 1, 1);
  grid->addWidget(btnSend, 2, 1, Qt::AlignRight);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  grid->addWidget(line, 3, 0, 1, 2);
  grid->addWidget(FormLabel(this, "lblURL", "URL:", edtURL), 4, 0);
  grid->addWidget(edtURL, 4, 1);
  grid->addWidget(TntBitBtn1, 5, 1, Qt::AlignRight);
  grid->addWidget(FormLabel(this, "lblPingResult", "Результат пинга:", edtPingResult), 6, 0);
  grid->addWidget(edtPingResult, 6, 1);
  grid->addWidget(FormLabel(this, "lblPingTime", "Время пинга, мс:", edtPingTime), 7, 0);
  grid->addWidget(edtPingTime, 7, 1);
  grid->setColumnStretch(1, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addWidget(memOut, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnSupportedCommands);
  bottom->addStretch();
  page->addLayout(bottom);

  OnEvent(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
  OnEvent(btnSupportedCommands, &QPushButton::clicked, this,
          [this] { btnSupportedCommandsClick(); });
  OnEvent(TntBitBtn1, &QPushButton::clicked, this, [this] { TntBitBtn1Click(); });
}

void TfmCommand::btnSendClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Set anew before the exchange, as it governs how the text in TransferBytes is read.
  d.Set_BinaryConversion(BINARY_CONVERSION_HEX);
  // The driver parses the text: what is no hexadecimal gets its result.
  d.Set_TransferBytes(edtTxData->text().toStdString());
  d.ExchangeBytes();
  // The same property carries the command out and the answer back. It is read whatever the
  // exchange returned.
  edtRxData->setText(QString::fromStdString(d.Get_TransferBytes()));
}

void TfmCommand::btnSupportedCommandsClick() {
  TButtonsOff off(*this);
  TWindowLock lock(*this);
  memOut->clear();
  memOut->appendPlainText(ResText("Неподдерживаемые команды"));
  TDriver& d = Driver();
  // Sends one byte for each code, without a password or parameters: 255 exchanges in a full run,
  // as one code is left out.
  for (int code = 0; code <= 0xFF; ++code) {
    if (code == kTechReset) continue;
    d.Set_BinaryConversion(BINARY_CONVERSION_HEX);
    d.Set_TransferBytes(fmt::format("{:02X}", code));
    const int result = d.ExchangeBytes();
    // Only this result lists the code. 0 and other positive results print nothing, and the survey
    // goes on.
    if (result == kNotSupported) {
      memOut->appendPlainText(QString::fromStdString(fmt::format("{:02X}", code)));
    } else if (result < 0) {
      // A negative result is shown by its 32 bits, -1 as FFFFFFFF, and ends the survey, so the
      // list then covers just the codes before it.
      memOut->appendPlainText(
          QString::fromStdString(fmt::format("Error: {:08X}", static_cast<uint32_t>(result))));
      break;
    }
    // Lets the window repaint and take input between exchanges. Other handlers can run in here, so
    // off and lock must last until the loop is over.
    QCoreApplication::processEvents();
  }
}

void TfmCommand::TntBitBtn1Click() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_URL(edtURL->text().toStdString());
  // The result is checked before the two fields are filled from the driver.
  Check(d.Ping());
  edtPingResult->setText(QString::number(d.Get_PingResult()));
  edtPingTime->setText(QString::number(static_cast<uint32_t>(d.Get_PingTime())));
}
