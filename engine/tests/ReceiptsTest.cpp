// Receipts, sessions, reports, text, tables and waits against the emulated
// cash register over a pty in frame protocol 2.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/LocalDriver.h"
#include "link/tests/LinkTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;
using velkor::emu::Z;

// Drives TTestPrinter through receipts, reports, tables and waits against an emulated register and
// judges each call from three sides: the return code and properties, the frames the device
// received, and the device's own state and paper. SetUp leaves a connected printer and an empty
// frame record, so a test counts only what it caused itself. Tests shape the device through
// WithState or a replaced command handler, call the printer, then look at Sent and Paper. Frame
// offsets follow one pattern: a code byte, usually four password bytes, then the command's fields,
// low byte first.
class ReceiptsTest : public ::testing::Test {
 protected:
  // The port must be mapped to the pty before Connect, which opens it by number. TimeZoneAutoSetup
  // is off so that opening a session writes no zone field among the counted frames. ClearReceived
  // comes last and drops the frames of Connect itself.
  void SetUp() override {
    // Every test uses number 7, so a mapping left by an earlier one would lead to another pty.
    linktest::ClearComMap();
    linktest::MapCom(7, emu.StartPty());
    P.Set_ComNumber(7);
    P.Set_ProtocolType(1);
    P.Set_Timeout(500);
    P.TimeZoneAutoSetup = 0;
    ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
    emu.Device().ClearReceived();
  }

  std::vector<std::string> Sent(uint8_t Code) { return enginetest::SentWithCode(emu, Code); }

  std::vector<std::string> Paper() { return emu.Device().State().cash.paper; }

  // The whole line has to match, not a part of it; text that got wrapped or padded differently is
  // not found.
  bool OnPaper(const std::string& Line) {
    for (const auto& l : Paper())
      if (l == Line) return true;
    return false;
  }

  // Declared before the printer, so it is destroyed after it: the pty still has its device while
  // the printer's destructor runs.
  velkor::emu::Emulator emu{2};
  enginetest::TTestPrinter P;
};

// Worked sale: 1.5 x 12.34 = 18.51, 20.00 handed over, 1.49 change. The same numbers are followed
// through the frames, the properties, the paper and the drawer.
TEST_F(ReceiptsTest, SaleAndCloseFramesAndTheChange) {
  P.StringForPrinting = "Молоко";
  P.Quantity = 1.5;
  P.Price = 12.34;
  P.Department = 1;
  P.Tax1 = 2;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  // Money properties are integers in 1/10000 of a rouble, while Price is a floating value in
  // roubles. 20 roubles are 200000 here and 2000 kopecks (D0 07) in the closing frame.
  P.Summ1 = 20 * 10000;
  P.Summ2 = P.Summ3 = P.Summ4 = 0;
  P.StringForPrinting.clear();
  P.Tax1 = 0;
  ASSERT_EQ(P.CloseCheck(), 0) << P.ResultCodeDescription;

  const std::string name = UnicodeToAnsi("Молоко", 1251);
  // Quantity goes in thousandths and price in kopecks, five bytes each, low byte first: 1.5 is
  // 1500 = 05DCh, 12.34 is 1234 = 04D2h. Department, four tax bytes and the name follow; the six
  // bytes of the name in code page 1251 are filled with 34 zero bytes.
  const std::string sale = B({0x80}) + kPw + B({0xDC, 0x05, 0, 0, 0}) + B({0xD2, 0x04, 0, 0, 0}) +
                           B({1}) + B({2, 0, 0, 0}) + name + Z(40 - name.size());
  // After the first sum come the three unused ones, five bytes each, then two bytes of discount,
  // four of taxes and an empty text of 40, which puts the text at offset 31.
  const std::string close =
      B({0x85}) + kPw + B({0xD0, 0x07, 0, 0, 0}) + Z(15) + B({0, 0}) + B({0, 0, 0, 0}) + Z(40);
  ASSERT_EQ(Sent(0x80).size(), 1u);
  EXPECT_EQ(linktest::Hex(Sent(0x80)[0]), linktest::Hex(sale));
  ASSERT_EQ(Sent(0x85).size(), 1u);
  EXPECT_EQ(linktest::Hex(Sent(0x85)[0]), linktest::Hex(close));
  EXPECT_EQ(P.Change, 1.49 * 10000);
  EXPECT_TRUE(OnPaper("Молоко"));
  EXPECT_TRUE(OnPaper("1.500 X 12.34 =18.51"));
  EXPECT_TRUE(OnPaper("СДАЧА =1.49"));
  // The drawer holds the sum of the receipt in kopecks, not the 2000 handed over: the change has
  // been taken off.
  EXPECT_EQ(emu.Device().State().cash.cash, 1851);
}

TEST_F(ReceiptsTest, AmountsFollowTheDevicesDecimalPoint) {
  // The device counts kopecks: 46.50 goes out as 4650.
  P.StringForPrinting = "Хлеб";
  P.Quantity = 1;
  P.Price = 46.5;
  P.Department = 1;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.CancelCheck(), 0) << P.ResultCodeDescription;
  // Switched to whole roubles (session closed only), the price is rounded.
  ASSERT_EQ(P.PrintReportWithCleaning(), 0) << P.ResultCodeDescription;
  // The receipt had to be cancelled and the session closed by the report above before the device
  // would take this change.
  P.PointPosition = false;
  ASSERT_EQ(P.SetPointPosition(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  const auto sales = Sent(0x80);
  ASSERT_EQ(sales.size(), 2u);
  // Offset 10 is the price: one byte of code, four of password and five of quantity stand before
  // it. 4650 is 122Ah, sent as 2A 12.
  EXPECT_EQ(linktest::Hex(sales[0].substr(10, 5)), linktest::Hex(B({0x2A, 0x12, 0, 0, 0})));
  // 46.5 going out as 47 shows rounding to nearest with the half upwards; cutting off, or rounding
  // the half to even, would give 46.
  EXPECT_EQ(linktest::Hex(sales[1].substr(10, 5)), linktest::Hex(B({47, 0, 0, 0, 0})));
  EXPECT_TRUE(OnPaper("1.000 X 47 =47"));
}

TEST_F(ReceiptsTest, RefusalsOfTheRegister) {
  P.StringForPrinting = "Хлеб";
  P.Quantity = 1;
  P.Price = 10;
  P.FPassword = 5;  // operator 5 opens the receipt
  ASSERT_EQ(P.Sale(), 0);
  P.Summ1 = 5 * 10000;
  // 5 roubles do not cover the price of 10. The refusal leaves the receipt open, which the cancels
  // below depend on.
  EXPECT_EQ(P.CloseCheck(), 0x45);
  P.FPassword = 30;
  EXPECT_EQ(P.CancelCheck(), 89);
  EXPECT_EQ(P.ResultCodeDescription, "Документ открыт другим оператором");
  // The operator's password is found in the table and cancels the receipt.
  EXPECT_EQ(P.SysAdminCancelCheck(), 0);
  // The search takes on other operators' passwords while it runs, so the caller's has to be put
  // back. RowNumber is left at the row whose password cancelled the receipt.
  EXPECT_EQ(P.FPassword, 30);
  EXPECT_EQ(P.RowNumber, 5);
  EXPECT_FALSE(emu.Device().State().cash.receiptOpen);
  // A receipt no operator row opened: every row answers 89.
  ASSERT_EQ(P.Sale(), 0);
  // This receipt was opened with password 30. RowNumber ending at 29 shows that the search stops
  // before row 30, and password 1 shows that the caller's value returns after a failed search too.
  P.FPassword = 1;
  EXPECT_EQ(P.SysAdminCancelCheck(), 89);
  EXPECT_EQ(P.FPassword, 1);
  EXPECT_EQ(P.RowNumber, 29);
  P.FPassword = 30;
  ASSERT_EQ(P.CancelCheck(), 0);
  // Cash out beyond the drawer.
  P.Summ1 = 1 * 10000;
  // Both sales were cancelled, so the drawer is empty and one rouble cannot be taken out. The same
  // Summ1 then goes in and comes out again.
  EXPECT_EQ(P.CashOutcome(), 0x46);
  EXPECT_EQ(P.CashIncome(), 0);
  EXPECT_EQ(P.CashOutcome(), 0);
  EXPECT_EQ(P.DocumentNumber, 2);
}

// The sharing server's side of the open-receipt mark, kept as Velhost
// keeps it: set by OpenCheck, cleared by CloseCheck.
class TMarkKeepingDriver : public TLocalDriver {
 public:
  using TLocalDriver::TLocalDriver;
  // Only the mark is recorded and the arguments are ignored; the rest of the driver's behaviour is
  // inherited from TLocalDriver, so the register's frames still go out.
  void OpenCheck(int32_t, int32_t) override { Marked = true; }
  void CloseCheck(int32_t) override { Marked = false; }
  bool Marked = false;
};

// Over a sharing server the receipt's mark goes with the receipt however it
// ends: one left behind lets the server cancel another client's receipt for
// this one. A refused cancel leaves the receipt open, and its mark.
TEST_F(ReceiptsTest, TheSharingServersReceiptMarkGoesWithTheReceipt) {
  // The test keeps its own shared pointer so that it can read and reset Marked while the printer
  // works through the same object.
  auto driver = std::make_shared<TMarkKeepingDriver>(P.GetConnectionParams());
  P.FDriver = driver;
  // Sets the whole item anew for each case, because close clears the name and the tax and would
  // otherwise change the next case's sale.
  const auto item = [this](int32_t Tax) {
    P.StringForPrinting = "Хлеб";
    P.Quantity = 1;
    P.Price = 10;
    P.Department = 1;
    P.Tax1 = Tax;
  };
  const auto sale = [this, item] {
    item(0);
    return P.Sale();
  };
  const auto fnItem = [this, item] {
    P.CheckType = 1;
    item(1);
    return P.FNOperation();
  };
  const auto close = [this] {
    P.StringForPrinting.clear();
    P.Summ1 = 10 * 10000;
    P.Summ2 = P.Summ3 = P.Summ4 = 0;
    P.Tax1 = 0;
    return P.CloseCheck();
  };
  const auto cancel = [this] { return P.CancelCheck(); };
  const struct {
    const char* Name;
    int32_t ItemBy;  // the operator's password
    std::function<int32_t()> Item;
    std::function<int32_t()> End;
    int32_t EndResult;
    bool Marked;
  } cases[] = {
      {"a sale closed", 30, sale, close, 0, false},
      {"a sale cancelled", 30, sale, cancel, 0, false},
      {"an FN item cancelled", 30, fnItem, cancel, 0, false},
      {"a cancel refused: another operator's receipt", 5, sale, cancel, 89, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    // Cleared so that a mark left by the previous case, such as a failed one, cannot pass for one
    // set by this item.
    driver->Marked = false;
    P.FPassword = k.ItemBy;
    ASSERT_EQ(k.Item(), 0) << P.ResultCodeDescription;
    EXPECT_TRUE(driver->Marked);
    // The receipt is ended under password 30 in every case. Only in the last one was it opened by
    // operator 5, so there the plain cancel gets 89 and the mark has to stay.
    P.FPassword = 30;
    EXPECT_EQ(k.End(), k.EndResult) << P.ResultCodeDescription;
    EXPECT_EQ(driver->Marked, k.Marked);
    // The refused cancel left a receipt open. The search through the operators' passwords finds
    // its owner and ends it, which must take the mark away as well and leaves no open receipt
    // behind.
    if (k.Marked) {
      EXPECT_EQ(P.SysAdminCancelCheck(), 0) << P.ResultCodeDescription;
      EXPECT_FALSE(driver->Marked) << "the operator's cancel";
    }
    EXPECT_FALSE(emu.Device().State().cash.receiptOpen);
  }
}

TEST_F(ReceiptsTest, SafeOpenSessionOpensOnlyAClosedSession) {
  P.StringForPrinting = "Товар";
  P.Quantity = 1;
  P.Price = 1;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  // Two sales but one opening: the second sale finds the session already open and sends no opening
  // of its own.
  EXPECT_EQ(Sent(0xE0).size(), 1u);
  EXPECT_EQ(Sent(0x80).size(), 2u);
  // The opening went before the first sale.
  auto all = emu.Device().Received();
  // Positions are kept as index + 1, so 0 stands for not found. The comparison below relies on the
  // count above having shown that an opening was sent, since a 0 would be less than any position.
  size_t open = 0, sale = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (static_cast<uint8_t>(all[i][0]) == 0xE0 && open == 0) open = i + 1;
    if (static_cast<uint8_t>(all[i][0]) == 0x80 && sale == 0) sale = i + 1;
  }
  EXPECT_LT(open, sale);
  // Without automatic opening the device refuses the sale of a closed session.
  P.Summ1 = 10 * 10000;
  ASSERT_EQ(P.CloseCheck(), 0);
  ASSERT_EQ(P.PrintReportWithCleaning(), 0);
  // The session was closed by the report just above, so the sale now reaches a device in a closed
  // session with nothing to open it.
  P.AutoOpenSession = false;
  EXPECT_EQ(P.Sale(), 0x3D);
}

TEST_F(ReceiptsTest, ClockCorrectionRefusesMoreThanADay) {
  P.CorrectDateTimeOnOpenSession = true;
  struct Case {
    int64_t behind;  // seconds the device clock is behind the computer's
    int32_t result;
  };
  // The limit itself is refused: 86400 seconds behind gives -51, 86399 is still corrected. The
  // first and last cases lie clearly on either side.
  const Case cases[] = {{86400 + 60, -51}, {86400, -51}, {86399, 0}, {3 * 3600, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behind);
    // Just past a whole second, so that the computer's fraction stays well
    // below one second until the comparison.
    const auto second = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
    // If it is now 12:00:00.700, the test waits until 12:00:01.005 and counts from 12:00:01. The
    // 86399 case then has nearly a whole second left before the difference would reach 86400.
    std::this_thread::sleep_until(second + std::chrono::milliseconds(5));
    const std::time_t now = std::chrono::system_clock::to_time_t(second);
    const std::time_t device = now - static_cast<std::time_t>(c.behind);
    std::tm t{};
    localtime_r(&device, &t);
    // Mode 4 is the closed session, from which OpenSession can start. The device counts months
    // from 1 and keeps two digits of the year, whereas tm counts months from 0 and years from
    // 1900: 2025 is 125, stored as 25.
    emu.Device().WithState([&](DeviceState& s) {
      s.mode = 4;
      s.date[0] = static_cast<uint8_t>(t.tm_mday);
      s.date[1] = static_cast<uint8_t>(t.tm_mon + 1);
      s.date[2] = static_cast<uint8_t>(t.tm_year % 100);
      s.time[0] = static_cast<uint8_t>(t.tm_hour);
      s.time[1] = static_cast<uint8_t>(t.tm_min);
      s.time[2] = static_cast<uint8_t>(t.tm_sec);
    });
    emu.Device().ClearReceived();
    EXPECT_EQ(P.OpenSession(), c.result) << P.ResultCodeDescription;
    // Holds for refusals and successes alike: the opening hands back the operator's password
    // whatever its result.
    EXPECT_EQ(P.FPassword, 30);
    if (c.result != 0) {
      EXPECT_EQ(P.ResultCodeDescription, "Дата и время в ПК и ККТ расходятся более, чем на сутки");
      EXPECT_TRUE(Sent(0x22).empty());
      EXPECT_TRUE(Sent(0xE0).empty());
      continue;
    }
    // Corrected, then opened.
    EXPECT_EQ(Sent(0x22).size(), 1u);
    // Code 22h carries the date and 21h the time; one frame of each, and one of 23h, shows that
    // the correction was made once and not repeated.
    EXPECT_EQ(Sent(0x23).size(), 1u);
    EXPECT_EQ(Sent(0x21).size(), 1u);
    EXPECT_EQ(Sent(0xE0).size(), 1u);
    std::tm local{};
    localtime_r(&now, &local);
    // Compared with the computer's hour, not the hour set on the device. The case of three hours
    // is the telling one, as its starting hour differs from the expected one.
    EXPECT_EQ(emu.Device().State().time[0], static_cast<uint8_t>(local.tm_hour));
  }
}

TEST_F(ReceiptsTest, OneLineSaleAndItsRefusal) {
  // The emulated line holds one character per 12 dots: 480 / 12 = 40.
  emu.Device().WithState([](DeviceState& s) { s.cash.printWidth = 480; });  // 40 characters
  // The line length is kept with a logical device.
  ASSERT_EQ(P.AddLD(), 0);
  P.StringForPrinting = "Кефир однопроцентный в бутылке стеклянной";
  P.Quantity = 3;
  P.Price = 1.10;
  ASSERT_EQ(P.SaleEx(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(Sent(0x80).size(), 1u);
  // The amount text takes 15 characters and a space, so 24 of the 40 remain for the name, which is
  // cut inside its last visible word.
  const std::string text = UnicodeToAnsi("Кефир однопроцентный в б 3.000000 X 1.10", 1251);
  // The real quantity is only in the text. The device gets quantity 1.000 (03E8h) and the whole
  // total as the price: 3 x 1.10 = 3.30, or 330 kopecks = 014Ah.
  const std::string sale = B({0x80}) + kPw + B({0xE8, 0x03, 0, 0, 0}) + B({0x4A, 0x01, 0, 0, 0}) +
                           B({0}) + B({0, 0, 0, 0}) + text;
  EXPECT_EQ(linktest::Hex(Sent(0x80)[0]), linktest::Hex(sale));
  // The sale is sent with replaced quantity, price and text, so the caller's three values must be
  // back afterwards.
  EXPECT_EQ(P.Quantity, 3);
  EXPECT_EQ(P.Price, 1.10);
  EXPECT_EQ(P.StringForPrinting, "Кефир однопроцентный в бутылке стеклянной");
  // A quantity and price longer than the line.
  P.Quantity = 123456;
  P.Price = 99999999.99;
  // The product is about 1.23e15 kopecks, while a five-byte price holds at most 1099511627775. The
  // call ends with -9 and the count of sale frames stays at 1.
  EXPECT_EQ(P.SaleEx(), -9);
  EXPECT_EQ(Sent(0x80).size(), 1u);
  EXPECT_EQ(P.Quantity, 123456);
}

TEST_F(ReceiptsTest, ZReportRefusedForTheControlTape) {
  // An open session whose number in the state is 6, the last closed one; the session now being
  // closed is therefore 7, the number expected in the tape request below.
  emu.Device().WithState([](DeviceState& s) {
    s.mode = 2;
    s.sessionNumber = 6;
    s.cash.controlTapeRequired = true;
    s.cash.printPollsPerDocument = 2;
  });
  P.WaitForPrintingDelay = 0;
  P.PrintJournalBeforeZReport = false;
  // With the journal option off, the device's refusal is returned as it is: one report command, no
  // status read and no second try.
  EXPECT_EQ(P.PrintReportWithCleaning(), 208);
  EXPECT_EQ(Sent(0x41).size(), 1u);
  EXPECT_TRUE(Sent(0x11).empty());
  emu.Device().ClearReceived();
  P.PrintJournalBeforeZReport = true;
  EXPECT_EQ(P.PrintReportWithCleaning(), 0) << P.ResultCodeDescription;
  // The device's own error texts (6Bh) aside.
  std::vector<uint8_t> codes;
  // The number of error text reads is of no interest here, so they are left out before positions
  // in the sequence are compared.
  for (const auto& c : emu.Device().Received())
    if (static_cast<uint8_t>(c[0]) != 0x6B) codes.push_back(static_cast<uint8_t>(c[0]));
  // Guards the indexing below. The order is: report refused, status read for the session number,
  // tape of that session, report again. What goes between the tape and the last report is left
  // open, as the waits for printing send polls there.
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes.front(), 0x41);
  EXPECT_EQ(codes[1], 0x11);
  EXPECT_EQ(codes[2], 0xA6);
  EXPECT_EQ(codes.back(), 0x41);
  EXPECT_EQ(linktest::Hex(Sent(0xA6)[0]), linktest::Hex(B({0xA6}) + kPw + B({7, 0})));
  EXPECT_TRUE(OnPaper("КОНТРОЛЬНАЯ ЛЕНТА СМЕНЫ 7"));
  EXPECT_TRUE(OnPaper("ОТЧЕТ С ГАШЕНИЕМ"));
  EXPECT_EQ(emu.Device().State().mode, 4);
}

TEST_F(ReceiptsTest, CyrillicTextReachesThePaper) {
  P.StringForPrinting = "Спасибо за покупку! Я";
  P.WrapStrings = false;
  ASSERT_EQ(P.PrintString(), 0);
  ASSERT_EQ(Sent(0x17).size(), 1u);
  const std::string text = UnicodeToAnsi("Спасибо за покупку! Я", 1251);
  EXPECT_EQ(Sent(0x17)[0], B({0x17}) + kPw + B({0x03}) + text + Z(40 - text.size()));
  // In code page 1251 the letter is the single byte DFh, the highest letter there; in UTF-8 it
  // would be two bytes, D0 AF. It catches both unconverted text and trouble with signed
  // characters.
  EXPECT_EQ(static_cast<uint8_t>(text.back()), 0xDF);
  EXPECT_EQ(Paper().back(), "Спасибо за покупку! Я");
}

TEST_F(ReceiptsTest, WrappingAndAlignment) {
  emu.Device().WithState([](DeviceState& s) { s.cash.printWidth = 384; });  // 32 characters
  // 70 characters without a space on a line of 32 give pieces of 32, 32 and 6. The letters run on,
  // so a lost or doubled character at a cut would show.
  std::string text;
  for (int i = 0; i < 70; ++i) text += static_cast<char>('a' + i % 26);
  P.StringForPrinting = text;
  ASSERT_EQ(P.PrintString(), 0) << P.ResultCodeDescription;
  auto paper = Paper();
  ASSERT_EQ(paper.size(), 3u);
  EXPECT_EQ(paper[0], text.substr(0, 32));
  EXPECT_EQ(paper[1], text.substr(32, 32));
  EXPECT_EQ(paper[2], text.substr(64));
  // Each piece is printed as a line of its own, yet the caller's property must hold the whole text
  // again at the end.
  EXPECT_EQ(P.StringForPrinting, text);

  emu.Device().WithState([](DeviceState& s) {
    s.cash.printWidth = 96;  // 8 characters
    s.cash.paper.clear();
  });
  struct Case {
    int alignment;
    std::vector<std::string> lines;
  };
  // Eight characters to a line: "aaaa bbbb" would be 9, so the break falls at the first space. The
  // four-character line gets 4 spaces on the right setting and 2 on the centred one; the
  // seven-character line gets 1 and 0, as half of 1 is dropped.
  const Case cases[] = {
      {TFiscalPrinter::alLeft, {"aaaa", "bbbb cc"}},
      {TFiscalPrinter::alRight, {"    aaaa", " bbbb cc"}},
      {TFiscalPrinter::alCenter, {"  aaaa", "bbbb cc"}},
  };
  for (const auto& c : cases) {
    emu.Device().WithState([](DeviceState& s) { s.cash.paper.clear(); });
    P.PrintStringWithAlign("aaaa bbbb cc", 1, c.alignment);
    EXPECT_EQ(Paper(), c.lines) << c.alignment;
  }
  emu.Device().WithState([](DeviceState& s) { s.cash.paper.clear(); });
  P.PrintStringWithAlign("abcdefghijkl", 1, TFiscalPrinter::alLeft);
  EXPECT_EQ(Paper(), (std::vector<std::string>{"abcdefgh", "ijkl"}));
}

TEST_F(ReceiptsTest, FieldStructureOncePerConnectionAndThePasswordField) {
  P.TableNumber = 4;
  P.RowNumber = 5;
  P.FieldNumber = 1;
  ASSERT_EQ(P.ReadTable(), 0);
  ASSERT_EQ(P.ReadTable(), 0);
  EXPECT_EQ(P.ValueOfFieldString, "г. Москва, ул. Тестовая, 1");
  // Code 2Eh reads the field's structure and 1Fh its value. The structure is kept after the first
  // read; the value is asked for again each time.
  EXPECT_EQ(Sent(0x2E).size(), 1u);
  EXPECT_EQ(Sent(0x1F).size(), 2u);
  // A new connection may meet another device, so the structure kept for the old one must be read
  // again.
  P.Disconnect();
  ASSERT_EQ(P.Connect(), 0);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.ReadTable(), 0);
  EXPECT_EQ(Sent(0x2E).size(), 1u);

  // The administrator's password field: the next frame carries the new value.
  P.TableNumber = 2;
  P.RowNumber = 30;
  P.FieldNumber = 1;
  P.Set_ValueOfFieldInteger(1234);
  ASSERT_EQ(P.WriteTable(), 0) << P.ResultCodeDescription;
  // Table 2, row 30, field 1 holds the password in use. Had FPassword kept the old value, the next
  // command would go out with a password the device no longer accepts. 1234 is 04D2h, seen as D2
  // 04 00 00 in the status frame below.
  EXPECT_EQ(P.FPassword, 1234);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.GetShortECRStatus(), 0);
  EXPECT_EQ(emu.Device().Received().back(), B({0x10, 0xD2, 0x04, 0, 0}));
  // Another row of the table leaves the password.
  P.RowNumber = 29;
  P.Set_ValueOfFieldInteger(77);
  ASSERT_EQ(P.WriteTable(), 0);
  EXPECT_EQ(P.FPassword, 1234);
  // Out of the field's range: refused before sending.
  P.RowNumber = 1;
  // One more than the largest allowed value, 99999999. The range comes from the field's structure,
  // so the refusal can name it without writing anything.
  P.Set_ValueOfFieldInteger(100000000);
  emu.Device().ClearReceived();
  EXPECT_EQ(P.WriteTable(), -9);
  EXPECT_EQ(P.ResultCodeDescription,
            "Неверное значение поля (100000000).\r\nДопустимые значения 0..99999999.");
  EXPECT_TRUE(Sent(0x1E).empty());
}

TEST_F(ReceiptsTest, WaitsEndWithPrintingAndGiveUp) {
  // No pause between polls; the tests of waiting count status reads, not time.
  P.WaitForPrintingDelay = 0;
  emu.Device().WithState([](DeviceState& s) { s.cash.printPollsPerDocument = 3; });
  ASSERT_EQ(P.PrintReportWithoutCleaning(), 0);
  emu.Device().ClearReceived();
  EXPECT_EQ(P.WaitForPrinting(), 0);
  EXPECT_EQ(Sent(0x10).size(), 4u);  // three while printing, one after
  // A device that never ends printing: the wait gives up.
  emu.Device().WithState([](DeviceState& s) { s.cash.printPollsPerDocument = 1 << 30; });
  ASSERT_EQ(P.PrintReportWithoutCleaning(), 0);
  emu.Device().ClearReceived();
  EXPECT_EQ(P.WaitForPrinting(), -1);
  // The number of polls is the only thing that ends this wait, so it has to be exactly the
  // constant.
  EXPECT_EQ(Sent(0x10).size(), static_cast<size_t>(TFiscalPrinter::kMaxWaitPolls));
  // Out of paper ends the wait with -34.
  emu.Device().WithState([](DeviceState& s) {
    // Ends the document left printing forever by the step above; otherwise the device would still
    // report printing and the paper state would not be seen.
    s.cash.printingPolls = 0;
    s.cash.idleAdvancedMode = 2;
  });
  EXPECT_EQ(P.WaitForPrinting(), -34);
}

TEST_F(ReceiptsTest, BusyRetriesAreBounded) {
  // Well above the 14 sends the three calls below make together (5 + 5 + 4), so none of them ends
  // because the device became free.
  emu.Device().WithState([](DeviceState& s) { s.cash.busyCount = 100; });
  P.StringForPrinting = "x";
  EXPECT_EQ(P.PrintString(), 80);
  EXPECT_EQ(Sent(0x2F).size(), 5u);
  emu.Device().ClearReceived();
  P.Feed(2);
  EXPECT_EQ(Sent(0x29).size(), 5u);
  emu.Device().ClearReceived();
  P.PrintLineWithFont("y", 1);
  EXPECT_EQ(Sent(0x2F).size(), 4u);
  // A busy answer that clears in time is retried to success.
  emu.Device().WithState([](DeviceState& s) {
    // Two busy answers, then the third send is taken. The line is on paper once, so the refused
    // sends printed nothing.
    s.cash.busyCount = 2;
    s.cash.paper.clear();
  });
  EXPECT_EQ(P.PrintString(), 0);
  EXPECT_EQ(Paper(), (std::vector<std::string>{"x"}));
}

TEST_F(ReceiptsTest, ResetEndsInANormalModeOrGivesUp) {
  P.WaitForPrintingDelay = 0;
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  P.StringForPrinting = "a";
  P.Quantity = 1;
  P.Price = 1;
  ASSERT_EQ(P.Sale(), 0);
  // The open receipt is cancelled with one 88h command and the session stays open: the reset ends
  // the document, not the shift.
  EXPECT_EQ(P.ResetECR(), 0);
  EXPECT_EQ(emu.Device().State().mode, 2);
  EXPECT_EQ(Sent(0x88).size(), 1u);
}

}  // namespace

namespace {

// After a disconnect the quantity factor is unknown; the sale builds its
// quantity before its own exchange reconnects, and must not send 0.
TEST_F(ReceiptsTest, SaleAfterDisconnectKeepsItsQuantity) {
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  ASSERT_EQ(P.Disconnect(), 0);
  P.StringForPrinting = "a";
  P.Quantity = 2;
  P.Price = 1;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(Sent(0x80).size(), 1u);
  // The factor is 1000, so 2 goes out as 2000 = 07D0h. Bytes 5 to 9 are the quantity, after the
  // code and the password.
  EXPECT_EQ(linktest::Hex(Sent(0x80)[0].substr(5, 5)), "D0 07 00 00 00");
}

}  // namespace

namespace {

TEST(SlipDocuments, BlocksHaveTheirLengthsAndOnlyTheGeneralConfigurationIsSent) {
  // No port is set and nothing is connected: the blocks are built from properties alone, so their
  // lengths can be checked without a device.
  TFiscalPrinter P;
  P.CopyType = 0;
  P.textFont = 7;
  EXPECT_EQ(P.GetDocArg().size(), 7u);
  EXPECT_EQ(P.GetDocArgEx().size(), 13u);
  EXPECT_EQ(P.GetRegSlipDocEx().size(), 21u);
  // The font sits at a different offset in each block, 6 here and 18 in the closing one; the value
  // 7 marks the place.
  EXPECT_EQ(P.GetRegSlipDocEx()[6], 7);
  EXPECT_EQ(P.GetDiscountChargeEx().size(), 12u);
  EXPECT_EQ(P.GetCloseCheckEx().size(), 110u);
  EXPECT_EQ(P.GetCloseCheckEx()[18], 7);
  P.SlipDocumentWidth = 70000;
  // The width is refused by its value first; the slip printing call answers -12 whatever the
  // properties hold.
  EXPECT_EQ(P.ConfigureGeneralSlipDocument(), -9);
  EXPECT_EQ(P.PrintSlipDocument(), -12);
  EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");
}

}  // namespace

namespace {

TEST_F(ReceiptsTest, OperatorPasswordsNeverReachTheLog) {
  const std::string log = linktest::StartLog();
  P.StringForPrinting = "a";
  P.Quantity = 1;
  P.Price = 1;
  P.FPassword = 5;
  ASSERT_EQ(P.Sale(), 0);
  P.FPassword = 30;
  ASSERT_EQ(P.SysAdminCancelCheck(), 0);
  Logger()->SetEnabled(false);
  const std::string text = linktest::ReadFile(log);
  // Shows that the search was logged at all; without it the absence of the values below would
  // prove nothing.
  EXPECT_NE(text.find("SysAdminCancelCheck: row 5"), std::string::npos);
  // The rows hold passwords equal to their numbers, so 5 belongs to the row that cancelled the
  // receipt and 4 to one tried on the way. Neither may appear in the properties logged by the
  // table reads.
  for (const char* value : {"ValueOfFieldInteger = 5", "ValueOfFieldInteger = 4",
                            "ValueOfFieldString.i = 5", "ValueOfFieldString = 5"})
    EXPECT_EQ(text.find(value), std::string::npos) << value;
}

}  // namespace

namespace {

// The text field of each command: padded to 40, or cut at 253 - n.
TEST_F(ReceiptsTest, TextFieldsArePaddedOrCutByTheirCommand) {
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  const std::string longText(300, 'w');
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    uint8_t code;
    size_t head;  // bytes before the text
    // The most text bytes the command carries. Head and cut together make 253, except for the buy,
    // where 20 + 229 = 249.
    size_t cut;
  };
  P.Quantity = 1;
  P.Price = 1;
  P.Summ1 = 1000 * 10000;
  // With wrapping on, the 300 characters would go out as several lines, and the count of one frame
  // per command would not hold.
  P.WrapStrings = false;
  const Case cases[] = {
      {"sale", [&] { return P.Sale(); }, 0x80, 20, 233},
      {"buy", [&] { return P.Buy(); }, 0x81, 20, 229},
      {"discount", [&] { return P.Discount(); }, 0x86, 14, 239},
      {"close", [&] { return P.CloseCheck(); }, 0x85, 31, 222},
      {"line", [&] { return P.PrintString(); }, 0x17, 6, 247},
      {"font line", [&] { return P.PrintStringWithFont(); }, 0x2F, 7, 246},
      {"wide line", [&] { return P.PrintWideString(); }, 0x12, 6, 247},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    P.StringForPrinting = longText;
    P.FontType = 1;
    // The result is left unchecked on purpose of the table: some commands may be refused in the
    // state the previous one left, and only the frame's length matters here.
    c.run();
    auto sent = Sent(c.code);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), c.head + c.cut);
    if (c.code == 0x85) {
      // Keep the device's receipt state simple for the next case.
      emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
    }
  }
  // A short text: its bytes, then zero bytes up to 40 (20 for the wide font).
  emu.Device().ClearReceived();
  P.StringForPrinting = "abcde";
  ASSERT_EQ(P.PrintWideString(), 0);
  // The text starts at offset 6; five characters and 15 zero bytes fill the wide font's 20.
  EXPECT_EQ(Sent(0x12)[0].substr(6), "abcde" + Z(15));
}

TEST_F(ReceiptsTest, FieldEncodingsAndRefusalsBeforeSending) {
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  P.StringForPrinting = "a";
  P.Quantity = 1;
  P.Price = 1;
  ASSERT_EQ(P.Sale(), 0);
  P.DiscountOnCheck = -5;
  P.Summ1 = 100 * 10000;
  ASSERT_EQ(P.CloseCheck(), 0) << P.ResultCodeDescription;
  // The discount is signed, in hundredths of a percent: -5 is -500, FE0Ch in two's complement, low
  // byte first. It follows the code, the password and four sums: 1 + 4 + 20 = 25.
  EXPECT_EQ(linktest::Hex(Sent(0x85)[0].substr(25, 2)), "0C FE");
  // A receipt is open: a close or a line the device took would register.
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  emu.Device().ClearReceived();
  // The length is given because a plain literal would end at its NUL, leaving "ab" and nothing to
  // refuse.
  const std::string nul("ab\0cd", 5);
  // Makes a setter that holds its own copy of the text. The setters run later, in the loop, when
  // the parameter itself is gone, so capturing it by reference would not do.
  auto text = [&](std::string Text) { return [&, Text] { P.StringForPrinting = Text; }; };
  struct Refusal {
    const char* property;
    std::function<void()> set;
    std::function<int32_t()> run;
  };
  const Refusal refusals[] = {
      {"Quantity", [&] { P.Quantity = 200000000.5; }, [&] { return P.Sale2(); }},
      // A negative price would go out as a huge one; refused before even the
      // status read of the session opening.
      {"Price", [&] { P.Price = -5; }, [&] { return P.Sale(); }},
      {"Price", [&] { P.Price = -0.01; }, [&] { return P.Buy(); }},
      {"Price", [&] { P.Price = -1; }, [&] { return P.Storno(); }},
      {"Price", [&] { P.Price = -1; }, [&] { return P.ExcisableOperation(); }},
      {"Quantity", [&] { P.Quantity = -1; }, [&] { return P.ReturnSale(); }},
      // A NUL would end the item's name on the device.
      {"StringForPrinting", [&] { P.StringForPrinting = std::string("a\0b", 3); },
       [&] { return P.Sale(); }},
      {"StringForPrinting", [&] { P.StringForPrinting = std::string("\0", 1); },
       [&] { return P.ReturnBuy(); }},
      {"StringForPrinting", [&] { P.StringForPrinting = std::string("a\0", 2); },
       [&] { return P.ExcisableOperation(); }},
      // The device would keep the text only up to the NUL; the line's width
      // read would go before the line of SaleEx.
      {"StringForPrinting", text(nul), [&] { return P.CloseCheck(); }},
      {"StringForPrinting", text(nul), [&] { return P.CloseCheckEx(); }},
      {"StringForPrinting", text(nul), [&] { return P.Discount(); }},
      {"StringForPrinting", text(nul), [&] { return P.StornoCharge(); }},
      {"StringForPrinting", text(nul), [&] { return P.SaleEx(); }},
      {"StringForPrinting", text(nul),
       [&] {
         // A valid code, so that the name with the NUL is the only thing left to refuse.
         P.WareCode = 1;
         return P.UpdateWare();
       }},
      // Format characters alone are no name once converted.
      {"StringForPrinting", text("\uFEFF\u200E"), [&] { return P.Sale(); }},
      {"DiscountOnCheck", [&] { P.DiscountOnCheck = 100.01; }, [&] { return P.CloseCheck(); }},
      {"Summ1", [&] { P.Summ1 = -1; }, [&] { return P.CashIncome(); }},
      {"OperationType", [&] { P.OperationType = 4; }, [&] { return P.ExcisableOperation(); }},
      {"OperationType", [&] { P.OperationType = 20; }, [&] { return P.ExcisableOperation(); }},
      {"LastSessionNumber", [&] { P.LastSessionNumber = 65536; },
       [&] { return P.FiscalReportForSessionRange(); }},
      {"INN",
       [&] {
         // The other number is made valid first; the 13 digits of INN are then the property at
         // fault.
         P.RNM = "1";
         P.INN = "1234567890123";
       },
       [&] { return P.Fiscalization(); }},
      {"KPKNumber", [&] { P.KPKNumber = 100000000; }, [&] { return P.ReadEKLZDocumentOnKPK(); }},
      {"LineNumber", [&] { P.LineNumber = 256; }, [&] { return P.ReadReportBufferLine(); }},
      {"AttributeValue", [&] { P.AttributeValue.clear(); }, [&] { return P.PrintAttribute(); }},
      {"AttributeValue", [&] { P.AttributeValue = std::string(201, 'x'); },
       [&] { return P.PrintAttribute(); }},
      {"SCPassword", [&] { P.SCPassword = 100000000; }, [&] { return P.SetSCPassword(); }},
      {"FeedLineCountBeforeCut",
       [&] {
         // The line count matters only when a feed is asked for. 256 is the first value that does
         // not fit a byte, as 65536 above is the first past two bytes.
         P.FeedBeforeCut = true;
         P.FeedLineCountBeforeCut = 256;
       },
       [&] { return P.CutCheck(); }},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.property);
    // Valid values are restored before each case and one is then spoiled, so the property named in
    // the message can only be the one the case set.
    P.Quantity = 1;
    P.Price = 1;
    P.DiscountOnCheck = 0;
    P.Summ1 = 0;
    P.OperationType = 0;
    P.StringForPrinting = "a";
    c.set();
    EXPECT_EQ(c.run(), -9);
    EXPECT_NE(P.ResultCodeDescription.find(c.property), std::string::npos)
        << P.ResultCodeDescription;
  }
  // One check for the whole table: the record was cleared before the loop, so any frame here
  // escaped a refusal, and it is shown in hex to tell which.
  for (const auto& c : emu.Device().Received()) ADD_FAILURE() << linktest::Hex(c);
  // Members kept only for compatibility answer -12 without an exchange.
  for (auto member :
       {&TFiscalPrinter::GetEKLZVersion, &TFiscalPrinter::Correction, &TFiscalPrinter::ReadWriteFM})
    EXPECT_EQ((P.*member)(), -12);
  // Without the dialog library registered the about box fails as COM does,
  // and the device hears nothing of it.
  EXPECT_EQ(P.AboutBox(), -16);
  emu.Device().ClearReceived();
  P.MobilePayEnabled = true;
  // With mobile payment on, an item whose department equals PayDepartment takes another path: -12
  // and not one frame, not even the session's status read.
  P.PayDepartment = P.Department = 3;
  EXPECT_EQ(P.Sale(), -12);
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_F(ReceiptsTest, ShortCommandsSendTheirBytes) {
  P.FECRDate = EncodeDate(2025, 12, 31);
  P.FECRTime = EncodeTime(23, 5, 9, 0);
  // Both feeds off, so the cut command stands alone; otherwise feed commands could go with it.
  P.FeedBeforeCut = false;
  P.FeedAfterCut = false;
  P.CutType = true;
  P.SerialNumber = "123";
  P.INN = "7701234567";
  P.RNM = "1";
  P.NewPasswordTI = 0;
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    std::string bytes;
  };
  const Case cases[] = {
      {"date", [&] { return P.SetDate(); }, B({0x22}) + kPw + B({31, 12, 25})},
      {"time", [&] { return P.SetTime(); }, B({0x21}) + kPw + B({23, 5, 9})},
      {"cut only", [&] { return P.CutCheck(); }, B({0x25}) + kPw + B({1})},
      {"init fm", [&] { return P.InitFM(); }, B({0x61})},
      {"report by dates",
       [&] {
         // The type byte comes first, then each date as day, month and two digits of the year: 24
         // is 18h and 25 is 19h.
         P.ReportType = true;
         P.Set_FirstSessionDate(EncodeDate(2024, 3, 5));
         P.Set_LastSessionDate(EncodeDate(2025, 1, 2));
         return P.FiscalReportForDatesRange();
       },
       B({0x66}) + kPw + B({1, 5, 3, 0x18, 2, 1, 0x19})},
      {"control tape of a session",
       [&] {
         // 258 is 0102h. Its two bytes differ, so 02 01 in the frame proves the low byte goes
         // first; the title case uses it for the same reason.
         P.SessionNumber = 258;
         return P.EKLZJournalOnSessionNumber();
       },
       B({0xA6}) + kPw + B({2, 1})},
      // The emulated model works with a fiscal storage: the 16-character form.
      {"serial", [&] { return P.SetSerialNumber(); }, B({0xFE, 0xF5}) + "0000000000000123"},
      {"fiscalization", [&] { return P.Fiscalization(); },
       B({0x65}) + kPw + B({0, 0, 0, 0}) + B({1, 0, 0, 0, 0}) + B({0x87, 0x83, 0x07, 0xCB, 1, 0})},
      {"title",
       [&] {
         // Ten characters more than the field takes: the frame keeps 30 of the 40 and the document
         // number still follows at its place.
         P.DocumentName = std::string(40, 'T');
         P.DocumentNumber = 258;
         return P.PrintDocumentTitle();
       },
       B({0x18}) + kPw + std::string(30, 'T') + B({2, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    c.run();
    // Looked up by the first byte only, which is why the serial number, a two-byte command, is
    // found under FEh and then compared in full.
    auto sent = Sent(static_cast<uint8_t>(c.bytes[0]));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(linktest::Hex(sent[0]), linktest::Hex(c.bytes));
  }
}

TEST_F(ReceiptsTest, ByWareSaleOnADeviceThatTakesWareCodes) {
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  // Turned on in the printer's model by hand; the ware code form of the sale depends on this
  // capability together with UseWareCode.
  P.GetPrinterModelRef().SetCapVazuRovo(true);
  P.UseWareCode = true;
  P.WareCode = 7;
  P.Quantity = 1;
  P.Price = 1;
  ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  const std::string sale = Sent(0x80)[0];
  // Offset 15 is the department, where FFh tells the device that the text field carries a ware
  // code. The code is four digits with leading zeros, then 36 zero bytes up to the field's 40.
  EXPECT_EQ(static_cast<uint8_t>(sale[15]), 0xFF);
  EXPECT_EQ(sale.substr(20), "0007" + Z(36));
  P.WareCode = 0;
  EXPECT_EQ(P.Sale(), -9);
  EXPECT_NE(P.ResultCodeDescription.find("WareCode"), std::string::npos);
}

TEST_F(ReceiptsTest, TableValueConversions) {
  struct IntCase {
    const char* text;
    int32_t value;
  };
  // Reading stops at the first character that is no digit, and text without a number gives 0.
  // 4294967297 is 2^32 + 1, of which the low 32 bits leave 1. Both $ and 0x start a hexadecimal
  // number.
  const IntCase ints[] = {{"12abc", 12}, {"abc", 0},  {"4294967297", 1},
                          {"  -7", -7},  {"$1F", 31}, {"0x10", 16}};
  for (const auto& c : ints) {
    P.ValueOfFieldString = c.text;
    EXPECT_EQ(P.Get_ValueOfFieldInteger(), c.value) << c.text;
  }
  // String field of size 4: padded or cut.
  P.FieldType = true;
  // The same field size cuts and pads: "AB" gains two zero bytes, "ABCDEF" loses its last two
  // characters.
  P.FieldSize = 4;
  P.ValueOfFieldString = "AB";
  EXPECT_EQ(P.GetFieldValue(), "AB" + Z(2));
  P.ValueOfFieldString = "ABCDEF";
  EXPECT_EQ(P.GetFieldValue(), "ABCD");
  // Integer field 0..255: 256 and -1 are refused with the range.
  P.FieldType = false;
  P.FieldSize = 1;
  P.MinValueOfField = 0;
  P.MaxValueOfField = 255;
  for (const char* bad : {"256", "-1"}) {
    P.ValueOfFieldString = bad;
    try {
      // A value out of range is reported by an exception, not a return code; the line after it is
      // reached only if nothing was thrown.
      P.GetFieldValue();
      ADD_FAILURE() << bad;
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -9);
      EXPECT_NE(std::string(e.what()).find("Допустимые значения 0..255."), std::string::npos);
    }
  }
  // The field byte of the plain read is the number's low byte.
  P.TableNumber = 4;
  P.RowNumber = 1;
  P.FieldNumber = 300;
  P.FieldType = true;
  P.FieldSize = 48;
  emu.Device().ClearReceived();
  P.ReadTable2();
  // 300 is 012Ch, so 2Ch is sent. Offset 8 follows the code, four bytes of password, one of table
  // and two of row.
  EXPECT_EQ(static_cast<uint8_t>(Sent(0x1F)[0][8]), 0x2C);
  // The numbers come back after the access by numbers, also when it fails.
  P.TableNumber = 9;
  // Three different numbers, none of them used by the reads below, so a lost or swapped one would
  // show.
  P.RowNumber = 8;
  P.FieldNumber = 7;
  EXPECT_EQ(P.ReadTableInt(2, 3, 1), 3);
  EXPECT_THROW(P.ReadTableInt(99, 1, 1), EDriverError);
  EXPECT_EQ(P.TableNumber, 9);
  EXPECT_EQ(P.RowNumber, 8);
  EXPECT_EQ(P.FieldNumber, 7);
}

TEST_F(ReceiptsTest, PrintHeaderAndItsFailedRead) {
  P.WrapStrings = false;
  P.TableNumber = 1;
  P.StringForPrinting = "keep";
  ASSERT_EQ(P.PrintHeader(), 0) << P.ResultCodeDescription;
  auto paper = Paper();
  ASSERT_EQ(paper.size(), 3u);
  EXPECT_EQ(paper[0], "ООО \"ЭМУЛЯТОР\"");
  // The lines pass through the same property on their way to the printer, so the caller's text and
  // table number have to be put back.
  EXPECT_EQ(P.StringForPrinting, "keep");
  EXPECT_EQ(P.TableNumber, 1);
  // Row 5 unreadable: nothing printed, the read's code returned.
  emu.Device().WithState([](DeviceState& s) { s.cash.paper.clear(); });
  // The device's own handler is kept and called for the other rows, so only the row numbered 5
  // fails. Its number is at offset 6, after the code, the password and the table.
  auto read = emu.Device().GetHandler(0x1F);
  emu.Device().SetHandler(0x1F, [read](const std::string& c, DeviceState& s) {
    if (c.size() > 6 && c[6] == 5) return velkor::emu::EmulatorDevice::Answer(c, 0x5D);
    return read(c, s);
  });
  EXPECT_EQ(P.PrintHeader(), 0x5D);
  // An empty paper after a failure in a late row shows that the rows are all read before the first
  // is printed; a half header never comes out.
  EXPECT_TRUE(Paper().empty());
  EXPECT_EQ(P.StringForPrinting, "keep");
}

TEST_F(ReceiptsTest, TimeZoneBeforeOpeningTheSession) {
  struct Case {
    // With setup 1 the value is held to the device's 1..11: 0 becomes 1, 12 becomes 11, 5 stays.
    // The value -1 takes the computer's zone instead. Setup 0 writes nothing, whatever the value.
    int32_t setup, value;
    // The sign in TZ is the reverse of the usual one: MSK-3 is UTC+3. The device's number is one
    // less than the offset, so UTC+3 gives 2 and UTC+12 gives 11, while UTC+13 would give 12 and
    // is left out.
    const char* tz;   // the computer's zone
    int32_t written;  // -1 for nothing
  };
  // The computer's zone outside the device's range leaves the device's own:
  // a UTC machine would move every device to the first zone.
  const Case cases[] = {{1, 0, "MSK-3", 1},      {1, 12, "MSK-3", 11},    {1, 5, "UTC0", 5},
                        {1, -1, "MSK-3", 2},     {1, -1, "<+12>-12", 11}, {1, -1, "UTC0", -1},
                        {1, -1, "<+13>-13", -1}, {0, 5, "MSK-3", -1}};
  const char* saved = std::getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  const std::string savedTZ = saved ? saved : "";
  struct TRestoreTZ {
    bool had;
    std::string value;
    // TZ belongs to the whole process. A destructor restores it even when a failed ASSERT leaves
    // the test early, and tzset makes the C library take the old zone again.
    ~TRestoreTZ() {
      if (had)
        setenv("TZ", value.c_str(), 1);
      else
        unsetenv("TZ");
      tzset();
    }
  } restoreTZ{saved != nullptr, savedTZ};
  const std::string log = linktest::StartLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    emu.Device().WithState([](DeviceState& s) {
      s.mode = 4;
      // 9 is not the expected result of any written case, so finding it afterwards means the field
      // was not touched.
      s.tableValues[{18, 1, 25}] = std::string(1, '\x09');
    });
    emu.Device().ClearReceived();
    P.TimeZoneAutoSetup = c.setup;
    P.TimeZoneAutoSetupValue = c.value;
    ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
    const auto zone = static_cast<int32_t>(emu.Device().State().tableValues[{18, 1, 25}][0]);
    EXPECT_EQ(zone, c.written == -1 ? 9 : c.written);
    EXPECT_EQ(P.FPassword, 30);
  }
  // A zone the device refuses still opens the shift; the log tells both.
  const auto write = emu.Device().GetHandler(0x1E);
  // 33h is 51, the number looked for in the log below. The original handler is put back after this
  // one opening.
  emu.Device().SetHandler(0x1E, [](const std::string& c, DeviceState&) {
    return velkor::emu::EmulatorDevice::Answer(c, 0x33);
  });
  emu.Device().WithState([](DeviceState& s) { s.mode = 4; });
  P.TimeZoneAutoSetup = 1;
  P.TimeZoneAutoSetupValue = 3;
  EXPECT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  emu.Device().SetHandler(0x1E, write);
  Logger()->SetEnabled(false);
  // The log is stored in its own code page, so it is converted before searching for Cyrillic text.
  // The two out-of-range messages belong to the UTC and UTC+13 cases with value -1.
  const std::string text = AnsiToUnicode(linktest::ReadFile(log), LogFileCodePage());
  EXPECT_EQ(enginetest::Count(text, "вне диапазона ККТ 1..11: часовая зона ККТ не изменена"), 2u);
  EXPECT_EQ(enginetest::Count(text, "Часовая зона не установлена: 51"), 1u);
  // A reserved field 25 is left alone.
  emu.Device().WithState([](DeviceState& s) {
    s.mode = 4;
    s.fields[{18, 25}].name = "ЗАРЕЗЕРВИРОВАНО";
  });
  // The structure of the field, its name included, is kept for the length of a connection; only a
  // new one makes the driver see the changed name.
  P.Disconnect();
  ASSERT_EQ(P.Connect(), 0);
  P.TimeZoneAutoSetup = 1;
  P.TimeZoneAutoSetupValue = 3;
  ASSERT_EQ(P.OpenSession(), 0);
  EXPECT_EQ(static_cast<int32_t>(emu.Device().State().tableValues[{18, 1, 25}][0]), 9);
  // A device that does not know the opening: success for the automatic one.
  emu.Device().SetHandler(0xE0, [](const std::string& c, DeviceState&) {
    return velkor::emu::EmulatorDevice::Answer(c, 55);
  });
  emu.Device().WithState([](DeviceState& s) { s.mode = 4; });
  P.TimeZoneAutoSetup = 0;
  // The explicit call passes the device's 55 on, while the automatic opening turns it into
  // success, so a sale on such a device is not stopped by it.
  EXPECT_EQ(P.OpenSession(), 55);
  EXPECT_EQ(P.SafeOpenSession(), 0);
  // In this mode the automatic opening succeeds without asking the device anything, not even its
  // status.
  P.TestMode = true;
  emu.Device().ClearReceived();
  EXPECT_EQ(P.SafeOpenSession(), 0);
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_F(ReceiptsTest, ResetGivesUpOnAStuckDocument) {
  P.WaitForPrintingDelay = 0;
  emu.Device().WithState([](DeviceState& s) { s.mode = 2; });
  P.StringForPrinting = "a";
  P.Quantity = 1;
  P.Price = 1;
  ASSERT_EQ(P.Sale(), 0);
  // The device accepts the cancel but stays in the open document.
  emu.Device().SetHandler(0x88, [](const std::string& c, DeviceState&) {
    // Answers success without touching the state, so each status read still shows the open
    // receipt.
    return velkor::emu::EmulatorDevice::Answer(c, 0, std::string(1, '\x1E'));
  });
  emu.Device().ClearReceived();
  EXPECT_EQ(P.ResetECR(), -35);
  EXPECT_EQ(P.ResultCodeDescription, "Не удалось сбросить ККМ");
  // Ten cancels are the limit; after that the reset returns an error of its own rather than the
  // device's success code.
  EXPECT_EQ(Sent(0x88).size(), 10u);
  // In a closed session the reset is done after one status wait.
  emu.Device().WithState([](DeviceState& s) { s.mode = 4; });
  emu.Device().ClearReceived();
  EXPECT_EQ(P.ResetECR(), 0);
  EXPECT_EQ(Sent(0x10).size(), 1u);
}

}  // namespace

namespace {

TEST_F(ReceiptsTest, TimeZoneFieldWriteClearsTheStaleSettingOfSomeFirmware) {
  for (int day : {14, 15}) {
    SCOPED_TRACE(day);
    emu.Device().WithState([day](DeviceState& s) {
      s.softDate[0] = static_cast<uint8_t>(day);
      s.softDate[1] = 8;
      s.softDate[2] = 25;
      // A value other than zero, so that the clearing write on the affected firmware has something
      // to change.
      s.tableValues[{17, 1, 62}] = std::string(1, '\x05');
    });
    emu.Device().ClearReceived();
    P.TableNumber = 18;
    P.RowNumber = 1;
    P.FieldNumber = 25;
    P.Set_ValueOfFieldInteger(4);
    ASSERT_EQ(P.WriteTable(), 0) << P.ResultCodeDescription;
    auto writes = Sent(0x1E);
    // Only the firmware dated on the 14th gets the extra write; one day later there is the plain
    // write alone. The clearing goes first: table 17, row 1, field 62 set to 0, then the zone
    // itself.
    ASSERT_EQ(writes.size(), day == 14 ? 2u : 1u);
    if (day == 14) {
      EXPECT_EQ(writes[0].substr(5), B({17, 1, 0, 62, 0}));
    }
    EXPECT_EQ(writes.back().substr(5), B({18, 1, 0, 25, 4}));
    EXPECT_EQ(P.ValueOfFieldString, "4");
    // The extra write goes to another table and field, so the caller's numbers and value must be
    // back after it.
    EXPECT_EQ(P.TableNumber, 18);
    EXPECT_EQ(P.FieldNumber, 25);
  }
}

TEST_F(ReceiptsTest, LineWidthIsMeasuredOncePerConnection) {
  EXPECT_EQ(P.GetPrintStringWidth(), 48);
  EXPECT_EQ(P.GetPrintStringWidth(), 48);
  // Two calls but one 26h read: the width is kept after the first.
  EXPECT_EQ(Sent(0x26).size(), 1u);
  // Measured with the administrator's password, the operator's kept.
  EXPECT_EQ(Sent(0x26)[0].substr(1, 4), kPw);
  P.Disconnect();
  ASSERT_EQ(P.Connect(), 0);
  EXPECT_EQ(P.GetPrintStringWidth(), 48);
  // Counted over both connections, since the record was not cleared: one read for each.
  EXPECT_EQ(Sent(0x26).size(), 2u);
}

}  // namespace

namespace {

TEST_F(ReceiptsTest, PrintedLinesComeBackFromThePrintBuffer) {
  P.WrapStrings = false;
  // Empties what the connection or earlier printing may have left, so that the line count below is
  // exactly the two lines printed here.
  ASSERT_EQ(P.ClearPrintBuffer(), 0);
  for (const char* text : {"Первая строка", "Вторая"}) {
    P.StringForPrinting = text;
    ASSERT_EQ(P.PrintString(), 0);
  }
  ASSERT_EQ(P.ReadPrintBufferLineNumber(), 0);
  EXPECT_EQ(P.LineNumber, 2);
  P.PrintBufferFormat = 0;
  // Lines are counted from 1 in printing order, so 2 is the last one printed.
  P.LineNumber = 2;
  ASSERT_EQ(P.ReadPrintBufferLine(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.StringForPrinting, "Вторая");
  // More than two bytes can hold (65535), refused with -9.
  P.LineNumber = 70000;
  EXPECT_EQ(P.ReadPrintBufferLine(), -9);
}

}  // namespace
