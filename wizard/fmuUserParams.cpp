/*
 * Collects who uses the device and where it stands. FormShow prefers the values already held in
 * the controller's RegParams and turns to the device's table 18 for most of those still empty.
 * Next checks the edits, copies them into RegParams and names the INN page as the next one; it
 * writes nothing to the device itself. The checks come before the first assignment, so input that
 * is refused leaves the earlier parameters whole.
 */
#include "wizard/fmuUserParams.h"

#include <QLabel>
#include <QLineEdit>

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuINN.h"
#include "wizard/untController.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDataPages.h"
#include "wizard/untDigitsEdit.h"
#include "wizard/untDriver.h"
#include "wizard/untSlip.h"

namespace {

constexpr int kLabelX = 40;
constexpr int kEditX = 230;
constexpr int kRowY = 24;
constexpr int kRowStep = 34;

}  // namespace

TfmUserParams::TfmUserParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmUserParams");
  setWindowTitle(ResText("Настройки места установки ККТ"));
  pnlArea = PageArea(this);
  int row = 0;
  // Places one caption and edit pair per call and moves row on, so the order of the calls is the
  // order on the page. Row 3, for instance, gets y = 24 + 3 * 34 = 126. A MaxLength of 0 keeps
  // Qt's default limit.
  auto edit = [this, &row](const char* Name, const char* Caption, int MaxLength) {
    auto* e = new QLineEdit(pnlArea);
    e->setObjectName(Name);
    if (MaxLength > 0) e->setMaxLength(MaxLength);
    const int y = kRowY + row * kRowStep;
    // Skipping three characters swaps the prefix: edtUser gives lblUser. Names passed in therefore
    // need a prefix of exactly three letters.
    FormLabel(pnlArea, (std::string("lbl") + (Name + 3)).c_str(), Caption, e)
        ->setGeometry(kLabelX, y + 2, kEditX - kLabelX - 8, 22);
    e->setGeometry(kEditX, y, 440, 24);
    ++row;
    return e;
  };
  edtUser = edit("edtUser", "Наименование организации:", 0);
  edtOperator = edit("edtOperator", "Имя оператора:", 0);
  edtAddress = edit("edtAddress", "Адрес расчетов:", 0);
  edtPaymentPlace = edit("edtPaymentPlace", "Место расчетов:", 256);
  edtSenderEmail = edit("edtSenderEmail", "E-mail отправителя:", 64);
  edtCashierINN = edit("edtCashierINN", "ИНН кассира*:", 0);
  SetDigitsOnly(edtCashierINN, 64);
  lblNote =
      FormLabel(pnlArea, "lblNote",
                "* Если нет необходимости передавать ИНН кассира, поле можно оставить пустым");
  lblNote->setWordWrap(true);
  // After six edits row is 6, so the note starts at 24 + 6 * 34 + 8 = 236, below the last of them.
  lblNote->setGeometry(kLabelX, kRowY + row * kRowStep + 8, 630, 40);
}

void TfmUserParams::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmUserParams::FormShow() {
  TDisconnectAtEnd disconnect;
  const TRegParams& r = Controller().RegParams;
  // What was entered earlier in this run wins; the device is read just for an empty value, so
  // coming back to the page does not undo the user's text.
  auto fill = [](QLineEdit* Edit, const std::string& Value, int Field) {
    SetEditText(Edit, Value.empty() ? ReadTableStr(18, 1, Field) : Value);
  };
  fill(edtUser, r.User, 7);
  fill(edtOperator, r.Cashier, 8);
  fill(edtAddress, r.Address, 9);
  SetEditText(edtPaymentPlace, r.PayPlace.empty() ? ReadTableStrDef(18, 1, 14) : r.PayPlace);
  SetEditText(edtSenderEmail, r.SenderEmail);
  edtUser->setFocus();
}

void TfmUserParams::Next() {
  TRegParams& r = Controller().RegParams;
  const std::string address = EditText(edtAddress);
  const std::string place = EditText(edtPaymentPlace);
  const std::string email = EditText(edtSenderEmail);
  // Address and place may both stay blank. A place without an address is refused, while an address
  // without a place leads, for FFD above 1, to a question the user may accept.
  const bool bothEmpty = address.empty() && place.empty();
  if (edtUser->text().isEmpty()) RaiseMissingValue("Наименование организации");
  if (edtOperator->text().isEmpty()) RaiseMissingValue("Имя оператора");
  if (!bothEmpty && address.empty()) RaiseMissingValue("Адрес организации");
  // For FFD 0 or 1 neither the missing place nor the e-mail is looked at.
  if (r.FFD > 1) {
    if (!bothEmpty && place.empty() &&
        !AskOkCancel(this, "Не введено место расчета\r\nПродолжить?\r\n", "Внимание",
                     QMessageBox::Ok))
      RaiseMissingValue("Место расчетов");
    if (email.empty()) RaiseMissingValue("E-mail отправителя");
    if (!ValidEmail(email)) RaiseMessage("Введен некорректный E-mail отправителя");
  }
  // The INN goes to the device as it was checked: without the blanks a
  // paste may have brought.
  const std::string cashierINN = TrimText(EditText(edtCashierINN));
  // Text of blanks alone has been trimmed to nothing by now and passes as an omitted INN.
  if (!cashierINN.empty() && !CheckINN(cashierINN))
    RaiseMessage("Введен невалидный \"ИНН кассира\" !");
  r.User = EditText(edtUser);
  r.Cashier = EditText(edtOperator);
  r.Address = address;
  r.PayPlace = place;
  r.SenderEmail = email;
  r.CashierINN = cashierINN;
  TDisconnectAtEnd disconnect;
  Controller().NextPageClass = PageClass<TfmINN>();
}
