// The page "Чек коррекции (ФФД 1.05)" against the emulator: the three
// generations of correction receipts as the FN receives them, the basis tags
// sent first at midnight of the picked day, a sum that does not parse and a
// refused beginning stopping the receipt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/BinUtils.h"
#include "testapp/fmuFNOperation2.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace fncorrectionpagetest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velprobetest::B;

constexpr size_t kFields = 6;  // FFh, the sub-code, the password

uint64_t Le(const std::string& S, size_t At, int Size) {
  uint64_t v = 0;
  for (int i = Size - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(S[At + i]);
  return v;
}

std::string Hex(const std::string& Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : Bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// The driver's own encoding of a tag, as the FN must receive it.
std::string TagAsTLV(int Tag, int Type, const std::string& Str, TDateTime Date) {
  TDriver& d = Driver();
  d.Set_TagNumber(Tag);
  d.Set_TagType(Type);
  d.Set_TagValueStr(Str);
  d.Set_TagValueDateTime(Date);
  EXPECT_EQ(d.GetTagAsTLV(), 0) << d.Get_ResultCodeDescription();
  std::string hex;
  for (char c : d.Get_TLVDataHex())
    if (c != ' ') hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// The correction commands and tags received, by code, in order (not the
// FN's status requests around them).
std::vector<uint16_t> FNCodes(const std::vector<std::string>& Received) {
  std::vector<uint16_t> out;
  for (const std::string& c : Received) {
    const uint16_t code = EmulatorDevice::CodeOf(c);
    for (uint16_t kept : {0xFF35, 0xFF36, 0xFF4A, 0xFF77, 0xFF0C})
      if (code == kept) out.push_back(code);
  }
  return out;
}

class FNCorrectionPage : public velprobetest::TVelprobeTest {
 protected:
  // The memo's three lines for the correction the FN formed last.
  std::vector<std::string> ResultLines() {
    const DeviceState s = Dev().State();
    const auto& k = s.fn.corrections.corrections.back();
    return {" Номер чека              : " + std::to_string(s.cash.receiptCount),
            " Номер ФД                : " + std::to_string(k.document),
            " Фискальный признак      : " + std::to_string(s.fn.documents.back().fiscalSign)};
  }
};

TEST_F(FNCorrectionPage, EveryVersionWithAndWithoutBasis) {
  TfmFNOperation2& page = Page<TfmFNOperation2>();
  for (int i = 0; i < TfmFNOperation2::kSummCount; ++i)
    EXPECT_EQ(page.edtSumm[i]->text(), "0") << i + 1;
  EXPECT_EQ(page.cbCorrectionType->currentText(), "0. Cамостоятельно ");
  EXPECT_EQ(page.cbTaxSystem->count(), 6);
  Screenshot("fmFNOperation2");

  // Version 2, by prescription, an expense correction, the patent system.
  Pick("cbCorrectionType", "1. По предписанию");
  Pick("cbCalculationSign", "3. Коррекция расхода");
  Pick("cbTaxSystem", "ПСН");
  Type("edtSumm1", "12,50");
  Type("edtSumm2", "12.5");
  Type("edtSumm12", "1");
  Dev().ClearReceived();
  Click("btnFNBeginCorrectionReceipt");
  Click("btnFNBuildCorrectionReceipt2");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(FNCodes(Dev().Received()), (std::vector<uint16_t>{0xFF35, 0xFF4A}));
  std::vector<std::string> sent = CommandsOf(0xFF4A);
  ASSERT_EQ(sent.size(), 1u);
  const std::string& v2 = sent[0];
  ASSERT_EQ(v2.size(), kFields + 2 + 12 * 5 + 1);
  EXPECT_EQ(v2.substr(kFields, 2), B({1, 3}));
  EXPECT_EQ(Le(v2, kFields + 2, 5), 1250u);
  EXPECT_EQ(Le(v2, kFields + 2 + 5, 5), 1250u);
  EXPECT_EQ(Le(v2, kFields + 2 + 11 * 5, 5), 100u);
  EXPECT_EQ(static_cast<uint8_t>(v2.back()), 32);
  EXPECT_EQ(velprobetest::MemoLines(page.Memo), ResultLines());
  Screenshot("fmFNOperation2_v2");

  // Version 3 with its basis: the picker's day at midnight, whatever time
  // it holds; the four sums of the new rates at the end.
  Pick("cbCorrectionType", "0. Cамостоятельно ");
  Pick("cbCalculationSign", "1. Коррекция прихода");
  Pick("cbTaxSystem", "УСН доход");
  Type("edtSumm12", "0");
  Type("edtSumm16", "3");
  Type("edtDocNumber", "ПР-17");
  page.dtpDate->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(17, 45, 30)));
  Dev().ClearReceived();
  Click("btnCorrectionReceiptWithTags3");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(FNCodes(Dev().Received()), (std::vector<uint16_t>{0xFF35, 0xFF0C, 0xFF0C, 0xFF77}));
  const std::vector<std::string> tags = CommandsOf(0xFF0C);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(Hex(tags[0].substr(kFields)), TagAsTLV(1179, ttString, "ПР-17", 0));
  EXPECT_EQ(Hex(tags[1].substr(kFields)), TagAsTLV(1178, ttUnixTime, "", EncodeDate(2024, 3, 15)));
  sent = CommandsOf(0xFF77);
  ASSERT_EQ(sent.size(), 1u);
  const std::string& v3 = sent[0];
  ASSERT_EQ(v3.size(), kFields + 2 + 16 * 5 + 1);
  EXPECT_EQ(v3.substr(kFields, 2), B({0, 1}));
  EXPECT_EQ(Le(v3, kFields + 2 + 15 * 5, 5), 300u);
  EXPECT_EQ(Le(v3, kFields + 2 + 11 * 5, 5), 0u);
  EXPECT_EQ(static_cast<uint8_t>(v3.back()), 2);
  EXPECT_EQ(velprobetest::MemoLines(page.Memo), ResultLines());

  // Version 1: the first sum and the receipt type only.
  Pick("cbCalculationSign", "3. Коррекция расхода");
  Type("edtSumm1", "7");
  Type("edtSumm2", "999");
  Dev().ClearReceived();
  Click("btnFNBeginCorrectionReceipt");
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());
  Click("btnFNBuildCorrectionReceipt");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  sent = CommandsOf(0xFF36);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), kFields + 6);
  EXPECT_EQ(Le(sent[0], kFields, 5), 700u);
  EXPECT_EQ(static_cast<uint8_t>(sent[0][kFields + 5]), 3);
  const DeviceState state = Dev().State();
  const auto& k = state.fn.corrections.corrections.back();
  EXPECT_EQ(k.command, 0xFF36);
  EXPECT_EQ(k.sums, (std::vector<uint64_t>{700}));
  EXPECT_EQ(velprobetest::MemoLines(page.Memo), ResultLines());

  // Version 2 with its basis on one line: begin, the two tags, the receipt.
  Dev().ClearReceived();
  Type("edtSumm2", "7");
  Click("btnCorrectionReceiptWithTags");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(FNCodes(Dev().Received()), (std::vector<uint16_t>{0xFF35, 0xFF0C, 0xFF0C, 0xFF4A}));
  NoBoxes();
}

TEST_F(FNCorrectionPage, ABadSumOrARefusedBeginningBuildsNothing) {
  TfmFNOperation2& page = Page<TfmFNOperation2>();
  Type("edtSumm1", "5");
  Type("edtSumm2", "5");
  Click("btnFNBeginCorrectionReceipt");
  Click("btnFNBuildCorrectionReceipt2");
  ASSERT_EQ(Result(), "(0) Ошибок нет");
  ASSERT_FALSE(page.Memo->toPlainText().isEmpty());

  // A sum that does not parse: its box, nothing sent, the memo cleared.
  Type("edtSumm9", "x");
  Dev().ClearReceived();
  Click("btnFNBuildCorrectionReceipt3");
  std::vector<TBox> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Некорректное значение в поле\r\n\"Summ9\"");
  EXPECT_TRUE(Dev().Received().empty());
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());
  EXPECT_TRUE(page.btnFNBuildCorrectionReceipt3->isEnabled());
  // An emptied one as well.
  Type("edtSumm9", "");
  Click("btnFNBuildCorrectionReceipt2");
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Некорректное значение в поле\r\n\"Summ9\"");
  EXPECT_EQ(Count(0xFF4A), 0);
  // With the basis: checked before the receipt is begun, so that the next
  // try does not meet a receipt left open.
  for (const char* button : {"btnCorrectionReceiptWithTags", "btnCorrectionReceiptWithTags3"}) {
    SCOPED_TRACE(button);
    Dev().ClearReceived();
    Click(button);
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Некорректное значение в поле\r\n\"Summ9\"");
    EXPECT_TRUE(Dev().Received().empty());
  }
  Type("edtSumm9", "0");
  Click("btnCorrectionReceiptWithTags");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Count(0xFF4A), 1);
  Dev().ClearReceived();

  // The beginning refused: no basis, no receipt, nothing shown.
  Refuse(0xFF35, 0x02);
  Click("btnCorrectionReceiptWithTags");
  EXPECT_EQ(Result().left(3), "(2)");
  EXPECT_EQ(Count(0xFF0C), 0);
  EXPECT_EQ(Count(0xFF4A), 0);
  // The basis refused: no receipt.
  Restore(0xFF35);
  Refuse(0xFF0C, 0x02);
  Click("btnCorrectionReceiptWithTags3");
  EXPECT_EQ(Result().left(3), "(2)");
  EXPECT_EQ(Count(0xFF0C), 1);
  EXPECT_EQ(Count(0xFF77), 0);
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());
  EXPECT_TRUE(page.btnCorrectionReceiptWithTags3->isEnabled());
  NoBoxes();

  // The wheel moves the fields by a tenth of its delta, within the range.
  Main().resize(800, 400);
  QScrollBar* bar = page.scrlbx1->verticalScrollBar();
  ASSERT_TRUE(PumpUntil([&] { return bar->maximum() > 24; }));
  bar->setValue(0);
  auto wheel = [&](int Delta) {
    const QPointF at(10, 10);
    QWheelEvent e(at, page.scrlbx1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, Delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.scrlbx1->viewport(), &e);
    return e.isAccepted();
  };
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(bar->value(), 12);
  wheel(-240);
  EXPECT_EQ(bar->value(), 36);
  wheel(1200);
  EXPECT_EQ(bar->value(), 0);
  wheel(-120000);
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace fncorrectionpagetest
