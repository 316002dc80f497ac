// The receipt journal inside a real engine against the emulator over a pty:
// the documents it stores in the receipt database (read back with the
// sqlite3 program) and in the shift's text file, and the faults it must not
// hide.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorDeviceSetup.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"
#include "services/DBReceiptFilePlugin.h"
#include "services/base/tests/RecDBTestSupport.h"
#include "services/base/untRecDB.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

const bool kFactorySet = (SetDriverPluginsFactory(&CreateDriverPlugins), true);

using velkor::testing::ReadWholeFile;

// Today's part of a journal file name.
std::string Today() {
  int y = 0, m = 0, d = 0;
  DecodeDate(Date(), y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

const std::string kFNSerial = "9999078900012345";

// What the journal sent to the system's log.
std::vector<std::string> gSystemLog;

class Journal : public enginetest::TProtocolTest {
 protected:
  Journal() : logPath(velkor::testing::MakeTempDir("log") + "/engine.log") {
    (void)kFactorySet;
    gSystemLog.clear();
    TDBReceiptFilePlugin::SystemLogSeam = [](const std::string& Text) {
      gSystemLog.push_back(Text);
    };
    Logger()->SetFileName(logPath);
    Logger()->SetEnabled(true);
    const std::string root = velkor::testing::MakeTempDir("journal");
    params.FilePathDB = root + "/DB/";
    params.FilePathTxt = root + "/TXT/";
    params.Save();
  }

  std::string Log() { return AnsiToUnicode(enginetest::ReadFile(logPath), LogFileCodePage()); }

  // A registered register with its session open; the journal sees nothing
  // of the set-up.
  void Ready(const std::function<void(DeviceState&)>& Setup = {}) {
    Connect([&](DeviceState& s) {
      s.fn.lifeState = velkor::emu::kFNReady;
      // 576 dots of 16: 36 characters a line.
      s.cash.charWidth = 16;
      if (Setup) Setup(s);
    });
    servicestest::RegisterAndOpenSession(P);
    emu.Device().ClearReceived();
  }

  TDBReceiptFilePlugin& Plugin() {
    return *dynamic_cast<TDBReceiptFilePlugin*>(P.GetPlugins().GetItem(0).get());
  }
  // New settings, as the settings page saves them.
  void Apply(const std::function<void(TDBReceiptFileParams&)>& Change) {
    Change(params);
    params.Save();
    Plugin().SaveParams();
  }

  void Sell(const std::string& Name, double Price, double Quantity) {
    P.CheckType = 1;
    P.StringForPrinting = Name;
    P.Price = Price;
    P.Quantity = Quantity;
    P.Tax1 = 1;
    P.Department = 1;
    P.Summ1Enabled = false;
    ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  }
  void CloseCash(double Cash) {
    P.StringForPrinting = "";
    P.Summ1 = DoubleToCurrency(Cash);
    for (Currency* s : {&P.Summ2, &P.Summ3, &P.Summ4}) *s = 0;
    P.RoundingSumm = 0;
    P.TaxType = 1;
    ASSERT_EQ(P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;
    P.WaitForPrinting();
  }
  void PrintLines(const std::vector<std::string>& Lines) {
    for (const auto& line : Lines) {
      P.StringForPrinting = line;
      ASSERT_EQ(P.PrintString(), 0) << P.ResultCodeDescription;
    }
  }

  std::string DBFile() { return params.FilePathDB + "FS" + kFNSerial + ".db"; }
  // A fresh folder whose DB/ and TXT/ the journal writes from now on.
  std::string NewPlace() {
    const std::string root = velkor::testing::MakeTempDir("place");
    Apply([&](TDBReceiptFileParams& p) {
      p.FilePathDB = root + "/DB/";
      p.FilePathTxt = root + "/TXT/";
    });
    return root;
  }
  std::string Rows(const std::string& Columns) {
    return recdbtest::Sqlite(DBFile(), "SELECT " + Columns + " FROM receipts ORDER BY id;");
  }
  std::string TextFile(int Session) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "_%04d.txt", Session);
    return params.FilePathTxt + "FS" + kFNSerial + "_" + Today() + tail;
  }
  // The texts stored in the database, in order.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    const std::string rows = recdbtest::Sqlite(
        DBFile(),
        "SELECT replace(rectext, char(13,10), '|') || char(1) FROM receipts ORDER BY id;");
    std::string cur;
    for (char c : rows) {
      if (c == '\x01') {
        out.push_back(cur);
        cur.clear();
      } else if (c != '\n' || !cur.empty()) {
        cur += c;
      }
    }
    return out;
  }

  TDBReceiptFileParams params;
  std::string logPath;
};

// The device answers the close, then nothing: `Silent` from inside the close's
// handler, so that its own answer still goes.
void SilentAfter(EmulatorDevice& Device, uint16_t Code) {
  const auto own = Device.OwnHandler(Code);
  Device.SetHandler(Code, [own](const std::string& c, DeviceState& s) {
    velkor::emu::FallSilentAfter(s, 0);
    return own(c, s);
  });
}

TEST_P(Journal, AMadeCloseAnswersWithoutWaitingForALineThatDiedAfterIt) {
  struct TCase {
    const char* Name;
    uint16_t Code;
    bool FN;
    // Read after the close: none when the close's answer has the document.
    size_t Reads;
  };
  const TCase cases[] = {{"FN close", 0xFF45, true, 0}, {"classic close", 0x85, false, 1}};
  Ready();
  // A silent device is waited for 1 s a frame.
  P.UseCommandTimeout = true;
  P.FCommandTimeout = 1000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    P.StringForPrinting = "Хлеб";
    P.Price = 12;
    P.Quantity = 1;
    P.Department = 1;
    P.Tax1 = 1;
    if (c.FN) {
      Sell("Хлеб", 12, 1);
    } else {
      ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
    }
    SilentAfter(emu.Device(), c.Code);
    emu.Device().ClearReceived();
    P.StringForPrinting = "";
    P.Summ1 = DoubleToCurrency(12);
    for (Currency* s : {&P.Summ2, &P.Summ3, &P.Summ4}) *s = 0;
    P.RoundingSumm = 0;
    P.DiscountOnCheck = 0;
    P.TaxType = 1;
    EXPECT_EQ(c.FN ? P.FNCloseCheckEx() : P.CloseCheck(), 0) << P.ResultCodeDescription;
    const velkor::emu::FNDocument receipt = emu.Device().State().fn.documents.back();

    // The subtotal, the close, and the journal's reads: the first one the
    // device did not answer, in one try (the frames of one), ended them.
    std::vector<std::string> after = emu.Device().Received();
    ASSERT_GE(after.size(), 2u);
    after.erase(after.begin(), after.begin() + 2);
    std::vector<std::string> codes;
    for (const auto& command : after) codes.push_back(enginetest::Hex(command.substr(0, 2)));
    const std::set<std::string> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), c.Reads) << ::testing::PrintToString(codes);
    EXPECT_LE(codes.size(), static_cast<size_t>(emu.Device().State().fn.hostFrameTries))
        << ::testing::PrintToString(codes);

    // The receipt is stored all the same: whole from the FN close's answer,
    // without its number when it had to be read back.
    const std::string number = c.FN ? std::to_string(receipt.number) : "0";
    const std::string sign = c.FN ? std::to_string(receipt.fiscalSign) : "0";
    EXPECT_EQ(Rows("rectype, fdnumber, fiscalsign, summ"), "1|" + number + "|" + sign + "|1200\n");
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("ФД:" + number + " ФП:" + sign + "|"), std::string::npos)
        << Texts()[0];
    EXPECT_NE(Texts()[0].find("|ИТОГ"), std::string::npos) << Texts()[0];
    emu.Device().WithState([](DeviceState& s) { velkor::emu::FallSilentAfter(s, -1); });
    emu.Device().SetHandler(c.Code, emu.Device().OwnHandler(c.Code));
    if (!c.FN) {
      EXPECT_NE(Log().find("The device did not answer, the document is stored without what was "
                           "still to be read"),
                std::string::npos);
      // The line back, the next command's journal fills the number in.
      ASSERT_EQ(P.GetECRStatus(), 0) << P.ResultCodeDescription;
      const std::string filled = std::to_string(receipt.number);
      const std::string filledSign = std::to_string(receipt.fiscalSign);
      EXPECT_EQ(Rows("rectype, fdnumber, fiscalsign, summ"),
                "1|" + filled + "|" + filledSign + "|1200\n");
      ASSERT_EQ(Texts().size(), 1u);
      const std::string right = "ФД:" + filled + " ФП:" + filledSign;
      const std::string line =
          "|СНО:ОСН" + std::string(36 - 7 - journaltext::Length(right), ' ') + right + "|";
      EXPECT_NE(Texts()[0].find(line), std::string::npos) << Texts()[0];
    }
    std::filesystem::remove(DBFile());
    // The next case's receipt of the same total, its row the only one, is
    // not told from this one in the same minute.
    emu.Device().WithState([](DeviceState& s) { velkor::emu::MoveClock(s, 3600); });
  }
}

// A classic receipt of one item, a sale or its return, closed in cash; the
// close's result.
int32_t ClassicReceipt(TFiscalPrinter& T, double Price,
                       const std::function<void()>& BeforeClose = {}, bool Return = false) {
  T.StringForPrinting = "Хлеб";
  T.Price = Price;
  T.Quantity = 1;
  T.Department = 1;
  T.Tax1 = 1;
  if ((Return ? T.ReturnSale() : T.Sale()) != 0) return T.ResultCode;
  if (BeforeClose) BeforeClose();
  T.StringForPrinting = "";
  T.Summ1 = DoubleToCurrency(Price);
  for (Currency* s : {&T.Summ2, &T.Summ3, &T.Summ4}) *s = 0;
  T.DiscountOnCheck = 0;
  T.TaxType = 1;
  return T.CloseCheck();
}

TEST_P(Journal, ARowWithoutItsNumberNeverGetsAnotherTillsReceiptOfTheSameTotal) {
  struct TCase {
    const char* Name;
    // When the other till sells its receipt of the same total, after this
    // till's, whether that one is a return, and how many of another total
    // it sells then.
    int64_t Later;
    bool Return;
    int Others;
    // The row gets its own document; else it stays without, and the log says why.
    bool Own;
    const char* Why;
  };
  const TCase cases[] = {
      {"the same minute", 0, false, 0, false,
       "2 FN documents of its kind, total and time could be its own"},
      {"a return of the same total in the same minute", 0, true, 0, true, nullptr},
      {"an hour later", 3600, false, 0, true, nullptr},
      {"its own out of the documents read", 0, false, 7, false,
       "the FN's documents read do not reach back to its time"},
  };
  Ready();
  P.UseCommandTimeout = true;
  P.FCommandTimeout = 1000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // This till's close is made, and its line is gone before the read-back.
    ASSERT_EQ(ClassicReceipt(P, 12, [&] { SilentAfter(emu.Device(), 0x85); }), 0)
        << P.ResultCodeDescription;
    const velkor::emu::FNDocument own = emu.Device().State().fn.documents.back();
    ASSERT_EQ(Rows("fdnumber, summ"), "0|1200\n");
    emu.Device().WithState([](DeviceState& s) { velkor::emu::FallSilentAfter(s, -1); });
    emu.Device().SetHandler(0x85, emu.Device().OwnHandler(0x85));

    // Meanwhile another till sells on the same register.
    P.Disconnect();
    emu.Device().WithState([&](DeviceState& s) { velkor::emu::MoveClock(s, c.Later); });
    {
      TFiscalPrinter other;
      other.PluginsEnabled = false;
      other.Set_ComNumber(7);
      other.Set_ProtocolType(GetParam() == 2 ? 1 : 0);
      other.Set_Timeout(500);
      ASSERT_EQ(other.Connect(), 0) << other.ResultCodeDescription;
      ASSERT_EQ(ClassicReceipt(other, 12, {}, c.Return), 0) << other.ResultCodeDescription;
      for (int k = 0; k < c.Others; ++k)
        ASSERT_EQ(ClassicReceipt(other, 1), 0) << other.ResultCodeDescription;
      other.Disconnect();
    }
    // The other engine took the process's log over with its own settings.
    Logger()->SetFileName(logPath);
    Logger()->SetEnabled(true);

    // This till's line back: its row is its own receipt's or stays without.
    // (The other till's receipts after its own get rows of the FN's data.)
    ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
    if (c.Own) {
      EXPECT_EQ(recdbtest::Sqlite(DBFile(),
                                  "SELECT fdnumber, fiscalsign, summ FROM receipts "
                                  "WHERE data IS NULL ORDER BY id;"),
                std::to_string(own.number) + "|" + std::to_string(own.fiscalSign) + "|1200\n");
    } else {
      EXPECT_EQ(Rows("fdnumber, fiscalsign, summ"), "0|0|1200\n");
      ASSERT_EQ(Texts().size(), 1u);
      EXPECT_NE(Texts()[0].find("ФД:0 ФП:0|"), std::string::npos) << Texts()[0];
      EXPECT_NE(Log().find(std::string("stays without its fiscal number: ") + c.Why),
                std::string::npos);
    }
    std::filesystem::remove(DBFile());
    emu.Device().WithState([](DeviceState& s) { velkor::emu::MoveClock(s, 3600); });
  }
}

TEST_P(Journal, ASaleAtWidth36IsStoredAndWrittenAsTheGoldenFile) {
  Ready();
  Sell("Хлеб", 12, 1);
  CloseCash(20);
  const velkor::emu::FNDocument receipt = emu.Device().State().fn.documents.back();
  EXPECT_EQ(Rows("rectype, fdnumber, fiscalsign, summ, session, recinsession"),
            "1|" + std::to_string(receipt.number) + "|" + std::to_string(receipt.fiscalSign) +
                "|1200|1|1\n");
  const std::string golden =
      ReadWholeFile(std::string(VELKOR_SOURCE_DIR) + "/services/tests/golden/sale36.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(AnsiToUnicode(ReadWholeFile(TextFile(1)), CP_ACP), AnsiToUnicode(golden, CP_ACP));
  EXPECT_EQ(ReadWholeFile(TextFile(1)), golden);
  EXPECT_NE(Log().find("Write DB. OK " + DBFile()), std::string::npos);
  EXPECT_NE(Log().find("Write TextFile. OK " + TextFile(1)), std::string::npos);
}

TEST_P(Journal, AHiddenItemOpensTheReceiptWithoutLinesOfItsOwn) {
  Ready();
  Sell("//скрытый", 5, 1);
  Sell("Хлеб", 12, 1);
  CloseCash(17);
  const std::string text = Texts().at(0);
  EXPECT_NE(text.find("|КАССОВЫЙ ЧЕК/ПРИХОД|Хлеб, шт.|"), std::string::npos) << text;
  EXPECT_EQ(text.find("скрытый"), std::string::npos) << text;
  EXPECT_NE(text.find("|ИТОГ" + std::string(26, ' ') + "=17.00|"), std::string::npos) << text;
}

TEST_P(Journal, ATenPercentDiscountOnTheCheck) {
  Ready();
  P.StringForPrinting = "Сыр";
  P.Price = 123.45;
  P.Quantity = 1;
  P.Department = 1;
  P.Tax1 = 0;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  P.StringForPrinting = "";
  P.Summ1 = DoubleToCurrency(200);
  for (Currency* s : {&P.Summ2, &P.Summ3, &P.Summ4}) *s = 0;
  P.DiscountOnCheck = 10;
  ASSERT_EQ(P.CloseCheck(), 0) << P.ResultCodeDescription;
  P.WaitForPrinting();
  EXPECT_EQ(Rows("rectype, summ"), "1|11110\n");
  const std::string text = Texts().at(0);
  const auto line = [](const std::string& L, const std::string& R) {
    return "|" + L + std::string(36 - journaltext::Length(L) - journaltext::Length(R), ' ') + R +
           "|";
  };
  EXPECT_NE(text.find(line("ВСЕГО", "=123.45")), std::string::npos) << text;
  EXPECT_NE(text.find(line("СКИДКА 10.00 %", "=12.35")), std::string::npos) << text;
  EXPECT_NE(text.find(line("ИТОГ", "=111.10")), std::string::npos) << text;
}

TEST_P(Journal, PrintedLinesBeforeAnotherDocument) {
  Ready();
  // Before a cash in they are a document of their own.
  PrintLines({"СТРОКА ПЕРВАЯ", "СТРОКА ВТОРАЯ"});
  P.Summ1 = DoubleToCurrency(150);
  ASSERT_EQ(P.CashIncome(), 0) << P.ResultCodeDescription;
  P.WaitForPrinting();
  EXPECT_EQ(Rows("rectype, summ"), "14|0\n12|15000\n");
  // Neither has an FN document: both keep the device clock read for them.
  const std::string clock =
      std::to_string(EncodeUnixTime(EncodeDate(2026, 12, 15) + EncodeTime(12, 0, 0, 0)));
  EXPECT_EQ(Rows("recdatetime"), clock + "\n" + clock + "\n");
  std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "СТРОКА ПЕРВАЯ|СТРОКА ВТОРАЯ|");
  EXPECT_NE(texts[1].find("|ВНЕСЕНИЕ|"), std::string::npos) << texts[1];

  // Before a Z report they begin the closing report.
  std::filesystem::remove(DBFile());
  PrintLines({"СТРОКА ТРЕТЬЯ"});
  ASSERT_EQ(P.PrintReportWithCleaning(), 0) << P.ResultCodeDescription;
  P.WaitForPrinting();
  EXPECT_EQ(Rows("rectype, summ"), "6|0\n");
  texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("СТРОКА ТРЕТЬЯ|", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("|ЗАКРЫТИЕ СМЕНЫ|"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("|СМЕНА ЗАКРЫТА|"), std::string::npos) << texts[0];
}

TEST_P(Journal, ACancelledReceiptLeavesNothing) {
  Ready();
  Sell("Хлеб", 12, 1);
  ASSERT_EQ(P.CancelCheck(), 0) << P.ResultCodeDescription;
  EXPECT_FALSE(std::filesystem::exists(DBFile()));
  EXPECT_FALSE(std::filesystem::exists(TextFile(1)));
}

TEST_P(Journal, TheXReportShowsTheShiftRegisters) {
  Ready([](DeviceState& s) {
    s.operationRegisters[148] = 12;
    s.operationRegisters[144] = 2;
    s.cashRegisters[193] = 15000;
    s.cashRegisters[4144 + 4] = 0;
  });
  ASSERT_EQ(P.PrintReportWithoutCleaning(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Rows("rectype, fdnumber, summ"), "11|0|0\n");
  std::string block =
      "|ЧЕКОВ ПРИХОДА" + std::string(19, ' ') + "0012|0002" + std::string(25, ' ') + "=150.00|";
  const std::vector<std::string> names = {
      "НАЛИЧНЫМИ",          "БЕЗНАЛИЧНЫМИ",  "ПРЕДОПЛАТА",    "ПОСТОПЛАТА",
      "ВСТРЕЧНОЕ ПРЕДОСТ.", "ТИП ОПЛАТЫ 6",  "ТИП ОПЛАТЫ 7",  "ТИП ОПЛАТЫ 8",
      "ТИП ОПЛАТЫ 9",       "ТИП ОПЛАТЫ 10", "ТИП ОПЛАТЫ 11", "ТИП ОПЛАТЫ 12",
      "ТИП ОПЛАТЫ 13",      "ТИП ОПЛАТЫ 14", "ТИП ОПЛАТЫ 15", "ТИП ОПЛАТЫ 16"};
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string right = k == 0 ? "=150.00" : "=0.00";
    block += " " + names[k] + std::string(35 - journaltext::Length(names[k]) - right.size(), ' ') +
             right + "|";
  }
  block += "ЧЕКОВ РАСХОДА";
  const std::string text = Texts().at(0);
  EXPECT_NE(text.find("|СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ" + block), std::string::npos) << text;
  // The payments of types 5 to 16 are read by their two-byte numbers.
  bool extended = false;
  for (const auto& c : emu.Device().Received())
    if (c.size() == 7 && static_cast<uint8_t>(c[0]) == 0x1A &&
        c.substr(5) == velkor::emu::Le(4148, 2))
      extended = true;
  EXPECT_TRUE(extended);
}

TEST_P(Journal, SwitchedOffItSendsNothing) {
  Ready();
  Apply([](TDBReceiptFileParams& p) {
    p.EnabledDB = false;
    p.EnabledTxt = false;
  });
  const auto run = [&] {
    emu.Device().ClearReceived();
    Sell("Хлеб", 12, 1);
    CloseCash(12);
    PrintLines({"СТРОКА"});
    P.Summ1 = DoubleToCurrency(1);
    EXPECT_EQ(P.CashIncome(), 0);
    P.WaitForPrinting();
    std::vector<std::string> codes;
    for (const auto& c : emu.Device().Received()) codes.push_back(enginetest::Hex(c.substr(0, 2)));
    return codes;
  };
  // The engine's own first reads (the font of its line wrapping) come once.
  run();
  const std::vector<std::string> switchedOff = run();
  P.PluginsEnabled = false;
  EXPECT_EQ(switchedOff, run());
  EXPECT_FALSE(std::filesystem::exists(params.FilePathDB));
  EXPECT_FALSE(std::filesystem::exists(params.FilePathTxt));
}

TEST_P(Journal, ARefusedReadBeforeTheZReportLetsTheReportGo) {
  Ready();
  emu.Device().WithState([](DeviceState& s) {
    s.fn.faults[0xFF02].errorCount = 1;
    s.fn.faults[0xFF02].error = 0x02;
  });
  ASSERT_EQ(P.PrintReportWithCleaning(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(emu.Device().State().cash.zReportCount, 1);
  EXPECT_NE(Log().find("ReadXReport error: "), std::string::npos);
  EXPECT_EQ(Rows("rectype"), "6\n");
}

// args: database file, marks folder. Stops inside CreateDB, its tables made
// but not committed, until it is killed there.
std::string gCreateDBMark;
VELKOR_CHILD(HangInCreateDB) {
  gCreateDBMark = args.at(1) + "/inside";
  TRecDB::CreateDBSeam = [] {
    std::ofstream(gCreateDBMark) << "x";
    for (;;) pause();
  };
  TRecDB db;
  db.SetFileName(args.at(0));
  db.CreateDB();
  return 1;
}

TEST_P(Journal, ADatabaseLeftPartMadeIsCompletedByTheNextDocument) {
  Ready();
  std::filesystem::create_directories(params.FilePathDB);
  const auto cashIn = [&](double Summ) {
    P.Summ1 = DoubleToCurrency(Summ);
    ASSERT_EQ(P.CashIncome(), 0) << P.ResultCodeDescription;
    P.WaitForPrinting();
  };
  const auto format = [&] { return recdbtest::Sqlite(DBFile(), "SELECT version FROM format;"); };

  // Cut to 0 bytes.
  std::ofstream(DBFile()).flush();
  cashIn(1);
  EXPECT_EQ(Rows("rectype, summ"), "12|100\n");
  EXPECT_EQ(format(), "1\n");

  // Only the first table made: its rows stay.
  std::filesystem::remove(DBFile());
  ASSERT_EQ(
      recdbtest::Sqlite(DBFile(), recdbtest::ReceiptsTableOnly() +
                                      "INSERT INTO receipts (rectype, summ) VALUES (13, 500);"),
      "");
  cashIn(2);
  EXPECT_EQ(Rows("rectype, summ"), "13|500\n12|200\n");
  EXPECT_EQ(format(), "1\n");

  // A writer killed inside the creation: the next document completes it.
  std::filesystem::remove(DBFile());
  const std::string marks = velkor::testing::MakeTempDir("marks");
  const pid_t child = velkor::testing::StartChild("HangInCreateDB", {DBFile(), marks});
  for (int i = 0; i < 1000 && !std::filesystem::exists(marks + "/inside"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(marks + "/inside"));
  kill(child, SIGKILL);
  EXPECT_EQ(velkor::testing::WaitChild(child), 128 + SIGKILL);
  TRecDB left;
  left.SetFileName(DBFile());
  EXPECT_TRUE(std::filesystem::exists(DBFile()));
  EXPECT_FALSE(left.HasTables());
  cashIn(3);
  EXPECT_EQ(Rows("rectype, summ"), "12|300\n");
  EXPECT_EQ(format(), "1\n");

  const std::string log = Log();
  EXPECT_EQ(log.find("no such table"), std::string::npos);
  EXPECT_NE(log.find("Create DB. OK " + DBFile()), std::string::npos);
}

TEST_P(Journal, FailedWritesAreLoggedAsFailures) {
  Ready();
  // A database file that is no database, a text folder below a regular file.
  std::filesystem::create_directories(params.FilePathDB);
  std::ofstream(DBFile()) << std::string(4096, 'x');
  const std::string blocker = velkor::testing::MakeTempDir("blk") + "/file";
  std::ofstream(blocker) << "x";
  Apply([&](TDBReceiptFileParams& p) { p.FilePathTxt = blocker + "/TXT/"; });
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  const std::string log = Log();
  EXPECT_EQ(log.find("Write DB. OK"), std::string::npos);
  EXPECT_EQ(log.find("Write TextFile. OK"), std::string::npos);
  EXPECT_NE(log.find("Error Write to DB " + DBFile()), std::string::npos);
  EXPECT_NE(log.find("Error Write Text file " + blocker), std::string::npos);
  EXPECT_NE(log.find("Error Creating directory :" + blocker), std::string::npos);
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("the receipt journal cannot write a document"), std::string::npos);

  // A file that keeps failing holds back no document of another file.
  Apply([&](TDBReceiptFileParams& p) { p.FilePathTxt = params.FilePathDB + "../TXT/"; });
  Sell("Сыр", 30, 1);
  CloseCash(30);
  EXPECT_NE(AnsiToUnicode(ReadWholeFile(TextFile(1)), CP_ACP).find("Сыр"), std::string::npos);
  EXPECT_EQ(gSystemLog.size(), 1u);
}

// The process's file-size limit as a full disk: writes past it fail (with
// SIGXFSZ ignored meanwhile), the rest of the system goes on.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &FSaved);
    FSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FSaved;
    limit.rlim_cur = std::min(Bytes, FSaved.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() { Lift(); }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  void Lift() {
    if (FLifted) return;
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FSignal);
    FLifted = true;
  }

 private:
  rlimit FSaved{};
  sighandler_t FSignal = SIG_DFL;
  bool FLifted = false;
};

// Gives Path to User and the group of its number.
bool OwnBy(const std::string& Path, uid_t User) {
  return ::chown(Path.c_str(), User, User) == 0;
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

TEST_P(Journal, WithTheDiskFullTheSaleGoesOnAndTheJournalCatchesUpOnceItCanWrite) {
  Ready();
  const auto sell = [&](const std::string& Name, double Price) {
    Sell(Name, Price, 1);
    CloseCash(Price);
    return std::to_string(emu.Device().State().fn.documents.back().number);
  };
  const std::string first = sell("Хлеб", 12);
  const std::string before = ReadWholeFile(TextFile(1));
  ASSERT_FALSE(before.empty());

  TFileSizeLimit full(before.size() + 100);
  // Room for a part of its text only, none for its row.
  const std::string second = sell("Молоко", 55);
  full.Lift();
  EXPECT_EQ(Rows("fdnumber"), first + "\n");
  EXPECT_EQ(ReadWholeFile(TextFile(1)), before);
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("the receipt journal cannot write a document (FD " + second),
            std::string::npos)
      << gSystemLog[0];

  const std::string third = sell("Сыр", 100);
  EXPECT_EQ(Rows("fdnumber, summ"), first + "|1200\n" + second + "|5500\n" + third + "|10000\n");
  const std::string text = AnsiToUnicode(ReadWholeFile(TextFile(1)), CP_ACP);
  EXPECT_EQ(Occurrences(text, "КАССОВЫЙ ЧЕК/ПРИХОД"), 3u);
  EXPECT_LT(text.find("Молоко"), text.find("Сыр"));
  ASSERT_EQ(gSystemLog.size(), 2u);
  EXPECT_NE(gSystemLog[1].find("1 documents that waited are written"), std::string::npos)
      << gSystemLog[1];

  // The receipt is found again in the current FN's file.
  P.DBFilePath = "";
  P.SerialNumber = "";
  P.DocumentNumber = std::stoi(second);
  ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
  EXPECT_NE(P.StringForPrinting.find("Молоко"), std::string::npos);
}

TEST_P(Journal, OnANearlyFullDiskAShortDocumentWaitsBehindALongOne) {
  Ready();
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  const std::string before = ReadWholeFile(TextFile(1));
  ASSERT_FALSE(before.empty());

  // Room for one more short receipt, not for a long one.
  TFileSizeLimit full(2 * before.size() + 100);
  for (int k = 1; k <= 12; ++k) Sell("Длинный " + std::to_string(k), 1, 1);
  CloseCash(12);
  EXPECT_EQ(ReadWholeFile(TextFile(1)), before);
  Sell("Короткий", 5, 1);
  CloseCash(5);
  EXPECT_EQ(ReadWholeFile(TextFile(1)), before);
  full.Lift();

  Sell("Сыр", 30, 1);
  CloseCash(30);
  const std::string text = AnsiToUnicode(ReadWholeFile(TextFile(1)), CP_ACP);
  EXPECT_EQ(Occurrences(text, "КАССОВЫЙ ЧЕК/ПРИХОД"), 4u);
  const size_t longOne = text.find("Длинный 12"), shortOne = text.find("Короткий");
  ASSERT_NE(longOne, std::string::npos);
  ASSERT_NE(shortOne, std::string::npos);
  EXPECT_LT(longOne, shortOne);
  EXPECT_LT(shortOne, text.find("Сыр"));
  EXPECT_EQ(Rows("summ"), "1200\n1200\n500\n3000\n");
}

// A till's object on the fixture's register; Journal false: a process killed
// between the FN's close and the journal's write.
// A member of the shared data folder's group may make files there: a folder
// or a database another user could change takes none of the till's
// documents (nor shows its rows), the failure is said where the journal's
// failures go, and the documents are written once the place is sound again.
TEST_P(Journal, AFolderOrFileAnotherUserMayChangeTakesNoDocument) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's files";
  Ready();
  struct TCase {
    const char* Name;
    std::function<bool(const std::string&Db, const std::string&Txt)> Plant, Undo;
    const char* Why;
  };
  const auto own = OwnBy;
  const TCase cases[] = {
      {"the database's folder another user's",
       [&](const std::string& Db, const std::string&) { return own(Db, 65534); },
       [&](const std::string& Db, const std::string&) { return own(Db, 0); },
       "folder {db} belongs to user 65534"},
      {"the database's folder open to all, not sticky",
       [](const std::string& Db, const std::string&) { return ::chmod(Db.c_str(), 0777) == 0; },
       [](const std::string& Db, const std::string&) { return ::chmod(Db.c_str(), 0750) == 0; },
       "folder {db} may be written by other users and is not sticky"},
      {"a database others may write",
       [&](const std::string&, const std::string&) { return ::chmod(DBFile().c_str(), 0666) == 0; },
       [&](const std::string&, const std::string&) { return ::chmod(DBFile().c_str(), 0644) == 0; },
       "file {file} may be written by other users"},
      // Group 1 is another user's own group, 65534 one of nobody's name.
      {"the database's folder another user's own group may write",
       [](const std::string& Db, const std::string&) {
         return ::chown(Db.c_str(), 0, 1) == 0 && ::chmod(Db.c_str(), 0775) == 0;
       },
       [](const std::string& Db, const std::string&) { return ::chmod(Db.c_str(), 0755) == 0; },
       "folder {db} may be written by other users and is not sticky"},
      {"a database a group not the owner's may write",
       [&](const std::string&, const std::string&) {
         return ::chown(DBFile().c_str(), 0, 65534) == 0 && ::chmod(DBFile().c_str(), 0664) == 0;
       },
       [&](const std::string&, const std::string&) { return ::chmod(DBFile().c_str(), 0644) == 0; },
       "file {file} may be written by other users"},
      {"the text files' folder another user's",
       [&](const std::string&, const std::string& Txt) {
         // A file of its own is kept open: a new folder's is opened.
         Apply([&](TDBReceiptFileParams& p) { p.FilePathTxt = Txt + "2/"; });
         return std::filesystem::create_directory(Txt + "2") && own(Txt + "2", 65534);
       },
       [&](const std::string&, const std::string& Txt) { return own(Txt + "2", 0); },
       "folder {txt}2 belongs to user 65534"},
  };
  double price = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string root = NewPlace();
    Sell("Хлеб", price, 1);
    CloseCash(price);
    price += 1;
    // From the first write on the names SQLite would read beside the
    // database are the writer's: the rollback journal stays, and an empty
    // write-ahead log (which SQLite takes for none) holds that name.
    for (const char* tail : {"-journal", "-wal"}) {
      struct stat st {};
      ASSERT_EQ(::lstat((DBFile() + tail).c_str(), &st), 0) << tail;
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == geteuid()) << tail;
    }
    EXPECT_EQ(std::filesystem::file_size(DBFile() + "-wal"), 0u);
    const std::string db = root + "/DB", txt = root + "/TXT";
    ASSERT_TRUE(c.Plant(db, txt));
    gSystemLog.clear();
    Sell("Сыр", price, 1);
    CloseCash(price);
    const uint32_t refused = emu.Device().State().fn.documents.back().number;
    price += 1;
    std::string why = c.Why;
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{db}", db}, {"{txt}", txt}, {"{file}", DBFile()}})
      if (const size_t at = why.find(key); at != std::string::npos)
        why.replace(at, key.size(), value);
    ASSERT_EQ(gSystemLog.size(), 1u);
    EXPECT_NE(gSystemLog[0].find("the receipt journal cannot write a document"), std::string::npos);
    EXPECT_NE(gSystemLog[0].find("the journal's " + why), std::string::npos) << gSystemLog[0];
    const bool textRefused = why.find(txt) != std::string::npos;
    if (textRefused) {
      EXPECT_FALSE(std::filesystem::exists(TextFile(1)));
    } else {
      // Nor are its rows read back, and the caller is told why (before the
      // sqlite3 program below, which would play a planted journal back).
      P.DocumentNumber = 999;
      EXPECT_NE(P.DBFindDocument(), 0);
      EXPECT_NE(P.ResultCodeDescription.find(why), std::string::npos) << P.ResultCodeDescription;
      P.DocumentNumber = static_cast<int32_t>(refused) - 1;
      EXPECT_NE(P.DBPrintDocument(), 0);
      EXPECT_NE(P.ResultCodeDescription.find(why), std::string::npos) << P.ResultCodeDescription;
      EXPECT_EQ(Rows("fdnumber").find(std::to_string(refused) + "\n"), std::string::npos);
    }
    ASSERT_TRUE(c.Undo(db, txt));
    Sell("Масло", price, 1);
    CloseCash(price);
    price += 1;
    EXPECT_NE(gSystemLog.back().find("the receipt journal writes again"), std::string::npos);
    EXPECT_NE(Rows("fdnumber").find(std::to_string(refused) + "\n"), std::string::npos);
  }

  // Write by the owner's own group (root's, naming no member) gives no one
  // else a way in, as a umask of 002 makes folders and files.
  struct TSound {
    const char* Name;
    std::function<bool(const std::string& Db, const std::string& Txt)> Set;
  };
  const TSound sound[] = {
      {"the folders 0775 of the owner's own group",
       [](const std::string& Db, const std::string& Txt) {
         return ::chown(Db.c_str(), 0, 0) == 0 && ::chmod(Db.c_str(), 0775) == 0 &&
                ::chown(Txt.c_str(), 0, 0) == 0 && ::chmod(Txt.c_str(), 0775) == 0;
       }},
      {"the database and its journal 0664 of the owner's own group",
       [&](const std::string&, const std::string&) {
         for (const char* tail : {"", "-journal"})
           if (::chown((DBFile() + tail).c_str(), 0, 0) != 0 ||
               ::chmod((DBFile() + tail).c_str(), 0664) != 0)
             return false;
         return true;
       }},
  };
  for (const TSound& c : sound) {
    SCOPED_TRACE(c.Name);
    const std::string root = NewPlace();
    Sell("Хлеб", price, 1);
    CloseCash(price);
    price += 1;
    ASSERT_TRUE(c.Set(root + "/DB", root + "/TXT"));
    gSystemLog.clear();
    Sell("Сыр", price, 1);
    CloseCash(price);
    price += 1;
    const uint32_t written = emu.Device().State().fn.documents.back().number;
    EXPECT_TRUE(gSystemLog.empty()) << gSystemLog.front();
    P.DocumentNumber = static_cast<int32_t>(written);
    EXPECT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
    EXPECT_NE(AnsiToUnicode(ReadWholeFile(TextFile(1)), CP_ACP).find("Сыр"), std::string::npos);
  }
}

// A file another user made where the journal's files go (a member of the
// shared folder's group may make one before the journal's first write there,
// or for a shift to come): the till's documents go to a name of its user's
// own beside it, else to the user's own folder, where they are found; the
// other user's file stays as it was and none of its rows is shown.
TEST_P(Journal, AFileAnotherUserMadeLeavesTheTillAJournalOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's files";
  Ready();
  const auto own = OwnBy;
  const auto database = [&](const std::string& File) {
    TRecDB db;
    db.SetFileName(File);
    return db.CreateDB() && recdbtest::Sqlite(File,
                                              "INSERT INTO receipts (fdnumber, rectext, rectype, "
                                              "summ) VALUES (999, 'FORGED', 1, 99900);") == "";
  };
  const std::string beside = ".root";
  struct TCase {
    const char* Name;
    std::function<bool()> Plant;
    bool Text;  // the text file is planted, else the database
    bool Own;   // the name beside it is taken too: the user's own folder
  };
  const TCase cases[] = {
      {"another user's database with a row of theirs",
       [&] { return database(DBFile()) && own(DBFile(), 65534); }, false, false},
      {"another user's rollback journal beside the database",
       [&] {
         std::ofstream(DBFile() + "-journal") << "pages of theirs";
         return own(DBFile() + "-journal", 65534);
       },
       false, false},
      {"another user's write-ahead log beside the database",
       [&] {
         std::ofstream(DBFile() + "-wal") << "pages of theirs";
         return own(DBFile() + "-wal", 65534);
       },
       false, false},
      {"another user's text file of the shift to come",
       [&] {
         std::ofstream(TextFile(1)).flush();
         return own(TextFile(1), 65534);
       },
       true, false},
      {"another user's database and one of the name beside it",
       [&] {
         const std::string other = params.FilePathDB + "FS" + kFNSerial + beside + ".db";
         return database(DBFile()) && own(DBFile(), 65534) && database(other) && own(other, 65534);
       },
       false, true},
      {"another user's text files of both names",
       [&] {
         const std::string other = TextFile(1).substr(0, TextFile(1).size() - 4) + beside + ".txt";
         std::ofstream(TextFile(1)).flush();
         std::ofstream(other).flush();
         return own(TextFile(1), 65534) && own(other, 65534);
       },
       true, true},
  };
  const std::string ownRoot = velkor::testing::Root() + "/data/user/Korvath/Ostvel/Documents/";
  double price = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string root = NewPlace();
    ASSERT_TRUE(std::filesystem::create_directory(root + "/DB"));
    ASSERT_TRUE(std::filesystem::create_directory(root + "/TXT"));
    const std::string planted = c.Text ? TextFile(1) : DBFile();
    ASSERT_TRUE(c.Plant());
    const auto content = [](const std::string& File) {
      return std::filesystem::exists(File) ? ReadWholeFile(File) : std::string("(none)");
    };
    const std::string before = content(planted);
    gSystemLog.clear();
    Sell("Сыр", price, 1);
    CloseCash(price);
    price += 1;
    const uint32_t made = emu.Device().State().fn.documents.back().number;
    EXPECT_TRUE(gSystemLog.empty()) << gSystemLog.front();
    EXPECT_EQ(content(planted), before);
    const std::string name = std::filesystem::path(planted).filename().string();
    const size_t dot = name.rfind('.');
    const std::string written = c.Own ? ownRoot + (c.Text ? "TXT/" : "DB/") + name
                                      : std::filesystem::path(planted).parent_path().string() +
                                            "/" + name.substr(0, dot) + beside + name.substr(dot);
    if (c.Text) {
      EXPECT_NE(AnsiToUnicode(ReadWholeFile(written), CP_ACP).find("Сыр"), std::string::npos);
      EXPECT_NE(Rows("fdnumber").find(std::to_string(made) + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(
          recdbtest::Sqlite(written, "SELECT fdnumber FROM receipts WHERE rectext<>'FORGED';"),
          std::to_string(made) + "\n");
      EXPECT_NE(AnsiToUnicode(ReadWholeFile(TextFile(1)), CP_ACP).find("Сыр"), std::string::npos);
    }
    // Read where it was written; the other user's row is not shown.
    P.DBFilePath = "";
    P.SerialNumber = "";
    P.DocumentNumber = static_cast<int32_t>(made);
    EXPECT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
    EXPECT_NE(P.StringForPrinting.find("Сыр"), std::string::npos);
    P.DocumentNumber = 999;
    EXPECT_EQ(P.DBFindDocument(), E_DOCUMENTNOTFOUND) << P.ResultCodeDescription;
    std::filesystem::remove_all(ownRoot);
  }
}

struct TTill {
  explicit TTill(int Protocol, bool Journal = true) {
    T.PluginsEnabled = Journal;
    T.Set_ComNumber(7);
    T.Set_ProtocolType(Protocol == 2 ? 1 : 0);
    T.Set_Timeout(500);
  }
  ~TTill() { T.Disconnect(); }
  TTill(const TTill&) = delete;
  TTill& operator=(const TTill&) = delete;
  TFiscalPrinter T;
};

TEST_P(Journal, TheNextObjectStoresTheDocumentsTheJournalLacksFromTheFN) {
  Ready();
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  const uint32_t kept = emu.Device().State().fn.documents.back().number;
  P.Disconnect();
  // One object's journal could not write, and it ended.
  {
    TTill till(GetParam());
    ASSERT_EQ(till.T.Connect(), 0) << till.T.ResultCodeDescription;
    TFileSizeLimit full(1);
    ASSERT_EQ(ClassicReceipt(till.T, 55), 0) << till.T.ResultCodeDescription;
  }
  ASSERT_EQ(gSystemLog.size(), 2u);
  EXPECT_NE(gSystemLog[1].find("lacks 1 documents it could not write"), std::string::npos);
  // Others were killed before their journal's write, across a shift's end.
  const auto others = [&](int Before, bool NewShift) {
    TTill till(GetParam(), false);
    ASSERT_EQ(till.T.Connect(), 0) << till.T.ResultCodeDescription;
    for (int k = 0; k < Before; ++k) ASSERT_EQ(ClassicReceipt(till.T, 1), 0);
    if (!NewShift) return;
    ASSERT_EQ(till.T.PrintReportWithCleaning(), 0) << till.T.ResultCodeDescription;
    ASSERT_EQ(till.T.OpenSession(), 0) << till.T.ResultCodeDescription;
    ASSERT_EQ(ClassicReceipt(till.T, 30), 0) << till.T.ResultCodeDescription;
  };
  others(28, true);
  const uint32_t last = emu.Device().State().fn.documents.back().number;
  ASSERT_EQ(last, kept + 32);
  Logger()->SetFileName(logPath);

  gSystemLog.clear();
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  std::string expected =
      std::to_string(kept) + "|1|1200|1|\n" + std::to_string(kept + 1) + "|1|5500|1|fn\n";
  for (uint32_t n = kept + 2; n < kept + 30; ++n) expected += std::to_string(n) + "|1|100|1|fn\n";
  expected += std::to_string(kept + 30) + "|6|0|1|fn\n" + std::to_string(kept + 31) +
              "|5|0|2|fn\n" + std::to_string(last) + "|1|3000|2|fn\n";
  EXPECT_EQ(Rows("fdnumber, rectype, summ, session, data"), expected);
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("lacked 32 documents, now written from the FN's data"),
            std::string::npos);
  const velkor::emu::FNDocument made = emu.Device().State().fn.documents.back();
  P.DocumentNumber = static_cast<int32_t>(last);
  ASSERT_EQ(P.DBFindDocument(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(static_cast<uint32_t>(P.FiscalSign), made.fiscalSign);
  EXPECT_NE(P.StringForPrinting.find("КАССОВЫЙ ЧЕК/ПРИХОД\r\nИТОГ"), std::string::npos);
  EXPECT_NE(P.StringForPrinting.find("ФД:" + std::to_string(last) +
                                     " ФП:" + std::to_string(made.fiscalSign) + "\r\n"),
            std::string::npos);
  // Nothing more to fill: the next connect writes nothing.
  P.Disconnect();
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(gSystemLog.size(), 1u);

  // More than a connect reads: the oldest filled, the rest named, and filled
  // at the next connect.
  P.Disconnect();
  others(34, false);
  Logger()->SetFileName(logPath);
  gSystemLog.clear();
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  const auto filled = [&] {
    return recdbtest::Sqlite(DBFile(),
                             "SELECT count(*), min(fdnumber), max(fdnumber) FROM receipts WHERE "
                             "fdnumber > " +
                                 std::to_string(last) + ";");
  };
  EXPECT_EQ(filled(), "32|" + std::to_string(last + 1) + "|" + std::to_string(last + 32) + "\n");
  ASSERT_EQ(gSystemLog.size(), 2u);
  EXPECT_NE(gSystemLog[0].find("lacked 32 documents"), std::string::npos) << gSystemLog[0];
  EXPECT_NE(gSystemLog[1].find("lacks FN documents " + std::to_string(last + 33) + ", " +
                               std::to_string(last + 34) + "; the next connects write them"),
            std::string::npos)
      << gSystemLog[1];
  P.Disconnect();
  gSystemLog.clear();
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(filled(), "34|" + std::to_string(last + 1) + "|" + std::to_string(last + 34) + "\n");
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("lacked 2 documents"), std::string::npos) << gSystemLog[0];
}

// Another till's receipts deep down the journal: one further back than the
// last 64 rows, one 35 rows down; the till's next connect fills both.
TEST_P(Journal, TheFillReachesEveryHoleSinceTheJournalWasWhole) {
  Ready();
  P.Disconnect();
  TTill own(GetParam());
  TTill other(GetParam(), false);
  const auto sell = [&](TTill& Till, int Count) {
    for (int k = 0; k < Count; ++k)
      ASSERT_EQ(ClassicReceipt(Till.T, 1 + k), 0) << Till.T.ResultCodeDescription;
    // The line is free for the other till, which stays connected.
    Till.T.ClosePort();
  };
  ASSERT_EQ(own.T.Connect(), 0) << own.T.ResultCodeDescription;
  own.T.ClosePort();
  ASSERT_EQ(other.T.Connect(), 0) << other.T.ResultCodeDescription;
  other.T.ClosePort();
  const auto fnLast = [&] { return emu.Device().State().fn.documents.back().number; };
  sell(own, 1);
  sell(other, 1);
  const uint32_t deep = fnLast();
  sell(own, 30);
  sell(other, 1);
  const uint32_t down35 = fnLast();
  sell(own, 35);
  ASSERT_EQ(Rows("count(*)"), "66\n");
  own.T.Disconnect();
  Logger()->SetFileName(logPath);
  gSystemLog.clear();
  ASSERT_EQ(own.T.Connect(), 0) << own.T.ResultCodeDescription;
  EXPECT_EQ(recdbtest::Sqlite(DBFile(),
                              "SELECT fdnumber FROM receipts WHERE data = 'fn' ORDER BY "
                              "fdnumber;"),
            std::to_string(deep) + "\n" + std::to_string(down35) + "\n");
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("lacked 2 documents"), std::string::npos) << gSystemLog[0];

  // A document of a kind it keeps no row of is read once: the journal
  // remembers that it is whole past it.
  uint32_t report = 0;
  emu.Device().WithState([&](DeviceState& s) {
    report = velkor::emu::FormFNDocument(s, velkor::emu::kDocSettlement, velkor::emu::Le(0, 4), "");
  });
  // FNFindDocument (FF0Ah) of that number.
  const std::string read = "\xFF\x0A" + velkor::emu::kPw + velkor::emu::Le(report, 4);
  for (bool first : {true, false}) {
    own.T.Disconnect();
    emu.Device().ClearReceived();
    ASSERT_EQ(own.T.Connect(), 0) << own.T.ResultCodeDescription;
    const std::vector<std::string> sent = emu.Device().Received();
    const auto reads = std::count(sent.begin(), sent.end(), read);
    if (first)
      EXPECT_GE(reads, 1);
    else
      EXPECT_EQ(reads, 0);
  }
}

// Two tills of one register, each with a journal of its own, taking turns:
// once both connect again each journal has every FN document since its first,
// or the till's log names each one it lacks; the next connects fill the rest.
TEST_P(Journal, TwoTillsWithJournalsOfTheirOwnGetEachOthersReceipts) {
  Ready();
  P.Disconnect();
  struct TOwnTill {
    std::string Folder;
    std::unique_ptr<TTill> Till;
    uint32_t First = 0;  // its first receipt
  };
  TOwnTill tills[2];
  for (TOwnTill& t : tills) {
    t.Folder = velkor::testing::MakeTempDir("till");
    params.FilePathDB = t.Folder + "/DB/";
    params.FilePathTxt = t.Folder + "/TXT/";
    params.Save();
    t.Till = std::make_unique<TTill>(GetParam());
    ASSERT_EQ(t.Till->T.Connect(), 0) << t.Till->T.ResultCodeDescription;
    t.Till->T.ClosePort();
  }
  const auto fnLast = [&] { return emu.Device().State().fn.documents.back().number; };
  const uint32_t before = fnLast();
  for (int k = 0; k < 40; ++k)
    for (TOwnTill& t : tills) {
      ASSERT_EQ(ClassicReceipt(t.Till->T, 1 + k), 0) << t.Till->T.ResultCodeDescription;
      t.Till->T.ClosePort();
      if (t.First == 0) t.First = fnLast();
    }
  const uint32_t last = fnLast();
  ASSERT_EQ(last, before + 80);
  // The documents a journal neither has nor named ("lacks FN documents 3,
  // 5 to 9; …").
  const auto unaccounted = [&](const TOwnTill& t) {
    std::set<uint32_t> known;
    std::istringstream rows(recdbtest::Sqlite(t.Folder + "/DB/FS" + kFNSerial + ".db",
                                              "SELECT fdnumber FROM receipts;"));
    for (uint32_t n = 0; rows >> n;) known.insert(n);
    for (const std::string& line : gSystemLog) {
      const size_t at = line.find("lacks FN documents ");
      if (at == std::string::npos) continue;
      std::istringstream list(line.substr(at + 19, line.find(';', at) - at - 19));
      for (std::string item; std::getline(list, item, ',');) {
        const size_t to = item.find(" to ");
        const uint32_t from = static_cast<uint32_t>(std::stoul(item));
        const uint32_t upto =
            to == std::string::npos ? from : static_cast<uint32_t>(std::stoul(item.substr(to + 4)));
        for (uint32_t n = from; n <= upto; ++n) known.insert(n);
      }
    }
    // From the journal's first row on.
    std::string missing;
    for (uint32_t n = t.First; n <= last; ++n)
      if (known.count(n) == 0) missing += std::to_string(n) + " ";
    return missing;
  };
  for (int round = 0; round < 2; ++round)
    for (TOwnTill& t : tills) {
      SCOPED_TRACE(t.Folder + " round " + std::to_string(round));
      t.Till->T.Disconnect();
      gSystemLog.clear();
      ASSERT_EQ(t.Till->T.Connect(), 0) << t.Till->T.ResultCodeDescription;
      t.Till->T.ClosePort();
      EXPECT_EQ(unaccounted(t), "");
      if (round == 1) {
        EXPECT_TRUE(std::none_of(gSystemLog.begin(), gSystemLog.end(), [](const std::string& L) {
          return L.find("lacks") != std::string::npos;
        })) << gSystemLog.back();
      }
    }
}

// args: database file, marks folder. Writes a row inside a transaction, its
// pages in the file and the old ones in the rollback journal, and waits
// there to be killed.
VELKOR_CHILD(HoldAJournalWrite) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(args.at(0).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return 2;
  // In the journal's mode: a rollback journal that stays is still played back.
  const char* write =
      "PRAGMA journal_mode=PERSIST; BEGIN IMMEDIATE; INSERT INTO receipts (fdnumber, rectext, "
      "rectype) VALUES (0, 'half', 1);";
  if (sqlite3_exec(db, write, nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
  if (sqlite3_db_cacheflush(db) != SQLITE_OK) return 4;
  std::ofstream(args.at(1) + "/inside") << "x";
  for (;;) pause();
}

// A till killed inside its journal write leaves a rollback journal that only
// a writer's open plays back; the next object's connect looks as a writer
// does and fills that receipt from the FN, and a receipt missing below the
// highest number stored as well.
TEST_P(Journal, AfterAWriterKilledInsideItsWriteTheNextConnectFillsEveryHole) {
  Ready();
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  const auto fnLast = [&] { return emu.Device().State().fn.documents.back().number; };
  const uint32_t kept = fnLast();
  P.Disconnect();
  const auto unjournaled = [&] {
    TTill till(GetParam(), false);
    ASSERT_EQ(till.T.Connect(), 0) << till.T.ResultCodeDescription;
    ASSERT_EQ(ClassicReceipt(till.T, 7), 0) << till.T.ResultCodeDescription;
  };
  unjournaled();
  const std::string marks = velkor::testing::MakeTempDir("marks");
  const pid_t child = velkor::testing::StartChild("HoldAJournalWrite", {DBFile(), marks});
  for (int i = 0; i < 1000 && !std::filesystem::exists(marks + "/inside"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(marks + "/inside"));
  kill(child, SIGKILL);
  EXPECT_EQ(velkor::testing::WaitChild(child), 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(DBFile() + "-journal"));
  Logger()->SetFileName(logPath);

  gSystemLog.clear();
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Rows("fdnumber, summ, session, data"),
            std::to_string(kept) + "|1200|1|\n" + std::to_string(kept + 1) + "|700|1|fn\n");
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("lacked 1 documents"), std::string::npos) << gSystemLog[0];

  // A receipt missing below one the journal wrote after it, as a rolled-back
  // row leaves it when a process connected before writes the next.
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  Sell("Сыр", 30, 1);
  CloseCash(30);
  P.Disconnect();
  ASSERT_EQ(recdbtest::Sqlite(DBFile(), "DELETE FROM receipts WHERE data = 'fn';"), "");
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Rows("fdnumber, summ, session, data"), std::to_string(kept) + "|1200|1|\n" +
                                                       std::to_string(kept + 2) + "|3000|1|\n" +
                                                       std::to_string(kept + 1) + "|700|1|fn\n");

  // Holes in a row across a shift's end: a receipt under the closing keeps
  // the closing's shift, not that of the row stored above them all; a hole
  // a row without a number stands for is named.
  Sell("Хлеб", 41, 1);
  CloseCash(41);
  const uint32_t first = fnLast();
  Sell("Сыр", 43, 1);
  CloseCash(43);
  ASSERT_EQ(P.PrintReportWithCleaning(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  Sell("Масло", 47, 1);
  CloseCash(47);
  ASSERT_EQ(fnLast(), first + 4);
  P.Disconnect();
  ASSERT_EQ(recdbtest::Sqlite(DBFile(),
                              fmt::format("DELETE FROM receipts WHERE fdnumber BETWEEN {} AND {}; "
                                          "INSERT INTO receipts (fdnumber, rectext, rectype, "
                                          "session, summ) VALUES (0, 'unread', 1, 1, 4100);",
                                          first, first + 3)),
            "");
  gSystemLog.clear();
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(recdbtest::Sqlite(DBFile(), fmt::format("SELECT fdnumber, rectype, session, summ, "
                                                    "data FROM receipts WHERE fdnumber >= {} "
                                                    "ORDER BY fdnumber;",
                                                    first)),
            fmt::format("{}|1|1|4300|fn\n{}|6|1|0|fn\n{}|5|2|0|fn\n{}|1|2|4700|\n", first + 1,
                        first + 2, first + 3, first + 4));
  ASSERT_EQ(gSystemLog.size(), 2u);
  EXPECT_NE(gSystemLog[0].find("lacked 3 documents"), std::string::npos) << gSystemLog[0];
  EXPECT_NE(gSystemLog[1].find("did not write FN documents " + std::to_string(first) + " from"),
            std::string::npos)
      << gSystemLog[1];

  // A file that cannot be looked at is said, not passed over.
  P.Disconnect();
  gSystemLog.clear();
  std::ofstream(DBFile()) << std::string(4096, 'x');
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_NE(gSystemLog[0].find("cannot look for the FN documents it lacks"), std::string::npos)
      << gSystemLog[0];
}

TEST_P(Journal, AnotherObjectFindsTheReceiptsInTheFNsFileRightAfterConnectAndAfterItsSale) {
  Ready();
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  const int32_t first = static_cast<int32_t>(emu.Device().State().fn.documents.back().number);
  P.Disconnect();

  // A till's next process: the journal on, as by default, reads the
  // register's number in both its forms while it connects and sells.
  TFiscalPrinter till;
  till.Set_ComNumber(7);
  till.Set_ProtocolType(GetParam() == 2 ? 1 : 0);
  till.Set_Timeout(500);
  ASSERT_EQ(till.Connect(), 0) << till.ResultCodeDescription;
  Logger()->SetFileName(logPath);
  till.DocumentNumber = first;
  ASSERT_EQ(till.DBFindDocument(), 0) << till.ResultCodeDescription;
  EXPECT_EQ(till.SerialNumber, kFNSerial);
  EXPECT_EQ(till.Summ1, DoubleToCurrency(12));

  // The register's number in its other form before the sale.
  ASSERT_EQ(till.ReadSerialNumber(), 0) << till.ResultCodeDescription;
  till.CheckType = 1;
  till.StringForPrinting = "Сыр";
  till.Price = 30;
  till.Quantity = 1;
  till.Tax1 = 1;
  till.Department = 1;
  ASSERT_EQ(till.FNOperation(), 0) << till.ResultCodeDescription;
  till.StringForPrinting = "";
  till.Summ1 = DoubleToCurrency(30);
  till.TaxType = 1;
  ASSERT_EQ(till.FNCloseCheckEx(), 0) << till.ResultCodeDescription;
  const int32_t second = till.DocumentNumber;
  ASSERT_NE(till.SerialNumber, kFNSerial);
  ASSERT_EQ(Rows("fdnumber"), std::to_string(first) + "\n" + std::to_string(second) + "\n");
  ASSERT_EQ(till.DBFindDocument(), 0) << till.ResultCodeDescription;
  EXPECT_EQ(till.Summ1, DoubleToCurrency(30));
  till.Disconnect();
}

TEST_P(Journal, SettingsThatWouldLoseDocuments) {
  Ready();
  // A width below 1 counts as 48 rather than storing empty texts.
  Apply([](TDBReceiptFileParams& p) {
    p.AutoPrintWidth = false;
    p.CustomPrintWidth = 0;
  });
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  EXPECT_NE(Log().find("CustomPrintWidth 0 is below 1, 48 is used"), std::string::npos);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_NE(Texts()[0].find("|КАССОВЫЙ ЧЕК/ПРИХОД|"), std::string::npos) << Texts()[0];
  EXPECT_NE(Texts()[0].find("|ИТОГ" + std::string(38, ' ') + "=12.00|"), std::string::npos);

  // An empty text folder is the default one.
  Apply([](TDBReceiptFileParams& p) { p.FilePathTxt.clear(); });
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  const std::string inDefault =
      TDBReceiptFileParams::DefaultFilePathTxt() + "FS" + kFNSerial + "_" + Today() + "_0001.txt";
  EXPECT_TRUE(std::filesystem::exists(inDefault)) << inDefault;
  EXPECT_EQ(Rows("rectype"), "1\n1\n");

  // An FN number that is no number names no file.
  emu.Device().WithState([](DeviceState& s) { s.fn.serial = "9999/../../x0000"; });
  Sell("Хлеб", 12, 1);
  CloseCash(12);
  EXPECT_EQ(Rows("rectype"), "1\n1\n");
  EXPECT_NE(Log().find("Error Write Text file"), std::string::npos);
  EXPECT_NE(Log().find("Error Write to DB"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(params.FilePathDB + "x0000"));
}

TEST(JournalPlugins, TheEngineMakesThemOutsideTestModeOnly) {
  (void)kFactorySet;
  TFiscalPrinter normal;
  ASSERT_EQ(normal.GetPlugins().Count(), 1);
  EXPECT_NE(dynamic_cast<TDBReceiptFilePlugin*>(normal.GetPlugins().GetItem(0).get()), nullptr);
  TFiscalPrinter test;
  test.TestMode = true;
  EXPECT_EQ(test.GetPlugins().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Protocol2, Journal, ::testing::Values(2));

}  // namespace
