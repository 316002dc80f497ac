// The event export inside a real engine against the emulator, read by a
// monitoring-side peer on loopback: the frames each protocol sends for a
// receipt, cash movements and reports, and what the caller sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "services/CashControl.h"
#include "services/DBReceiptFilePlugin.h"
#include "services/base/DBReceiptFileParams.h"
#include "services/tests/CashPeer.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

using velkor::emu::DeviceState;

// The comma operator runs the registration while globals are initialised, before a test builds an
// engine; the value true is only there to give the constant something to hold.
const bool kCashControlSet = (SetCashControlFactory(&CreateCashControl), true);

// Each test calls Ready, then Export, then runs engine commands and reads what the peer received
// with Frames or Lines. Export has to come after Ready, or registration and session opening would
// show up among the frames. Kinds and Find are public because the checking functions outside the
// class use them.
class CashExport : public enginetest::TProtocolTest {
 protected:
  CashExport() { (void)kCashControlSet; }

  // A registered register with its session open; the export sees nothing
  // of the set-up. The receipt journal is on or off.
  void Ready(bool Journal, const std::function<void(DeviceState&)>& Setup = {}) {
    // Both journal settings are written on each run, on or off, so one test's choice cannot carry
    // over to the next.
    TDBReceiptFileParams journal;
    const std::string root = velkor::testing::MakeTempDir("journal");
    journal.FilePathDB = root + "/DB/";
    journal.FilePathTxt = root + "/TXT/";
    journal.EnabledDB = Journal;
    journal.EnabledTxt = Journal;
    journal.Save();
    Connect([&](DeviceState& s) {
      s.fn.lifeState = velkor::emu::kFNReady;
      // Runs after the default state is set, so a test's own settings win.
      if (Setup) Setup(s);
    });
    servicestest::RegisterAndOpenSession(P);
  }

  void Export(uint32_t Protocol) {
    peer.Start();
    P.Set_CashControlEnabled(true);
    P.Set_CashControlHost("127.0.0.1");
    P.Set_CashControlPort(std::to_string(peer.Port()));
    P.Set_CashControlUseTCP(true);
    P.SetProtocol(Protocol);
    // Opened last, once host, port, transport and protocol are in place. The short sleep after it
    // gives the loopback connection time to complete.
    ASSERT_EQ(P.CashControlOpen(), 0) << P.ResultCodeDescription;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void Sale(double Price, double Quantity, const std::string& Name = "Товар") {
    P.StringForPrinting = Name;
    P.Price = Price;
    P.Quantity = Quantity;
    P.Department = 1;
    P.Tax1 = 0;
    ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  }
  int32_t Close(double Cash) {
    P.StringForPrinting = "";
    P.Summ1 = DoubleToCurrency(Cash);
    // Properties keep their values between commands, so leftover payments or a discount would
    // change the total and the change due.
    for (Currency* s : {&P.Summ2, &P.Summ3, &P.Summ4}) *s = 0;
    P.DiscountOnCheck = 0;
    // The result is kept before WaitForPrinting, which is another engine call and could replace
    // ResultCode. It is returned, not asserted, because one test expects the close to fail.
    int32_t r = P.CloseCheck();
    P.WaitForPrinting();
    return r;
  }

  // Receipt A of one item closed with ten taxes (FF76h), then B with six
  // (FF45h), both through the FN.
  void TenTaxesThenSix() {
    for (bool tenTaxes : {true, false}) {
      P.CheckType = 1;
      P.StringForPrinting = tenTaxes ? "A" : "B";
      P.Price = tenTaxes ? 10 : 20;
      P.Quantity = 1;
      P.Tax1 = tenTaxes ? 7 : 1;
      P.Department = 1;
      P.Summ1Enabled = P.TaxValueEnabled = false;
      ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
      P.StringForPrinting = "";
      // Each amount and tax value left from the first receipt would be sent with the second, so
      // they are all cleared before Summ1 is set.
      for (Currency* v : {&P.Summ2,     &P.Summ3,     &P.Summ4,     &P.Summ5,     &P.Summ6,
                          &P.Summ7,     &P.Summ8,     &P.Summ9,     &P.Summ10,    &P.Summ11,
                          &P.Summ12,    &P.Summ13,    &P.Summ14,    &P.Summ15,    &P.Summ16,
                          &P.TaxValue1, &P.TaxValue2, &P.TaxValue3, &P.TaxValue4, &P.TaxValue5,
                          &P.TaxValue6, &P.TaxValue7, &P.TaxValue8, &P.TaxValue9, &P.TaxValue10})
        *v = 0;
      P.Summ1 = DoubleToCurrency(tenTaxes ? 10 : 20);
      P.RoundingSumm = 0;
      ASSERT_EQ(tenTaxes ? P.FNCloseCheckEx3() : P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;
      P.WaitForPrinting();
    }
  }

  // Every frame so far, once the stream has been quiet for a moment; each
  // with a good checksum and its empty line.
  std::vector<cashpeer::Frame> Frames() {
    std::string bytes;
    // Polls every 10 ms for up to 400 ms and stops when two readings in a row are equal and not
    // empty. The result holds everything since the peer started, so tests skip earlier frames by
    // index.
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::string now = peer.Bytes();
      if (!now.empty() && now == bytes) break;
      bytes = now;
    }
    auto frames = cashpeer::ParseCashControl(bytes);
    for (const auto& f : frames) {
      EXPECT_TRUE(f.ChecksumOk) << f.Text;
      EXPECT_TRUE(f.ExtraLine) << f.Text;
    }
    return frames;
  }

 public:
  static std::vector<int> Kinds(const std::vector<cashpeer::Frame>& Frames, size_t From = 0) {
    std::vector<int> out;
    for (size_t i = From; i < Frames.size(); ++i) out.push_back(Frames[i].Kind());
    return out;
  }
  // The reference points into the caller's vector, which must outlive it. A missing kind throws,
  // since an ASSERT macro cannot be used in a function that returns a value.
  static const cashpeer::Frame& Find(const std::vector<cashpeer::Frame>& Frames, int Kind) {
    for (const auto& f : Frames)
      if (f.Kind() == Kind) return f;
    throw std::runtime_error("no frame " + std::to_string(Kind));
  }

 protected:
  std::vector<std::string> Lines() {
    // A fixed wait: these lines are read as plain text, with none of the checksum tests Frames
    // makes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return cashpeer::ParsePosControl(peer.Bytes());
  }

  cashpeer::TcpPeer peer;
};

void ExpectCashControl131Sale(const std::vector<cashpeer::Frame>& frames, const char* Price,
                              const char* Sum) {
  // A failed ASSERT leaves only this function, not the test that called it. The order fixed here
  // is what the indexes below rely on: 2 is the item, 4 the payment, 5 the total.
  ASSERT_EQ(CashExport::Kinds(frames),
            (std::vector<int>{1001, 2000, 2002, 2018, 2024, 2022, 2025, 2001}));
  const auto& item = frames[2].Fields;
  ASSERT_EQ(item.size(), 26u);
  EXPECT_EQ(item[2], "\"Korvath\"");
  EXPECT_EQ(item[4], "");
  EXPECT_EQ(item[15], "\"Товар\"");
  EXPECT_EQ(item[16], Price);
  EXPECT_EQ(item[17], "2.000");
  EXPECT_EQ(item[18], Sum);
  EXPECT_EQ(item[19], "0.00");
  EXPECT_EQ(item[25], "0");
  const auto& pay = frames[4].Fields;
  ASSERT_EQ(pay.size(), 20u);
  EXPECT_EQ(pay[12], Sum);
  EXPECT_EQ(pay[14], "1");
  // 25.00 was paid for a total of 21.00, so the change in the next field is 4.00.
  EXPECT_EQ(pay[17], "25.00");
  EXPECT_EQ(pay[18], "4.00");
  EXPECT_EQ(frames[5].Fields[13], Sum);
}

TEST_P(CashExport, CashControl131SaleWithChange) {
  Ready(false);
  Export(0);
  Sale(10.50, 2);
  ASSERT_EQ(Close(25), 0) << P.ResultCodeDescription;
  auto frames = Frames();
  ExpectCashControl131Sale(frames, "10.50", "21.00");
  // A copy, because frames is assigned again below and a reference would not survive that.
  const auto receipt = frames[2].Fields;

  // Another operator: the old one leaves, the new one comes, then the event,
  // which carries the last receipt's document.
  P.FPassword = 3;
  P.Summ1 = DoubleToCurrency(100);
  ASSERT_EQ(P.CashIncome(), 0) << P.ResultCodeDescription;
  frames = Frames();
  // The receipt took the first eight frames, so the new ones start at index 8.
  ASSERT_EQ(Kinds(frames, 8), (std::vector<int>{1003, 1001, 3002}));
  EXPECT_EQ(frames[8].Fields[7], receipt[7]);
  // Operators 29 and 30 are reported as 99 and others as 1; the new operator 3 below gets 1.
  EXPECT_EQ(frames[8].Fields[9], receipt[7] == "30" || receipt[7] == "29" ? "99" : "1");
  EXPECT_EQ(frames[9].Fields[7], "3");
  EXPECT_EQ(frames[9].Fields[9], "1");
  const auto& cash = frames[10].Fields;
  ASSERT_EQ(cash.size(), 15u);
  EXPECT_EQ(cash[10], receipt[10]);
  EXPECT_EQ(cash[11], receipt[11]);
  EXPECT_EQ(cash[13], "100.00");
}

TEST_P(CashExport, CashControl131WithTheJournalOnSendsOneSubtotal) {
  Ready(true);
  Export(0);
  Sale(10.50, 2);
  ASSERT_EQ(Close(25), 0) << P.ResultCodeDescription;
  ExpectCashControl131Sale(Frames(), "10.50", "21.00");
}

TEST_P(CashExport, CashControl131OnADeviceCountingWholeUnits) {
  // With this flag cleared the price 10.50 counts as 11, and two of them make 22.00. The frame
  // must show what the device counted, not what the caller set.
  Ready(false, [](DeviceState& s) { s.flags &= static_cast<uint16_t>(~0x10); });
  Export(0);
  P.StringForPrinting = "Товар";
  P.Price = 10.50;
  P.Quantity = 2;
  P.Department = 1;
  P.Tax1 = 0;
  P.Sale();
  auto frames = Frames();
  ASSERT_EQ(Kinds(frames), (std::vector<int>{1001, 2000, 2002}));
  EXPECT_EQ(frames[2].Fields[16], "11.00");
  EXPECT_EQ(frames[2].Fields[18], "22.00");
}

TEST_P(CashExport, CashControl211CashiersCashInAndZReport) {
  Ready(false);
  Export(2);
  P.Summ1 = DoubleToCurrency(100);
  // Each password is a different cashier, so the last pass ends with 3 leaving, 4 coming and the
  // cash-in itself. Only those three frames are checked in detail.
  for (int32_t password : {30, 3, 4}) {
    P.FPassword = password;
    ASSERT_EQ(P.CashIncome(), 0) << P.ResultCodeDescription;
  }
  const int32_t lastDocument = P.DocumentNumber;
  auto frames = Frames();
  ASSERT_GE(frames.size(), 5u);
  const size_t tail = frames.size() - 3;
  EXPECT_EQ(Kinds(frames, tail), (std::vector<int>{1003, 1001, 3002}));
  EXPECT_EQ(frames[tail].Fields[8], "3");
  EXPECT_EQ(frames[tail + 1].Fields[8], "4");
  const auto& cash = frames.back().Fields;
  ASSERT_EQ(cash.size(), 20u);
  EXPECT_EQ(cash[1], "211");
  EXPECT_EQ(cash[3], "\"Korvath\"");
  EXPECT_EQ(cash[16], "1");
  EXPECT_EQ(cash[17], "810");
  EXPECT_EQ(cash[18], "100.00");
  EXPECT_EQ(cash[19], "0");
  EXPECT_EQ(cash[15], std::to_string(lastDocument + 1));

  P.FPassword = 30;
  ASSERT_EQ(P.GetECRStatus(), 0);
  // Read before the report, because the report closes the session and the frame must carry the
  // number of the one being closed.
  const int32_t shift = P.SessionNumber;
  P.PrintReportWithCleaning();
  frames = Frames();
  const auto& z = Find(frames, 1007).Fields;
  ASSERT_EQ(z.size(), 13u);
  EXPECT_EQ(z[11], std::to_string(shift));
}

TEST_P(CashExport, CashControl211FailedCloseSendsTheSubtotalThenTheEnd) {
  Ready(false);
  Export(2);
  P.FPassword = 30;
  Sale(10.50, 2);
  const size_t before = Frames().size();
  // 1 against a total of 21 makes the device refuse. A positive result is the device's own error,
  // and the end frame carries it as its last field.
  const int32_t r = Close(1);  // less than the total
  ASSERT_GT(r, 0);
  auto frames = Frames();
  EXPECT_EQ(Kinds(frames, before), (std::vector<int>{2018, 2001}));
  EXPECT_EQ(frames.back().Fields.back(), std::to_string(r));
  ASSERT_EQ(Close(25), 0) << P.ResultCodeDescription;
  frames = Frames();
  // Skips the two frames of the failed attempt, so Find looks only at those of the successful
  // close.
  const std::vector<cashpeer::Frame> after(frames.begin() + before + 2, frames.end());
  EXPECT_EQ(Find(after, 2022).Fields[15], "21.00");
}

// A receipt closed with ten taxes is closed for both protocols: its end comes
// before the next receipt starts, with its own total.
void ExpectTheTenTaxReceiptClosed(const std::vector<cashpeer::Frame>& Frames, size_t TotalField) {
  const auto kinds = CashExport::Kinds(Frames);
  std::vector<long> starts;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == 2000) starts.push_back(static_cast<long>(i));
  ASSERT_EQ(starts.size(), 2u);
  // The first receipt runs from its own 2000 up to the next one. If its end were missing or late,
  // the last kind in this range would not be 2001.
  const std::vector<int> a(kinds.begin() + starts[0], kinds.begin() + starts[1]);
  for (int kind : {2002, 2018, 2022, 2024, 2001})
    EXPECT_NE(std::find(a.begin(), a.end(), kind), a.end()) << kind;
  EXPECT_EQ(a.back(), 2001);
  EXPECT_EQ(kinds.back(), 2001);
  const std::vector<cashpeer::Frame> first(Frames.begin() + starts[0], Frames.begin() + starts[1]);
  const std::vector<cashpeer::Frame> second(Frames.begin() + starts[1], Frames.end());
  EXPECT_EQ(CashExport::Find(first, 2022).Fields[TotalField], "10.00");
  EXPECT_EQ(CashExport::Find(second, 2022).Fields[TotalField], "20.00");
}

TEST_P(CashExport, CashControl131ClosesTheReceiptOfTenTaxes) {
  Ready(false);
  Export(0);
  TenTaxesThenSix();
  // The total is field 13 here and field 15 in protocol 2.11.
  ExpectTheTenTaxReceiptClosed(Frames(), 13);
}

TEST_P(CashExport, CashControl211ClosesTheReceiptOfTenTaxes) {
  Ready(false);
  Export(2);
  P.FPassword = 30;
  TenTaxesThenSix();
  ExpectTheTenTaxReceiptClosed(Frames(), 15);
}

TEST_P(CashExport, PosControlStampItemsAndCancel) {
  Ready(false, [](DeviceState& s) {
    // The stamp pads the serial number to eight digits and shows the document being started, 41 +
    // 1, as #0042.
    s.serialNumber = 1234;
    s.inn = 123456789012ull;
    s.documentNumber = 41;
  });
  P.Set_CashControlEnabled(true);
  P.SetPosControlReceiptSeparator("-----");
  Export(1);
  Sale(10.50, 2);
  Sale(1, 1, "Хлеб");
  P.CancelCheck();
  Sale(2, 1, "Соль");
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "-----");
  EXPECT_EQ(lines[2], "ККМ 00001234 ИНН 123456789012  #0042");
  // Counts characters, not bytes; the Cyrillic letters take two bytes each.
  EXPECT_EQ(journaltext::Length(lines[2]), 36u);
  EXPECT_EQ(lines[4].substr(0, std::string("ПРОДАЖА").size()), "ПРОДАЖА");
  EXPECT_EQ(lines[5], "Товар");
  // "2.000 X 10.50" has 13 characters and is set against the right edge of the 36.
  EXPECT_EQ(lines[6], std::string(36 - 13, ' ') + "2.000 X 10.50");
  EXPECT_EQ(lines[8], "Хлеб");
  EXPECT_EQ(lines[11], "ЧЕК АННУЛИРОВАН");
  EXPECT_EQ(lines[12], "");  // a new stamp after the cancel
  EXPECT_EQ(lines[13], "-----");
}

TEST_P(CashExport, TheCallerSeesTheSamePropertiesAndADeviceSearchSendsNothing) {
  Ready(false);
  Sale(10.50, 2);
  ASSERT_EQ(Close(25), 0);
  // Reads the properties anew at each call and returns their values, so the first result is a
  // snapshot that later commands cannot change.
  auto props = [&] {
    return std::make_tuple(P.ResultCode, P.ResultCodeDescription, P.Summ1, P.Change,
                           P.OperatorNumber, P.StringForPrinting, P.Price, P.Quantity,
                           P.SerialNumber, P.TableNumber, P.RowNumber, P.FieldNumber);
  };
  const auto without = props();
  Export(0);
  Sale(10.50, 2);
  ASSERT_EQ(Close(25), 0);
  EXPECT_EQ(props(), without);
  // Eight frames prove that the export was running, so the equality above was not reached with it
  // idle.
  ASSERT_EQ(Kinds(Frames()).size(), 8u);

  // Frames has already waited for the stream to go quiet, so late bytes of the receipt cannot be
  // taken for output of the search.
  const size_t sent = peer.Bytes().size();
  P.FindDevice();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(peer.Bytes().size(), sent);
}

// This 2 is the parameter of the base fixture and has nothing to do with the protocol number
// passed to Export. Each test runs once.
INSTANTIATE_TEST_SUITE_P(Protocol2, CashExport, ::testing::Values(2));

}  // namespace
