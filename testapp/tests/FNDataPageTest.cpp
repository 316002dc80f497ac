// The page "Данные" of the FN service against the emulator: the document
// list read on its worker (whole, stopped midway, the window closed while it
// reads), TLV data typed as hexadecimal text sent to the FN and a document
// read back as TLV blocks.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <string>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFNData.h"
#include "testapp/fmuSelectFNDocumentRange.h"
#include "testapp/tests/VelprobeTestSupport.h"

namespace fndatapagetest {
namespace {

namespace ut = velkor::ui::testing;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

std::string Le(uint64_t Value, int Size) {
  std::string s;
  for (int i = 0; i < Size; ++i) s += static_cast<char>((Value >> (8 * i)) & 0xFF);
  return s;
}

class FNDataPage : public velprobetest::TPumpedVelprobeTest {
 protected:
  TfmFNData& Open() {
    StartMain();
    UseEmulator();
    State([](DeviceState& s) {
      velkor::emu::MakeFreshFN(s);
      // A refund receipt of 123.45, a session closing, an operator's
      // confirmation (no date or sum of its own).
      velkor::emu::FormFNDocument(s, velkor::emu::kDocReceipt,
                                  std::string(1, '\x02') + Le(12345, 5), "");
      velkor::emu::FormFNDocument(s, velkor::emu::kDocSessionClose, Le(4, 2) + std::string(6, '\0'),
                                  "");
      velkor::emu::FormFNDocument(s, 7, std::string(6, '\0'), "");
    });
    return ShowPage<TfmFNData>();
  }
  // FF0Ah answers slowly, and counts the documents asked for.
  std::shared_ptr<std::atomic<int>> SlowFind(int DelayMs) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    Dev().SetHandler(
        0xFF0A, [normal = Normal(0xFF0A), seen, DelayMs](const std::string& c, DeviceState& s) {
          ++*seen;
          QThread::msleep(static_cast<unsigned long>(DelayMs));
          return normal(c, s);
        });
    return seen;
  }
  void UpdateList() {
    ut::WhenModal("fmSelectFNDocumentRange", [](QWidget& form) {
      EXPECT_EQ(ut::Control<QLabel>(form, "lblFNInfo")->text(), "В ФН доступно 3 документов");
      ut::Control<QPushButton>(form, "btnOK")->click();
    });
    Click("btnUpdateDocuments");
  }
};

TEST_F(FNDataPage, ListReadWholeStoppedAndClosedMeanwhile) {
  TfmFNData& page = Open();
  EXPECT_EQ(Text("lblDocs"), "Документы ФН:");
  EXPECT_TRUE(page.chbShowTag->isChecked());
  Screenshot("fmFNData");

  // Whole: three rows, the first selected and its text in the memo.
  UpdateList();
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  QTreeWidget* list = page.lvDocuments;
  ASSERT_EQ(list->topLevelItemCount(), 3);
  const QTreeWidgetItem* receipt = list->topLevelItem(0);
  EXPECT_EQ(receipt->text(0), "1");
  EXPECT_EQ(receipt->text(2), "чек возвр. прихода");
  // The decimal comma every page shows; the date whole in its column.
  EXPECT_EQ(receipt->text(3), "123,45");
  EXPECT_EQ(receipt->text(1).size(), 19);
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
  EXPECT_GE(list->columnWidth(1),
            list->fontMetrics().horizontalAdvance(receipt->text(1)) + 2 * margin);
  const QTreeWidgetItem* closing = list->topLevelItem(1);
  EXPECT_EQ(closing->text(2), "закр. смены №4");
  EXPECT_EQ(closing->text(3), "-");
  // Not the previous document's date and sum.
  const QTreeWidgetItem* confirmation = list->topLevelItem(2);
  EXPECT_EQ(confirmation->text(2), "подтв. оператора");
  EXPECT_EQ(confirmation->text(1), "-");
  EXPECT_EQ(confirmation->text(3), "-");
  EXPECT_EQ(confirmation->text(4), "-");
  EXPECT_NE(receipt->text(4), closing->text(4));
  EXPECT_EQ(list->currentItem(), receipt);
  EXPECT_TRUE(receipt->isSelected());
  EXPECT_EQ(Text("edtDocumentNumber"), "1");
  EXPECT_FALSE(page.Memo->toPlainText().isEmpty());
  EXPECT_EQ(page.btnUpdateDocuments->text(), "Обновить список");
  EXPECT_EQ(Text("lblDocs"), "Документы ФН:");
  EXPECT_TRUE(page.btnReadTLVDoc->isEnabled());
  Screenshot("fmFNData_list");

  // "Прервать" during document 2: the reading ends after it, two rows.
  auto seen = SlowFind(300);
  UpdateList();
  EXPECT_TRUE(page.Reading());
  EXPECT_EQ(page.btnUpdateDocuments->text(), "Прервать");
  EXPECT_TRUE(page.btnUpdateDocuments->isEnabled());
  EXPECT_FALSE(page.btnReadTLVDoc->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return *seen >= 2; }));
  EXPECT_TRUE(PumpUntil([&] { return Text("lblDocs") == "Чтение 1/3"; }));
  Screenshot("fmFNData_reading");
  Click("btnUpdateDocuments");
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_TRUE(page.btnReadTLVDoc->isEnabled());

  // Refused at once: an empty list, the buttons back.
  Refuse(0xFF0A, 0x02);
  UpdateList();
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(page.btnReadTLVDoc->isEnabled());
  EXPECT_TRUE(page.btnUpdateDocuments->isEnabled());
  TakeBoxes();

  // Closed while it reads: the window waits for the worker.
  seen = SlowFind(200);
  UpdateList();
  ASSERT_TRUE(PumpUntil([&] { return *seen >= 1; }));
  CloseMain();
  const int asked = *seen;
  QTest::qWait(500);
  EXPECT_EQ(seen->load(), asked);
  EXPECT_LE(asked, 2);
}

TEST_F(FNDataPage, TlvTypedAsHexIsSentAndADocumentReadAsTlv) {
  TfmFNData& page = Open();
  // Tag 1192 of one byte, typed in small letters.
  page.Memo->setPlainText("a8 04 01 00 ff");
  // The tags go into the document the FN has begun (its registration).
  ASSERT_EQ(Dev().Execute(velprobetest::B({0xFF, 0x05, 30, 0, 0, 0})),
            velprobetest::B({0xFF, 0x05, 0}));
  Dev().ClearReceived();
  Click("btnFNSendTLV");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  const auto sent = CommandsOf(0xFF0C);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(sent[0].size() - 5), velprobetest::B({0xA8, 0x04, 0x01, 0x00, 0xFF}));
  NoBoxes();

  // A document as TLV: its type and length, then its blocks in hexadecimal.
  Type("edtDocumentNumber", "1");
  Click("btnFNRequestFiscalDocumentTLV");
  const QStringList head = page.Memo->toPlainText().split('\n');
  ASSERT_EQ(head.size(), 2);
  EXPECT_EQ(head[0], "Тип документа: 3");
  EXPECT_TRUE(head[1].startsWith("Длина док-та: "));
  const int length = head[1].mid(14).toInt();
  Click("btnReadFiscalDocumentTLV");
  const QString hex = page.Memo->toPlainText();
  EXPECT_TRUE(hex.endsWith(' '));
  EXPECT_EQ(hex.simplified().split(' ').size(), length);
  EXPECT_EQ(hex.left(6), hex.left(6).toUpper());
  // Read again past its end: nothing is shown.
  Click("btnReadFiscalDocumentTLV");
  EXPECT_EQ(Text("Memo"), "");
  NoBoxes();
}

}  // namespace
}  // namespace fndatapagetest
