/*
 * Runs series of test receipts on the UI thread, from one click on btnStart to the end of the run.
 * Run copies the controls into FParams, takes the port, and then works through shifts, receipts
 * and items, each level calling the next and passing down the receipt's number. The Choose methods
 * turn that number, a random draw or the fixed setting into a value for the driver. Events are
 * processed between device calls, which lets a click on btnStop set FStopFlag for the loops to
 * find. EndRun follows a run however it ends, and gives the port back.
 */
#include "testapp/fmuTestMultiReceipt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

namespace {

using velkor::ui::OnEvent;

constexpr int kModeReceiptOpen = 8;
// The device asks again later: still printing, or the FN still busy with the
// closing.
constexpr int kBusyPrinting = 80;
constexpr int kBusyClosing = 50;
constexpr int kNameChars = 128;
// Both maxima are inclusive: the callers use 1 + Random(100) and 1 + Random(20), so a random count
// is never 0.
constexpr int kMaxRandomReceipts = 100;
constexpr int kMaxRandomOperations = 20;
// Shared by the loop that clears the payment sums, the clamp and the random choice, and equal to
// the number of entries the constructor puts in cbPaymentType.
constexpr int kPaymentKinds = 16;
// The tax sums FNCloseCheckEx takes.
constexpr int kTaxValueKinds = 6;

// Cash-register receipt types of the FFD operation types 1 … 4.
int CheckTypeOf(int T) {
  // Types 2 and 3 do not keep their order: 1, 2, 3, 4 become 0, 2, 1, 3. A value outside 1 to 4 is
  // treated as type 1. Only opening a receipt needs this mapping; RunOperation passes T as it is.
  switch (T) {
    case 2:
      return 2;
    case 3:
      return 1;
    case 4:
      return 3;
    default:
      return 0;
  }
}

// 1, 2 … M, 1, 2 … as N runs 1, 2, 3 …; a range of none gives 0.
int Cycle(int N, int M) {
  // Guards the remainder below against division by zero, which a list standing at its first entry
  // can ask for when that entry counts as 0, as department 0 does.
  if (M <= 0) return 0;
  // N counts from 1, so it is shifted to 0 for the remainder and back: N = 5 with M = 3 gives 4 %
  // 3 + 1 = 2.
  return ((N - 1) % M) + 1;
}

struct TItemSignEntry {
  int Code;
  const char* Text;
};

// The codes jump from 27 to 30, so an entry's place in the list cannot stand for its code: entry
// 28 has code 30. The code therefore travels as item data of the combo box, and the choice goes
// through that data.
const TItemSignEntry kItemSigns[] = {
    {1, "1. Товар"},
    {2, "2. Подакцизный товар"},
    {3, "3. Работа"},
    {4, "4. Услуга"},
    {5, "5. Ставка азартной игры"},
    {6, "6. Выигрыш азартной игры"},
    {7, "7. Лотерейный билет"},
    {8, "8. Выигрыш лотереи"},
    {9, "9. Предоставление РИД"},
    {10, "10. Платеж"},
    {11, "11. Агентское вознаграждение"},
    {12, "12. Выплата"},
    {13, "13. Иной предмет расчета"},
    {14, "14. Имущественное право"},
    {15, "15. Внереализационный доход"},
    {16, "16. Страховые взносы"},
    {17, "17. Торговый сбор"},
    {18, "18. Туристический налог"},
    {19, "19. Залог"},
    {20, "20. Расход"},
    {21, "21. Взносы на ОПС ИП"},
    {22, "22. Взносы на ОПС"},
    {23, "23. Взносы на ОМС ИП"},
    {24, "24. Взносы на ОМС"},
    {25, "25. Взносы на ОСС"},
    {26, "26. Платеж казино"},
    {27, "27. Выдача ДС"},
    {30, "30. АТНМ"},
    {31, "31. АТМ"},
    {32, "32. ТНМ"},
    {33, "33. ТМ"},
};

QComboBox* List(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  for (const char* t : Items) c->addItem(ResText(t));
  c->setCurrentIndex(0);
  return c;
}

QComboBox* ApplyList(QWidget* Parent, const char* Name) {
  // The order must match TApplyType, because the index is compared directly with atExact, atRandom
  // and atCycle.
  return List(Parent, Name, {"Точное значение", "Случайное значение", "Перебирать до"});
}

QCheckBox* Box(QWidget* Parent, const char* Name, const char* Text) {
  auto* c = new QCheckBox(ResText(Text), Parent);
  c->setObjectName(Name);
  return c;
}

QSpinBox* Spin(QWidget* Parent, const char* Name) {
  auto* e = new QSpinBox(Parent);
  e->setObjectName(Name);
  // The minimum of 1 keeps the typed counts of items, receipts and shifts above zero, which leaves
  // 0 free to mean "no limit" in Run.
  e->setRange(1, INT_MAX);
  e->setValue(1);
  return e;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, const char* Text) {
  auto* e = new QLineEdit(QString::fromUtf8(Text), Parent);
  e->setObjectName(Name);
  return e;
}

// Progress shows the run, never a stored value.
QLineEdit* ProgressEdit(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(true);
  e->setFrame(false);
  velkor::ui::SetTag(e, kNotStoredTag);
  return e;
}

// The first Count characters (code points) of a text.
std::string FirstChars(const QString& Text, int Count) {
  // Counting in UCS-4 keeps a character outside the basic plane whole; cutting the QString by its
  // UTF-16 units could split a surrogate pair.
  const QList<uint> points = Text.toUcs4();
  if (points.size() <= Count) return Text.toStdString();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), Count)
      .toStdString();
}

}  // namespace

TfmTestMultiReceipt::TfmTestMultiReceipt(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTestMultiReceipt");
  setWindowTitle(ResText("Тестовые чеки"));

  gbParams = new QGroupBox(ResText("Параметры"), this);
  gbParams->setObjectName("gbParams");
  QWidget* g = gbParams;
  // ReadParams takes index + 1 as the receipt type, so the order of these entries is part of the
  // meaning. The same holds for the payment, tax and item type lists; in cbSNO the index is a bit
  // number.
  cbReceiptType =
      List(g, "cbReceiptType", {"приход", "возврат прихода", "расход", "возврат расхода"});
  cbReceipTypeApplyType = ApplyList(g, "cbReceipTypeApplyType");
  cbDepartment = new QComboBox(g);
  cbDepartment->setObjectName("cbDepartment");
  // Index and department number are the same here, 0 to 15, without the + 1 of the other lists.
  for (int i = 0; i <= 15; ++i) cbDepartment->addItem(QString::number(i));
  cbDepartmentApplyType = ApplyList(g, "cbDepartmentApplyType");
  edtQuantity = Edit(g, "edtQuantity", "1");
  chbRandomQuantity = Box(g, "chbRandomQuantity", "Случайное количество");
  edtPrice = Edit(g, "edtPrice", "100");
  chbRandomPrice = Box(g, "chbRandomPrice", "Случайная цена");
  seOperationCount = Spin(g, "seOperationCount");
  chbRandomOperationCount = Box(g, "chbRandomOperationCount", "Случайное количество операций");
  seReceiptCount = Spin(g, "seReceiptCount");
  chbRandomReceiptCount = Box(g, "chbRandomReceiptCount", "Случайное количество чеков");
  chbCloseDay = Box(g, "chbCloseDay", "Закрывать смену");
  seDayCount = Spin(g, "seDayCount");
  chbUnlimitedDayCount = Box(g, "chbUnlimitedDayCount", "Бесконечное количество смен");
  chkGetExchangeStatus = Box(g, "chkGetExchangeStatus", "Запрашивать док. и статус обмена");
  cbSNO = List(g, "cbSNO", {"ОСН", "УСН доход", "УСН доход - расход", "ЕНВД", "ЕСХН", "Патент"});
  cbSNOApplyType = ApplyList(g, "cbSNOApplyType");
  cbPaymentType = new QComboBox(g);
  cbPaymentType->setObjectName("cbPaymentType");
  cbPaymentType->addItem(ResText("1 - наличные"));
  cbPaymentType->addItem(ResText("2 - безналичные"));
  // Fills the kinds between the named ones, so that index + 1 stays the payment kind: index 2 is
  // kind 3, index 12 is kind 13.
  for (int i = 3; i <= 13; ++i)
    cbPaymentType->addItem(QString::number(i) + " - " + ResText("иной тип оплаты"));
  cbPaymentType->addItem(ResText("14 - аванс"));
  cbPaymentType->addItem(ResText("15 - кредит"));
  cbPaymentType->addItem(ResText("16 - встречн. предост."));
  cbPaymentApplyType = ApplyList(g, "cbPaymentApplyType");
  edtPositionName = Edit(g, "edtPositionName", "");
  edtPositionName->setText(ResText("Товар"));
  edtPositionName->setMaxLength(kNameChars);
  chkPositionAddNumber = Box(g, "chkPositionAddNumber", "Добавить номер");
  chkPositionAddNumber->setChecked(true);
  cbTax = List(g, "cbTax", {"НДС 20%", "НДС 10%", "НДС 0%", "БЕЗ НДС", "НДС 20/120", "НДС 10/110"});
  cbTaxApplyType = ApplyList(g, "cbTaxApplyType");
  cbItemType =
      List(g, "cbItemType",
           {"1. Предоплата 100%", "2. Частичная предоплата", "3. Аванс", "4. Полный расчет",
            "5. Частичный расчет и кредит", "6. Передача в кредит", "7. Оплата кредита"});
  cbItemTypeApplyType = ApplyList(g, "cbItemTypeApplyType");
  cbItemSign = new QComboBox(g);
  cbItemSign->setObjectName("cbItemSign");
  // The code goes in as item data, which ReadParams and ChooseItemSign read back.
  for (const TItemSignEntry& e : kItemSigns) cbItemSign->addItem(ResText(e.Text), e.Code);
  cbItemSign->setCurrentIndex(0);
  cbItemSignApplyType = ApplyList(g, "cbItemSignApplyType");

  edtDayCount = ProgressEdit(this, "edtDayCount");
  edtRecCount = ProgressEdit(this, "edtRecCount");
  edtTimeLeft = ProgressEdit(this, "edtTimeLeft");
  btnStart = FormButton(this, "btnStart", "Начать");
  btnStop = FormButton(this, "btnStop", "Прервать");
  btnStop->setEnabled(false);

  auto* grid = new QGridLayout(gbParams);
  int row = 0;
  // Puts label, value and modifier in columns 0, 1 and 2 of the next row. The row counter is
  // captured by reference, so the check boxes placed with row++ between these calls fall into the
  // same sequence.
  auto line = [&](const char* Label, const char* Caption, QWidget* Value, QWidget* Extra) {
    if (Label != nullptr) grid->addWidget(FormLabel(g, Label, Caption, Value), row, 0);
    grid->addWidget(Value, row, 1);
    if (Extra != nullptr) grid->addWidget(Extra, row, 2, Qt::AlignLeft);
    ++row;
  };
  line("lblReceiptType", "Тип чека:", cbReceiptType, cbReceipTypeApplyType);
  line("lblDepartment", "Отдел:", cbDepartment, cbDepartmentApplyType);
  line("lblQuantity", "Количество:", edtQuantity, chbRandomQuantity);
  line("lblPrice", "Цена:", edtPrice, chbRandomPrice);
  line("lblOperationCount", "Операций в чеке:", seOperationCount, chbRandomOperationCount);
  line("lblReceiptCount", "Количество чеков:", seReceiptCount, chbRandomReceiptCount);
  grid->addWidget(chbCloseDay, row++, 1, 1, 2, Qt::AlignLeft);
  line("lblDayCount", "Количество смен:", seDayCount, chbUnlimitedDayCount);
  grid->addWidget(chkGetExchangeStatus, row++, 1, 1, 2, Qt::AlignLeft);
  line("lblSNO", "СНО:", cbSNO, cbSNOApplyType);
  line("lblPaymentType", "Тип оплаты:", cbPaymentType, cbPaymentApplyType);
  line("lblPositionName", "Наименов. позиции:", edtPositionName, chkPositionAddNumber);
  line("lblTax", "НДС:", cbTax, cbTaxApplyType);
  line("lblItemType", "Способ. расч.:", cbItemType, cbItemTypeApplyType);
  line("lblItemSign", "Предм. расч.:", cbItemSign, cbItemSignApplyType);
  grid->setColumnStretch(1, 1);

  auto* progress = new QGridLayout;
  progress->addWidget(FormLabel(this, "lblDayCountDone", "Количество смен:"), 0, 0);
  progress->addWidget(edtDayCount, 0, 1);
  progress->addWidget(FormLabel(this, "lblRecCountDone", "Количество чеков:"), 1, 0);
  progress->addWidget(edtRecCount, 1, 1);
  progress->addWidget(FormLabel(this, "lblTimeLeft", "Прошло:"), 2, 0);
  progress->addWidget(edtTimeLeft, 2, 1);
  progress->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);
  auto* page = new QVBoxLayout(this);
  page->addWidget(gbParams);
  page->addLayout(progress);
  page->addLayout(buttons);
  page->addStretch();

  for (QCheckBox* c : {chbRandomQuantity, chbRandomPrice, chbRandomOperationCount,
                       chbRandomReceiptCount, chbCloseDay, chbUnlimitedDayCount})
    OnEvent(c, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  for (QComboBox* c :
       {cbReceipTypeApplyType, cbDepartmentApplyType, cbSNOApplyType, cbPaymentApplyType,
        cbTaxApplyType, cbItemTypeApplyType, cbItemSignApplyType})
    OnEvent(c, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
  OnEvent(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStopFlag = true; });
  // Sets the first state by hand, since the signals connected above report changes only.
  UpdateEnabled();
}

void TfmTestMultiReceipt::UpdatePage() {
  UpdateEnabled();
}

void TfmTestMultiReceipt::UpdateEnabled() {
  const std::pair<QComboBox*, QComboBox*> lists[] = {{cbReceiptType, cbReceipTypeApplyType},
                                                     {cbDepartment, cbDepartmentApplyType},
                                                     {cbSNO, cbSNOApplyType},
                                                     {cbPaymentType, cbPaymentApplyType},
                                                     {cbTax, cbTaxApplyType},
                                                     {cbItemType, cbItemTypeApplyType},
                                                     {cbItemSign, cbItemSignApplyType}};
  // Only a random choice makes the shown value meaningless. For a cycle it is still needed as the
  // upper end of the range, so the list stays enabled.
  for (const auto& [values, apply] : lists) values->setEnabled(apply->currentIndex() != atRandom);
  edtQuantity->setEnabled(!chbRandomQuantity->isChecked());
  edtPrice->setEnabled(!chbRandomPrice->isChecked());
  seOperationCount->setEnabled(!chbRandomOperationCount->isChecked());
  seReceiptCount->setEnabled(!chbRandomReceiptCount->isChecked());
  // The number of shifts counts only if shifts are closed and not unlimited. With chbCloseDay off
  // Run makes a single pass and ignores both controls.
  seDayCount->setEnabled(chbCloseDay->isChecked() && !chbUnlimitedDayCount->isChecked());
  chbUnlimitedDayCount->setEnabled(chbCloseDay->isChecked());
}

// ---------------------------------------------------------------------------
// The run.

void TfmTestMultiReceipt::btnStartClick() {
  // btnStop is set after EnableButtons, here and in EndRun, so that it ends up in the opposite
  // state to btnStart whatever EnableButtons does to it.
  EnableButtons(false);
  btnStop->setEnabled(true);
  // Other pages stay off the driver while the run processes window messages.
  TWindowLock lock(*this);
  // A stop noticed inside a shift arrives here as EAbort, one noticed between shifts as a plain
  // return. Both ways pass through EndRun, and the exception then goes on to the caller.
  try {
    Run();
  } catch (...) {
    EndRun();
    throw;
  }
  EndRun();
}

void TfmTestMultiReceipt::EndRun() {
  EnableButtons(true);
  btnStop->setEnabled(false);
  // After the info panel took the run's last result.
  if (untDriver::DriverCreated()) Driver().UnlockPort();
}

void TfmTestMultiReceipt::Run() {
  // Clears the counters of the run before; they stay readable through State() until this point.
  FState = TReceiptTestState();
  FState.StartTime = Now();
  // The clock's count is cut to its low 32 bits, the size of the seed. With Seed set, equal
  // parameters give the same series as long as the draws keep their order: one added or removed
  // draw shifts the values after it.
  FRandom.seed(
      Seed ? *Seed
           : static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  // Comes before the port is locked, so the fields are converted before the device is asked for
  // anything.
  ReadParams();
  // 0: no limit.
  int limit = 1;
  // Without closing, one pass is made. With closing, a DayCount of 3 makes three passes, and an
  // unlimited run gets 0, which switches off the test in the loop.
  if (FParams.CloseDay) limit = FParams.UnlimitedDayCount ? 0 : FParams.DayCount;

  TDriver& d = Driver();
  Check(d.LockPort());
  Check(d.GetECRStatus());
  // A receipt left open by a stopped run has to go before RunReceipt can open a new one.
  if (d.Get_ECRMode() == kModeReceiptOpen) Check(d.SysAdminCancelCheck());
  Check(d.WaitForPrinting());
  if (chkGetExchangeStatus->isChecked()) {
    Check(d.FNGetStatus());
    // The starting point for the numbers looked up later: from here the page counts documents
    // itself instead of asking the device after each one.
    FCurrentDocumentNumber = d.Get_DocumentNumber();
  }
  FStopFlag = false;
  FState.DayCount = 0;
  for (;;) {
    // Tested before the limit and before the shift starts, so a stop between two shifts ends the
    // run without an exception.
    if (FStopFlag) return;
    if (limit > 0 && FState.DayCount >= limit) break;
    RunShift(d);
    ++FState.DayCount;
  }
}

void TfmTestMultiReceipt::ReadParams() {
  // Filled as a local and assigned at the end: if a conversion throws on the way, FParams keeps
  // its earlier values.
  TTestReceiptParams p;
  p.ReceiptType = cbReceiptType->currentIndex() + 1;
  p.Department = cbDepartment->currentIndex();
  p.DepartmentApplyType = cbDepartmentApplyType->currentIndex();
  p.Quantity = untTestUtils::StrToNumber(edtQuantity->text().toStdString(), GetRes("Количество"));
  p.RandomQuantity = chbRandomQuantity->isChecked();
  p.Price = untTestUtils::StrToAmount(edtPrice->text().toStdString(), GetRes("Цена"));
  p.RandomPrice = chbRandomPrice->isChecked();
  p.OperationCount = seOperationCount->value();
  p.RandomOperationCount = chbRandomOperationCount->isChecked();
  p.ReceiptCount = seReceiptCount->value();
  p.RandomReceiptCount = chbRandomReceiptCount->isChecked();
  p.CloseDay = chbCloseDay->isChecked();
  p.DayCount = seDayCount->value();
  p.UnlimitedDayCount = chbUnlimitedDayCount->isChecked();
  p.PaymentApplyType = cbPaymentApplyType->currentIndex();
  p.PaymentType = cbPaymentType->currentIndex() + 1;
  // The index becomes a bit: the third entry, index 2, gives 1 << 2 = 4. With nothing selected the
  // index is -1, and max keeps the shift from being negative.
  p.SNO = static_cast<uint8_t>(1u << std::max(cbSNO->currentIndex(), 0));
  p.SNOApplyType = cbSNOApplyType->currentIndex();
  p.PositionName = edtPositionName->text().toStdString();
  p.PositionAddNumber = chkPositionAddNumber->isChecked();
  p.Tax = cbTax->currentIndex() + 1;
  p.TaxApplyType = cbTaxApplyType->currentIndex();
  p.ReceiptTypeApplyType = cbReceipTypeApplyType->currentIndex();
  p.ItemType = cbItemType->currentIndex() + 1;
  // Takes the code from the item data, not the index, because the codes have a gap.
  p.ItemSign = cbItemSign->currentData().toInt();
  p.ItemTypeApplyType = cbItemTypeApplyType->currentIndex();
  p.ItemSignApplyType = cbItemSignApplyType->currentIndex();
  FParams = p;
}

void TfmTestMultiReceipt::RunShift(TDriver& D) {
  if (FStopFlag) throw velkor::ui::EAbort();
  // Drawn once per shift, so with a random count each shift can have a different length.
  const int count =
      FParams.RandomReceiptCount ? 1 + Random(kMaxRandomReceipts) : FParams.ReceiptCount;
  // The number starts again at 1 in each shift, and the cycled values start over with it.
  for (int r = 1; r <= count; ++r) {
    const int t = ChooseReceiptType(r);
    RunReceipt(D, r, t);
    ++FState.RecCount;
    UpdateProgress();
  }
  if (FParams.CloseDay) {
    Check(Repeat(&TDriver::PrintReportWithCleaning, D, kBusyPrinting));
    // The closing report is counted as a document as well. Starting from 41, two receipts take the
    // counter to 43 and the report to 44, so the first receipt of the next shift is looked up as
    // 45. The counter matters only while the exchange status is asked for.
    ++FCurrentDocumentNumber;
  }
  Check(D.WaitForPrinting());
}

void TfmTestMultiReceipt::RunReceipt(TDriver& D, int R, int T) {
  // CheckType is used with two numberings: the mapped one here for OpenCheck, and the plain T that
  // RunOperation sets before each FNOperation. Setting it anew for each receipt replaces what the
  // last item left.
  D.Set_CheckType(CheckTypeOf(T));
  Check(D.OpenCheck());
  const int count =
      FParams.RandomOperationCount ? 1 + Random(kMaxRandomOperations) : FParams.OperationCount;
  for (int k = 1; k <= count; ++k) {
    // The receipt stays open: the next start cancels it.
    if (FStopFlag) throw velkor::ui::EAbort();
    RunOperation(D, k, R, T);
  }
  D.Set_StringForPrinting(fmt::format("{} #{} ", GetRes("Чек"), R));
  Check(Repeat(&TDriver::CheckSubTotal, D, kBusyPrinting));
  // Copied out before the payment sums are written below, since it is the amount to be paid.
  const Currency subtotal = D.Get_Summ1();

  // The whole receipt in one payment kind.
  for (int n = 1; n <= kPaymentKinds; ++n) D.SetSumm(n, 0);
  // A cycle over a list with nothing selected yields 0; the clamp turns that into kind 1, so
  // SetSumm gets a number from 1 to 16.
  const int payment = std::clamp(ChoosePayment(R), 1, kPaymentKinds);
  D.SetSumm(payment, subtotal);
  // Tax1 still holds the tax of the last item from RunOperation, so it is reset before the closing
  // command.
  D.Set_Tax1(0);
  D.Set_Tax2(0);
  D.Set_Tax3(0);
  D.Set_Tax4(0);
  D.Set_RoundingSumm(0);
  for (int n = 1; n <= kTaxValueKinds; ++n) D.SetTaxValue(n, 0);
  D.Set_DiscountOnCheck(0);
  D.Set_TaxType(ChooseTaxType(R));
  // The closing waits on a different busy code than the other repeated calls: kBusyClosing, not
  // kBusyPrinting. Any other result goes straight to Check.
  Check(Repeat(&TDriver::FNCloseCheckEx, D, kBusyClosing));

  if (chkGetExchangeStatus->isChecked()) {
    // The receipt just closed takes the next number: if the count stood at 41, document 42 is
    // looked up. The step must come after the closing and happen once per receipt.
    ++FCurrentDocumentNumber;
    D.Set_DocumentNumber(FCurrentDocumentNumber);
    Check(D.FNFindDocument());
    Check(D.FNGetInfoExchangeStatus());
  }
  Check(D.WaitForPrinting());
}

void TfmTestMultiReceipt::RunOperation(TDriver& D, int K, int R, int T) {
  if (FParams.RandomPrice)
    D.Set_Price(static_cast<Currency>(std::llround((Uniform() * 1000 + 1) * kCurrencyScale)));
  else
    D.Set_Price(FParams.Price);
  // A random quantity lies between 1 and 11 and is generally not a whole number.
  D.Set_Quantity(FParams.RandomQuantity ? Uniform() * 10 + 1 : FParams.Quantity);
  // This and the three choices after it depend on the receipt's number R, not the item's K. In a
  // cycle the items of one receipt therefore share the value, while a random choice is drawn anew
  // for each item.
  D.Set_Department(ChooseDepartment(R));
  D.Set_Tax1(ChooseTax(R));
  D.Set_PaymentTypeSign(ChooseItemType(R));
  D.Set_PaymentItemSign(ChooseItemSign(R));
  D.Set_Tax2(0);
  D.Set_Tax3(0);
  D.Set_Tax4(0);
  D.Set_Summ1(0);
  D.Set_Summ2(0);
  D.Set_BarCode(std::to_string(Random(1234567890)));
  D.Set_Summ1Enabled(VARIANT_FALSE);
  D.Set_TaxValueEnabled(VARIANT_FALSE);
  D.Set_CheckType(T);
  const QString name = QString::fromStdString(FParams.PositionName);
  // The number is put in front before cutting, so a long name loses characters at its end, not its
  // number: "12 " and a name of 128 characters make 131, of which the first 128 are kept.
  D.Set_StringForPrinting(
      FirstChars(FParams.PositionAddNumber ? QString::number(K) + " " + name : name, kNameChars));
  Check(Repeat(&TDriver::FNOperation, D, kBusyPrinting));
  // Lets the click on btnStop reach its handler, so that RunReceipt can see the flag before the
  // next item.
  QCoreApplication::processEvents();
}

void TfmTestMultiReceipt::UpdateProgress() {
  const TDateTime elapsed = Now() - FState.StartTime;
  // Whole days are dropped before formatting as a time: an elapsed 1.25 shows as 0.25, a quarter
  // of a day.
  edtTimeLeft->setText(QString::fromStdString(TimeToStr(elapsed - std::floor(elapsed))));
  edtDayCount->setText(QString::number(FState.DayCount));
  edtRecCount->setText(QString::number(FState.RecCount));
  QCoreApplication::processEvents();
}

int TfmTestMultiReceipt::Repeat(int (TDriver::*Call)(), TDriver& D, int Busy) {
  // The flag is passed by address, so a stop requested while the call is being repeated can be
  // noticed, not just one made before it.
  return RepeatWhileBusy([&] { return (D.*Call)(); }, Busy, BusyRepeatMs, &FStopFlag);
}

// ---------------------------------------------------------------------------
// Values of the series.

double TfmTestMultiReceipt::Uniform() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(FRandom);
}

int TfmTestMultiReceipt::Random(int M) {
  // The range includes both ends, hence M - 1: Random(6) gives 0 to 5. M must be at least 1, as a
  // distribution needs a range that is not empty.
  return std::uniform_int_distribution<int>(0, M - 1)(FRandom);
}

int TfmTestMultiReceipt::ChooseReceiptType(int R) {
  switch (FParams.ReceiptTypeApplyType) {
    case atRandom:
      return 1 + Random(3);  // never a return of a purchase
    case atCycle:
      return Cycle(R, FParams.ReceiptType);
    default:
      return FParams.ReceiptType;
  }
}

int TfmTestMultiReceipt::ChooseDepartment(int R) {
  switch (FParams.DepartmentApplyType) {
    case atRandom:
      return Random(16);
    case atCycle:
      // Cycles from 1, not 0: with department 3 selected the receipts get 1, 2, 3, 1 and so on.
      // With department 0 selected Cycle returns 0 each time.
      return Cycle(R, FParams.Department);
    default:
      return FParams.Department;
  }
}

int TfmTestMultiReceipt::ChooseTax(int R) {
  switch (FParams.TaxApplyType) {
    case atRandom:
      return 1 + Random(6);
    case atCycle:
      return Cycle(R, FParams.Tax);
    default:
      return FParams.Tax;
  }
}

int TfmTestMultiReceipt::ChooseItemType(int R) {
  switch (FParams.ItemTypeApplyType) {
    case atRandom:
      return 1 + Random(7);
    case atCycle:
      return Cycle(R, FParams.ItemType);
    default:
      return FParams.ItemType;
  }
}

int TfmTestMultiReceipt::ChooseItemSign(int R) {
  const int count = cbItemSign->count();
  switch (FParams.ItemSignApplyType) {
    case atRandom:
      // Draws a place in the list and translates it, so the codes missing from the list can't come
      // up.
      return cbItemSign->itemData(Random(count)).toInt();
    case atCycle: {
      // Cycles over places in the list up to the selected one, then takes the code stored there:
      // place 28 yields 30. With nothing selected the place is 0 and so is the result.
      const int entry = Cycle(R, cbItemSign->currentIndex() + 1);
      return entry > 0 ? cbItemSign->itemData(entry - 1).toInt() : 0;
    }
    default:
      return FParams.ItemSign;
  }
}

int TfmTestMultiReceipt::ChooseTaxType(int R) {
  switch (FParams.SNOApplyType) {
    case atRandom: {
      // No tax system in one receipt of five, never the last two.
      const int k = Random(5);
      // k = 1 to 4 gives 1, 2, 4 and 8, one bit each; k = 0 leaves all bits clear.
      return k == 0 ? 0 : 1 << (k - 1);
    }
    case atCycle: {
      // Cycle counts from 1 and bits from 0, hence the - 1. With the third entry selected the
      // receipts get 1, 2, 4, 1; with nothing selected the bit is -1, which must not reach the
      // shift and gives 0.
      const int bit = Cycle(R, cbSNO->currentIndex() + 1) - 1;
      return bit < 0 ? 0 : 1 << bit;
    }
    default:
      return FParams.SNO;
  }
}

int TfmTestMultiReceipt::ChoosePayment(int R) {
  switch (FParams.PaymentApplyType) {
    case atRandom:
      return 1 + Random(kPaymentKinds);
    case atCycle:
      return Cycle(R, FParams.PaymentType);
    default:
      return std::max(cbPaymentType->currentIndex(), 0) + 1;
  }
}
