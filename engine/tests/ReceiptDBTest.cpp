// Stored documents of the receipt journal found, walked and printed again
// with their fiscal QR code, against the emulated cash register over a pty in
// both frame protocols; the database files are made by the sqlite3 program.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorGraphics.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineSeamsSetUp.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverTypes.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "services/base/DBReceiptFileParams.h"
#include "services/base/tests/RecDBTestSupport.h"

namespace {

using velkor::emu::DeviceState;

class ReceiptDBTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override {
    Connect();
    serial = emu.Device().State().fn.serial;
    folder = velkor::testing::MakeTempDir("db");
    ASSERT_EQ(recdbtest::Sqlite(folder + "/FS" + serial + ".db", recdbtest::kFixture), "");
    P.DBFilePath = folder;
    P.SerialNumber = "";
    TRegistry(GetRegRootKey(GetStorageType())).DeleteKey(kDBPluginKey);
  }

  // FN commands of that sub-code the device got.
  size_t SentFN(uint8_t SubCode) {
    size_t n = 0;
    for (const auto& c : Sent(0xFF))
      if (c.size() > 1 && static_cast<uint8_t>(c[1]) == SubCode) ++n;
    return n;
  }
  void ClearPaper() {
    emu.Device().WithState([](DeviceState& s) {
      s.cash.paper.clear();
      s.graphics.rows.clear();
    });
    emu.Device().ClearReceived();
  }
  std::vector<std::string> Paper() { return emu.Device().State().cash.paper; }
  std::vector<std::string> Symbols() {
    const std::string png = velkor::testing::MakeTempDir("paper") + "/roll.png";
    EXPECT_TRUE(velkor::emu::WritePaperPng(emu.Device().State(), png));
    return velkor::emu::Zbar(png);
  }
  void ExpectResult(int32_t Code, const std::string& Text) {
    EXPECT_EQ(P.ResultCode, Code);
    EXPECT_EQ(P.ResultCodeDescription, Text);
  }

  std::string serial;
  std::string folder;
};

INSTANTIATE_TEST_SUITE_P(Protocols, ReceiptDBTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(ReceiptDBTest, FindDocumentFillsThePropertiesFromTheFNsFile) {
  P.DocumentNumber = 12;
  ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
  // The FN's number was read first, once.
  EXPECT_EQ(SentFN(0x02), 1u);
  EXPECT_EQ(P.SerialNumber, serial);
  EXPECT_EQ(P.StringForPrinting, "ЧЕК\r\nИТОГ =12.34\r\n");
  EXPECT_EQ(static_cast<uint32_t>(P.FiscalSign), 4275878552u);
  // Stored 86400: one day after the 01:00 base.
  EXPECT_EQ(P.FECRDate, EncodeDate(1970, 1, 2));
  EXPECT_NEAR(P.FECRTime, EncodeTime(1, 0, 0, 0), 1e-9);
  EXPECT_EQ(P.SessionNumber, 7);
  EXPECT_EQ(P.DBDocType, 1);
  EXPECT_EQ(P.DocumentNumber, 12);
  EXPECT_EQ(P.Summ1, 12.34 * kCurrencyScale);
  ExpectResult(0, "Ошибок нет");

  // Known now: no second read.
  emu.Device().ClearReceived();
  P.DocumentNumber = 13;
  ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
  EXPECT_TRUE(emu.Device().Received().empty());
  EXPECT_EQ(P.Summ1, 30000000LL * kCurrencyScale);

  P.DocumentNumber = 99;
  EXPECT_EQ(P.DBFindDocument(), -41);
  ExpectResult(-41, "Документ не найден");
  EXPECT_EQ(P.DocumentNumber, 99);
}

TEST_P(ReceiptDBTest, TheRegistersNumberInSerialNumberLooksInTheCurrentFNsFile) {
  // Each leaves the register's own number in SerialNumber.
  const struct {
    const char* Name;
    int32_t (*Read)(TFiscalPrinter&);
  } reads[] = {
      {"Connect",
       [](TFiscalPrinter& P) {
         P.Disconnect();
         return P.Connect();
       }},
      {"GetECRStatus", [](TFiscalPrinter& P) { return P.GetECRStatus(); }},
      {"ReadSerialNumber", [](TFiscalPrinter& P) { return P.ReadSerialNumber(); }},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.Name);
    ASSERT_EQ(read.Read(P), 0) << P.ResultCodeDescription;
    ASSERT_FALSE(P.SerialNumber.empty());
    ASSERT_NE(P.SerialNumber, serial);
    const std::string registerNumber = P.SerialNumber;
    P.DocumentNumber = 12;
    ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.SerialNumber, serial);
    EXPECT_EQ(P.Summ1, 12.34 * kCurrencyScale);

    P.SerialNumber = registerNumber;
    P.SessionNumber = 7;
    ASSERT_EQ(P.DBQueryDocumentsInSession(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.DBGetNextDocument(), 0);
  }
}

TEST_P(ReceiptDBTest, TheFileNameComesFromSixteenDigitsOnly) {
  // A short number is padded, in a folder given without a delimiter.
  ASSERT_EQ(recdbtest::Sqlite(folder + "/FS0000000000001234.db", recdbtest::kFixture), "");
  P.SerialNumber = "1234";
  P.DocumentNumber = 11;
  ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.DBDocType, 5);

  // Text that would leave the folder, or any other non-digit, is refused
  // before anything is opened or sent.
  for (const char* bad : {"../../../../tmp/x", "12345678/0123456", "1234 ", "ФН12"}) {
    SCOPED_TRACE(bad);
    emu.Device().ClearReceived();
    P.SerialNumber = bad;
    EXPECT_EQ(P.DBFindDocument(), -9);
    ExpectResult(-9, "Неверное значение свойства SerialNumber.");
    EXPECT_EQ(P.DBQueryDocumentsInSession(), -9);
    EXPECT_TRUE(emu.Device().Received().empty());
  }

  // A file that is no database: the walk and the lookup fail with SQLite's
  // text, not as a document that is not there.
  std::ofstream(folder + "/FS0000000000000088.db") << std::string(4096, 'x');
  P.SerialNumber = "88";
  EXPECT_EQ(P.DBQueryDocumentsInSession(), -8);
  ExpectResult(-8, "SQLite3 error: file is not a database");
  EXPECT_EQ(P.DBGetNextDocument(), -41);
  EXPECT_EQ(P.DBFindDocument(), -8);
  ExpectResult(-8, "SQLite3 error: file is not a database");

  // A missing file: -40 with its path.
  P.SerialNumber = "0000000000000077";
  EXPECT_EQ(P.DBFindDocument(), -40);
  ExpectResult(-40, "Файл не найден " + folder + "/FS0000000000000077.db");
  EXPECT_EQ(P.DBQueryDocumentsInSession(), -40);
  ExpectResult(-40, "Файл не найден " + folder + "/FS0000000000000077.db");
}

TEST_P(ReceiptDBTest, AnEmptyFolderIsTheJournalsOne) {
  P.DBFilePath = "";
  P.DocumentNumber = 12;
  const std::string fallback =
      "Файл не найден " + GetCommonBrenvikPath() + "Documents/DB/FS" + serial + ".db";
  // No settings, and settings whose folder is empty: the default folder.
  EXPECT_EQ(P.DBFindDocument(), -40);
  ExpectResult(-40, fallback);
  TRegistry reg(GetRegRootKey(GetStorageType()));
  ASSERT_TRUE(reg.OpenKey(kDBPluginKey, true));
  reg.WriteInteger("EnabledDB", 1);
  EXPECT_EQ(P.DBFindDocument(), -40);
  ExpectResult(-40, fallback);

  TDBReceiptFileParams params;
  params.FilePathDB = folder + "/";
  params.Save();
  ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.DocumentNumber, 12);
}

TEST_P(ReceiptDBTest, ShiftWalkGivesItsRowsThenNotFoundEveryTime) {
  EXPECT_EQ(P.DBGetNextDocument(), -41);
  ExpectResult(-41, "Документ не найден");

  P.SessionNumber = 7;
  ASSERT_EQ(P.DBQueryDocumentsInSession(), 0) << P.ResultCodeDescription;
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;
  while (P.DBGetNextDocument() == 0) {
    numbers.push_back(P.DocumentNumber);
    texts.push_back(P.StringForPrinting);
    EXPECT_EQ(P.SessionNumber, 7);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 11, 12, 0}));
  EXPECT_EQ(texts.front(), "НЕФИСКАЛЬНЫЙ\r\n");
  // The last document's values stay; -41 again.
  EXPECT_EQ(P.DBGetNextDocument(), -41);
  ExpectResult(-41, "Документ не найден");
  EXPECT_EQ(P.StringForPrinting, "ЕЩЁ НЕФИСКАЛЬНЫЙ");
  EXPECT_NEAR(P.FECRTime, EncodeTime(3, 0, 0, 0), 1e-9);

  // A lookup in between leaves a running walk alone.
  ASSERT_EQ(P.DBQueryDocumentsInSession(), 0);
  ASSERT_EQ(P.DBGetNextDocument(), 0);
  P.DocumentNumber = 13;
  ASSERT_EQ(P.DBFindDocument(), 0);
  ASSERT_EQ(P.DBGetNextDocument(), 0);
  EXPECT_EQ(P.DocumentNumber, 11);

  // The next shift's document printed: its text, nothing finished.
  P.SessionNumber = 8;
  ASSERT_EQ(P.DBQueryDocumentsInSession(), 0);
  ClearPaper();
  ASSERT_EQ(P.DBPrintNextDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Paper(), std::vector<std::string>{"ВТОРАЯ СМЕНА"});
  EXPECT_TRUE(Sent(0x53).empty());
  EXPECT_TRUE(Sent(0xDE).empty());
  EXPECT_EQ(P.DBPrintNextDocument(), -41);
}

TEST_P(ReceiptDBTest, PrintDocumentAddsTheFiscalQRCodeToReceiptsOnly) {
  ClearPaper();
  P.DocumentNumber = 12;
  P.FinishDocumentMode = 0;
  ASSERT_EQ(P.DBPrintDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Paper(), (std::vector<std::string>{"ЧЕК", "ИТОГ =12.34", "КОНЕЦ ДОКУМЕНТА"}));
  const std::string qr = "t=19700102T0100&s=12.34&fn=" + serial + "&i=12&fp=4275878552&n=1";
  EXPECT_EQ(P.BarCode, qr);
  EXPECT_EQ(Symbols(), std::vector<std::string>{qr});
  EXPECT_EQ(P.StringForPrinting, "ЧЕК\r\nИТОГ =12.34\r\n");
  const auto print = Sent(0xDE);
  ASSERT_EQ(print.size(), 1u);
  // QR code; version auto, dot size 5, correction level 2; centred.
  EXPECT_EQ(enginetest::Hex(print[0].substr(5)),
            enginetest::Hex(velkor::emu::B({3}) + velkor::emu::Le(qr.size(), 2) +
                            velkor::emu::B({0, 0, 0, 5, 0, 2, 1})));
  ASSERT_FALSE(emu.Device().Received().empty());
  EXPECT_EQ(static_cast<uint8_t>(emu.Device().Received().back()[0]), 0x53);

  // A shift report: its text and the finish, no code.
  ClearPaper();
  P.DocumentNumber = 11;
  ASSERT_EQ(P.DBPrintDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Paper(), (std::vector<std::string>{"ОТКРЫТИЕ СМЕНЫ", "КОНЕЦ ДОКУМЕНТА"}));
  EXPECT_TRUE(Symbols().empty());
  EXPECT_TRUE(Sent(0xDD).empty());
  EXPECT_EQ(Sent(0x53).size(), 1u);

  // The operation sign of each receipt type.
  const struct {
    int32_t Number;
    int Sign;
  } types[] = {{22, 3}, {23, 2}, {24, 4}, {101, 1}, {102, 3}, {103, 2}, {104, 4}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.Number);
    P.DocumentNumber = t.Number;
    ASSERT_EQ(P.DBPrintDocument(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.BarCode.substr(P.BarCode.size() - 4), "&n=" + std::to_string(t.Sign));
  }

  // A failing line ends it there, the whole text back in place.
  const auto print2F = emu.Device().GetHandler(0x2F);
  emu.Device().SetHandler(0x2F, [](const std::string& c, DeviceState&) {
    return velkor::emu::EmulatorDevice::Answer(c, 0x6B);
  });
  ClearPaper();
  P.DocumentNumber = 12;
  EXPECT_EQ(P.DBPrintDocument(), 0x6B);
  EXPECT_EQ(Sent(0x2F).size(), 1u);
  EXPECT_TRUE(Sent(0xDE).empty());
  EXPECT_TRUE(Sent(0x53).empty());
  EXPECT_EQ(P.StringForPrinting, "ЧЕК\r\nИТОГ =12.34\r\n");
  emu.Device().SetHandler(0x2F, print2F);

  // A missing document prints nothing.
  ClearPaper();
  P.DocumentNumber = 98;
  EXPECT_EQ(P.DBPrintDocument(), -41);
  EXPECT_TRUE(emu.Device().Received().empty());
}

}  // namespace
