/*
 * Edits the driver's list of logic devices: adding, deleting, counting, listing, changing and
 * choosing the active one. A handler copies what its command needs from the controls into driver
 * properties, runs the command and, in most cases, copies all the properties back to the controls.
 * ControlsToDriver carries the parameters but neither the number nor the index, which the handlers
 * set themselves where a command needs them. Initialize fills the port list, so it has to run
 * before a port can be chosen or shown.
 */
#include "testapp/fmuLogicDevice.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "platform/ui/Forms.h"
#include "testapp/fmuComputerName.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

constexpr int kMaxText = 4096;

QSpinBox* LDSpinEdit(QWidget* Parent, const char* Name, int Value) {
  auto* e = new QSpinBox(Parent);
  e->setObjectName(Name);
  // A QSpinBox allows 0 to 99 by default and would clamp larger values coming from the driver,
  // such as a timeout of 1000; the full range shows them as they are.
  e->setRange(INT_MIN, INT_MAX);
  e->setValue(Value);
  return e;
}

QLineEdit* LDEdit(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setMaxLength(kMaxText);
  return e;
}

// The index a driver value stands for, -1 (no selection) outside the list.
int LDListIndex(const QComboBox* List, int Index) {
  // The baud rate list has ten entries, so 0 to 9 are kept while 10 or -1 give -1. A port number
  // of 0 arrives here as -1 and clears the selection in the same way.
  return Index >= 0 && Index < List->count() ? Index : -1;
}

}  // namespace

TfmLogicDevice::TfmLogicDevice(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmLogicDevice");
  setWindowTitle(ResText("ЛУ"));

  edtLDName = LDEdit(this, "edtLDName");
  seLDIndex = LDSpinEdit(this, "seLDIndex", 0);
  seLDNumber = LDSpinEdit(this, "seLDNumber", 1);
  cbComNumber = new QComboBox(this);
  cbComNumber->setObjectName("cbComNumber");
  cbBaudRate = new QComboBox(this);
  cbBaudRate->setObjectName("cbBaudRate");
  // The driver is given the position in this list and not the speed, so the order must stay:
  // 115200, for instance, is sent as 6.
  for (const char* rate :
       {"2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"})
    cbBaudRate->addItem(rate);
  cbBaudRate->setCurrentIndex(0);
  seTimeout = LDSpinEdit(this, "seTimeout", 1);
  edtComputerName = LDEdit(this, "edtComputerName");
  btnComputerName = FormButton(this, "btnComputerName", "...");
  btnComputerName->setFixedWidth(28);
  edtLDCount = new QLineEdit(this);
  edtLDCount->setObjectName("edtLDCount");
  edtLDCount->setReadOnly(true);

  lblLDName = FormLabel(this, "lblLDName", "Название:", edtLDName);
  lblLDIndex = FormLabel(this, "lblLDIndex", "Индекс:", seLDIndex);
  lblLDNumber = FormLabel(this, "lblLDNumber", "Номер:", seLDNumber);
  lblComNumber = FormLabel(this, "lblComNumber", "СOM порт:", cbComNumber);
  lblBaudRate = FormLabel(this, "lblBaudRate", "Скорость:", cbBaudRate);
  lblTimeout = FormLabel(this, "lblTimeout", "Таймаут:", seTimeout);
  lblComputerName = FormLabel(this, "lblComputerName", "Компьютер:", edtComputerName);
  lblLDCount = FormLabel(this, "lblLDCount", "Количество:", edtLDCount);

  auto* computer = new QHBoxLayout;
  computer->setContentsMargins(0, 0, 0, 0);
  computer->addWidget(edtComputerName, 1);
  computer->addWidget(btnComputerName);
  auto* grid = new QGridLayout;
  // The null control marks the row whose cell takes a layout, the edit with its button beside it,
  // instead of a single widget.
  const std::pair<QLabel*, QWidget*> rows[] = {
      {lblLDName, edtLDName},      {lblLDIndex, seLDIndex},   {lblLDNumber, seLDNumber},
      {lblComNumber, cbComNumber}, {lblBaudRate, cbBaudRate}, {lblTimeout, seTimeout},
      {lblComputerName, nullptr},  {lblLDCount, edtLDCount}};
  int row = 0;
  for (const auto& [label, control] : rows) {
    grid->addWidget(label, row, 0);
    if (control != nullptr)
      grid->addWidget(control, row, 1);
    else
      grid->addLayout(computer, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  // After the loop, row is the first free one, 8 for the eight entries above; stretching it keeps
  // the controls together at the top.
  grid->setRowStretch(row, 1);

  struct TButtonRow {
    // A reference to the page's own pointer, so the loop below fills members such as btnAddLD
    // through the table, even though the table itself is const.
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
    const char* Hint;
    void (TfmLogicDevice::*Click)();
  };
  const TButtonRow buttonRows[] = {
      {btnAddLD, "btnAddLD", "Добавить ЛУ", "AddLD", &TfmLogicDevice::btnAddLDClick},
      {btnDeleteLD, "btnDeleteLD", "Удалить ЛУ", "DeleteLD", &TfmLogicDevice::btnDeleteLDClick},
      {btnGetCountLD, "btnGetCountLD", "Количество ЛУ", "GetCountLD",
       &TfmLogicDevice::btnGetCountLDClick},
      {btnEnumLD, "btnEnumLD", "Перечислить ЛУ", "EnumLD", &TfmLogicDevice::btnEnumLDClick},
      {btnSetParamLD, "btnSetParamLD", "Установить параметры ЛУ", "SetParamLD",
       &TfmLogicDevice::btnSetParamLDClick},
      {btnGetParamLD, "btnGetParamLD", "Получить параметры ЛУ", "GetParamLD",
       &TfmLogicDevice::btnGetParamLDClick},
      {btnSetActiveLD, "btnSetActiveLD", "Установить активное ЛУ", "SetActiveLD",
       &TfmLogicDevice::btnSetActiveLDClick},
      {btnGetActiveLD, "btnGetActiveLD", "Получить активное ЛУ", "GetActiveLD",
       &TfmLogicDevice::btnGetActiveLDClick},
  };
  auto* buttons = new QVBoxLayout;
  for (const auto& b : buttonRows) {
    b.Button = FormButton(this, b.Name, b.Caption);
    b.Button->setToolTip(b.Hint);
    b.Button->setMinimumWidth(180);
    buttons->addWidget(b.Button);
    // The member pointer is captured by value because b refers to an array that is gone when the
    // constructor returns, while the click comes later.
    OnEvent(b.Button, &QPushButton::clicked, this, [this, click = b.Click] { (this->*click)(); });
  }
  buttons->addStretch();
  OnEvent(btnComputerName, &QPushButton::clicked, this, [this] { btnComputerNameClick(); });

  auto* page = new QHBoxLayout(this);
  page->addLayout(grid, 1);
  page->addLayout(buttons);
}

// Clearing first keeps a repeated call from doubling the entries. It also puts the selection back
// to COM1.
void TfmLogicDevice::Initialize() {
  cbComNumber->clear();
  for (int i = 1; i <= 256; ++i) cbComNumber->addItem(QString("COM%1").arg(i));
  cbComNumber->setCurrentIndex(0);
}

void TfmLogicDevice::ControlsToDriver() {
  TDriver& d = Driver();
  d.Set_LDName(edtLDName->text().toStdString());
  d.Set_LDBaudrate(cbBaudRate->currentIndex());
  // The list starts at COM1, so the port is the index plus one: COM3 at index 2 is sent as 3.
  // DriverToControls subtracts the one again.
  d.Set_LDComNumber(cbComNumber->currentIndex() + 1);
  d.Set_LDComputerName(edtComputerName->text().toStdString());
  d.Set_LDTimeout(seTimeout->value());
}

// Refreshes all the fields and not just those the last command concerns, so text typed but not yet
// sent is replaced by the driver's values, even after a mere count.
void TfmLogicDevice::DriverToControls() {
  TDriver& d = Driver();
  edtLDName->setText(QString::fromStdString(d.Get_LDName()));
  seLDNumber->setValue(d.Get_LDNumber());
  cbComNumber->setCurrentIndex(LDListIndex(cbComNumber, d.Get_LDComNumber() - 1));
  cbBaudRate->setCurrentIndex(LDListIndex(cbBaudRate, d.Get_LDBaudrate()));
  edtLDCount->setText(QString::number(d.Get_LDCount()));
  seLDIndex->setValue(d.Get_LDIndex());
  edtComputerName->setText(QString::fromStdString(d.Get_LDComputerName()));
  seTimeout->setValue(d.Get_LDTimeout());
}

// The number in seLDNumber is not sent for a new device; the field shows whatever number the
// driver holds after the call.
void TfmLogicDevice::btnAddLDClick() {
  TButtonsOff off(*this);
  ControlsToDriver();
  Driver().AddLD();
  DriverToControls();
}

void TfmLogicDevice::btnDeleteLDClick() {
  TButtonsOff off(*this);
  // The number alone selects the entry to delete, so the other controls are not sent.
  Driver().Set_LDNumber(seLDNumber->value());
  Driver().DeleteLD();
  DriverToControls();
}

void TfmLogicDevice::btnGetCountLDClick() {
  TButtonsOff off(*this);
  Driver().GetCountLD();
  DriverToControls();
}

void TfmLogicDevice::btnEnumLDClick() {
  TButtonsOff off(*this);
  // Listing goes one entry at a time: the index picks the entry, and the refresh shows its number
  // and parameters. To walk the list the user changes the index and presses again.
  Driver().Set_LDIndex(seLDIndex->value());
  Driver().EnumLD();
  DriverToControls();
}

void TfmLogicDevice::btnSetParamLDClick() {
  TButtonsOff off(*this);
  // The number says which entry to change and ControlsToDriver does not carry it, so it is set
  // here. This is the one command on the page that does not refresh the controls afterwards.
  Driver().Set_LDNumber(seLDNumber->value());
  ControlsToDriver();
  Driver().SetParamLD();
}

void TfmLogicDevice::btnGetParamLDClick() {
  TButtonsOff off(*this);
  // The number must reach the driver before the call, and the refresh then overwrites the
  // parameter fields with those of that entry.
  Driver().Set_LDNumber(seLDNumber->value());
  Driver().GetParamLD();
  DriverToControls();
}

void TfmLogicDevice::btnSetActiveLDClick() {
  TButtonsOff off(*this);
  // Only the number is sent, so edits to the other fields are not stored by this button and are
  // overwritten by the refresh.
  Driver().Set_LDNumber(seLDNumber->value());
  Driver().SetActiveLD();
  DriverToControls();
}

void TfmLogicDevice::btnGetActiveLDClick() {
  TButtonsOff off(*this);
  // Needs no input; the refresh brings the driver's current number into seLDNumber, where the
  // other commands pick it up.
  Driver().GetActiveLD();
  DriverToControls();
}

void TfmLogicDevice::btnComputerNameClick() {
  const TComputerChoice choice = ShowComputerName(this);
  // An unconfirmed choice leaves the typed name alone. A confirmed one changes only the field and
  // reaches the driver with the next add or set command.
  if (choice.Confirmed) edtComputerName->setText(QString::fromStdString(choice.Name));
}
