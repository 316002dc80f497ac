/*
 * Builds the page that works the driver's link to a print server and keeps its controls in step
 * with the driver. The constructor makes the command buttons from a table, Initialize fills the
 * port list, and showEvent copies the driver's port and computer name into the controls if a
 * driver object exists. Values travel the other way when a button is clicked: connecting writes
 * the computer name first, and locking writes the port number first. The remaining server commands
 * send no values and act on what the driver already holds.
 */
#include "testapp/fmuPrintServer.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/fmuComputerName.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

// The index a driver value stands for, -1 (no selection) outside the list.
int PortListIndex(const QComboBox* List, int Index) {
  // Until Initialize has filled the list, count() is 0 and any port gives -1. With 256 entries,
  // index 255 (COM256) is the last one accepted.
  return Index >= 0 && Index < List->count() ? Index : -1;
}

}  // namespace

TfmPrintServer::TfmPrintServer(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintServer");
  setWindowTitle(ResText("Сервер печати"));

  edtComputerName = new QLineEdit(this);
  edtComputerName->setObjectName("edtComputerName");
  edtComputerName->setMaxLength(4096);
  btnComputerName = FormButton(this, "btnComputerName", "...");
  btnComputerName->setFixedWidth(28);
  cbCOMNumber = new QComboBox(this);
  cbCOMNumber->setObjectName("cbCOMNumber");
  lblComputerName = FormLabel(this, "lblComputerName", "Имя компьютера:", edtComputerName);
  lblCOMNumber = FormLabel(this, "lblCOMNumber", "COM порт:", cbCOMNumber);

  auto* grid = new QGridLayout;
  auto* computer = new QHBoxLayout;
  computer->addWidget(edtComputerName, 1);
  computer->addWidget(btnComputerName);
  grid->addWidget(lblComputerName, 0, 0);
  grid->addLayout(computer, 0, 1);
  grid->addWidget(lblCOMNumber, 1, 0);
  grid->addWidget(cbCOMNumber, 1, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);

  struct TButtonRow {
    // A reference to the page's own member, so that the loop below can store the new button in it.
    // The members hold no valid pointer until that loop has run.
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
    const char* Hint;
    void (TfmPrintServer::*Click)();
  };
  const TButtonRow rows[] = {
      {btnServerConnect, "btnServerConnect", "Подключиться к серверу", "ServerConnect",
       &TfmPrintServer::btnServerConnectClick},
      {btnServerDisconnect, "btnServerDisconnect", "Отключиться от сервера", "ServerDisconnect",
       &TfmPrintServer::btnServerDisconnectClick},
      {btnLockPort, "btnLockPort", "Занять порт", "LockPort", &TfmPrintServer::btnLockPortClick},
      {btnUnlockPort, "btnUnlockPort", "Освободить порт", "UnlockPort",
       &TfmPrintServer::btnUnlockPortClick},
      {btnAdminUnlockPort, "btnAdminUnlockPort", "Освободить порт (администратор)",
       "AdminUnlockPort", &TfmPrintServer::btnAdminUnlockPortClick},
      {btnAdminUnlockPorts, "btnAdminUnlockPorts", "Освободить порты (администратор)",
       "AdminUnlockPorts", &TfmPrintServer::btnAdminUnlockPortsClick},
      {btnCreateDriver, "btnCreateDriver", "Создать драйвер", nullptr,
       &TfmPrintServer::btnCreateDriverClick},
      {btnFreeDriver, "btnFreeDriver", "Удалить драйвер", nullptr,
       &TfmPrintServer::btnFreeDriverClick},
  };
  auto* buttons = new QVBoxLayout;
  // The order of the table is the order of the buttons from top to bottom. A null hint leaves the
  // button without a tooltip.
  for (const auto& row : rows) {
    row.Button = FormButton(this, row.Name, row.Caption);
    if (row.Hint != nullptr) row.Button->setToolTip(row.Hint);
    row.Button->setMinimumWidth(220);
    buttons->addWidget(row.Button);
    // The method pointer is copied into the lambda because the table is a local of the constructor
    // and is gone by the time of a click.
    OnEvent(row.Button, &QPushButton::clicked, this,
            [this, click = row.Click] { (this->*click)(); });
  }
  buttons->addStretch();
  OnEvent(btnComputerName, &QPushButton::clicked, this, [this] { btnComputerNameClick(); });

  auto* page = new QHBoxLayout(this);
  page->addLayout(grid, 1);
  page->addLayout(buttons);
}

void TfmPrintServer::Initialize() {
  cbCOMNumber->clear();
  // Item 0 is COM1, so an index is always the port number less one. showEvent and btnLockPortClick
  // both rely on this.
  for (int i = 1; i <= 256; ++i) cbCOMNumber->addItem(QString("COM%1").arg(i));
  cbCOMNumber->setCurrentIndex(0);
}

void TfmPrintServer::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  velkor::ui::RunHandler([this] {
    // Showing the page never makes the driver object.
    if (!untDriver::DriverCreated()) return;
    TDriver& d = Driver();
    // Port 3 in the driver selects index 2. A port of 0 or one above 256 clears the selection
    // instead of showing a wrong port.
    cbCOMNumber->setCurrentIndex(PortListIndex(cbCOMNumber, d.Get_ComNumber() - 1));
    edtComputerName->setText(QString::fromStdString(d.Get_ComputerName()));
  });
}

void TfmPrintServer::btnServerConnectClick() {
  TButtonsOff off(*this);
  Driver().Set_ComputerName(edtComputerName->text().toStdString());
  Driver().ServerConnect();
}

void TfmPrintServer::btnServerDisconnectClick() {
  TButtonsOff off(*this);
  Driver().ServerDisconnect();
}

void TfmPrintServer::btnLockPortClick() {
  TButtonsOff off(*this);
  // Index 2 is sent as port 3. With nothing selected the index is -1, so the driver gets port 0.
  Driver().Set_ComNumber(cbCOMNumber->currentIndex() + 1);
  Driver().LockPort();
}

void TfmPrintServer::btnUnlockPortClick() {
  TButtonsOff off(*this);
  Driver().UnlockPort();
}

void TfmPrintServer::btnAdminUnlockPortClick() {
  TButtonsOff off(*this);
  Driver().AdminUnlockPort();
}

void TfmPrintServer::btnAdminUnlockPortsClick() {
  TButtonsOff off(*this);
  Driver().AdminUnlockPorts();
}

void TfmPrintServer::btnCreateDriverClick() {
  // The returned reference is dropped: the call is made for its side effect of creating the object
  // when there is none.
  Driver();
}

void TfmPrintServer::btnFreeDriverClick() {
  // A page's worker locks the window for its run, so no worker can hold the
  // object while this button is reachable.
  untDriver::FreeDriver();
}

void TfmPrintServer::btnComputerNameClick() {
  const TComputerChoice choice = ShowComputerName(this);
  // A dialog closed without confirming leaves the typed name as it was. A chosen name goes into
  // the edit box and reaches the driver at the next connect.
  if (choice.Confirmed) edtComputerName->setText(QString::fromStdString(choice.Name));
}
