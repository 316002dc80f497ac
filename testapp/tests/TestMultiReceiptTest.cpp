// The page "Тестовые чеки" in the main window against the emulator: series
// of FN receipts over shifts with cycled and random values as the device
// receives them, the shifts closed, a stop that leaves a receipt open for
// the next start to cancel, bad input, and a busy device given up at the
// bound, the port unlocked at every end.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "testapp/fmuTestMultiReceipt.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace testmultireceipttest {
namespace {

using velkor::emu::At;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kFNFields;
using velkor::emu::Le;

const char* const kOk = "(0) Ошибок нет";

// Fields of the commands as the device takes them.
int ReceiptTypeOf8D(const std::string& C) {
  return At(C, 5);
}
struct TItem {
  int Operation, Department, TaxByte, PaymentType, PaymentItem;
  uint64_t Quantity, Price;
  std::string Name;  // UTF-8
};
TItem ItemOf(const std::string& C) {
  return {At(C, 6),  At(C, 29),   At(C, 28),    At(C, 30),
          At(C, 31), Le(C, 7, 6), Le(C, 13, 5), AnsiToUnicode(C.substr(32), 1251)};
}
// The payment sums of a closing, and its tax system.
std::vector<uint64_t> PaymentsOf(const std::string& C) {
  std::vector<uint64_t> p;
  for (size_t i = 0; i < 16; ++i) p.push_back(Le(C, kFNFields + 5 * i, 5));
  return p;
}
int TaxTypeOf(const std::string& C) {
  return At(C, kFNFields + 80 + 1 + 30);
}

class TestMultiReceipt : public velprobetest::TVelprobeTest {
 protected:
  TfmTestMultiReceipt& Open() {
    auto& page = Page<TfmTestMultiReceipt>();
    FLog = StartDriverLog();
    return page;
  }
  // Calls of a member the driver's log shows (with their results).
  int Calls(const std::string& Member) {
    const std::string text = linktest::ReadFile(FLog);
    const std::string call = "TVelkor " + Member + ": ";
    int n = 0;
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) ++n;
    return n;
  }
  std::vector<int> ReceiptTypes() {
    std::vector<int> out;
    for (const std::string& c : CommandsOf(0x8D)) out.push_back(ReceiptTypeOf8D(c));
    return out;
  }
  void Idle(TfmTestMultiReceipt& Page) {
    EXPECT_TRUE(Page.btnStart->isEnabled());
    EXPECT_FALSE(Page.btnStop->isEnabled());
  }

  std::string FLog;
};

TEST_F(TestMultiReceipt, CycledValuesOverTwoClosedShifts) {
  auto& page = Open();
  // As created.
  EXPECT_EQ(page.edtQuantity->text(), "1");
  EXPECT_EQ(page.edtPrice->text(), "100");
  EXPECT_EQ(page.edtPositionName->text(), "Товар");
  EXPECT_TRUE(page.chkPositionAddNumber->isChecked());
  EXPECT_EQ(page.edtPositionName->maxLength(), 128);
  ASSERT_EQ(page.cbItemSign->count(), 31);
  EXPECT_EQ(page.cbItemSign->itemData(26).toInt(), 27);
  EXPECT_EQ(page.cbItemSign->itemData(27).toInt(), 30);
  EXPECT_EQ(page.cbItemSign->itemText(30), "33. ТМ");
  EXPECT_EQ(page.cbPaymentType->count(), 16);
  EXPECT_EQ(page.cbPaymentType->itemText(12), "13 - иной тип оплаты");
  EXPECT_FALSE(page.seDayCount->isEnabled());
  EXPECT_FALSE(page.chbUnlimitedDayCount->isEnabled());
  Idle(page);
  Screenshot("fmTestMultiReceipt");

  Pick("cbReceiptType", "возврат расхода");
  Pick("cbReceipTypeApplyType", "Перебирать до");
  // Department 0 has no range to cycle: it stays 0.
  Pick("cbDepartment", "0");
  Pick("cbDepartmentApplyType", "Перебирать до");
  Pick("cbTax", "НДС 10%");
  Pick("cbTaxApplyType", "Перебирать до");
  Pick("cbItemType", "4. Полный расчет");
  Pick("cbItemTypeApplyType", "Перебирать до");
  Pick("cbItemSign", "3. Работа");
  Pick("cbItemSignApplyType", "Перебирать до");
  Pick("cbSNO", "УСН доход - расход");
  Pick("cbSNOApplyType", "Перебирать до");
  Pick("cbPaymentType", "3 - иной тип оплаты");
  Pick("cbPaymentApplyType", "Перебирать до");
  Type("edtQuantity", "1,5");
  Type("edtPrice", "12.34");
  page.seOperationCount->setValue(2);
  page.seReceiptCount->setValue(5);
  Click("chbCloseDay");
  EXPECT_TRUE(page.seDayCount->isEnabled());
  EXPECT_TRUE(page.chbUnlimitedDayCount->isEnabled());
  page.seDayCount->setValue(2);
  Click("chkGetExchangeStatus");
  const uint32_t lastDocument =
      Dev().State().fn.documents.empty() ? 0 : Dev().State().fn.documents.back().number;
  Dev().ClearReceived();

  Click("btnStart");
  EXPECT_EQ(Result(), kOk);
  Idle(page);
  NoBoxes();
  EXPECT_EQ(page.State().DayCount, 2);
  EXPECT_EQ(page.State().RecCount, 10);
  EXPECT_EQ(page.edtRecCount->text(), "10");
  EXPECT_EQ(page.edtDayCount->text(), "1");  // refreshed after each receipt
  EXPECT_FALSE(page.edtTimeLeft->text().isEmpty());
  Screenshot("fmTestMultiReceipt_done");

  // Each shift cycles the receipt types from the first again.
  EXPECT_EQ(ReceiptTypes(), (std::vector<int>{0, 2, 1, 3, 0, 0, 2, 1, 3, 0}));
  const std::vector<std::string> items = CommandsOf(0xFF46);
  ASSERT_EQ(items.size(), 20u);
  const int operation[] = {1, 2, 3, 4, 1};
  const int taxByte[] = {1, 2, 1, 2, 1};
  const int itemType[] = {1, 2, 3, 4, 1};
  const int itemSign[] = {1, 2, 3, 1, 2};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t r = (i / 2) % 5;
    const TItem it = ItemOf(items[i]);
    EXPECT_EQ(it.Operation, operation[r]);
    EXPECT_EQ(it.Department, 0);
    EXPECT_EQ(it.TaxByte, taxByte[r]);
    EXPECT_EQ(it.PaymentType, itemType[r]);
    EXPECT_EQ(it.PaymentItem, itemSign[r]);
    EXPECT_EQ(it.Quantity, 1500000u);
    EXPECT_EQ(it.Price, 1234u);
    EXPECT_EQ(it.Name, i % 2 == 0 ? "1 Товар" : "2 Товар");
  }
  // The subtotal in one payment kind, cycled as the tax system.
  const std::vector<std::string> closings = CommandsOf(0xFF45);
  ASSERT_EQ(closings.size(), 10u);
  const int kind[] = {0, 1, 2, 0, 1};
  const int taxType[] = {1, 2, 4, 1, 2};
  for (size_t i = 0; i < closings.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint64_t> expected(16, 0);
    expected[static_cast<size_t>(kind[i % 5])] = 3702;  // 2 x 1.5 x 12.34
    EXPECT_EQ(PaymentsOf(closings[i]), expected);
    EXPECT_EQ(TaxTypeOf(closings[i]), taxType[i % 5]);
  }
  // Two closing reports, one after each shift.
  EXPECT_EQ(Count(0x41), 2);
  const auto paper = Dev().State().cash.paper;
  EXPECT_EQ(std::count(paper.begin(), paper.end(), "ОТЧЕТ С ГАШЕНИЕМ"), 2);
  // Each receipt's document looked up by the number counted on from the
  // FN's last one, the closing reports counted too.
  // (The receipt journal reads each document too, after the FN status.)
  std::vector<uint32_t> looked;
  const std::vector<std::string> all = Dev().Received();
  for (size_t i = 0; i + 1 < all.size(); ++i)
    if (EmulatorDevice::CodeOf(all[i]) == 0xFF0A && EmulatorDevice::CodeOf(all[i + 1]) == 0xFF39)
      looked.push_back(static_cast<uint32_t>(Le(all[i], kFNFields, 4)));
  std::vector<uint32_t> counted;
  for (uint32_t n = lastDocument + 1, k = 0; k < 10; ++k, ++n) {
    if (k == 5) ++n;
    counted.push_back(n);
  }
  EXPECT_EQ(looked, counted);
  EXPECT_EQ(Count(0xFF39), 10);
  EXPECT_EQ(Calls("LockPort"), 1);
  EXPECT_EQ(Calls("UnlockPort"), 1);
}

TEST_F(TestMultiReceipt, RandomValuesStopAndBadInput) {
  auto& page = Open();
  page.Seed = 7;
  // Money paid out in cash needs cash in the drawer.
  State([](DeviceState& s) { s.cash.cash = 1000000000; });
  for (const char* apply :
       {"cbReceipTypeApplyType", "cbDepartmentApplyType", "cbTaxApplyType", "cbItemTypeApplyType",
        "cbItemSignApplyType", "cbSNOApplyType", "cbPaymentApplyType"})
    Pick(apply, "Случайное значение");
  for (const char* list : {"cbReceiptType", "cbDepartment", "cbTax", "cbItemType", "cbItemSign",
                           "cbSNO", "cbPaymentType"})
    EXPECT_FALSE(Find<QComboBox>(list)->isEnabled()) << list;
  Click("chbRandomQuantity");
  Click("chbRandomPrice");
  EXPECT_FALSE(page.edtQuantity->isEnabled());
  EXPECT_FALSE(page.edtPrice->isEnabled());
  page.seReceiptCount->setValue(40);
  // Without "Закрывать смену" one shift runs, whatever the count of shifts.
  page.seDayCount->setValue(3);
  page.edtPositionName->setText(QString(128, QChar(0x042F)));  // Я
  Screenshot("fmTestMultiReceipt_random");
  Dev().ClearReceived();

  Click("btnStart");
  EXPECT_EQ(Result(), kOk);
  NoBoxes();
  Idle(page);
  EXPECT_EQ(Count(0x41), 0);
  EXPECT_EQ(page.State().RecCount, 40);
  // Never a return of a purchase; the others all come.
  const std::vector<int> types = ReceiptTypes();
  ASSERT_EQ(types.size(), 40u);
  EXPECT_EQ(std::set<int>(types.begin(), types.end()), (std::set<int>{0, 1, 2}));
  std::set<int> codes;
  for (int i = 0; i < page.cbItemSign->count(); ++i)
    codes.insert(page.cbItemSign->itemData(i).toInt());
  const std::vector<std::string> items = CommandsOf(0xFF46);
  ASSERT_EQ(items.size(), 40u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const TItem it = ItemOf(items[i]);
    EXPECT_EQ(it.Operation, std::vector<int>({1, 3, 2})[static_cast<size_t>(types[i])]);
    EXPECT_LE(it.Department, 15);
    EXPECT_EQ(std::set<int>({1, 2, 4, 8, 16, 32}).count(it.TaxByte), 1u) << it.TaxByte;
    EXPECT_GE(it.PaymentType, 1);
    EXPECT_LE(it.PaymentType, 7);
    EXPECT_EQ(codes.count(it.PaymentItem), 1u);
    EXPECT_GE(it.Quantity, 1000000u);
    EXPECT_LT(it.Quantity, 11000000u);
    EXPECT_GE(it.Price, 100u);
    EXPECT_LE(it.Price, 100100u);
    // The number goes in front and the name is cut to 128 characters.
    EXPECT_EQ(it.Name, "1 " + QString(126, QChar(0x042F)).toStdString());
  }
  std::set<int> taxTypes;
  for (const std::string& c : CommandsOf(0xFF45)) {
    const std::vector<uint64_t> p = PaymentsOf(c);
    EXPECT_EQ(std::count(p.begin(), p.end(), 0u), 15);
    taxTypes.insert(TaxTypeOf(c));
  }
  // No tax system now and then, never the last two.
  EXPECT_EQ(taxTypes, (std::set<int>{0, 1, 2, 4, 8}));
  EXPECT_EQ(Calls("UnlockPort"), 1);

  // A stop in the middle of a receipt leaves it open.
  Pick("cbReceipTypeApplyType", "Точное значение");
  page.seReceiptCount->setValue(1);
  page.seOperationCount->setValue(3);
  std::atomic<int> operations{0};
  Dev().SetHandler(0xFF46, [&, normal = Normal(0xFF46)](const std::string& c, DeviceState& s) {
    if (++operations == 2)
      QMetaObject::invokeMethod(
          page.btnStop, [&page] { page.btnStop->click(); }, Qt::QueuedConnection);
    return normal(c, s);
  });
  Dev().ClearReceived();
  Click("btnStart");
  EXPECT_EQ(operations, 2);
  EXPECT_EQ(Count(0xFF45), 0);
  EXPECT_TRUE(Dev().State().cash.receiptOpen);
  Idle(page);
  NoBoxes();
  EXPECT_EQ(Calls("UnlockPort"), 2);

  // The next start cancels it first.
  Dev().SetHandler(0xFF46, Normal(0xFF46));
  Dev().ClearReceived();
  Click("btnStart");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Count(0x88), 1);
  EXPECT_EQ(Count(0xFF46), 3);
  EXPECT_EQ(Count(0xFF45), 1);
  EXPECT_FALSE(Dev().State().cash.receiptOpen);
  EXPECT_EQ(Calls("UnlockPort"), 3);

  // Amounts that are no number: the field's error, nothing sent.
  int unlocks = 3;
  Click("chbRandomQuantity");
  Click("chbRandomPrice");
  for (const auto& [edit, text, field] :
       {std::tuple{"edtQuantity", "1,5x", "Количество"}, std::tuple{"edtPrice", "abc", "Цена"},
        std::tuple{"edtPrice", "99999999999", "Цена"}}) {
    SCOPED_TRACE(text);
    Type(edit, "1");
    Type(edit, text);
    Dev().ClearReceived();
    Click("btnStart");
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.toStdString(),
              std::string("Некорректное значение в поле\r\n\"") + field + "\"");
    EXPECT_EQ(Count(0x8D), 0);
    Idle(page);
    EXPECT_EQ(Calls("UnlockPort"), ++unlocks);
    Type(edit, "1");
  }
  // Numbers the driver refuses end the run with its code, the receipt left
  // for the next start.
  for (const auto& [quantity, price] : {std::pair{"1e300", "1"}, std::pair{"-1", "1"}}) {
    SCOPED_TRACE(quantity);
    Type("edtQuantity", quantity);
    Type("edtPrice", price);
    Dev().ClearReceived();
    Click("btnStart");
    EXPECT_TRUE(Result().startsWith("(-")) << Result().toStdString();
    EXPECT_EQ(Count(0xFF46), 0);
    Idle(page);
    NoBoxes();
    EXPECT_EQ(Calls("UnlockPort"), ++unlocks);
  }
}

TEST_F(TestMultiReceipt, BusyDeviceIsGivenUpAtTheBound) {
  auto& page = Open();
  // Room for three tries on a loaded machine, at most eleven (a try each
  // 50 ms) on an idle one.
  page.BusyRepeatMs = 500;
  Click("chbCloseDay");
  int unlocks = 0;
  // Each call the series repeats while the device is busy.
  for (const auto& [code, busy] :
       {std::pair<uint16_t, uint8_t>{0xFF46, 80}, {0x89, 80}, {0xFF45, 50}, {0x41, 80}}) {
    SCOPED_TRACE(code);
    Refuse(code, busy);
    Dev().ClearReceived();
    Click("btnStart");
    EXPECT_TRUE(Result().startsWith("(" + QString::number(busy) + ")")) << Result().toStdString();
    EXPECT_GE(Count(code), 3);
    EXPECT_LE(Count(code), 20);
    Idle(page);
    NoBoxes();
    EXPECT_EQ(Calls("UnlockPort"), ++unlocks);
    Refuse(code, 0);
  }
  // A receipt left open by the last but one is cancelled by the next start.
  Dev().ClearReceived();
  Click("btnStart");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Count(0x41), 1);
  EXPECT_EQ(Calls("UnlockPort"), ++unlocks);

  // A stop while the device is busy ends the repeats at once.
  page.BusyRepeatMs = kBusyRepeatMs;
  std::atomic<int> tries{0};
  Dev().SetHandler(0xFF46, [&](const std::string& c, DeviceState&) {
    if (++tries == 1)
      QMetaObject::invokeMethod(
          page.btnStop, [&page] { page.btnStop->click(); }, Qt::QueuedConnection);
    return EmulatorDevice::Answer(c, 80);
  });
  Click("btnStart");
  EXPECT_TRUE(Result().startsWith("(80)")) << Result().toStdString();
  EXPECT_LE(tries, 3);
  Idle(page);
  EXPECT_EQ(Calls("UnlockPort"), ++unlocks);
  Screenshot("fmTestMultiReceipt_busy");
  Dev().SetHandler(0xFF46, Normal(0xFF46));

  // Unlimited shifts run until a stop. One clicked while the third report
  // prints is seen after the next shift's item (its one receipt closes and
  // the shift with it), and taken before the fifth shift.
  Click("chbUnlimitedDayCount");
  EXPECT_FALSE(page.seDayCount->isEnabled());
  std::atomic<int> reports{0};
  Dev().SetHandler(0x41, [&, normal = Normal(0x41)](const std::string& c, DeviceState& s) {
    if (++reports == 3)
      QMetaObject::invokeMethod(
          page.btnStop, [&page] { page.btnStop->click(); }, Qt::QueuedConnection);
    return normal(c, s);
  });
  Dev().ClearReceived();
  Click("btnStart");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(reports, 4);
  EXPECT_EQ(page.State().DayCount, 4);
  EXPECT_EQ(Count(0x8D), 4);
  EXPECT_FALSE(Dev().State().cash.receiptOpen);
  EXPECT_EQ(Calls("UnlockPort"), ++unlocks);
  Dev().SetHandler(0x41, Normal(0x41));
}

}  // namespace
}  // namespace testmultireceipttest
