/*
 * Builds the serial-line controls of a settings page and moves their values to and from the
 * driver. The constructor creates the controls but gives them no grid rows. A derived page adds
 * its own rows with AddRow and then calls End, which places the serial rows last and sets the
 * minimum size. UpdatePage and UpdateObject reach the driver through PageDriver, so the page must
 * already belong to a list when either runs.
 */
#include "settings/ui/ConnectionPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

#include "link/DevicePorts.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/DigitFilter.h"
#include "settings/ui/FormControls.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"

namespace {

constexpr int kPageWidth = 300;
constexpr int kNumberLength = 10;

}  // namespace

// The reference is borrowed from the page's list, so it must not be kept beyond the life of that
// list.
IVelkor49& PageDriver(const TParamPage& Page) {
  IVelkor49* driver = Page.Driver();
  if (driver == nullptr) throw std::logic_error("the page belongs to no list");
  return *driver;
}

QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Caption) {
  auto* label = new QLabel(ResText(Caption), Parent);
  label->setObjectName(Name);
  return label;
}

QLineEdit* NumberEdit(QWidget* Parent, const char* Name, const char* Text) {
  auto* edit = new QLineEdit(QString::fromUtf8(Text), Parent);
  edit->setObjectName(Name);
  edit->setMaxLength(kNumberLength);
  FilterDigitKeys(edit);
  return edit;
}

TSerialLinePage::TSerialLinePage(QWidget* Parent, const char* Name, int ConnectionType)
    : TParamPage(Parent), FGrid(new QGridLayout(this)) {
  setObjectName(Name);
  velkor::ui::SetTag(this, ConnectionType);
  FGrid->setContentsMargins(8, 8, 8, 8);
  FGrid->setColumnStretch(1, 1);

  lblComNumber = NamedLabel(this, "lblComNumber", "COM порт:");
  cbComNumber = new QComboBox(this);
  cbComNumber->setObjectName("cbComNumber");
  cbComNumber->setMaxVisibleItems(16);
  TDevicePortList ports;
  TDevicePorts::GetPorts(ports);
  for (const TDevicePort& port : ports) cbComNumber->addItem(Q(port.Name), port.Number);
  lblBaudRate = NamedLabel(this, "lblBaudRate", "Скорость:");
  cbBaudRate = new QComboBox(this);
  cbBaudRate->setObjectName("cbBaudRate");
  cbBaudRate->setMaxVisibleItems(10);
  cbBaudRate->addItems(BaudRateItems());
  lblTimeout = NamedLabel(this, "lblTimeout", "Таймаут:");
  edtTimeout = NumberEdit(this, "edtTimeout", "0");
  lblComNumber->setBuddy(cbComNumber);
  lblBaudRate->setBuddy(cbBaudRate);
  lblTimeout->setBuddy(edtTimeout);
}

// FRow moves on only after all the widgets are placed, so the caption, control and button share
// one row.
void TSerialLinePage::AddRow(QWidget* Caption, QWidget* Control, QWidget* Button) {
  FGrid->addWidget(Caption, FRow, 0);
  FGrid->addWidget(Control, FRow, 1);
  if (Button != nullptr) FGrid->addWidget(Button, FRow, 2);
  ++FRow;
}

void TSerialLinePage::End() {
  AddRow(lblComNumber, cbComNumber);
  AddRow(lblBaudRate, cbBaudRate);
  AddRow(lblTimeout, edtTimeout);
  // The empty row below the last one takes the spare height, which keeps the rows together at the
  // top.
  FGrid->setRowStretch(FRow, 1);
  FitPageSize(this, kPageWidth);
}

void TSerialLinePage::UpdatePage() {
  IVelkor49& driver = PageDriver(*this);
  int32_t value = 0;
  OleCheck(driver.Get_Timeout(&value));
  ShowInt(edtTimeout, value);
  OleCheck(driver.Get_BaudRate(&value));
  // A value the list does not have leaves nothing selected.
  cbBaudRate->setCurrentIndex(value >= 0 && value < cbBaudRate->count() ? value : -1);
  OleCheck(driver.Get_ComNumber(&value));
  // Port numbers start at 1 and indexes at 0, so 3 selects index 2, while 0 fails the lower bound
  // and clears the selection.
  cbComNumber->setCurrentIndex(value >= 1 && value <= cbComNumber->count() ? value - 1 : -1);
}

void TSerialLinePage::UpdateObject() {
  IVelkor49& driver = PageDriver(*this);
  OleCheck(driver.Set_BaudRate(cbBaudRate->currentIndex()));
  // Reverses the shift made in UpdatePage: index 2 is written as 3.
  OleCheck(driver.Set_ComNumber(cbComNumber->currentIndex() + 1));
  OleCheck(driver.Set_Timeout(EditInt(edtTimeout)));
}
