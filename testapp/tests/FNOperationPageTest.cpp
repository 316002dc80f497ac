// The page "Операции ФН" against the emulator: a receipt opened, its items
// added (the receipt type of each road, an emptied price), a subtotal, the
// closings v2 and v3 with the sums of the dialog "Доп. типы оплаты" and the
// date shown only when the FN's answer holds one; an item with the agent
// page's data bound to it (the TLV the FN gets built by hand here) and a
// refused item that sends none; the dialog's sums taken whole or not at
// all, kept between runs, a stored wrong one starting as 0.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNCorrections.h"
#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "platform/registry/Registry.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/RadioGroup.h"
#include "testapp/fmuExPayments.h"
#include "testapp/fmuFNAgent.h"
#include "testapp/fmuFNOperation.h"
#include "testapp/fmuMain.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace fnoperationpagetest {
namespace {

namespace ut = velkor::ui::testing;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velprobetest::B;
using velprobetest::MemoLines;

std::string Le(uint64_t Value, int Size) {
  std::string s;
  for (int i = 0; i < Size; ++i) s += static_cast<char>((Value >> (8 * i)) & 0xFF);
  return s;
}

uint64_t LeAt(const std::string& S, size_t At, int Size) {
  uint64_t v = 0;
  for (int i = Size - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(S[At + i]);
  return v;
}

std::string Tlv(int Tag, const std::string& Value) {
  return Le(static_cast<uint64_t>(Tag), 2) + Le(Value.size(), 2) + Value;
}

// Offsets in the FN commands: after the code (2) and the password (4).
constexpr size_t kData = 6;
// The payment sum N of a closing.
size_t SummAt(int N) {
  return kData + 5 * static_cast<size_t>(N - 1);
}

class FNOperationPage : public velprobetest::TVelprobeTest {
 protected:
  TfmFNOperation& Open() {
    FPage = &Page<TfmFNOperation>();
    return *FPage;
  }
  std::vector<std::string> Memo() { return MemoLines(FPage->memResult); }
  std::string Last(uint16_t Code) {
    const auto all = CommandsOf(Code);
    return all.empty() ? std::string() : all.back();
  }
  // The codes the device received since the last clearing, FN ones as FFxxh.
  std::vector<int> Codes() {
    std::vector<int> out;
    for (const std::string& c : Dev().Received()) out.push_back(EmulatorDevice::CodeOf(c));
    return out;
  }
  // The dialog's edits typed in and "OK" clicked, inside its own loop.
  void TypeSums(const std::vector<std::pair<const char*, const char*>>& Sums, bool StaysOpen) {
    ut::WhenModal("fmExPayments", [=](QWidget& d) {
      for (const auto& [name, text] : Sums) {
        auto* e = ut::Control<QLineEdit>(d, name);
        e->setFocus();
        e->selectAll();
        ut::TypeText(e, QString::fromUtf8(text));
      }
      if (StaysOpen) ut::SaveScreenshot(d, "fmExPayments", "velprobe");
      QTest::mouseClick(ut::Control<QPushButton>(d, "btnOK"), Qt::LeftButton);
      EXPECT_EQ(d.isVisible(), StaysOpen);
      if (StaysOpen) static_cast<QDialog&>(d).reject();
    });
    Click("btnSummEx");
  }
  // Selected and deleted as a user empties an edit.
  void Empty(const QString& Name) {
    auto* e = Find<QLineEdit>(Name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    ASSERT_TRUE(e->text().isEmpty());
  }
  TfmFNOperation* FPage = nullptr;
};

TEST_F(FNOperationPage, AReceiptStepByStep) {
  TfmFNOperation& page = Open();
  Screenshot("fmFNOperation");
  // The lists, each entry with the number it sends.
  EXPECT_EQ(page.cbPaymentItemSign->count(), 31);
  EXPECT_EQ(page.cbPaymentItemSign->itemText(30), "33. ТМ");
  EXPECT_EQ(page.cbPaymentItemSign->itemData(30).toInt(), 33);
  EXPECT_EQ(page.cbMeasureUnit->itemText(23), "255. Иное");
  EXPECT_EQ(page.cbMeasureUnit->itemData(23).toInt(), 255);
  EXPECT_EQ(page.cbTaxSystem->itemText(5), "ПСН");
  EXPECT_EQ(page.cbTaxSystem->itemData(5).toInt(), 32);
  EXPECT_EQ(page.cbTax1->itemText(9), "10. НДС 7/107");
  EXPECT_EQ(page.cbDepartment->itemText(16), "16 отдел");
  EXPECT_EQ(Text("lblAgentNote"), "*Данные агента указываются на закладке \"Агент\"");
  // The fraction's edits instead of the quantity's.
  EXPECT_TRUE(page.edtQuantity->isEnabled());
  EXPECT_FALSE(page.edtNumerator->isEnabled());
  Click("chkDivisionalQuantity");
  EXPECT_FALSE(page.edtQuantity->isEnabled());
  EXPECT_TRUE(page.edtDenominator->isEnabled());
  Click("chkDivisionalQuantity");

  // "Расход": the receipt type 1 for opening, the operation 3 for an item.
  Pick("cbCheckType", "Расход");
  Click("btnOpenCheck");
  ASSERT_EQ(Count(0x8D), 1) << Result().toStdString();
  EXPECT_EQ(static_cast<uint8_t>(Last(0x8D)[5]), 1);
  Click("btnFNOperation");
  const std::string expense = Last(0xFF46);
  ASSERT_FALSE(expense.empty());
  EXPECT_EQ(static_cast<uint8_t>(expense[kData]), 3);
  EXPECT_EQ(Dev().State().fn.receiptItems.size(), 1u) << Result().toStdString();
  Click("btnCancelCheck");
  EXPECT_FALSE(Dev().State().cash.receiptOpen);
  EXPECT_EQ(Driver().Get_OperationBlockFirstString(), 0);
  NoBoxes();

  // An emptied price is 0; the quantity and the name as typed.
  Pick("cbCheckType", "Приход");
  Empty("edtPrice");
  Type("edtQuantity", "2,5");
  Pick("cbTax1", "7. НДС 5%");
  Click("btnFNOperation");
  EXPECT_EQ(Text("edtPrice"), "0");
  const std::string free = Last(0xFF46);
  EXPECT_EQ(static_cast<uint8_t>(free[kData]), 1);
  EXPECT_EQ(LeAt(free, kData + 1, 6), 2500000u);
  EXPECT_EQ(LeAt(free, kData + 7, 5), 0u);
  EXPECT_EQ(static_cast<uint8_t>(free[kData + 22]), 0x81);
  EXPECT_EQ(free.substr(kData + 26), "\xD2\xEE\xE2\xE0\xF0");  // "Товар"
  Type("edtQuantity", "1");
  Type("edtPrice", "100");
  Click("btnFNOperation");
  Click("btnSubtotal");
  EXPECT_EQ(Memo(), std::vector<std::string>{"Подытог чека: 100,00"});

  // A wrong amount stops the item before the driver: nothing sent.
  const int items = Count(0xFF46);
  Type("edtPrice", "abc");
  Click("btnFNOperation");
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Некорректное значение в поле\r\n\"Price\"");
  EXPECT_EQ(Count(0xFF46), items);
  Type("edtPrice", "100");

  // The closing v2 answered without a date (13 bytes): no date line.
  State([](DeviceState& s) { s.fn.faults[0xFF45].shortBy = 5; });
  Type("edtSumm1", "150");
  Click("btnFNCloseCheckEx");
  const DeviceState first = Dev().State();
  ASSERT_FALSE(first.cash.receiptOpen) << Result().toStdString();
  const velkor::emu::FNDocument& receipt = first.fn.documents.back();
  EXPECT_EQ(Memo(),
            (std::vector<std::string>{"Сдача: 50,00", "№ ФД : " + std::to_string(receipt.number),
                                      "ФП   : " + std::to_string(receipt.fiscalSign)}));
  EXPECT_EQ(LeAt(Last(0xFF45), SummAt(1), 5), 15000u);
  Screenshot("fmFNOperation_closed");

  // The dialog's sums: a wrong one keeps it open and changes none.
  TypeSums({{"edtSumm5", "20"}}, false);
  EXPECT_EQ(ExPayments().Summ(5), 200000);
  TypeSums({{"edtSumm3", "7"}, {"edtSumm5", "x"}}, true);
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Некорректное значение в поле\r\n\"Summ5\"");
  EXPECT_EQ(ExPayments().Summ(3), 0);
  EXPECT_EQ(ExPayments().Summ(5), 200000);

  // The closing v3 with the dialog's sums and the answer's date.
  Click("btnFNOperation");
  Type("edtSumm1", "80");
  Type("edtTaxValue9", "4,76");
  Click("btnFNCloseCheckEx3");
  const std::string close3 = Last(0xFF76);
  ASSERT_FALSE(close3.empty());
  EXPECT_EQ(LeAt(close3, SummAt(1), 5), 8000u);
  EXPECT_EQ(LeAt(close3, SummAt(3), 5), 0u);
  EXPECT_EQ(LeAt(close3, SummAt(5), 5), 2000u);
  EXPECT_EQ(LeAt(close3, kData + 81 + 5 * 8, 5), 476u);  // TaxValue9
  const velkor::emu::FNDocument& second = Dev().State().fn.documents.back();
  const TDateTime stamp = EncodeDate(2000 + second.date[0], second.date[1], second.date[2]) +
                          EncodeTime(second.time[0], second.time[1], 0, 0);
  EXPECT_EQ(Memo(),
            (std::vector<std::string>{"Сдача: 0,00", "№ ФД : " + std::to_string(second.number),
                                      "ФП   : " + std::to_string(second.fiscalSign),
                                      "Дата : " + DateTimeToStr(stamp)}));
  // A refused closing shows nothing.
  Click("btnFNOperation");
  Refuse(0xFF45, 0x02);
  Click("btnFNCloseCheckEx");
  EXPECT_EQ(Memo(), std::vector<std::string>{""});
  Restore(0xFF45);
  Click("btnCancelCheck");

  // Cash in and out of "Наличн.:", a print continued, the last document
  // copied, a correction receipt opened with its type and closed.
  Type("edtSumm1", "500");
  Click("btnCashIncome");
  EXPECT_EQ(LeAt(Last(0x50), 5, 5), 50000u) << Result().toStdString();
  Empty("edtSumm1");
  Click("btnCashOutcome");
  EXPECT_EQ(Text("edtSumm1"), "0");
  EXPECT_EQ(LeAt(Last(0x51), 5, 5), 0u);
  Click("btnContinuePrint");
  EXPECT_EQ(Count(0xB0), 1);
  Click("btnRepeatDocument");
  EXPECT_EQ(Count(0x8C), 1);
  Pick("cbCheckType", "Возврат прихода");
  Click("btnFNOpenCorrectionReceipt");
  EXPECT_EQ(static_cast<uint8_t>(Last(0x8D)[5]), 0x82);
  Click("btnFNOperation");
  EXPECT_EQ(static_cast<uint8_t>(Last(0xFF46)[kData]), 2);
  Type("edtSumm1", "100");
  Click("btnFNCloseCheckEx");
  const DeviceState corrected = Dev().State();
  EXPECT_EQ(corrected.fn.documents.back().type, velkor::emu::kDocCorrection)
      << Result().toStdString();
  EXPECT_FALSE(corrected.cash.receiptOpen);

  // The non-resettable totals.
  State([](DeviceState& s) {
    for (int i = 0; i < 4; ++i) s.reads.nonClearable[0][i] = 12345 * (i + 1);
  });
  Click("btnFNGetClearableSumm");
  EXPECT_EQ(Memo(), (std::vector<std::string>{"Сумма 1: 123,45", "Сумма 2: 246,9",
                                              "Сумма 3: 370,35", "Сумма 4: 493,8"}))
      << Result().toStdString();
  NoBoxes();
}

TEST_F(FNOperationPage, AnItemWithTheAgentPagesData) {
  StartMain();
  UseEmulator();
  TfmFNAgent& agent = ShowPage<TfmFNAgent>();
  Click("chbPaymentAgent");
  Click("chbAgent");
  Type("edtTransferOperatorPhone", "+79001112233,+79004445566");
  Type("edtSupplierINN", "7701234567");
  // The page shows the document mode: the item's operations go all the same.
  agent.rgMode->SetItemIndex(1);
  FPage = &ShowPage<TfmFNOperation>();
  Dev().ClearReceived();
  Click("btnFNOperationAgent");
  NoBoxes();
  // The item first, then its tags (the driver's own reads between them left
  // out).
  std::vector<int> codes;
  for (int code : Codes())
    if (code == 0xFF46 || code == 0xFF4D) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int>{0xFF46, 0xFF4D, 0xFF4D, 0xFF4D, 0xFF4D}))
      << Result().toStdString();
  std::vector<std::string> tags;
  for (const std::string& c : CommandsOf(0xFF4D)) tags.push_back(c.substr(kData));
  // The boxes left ticked send their texts, empty or not; the telephone
  // lists left empty send nothing.
  const std::vector<std::string> expected = {
      Tlv(1222, B({0x44})),
      Tlv(1223, Tlv(1075, "+79001112233") + Tlv(1075, "+79004445566") + Tlv(1044, "") +
                    Tlv(1026, "") + Tlv(1005, "") + Tlv(1016, std::string(12, ' '))),
      Tlv(1226, "7701234567  "),
      Tlv(1224, Tlv(1225, "")),
  };
  EXPECT_EQ(tags, expected);
  const auto items = Dev().State().fn.receiptItems;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find(expected[0] + expected[1] + expected[2] + expected[3]),
            std::string::npos);

  // An item the FN refuses: no agent data after it.
  Dev().ClearReceived();
  Refuse(0xFF46, 0x02);
  Click("btnFNOperationAgent");
  EXPECT_EQ(Count(0xFF46), 1);
  EXPECT_EQ(Count(0xFF4D), 0);
  NoBoxes();
}

TEST_F(FNOperationPage, TheDialogsSumsAreKeptAndAStoredWrongOneStartsAsZero) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("fmExPayments.edtSumm4", "3");
    reg.WriteString("fmExPayments.edtSumm5", "x");
  }
  Open();
  NoBoxes();
  EXPECT_EQ(ExPayments().Summ(4), 30000);
  EXPECT_EQ(ExPayments().Summ(5), 0);
  EXPECT_EQ(ExPayments().edtSumm[2]->text(), "x");
  // The stored sums go into the closing as the start parsed them.
  Type("edtSumm1", "100");
  Click("btnFNOperation");
  Click("btnFNCloseCheckEx");
  const std::string close = Last(0xFF45);
  ASSERT_FALSE(close.empty());
  EXPECT_EQ(LeAt(close, SummAt(4), 5), 300u);
  EXPECT_EQ(LeAt(close, SummAt(5), 5), 0u);

  // Typed and taken, they are there at the next start.
  TypeSums({{"edtSumm5", "12,5"}, {"edtSumm13", "1"}}, false);
  CloseMain();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadString("fmExPayments.edtSumm5"), "12,5");
    EXPECT_EQ(reg.ReadString("fmExPayments.edtSumm13"), "1");
  }
  StartMain();
  EXPECT_EQ(ExPayments().Summ(5), 125000);
  EXPECT_EQ(ExPayments().Summ(13), 10000);
  EXPECT_EQ(ExPayments().Summ(4), 30000);
}

}  // namespace
}  // namespace fnoperationpagetest
