/*
 * Lists cash registers in a memo and has the registers synchronised with the FN's counters. Both
 * listings run inside FListing, which is given the memo and the stop button once, in the
 * constructor, and hands each run a report to write to. The stop button turns to the same
 * FListing; the extended listing looks for that request before each register and handles events
 * after it. The synchronisation runs outside FListing and cannot be stopped from here.
 */
#include "testapp/fmuCashTotalizer.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <string>

#include "testapp/untDriver.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace cashlisting {
namespace {

constexpr int kNameWidth = 56;
constexpr int kFirstExRegister = 4096;
// Read as well: 4096 to 4490 makes 395 registers.
constexpr int kLastExRegister = 4490;

// Sorted: looked up by binary search.
constexpr std::array<int, 27> kCountRegisters = {
    4228, 4229, 4230, 4243, 4256, 4269, 4282, 4283, 4285, 4287, 4289, 4291, 4292, 4293,
    4306, 4319, 4332, 4345, 4346, 4348, 4350, 4352, 4354, 4355, 4357, 4359, 4361};
// A number added out of order stops the build instead of making the search miss registers.
static_assert(std::is_sorted(kCountRegisters.begin(), kCountRegisters.end()));

// The whole number nearest to the amount, the half away from zero; the
// magnitude is taken unsigned, so even the money type's ends round.
std::string CountToStr(Currency Value) {
  const bool negative = Value < 0;
  // Negating after the cast wraps around by rule, where negating the lowest signed value would
  // overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Value) : Value;
  // 5000 is half of the money type's scale of 10000: 25000 (2.5) gives 2 with 5000 left and so 3,
  // while 24999 gives 2.
  const uint64_t whole = magnitude / kCurrencyScale + (magnitude % kCurrencyScale >= 5000 ? 1 : 0);
  // A small negative amount such as -4000 rounds to 0 and is shown without a sign.
  return (negative && whole != 0 ? "-" : "") + std::to_string(whole);
}

// The extended cash registers that hold counts, not amounts.
bool IsCountRegister(int Number) {
  return std::binary_search(kCountRegisters.begin(), kCountRegisters.end(), Number);
}

}  // namespace
}  // namespace cashlisting

TfmCashTotalizer::TfmCashTotalizer(QWidget* Parent) : TPage(Parent), FListing(*this, false) {
  setObjectName("fmCashTotalizer");
  setWindowTitle(ResText("Денежные регистры"));

  Memo = NewReportMemo(this, false);
  btnReadAll = FormButton(this, "btnReadAll", "Прочитать денежные регистры");
  btnReadExCashReg = FormButton(this, "btnReadExCashReg", "Прочитать расширенные регистры (К)");
  btnReadFNCounters =
      FormButton(this, "btnReadFNCounters", "Синхронизировать регистры с счетчиками ФН");
  btnStop = FormButton(this, "btnStop", "Прервать");
  FListing.Attach(Memo, btnStop);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnReadAll, btnReadExCashReg, btnReadFNCounters, btnStop})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);
  QWidget::setTabOrder(Memo, btnReadAll);
  QWidget::setTabOrder(btnReadAll, btnReadExCashReg);
  QWidget::setTabOrder(btnReadExCashReg, btnReadFNCounters);
  QWidget::setTabOrder(btnReadFNCounters, btnStop);

  using velkor::ui::OnEvent;
  OnEvent(btnReadAll, &QPushButton::clicked, this, [this] { btnReadAllClick(); });
  OnEvent(btnReadExCashReg, &QPushButton::clicked, this, [this] { btnReadExCashRegClick(); });
  OnEvent(btnReadFNCounters, &QPushButton::clicked, this, [this] { btnReadFNCountersClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
}

void TfmCashTotalizer::btnReadAllClick() {
  FListing.Run([this](TMemoReport& R) {
    ListCashRegisters(FListing, R, Driver(), cashlisting::kNameWidth);
  });
}

void TfmCashTotalizer::btnReadExCashRegClick() {
  FListing.Run([this](TMemoReport& R) {
    TDriver& d = Driver();
    ListingHeader(R, " ДЕНЕЖНЫЕ РЕГИСТРЫ (К):");
    for (int number = cashlisting::kFirstExRegister; number <= cashlisting::kLastExRegister;
         ++number) {
      FListing.CheckStop();
      d.Set_RegisterNumber(number);
      if (d.GetCashRegEx() != 0) TListing::Fail(d.Get_ResultCode(), d.Get_ResultCodeDescription());
      const Currency value = d.Get_ContentsOfCashRegister();
      // Register 4228 is in the table and shows a rounded count; 4227 is not and shows an amount.
      R.AddRaw(RegisterLine(number, d.Get_NameCashRegEx(), cashlisting::kNameWidth,
                            cashlisting::IsCountRegister(number) ? cashlisting::CountToStr(value)
                                                                 : d.AmountToStr(value)));
      FListing.ProcessEvents();
    }
  });
}

void TfmCashTotalizer::btnReadFNCountersClick() {
  // Runs after the buttons came back: the stop button stays off.
  struct TStopOff {
    QPushButton* Button;
    ~TStopOff() { Button->setEnabled(false); }
  } stopOff{btnStop};
  // Must stay declared after stopOff: locals are destroyed in reverse order, so this one goes
  // first and stopOff has the last word on the stop button, also when an exception leaves the
  // handler.
  TButtonsOff off(*this);
  Check(Driver().FNCountersSync());
}

void TfmCashTotalizer::btnStopClick() {
  FListing.Stop();
}
