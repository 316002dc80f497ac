// FN receipts against the emulator over a pty in frame protocols 1 and 2:
// item, discount and closing frames built by hand from their layouts, the
// additional item tags before or after the item, the session opened first,
// the refusals, and a whole receipt read back from the FN.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"

namespace {

using enginetest::Ansi;
using enginetest::Hex;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kPw;
using velkor::emu::Le;
using velkor::emu::Z;

// Five FFh bytes mark a sum as not given, which keeps it apart from a sum of zero. FNOperation
// sends them for Summ1 and TaxValue while their Enabled properties are off.
const std::string kNone5 = std::string(5, '\xFF');

// Tag and length take two bytes each, low byte first, so tag 1293 starts with 0D 05. The length is
// that of the bytes passed in: text must already be in the FN's code page 866, or both the length
// and the letters would be wrong.
std::string Tlv(int Tag, const std::string& Value) {
  return Le(static_cast<uint64_t>(Tag), 2) + Le(Value.size(), 2) + Value;
}

// A text of n characters: Cyrillic, so that a cut in bytes would show.
std::string Letters(size_t n) {
  // In UTF-8 the Cyrillic letter takes two bytes, so 10 characters are 15 bytes. A shorter result
  // is the beginning of a longer one, which lets a test write a cut text as Letters of the smaller
  // number.
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i % 2 == 0) ? "Ж" : "a";
  return s;
}

// Connects a printer to the emulator, as the base class provides, and adds the engine's log and
// helpers for the commands received. Most tests clear the received commands, make one call and
// compare everything that went out, so requests such as the session's state count too.
class FNReceipts : public enginetest::TProtocolTest {
 protected:
  // Each test writes to a log in a new directory, so a text found by Log() comes from this test.
  // Logging is on before the test connects.
  FNReceipts() : logPath(velkor::testing::MakeTempDir("log") + "/engine.log") {
    Logger()->SetFileName(logPath);
    Logger()->SetEnabled(true);
  }
  // Converted from the log's code page, so that it can be searched with the UTF-8 literals of the
  // tests.
  std::string Log() { return AnsiToUnicode(enginetest::ReadFile(logPath), LogFileCodePage()); }
  // The FN commands received, as "FFxx" codes with their bytes.
  std::vector<std::string> FNSent() { return enginetest::HexList(Sent(0xFF)); }
  // Commands of all kinds, not just the FN's: one that starts with FFh is given with its second
  // byte, as FF46h, and the others by their single byte, such as 10h for the state request and E0h
  // for the session opening.
  std::vector<int> FNCodes() {
    std::vector<int> out;
    for (const auto& c : emu.Device().Received()) {
      // The error texts the engine asks for are not the operation's.
      if (c.empty() || static_cast<uint8_t>(c[0]) == 0x6B) continue;
      out.push_back(c.size() >= 2 && static_cast<uint8_t>(c[0]) == 0xFF
                        ? 0xFF00 | static_cast<uint8_t>(c[1])
                        : static_cast<uint8_t>(c[0]));
    }
    return out;
  }
  // Waits for the printing to end and then drops the commands received, so the test starts with an
  // empty list. A failed assertion leaves only this helper, and the calling test runs on.
  void OpenTheSession() {
    ASSERT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
    P.WaitForPrinting();
    emu.Device().ClearReceived();
  }
  // Sets the properties every item needs and resets Tax1 and Department to 1. Values of its own
  // for these must be set after this call. BarCode, the payment signs, MeasureUnit and the
  // fraction keep what was there before.
  void Item(const std::string& Name, double Price, double Quantity) {
    P.CheckType = 1;
    P.StringForPrinting = Name;
    P.Price = Price;
    P.Quantity = Quantity;
    P.Tax1 = 1;
    P.Department = 1;
  }
  // The next command with this code is answered by the error, once; the one after it is handled
  // normally again.
  void FailNext(uint16_t Code, uint8_t Error) {
    emu.Device().WithState([&](DeviceState& s) {
      s.fn.faults[Code].errorCount = 1;
      s.fn.faults[Code].error = Error;
    });
  }

  std::string logPath;
};

// The frame is put together field by field: check type, quantity in millionths in 6 bytes, price
// in kopecks in 5, Summ1, TaxValue, the tax byte, department, the two payment signs and the name.
TEST_P(FNReceipts, ItemFramesFromTheirFields) {
  Connect();
  OpenTheSession();
  struct Case {
    const char* name;
    int tax1;
    bool summ1, taxValue;
    double quantity;
    uint8_t taxByte;
    std::string middle;  // Summ1 and TaxValue fields
    uint64_t quantity6;
    int32_t result;  // the FN refuses an item without a VAT rate (09h)
  };
  // Amounts go in kopecks: 12.34 is 1234 and 1.50 is 150.
  const std::string summ = Le(1234, 5), taxValue = Le(150, 5);
  // Quantities are rounded to the nearest millionth: 0.0000014 becomes 1 and 2.0000006 becomes
  // 2000001. Rates up to 6 are single bits, as 3 is 04h and 6 is 20h, while 7 and 10 are 81h and
  // 88h. Rates 0 and 11 go as 00h, and the refusal then comes from the FN.
  const std::vector<Case> cases = {
      {"tax 7", 7, true, true, 1.5, 0x81, summ + taxValue, 1500000, 0},
      {"tax 0, no sums", 0, false, false, 1, 0x00, std::string(10, '\xFF'), 1000000, 9},
      {"tax 11", 11, true, false, 0.0000014, 0x00, summ + kNone5, 1, 9},
      {"tax 3", 3, false, true, 2.0000006, 0x04, kNone5 + taxValue, 2000001, 0},
      {"tax 10", 10, true, true, 200000000, 0x88, summ + taxValue, 200000000000000, 0},
      {"tax 6", 6, true, true, 3, 0x20, summ + taxValue, 3000000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    Item("Хлеб", 10, c.quantity);
    P.Tax1 = c.tax1;
    P.Summ1Enabled = c.summ1;
    // Currency holds ten-thousandths, so amounts assigned directly are multiplied by 10000. Price
    // is a plain double.
    P.Summ1 = 12.34 * 10000;
    P.TaxValueEnabled = c.taxValue;
    P.TaxValue = 1.5 * 10000;
    P.Department = 2;
    P.PaymentTypeSign = 0x104;  // the low byte goes
    P.PaymentItemSign = 1;
    ASSERT_EQ(P.FNOperation(), c.result) << P.ResultCodeDescription;
    const std::string frame = B({0xFF, 0x46}) + kPw + B({1}) + Le(c.quantity6, 6) + Le(1000, 5) +
                              c.middle + B({c.taxByte, 2, 4, 1}) + Ansi("Хлеб");
    ASSERT_EQ(FNSent().size(), 1u);
    EXPECT_EQ(FNSent()[0], Hex(frame));
  }
  // The sum is no check while it is off: a negative one is not looked at.
  emu.Device().ClearReceived();
  P.Summ1Enabled = false;
  P.TaxValueEnabled = false;
  // The same value is refused in RefusedInputsSendNothing, where Summ1Enabled is on.
  P.Summ1 = -5 * 10000;
  EXPECT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
}

// The fraction goes in commands of its own after the item, one FF4Dh for each tag, and the item
// itself says 1.
TEST_P(FNReceipts, DivisionalQuantityTagsAfterTheItem) {
  Connect();
  OpenTheSession();
  Item("Таблетки", 100, 0.25);
  P.DivisionalQuantity = true;
  P.Numerator = "1";
  P.Denominator = "4";
  // A unit of 0 sends no tag 2108, which leaves three commands; the unit of 11 further down adds a
  // fourth.
  P.MeasureUnit = 0;
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  const auto sent = FNSent();
  ASSERT_EQ(sent.size(), 3u);
  // Quantity 1 whatever Quantity holds.
  EXPECT_EQ(sent[0].substr(0, Hex(B({0xFF, 0x46}) + kPw + B({1}) + Le(1000000, 6)).size()),
            Hex(B({0xFF, 0x46}) + kPw + B({1}) + Le(1000000, 6)));
  EXPECT_EQ(sent[1], Hex(B({0xFF, 0x4D}) + kPw + Tlv(1293, Le(1, 8))));
  EXPECT_EQ(sent[2], Hex(B({0xFF, 0x4D}) + kPw + Tlv(1294, Le(4, 8))));
  EXPECT_NE(Log().find("DivisionalQuantity = True"), std::string::npos);

  // A refused item is followed by no tags; the device's error is the result.
  emu.Device().ClearReceived();
  // The refusal hits the item, so nothing may follow it: tags sent now would go to the item
  // registered before.
  FailNext(0xFF46, 0x09);
  EXPECT_EQ(P.FNOperation(), 9);
  // The session's state, 10h, is asked before every item, although the session is open.
  EXPECT_EQ(FNCodes(), (std::vector<int>{0x10, 0xFF46}));

  // The measure unit goes first, then the two numbers.
  emu.Device().ClearReceived();
  P.MeasureUnit = 11;
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(FNSent().size(), 4u);
  EXPECT_EQ(FNSent()[1], Hex(B({0xFF, 0x4D}) + kPw + Tlv(2108, B({11}))));
  // The item took its tags.
  const auto items = emu.Device().State().fn.receiptItems;
  // Three calls but two items, since the refused one was not registered.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items.back().find(Tlv(2108, B({11})) + Tlv(1293, Le(1, 8)) + Tlv(1294, Le(4, 8))),
            std::string::npos);
}

// With CapVazuRovo the same tags go ahead of the item. The emulator gets the capability while
// connecting, so the printer's model already has it when the first item is sent.
TEST_P(FNReceipts, CashCoreModelSendsTheTagsBeforeTheItem) {
  Connect([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
  ASSERT_TRUE(P.GetPrinterModelRef().GetCapVazuRovo());
  OpenTheSession();
  Item("Таблетки", 100, 3);
  P.DivisionalQuantity = true;
  P.Numerator = "1";
  P.Denominator = "10";
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  // The emulator keeps the two tags until the item arrives and then stores them with it, as the
  // check of the single item below shows.
  EXPECT_EQ(FNCodes(), (std::vector<int>{0x10, 0xFF4D, 0xFF4D, 0xFF46}));
  const auto items = emu.Device().State().fn.receiptItems;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find(Tlv(1293, Le(1, 8)) + Tlv(1294, Le(10, 8))), std::string::npos);

  // A refused tag ends the operation before the item.
  emu.Device().ClearReceived();
  FailNext(0xFF4D, 0x02);
  EXPECT_EQ(P.FNOperation(), 2);
  EXPECT_EQ(FNCodes(), (std::vector<int>{0x10, 0xFF4D}));
}

// A fraction part that is no whole number would go as the tag value left
// from before (here 07h): refused before anything goes, the session opening
// included, whichever side of the item the tags go.
TEST_P(FNReceipts, AFractionThatIsNoNumberSendsNothing) {
  Connect();
  // The returned function copies the two pointers, so they must be literals that outlive it. It
  // sets all that the item needs, because several operations run it on one printer.
  auto fraction = [](const char* Numerator, const char* Denominator) {
    return [=](TFiscalPrinter& p) {
      p.CheckType = 1;
      p.StringForPrinting = "Таблетки";
      p.Price = 100;
      p.Quantity = 1;
      p.Tax1 = 1;
      // Leaves 07h behind as the tag value. A fraction that was not converted would otherwise send
      // it unnoticed.
      p.SetTagValueBinHex("07");
      p.DivisionalQuantity = true;
      p.Numerator = Numerator;
      p.Denominator = Denominator;
    };
  };
  auto op = [](TFiscalPrinter& p) { return p.FNOperation(); };
  auto tags = [](TFiscalPrinter& p) { return p.FNOperationSendAdditionalTags(); };
  auto mdlp = [](TFiscalPrinter& p) { return p.FNOperationMdlp(); };
  for (bool cashCore : {false, true}) {
    SCOPED_TRACE(cashCore ? "tags first" : "tags after the item");
    // Changed in the printer's own model, not in the emulator. That is enough here, since the
    // model decides which side of the item the tags go to.
    P.GetPrinterModelRef().SetCapVazuRovo(cashCore);
    // In the first row both parts are bad and the numerator is named, so it is looked at first. A
    // leading blank, a sign of minus, a decimal point and a denominator of 0 are all refused,
    // while the "+1" further down passes as 1.
    ExpectRefusals({
        {"1/3", fraction("1/3", ""), op, "Numerator"},
        {"empty denominator", fraction("1", ""), op, "Denominator"},
        {"negative", fraction("-1", "3"), op, "Numerator"},
        {"blank", fraction("1", " 3"), tags, "Denominator"},
        {"decimal", fraction("0.5", "1"), mdlp, "Numerator"},
        {"of nothing", fraction("1", "0"), op, "Denominator"},
    });
  }
  // The same numbers as whole numbers go, the session opened first.
  P.GetPrinterModelRef().SetCapVazuRovo(false);
  fraction("+1", "3")(P);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  const auto items = emu.Device().State().fn.receiptItems;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find(Tlv(1293, Le(1, 8)) + Tlv(1294, Le(3, 8))), std::string::npos);
}

TEST_P(FNReceipts, ItemNameLengthCutsTheText) {
  Connect();
  OpenTheSession();
  P.ItemNameLength = 10;
  // Longer than both limits in use here, so both commands have to cut it to 10 characters, which
  // is 10 bytes in the ANSI code page.
  const std::string thirty = Letters(30);
  for (bool discount : {false, true}) {
    SCOPED_TRACE(discount ? "FF0D" : "FF46");
    emu.Device().ClearReceived();
    Item(thirty, 1, 1);
    // Only the discount command uses it, and that one refuses an empty barcode.
    P.BarCode = "0";
    ASSERT_EQ(discount ? P.FNDiscountOperation() : P.FNOperation(), 0) << P.ResultCodeDescription;
    // ItemNameLength shortens the property itself, not just the text in the frame.
    EXPECT_EQ(P.StringForPrinting, Letters(10));
    const std::string frame = Sent(0xFF).at(0);
    // FF0Dh ends the name with a zero byte and then has the discount's name, empty here, with a
    // zero byte of its own.
    const std::string tail = discount ? Ansi(Letters(10)) + B({0, 0}) : Ansi(Letters(10));
    EXPECT_EQ(Hex(frame.substr(frame.size() - tail.size())), Hex(tail));
    EXPECT_EQ(frame.find(Ansi(Letters(11))), std::string::npos);
  }
  // Without a limit the FF46h text is cut at 128 characters.
  P.ItemNameLength = 0;
  emu.Device().ClearReceived();
  Item(Letters(130), 1, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  // The fields before the text take 2 + 4 + 1 + 6 + 5 + 5 + 5 + 4 = 32 bytes, and each of the 128
  // characters takes one.
  EXPECT_EQ(Sent(0xFF).at(0).size(), 32u + 128u);
  // Unlike the cut by ItemNameLength, this one leaves the property whole.
  EXPECT_EQ(P.StringForPrinting, Letters(130));
}

// A name typed as letters and combining marks, among marks that print
// nothing, goes with the code page's own letters (D7 E0 E9 in the item
// command), and the FN's tag 1030 holds "Чай" (in its code page 866).
TEST_P(FNReceipts, ADecomposedNameReachesTheFNComposed) {
  Connect();
  OpenTheSession();
  Item("\u200FЧаи\u0306\uFEFF", 1, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  const std::string frame = Sent(0xFF).at(0);
  // Six code points end as three bytes: U+200F and U+FEFF are dropped, and the last letter joins
  // with U+0306 into the single letter E9h.
  EXPECT_EQ(Hex(frame.substr(frame.size() - 3)), "D7 E0 E9");
  const auto items = emu.Device().State().fn.receiptItems;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find(Tlv(1030, B({0x97, 0xA0, 0xA9}))), std::string::npos) << Hex(items[0]);
}

// FNOperation asks for the state by 10h, opens a closed session by E0h and only then sends the
// item. Two failures of the opening are told apart: error 55, a command the device does not know,
// is passed over, and any other ends the operation.
TEST_P(FNReceipts, AClosedSessionIsOpenedFirst) {
  Connect();
  Item("Хлеб", 1, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  const auto codes = FNCodes();
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front(), 0x10);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0xE0), codes.end());
  EXPECT_EQ(codes.back(), 0xFF46);

  // A device that does not know the opening still gets the item.
  ASSERT_EQ(P.FNCloseCheckEx(), 69);  // nothing paid
  // The first part left a session and a receipt open. Both are put back by hand, so that the next
  // item tries the opening again.
  emu.Device().WithState([](DeviceState& s) {
    s.mode = 4;
    s.cash.receiptOpen = false;
  });
  emu.Device().SetHandler(
      0xE0, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 55); });
  emu.Device().ClearReceived();
  // The result is left unchecked on purpose of the counts below: one try at the opening, then the
  // item all the same.
  P.FNOperation();
  EXPECT_EQ(Sent(0xE0).size(), 1u);
  EXPECT_EQ(Sent(0xFF).size(), 1u);

  // Another failed opening is the result, and no item goes.
  emu.Device().SetHandler(
      0xE0, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x73); });
  emu.Device().ClearReceived();
  EXPECT_EQ(P.FNOperation(), 0x73);
  EXPECT_TRUE(Sent(0xFF).empty());
}

// Tax1 is checked before anything is sent, in all four operations. The first pass has the session
// closed, the second has it open with AutoOpenSession off, so neither the opening nor the state
// request can hide a late check.
TEST_P(FNReceipts, AnInvalidTaxIsTheResultAndSendsNoItem) {
  Connect();
  using Call = int32_t (TFiscalPrinter::*)();
  const std::pair<const char*, Call> calls[] = {
      {"FNOperation", &TFiscalPrinter::FNOperation},
      {"FNDiscountOperation", &TFiscalPrinter::FNDiscountOperation},
      {"FNDiscountTaxOperation", &TFiscalPrinter::FNDiscountTaxOperation},
      {"FNDiscountChargeRN", &TFiscalPrinter::FNDiscountChargeRN}};
  // First with the session closed: not even its opening goes out.
  for (const bool open : {false, true}) {
    if (open) {
      OpenTheSession();
      P.AutoOpenSession = false;
    }
    Item("Хлеб", 1, 1);
    P.BarCode = "1";
    // As a single byte 256 would turn into 0 and 300 into 2Ch, and -1 into FFh, so each must be
    // refused before it is narrowed.
    for (const auto& [name, call] : calls)
      for (int tax : {300, -1, 256}) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(tax) +
                     (open ? "" : ", session closed"));
        emu.Device().ClearReceived();
        P.Tax1 = tax;
        // Cleared, so that the -9 is set by this call and not left from the one before.
        P.ResultCode = 0;
        EXPECT_EQ((P.*call)(), -9);
        EXPECT_EQ(P.ResultCode, -9);
        EXPECT_EQ(P.ResultCodeDescription, enginetest::Invalid("Tax1"));
        // Not even a request for an error text may go: the refusal is the driver's own.
        EXPECT_TRUE(emu.Device().Received().empty());
      }
  }
}

// A price is never negative: as the five-byte field it would go to the FN
// as a huge one. Refused before the session opening and the tags that go
// before the item on a cash-core model.
TEST_P(FNReceipts, ANegativePriceSendsNothingOfTheItem) {
  using Call = int32_t (TFiscalPrinter::*)();
  const std::pair<const char*, Call> calls[] = {
      {"FNOperation", &TFiscalPrinter::FNOperation},
      {"FNOperationMdlp", &TFiscalPrinter::FNOperationMdlp},
      {"FNDiscountOperation", &TFiscalPrinter::FNDiscountOperation},
      {"FNDiscountTaxOperation", &TFiscalPrinter::FNDiscountTaxOperation}};
  Connect();
  for (const bool cashCore : {false, true}) {
    if (cashCore) {
      // The model's capabilities are not looked at again during a connection, so the test
      // disconnects before it changes the emulator and lets the next status request connect anew.
      // The assertion after it makes sure the capability was taken over.
      P.Disconnect();
      emu.Device().WithState([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
      ASSERT_EQ(P.GetShortECRStatus(), 0) << P.ResultCodeDescription;
      ASSERT_TRUE(P.GetPrinterModelRef().GetCapVazuRovo());
    }
    for (const auto& [name, call] : calls) {
      for (const double price : {-120.0, -0.01}) {
        SCOPED_TRACE(std::string(name) + (cashCore ? " cash core " : " ") + std::to_string(price));
        Item("Хлеб", price, 1);
        P.BarCode = "1";
        // The unit and the fraction give the item tags to send. Without them the cash-core pass
        // could not show that the price is checked before the tags.
        P.MeasureUnit = 11;
        P.DivisionalQuantity = true;
        P.Numerator = "1";
        P.Denominator = "2";
        emu.Device().ClearReceived();
        EXPECT_EQ((P.*call)(), -9);
        EXPECT_EQ(P.ResultCode, -9);
        EXPECT_EQ(P.ResultCodeDescription, enginetest::Invalid("Price"));
        EXPECT_TRUE(emu.Device().Received().empty());
      }
    }
  }
  // The session is still closed: the item of 0 goes, the opening first.
  P.DivisionalQuantity = false;
  P.MeasureUnit = 0;
  Item("Хлеб", 0, 1);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  // The opening was still needed, so none of the refused calls had opened the session. A price of
  // 0 is valid.
  EXPECT_EQ(FNCodes().front(), 0x10);
  EXPECT_EQ(FNCodes().back(), 0xFF46);
}

// Each row starts from a valid item and spoils one property, so the property named must be that
// one. The session is open and AutoOpenSession off.
TEST_P(FNReceipts, RefusedInputsSendNothing) {
  Connect();
  OpenTheSession();
  P.AutoOpenSession = false;
  // Resets every property that some row spoils. The printer is shared by all rows, and a value
  // left over would be refused in place of the one under test.
  auto item = [](TFiscalPrinter& p) {
    p.CheckType = 1;
    p.Quantity = 1;
    p.Price = 1;
    p.Tax1 = 1;
    p.Department = 1;
    p.BarCode = "123";
    p.StringForPrinting = "Чай";
    p.Summ1Enabled = true;
    p.Summ1 = 0;
    p.DiscountValue = p.ChargeValue = p.TaxValue = 0;
    // The sums and tax values that the closing rows make negative.
    for (Currency* v : {&p.Summ1, &p.Summ2, &p.Summ3, &p.Summ16, &p.TaxValue4, &p.TaxValue10})
      *v = 0;
  };
  // Runs the valid setup first and the change after it; the other way round the setup would undo
  // the change.
  auto with = [item](std::function<void(TFiscalPrinter&)> f) {
    return [item, f](TFiscalPrinter& p) {
      item(p);
      f(p);
    };
  };
  auto op = [](TFiscalPrinter& p) { return p.FNOperation(); };
  auto disc = [](TFiscalPrinter& p) { return p.FNDiscountOperation(); };
  auto discTax = [](TFiscalPrinter& p) { return p.FNDiscountTaxOperation(); };
  auto close = [](TFiscalPrinter& p) { return p.FNCloseCheckEx(); };
  auto close3 = [](TFiscalPrinter& p) { return p.FNCloseCheckEx3(); };
  auto discRN = [](TFiscalPrinter& p) { return p.FNDiscountChargeRN(); };
  // A NUL would end the name in tag 1030 (or start the discount's name).
  auto nul = with([](TFiscalPrinter& p) { p.StringForPrinting = std::string("Ча\0й", 6); });
  // The limits lie next to values that pass elsewhere: a quantity of 200000000 goes and one more
  // does not, and 1e-7 rounds to no millionth at all. When Summ2 and Summ3 are both negative, the
  // first in order is named.
  ExpectRefusals({
      {"name with a NUL", nul, op, "StringForPrinting"},
      {"discounted name with a NUL", nul, disc, "StringForPrinting"},
      {"taxed name with a NUL", nul, discTax, "StringForPrinting"},
      {"discount's name with a NUL", nul, discRN, "StringForPrinting"},
      {"barcode 12A", with([](TFiscalPrinter& p) { p.BarCode = "12A"; }), disc, "Barcode"},
      {"barcode empty", with([](TFiscalPrinter& p) { p.BarCode = ""; }), discTax, "Barcode"},
      {"check type", with([](TFiscalPrinter& p) { p.CheckType = 256; }), op, "CheckType"},
      {"quantity", with([](TFiscalPrinter& p) { p.Quantity = 2e8 + 1; }), op, "Quantity"},
      {"quantity 5", with([](TFiscalPrinter& p) { p.Quantity = -1; }), disc, "Quantity"},
      {"quantity of no millionth", with([](TFiscalPrinter& p) { p.Quantity = 1e-7; }), op,
       "Quantity"},
      {"quantity 0", with([](TFiscalPrinter& p) { p.Quantity = 0; }), op, "Quantity"},
      {"summ1", with([](TFiscalPrinter& p) { p.Summ1 = -1; }), op, "Summ1"},
      {"department", with([](TFiscalPrinter& p) { p.Department = 256; }), op, "Department"},
      {"discount", with([](TFiscalPrinter& p) { p.DiscountValue = -1; }), disc, "DiscountValue"},
      {"tax value", with([](TFiscalPrinter& p) { p.TaxValue = -1; }), discTax, "TaxValue"},
      {"summ16", with([](TFiscalPrinter& p) { p.Summ16 = -1; }), close, "Summ16"},
      {"first bad sum", with([](TFiscalPrinter& p) { p.Summ2 = p.Summ3 = -1; }), close, "Summ2"},
      {"tax value 4", with([](TFiscalPrinter& p) { p.TaxValue4 = -1; }), close, "TaxValue4"},
      {"tax value 10", with([](TFiscalPrinter& p) { p.TaxValue10 = -1; }), close3, "TaxValue10"},
  });
  // The sixth tax of FF45h is the last it reads.
  item(P);
  // FF45h carries six taxes and FF76h ten. FNCloseCheckEx therefore does not look at the tenth,
  // while FNCloseCheckEx3 refuses the same value in the table above.
  P.TaxValue10 = -1;
  emu.Device().ClearReceived();
  // With no receipt open the closing may well fail, but not by the -9 of a refused property.
  EXPECT_NE(P.FNCloseCheckEx(), -9);
  P.TaxValue10 = 0;
  // FNStorno is gone from the FN: nothing sent.
  emu.Device().ClearReceived();
  EXPECT_EQ(P.FNStorno(), -12);
  EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");
  EXPECT_TRUE(emu.Device().Received().empty());
}

// With a receipt open, a text the device would cut at a NUL or a name left
// empty by the conversion goes nowhere: the receipt closes as registered.
TEST_P(FNReceipts, TextsTheDeviceWouldNotGetAsWrittenLeaveTheOpenReceipt) {
  Connect();
  OpenTheSession();
  Item("Чай", 10, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  // Goes through the fixture's Item and then resets the barcode, the sums, the name limit and the
  // discount's name, which other rows change.
  auto item = [this](const std::string& Name) {
    return [this, Name](TFiscalPrinter& p) {
      Item(Name, 10, 1);
      p.BarCode = "123";
      p.DiscountValue = p.ChargeValue = p.TaxValue = 0;
      p.ItemNameLength = 0;
      p.DiscountName.clear();
    };
  };
  // A payment of 10.00 covers the one item of 10.00, so the text is the only thing wrong. The
  // attribute is there for FNCloseCheckMdlp, which would otherwise send it before the closing is
  // checked.
  auto closing = [](const std::string& Text) {
    return [Text](TFiscalPrinter& p) {
      p.Summ1 = 10 * 10000;
      p.Summ2 = 0;
      p.StringForPrinting = Text;
      p.UserAttributeName = "a";
      p.UserAttributeValue = "b";
    };
  };
  // Given with its length, because the NUL would end the literal: 4 bytes, the NUL and 6 bytes
  // make 11.
  const std::string nul("Ко\0нец", 11);
  // Not empty as a string, but both characters have no printed form and vanish in the conversion,
  // which leaves an empty name.
  const std::string format = "\uFEFF\u200B";
  auto op = [](TFiscalPrinter& p) { return p.FNOperation(); };
  ExpectRefusals({
      {"close with a NUL", closing(nul), [](auto& p) { return p.FNCloseCheckEx(); },
       "StringForPrinting"},
      {"close of ten taxes with a NUL", closing(nul), [](auto& p) { return p.FNCloseCheckEx3(); },
       "StringForPrinting"},
      {"close with an attribute and a NUL", closing(nul),
       [](auto& p) { return p.FNCloseCheckMdlp(); }, "StringForPrinting"},
      {"close with an attribute and a payment below 0",
       [&](TFiscalPrinter& p) {
         closing("")(p);
         p.Summ2 = -1;
       },
       [](auto& p) { return p.FNCloseCheckMdlp(); }, "Summ2"},
      {"name of format characters", item(format), op, "StringForPrinting"},
      {"discounted name of format characters", item(format),
       [](auto& p) { return p.FNDiscountOperation(); }, "StringForPrinting"},
      {"discount's name with a NUL",
       [&](TFiscalPrinter& p) {
         item("Чай")(p);
         p.DiscountName = nul;
       },
       [](auto& p) { return p.FNDiscountOperation(); }, "DiscountName"},
      {"taxed name of format characters", item(format),
       [](auto& p) { return p.FNDiscountTaxOperation(); }, "StringForPrinting"},
      {"discount's name of format characters", item("\uFEFF"),
       [](auto& p) { return p.FNDiscountChargeRN(); }, "StringForPrinting"},
      {"name cut to its format character",
       [&](TFiscalPrinter& p) {
         // The text as a whole is fine. Only the cut to one character leaves U+FEFF alone, so the
         // check has to come after the cut.
         item("\uFEFFЧай")(p);
         p.ItemNameLength = 1;
       },
       op, "StringForPrinting"},
      {"marked item whose code holds a NUL",
       [&](TFiscalPrinter& p) {
         // FNOperationMdlp sends the item before its code. The code must be checked ahead of both,
         // or the item would stay in the receipt without it. This name differs from the first
         // item's, so the paper can tell them apart.
         item("Сыр")(p);
         p.BarCode = std::string(
             "0104601234567893215\0\x1D"
             "93dGVz",
             27);
       },
       [](auto& p) { return p.FNOperationMdlp(); }, "BarCode"},
      {"marked item whose code is too long to send",
       [&](TFiscalPrinter& p) {
         item("Сыр")(p);
         // One character over the 248 that FF67h takes.
         p.BarCode = std::string(249, '7');
       },
       [](auto& p) { return p.FNOperationMdlp(); }, "Barcode"},
  });
  P.ItemNameLength = 0;
  closing("Спасибо")(P);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;
  // Just the closing goes, with no cancelling of anything the refused calls had begun.
  EXPECT_EQ(FNCodes(), (std::vector<int>{0xFF45}));
  const auto paper = emu.Device().State().cash.paper;
  // Counts the paper lines equal to the name: one for the item registered at the start, and none
  // for the refused ones.
  EXPECT_EQ(std::count(paper.begin(), paper.end(), "Чай"), 1);
  EXPECT_EQ(std::count(paper.begin(), paper.end(), "Сыр"), 0);
}

// Covers the three discount commands: FF0Dh with the discount's name, FF44h with a tax value, and
// FF4Bh, which gives a discount and a charge on the receipt and no item.
TEST_P(FNReceipts, DiscountItemFrames) {
  Connect();
  OpenTheSession();
  struct Case {
    const char* name;
    int tax1;
    uint8_t taxByte;
    const char* barcode;
    uint64_t barcodeValue;
    int32_t result;  // the FN refuses an item without a VAT rate (09h)
  };
  // The rate is a single bit, and the barcode goes as a number in five bytes, so "-1" becomes five
  // FFh bytes. Without a rate the byte is 00h and the FN refuses the item by its own 9.
  const Case cases[] = {{"tax 1", 1, 0x01, "4600000000001", 4600000000001ull, 0},
                        {"tax 3", 3, 0x04, "0", 0, 0},
                        {"tax 6", 6, 0x20, "-1", 0xFFFFFFFFFFull, 0},
                        {"tax 0", 0, 0x00, "42", 42, 9},
                        {"tax 11", 11, 0x00, "42", 42, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    Item("Сыр", 20, 1.5);
    P.Tax1 = c.tax1;
    P.BarCode = c.barcode;
    P.DiscountValue = 2 * 10000;
    P.ChargeValue = 1 * 10000;
    P.DiscountName = "Скидка";
    ASSERT_EQ(P.FNDiscountOperation(), c.result) << P.ResultCodeDescription;
    // Quantity is in thousandths here, not in millionths as in FF46h: 1.5 is 1500. The price of
    // 20.00 is 2000 kopecks, the discount 200 and the charge 100.
    const std::string head = B({1}) + Le(1500, 5) + Le(2000, 5) + Le(200, 5) + Le(100, 5);
    EXPECT_EQ(Hex(Sent(0xFF).at(0)),
              Hex(B({0xFF, 0x0D}) + kPw + head + B({1, c.taxByte}) + Le(c.barcodeValue, 5) +
                  Ansi("Сыр") + B({0}) + Ansi("Скидка") + B({0})));
  }

  // FF44h: a text under 215 characters filled with zero bytes, a longer one
  // cut to 38.
  struct TextCase {
    size_t chars;
    std::string field;
  };
  // The step lies between 214 and 215 characters: 214 still get one zero byte to fill the 215,
  // while 215 are cut to 38 and get no filling.
  const TextCase texts[] = {{5, Ansi(Letters(5)) + std::string(210, '\0')},
                            {214, Ansi(Letters(214)) + std::string(1, '\0')},
                            {215, Ansi(Letters(38))},
                            {300, Ansi(Letters(38))}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.chars);
    emu.Device().ClearReceived();
    Item(Letters(t.chars), 20, 1.5);
    P.Tax1 = 5;
    P.BarCode = "5";
    P.DiscountValue = 0;
    P.ChargeValue = 0;
    P.TaxValue = 0.5 * 10000;
    ASSERT_EQ(P.FNDiscountTaxOperation(), 0) << P.ResultCodeDescription;
    // The discount and the charge of 0 take five zero bytes each, followed by the tax value of
    // 0.50 as 50.
    const std::string head = B({1}) + Le(1500, 5) + Le(2000, 5) + Z(10) + Le(50, 5);
    EXPECT_EQ(Hex(Sent(0xFF).at(0)),
              Hex(B({0xFF, 0x44}) + kPw + head + B({1, 0x10}) + Le(5, 5) + t.field));
  }

  // FF4Bh on the receipt: no session check, second tax mapping, text cut.
  emu.Device().ClearReceived();
  P.DiscountValue = 1 * 10000;
  P.ChargeValue = 0.5 * 10000;
  P.Tax1 = 2;
  P.StringForPrinting = Letters(130);
  ASSERT_EQ(P.FNDiscountChargeRN(), 0) << P.ResultCodeDescription;
  // No 10h in front: this command does not ask for the session's state, unlike the item commands.
  EXPECT_EQ(FNCodes(), std::vector<int>{0xFF4B});
  EXPECT_EQ(Hex(Sent(0xFF).at(0)),
            Hex(B({0xFF, 0x4B}) + kPw + Le(100, 5) + Le(50, 5) + B({2}) + Ansi(Letters(128))));
}

// Rates 7..10 have no bit in the discount commands' tax byte: they would
// reach the FN as an item of no rate. Refused before the session opening or
// anything else goes; 1..6 go as their bits.
TEST_P(FNReceipts, ARateTheDiscountCommandsCannotCarrySendsNothing) {
  Connect();
  struct Call {
    const char* name;
    int32_t (TFiscalPrinter::*call)();
    size_t taxAt;  // the tax byte's offset in the command
  };
  // Offsets from the FFh byte, with 2 bytes of command and 4 of password. FF0Dh: 6 + 1 + 4 fields
  // of 5 + the department = 28. FF44h has one five-byte field more, so 33. FF4Bh has only two sums
  // before the tax: 6 + 10 = 16.
  const Call calls[] = {{"FNDiscountOperation", &TFiscalPrinter::FNDiscountOperation, 28},
                        {"FNDiscountTaxOperation", &TFiscalPrinter::FNDiscountTaxOperation, 33},
                        {"FNDiscountChargeRN", &TFiscalPrinter::FNDiscountChargeRN, 16}};
  // A complete line for each call, with the rate set after Item, which would put it back to 1.
  auto line = [this](int Tax) {
    Item("Сыр", 10, 1);
    P.Tax1 = Tax;
    P.BarCode = "1";
    P.DiscountValue = P.ChargeValue = P.TaxValue = 0;
  };
  // The session is closed: a discount item would open it first.
  for (int tax = 7; tax <= 10; ++tax) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(tax));
      line(tax);
      emu.Device().ClearReceived();
      EXPECT_EQ((P.*c.call)(), -9);
      EXPECT_EQ(P.ResultCodeDescription, enginetest::Invalid("Tax1"));
      EXPECT_TRUE(emu.Device().Received().empty());
    }
  }
  // The session is still closed here, so the first call opens it. The command to check is
  // therefore the last one received, not the only one.
  for (int tax = 1; tax <= 6; ++tax) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(tax));
      line(tax);
      emu.Device().ClearReceived();
      ASSERT_EQ((P.*c.call)(), 0) << P.ResultCodeDescription;
      const std::vector<std::string> sent = Sent(0xFF);
      ASSERT_FALSE(sent.empty());
      ASSERT_GT(sent.back().size(), c.taxAt);
      // Rate 1 is 01h, rate 5 is 10h and rate 6 is 20h.
      EXPECT_EQ(static_cast<uint8_t>(sent.back()[c.taxAt]), 1 << (tax - 1));
    }
  }
  // Six rates by two commands that register an item; FNDiscountChargeRN adds none, and the refused
  // rates left none.
  EXPECT_EQ(emu.Device().State().fn.receiptItems.size(), 12u);
}

// The closing carries 16 payments, the rounding byte, 6 or 10 taxes, the tax system and the text.
// Each sum has a value of its own, so two fields that changed places would show.
TEST_P(FNReceipts, ClosingFramesAndAnswers) {
  Connect();
  OpenTheSession();
  Currency* summs[] = {&P.Summ1,  &P.Summ2,  &P.Summ3,  &P.Summ4,  &P.Summ5,  &P.Summ6,
                       &P.Summ7,  &P.Summ8,  &P.Summ9,  &P.Summ10, &P.Summ11, &P.Summ12,
                       &P.Summ13, &P.Summ14, &P.Summ15, &P.Summ16};
  Currency* taxes[] = {&P.TaxValue1, &P.TaxValue2, &P.TaxValue3, &P.TaxValue4, &P.TaxValue5,
                       &P.TaxValue6, &P.TaxValue7, &P.TaxValue8, &P.TaxValue9, &P.TaxValue10};
  struct Case {
    const char* name;
    uint8_t sub;
    int taxCount;
    size_t shortBy;  // the answer's bytes taken off its end
  };
  // Five bytes taken off the 18-byte answer leave it without the date and time, which some devices
  // do not send. The closing must succeed all the same.
  const Case cases[] = {{"FF45 18", 0x45, 6, 0}, {"FF45 13", 0x45, 6, 5}, {"FF76 18", 0x76, 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item("Хлеб", 10, 1);
    // The closing ends the receipt, so every case needs an item of its own.
    ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
    emu.Device().ClearReceived();
    emu.Device().WithState(
        [&](DeviceState& s) { s.fn.faults[0xFF00 | c.sub].shortBy = c.shortBy; });
    // Cash 200.00, then 0.02 .. 0.16 by the other kinds: each sum in its place.
    std::string sums;
    for (int i = 0; i < 16; ++i) {
      *summs[i] = i == 0 ? 200 * 10000 : (i + 1) * 100;
      sums += Le(i == 0 ? 20000u : static_cast<uint64_t>(i + 1), 5);
    }
    std::string taxBytes;
    for (int i = 0; i < 10; ++i) {
      *taxes[i] = (i + 1) * 100;
      if (i < c.taxCount) taxBytes += Le(static_cast<uint64_t>(i + 1), 5);
    }
    P.RoundingSumm = 0x100 + 15;  // the low byte goes
    P.TaxType = 2;
    P.StringForPrinting = Letters(100);
    // Values no answer gives here, so the checks below can pass only if the closing sets these
    // properties.
    P.Change = 77;
    P.FECRDate = P.FECRTime = 5;
    ASSERT_EQ(c.sub == 0x45 ? P.FNCloseCheckEx() : P.FNCloseCheckEx3(), 0)
        << P.ResultCodeDescription;
    // Of the 100 characters 64 go, and of the ten tax values FF45h takes the first six.
    EXPECT_EQ(Hex(Sent(0xFF).at(0)),
              Hex(B({0xFF, c.sub}) + kPw + sums + B({15}) + taxBytes + B({2}) + Ansi(Letters(64))));
    const auto fn = emu.Device().State().fn;
    EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(fn.documents.back().number));
    // The payments are 200.00 and 0.02 to 0.16, which add up to 1.35. The item of 10.00 less 0.15
    // is 9.85, and 201.35 - 9.85 = 191.50, or 19150 kopecks, each 100 units of Currency.
    EXPECT_EQ(P.FiscalSign, static_cast<int32_t>(fn.documents.back().fiscalSign));
    // 201.35 paid for 10.00 less 0.15 rounded off.
    EXPECT_EQ(P.Change, 19150 * 100);
    TDateTime date = 0;
    // With the full answer the time is noon, half a day as TDateTime counts it. Without the date
    // the properties get 1 January 1970 and midnight, not the 5 left in them.
    if (c.shortBy == 0) {
      DoEncodeDate(2026, 12, 15, date);
      EXPECT_DOUBLE_EQ(P.FECRTime, 0.5);
    } else {
      DoEncodeDate(1970, 1, 1, date);
      EXPECT_DOUBLE_EQ(P.FECRTime, 0);
    }
    EXPECT_DOUBLE_EQ(P.FECRDate, date);
    // The fault lasts until it is removed, unlike the one FailNext sets.
    emu.Device().WithState([&](DeviceState& s) { s.fn.faults.erase(0xFF00 | c.sub); });
  }
}

// Reading the registration leaves all of its tax systems in TaxType; the FN
// would refuse a close with them by its 9, which tells the till nothing.
TEST_P(FNReceipts, AClosingOfSeveralTaxSystemsSendsNothing) {
  Connect();
  // The first document in the emulated FN is its registration, and reading it sets TaxType to 63,
  // that is all six bits.
  P.DocumentNumber = 1;
  ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.TaxType, 63);
  OpenTheSession();
  Item("Хлеб", 10, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  P.Summ1 = 10 * 10000;
  // Reading the document left its whole text here, and the closing would print it.
  P.StringForPrinting.clear();
  using Call = int32_t (TFiscalPrinter::*)();
  const std::pair<const char*, Call> closes[] = {{"FNCloseCheckEx", &TFiscalPrinter::FNCloseCheckEx},
                                                 {"FNCloseCheckEx3", &TFiscalPrinter::FNCloseCheckEx3},
                                                 {"FNCloseCheckMdlp", &TFiscalPrinter::FNCloseCheckMdlp}};
  // With an attribute to send, FNCloseCheckMdlp has a command ahead of the closing, so the check
  // of TaxType must come before that as well.
  P.UserAttributeName = "a";
  P.UserAttributeValue = "b";
  // Any two bits are too many, neighbours or not. The last value shows that the low byte counts:
  // 10Ch is refused for its 0Ch, while 102h, with one bit there, closes the receipt below.
  for (const int taxType : {63, 3, 0x21, 0x100 | 0x0C})
    for (const auto& [name, close] : closes) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(taxType));
      P.TaxType = taxType;
      emu.Device().ClearReceived();
      EXPECT_EQ((P.*close)(), -9);
      // The usual text for a refused property comes first, then a blank and a hint that names the
      // registration report.
      EXPECT_THAT(P.ResultCodeDescription,
                  ::testing::StartsWith(enginetest::Invalid("TaxType") + " "));
      EXPECT_THAT(P.ResultCodeDescription, ::testing::HasSubstr("отчета о регистрации"));
      EXPECT_TRUE(emu.Device().Received().empty());
    }
  // One system, or none (the FN's own), closes the receipt left open.
  for (const int taxType : {0x100 | 0x02, 0}) {
    SCOPED_TRACE(taxType);
    // The first pass has closed the receipt, so the second needs a new item.
    if (taxType == 0) {
      Item("Хлеб", 10, 1);
      ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
    }
    P.TaxType = taxType;
    emu.Device().ClearReceived();
    ASSERT_EQ(P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;
    // The tax system's offset in FF45h: 6 bytes of command and password, 16 sums of 5, the
    // rounding byte and 6 taxes of 5 make 117.
    EXPECT_EQ(static_cast<uint8_t>(Sent(0xFF).at(0).at(117)), taxType & 0xFF);
  }
}

TEST_P(FNReceipts, ContactTags) {
  Connect();
  // The tags go into the open receipt.
  OpenTheSession();
  Item("Хлеб", 1, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  // 10 Cyrillic letters and 60 Latin ones. The value is cut to 64 characters, so 54 of the x
  // remain.
  const std::string seventy = "Покупатель" + std::string(60, 'x');
  struct Case {
    const char* name;
    int32_t (TFiscalPrinter::*call)();
    int tag;
  };
  const Case cases[] = {{"customer", &TFiscalPrinter::FNSendCustomerEmail, 1008},
                        {"sender", &TFiscalPrinter::FNSendSenderEmail, 1117}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    // Both properties get the text, so the same lines serve both calls; the tag in the frame tells
    // which one was sent.
    P.CustomerEmail = P.EmailAddress = seventy;
    ASSERT_EQ((P.*c.call)(), 0) << P.ResultCodeDescription;
    const std::string value = UnicodeToAnsi("Покупатель", 866) + std::string(54, 'x');
    EXPECT_EQ(Hex(Sent(0xFF).at(0)), Hex(B({0xFF, 0x0C}) + kPw + Tlv(c.tag, value)));
    // TLVData keeps the bytes that were sent, as text in the ANSI code page.
    EXPECT_EQ(Hex(UnicodeToAnsi(P.TLVData, CP_ACP)), Hex(Tlv(c.tag, value)));
  }
}

// FNCloseCheckMdlp sends the attribute by FF0Ch as tag 1084, which holds the name in 1085 and the
// value in 1086, and then closes the receipt by FF45h.
TEST_P(FNReceipts, UserAttributeBeforeTheClosing) {
  Connect();
  OpenTheSession();
  Item("Хлеб", 1, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  emu.Device().ClearReceived();
  P.UserAttributeName = "Карта";
  P.UserAttributeValue = "123";
  P.Summ1 = 10000;
  ASSERT_EQ(P.FNCloseCheckMdlp(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(FNCodes(), (std::vector<int>{0xFF0C, 0xFF45}));
  const std::string attribute = Tlv(1085, UnicodeToAnsi("Карта", 866)) + Tlv(1086, "123");
  EXPECT_EQ(Hex(Sent(0xFF).at(0)), Hex(B({0xFF, 0x0C}) + kPw + Tlv(1084, attribute)));

  // A refused requisite ends it before the closing.
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  emu.Device().ClearReceived();
  // The receipt opened by the second FNOperation stays open, since the closing is never sent.
  FailNext(0xFF0C, 0x02);
  EXPECT_EQ(P.FNCloseCheckMdlp(), 2);
  EXPECT_EQ(FNCodes(), std::vector<int>{0xFF0C});
}

// The item, then tag 1191 as its data, then its marking code; the first
// refusal ends it.
TEST_P(FNReceipts, MdlpItemCarriesItsRequisiteAndCode) {
  Connect();
  OpenTheSession();
  Item("Капли", 1, 1);
  P.MCOSUSign = false;
  P.BarCode = "0104601234567893";
  // Six characters over the limit: 64 go to the FN, and TagValueStr holds the shortened text
  // afterwards.
  P.UserAttributeValue = Letters(70);
  ASSERT_EQ(P.FNOperationMdlp(), 0) << P.ResultCodeDescription;
  // The session's state is asked first.
  EXPECT_EQ(FNCodes(), (std::vector<int>{0x10, 0xFF46, 0xFF4D, 0xFF67}));
  const std::vector<std::string> sent = FNSent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], Hex(B({0xFF, 0x4D}) + kPw + Tlv(1191, UnicodeToAnsi(Letters(64), 866))));
  EXPECT_EQ(sent[2], Hex(B({0xFF, 0x67}) + kPw + B({16}) + P.BarCode));
  EXPECT_EQ(P.TagNumber, 1191);
  EXPECT_EQ(P.TagValueStr, Letters(64));

  struct TCase {
    uint16_t Refused;
    std::vector<int> Codes;
  };
  const TCase cases[] = {{0xFF46, {0x10, 0xFF46}},
                         {0xFF4D, {0x10, 0xFF46, 0xFF4D}},
                         {0xFF67, {0x10, 0xFF46, 0xFF4D, 0xFF67}}};
  // Each round refuses a later command of the sequence, and the refused one must be the last sent.
  // Items of refused rounds may stay registered, because the item goes first on this model.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Refused);
    emu.Device().ClearReceived();
    FailNext(c.Refused, 0x02);
    EXPECT_EQ(P.FNOperationMdlp(), 2);
    EXPECT_EQ(FNCodes(), c.Codes);
  }
}

// A cash-core model binds item tags to the item that follows them: each
// item's 1191 and code go before it, after its own tags, and each item reads
// back its own requisite.
TEST_P(FNReceipts, MdlpItemsOnACashCoreModelCarryTheirOwnRequisite) {
  Connect([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
  OpenTheSession();
  P.MCOSUSign = false;
  P.BarCode = "0104601234567893";
  // Gives each item a tag of its own, 2108, which has to come before the requisite.
  P.MeasureUnit = 11;
  const std::vector<std::string> values = {"Первый", "Второй"};
  for (const std::string& value : values) {
    Item("Капли", 1, 1);
    P.UserAttributeValue = value;
    ASSERT_EQ(P.FNOperationMdlp(), 0) << P.ResultCodeDescription;
  }
  // For each item: the state request, the unit, tag 1191, the code and at last the item. On the
  // other models the item comes right after the state request.
  EXPECT_EQ(FNCodes(), (std::vector<int>{0x10, 0xFF4D, 0xFF4D, 0xFF67, 0xFF46, 0x10, 0xFF4D, 0xFF4D,
                                         0xFF67, 0xFF46}));
  const auto items = emu.Device().State().fn.receiptItems;
  ASSERT_EQ(items.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(items[i].find(Tlv(2108, B({11})) + Tlv(1191, UnicodeToAnsi(values[i], 866))),
              std::string::npos);
    // The other item's value must be missing. A requisite sent after its item would turn up in the
    // next one.
    EXPECT_EQ(items[i].find(Tlv(1191, UnicodeToAnsi(values[1 - i], 866))), std::string::npos);
  }
  // A refused code ends it before the item.
  emu.Device().ClearReceived();
  FailNext(0xFF67, 0x02);
  EXPECT_EQ(P.FNOperationMdlp(), 2);
  EXPECT_EQ(FNCodes(), (std::vector<int>{0x10, 0xFF4D, 0xFF4D, 0xFF67}));
}

// A marking code sent in a receipt joins the item before it with its
// product code and checking status; one sent outside a receipt joins none.
TEST_P(FNReceipts, MarkingCodesJoinTheirItems) {
  Connect();
  OpenTheSession();
  const std::string gs1 = "0104601234567890215ABCDEFGHIJKL";
  const std::string ean13 = "4601234567893";
  // Gives the second code a type and a status of its own. The first keeps the emulator's default
  // answer, so the results read back differ: 15 and 11.
  emu.Device().WithState([&](DeviceState& s) {
    s.fn.marking.checks[ean13].type = 0x450D;
    s.fn.marking.checks[ean13].status = 0x0B;
  });
  P.BarCode = "0104600000000000215STRAYCODE";
  ASSERT_EQ(P.FNSendItemBarcode(), 0) << P.ResultCodeDescription;
  Item("Молоко", 89.9, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  // The part from the GS onward is sent but not stored: the receipt read back has tag 1305 with
  // the code up to it. The GS stands in a literal of its own, because the escape would take in the
  // digits 93.
  P.BarCode = gs1 + "\x1D" + "93ABCD";
  ASSERT_EQ(P.FNSendItemBarcode(), 0) << P.ResultCodeDescription;
  Item("Сыр", 10, 1);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  P.BarCode = ean13;
  ASSERT_EQ(P.FNSendItemBarcode(), 0) << P.ResultCodeDescription;
  P.Summ1 = 100 * 10000;
  P.StringForPrinting = "";
  ASSERT_EQ(P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;

  // Puts the tag's number in front of each line, which is what the searches below rely on.
  P.ShowTagNumber = true;
  ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  const std::string text = P.StringForPrinting;
  const size_t first = text.find("1059,");
  // If the first search fails, first + 1 wraps round to 0 and this one fails too, so the single
  // check of second covers both.
  const size_t second = text.find("1059,", first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  // Tag 1059 starts an item, so the text from one to the next is the first item, and the rest is
  // the second along with the end of the document.
  const std::string one = text.substr(first, second - first);
  const std::string two = text.substr(second);
  EXPECT_NE(one.find("1305,КТ GS1.М:" + gs1 + "\r\n"), std::string::npos) << text;
  EXPECT_NE(one.find("2106,РЕЗ-Т ПРОВ. СВЕД. О ТОВ.:15\r\n"), std::string::npos) << text;
  EXPECT_EQ(one.find("1302,"), std::string::npos) << text;
  EXPECT_NE(two.find("1302,КТ EAN-13:" + ean13 + "\r\n"), std::string::npos) << text;
  EXPECT_NE(two.find("2106,РЕЗ-Т ПРОВ. СВЕД. О ТОВ.:11"), std::string::npos) << text;
  EXPECT_EQ(two.find("1305,"), std::string::npos) << text;
  EXPECT_EQ(text.find("STRAYCODE"), std::string::npos) << text;
}

// Runs a sale from a closed session to the document read back: two items, the buyer's address, a
// closing refused for too little money and one that succeeds.
TEST_P(FNReceipts, AWholeReceiptReadBack) {
  Connect();
  Item("Хлеб ржаной", 46.5, 1);
  P.PaymentTypeSign = 4;
  P.PaymentItemSign = 1;
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  Item("Молоко 1 л", 89.9, 2);
  // Set after Item, which puts the rate back to 1.
  P.Tax1 = 2;
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  P.CustomerEmail = "buyer@example.ru";
  ASSERT_EQ(P.FNSendCustomerEmail(), 0) << P.ResultCodeDescription;
  // Payments below the total are refused and the receipt stays open.
  P.Summ1 = 100 * 10000;
  P.StringForPrinting = "";
  EXPECT_EQ(P.FNCloseCheckEx(), 69);
  P.Summ1 = 300 * 10000;
  ASSERT_EQ(P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;
  // 46.50 and twice 89.90 make 226.30, so 300.00 leaves 73.70.
  EXPECT_EQ(P.Change, static_cast<Currency>(73.7 * 10000));
  // Kept from the closing, because reading a document back writes to the printer's properties.
  const int32_t number = P.DocumentNumber;
  const std::string sign = P.GetFiscalSignAsString();

  ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  // The document's lines, each whole.
  std::vector<std::string> lines;
  std::string line;
  // The added line end makes the loop store the last line too, which may have none of its own.
  // Carriage returns are dropped, so the lines can be compared whole.
  for (char ch : P.StringForPrinting + "\n") {
    if (ch == '\r') continue;
    if (ch != '\n') {
      line += ch;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  // Compares whole lines, leading blank included: the blank marks the lines that belong to an
  // item.
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  for (const std::string& part : std::vector<std::string>{
           "ТЕЛ. ИЛИ EMAIL ПОКУПАТЕЛЯ:buyer@example.ru", " НАИМЕН. ПРЕДМ. РАСЧЕТА:Хлеб ржаной",
           " НАИМЕН. ПРЕДМ. РАСЧЕТА:Молоко 1 л", " СТОИМ. ПРЕДМ. РАСЧЕТА:179.80", "ИТОГ:226.30",
           " ПРИЗН. СПОСОБА РАСЧ.:4", "ФД:" + std::to_string(number)})
    EXPECT_TRUE(has(part)) << part << "\n" << P.StringForPrinting;
  // The fiscal sign, then its bytes in hex.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind("ФП:" + sign + " (", 0) == 0;
  })) << P.StringForPrinting;
}

// Amounts a double holds only nearly (0.1, 19.99) go out and come back to
// the kopeck: the items, the change and the document read back.
TEST_P(FNReceipts, AmountsNotExactInBinaryKeepTheirKopecks) {
  Connect();
  OpenTheSession();
  Item("Спички", 0.1, 3);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  Item("Сок яблочный", 19.99, 3);
  ASSERT_EQ(P.FNOperation(), 0) << P.ResultCodeDescription;
  const std::vector<std::string> items = Sent(0xFF);
  ASSERT_EQ(items.size(), 2u);
  // Skips 7 bytes, the command, the password and the check type, and takes the quantity's 6 and
  // the price's 5.
  EXPECT_EQ(Hex(items[0].substr(7, 11)), Hex(Le(3000000, 6) + Le(10, 5)));
  EXPECT_EQ(Hex(items[1].substr(7, 11)), Hex(Le(3000000, 6) + Le(1999, 5)));
  const auto paper = emu.Device().State().cash.paper;
  for (const char* line : {"3 X 0.10 =0.30", "3 X 19.99 =59.97"})
    EXPECT_THAT(paper, ::testing::Contains(line));

  P.Summ1 = 100 * 10000;
  P.StringForPrinting = "";
  ASSERT_EQ(P.FNCloseCheckEx(), 0) << P.ResultCodeDescription;
  // The items are 0.30 and 59.97, together 60.27. The change of 39.73 is 397300 in
  // ten-thousandths.
  EXPECT_EQ(P.Change, 397300) << "100.00 paid for 60.27";
  ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
  for (const char* part :
       {" СТОИМ. ПРЕДМ. РАСЧЕТА:0.30", " СТОИМ. ПРЕДМ. РАСЧЕТА:59.97", "ИТОГ:60.27"})
    EXPECT_NE(P.StringForPrinting.find(std::string(part) + "\r\n"), std::string::npos)
        << part << "\n"
        << P.StringForPrinting;
}

// Without a name function the two runs appear as /0 and /1, which stand for protocols 1 and 2.
INSTANTIATE_TEST_SUITE_P(Protocols, FNReceipts, ::testing::Values(1, 2));

}  // namespace
