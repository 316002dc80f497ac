/*
 * Builds the connection page and carries values between its controls and the driver object.
 * Initialize fills the interface and COM lists, which the constructor leaves empty, and showEvent
 * loads the driver's values once a driver exists. The button handlers hold a TButtonsOff while
 * they work, write the settings their call needs, make the call and then let UpdatePage show the
 * connected state the driver reports. List positions double as driver values: the baud rate is
 * sent as its index, the COM number as its index plus one.
 */
#include "testapp/fmuConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "foundation/untUtil.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

namespace {

using velkor::ui::OnEvent;

// "No limits": the whole integer range.
QSpinBox* SpinEdit(QWidget* Parent, const char* Name) {
  auto* e = new QSpinBox(Parent);
  e->setObjectName(Name);
  // A spin box starts with the range 0 to 99 and clamps what it is given, so without this a driver
  // value such as 1000 would show as 99.
  e->setRange(INT_MIN, INT_MAX);
  e->setValue(0);
  return e;
}

// The index a driver value stands for, -1 (no selection) outside the list.
int ListIndex(const QComboBox* List, int Index) {
  // For the ten baud rates, 9 selects the last entry, while 10 or -1 clears the selection instead
  // of showing a wrong rate.
  return Index >= 0 && Index < List->count() ? Index : -1;
}

}  // namespace

TfmConnection::TfmConnection(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmConnection");
  setWindowTitle(ResText("Связь"));

  gbParams = new QGroupBox(ResText("Параметры"), this);
  gbParams->setObjectName("gbParams");
  cbPortNumber = new QComboBox(gbParams);
  cbPortNumber->setObjectName("cbPortNumber");
  cbCOMNumber = new QComboBox(gbParams);
  cbCOMNumber->setObjectName("cbCOMNumber");
  cbBaudRate = new QComboBox(gbParams);
  cbBaudRate->setObjectName("cbBaudRate");
  // The order is part of the exchange with the driver: the index itself goes to Set_BaudRate, so
  // 9600 is sent as 2 and 115200 as 6. Inserting or reordering entries changes what is sent.
  for (const char* rate :
       {"2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"})
    cbBaudRate->addItem(rate);
  seTimeout = SpinEdit(gbParams, "seTimeout");
  seTCPPortCode = SpinEdit(gbParams, "seTCPPortCode");
  edtTCPPortReal = new QLineEdit(gbParams);
  edtTCPPortReal->setObjectName("edtTCPPortReal");
  // Display only: the port written to the driver is decoded from seTCPPortCode.
  edtTCPPortReal->setReadOnly(true);
  lblPortNumber = FormLabel(gbParams, "lblPortNumber", "Интерфейс:", cbPortNumber);
  lblCOMNumber = FormLabel(gbParams, "lblCOMNumber", "Порт:", cbCOMNumber);
  lblBaudRate = FormLabel(gbParams, "lblBaudRate", "Скорость:", cbBaudRate);
  lblTimeout = FormLabel(gbParams, "lblTimeout", "Таймаут:", seTimeout);
  lblTCPPortCode = FormLabel(gbParams, "lblTCPPortCode", "TCP порт (код):", seTCPPortCode);
  lblTCPPortReal = FormLabel(gbParams, "lblTCPPortReal", "TCP порт:", edtTCPPortReal);
  auto* grid = new QGridLayout(gbParams);
  const std::pair<QLabel*, QWidget*> rows[] = {
      {lblPortNumber, cbPortNumber},   {lblCOMNumber, cbCOMNumber},
      {lblBaudRate, cbBaudRate},       {lblTimeout, seTimeout},
      {lblTCPPortCode, seTCPPortCode}, {lblTCPPortReal, edtTCPPortReal}};
  int row = 0;
  // The row advances after the second widget, which keeps a label and its control side by side.
  for (const auto& [label, control] : rows) {
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row++, 1);
  }

  // Live device state: never stored.
  chkConnected = new QCheckBox(ResText("Устройство подключено"), this);
  chkConnected->setObjectName("chkConnected");
  velkor::ui::SetTag(chkConnected, kNotStoredTag);
  seConnectionTimeout = SpinEdit(this, "seConnectionTimeout");
  lblConnectionTimeout =
      FormLabel(this, "lblConnectionTimeout", "Таймаут ожидания:", seConnectionTimeout);

  btnConnect = FormButton(this, "btnConnect", "Установить связь");
  btnDisconnect = FormButton(this, "btnDisconnect", "Разорвать связь");
  btnGetExchangeParam = FormButton(this, "btnGetExchangeParam", "Получить параметры");
  btnSetExchangeParam = FormButton(this, "btnSetExchangeParam", "Установить параметры");
  btnWaitConnection = FormButton(this, "btnWaitConnection", "Ожидать подключения");
  btnWaitForPrinting = FormButton(this, "btnWaitForPrinting", "Ожидать завершения печати");
  btnWaitForCheckClose = FormButton(this, "btnWaitForCheckClose", "Ожидать закрытия чека");

  auto* left = new QVBoxLayout;
  left->addWidget(gbParams);
  left->addWidget(chkConnected, 0, Qt::AlignLeft);
  auto* wait = new QHBoxLayout;
  wait->addWidget(lblConnectionTimeout);
  wait->addWidget(seConnectionTimeout);
  left->addLayout(wait);
  left->addStretch();
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnConnect, btnDisconnect, btnGetExchangeParam, btnSetExchangeParam,
                         btnWaitConnection, btnWaitForPrinting, btnWaitForCheckClose})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* page = new QHBoxLayout(this);
  page->addLayout(left, 1);
  page->addLayout(buttons);

  // Connected while the list is still empty, so clearing and filling it in Initialize can already
  // run the handler; PortNumber therefore has to cope with no selection.
  OnEvent(cbPortNumber, &QComboBox::currentIndexChanged, this, [this] { cbPortNumberChange(); });
  OnEvent(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
  OnEvent(btnDisconnect, &QPushButton::clicked, this, [this] { btnDisconnectClick(); });
  OnEvent(btnGetExchangeParam, &QPushButton::clicked, this, [this] { btnGetExchangeParamClick(); });
  OnEvent(btnSetExchangeParam, &QPushButton::clicked, this, [this] { btnSetExchangeParamClick(); });
  // A user's click only: showing the state never writes it back.
  OnEvent(chkConnected, &QCheckBox::clicked, this, [this] { chkConnectedClick(); });
  OnEvent(btnWaitConnection, &QPushButton::clicked, this, [this] { btnWaitConnectionClick(); });
  OnEvent(btnWaitForPrinting, &QPushButton::clicked, this, [this] { btnWaitForPrintingClick(); });
  OnEvent(btnWaitForCheckClose, &QPushButton::clicked, this,
          [this] { btnWaitForCheckCloseClick(); });
}

void TfmConnection::Initialize() {
  cbCOMNumber->clear();
  // COM1 stands at index 0 and COM256 at 255; the handlers add or subtract that one.
  for (int i = 1; i <= 256; ++i) cbCOMNumber->addItem(QString("COM%1").arg(i));
  cbPortNumber->clear();
  const std::pair<const char*, int> ports[] = {
      {"RS-232", 0}, {"Bluetooth", 1}, {"USB", 2}, {"WiFi", 3}, {"TCP socket", 128}};
  // The interface number travels as item data because it differs from the position: "TCP socket"
  // is at index 4 but stands for 128.
  for (const auto& [text, number] : ports) cbPortNumber->addItem(ResText(text), number);
  cbPortNumber->setCurrentIndex(0);
  // Called directly because setCurrentIndex sends no signal when index 0 is already current, as it
  // is once the first item has been added to an empty list.
  cbPortNumberChange();
}

int TfmConnection::PortNumber() const {
  // No selection, as after clear(), counts as 0, the number of RS-232.
  return cbPortNumber->currentIndex() < 0 ? 0 : cbPortNumber->currentData().toInt();
}

void TfmConnection::cbPortNumberChange() {
  // The TCP code and port, with their labels, are usable only while interface 128 is selected.
  const bool tcp = PortNumber() == 128;
  for (QWidget* w : std::initializer_list<QWidget*>{seTCPPortCode, edtTCPPortReal, lblTCPPortCode,
                                                    lblTCPPortReal})
    w->setEnabled(tcp);
}

void TfmConnection::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  velkor::ui::RunHandler([this] {
    // Must come before Driver(): opening the page leaves the controls as they are until something
    // else has made the driver.
    if (!untDriver::DriverCreated()) return;
    TDriver& d = Driver();
    seTimeout->setValue(d.Get_Timeout());
    cbBaudRate->setCurrentIndex(ListIndex(cbBaudRate, d.Get_BaudRate()));
    // The driver counts ports from 1: 3 selects COM3 at index 2, while 0 and 257 fall outside the
    // list and clear the selection.
    cbCOMNumber->setCurrentIndex(ListIndex(cbCOMNumber, d.Get_ComNumber() - 1));
    const int port = d.Get_TCPPort();
    edtTCPPortReal->setText(QString::number(port));
    // The same port is shown twice, as a plain number above and as its code here.
    seTCPPortCode->setValue(EncodeTCPPort(static_cast<uint16_t>(port)));
    seConnectionTimeout->setValue(d.Get_ConnectionTimeout());
  });
}

void TfmConnection::UpdatePage() {
  if (!untDriver::DriverCreated()) return;
  // Compared with VARIANT_FALSE rather than VARIANT_TRUE, which is -1, so that any nonzero value
  // shows as connected.
  chkConnected->setChecked(Driver().Get_Connected() != VARIANT_FALSE);
}

void TfmConnection::btnConnectClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The settings must be in the driver before Connect below, which takes no arguments.
  d.Set_ComNumber(cbCOMNumber->currentIndex() + 1);
  d.Set_BaudRate(cbBaudRate->currentIndex());
  d.Set_Timeout(seTimeout->value());
  // Written for every connection type, as the page always did: for the
  // network types it moves the connection to the port the code carries.
  d.Set_TCPPort(DecodeTCPPort(static_cast<uint8_t>(seTCPPortCode->value())));
  d.Connect();
  // The result of Connect is not examined; the check box shows the state the driver reports
  // afterwards.
  UpdatePage();
}

void TfmConnection::btnDisconnectClick() {
  TButtonsOff off(*this);
  Driver().Disconnect();
  UpdatePage();
}

void TfmConnection::btnGetExchangeParamClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Selects the interface whose parameters are asked for, so it has to precede the request.
  d.Set_PortNumber(PortNumber());
  // Only a zero result overwrites the controls; after an error the user's entries stay.
  if (d.GetExchangeParam() == 0) {
    seTimeout->setValue(d.Get_Timeout());
    cbBaudRate->setCurrentIndex(ListIndex(cbBaudRate, d.Get_BaudRate()));
    seTCPPortCode->setValue(EncodeTCPPort(static_cast<uint16_t>(d.Get_TCPPort())));
  }
  UpdatePage();
}

void TfmConnection::btnSetExchangeParamClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_Timeout(seTimeout->value());
  d.Set_BaudRate(cbBaudRate->currentIndex());
  d.Set_TCPPort(DecodeTCPPort(static_cast<uint8_t>(seTCPPortCode->value())));
  // SetExchangeParam takes no arguments: the three values and the interface they belong to must
  // all be set before it.
  d.Set_PortNumber(PortNumber());
  d.SetExchangeParam();
  UpdatePage();
}

void TfmConnection::chkConnectedClick() {
  TButtonsOff off(*this);
  // The click has already changed the box. UpdatePage then sets it from the driver, so a
  // connection that did not come about shows as unchecked again.
  Driver().Set_Connected(chkConnected->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  UpdatePage();
}

void TfmConnection::btnWaitConnectionClick() {
  TButtonsOff off(*this);
  // The limit has to be set before the wait, which runs inside this handler; the connected state
  // is refreshed only when it returns.
  Driver().Set_ConnectionTimeout(seConnectionTimeout->value());
  Driver().WaitConnection();
  UpdatePage();
}

void TfmConnection::btnWaitForPrintingClick() {
  TButtonsOff off(*this);
  // Uses the same timeout control as the wait for a connection, written anew in case it was edited
  // since.
  Driver().Set_ConnectionTimeout(seConnectionTimeout->value());
  Driver().WaitForPrinting();
  UpdatePage();
}

void TfmConnection::btnWaitForCheckCloseClick() {
  TButtonsOff off(*this);
  // Written here too, so this wait does not depend on another button having been pressed first.
  Driver().Set_ConnectionTimeout(seConnectionTimeout->value());
  Driver().WaitForCheckClose();
  UpdatePage();
}
