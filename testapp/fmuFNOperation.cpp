/*
 * Builds the page on which a receipt is opened, filled with items and closed, and on which cash is
 * paid in or out. A command normally takes the same path: CorrectAllEdits puts the edits in order,
 * their values are copied into properties of the shared driver object, and one driver method is
 * called. Answers come back through properties of the same object and go to memResult. The driver
 * keeps the receipt's state between clicks, so the user has to keep to the order of opening, items
 * and closing. The extended payments live in the ExPayments form and are fetched at closing.
 */
#include "testapp/fmuFNOperation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/fmuFNAgent.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

using velkor::ui::OnEvent;

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnoperation {
namespace {

using untPageControls::List;
using untPageControls::Text;

// Pairs a list text with the number sent to the driver. Lists whose numbers have gaps need it,
// because there the row does not give the number.
struct TNumbered {
  const char* Caption;
  int Number;
};

// The numbers jump from 27 to 30, so "30. АТНМ" stands in row 27 and the row cannot be sent. The
// number within the caption is just text: a changed entry needs both places changed.
const TNumbered kPaymentItemSigns[] = {
    {"1. Товар", 1},
    {"2. Подакцизный товар", 2},
    {"3. Работа", 3},
    {"4. Услуга", 4},
    {"5. Ставка азартной игры", 5},
    {"6. Выигрыш азартной игры", 6},
    {"7. Лотерейный билет", 7},
    {"8. Выигрыш лотереи", 8},
    {"9. Предоставление РИД", 9},
    {"10. Платеж", 10},
    {"11. Агентское вознаграждение", 11},
    {"12. Выплата", 12},
    {"13. Иной предмет расчета", 13},
    {"14. Имущественное право", 14},
    {"15. Внереализационный доход", 15},
    {"16. Страховые взносы", 16},
    {"17. Торговый сбор", 17},
    {"18. Туристический налог", 18},
    {"19. Залог", 19},
    {"20. Расход", 20},
    {"21. Взносы на ОПС ИП", 21},
    {"22. Взносы на ОПС", 22},
    {"23. Взносы на ОМС ИП", 23},
    {"24. Взносы на ОМС", 24},
    {"25. Взносы на ОСС", 25},
    {"26. Платеж казино", 26},
    {"27. Выдача ДС", 27},
    {"30. АТНМ", 30},
    {"31. АТМ", 31},
    {"32. ТНМ", 32},
    {"33. ТМ", 33},
};

// The numbers go up in groups with gaps: "255. Иное" is row 23. The first entry, pieces, is what
// FillNumbered selects at the start.
const TNumbered kMeasureUnits[] = {
    {"0. шт. или ед.", 0},
    {"10. Грамм", 10},
    {"11. Килограмм", 11},
    {"12. Тонна", 12},
    {"20. Сантиметр", 20},
    {"21. Дециметр", 21},
    {"22. Метр", 22},
    {"30. Квадратный сантиметр", 30},
    {"31. Квадратный дециметр", 31},
    {"32. Квадратный метр", 32},
    {"40. Миллилитр", 40},
    {"41. Литр", 41},
    {"42. Кубический метр", 42},
    {"50. Киловатт час", 50},
    {"51. Гигакалория", 51},
    {"70. Сутки", 70},
    {"71. Час", 71},
    {"72. Минута", 72},
    {"73. Секунда", 73},
    {"80. Килобайт", 80},
    {"81. Мегабайт", 81},
    {"82. Гигабайт", 82},
    {"83. Терабайт", 83},
    {"255. Иное", 255},
};

// Each tax system is one bit, not a running number: row 4, "ЕСХН", is sent as 16.
const TNumbered kTaxSystems[] = {
    {"ОСН", 1}, {"УСНД", 2}, {"УСНДМР", 4}, {"ЕНВД", 8}, {"ЕСХН", 16}, {"ПСН", 32},
};

// Row + 1 is sent as PaymentTypeSign, so the order is part of the meaning and a new entry can go
// at the end only.
const char* const kPaymentTypeSigns[] = {
    "1. Предоплата 100%", "2. Частичная предоплата",      "3. Аванс",
    "4. Полный расчет",   "5. Частичный расчет и кредит", "6. Передача в кредит",
    "7. Оплата кредита",
};

// Row + 1 is sent as Tax1. The rates stand in the same order as in kTaxValueCaptions, so tax n
// here and the sum TaxValue n at closing mean the same rate.
const char* const kTaxes[] = {
    "1. НДС 20%",    "2. НДС 10%", "3. НДС 0%", "4. БЕЗ НДС",   "5. НДС 20/120",
    "6. НДС 10/110", "7. НДС 5%",  "8. НДС 7%", "9. НДС 5/105", "10. НДС 7/107",
};

// Two methods depend on this order: OpenCheckType maps the row through its own table, while
// SetItemProperties sends row + 1.
const char* const kCheckTypes[] = {"Приход", "Возврат прихода", "Расход", "Возврат расхода"};

// Entry i labels edtTaxValues[i], which is sent as TaxValue i + 1. The closing v2 takes the first
// six, v3 all ten.
const char* const kTaxValueCaptions[] = {
    "НДС 20%, руб.:",    "НДС 10%, руб.:", "НДС 0%, руб.:", "БЕЗ НДС, руб.:",   "НДС 20/120, руб.:",
    "НДС 10/110, руб.:", "НДС 5%, руб.:",  "НДС 7%, руб.:", "НДС 5/105, руб.:", "НДС 7/107, руб.",
};

// The year after which the FN's closing answer carried a date: the driver
// gives a missing one as 1970-01-01.
constexpr int kNoDateYear = 1970;

Currency Amount(const QLineEdit* Edit, const char* Name) {
  return untTestUtils::StrToAmount(Text(Edit), Name);
}

// The length limit is set before the text, so a longer start value would be cut to it. Without
// MaxLength the edit gets 32767, Qt's own default. Value is UTF-8 and is shown as given, without
// ResText.
QLineEdit* NewEdit(QWidget* Parent, const char* Name, const char* Value, int MaxLength = 32767) {
  QLineEdit* e = untPageControls::Edit(Parent, Name, MaxLength);
  e->setText(QString::fromUtf8(Value));
  return e;
}

// Last points one past the end, as std::end gives it. The number is stored as the row's item data,
// where Number() finds it again whatever the row's position.
void FillNumbered(QComboBox* Combo, const TNumbered* First, const TNumbered* Last) {
  Combo->clear();
  for (const TNumbered* t = First; t != Last; ++t) Combo->addItem(ResText(t->Caption), t->Number);
  Combo->setCurrentIndex(0);
}

// With no row selected the item data is empty and this gives 0.
int Number(const QComboBox* Combo) {
  return Combo->currentData().toInt();
}

// An amount with its decimals, the user's separator.
std::string CurrencyText(Currency Value) {
  // The decimal point is replaced by the user's separator: with a comma set, "12.34" becomes
  // "12,34".
  std::string s = DecimalToString(Value);
  for (char& c : s)
    if (c == '.') c = FormatSettings.DecimalSeparator;
  return s;
}

}  // namespace
}  // namespace fnoperation

TfmFNOperation::TfmFNOperation(QWidget* Parent) : TPage(Parent) {
  using namespace fnoperation;
  setObjectName("fmFNOperation");
  setWindowTitle(ResText("Операции ФН"));

  // The panel is made without a parent and is handed to ScrollBox once its layout is filled. The
  // result memo belongs to the page itself, so it does not scroll away with the controls.
  auto* pnl = new QWidget;
  pnl->setObjectName("pnlOperation");

  // The item.
  edtName = NewEdit(pnl, "edtName", "Товар", 4096);
  edtPrice = NewEdit(pnl, "edtPrice", "100");
  edtQuantity = NewEdit(pnl, "edtQuantity", "1", 25);
  chkSumm1EnabledPosition = untPageControls::Box(pnl, "chkSumm1EnabledPosition", "Сумма:", false);
  edtSumm1Position = NewEdit(pnl, "edtSumm1Position", "0");
  chbTaxValue = untPageControls::Box(pnl, "chbTaxValue", "Налог:", false);
  edtTaxValue = NewEdit(pnl, "edtTaxValue", "0");
  chkDivisionalQuantity =
      untPageControls::Box(pnl, "chkDivisionalQuantity", "Дробное кол-во (ФФД 1.2):", false);
  edtNumerator = untPageControls::DigitsEdit(pnl, "edtNumerator", 25, "1");
  edtDenominator = untPageControls::DigitsEdit(pnl, "edtDenominator", 25, "1");
  cbPaymentTypeSign = List(pnl, "cbPaymentTypeSign");
  for (const char* t : kPaymentTypeSigns) cbPaymentTypeSign->addItem(ResText(t));
  cbPaymentItemSign = List(pnl, "cbPaymentItemSign");
  FillNumbered(cbPaymentItemSign, std::begin(kPaymentItemSigns), std::end(kPaymentItemSigns));
  cbMeasureUnit = List(pnl, "cbMeasureUnit");
  FillNumbered(cbMeasureUnit, std::begin(kMeasureUnits), std::end(kMeasureUnits));
  cbTax1 = List(pnl, "cbTax1");
  for (const char* t : kTaxes) cbTax1->addItem(ResText(t));
  cbDepartment = List(pnl, "cbDepartment");
  // Rows 0 to 16 are the department numbers themselves, so the row is sent without + 1.
  for (int i = 0; i <= 16; ++i) cbDepartment->addItem(QString::number(i) + ResText(" отдел"));
  cbCheckType = List(pnl, "cbCheckType");
  for (const char* t : kCheckTypes) cbCheckType->addItem(ResText(t));
  // These four lists are filled without FillNumbered, so their first row is chosen here. A list
  // with no row selected has the index -1, which would be sent as type or tax 0.
  for (QComboBox* c : {cbPaymentTypeSign, cbTax1, cbDepartment, cbCheckType}) c->setCurrentIndex(0);

  // The closing.
  edtSumm1 = NewEdit(pnl, "edtSumm1", "0");
  edtSumm2 = NewEdit(pnl, "edtSumm2", "0");
  edtSumm14 = NewEdit(pnl, "edtSumm14", "0");
  edtSumm15 = NewEdit(pnl, "edtSumm15", "0");
  edtSumm16 = NewEdit(pnl, "edtSumm16", "0");
  // Names count from 1, as the driver's tax numbers do, and the array from 0: edtTaxValues[0] is
  // "edtTaxValue1".
  for (int i = 0; i < 10; ++i) {
    const std::string name = "edtTaxValue" + std::to_string(i + 1);
    edtTaxValues[i] = NewEdit(pnl, name.c_str(), "0");
  }
  edtRoundingSumm = NewEdit(pnl, "edtRoundingSumm", "0");
  edtStringForPrint = NewEdit(pnl, "edtStringForPrint", "Строка для печати");
  cbTaxSystem = List(pnl, "cbTaxSystem");
  FillNumbered(cbTaxSystem, std::begin(kTaxSystems), std::end(kTaxSystems));

  btnOpenCheck = FormButton(pnl, "btnOpenCheck", "Открыть чек");
  btnFNOpenCorrectionReceipt =
      FormButton(pnl, "btnFNOpenCorrectionReceipt", "Открыть чек коррекции");
  btnFNOperation = FormButton(pnl, "btnFNOperation", "Добавить позицию v2");
  btnFNOperationAgent = FormButton(pnl, "btnFNOperationAgent", "Добавить позицию v2 + Агент*");
  btnSubtotal = FormButton(pnl, "btnSubtotal", "Подытог чека");
  btnFNCloseCheckEx = FormButton(pnl, "btnFNCloseCheckEx", "Закрытие чека расширенное v2");
  btnFNCloseCheckEx3 = FormButton(pnl, "btnFNCloseCheckEx3", "Закрытие чека расширенное v3");
  btnSummEx = FormButton(pnl, "btnSummEx", "Расширен. типы оплат...");
  btnFNGetClearableSumm = FormButton(pnl, "btnFNGetClearableSumm", "Запрос необнуляемых сумм");
  btnCancelCheck = FormButton(pnl, "btnCancelCheck", "Адм. отмена чека");
  btnCashIncome = FormButton(pnl, "btnCashIncome", "Внесение");
  btnCashOutcome = FormButton(pnl, "btnCashOutcome", "Выплата");
  btnContinuePrint = FormButton(pnl, "btnContinuePrint", "Продолжить печать");
  btnRepeatDocument = FormButton(pnl, "btnRepeatDocument", "Печать копии последнего документа");
  lblAgentNote = new QLabel(
      ResText("*Данные агента указываются на закладке ") + "\"" + ResText("Агент") + "\"", pnl);
  lblAgentNote->setObjectName("lblAgentNote");

  memResult = new QPlainTextEdit(this);
  memResult->setObjectName("memResult");
  memResult->setReadOnly(true);
  SetReportFont(memResult);

  // Items on the left, their buttons on the right; the closing below.
  auto* item = new QGridLayout;
  int row = 0;
  // Puts a label into the given column and its control into the next one, so each labelled pair
  // takes two columns. The grid is a parameter because the closing part uses this too.
  auto line = [&](QGridLayout* Grid, int Row, int Column, const char* Name, const char* Caption,
                  QWidget* Control) {
    Grid->addWidget(FormLabel(pnl, Name, Caption, Control), Row, Column);
    Grid->addWidget(Control, Row, Column + 1);
  };
  line(item, row++, 0, "lblName", "Наименов.:", edtName);
  line(item, row++, 0, "lblPrice", "Цена:", edtPrice);
  line(item, row++, 0, "lblQuantity", "Кол-во:", edtQuantity);
  // The check box stands in place of the label, so the row is filled by hand. The row number moves
  // on with the second widget, after both have got the same row.
  item->addWidget(chkSumm1EnabledPosition, row, 0);
  item->addWidget(edtSumm1Position, row++, 1);
  item->addWidget(chbTaxValue, row, 0);
  item->addWidget(edtTaxValue, row++, 1);
  item->addWidget(chkDivisionalQuantity, row++, 0, 1, 2);
  line(item, row++, 0, "lblNumerator", "Числитель:", edtNumerator);
  line(item, row++, 0, "lblDenominator", "Знаменатель:", edtDenominator);
  line(item, row++, 0, "lblPaymentTypeSign", "Призн. способа расч.:", cbPaymentTypeSign);
  line(item, row++, 0, "lblPaymentItemSign", "Призн. предм. расч.:", cbPaymentItemSign);
  line(item, row++, 0, "lblMeasureUnit", "Мера кол-ва (ФФД 1.2):", cbMeasureUnit);
  line(item, row++, 0, "lblTax1", "Налог:", cbTax1);
  line(item, row++, 0, "lblDepartment", "Отдел:", cbDepartment);
  line(item, row++, 0, "lblCheckType", "Тип:", cbCheckType);
  item->setColumnStretch(1, 1);

  // Long entries do not widen the page: the lists show them when open.
  for (QComboBox* c : pnl->findChildren<QComboBox*>()) {
    // Covers the tax system list of the closing part too, since it is created by now and has the
    // same parent. A closed list asks for room for about eight characters instead of its longest
    // entry.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(8);
  }
  lblAgentNote->setWordWrap(true);
  auto* itemButtons = new QVBoxLayout;
  for (QPushButton* b :
       {btnOpenCheck, btnFNOpenCorrectionReceipt, btnFNOperation, btnFNOperationAgent})
    itemButtons->addWidget(b);
  itemButtons->addWidget(lblAgentNote);
  for (QPushButton* b : {btnSubtotal, btnCancelCheck, btnCashIncome, btnCashOutcome,
                         btnContinuePrint, btnRepeatDocument, btnFNGetClearableSumm})
    itemButtons->addWidget(b);
  itemButtons->addStretch();
  auto* buttonColumn = new QWidget(pnl);
  buttonColumn->setObjectName("pnlButtons");
  // Setting the layout makes the buttons children of buttonColumn; until then they belong to pnl.
  // The width search that follows looks among the children of buttonColumn and would find none
  // before this.
  buttonColumn->setLayout(itemButtons);
  // Each button's text keeps its margins.
  int columnWidth = 235;
  // 235 is the least width: if the widest button asks for 260, the column gets 260; if it asks for
  // 200, the column stays at 235.
  for (QPushButton* b : buttonColumn->findChildren<QPushButton*>())
    columnWidth = std::max(columnWidth, b->sizeHint().width());
  buttonColumn->setFixedWidth(columnWidth);
  itemButtons->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  top->addLayout(item, 1);
  top->addWidget(buttonColumn);

  // The payments and the rounding on the left, the taxes on the right.
  auto* closing = new QGridLayout;
  line(closing, 0, 0, "lblSumm1", "Наличн.:", edtSumm1);
  line(closing, 1, 0, "lblSumm2", "Безнал.:", edtSumm2);
  line(closing, 2, 0, "lblSumm14", "Аванс:", edtSumm14);
  line(closing, 3, 0, "lblSumm15", "Кредит:", edtSumm15);
  line(closing, 4, 0, "lblSumm16", "ВП:", edtSumm16);
  line(closing, 5, 0, "lblRoundingSumm", "Округление до рубля, коп.:", edtRoundingSumm);
  line(closing, 6, 0, "lblTaxSystem", "СНО:", cbTaxSystem);
  // The tax rows take columns 2 and 3, beside the payments in columns 0 and 1, and fill rows 0 to
  // 9. The text row therefore comes at row 10.
  for (int i = 0; i < 10; ++i) {
    const std::string name = "lblTaxValue" + std::to_string(i + 1);
    line(closing, i, 2, name.c_str(), kTaxValueCaptions[i], edtTaxValues[i]);
  }
  line(closing, 10, 0, "lblStringForPrint", "Текст:", edtStringForPrint);
  // The helper has put the edit into a single cell. It is taken out and added again across columns
  // 1 to 3, so that the text gets the full width beside its label.
  closing->removeWidget(edtStringForPrint);
  closing->addWidget(edtStringForPrint, 10, 1, 1, 3);
  closing->setColumnStretch(1, 1);
  closing->setColumnStretch(3, 1);
  auto* closingButtons = new QGridLayout;
  closingButtons->addWidget(btnSummEx, 0, 0);
  closingButtons->addWidget(btnFNCloseCheckEx, 1, 0);
  closingButtons->addWidget(btnFNCloseCheckEx3, 1, 1);

  auto* content = new QVBoxLayout(pnl);
  content->setContentsMargins(6, 6, 6, 6);
  content->addLayout(top);
  content->addLayout(closing);
  content->addLayout(closingButtons);
  content->addStretch();
  scrlbx1 = untPageControls::ScrollBox(this, "scrlbx1", pnl);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrlbx1, 1);
  layout->addWidget(memResult);
  // The memo keeps a fixed height, and the scroll box gets the rest of the page.
  memResult->setFixedHeight(96);

  // Qt sends clicked for the user's action but not for setChecked, so a box changed by code does
  // not come through here. The calls at the end of the constructor and in showEvent cover that.
  OnEvent(chkDivisionalQuantity, &QCheckBox::clicked, this,
          [this] { chkDivisionalQuantityClick(); });
  OnEvent(btnOpenCheck, &QPushButton::clicked, this, [this] { btnOpenCheckClick(); });
  OnEvent(btnFNOpenCorrectionReceipt, &QPushButton::clicked, this,
          [this] { btnFNOpenCorrectionReceiptClick(); });
  OnEvent(btnFNOperation, &QPushButton::clicked, this, [this] { btnFNOperationClick(); });
  OnEvent(btnFNOperationAgent, &QPushButton::clicked, this, [this] { btnFNOperationAgentClick(); });
  OnEvent(btnSubtotal, &QPushButton::clicked, this, [this] { btnSubtotalClick(); });
  OnEvent(btnFNCloseCheckEx, &QPushButton::clicked, this, [this] { CloseCheck(false); });
  OnEvent(btnFNCloseCheckEx3, &QPushButton::clicked, this, [this] { CloseCheck(true); });
  OnEvent(btnSummEx, &QPushButton::clicked, this, [this] { btnSummExClick(); });
  OnEvent(btnFNGetClearableSumm, &QPushButton::clicked, this,
          [this] { btnFNGetClearableSummClick(); });
  OnEvent(btnCancelCheck, &QPushButton::clicked, this, [this] { btnCancelCheckClick(); });
  OnEvent(btnCashIncome, &QPushButton::clicked, this, [this] { btnCashIncomeClick(); });
  OnEvent(btnCashOutcome, &QPushButton::clicked, this, [this] { btnCashOutcomeClick(); });
  OnEvent(btnContinuePrint, &QPushButton::clicked, this, [this] { btnContinuePrintClick(); });
  OnEvent(btnRepeatDocument, &QPushButton::clicked, this, [this] { btnRepeatDocumentClick(); });
  // Nothing has been clicked yet, so the first enabled states are set by a direct call.
  chkDivisionalQuantityClick();
}

// Brings the quantity controls in line with the box again each time the page is shown, in case the
// box was changed without a click.
void TfmFNOperation::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  chkDivisionalQuantityClick();
}

// Either the decimal quantity or the fraction can be edited, not both. This changes just the
// controls: SetItemProperties sends all three values, and DivisionalQuantity tells the driver
// which kind is meant.
void TfmFNOperation::chkDivisionalQuantityClick() {
  const bool divisional = chkDivisionalQuantity->isChecked();
  edtQuantity->setEnabled(!divisional);
  edtNumerator->setEnabled(divisional);
  edtDenominator->setEnabled(divisional);
}

// Has to run before the edits are read into the driver. It covers the edits that hold numbers; the
// item name and the text to print are free text and are left out. A new number edit has to be
// added here.
void TfmFNOperation::CorrectAllEdits() {
  CorrectEdits({edtPrice, edtQuantity, edtSumm1Position, edtTaxValue, edtNumerator, edtDenominator,
                edtSumm1, edtSumm2, edtSumm14, edtSumm15, edtSumm16});
  for (QLineEdit* e : edtTaxValues) CorrectEdits({e});
  CorrectEdits({edtRoundingSumm});
}

// Opening uses other codes than the items do: "Расход" is row 2 and gives 1 here, while
// SetItemProperties sends it as 3. No selection (-1) or a row past the table gives 0, the code of
// "Приход".
int TfmFNOperation::OpenCheckType() const {
  static const int kTypes[] = {0, 2, 1, 3};
  const int i = cbCheckType->currentIndex();
  return i >= 0 && i < 4 ? kTypes[i] : 0;
}

// Copies the item into the driver's properties and sends nothing; the caller follows with
// FNOperation. The properties keep their values between calls, so each item field is set again,
// even when its box is off, and no value of the item before is carried over.
void TfmFNOperation::SetItemProperties() {
  using fnoperation::Amount;
  using fnoperation::Text;
  TDriver& d = Driver();
  // The two flags tell the driver whether the tax and the sum typed by the user count. The amounts
  // themselves are converted and set below in either case.
  d.Set_TaxValueEnabled(chbTaxValue->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.Set_Summ1Enabled(chkSumm1EnabledPosition->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  // The item's type counts from 1 in list order: "Возврат прихода" is 2 and "Возврат расхода" is
  // 4. OpenCheckType must not be used here.
  d.Set_CheckType(cbCheckType->currentIndex() + 1);
  // The length is checked on the text before it is converted to a number further down.
  untTestUtils::CheckFieldLength(Text(edtQuantity), GetRes("Количество"));
  d.Set_TaxValue(Amount(edtTaxValue, "TaxValue"));
  d.Set_Tax1(cbTax1->currentIndex() + 1);
  d.Set_Summ1(Amount(edtSumm1Position, "Summ1"));
  d.Set_PaymentTypeSign(cbPaymentTypeSign->currentIndex() + 1);
  d.Set_PaymentItemSign(fnoperation::Number(cbPaymentItemSign));
  d.Set_Department(cbDepartment->currentIndex());
  d.Set_Price(Amount(edtPrice, "Price"));
  d.Set_Quantity(untTestUtils::StrToNumber(Text(edtQuantity), GetRes("Количество")));
  // For an item this property carries its name. CloseCheck sets the same property to the closing
  // text, so it has to be written anew before each command.
  d.Set_StringForPrinting(Text(edtName));
  d.Set_MeasureUnit(fnoperation::Number(cbMeasureUnit));
  d.Set_DivisionalQuantity(chkDivisionalQuantity->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  // Both parts of the fraction go to the driver as text, without conversion to a number.
  d.Set_Numerator(Text(edtNumerator));
  d.Set_Denominator(Text(edtDenominator));
}

// Serves both kinds of receipt, which differ in the last command alone. CheckType has to be set
// before it, since an item sent earlier leaves its own code in the property.
void TfmFNOperation::OpenReceipt(bool Correction) {
  CorrectAllEdits();
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  d.Set_CheckType(OpenCheckType());
  if (Correction)
    d.FNOpenCheckCorrection();
  else
    d.OpenCheck();
}

void TfmFNOperation::btnOpenCheckClick() {
  OpenReceipt(false);
}

void TfmFNOperation::btnFNOpenCorrectionReceiptClick() {
  OpenReceipt(true);
}

void TfmFNOperation::btnFNOperationClick() {
  CorrectAllEdits();
  TButtonsOff off(*this);
  memResult->clear();
  SetItemProperties();
  Driver().FNOperation();
}

// Sends the item first and the agent's data after it, because those calls add to the position just
// made. The data is entered on the Agent page, so that page's object is needed.
void TfmFNOperation::btnFNOperationAgentClick() {
  CorrectAllEdits();
  TButtonsOff off(*this);
  memResult->clear();
  SetItemProperties();
  Check(Driver().FNOperation());
  // A page without an owner and an owner without an Agent page both give a null pointer here, and
  // both end in the exception.
  TfmFNAgent* agent = Owner() != nullptr ? Owner()->PageByClass<TfmFNAgent>() : nullptr;
  if (agent == nullptr) throw std::runtime_error("Cannot find Agent page");
  agent->SendAgentSignPosition();
  agent->SendAgentDataPosition();
  agent->SendSupplierINN();
  agent->SendSupplierDataPosition();
}

void TfmFNOperation::btnSubtotalClick() {
  CorrectAllEdits();
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  Check(d.CheckSubTotal());
  TMemoReport r(memResult);
  // The subtotal comes back in Summ1, which SetItemProperties and CashInOut use as input, so it is
  // read before anything else is set.
  r.AddRaw(GetRes("Подытог чека: ") + d.AmountToStr(d.Get_Summ1()));
}

// Closes the receipt by FNCloseCheckEx or, for Version3, by FNCloseCheckEx3. Payments, taxes,
// rounding, tax system and text are all set before the command, because the driver takes them from
// its properties.
void TfmFNOperation::CloseCheck(bool Version3) {
  using fnoperation::Amount;
  CorrectAllEdits();
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  // Copies the extended payments from their form into FSumm before the first sum is set. Payment n
  // lies at n - kFirstExSumm, so the first one is at index 0.
  for (int n = kFirstExSumm; n <= kLastExSumm; ++n) FSumm[n - kFirstExSumm] = ExPayments().Summ(n);
  d.SetSumm(1, Amount(edtSumm1, "Summ1"));
  d.SetSumm(2, Amount(edtSumm2, "Summ2"));
  for (int n = kFirstExSumm; n <= kLastExSumm; ++n) d.SetSumm(n, FSumm[n - kFirstExSumm]);
  d.SetSumm(14, Amount(edtSumm14, "Summ14"));
  d.SetSumm(15, Amount(edtSumm15, "Summ15"));
  d.SetSumm(16, Amount(edtSumm16, "Summ16"));
  // The v2 closing is given six tax sums, so what is typed for taxes 7 to 10 does not reach the
  // driver there.
  const int taxCount = Version3 ? 10 : 6;
  for (int n = 1; n <= taxCount; ++n) {
    const std::string name = "TaxValue" + std::to_string(n);
    // The driver counts taxes from 1 and the array from 0: TaxValue7 comes from edtTaxValues[6].
    // The name goes along to the conversion to tell the fields apart.
    d.SetTaxValue(n, untTestUtils::StrToAmount(fnoperation::Text(edtTaxValues[n - 1]), name));
  }
  // A whole number of kopecks, as the label says, and so converted as an integer, unlike the
  // amounts around it: 50 means half a rouble.
  d.Set_RoundingSumm(StrToInt(fnoperation::Text(edtRoundingSumm)));
  // Sends the tax system's bit value from the item data and not the row.
  d.Set_TaxType(fnoperation::Number(cbTaxSystem));
  d.Set_StringForPrinting(fnoperation::Text(edtStringForPrint));
  const int result = Version3 ? d.FNCloseCheckEx3() : d.FNCloseCheckEx();
  // The answer's properties are read after a success (0) only. Otherwise the memo stays empty, as
  // it was cleared above.
  if (result != 0) return;
  TMemoReport r(memResult);
  r.AddRaw(GetRes("Сдача: ") + d.AmountToStr(d.Get_Change()));
  r.AddRaw(GetRes("№ ФД : ") + fnreport::Unsigned(d.Get_DocumentNumber()));
  r.AddRaw(GetRes("ФП   : ") + fnreport::Unsigned(d.Get_FiscalSign()));
  const TDateTime date = d.Get_ECRDate();
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  // A missing date, 1970-01-01, has the year 1970, which is not greater than kNoDateYear, so the
  // line is left out; a date in 2024 is printed. Date and time are separate properties and are
  // added to make one moment.
  if (year > fnoperation::kNoDateYear)
    r.AddRaw(GetRes("Дата : ") + DateTimeToStr(date + d.Get_ECRTime()));
}

void TfmFNOperation::btnSummExClick() {
  // Nothing is copied when the form closes: the sums stay in it until CloseCheck reads them.
  velkor::ui::ShowModal(ExPayments());
}

void TfmFNOperation::btnFNGetClearableSummClick() {
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  Check(d.FNGetNonClearableSumm());
  TMemoReport r(memResult);
  // One request fills all four sums. They are written by CurrencyText with the user's separator,
  // not by the driver's AmountToStr as the subtotal and the change are.
  r.AddRaw(GetRes("Сумма 1: ") + fnoperation::CurrencyText(d.Get_Summ1()));
  r.AddRaw(GetRes("Сумма 2: ") + fnoperation::CurrencyText(d.Get_Summ2()));
  r.AddRaw(GetRes("Сумма 3: ") + fnoperation::CurrencyText(d.Get_Summ3()));
  r.AddRaw(GetRes("Сумма 4: ") + fnoperation::CurrencyText(d.Get_Summ4()));
}

void TfmFNOperation::btnCancelCheckClick() {
  CorrectAllEdits();
  TButtonsOff off(*this);
  memResult->clear();
  TDriver& d = Driver();
  d.SysAdminCancelCheck();
  // Puts the property back to 0 after the cancel, so that a value from the cancelled receipt does
  // not pass to the next one.
  d.Set_OperationBlockFirstString(0);
}

// Takes the amount from edtSumm1, the cash payment of the closing part, as there is no edit of its
// own for it. The text's length is checked before the conversion, and the result memo keeps its
// text.
void TfmFNOperation::CashInOut(bool Income) {
  CorrectAllEdits();
  TButtonsOff off(*this);
  TDriver& d = Driver();
  untTestUtils::CheckFieldLength(fnoperation::Text(edtSumm1), GetRes("Сумма 1"));
  d.Set_Summ1(fnoperation::Amount(edtSumm1, "Summ1"));
  if (Income)
    d.CashIncome();
  else
    d.CashOutcome();
}

void TfmFNOperation::btnCashIncomeClick() {
  CashInOut(true);
}

void TfmFNOperation::btnCashOutcomeClick() {
  CashInOut(false);
}

// Uses no value from the page, so the edits are not corrected first.
void TfmFNOperation::btnContinuePrintClick() {
  TButtonsOff off(*this);
  Driver().ContinuePrint();
}

void TfmFNOperation::btnRepeatDocumentClick() {
  CorrectAllEdits();
  TButtonsOff off(*this);
  Driver().RepeatDocument();
}
