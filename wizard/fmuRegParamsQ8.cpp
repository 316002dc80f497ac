/*
 * Collects the cashier, tax site, sender, FFD version and re-registration reason, and adds them to
 * the RegParams kept in the controller. The constructor lays the controls out in rows and sets the
 * defaults, FormShow decides whether the reason applies, and Next checks the cashier's data before
 * storing anything. The page that follows is TfmFiscalizationBefore.
 */
#include "wizard/fmuRegParamsQ8.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "foundation/ui/BaseForm.h"
#include "wizard/Q8File.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untSlip.h"

namespace {

constexpr int kQ8LabelX = 120;
constexpr int kQ8EditX = 300;
constexpr int kQ8RowY = 14;
constexpr int kQ8RowStep = 34;

}  // namespace

TfmRegParamsQ8::TfmRegParamsQ8(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmRegParamsQ8");
  setWindowTitle(ResText("Параметры регистрации (Q8)"));
  pnlArea = PageArea(this);
  int row = 0;
  // Puts a control and its label on the next row and moves the counter on, so the order of the
  // calls is the order on the page. Row 0 starts at y = 14 and row 6 at 14 + 6 * 34 = 218. The
  // label is returned for callers that need to hide it later.
  auto place = [this, &row](QWidget* Control, const char* Label, const char* Caption) {
    const int y = kQ8RowY + row * kQ8RowStep;
    QLabel* label = FormLabel(pnlArea, Label, Caption, Control);
    label->setGeometry(kQ8LabelX, y + 2, kQ8EditX - kQ8LabelX - 8, 22);
    Control->setGeometry(kQ8EditX, y, 300, 24);
    ++row;
    return label;
  };
  auto edit = [this, &place](const char* Name, const char* Label, const char* Caption) {
    auto* e = new QLineEdit(pnlArea);
    e->setObjectName(Name);
    place(e, Label, Caption);
    return e;
  };
  edtCashierName = edit("edtCashierName", "lblCashierName", "ФИО кассира:");
  edtCashierPosition = edit("edtCashierPosition", "lblCashierPosition", "Должность кассира:");
  edtCashierINN = edit("edtCashierINN", "lblCashierINN", "ИНН кассира:");
  edtCashierINN->setMaxLength(12);
  edtFNSSite = edit("edtFNSSite", "lblFNSSite", "Сайт ФНС:");
  edtFNSSite->setText(kQ8TaxOfficeSite);
  edtSenderEmail = edit("edtSenderEmail", "lblSenderEmail", "Адрес отправителя:");
  edtSenderEmail->setText(kQ8SenderEmail);
  cbbFFD = new QComboBox(pnlArea);
  cbbFFD->setObjectName("cbbFFD");
  // Each item carries the code of its name: the list is not in code order.
  cbbFFD->addItem("1.0", 1);
  cbbFFD->addItem("1.0 beta", 0);
  cbbFFD->addItem("1.05", 2);
  cbbFFD->addItem("1.1", 3);
  // The first item is selected, which is version 1.0 with code 1, not code 0.
  cbbFFD->setCurrentIndex(0);
  place(cbbFFD, "lblFFD", "Версия ФФД:");
  cbbReasonCode = new QComboBox(pnlArea);
  cbbReasonCode->setObjectName("cbbReasonCode");
  cbbReasonCode->addItems(
      {ResText("Замена ОФД"), ResText("Изменение реквизитов"), ResText("Изменение настроек ККТ")});
  cbbReasonCode->setCurrentIndex(0);
  lblReasonCode = place(cbbReasonCode, "lblReasonCode", "Причина перерегистрации:");
}

void TfmRegParamsQ8::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmRegParamsQ8::FormShow() {
  const TRegParams& r = Controller().RegParams;
  // A reason is asked for only when this is neither the first registration nor a change of the FN;
  // the label is hidden together with its list.
  const bool reason = !r.FirstTime && !r.NewFN;
  lblReasonCode->setVisible(reason);
  cbbReasonCode->setVisible(reason);
  edtCashierName->setFocus();
}

void TfmRegParamsQ8::Next() {
  const std::string name = EditText(edtCashierName);
  const std::string position = EditText(edtCashierPosition);
  const std::string cashierINN = EditText(edtCashierINN);
  // All three checks come before RegParams is changed, so a refused entry leaves the earlier
  // values in place.
  if (name.empty()) RaiseMessage("Введите ФИО кассира!");
  if (position.empty()) RaiseMessage("Введите должность кассира!");
  // The cashier's INN may be left empty; only one that was entered has to pass CheckINN.
  if (!cashierINN.empty() && !CheckINN(cashierINN)) RaiseMessage("Некорректный ИНН кассира!");
  TRegParams& r = Controller().RegParams;
  // Position and name share one field, the position first, with a space between them.
  r.Cashier = position + " " + name;
  r.CashierINN = cashierINN;
  r.TaxOfficeURL = EditText(edtFNSSite);
  r.SenderEmail = EditText(edtSenderEmail);
  // Takes the code stored with the item, since the row number differs from it: row 0 is code 1 and
  // row 1 is code 0.
  r.FFD = cbbFFD->currentData().toInt();
  // The list's rows 0, 1 and 2 stand for codes 2, 3 and 4, so the items' order must not change
  // without this line.
  r.ReasonCode = cbbReasonCode->currentIndex() + 2;
  Controller().NextPageClass = PageClass<TfmFiscalizationBefore>();
}
