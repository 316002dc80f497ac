/*
 * Writes the sums read from the driver as text lines into the page's memo. Each handler opens a
 * report on the memo, runs a driver call and then reads the Summ properties that the call has
 * filled, so the call has to come first. The two extended requests share AddSummsEx, which lays
 * out one receipt type. TAmount does all the formatting in integers, for single amounts as well as
 * for the total.
 */
#include "testapp/fmuNonClearableSumm.h"

#include <fmt/format.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "foundation/FormatSettings.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace nonclearable {
namespace {

constexpr int kCorrectionType = 5;
constexpr int kRuleLength = 25;

// An amount with two decimals ("%.2f"), the half away from zero, made of
// the whole units and the ten-thousandths the amount is split into: exact
// for every amount, and for a sum of them no single amount holds.
class TAmount {
 public:
  // Division and remainder both truncate toward zero, so the two parts carry the sign of the
  // amount and nothing is lost: -12345 ten-thousandths add -1 to the units and -2345 to the
  // fraction.
  void Add(Currency Value) {
    FUnits += Value / kCurrencyScale;
    FFraction += Value % kCurrencyScale;
  }
  std::string ToString() const {
    // One sign for both parts.
    int64_t units = FUnits + FFraction / kCurrencyScale;
    int64_t fraction = FFraction % kCurrencyScale;
    // Sums of mixed signs can leave the parts with opposite signs. 2.0000 and -1.2500 give units 1
    // and fraction -2500; one unit is moved over, which makes 0 and 7500, that is 0.75.
    if (units > 0 && fraction < 0) {
      --units;
      fraction += kCurrencyScale;
    } else if (units < 0 && fraction > 0) {
      ++units;
      fraction -= kCurrencyScale;
    }
    // Either part may be zero, so both are tested: -0.50 has no units and shows its sign only in
    // the fraction.
    const bool negative = units < 0 || fraction < 0;
    // Negated as an unsigned number, because the lowest int64_t has no positive counterpart.
    uint64_t whole = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    uint64_t hundredths = static_cast<uint64_t>(fraction < 0 ? -fraction : fraction);
    // Works on the magnitude, which makes the half go away from zero for both signs: 1250 becomes
    // (1250 + 50) / 100 = 13, while 1249 becomes 12.
    hundredths = (hundredths + kCurrencyScale / 200) / (kCurrencyScale / 100);
    // Rounding can fill a whole unit: 1.9950 gives 100 hundredths, which are carried over to print
    // 2.00.
    if (hundredths == 100) {
      ++whole;
      hundredths = 0;
    }
    // The sign is dropped when nothing is left after rounding, so -0.0049 prints as zero without a
    // minus.
    return fmt::format("{}{}{}{:02}", negative && (whole != 0 || hundredths != 0) ? "-" : "", whole,
                       FormatSettings.DecimalSeparator, hundredths);
  }

 private:
  // Sixteen amounts: at most 16 * 922337203685477 units.
  int64_t FUnits = 0;
  // Each amount adds less than one unit here, so sixteen of them stay within 159984 either way.
  int64_t FFraction = 0;
};

std::string Fixed2(Currency Value) {
  TAmount a;
  a.Add(Value);
  return a.ToString();
}

void Line(TMemoReport& R, const std::string& Label, Currency Value) {
  R.AddRaw(Label + ": " + Fixed2(Value));
}

// The receipt type in the genitive, for the heading of the extended sums; an unknown type gives an
// empty text and the heading goes without it.
std::string TypeGenitive(int CheckType) {
  switch (CheckType) {
    case 1:
      return "прихода";
    case 2:
      return "возврата прихода";
    case 3:
      return "расхода";
    case 4:
      return "возврата расхода";
    case 5:
      return "коррекции";
    default:
      return {};
  }
}

}  // namespace
}  // namespace nonclearable

TfmNonClearableSumm::TfmNonClearableSumm(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmNonClearableSumm");
  setWindowTitle(ResText("Необнуляемые суммы"));

  cbCheckType = new QComboBox(this);
  cbCheckType->setObjectName("cbCheckType");
  cbCheckType->setToolTip("CheckType");
  // The order matters: the index plus one is the receipt type passed to the driver, from 1 for the
  // first entry to 5 for the correction.
  for (const char* item : {"Приход", "Возврат прихода", "Расход", "Возврат расхода", "Коррекция"})
    cbCheckType->addItem(ResText(item));
  cbCheckType->setCurrentIndex(0);
  Memo = NewReportMemo(this, false);
  btnFNGetNonClearableSumm =
      FormButton(this, "btnFNGetNonClearableSumm", "Запрос необнуляемых сумм");
  btnFNGetNonClearableSumm->setToolTip("FNGetNonClearableSumm");
  btnFNGetNonClearableSummEx =
      FormButton(this, "btnFNGetNonClearableSummEx", "Запрос необнуляемых сумм (расш.)");
  btnFNGetNonClearableSummEx->setToolTip("FNGetNonClearableSummEx");
  btnReadAllNonClearableSumm =
      FormButton(this, "btnReadAllNonClearableSumm", "Запрос всех необн. сумм (расш.)");
  btnReadAllNonClearableSumm->setToolTip("FNGetNonClearableSummEx");

  auto* type = new QHBoxLayout;
  type->addWidget(FormLabel(this, "lblCheckType", "Тип:", cbCheckType));
  type->addWidget(cbCheckType, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(type);
  for (QPushButton* b :
       {btnFNGetNonClearableSumm, btnFNGetNonClearableSummEx, btnReadAllNonClearableSumm})
    right->addWidget(b);
  right->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addLayout(right);
  QWidget::setTabOrder(Memo, cbCheckType);
  QWidget::setTabOrder(cbCheckType, btnFNGetNonClearableSumm);
  QWidget::setTabOrder(btnFNGetNonClearableSumm, btnFNGetNonClearableSummEx);
  QWidget::setTabOrder(btnFNGetNonClearableSummEx, btnReadAllNonClearableSumm);

  using velkor::ui::OnEvent;
  OnEvent(btnFNGetNonClearableSumm, &QPushButton::clicked, this,
          [this] { btnFNGetNonClearableSummClick(); });
  OnEvent(btnFNGetNonClearableSummEx, &QPushButton::clicked, this,
          [this] { btnFNGetNonClearableSummExClick(); });
  OnEvent(btnReadAllNonClearableSumm, &QPushButton::clicked, this,
          [this] { btnReadAllNonClearableSummClick(); });
}

void TfmNonClearableSumm::btnFNGetNonClearableSummClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  // Checked before the first line is added, so that a call that raises puts no sums into the
  // report.
  Check(d.FNGetNonClearableSumm());
  nonclearable::Line(r, "Приход", d.Get_Summ1());
  nonclearable::Line(r, "Возврат прихода", d.Get_Summ2());
  nonclearable::Line(r, "Расход", d.Get_Summ3());
  nonclearable::Line(r, "Возврат расхода", d.Get_Summ4());
}

void TfmNonClearableSumm::btnFNGetNonClearableSummExClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  AddSummsEx(r, cbCheckType->currentIndex() + 1);
}

// Goes through the four plain receipt types and leaves out the correction, type 5. When one type
// raises, the lines of the types before it have already been added.
void TfmNonClearableSumm::btnReadAllNonClearableSummClick() {
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  for (int type = 1; type <= 4; ++type) {
    AddSummsEx(r, type);
    r.AddRaw(std::string(nonclearable::kRuleLength, '-'));
  }
  r.CaretToStart();
}

// Reports one receipt type. The heading names the type the driver holds after the call, whereas
// the layout follows the CheckType argument. A correction has four named sums and no total; the
// other types list sixteen numbered sums, a rule and their total.
void TfmNonClearableSumm::AddSummsEx(TMemoReport& R, int CheckType) {
  TDriver& d = Driver();
  d.Set_CheckType(CheckType);
  Check(d.FNGetNonClearableSummEx());
  R.AddRaw(fmt::format("{} {}:", "Необн. суммы", nonclearable::TypeGenitive(d.Get_CheckType())));
  if (CheckType == nonclearable::kCorrectionType) {
    nonclearable::Line(R, "Коррекция прихода         ", d.Get_Summ1());
    nonclearable::Line(R, "Коррекция возврата прихода", d.Get_Summ2());
    nonclearable::Line(R, "Коррекция расхода         ", d.Get_Summ3());
    nonclearable::Line(R, "Коррекция возврата расхода", d.Get_Summ4());
    return;
  }
  const Currency summs[] = {d.Get_Summ1(),  d.Get_Summ2(),  d.Get_Summ3(),  d.Get_Summ4(),
                            d.Get_Summ5(),  d.Get_Summ6(),  d.Get_Summ7(),  d.Get_Summ8(),
                            d.Get_Summ9(),  d.Get_Summ10(), d.Get_Summ11(), d.Get_Summ12(),
                            d.Get_Summ13(), d.Get_Summ14(), d.Get_Summ15(), d.Get_Summ16()};
  nonclearable::TAmount total;
  for (size_t i = 0; i < std::size(summs); ++i) {
    // The number is padded to two places so that the colons line up: "Summ1 :" above "Summ16:",
    // with "Total :" in the same width.
    nonclearable::Line(R, fmt::format("Summ{:<2}", i + 1), summs[i]);
    // The total takes the unrounded amounts, so it can differ from the sum of the printed lines:
    // two amounts of 0.0050 print as 0.01 each, and their total is 0.01 as well.
    total.Add(summs[i]);
  }
  R.AddRaw(std::string(nonclearable::kRuleLength, '-'));
  R.AddRaw("Total : " + total.ToString());
}
