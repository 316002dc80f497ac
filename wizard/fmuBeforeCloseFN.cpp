/*
 * Asks for the cashier's name and position, writes them to the device's operators' table and leads
 * on to the page that closes the archive.
 */
#include "wizard/fmuBeforeCloseFN.h"

#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "wizard/fmuCloseFN.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"
#include "wizard/untRegistration.h"

namespace before_close_fn {

// The operators' table, the system administrator's row and the name field.
constexpr int kOperatorsTable = 2;
constexpr int kAdminRow = 30;
constexpr int kNameField = 2;
constexpr int kMaxLength = 64;

}  // namespace before_close_fn

TfmBeforeCloseFN::TfmBeforeCloseFN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmBeforeCloseFN");
  setWindowTitle(ResText("Закрытие архива ФН"));
  edtCashier = new QLineEdit(this);
  edtCashier->setObjectName("edtCashier");
  // This limits the characters typed; whether the text fits the device's field is checked
  // separately in Next.
  edtCashier->setMaxLength(before_close_fn::kMaxLength);
  edtCashier->setGeometry(40, 64, 500, 24);
  lblCashier = FormLabel(this, "lblCashier", "Имя и должность кассира:", edtCashier);
  lblCashier->setGeometry(40, 40, 500, 20);
}

void TfmBeforeCloseFN::Next() {
  using namespace before_close_fn;
  const std::string cashier = edtCashier->text().toStdString();
  // Thrown before the disconnect guard exists, so an empty name never reaches the driver.
  if (cashier.empty()) throw std::runtime_error(GetRes("Введите имя и должность кассира"));
  {
    TDisconnectAtEnd disconnect;
    // The driver would cut a longer name to the field without a word.
    CheckTextFits(kOperatorsTable, kNameField, cashier, GetRes("Имя и должность кассира"));
    WriteTableStr(kOperatorsTable, kAdminRow, kNameField, cashier);
  }
  // Chosen last: an exception from the check or the write leaves the next page unset.
  Controller().NextPageClass = PageClass<TfmCloseFN>();
}
