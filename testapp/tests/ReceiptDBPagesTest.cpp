// The pages "БД чеков" and "Контрольная лента" against a shift the driver's
// receipt journal wrote while the emulator made it (its opening and three
// receipts): one document found, shown and printed again, the shift printed
// as a control tape and its sums listed, an empty shift, a stop, a missing
// file and a serial number that would leave the folder.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "foundation/FormatSettings.h"
#include "platform/testing/TestSupport.h"
#include "testapp/fmuDB.h"
#include "testapp/fmuDBSession.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace receiptdbpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velprobetest::Join;
using velprobetest::MemoLines;

const char* const kOk = "(0) Ошибок нет";
const std::string kSerial = "9999078900012345";

struct TReceipt {
  int CheckType;  // of the FN item: 1 income, 2 its return, 3 expense
  Currency Price;
  const char* Name;
  const char* Kind;  // as the sum list names it
  const char* Total;
  int FDNumber = 0;
};

class ReceiptDBPages : public velprobetest::TVelprobeTest {
 protected:
  // The program on the emulator, the shift journaled: its opening and the
  // three receipts, each with its number and its time as the journal has
  // them.
  void Open() {
    StartMain();
    UseEmulator();
    State([](DeviceState& s) { s.cash.cash = 100000000; });
    TDriver& d = Driver();
    ASSERT_EQ(d.OpenSession(), 0) << d.Get_ResultCodeDescription();
    d.WaitForPrinting();
    ASSERT_EQ(d.FNGetStatus(), 0);
    FOpening = d.Get_DocumentNumber();
    for (TReceipt& r : FReceipts) {
      d.Set_CheckType(r.CheckType);
      d.Set_StringForPrinting(r.Name);
      d.Set_Price(r.Price);
      d.Set_Quantity(1);
      d.Set_Tax1(1);
      d.Set_Department(1);
      d.Set_Summ1Enabled(VARIANT_FALSE);
      d.Set_TaxValueEnabled(VARIANT_FALSE);
      ASSERT_EQ(d.FNOperation(), 0) << d.Get_ResultCodeDescription();
      d.Set_StringForPrinting("");
      d.Set_Summ1(r.Price);
      for (auto set : {&TDriver::Set_Summ2, &TDriver::Set_Summ3, &TDriver::Set_Summ4}) (d.*set)(0);
      d.Set_RoundingSumm(0);
      d.Set_TaxType(1);
      ASSERT_EQ(d.FNCloseCheckEx(), 0) << d.Get_ResultCodeDescription();
      d.WaitForPrinting();
      r.FDNumber = d.Get_DocumentNumber();
    }
    // The journal's file of this FN, in its default folder.
    FFile =
        velkor::testing::Root() + "/data/common/Korvath/Ostvel/Documents/DB/FS" + kSerial + ".db";
    Dev().ClearReceived();
  }
  // The stored text of document Number, as "БД чеков" shows it.
  std::vector<std::string> StoredText(int Number) {
    FindDocument(Number);
    return MemoLines(FDB->Memo);
  }
  // "Найти документ" of "БД чеков", which is left shown.
  void FindDocument(int Number) {
    FDB = &ShowPage<TfmDB>();
    Type("edtDocumentNumber", QString::number(Number));
    Click("btnDBFindDocument");
  }
  std::vector<std::string> PaperSince(size_t From) {
    const std::vector<std::string> all = Dev().State().cash.paper;
    return {all.begin() + static_cast<long>(std::min(From, all.size())), all.end()};
  }
  std::vector<uint16_t> Codes() {
    std::vector<uint16_t> codes;
    for (const std::string& c : Dev().Received()) codes.push_back(EmulatorDevice::CodeOf(c));
    return codes;
  }
  // A field of "БД чеков".
  QString DBText(const char* Name) { return FDB->findChild<QLineEdit*>(Name)->text(); }

  TfmDB* FDB = nullptr;
  int FOpening = 0;
  std::vector<TReceipt> FReceipts{
      {1, 1002500, "Товар А", "ПРИХОД", "ИТОГ =100,25"},
      {3, 500000, "Товар Б", "РАСХОД", "ИТОГ =50,00"},
      {2, 71000, "Товар В", "ВОЗВРАТ ПРИХОДА", "ИТОГ =7,10"},
  };
  std::string FFile;
};

TEST_F(ReceiptDBPages, OneDocumentFoundShownAndPrinted) {
  Open();
  auto& page = ShowPage<TfmDB>();
  FDB = &page;
  ASSERT_TRUE(std::filesystem::exists(FFile)) << FFile;

  // The second receipt: its sign, time, shift, sum and text; the FN's
  // serial read from the device, the folder the journal's own.
  Type("edtDocumentNumber", QString::number(FReceipts[1].FDNumber));
  Click("btnDBFindDocument");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Driver().Get_SerialNumber(), kSerial);
  EXPECT_FALSE(DBText("edtFiscalSign").isEmpty());
  EXPECT_EQ(DBText("edtFiscalSign").toStdString(), Driver().Get_FiscalSignAsString());
  EXPECT_EQ(DBText("edtDateTime").toStdString(),
            DateTimeToStr(Driver().Get_Date() + Driver().Get_Time()));
  EXPECT_EQ(DBText("edtSessionNumber"), "1");
  EXPECT_EQ(DBText("edtSumm"), "50");
  const std::vector<std::string> text = MemoLines(page.Memo);
  EXPECT_GT(text.size(), 3u);
  EXPECT_NE(Join(text).find("Товар Б"), std::string::npos) << Join(text);
  EXPECT_EQ(Join(text).find('\r'), std::string::npos);
  for (QLineEdit* e : {page.edtFiscalSign, page.edtDateTime, page.edtSessionNumber, page.edtSumm})
    EXPECT_TRUE(e->isReadOnly());
  Screenshot("fmDB");

  // A sum with kopecks in the user's format.
  Type("edtDocumentNumber", QString::number(FReceipts[0].FDNumber));
  Click("btnDBFindDocument");
  EXPECT_EQ(DBText("edtSumm"), "100,25");

  // Printed again: the stored lines on the paper, the fiscal QR code, the
  // document finished; only the sign and the time shown.
  Dev().ClearReceived();
  const size_t paper = Dev().State().cash.paper.size();
  Type("edtDocumentNumber", QString::number(FReceipts[2].FDNumber));
  Click("btnDBFindDocumentDBPrintDocument");
  EXPECT_EQ(Result(), kOk);
  EXPECT_FALSE(DBText("edtFiscalSign").isEmpty());
  EXPECT_FALSE(DBText("edtDateTime").isEmpty());
  EXPECT_TRUE(DBText("edtSessionNumber").isEmpty());
  EXPECT_TRUE(DBText("edtSumm").isEmpty());
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());
  const std::vector<std::string> printed = PaperSince(paper);
  EXPECT_NE(Join(printed).find("Товар В"), std::string::npos) << Join(printed);
  EXPECT_EQ(Codes().back(), 0x53);

  // Not in the file: the driver's -41, the fields emptied.
  Type("edtDocumentNumber", "999");
  Click("btnDBFindDocument");
  EXPECT_EQ(Result(), "(-41) Документ не найден");
  EXPECT_TRUE(DBText("edtFiscalSign").isEmpty());
  EXPECT_TRUE(DBText("edtDateTime").isEmpty());
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());

  // A folder without the file: -40 naming the file, a delimiter added.
  const std::string empty = velkor::testing::MakeTempDir("nodb");
  Type("edtDBFilePath", QString::fromStdString(empty));
  Type("edtDocumentNumber", QString::number(FReceipts[1].FDNumber));
  Click("btnDBFindDocument");
  EXPECT_EQ(Result().toStdString(), "(-40) Файл не найден " + empty + "/FS" + kSerial + ".db");

  // A serial number that would leave the folder: refused before anything
  // is opened or sent.
  Type("edtDBFilePath", "");
  Type("edtSerialNumber", "../1");
  Dev().ClearReceived();
  for (const char* button : {"btnDBFindDocument", "btnDBFindDocumentDBPrintDocument"}) {
    SCOPED_TRACE(button);
    Click(button);
    EXPECT_EQ(Result(), "(-9) Неверное значение свойства SerialNumber.");
    EXPECT_TRUE(DBText("edtFiscalSign").isEmpty());
  }
  EXPECT_TRUE(Dev().Received().empty());
  NoBoxes();
}

TEST_F(ReceiptDBPages, TheShiftsSumsAndItsControlTape) {
  Open();
  // The texts as stored, read first through the other page.
  std::vector<std::vector<std::string>> stored{StoredText(FOpening)};
  for (const TReceipt& r : FReceipts) stored.push_back(StoredText(r.FDNumber));
  for (const auto& t : stored) ASSERT_GT(t.size(), 1u);

  auto& page = ShowPage<TfmDBSession>();
  EXPECT_FALSE(page.btnStopPrintKL->isEnabled());

  // The sums: a block a receipt, the opening counted without lines; the
  // walk's final -41 is no error; the window held meanwhile.
  EXPECT_TRUE(ClickLocked("btn1"));
  EXPECT_EQ(Result(), kOk);
  std::vector<std::string> expected;
  for (const TReceipt& r : FReceipts) {
    FindDocument(r.FDNumber);
    const std::string when = DBText("edtDateTime").toStdString();
    expected.insert(expected.end(), {"СМЕНА 1/ФД " + std::to_string(r.FDNumber),
                                     when + "  КАССОВЫЙ ЧЕК/" + r.Kind, r.Total, ""});
  }
  ShowPage<TfmDBSession>();
  EXPECT_EQ(MemoLines(page.Memo), expected);
  EXPECT_FALSE(page.btnStopPrintKL->isEnabled());
  EXPECT_TRUE(page.btn1->isEnabled());
  NoBoxes();
  Screenshot("fmDBSession");

  // The control tape: each stored text, each followed by a feed of two
  // lines, then one end of the document.
  Dev().ClearReceived();
  const size_t paper = Dev().State().cash.paper.size();
  EXPECT_TRUE(ClickLocked("btnDBPrintKL"));
  EXPECT_EQ(Result(), kOk);
  NoBoxes();
  const std::vector<std::string> feeds = CommandsOf(0x29);
  ASSERT_EQ(feeds.size(), 4u);
  for (const std::string& f : feeds) EXPECT_EQ(static_cast<uint8_t>(f.back()), 2);
  const std::vector<uint16_t> codes = Codes();
  EXPECT_EQ(Count(0x53), 1);
  EXPECT_EQ(codes.back(), 0x53);
  // Something is printed before each feed, nothing between the last feed
  // and the end.
  size_t feed = 0;
  bool printedBefore = false;
  for (uint16_t c : codes) {
    if (c == 0x29) {
      EXPECT_TRUE(printedBefore) << "feed " << feed;
      printedBefore = false;
      ++feed;
    } else if (c != 0x53 && c != 0x10 && c != 0x11) {
      printedBefore = true;
    }
  }
  EXPECT_FALSE(printedBefore);
  // The paper shows the four texts in their order.
  const std::vector<std::string> printed = PaperSince(paper);
  size_t at = 0;
  for (const auto& t : stored)
    for (const std::string& line : t) {
      if (line.empty()) continue;
      auto it = std::find(printed.begin() + at, printed.end(), line);
      ASSERT_NE(it, printed.end()) << line << "\n" << Join(printed);
      at = static_cast<size_t>(it - printed.begin()) + 1;
    }

  // An empty shift: the message, nothing printed or finished, no error.
  Type("edtSessionNumber", "2");
  Dev().ClearReceived();
  for (const char* button : {"btnDBPrintKL", "btn1"}) {
    SCOPED_TRACE(button);
    Click(button);
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Нет найденных документов");
    EXPECT_EQ(Result(), kOk);
  }
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());
  EXPECT_EQ(Count(0x29), 0);
  EXPECT_EQ(Count(0x53), 0);
}

TEST_F(ReceiptDBPages, AStopAndTheFailingQueries) {
  Open();
  auto& page = ShowPage<TfmDBSession>();

  // "Прервать" once the first receipt is fed: the walk ends after it and
  // what was printed is finished.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &page, [&] {
    if (page.btnStopPrintKL->isEnabled() && Count(0x29) >= 1) {
      timer.stop();
      Click("btnStopPrintKL");
    }
  });
  timer.start(0);
  Dev().ClearReceived();
  Click("btnDBPrintKL");
  EXPECT_EQ(Count(0x29), 1);
  EXPECT_EQ(Count(0x53), 1);
  EXPECT_FALSE(page.btnStopPrintKL->isEnabled());
  NoBoxes();

  // The same stop in the sum list: the opening is counted, no line is made.
  timer.start(0);
  Click("btn1");
  EXPECT_TRUE(page.Memo->toPlainText().isEmpty());
  NoBoxes();

  // A missing file ends both at the query, without the message.
  const std::string empty = velkor::testing::MakeTempDir("nodb");
  Type("edtDBFilePath", QString::fromStdString(empty));
  for (const char* button : {"btnDBPrintKL", "btn1"}) {
    SCOPED_TRACE(button);
    Click(button);
    EXPECT_EQ(Result().toStdString(), "(-40) Файл не найден " + empty + "/FS" + kSerial + ".db");
  }
  NoBoxes();

  // A serial number that would leave the folder: -9, nothing opened,
  // nothing sent.
  Type("edtDBFilePath", "");
  Type("edtSerialNumber", "../1");
  Dev().ClearReceived();
  for (const char* button : {"btnDBPrintKL", "btn1"}) {
    SCOPED_TRACE(button);
    Click(button);
    EXPECT_EQ(Result(), "(-9) Неверное значение свойства SerialNumber.");
  }
  EXPECT_TRUE(Dev().Received().empty());
  NoBoxes();
  EXPECT_TRUE(page.btnDBPrintKL->isEnabled());
  EXPECT_FALSE(page.btnStopPrintKL->isEnabled());
}

}  // namespace
}  // namespace receiptdbpagestest
