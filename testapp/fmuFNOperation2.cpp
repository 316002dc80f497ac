/*
 * Builds a page that sends correction receipts to the driver in several ways: a bare begin, a
 * build from one sum, and builds from twelve or sixteen sums, with or without the number and date
 * of a basis document. The driver object carries the state between calls: a handler sets its
 * properties, and the build call, which takes no arguments, works from them. With a basis, the
 * order is fixed as reading the sums, beginning the receipt, sending the tags, setting the
 * properties and building. After a build the memo gets the numbers read back from the driver.
 */
#include "testapp/fmuFNOperation2.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnoperation2 {
namespace {

using untPageControls::DayOf;
using untPageControls::List;

constexpr int kSummLength = 16;
constexpr int kDocNumberLength = 32;
constexpr int kTagBasisDate = 1178;
constexpr int kTagBasisNumber = 1179;

// Entry i labels edtSumm[i], which becomes Summ(i + 1), so the order here must follow the driver's
// numbering. The last four entries, Summ13 to Summ16, are read by the sixteen-sum builds only.
const char* const kSummLabels[TfmFNOperation2::kSummCount] = {
    "Сумма расчета:",         "Сумма по чеку нал:",      "Сумма по чеку безналичн.:",
    "Сумма по чеку предопл:", "Сумма по чеку постопл.:", "Сумма по чеку встр. предост.:",
    "Сумма НДС 20%:",         "Сумма НДС 10%:",          "Сумма 0%:",
    "Сумма расч. без НДС:",   "Сумма расч. 20/120:",     "Сумма расч. 10/110:",
    "Сумма НДС 5%:",          "Сумма НДС 7%:",           "Сумма расч. 5/105:",
    "Сумма расч. 7/107:"};

}  // namespace
}  // namespace fnoperation2

TfmFNOperation2::TfmFNOperation2(QWidget* Parent) : TPage(Parent) {
  using namespace fnoperation2;
  setObjectName("fmFNOperation2");
  setWindowTitle(ResText("Чек коррекции (ФФД 1.05)"));

  auto* panel = new QWidget;
  panel->setObjectName("pnlFields");
  QWidget* p = panel;

  // The index itself is sent as the correction type, so these two items must keep their order.
  cbCorrectionType = List(p, "cbCorrectionType");
  cbCorrectionType->addItem(ResText("0. Cамостоятельно "));
  cbCorrectionType->addItem(ResText("1. По предписанию"));
  cbCalculationSign = List(p, "cbCalculationSign");
  // The sign travels as item data, because the indexes 0 and 1 differ from the values 1 and 3 that
  // are sent.
  cbCalculationSign->addItem(ResText("1. Коррекция прихода"), 1);
  cbCalculationSign->addItem(ResText("3. Коррекция расхода"), 3);
  cbTaxSystem = List(p, "cbTaxSystem");
  // The position matters: SetReceipt turns the index into a bit, so a new item may only go at the
  // end.
  for (const char* t : {"Общая", "УСН доход", "УСН доход - расход", "ЕНВД", "ЕСН", "ПСН"})
    cbTaxSystem->addItem(ResText(t));
  for (QComboBox* c : {cbCorrectionType, cbCalculationSign, cbTaxSystem}) c->setCurrentIndex(0);

  // The kind of the receipt on top, the sums in two columns under it, the
  // basis and the buttons below them.
  auto* grid = new QGridLayout(panel);
  // The label's name is built from the control's object name, giving for example "lbledtSumm1", so
  // the control must be named before it comes here. A Span of 3 fills the grid up to its fourth
  // column.
  auto add = [&](const char* Label, QWidget* Control, int Row, int Column, int Span = 1) {
    const std::string name = "lbl" + Control->objectName().toStdString();
    grid->addWidget(FormLabel(p, name.c_str(), Label, Control), Row, Column);
    grid->addWidget(Control, Row, Column + 1, 1, Span);
  };
  add("Тип коррекции:", cbCorrectionType, 0, 0, 3);
  add("Признак расчета:", cbCalculationSign, 1, 0, 3);
  add("Сист. налогообл.:", cbTaxSystem, 2, 0, 3);
  constexpr int kFirstSummRow = 3;
  constexpr int kSummRows = kSummCount / 2;
  for (int i = 0; i < kSummCount; ++i) {
    const std::string name = "edtSumm" + std::to_string(i + 1);
    edtSumm[i] = untPageControls::Edit(p, name.c_str(), kSummLength);
    edtSumm[i]->setText("0");
    // With eight rows to a column pair, i = 10 (Summ11) gives row 3 + 2 = 5 and column 2, so its
    // label is in column 2 and its edit in column 3.
    add(kSummLabels[i], edtSumm[i], kFirstSummRow + i % kSummRows, 2 * (i / kSummRows));
  }
  int row = kFirstSummRow + kSummRows;
  edtDocNumber = untPageControls::Edit(p, "edtDocNumber", kDocNumberLength);
  edtDocNumber->setText("0");
  add("Номер док-та основания:", edtDocNumber, row++, 0, 3);
  dtpDate = untPageControls::DatePicker(p, "dtpDate");
  add("Дата док-та основания корр.:", dtpDate, row++, 0, 3);

  using untPageControls::Button;
  btnFNBeginCorrectionReceipt =
      Button(p, "btnFNBeginCorrectionReceipt", "Начать форм. чека коррекции (ФФД 1.05)",
             "FNBeginCorrectionReceipt");
  btnFNBuildCorrectionReceipt =
      Button(p, "btnFNBuildCorrectionReceipt", "Сформировать чек коррекции v1 (устаревш.)",
             "FNBuildCorrectionReceipt");
  btnFNBuildCorrectionReceipt2 =
      Button(p, "btnFNBuildCorrectionReceipt2", "Сформировать чек коррекции v2 (ФФД 1.05)",
             "FNBuildCorrectionReceipt2");
  btnCorrectionReceiptWithTags =
      Button(p, "btnCorrectionReceiptWithTags",
             "Сформировать чек коррекции v2 с основанием (ФФД 1.05)", "FNBuildCorrectionReceipt2");
  btnFNBuildCorrectionReceipt3 =
      Button(p, "btnFNBuildCorrectionReceipt3", "Сформировать чек коррекции v3 (ФФД 1.05)",
             "FNBuildCorrectionReceipt3");
  btnCorrectionReceiptWithTags3 =
      Button(p, "btnCorrectionReceiptWithTags3",
             "Сформировать чек коррекции v3 с основанием (ФФД 1.05)", "FNBuildCorrectionReceipt3");
  for (QPushButton* b :
       {btnFNBeginCorrectionReceipt, btnFNBuildCorrectionReceipt, btnFNBuildCorrectionReceipt2,
        btnCorrectionReceiptWithTags, btnFNBuildCorrectionReceipt3, btnCorrectionReceiptWithTags3})
    grid->addWidget(b, row++, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  // By now row is one past the last button, and this empty row takes the spare height so that the
  // controls stay together at the top.
  grid->setRowStretch(row, 1);
  scrlbx1 = untPageControls::ScrollBox(this, "scrlbx1", panel);

  Memo = NewReportMemo(this, false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scrlbx1, 3);
  layout->addWidget(Memo, 1);

  using velkor::ui::OnEvent;
  OnEvent(btnFNBeginCorrectionReceipt, &QPushButton::clicked, this,
          [this] { btnFNBeginCorrectionReceiptClick(); });
  OnEvent(btnFNBuildCorrectionReceipt, &QPushButton::clicked, this,
          [this] { btnFNBuildCorrectionReceiptClick(); });
  OnEvent(btnFNBuildCorrectionReceipt2, &QPushButton::clicked, this,
          [this] { btnFNBuildCorrectionReceipt2Click(); });
  OnEvent(btnCorrectionReceiptWithTags, &QPushButton::clicked, this,
          [this] { btnCorrectionReceiptWithTagsClick(); });
  OnEvent(btnFNBuildCorrectionReceipt3, &QPushButton::clicked, this,
          [this] { btnFNBuildCorrectionReceipt3Click(); });
  OnEvent(btnCorrectionReceiptWithTags3, &QPushButton::clicked, this,
          [this] { btnCorrectionReceiptWithTags3Click(); });
}

void TfmFNOperation2::Begin() {
  Check(Driver().FNBeginCorrectionReceipt());
}

// Belongs between Begin and the build. The number goes out as the typed text, so it may hold
// letters or dashes; the date goes as Unix time.
void TfmFNOperation2::SendBasis() {
  using namespace fnoperation2;
  TDriver& d = Driver();
  d.SendTagStr(kTagBasisNumber, edtDocNumber->text().toStdString());
  d.SendTagUnixTime(kTagBasisDate, DayOf(dtpDate));
}

// Gives 1 or 3. The one-sum build passes it as the check type, the others as the calculation sign.
int TfmFNOperation2::CalculationSign() const {
  return cbCalculationSign->currentData().toInt();
}

// Touches no driver property, so a text that raises leaves the driver's sums as they were.
// SummCount must not exceed kSummCount, the size of edtSumm.
std::vector<Currency> TfmFNOperation2::ReadSumms(int SummCount) const {
  std::vector<Currency> summs;
  for (int n = 1; n <= SummCount; ++n)
    summs.push_back(untTestUtils::StrToAmount(edtSumm[n - 1]->text().toStdString(),
                                              "Summ" + std::to_string(n)));
  return summs;
}

void TfmFNOperation2::SetReceipt(const std::vector<Currency>& Summs) {
  TDriver& d = Driver();
  // Element 0 becomes Summ1. With twelve elements the loop ends at Summ12 and leaves Summ13 to
  // Summ16 untouched.
  for (size_t i = 0; i < Summs.size(); ++i) d.SetSumm(static_cast<int>(i) + 1, Summs[i]);
  d.Set_CorrectionType(cbCorrectionType->currentIndex());
  d.Set_CalculationSign(CalculationSign());
  // The tax system is a bit and not an index: the first item gives 1, the third 1 << 2 = 4, the
  // sixth 32.
  d.Set_TaxType(1 << cbTaxSystem->currentIndex());
}

// Has to follow the build directly, since it shows whatever the driver's properties hold at that
// moment.
void TfmFNOperation2::ShowResult() {
  using fnreport::Pair;
  using fnreport::Unsigned;
  TDriver& d = Driver();
  TMemoReport r(Memo);
  Pair(r, "Номер чека", Unsigned(d.Get_ReceiptNumber()));
  Pair(r, "Номер ФД", Unsigned(d.Get_DocumentNumber()));
  Pair(r, "Фискальный признак", Unsigned(d.Get_FiscalSign()));
}

void TfmFNOperation2::btnFNBeginCorrectionReceiptClick() {
  Memo->clear();
  // A named local lives until the handler is left, by an exception too; an unnamed temporary would
  // be gone at the end of this line.
  TButtonsOff off(*this);
  Begin();
}

// Uses the first sum and the calculation sign alone; the correction type, the tax system and the
// other sums on the page have no effect on this build.
void TfmFNOperation2::btnFNBuildCorrectionReceiptClick() {
  Memo->clear();
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_Summ1(untTestUtils::StrToAmount(edtSumm[0]->text().toStdString(), "Summ1"));
  d.Set_CheckType(CalculationSign());
  Check(d.FNBuildCorrectionReceipt());
  ShowResult();
}

void TfmFNOperation2::btnFNBuildCorrectionReceipt2Click() {
  Memo->clear();
  TButtonsOff off(*this);
  // All twelve texts are converted before SetReceipt sets its first property, so a bad one cannot
  // leave a half-set receipt.
  SetReceipt(ReadSumms(12));
  Check(Driver().FNBuildCorrectionReceipt2());
  ShowResult();
}

void TfmFNOperation2::btnCorrectionReceiptWithTagsClick() {
  Memo->clear();
  TButtonsOff off(*this);
  // A bad sum is found before the receipt is begun.
  const std::vector<Currency> summs = ReadSumms(12);
  Begin();
  SendBasis();
  // The properties are set after the tags, right before the build that needs them.
  SetReceipt(summs);
  Check(Driver().FNBuildCorrectionReceipt2());
  ShowResult();
}

void TfmFNOperation2::btnFNBuildCorrectionReceipt3Click() {
  Memo->clear();
  TButtonsOff off(*this);
  // The third version differs from the second in taking all sixteen sums, which adds the 5% and 7%
  // rates and their calculated forms.
  SetReceipt(ReadSumms(kSummCount));
  Check(Driver().FNBuildCorrectionReceipt3());
  ShowResult();
}

void TfmFNOperation2::btnCorrectionReceiptWithTags3Click() {
  Memo->clear();
  TButtonsOff off(*this);
  // Read first for the same reason as in the twelve-sum handler: once Begin has run, a raise would
  // leave a begun receipt behind.
  const std::vector<Currency> summs = ReadSumms(kSummCount);
  Begin();
  SendBasis();
  SetReceipt(summs);
  Check(Driver().FNBuildCorrectionReceipt3());
  ShowResult();
}
