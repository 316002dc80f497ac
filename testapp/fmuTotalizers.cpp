/*
 * Reads one register of the device by its number and shows its name and contents. Each of the
 * three click handlers puts the typed number into the driver, runs its own read method and hands
 * the result code, name and formatted contents to Show. The driver carries the number in and the
 * answer out as properties, so the number must be set before the read, and the answer is fetched
 * only after the read returned 0.
 */
#include "testapp/fmuTotalizers.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <string>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace totalizers {
namespace {

// Read-only and out of the focus chain: the values come from a read, and Tab goes from the number
// straight to the buttons.
QLineEdit* ValueEdit(QWidget* Parent, const char* Name, const char* Hint) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setToolTip(ResText(Hint));
  return e;
}

}  // namespace
}  // namespace totalizers

TfmTotalizers::TfmTotalizers(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTotalizers");
  setWindowTitle(ResText("Регистры"));

  seRegisterNumber = new QSpinBox(this);
  seRegisterNumber->setObjectName("seRegisterNumber");
  // Any number goes to the driver as typed; the driver judges it.
  seRegisterNumber->setRange(INT_MIN, INT_MAX);
  seRegisterNumber->setValue(0);
  edtRegName = totalizers::ValueEdit(this, "edtRegName", "Название регистра");
  edtRegContent = totalizers::ValueEdit(this, "edtRegContent", "Содержимое регистра");
  btnGetOperationReg = FormButton(this, "btnGetOperationReg", "Операционный регистр");
  btnGetOperationReg->setToolTip("GetOperationReg");
  btnGetCashReg = FormButton(this, "btnGetCashReg", "Денежный регистр");
  btnGetCashReg->setToolTip("GetCashReg");
  btnGetCashRegEx = FormButton(this, "btnGetCashRegEx", "Денежный регистр (K)");
  btnGetCashRegEx->setToolTip("GetCashRegEx");

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(this, "lblRegisterNumber", "Номер регистра:", seRegisterNumber), 0, 0);
  grid->addWidget(seRegisterNumber, 0, 1);
  grid->addWidget(FormLabel(this, "lblRegName", "Название регистра:"), 1, 0);
  grid->addWidget(edtRegName, 1, 1);
  grid->addWidget(FormLabel(this, "lblRegContent", "Содержимое регистра:"), 2, 0);
  grid->addWidget(edtRegContent, 2, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnGetOperationReg, btnGetCashReg, btnGetCashRegEx}) {
    b->setMinimumWidth(180);
    buttons->addWidget(b);
  }
  // The buttons span rows 0 to 3. Row 3 holds nothing else and takes the spare height, so the
  // field rows stay together at the top.
  grid->addLayout(buttons, 0, 2, 4, 1, Qt::AlignTop);
  grid->setRowStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  QWidget::setTabOrder(seRegisterNumber, btnGetOperationReg);
  QWidget::setTabOrder(btnGetOperationReg, btnGetCashReg);
  QWidget::setTabOrder(btnGetCashReg, btnGetCashRegEx);

  using velkor::ui::OnEvent;
  OnEvent(btnGetOperationReg, &QPushButton::clicked, this, [this] { btnGetOperationRegClick(); });
  OnEvent(btnGetCashReg, &QPushButton::clicked, this, [this] { btnGetCashRegClick(); });
  OnEvent(btnGetCashRegEx, &QPushButton::clicked, this, [this] { btnGetCashRegExClick(); });
}

// Clearing on a failure keeps the values of an earlier register from standing next to a number
// that could not be read.
void TfmTotalizers::Show(int ResultCode, const std::string& Name, const std::string& Content) {
  edtRegName->setText(ResultCode == 0 ? QString::fromStdString(Name) : QString());
  edtRegContent->setText(ResultCode == 0 ? QString::fromStdString(Content) : QString());
  // A long name shows from its start.
  edtRegName->setCursorPosition(0);
}

void TfmTotalizers::btnGetOperationRegClick() {
  // A local, so it lasts until the handler is left, by the early return too.
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_RegisterNumber(seRegisterNumber->value());
  const int code = d.GetOperationReg();
  if (code != 0) return Show(code, {}, {});
  // A count of whole units: at most 65535, far inside the money range.
  const Currency units = static_cast<Currency>(d.Get_ContentsOfOperationRegister());
  // In a Currency kCurrencyScale stands for 1.00, so a plain count is scaled first: 12 becomes 12
  // * kCurrencyScale, the amount 12.
  Show(code, d.Get_NameOperationReg(), d.AmountToStr(units * kCurrencyScale));
}

void TfmTotalizers::btnGetCashRegClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_RegisterNumber(seRegisterNumber->value());
  const int code = d.GetCashReg();
  if (code != 0) return Show(code, {}, {});
  // Cash contents are money already and go to AmountToStr without the scaling a count needs.
  Show(code, d.Get_NameCashReg(), d.AmountToStr(d.Get_ContentsOfCashRegister()));
}

void TfmTotalizers::btnGetCashRegExClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_RegisterNumber(seRegisterNumber->value());
  const int code = d.GetCashRegEx();
  if (code != 0) return Show(code, {}, {});
  // The extended read has a name property of its own but shares the contents property with
  // GetCashReg.
  Show(code, d.Get_NameCashRegEx(), d.AmountToStr(d.Get_ContentsOfCashRegister()));
}
