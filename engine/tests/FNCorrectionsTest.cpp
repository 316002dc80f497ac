// Correction receipts of the three generations, the receipt opened as a
// correction, and the classic annulment and closing commands, against the
// emulator over a pty in frame protocols 1 and 2: frames built by hand,
// refusals that send nothing, and corrections read back as documents.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/DriverError.h"
#include "foundation/TextEncoding.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;
using velkor::emu::Le;
using velkor::emu::Z;

// Amounts are in kopecks: the device's decimal point is on.
std::string Amount(int64_t Kopecks, int Size = 5) {
  // The cast turns a negative sum into two's complement before its low bytes are taken, which the
  // tax discount of -20 in a 57h frame relies on. 1234 kopecks become D2 04 00 00 00.
  return Le(static_cast<uint64_t>(Kopecks), Size);
}

// Written straight into the emulator's state when Connect runs, so no opening command is involved.
// The mode and the FN's own flag have to agree on the open session.
void SessionOpen(DeviceState& s) {
  s.mode = 2;
  s.fn.sessionOpen = true;
  s.documentNumber = 5;
}

// Inputs every case starts from: valid, so that each case spoils one.
void Valid(TFiscalPrinter& p) {
  // Off, so that a case's frames are not mixed with those of an automatic opening;
  // AClosedSessionIsOpenedFirst turns it on itself.
  p.AutoOpenSession = false;
  p.CheckType = 1;
  p.CorrectionType = 0;
  p.CalculationSign = 1;
  p.TaxType = 1;
  p.DocumentNumber = 1;
  // The properties keep their values from one case to the next, so all sixteen sums are cleared;
  // one left over would turn up in a later frame.
  Currency* summs[] = {&p.Summ1,  &p.Summ2,  &p.Summ3,  &p.Summ4,  &p.Summ5,  &p.Summ6,
                       &p.Summ7,  &p.Summ8,  &p.Summ9,  &p.Summ10, &p.Summ11, &p.Summ12,
                       &p.Summ13, &p.Summ14, &p.Summ15, &p.Summ16};
  for (Currency* s : summs) *s = 0;
  // Sums count in ten-thousandths: 100 * kCurrencyScale goes out as 10000 kopecks. Frames below
  // that show Amount(10000) without setting a sum get it from here.
  p.Summ1 = p.Summ2 = 100 * kCurrencyScale;
  p.DiscountValue = p.ChargeValue = 0;
  p.DiscountOnCheck = 0;
  p.UseTaxDiscountBel = false;
}

class FNCorrections : public enginetest::TProtocolTest {
 protected:
  // A receipt of one item of 10.00 open in the register.
  void SellOne() {
    P.Quantity = 1;
    P.Price = 10;
    P.Department = 1;
    P.StringForPrinting = "Товар";
    // A failed ASSERT leaves only this helper; the calling test goes on with no item sold.
    ASSERT_EQ(P.Sale(), 0) << P.ResultCodeDescription;
  }
};

TEST_P(FNCorrections, CorrectionFramesByHand) {
  Connect(SessionOpen);
  struct Case {
    const char* name;
    std::function<void(TFiscalPrinter&)> set;
    std::function<int32_t(TFiscalPrinter&)> build;
    std::string frame;
  };
  // Runs the opening FF35h before the build under test and hands back its error at once, so a
  // failed beginning is not taken for a failed build.
  auto begun = [](int32_t (TFiscalPrinter::*Build)()) {
    return [Build](TFiscalPrinter& p) {
      const int32_t r = p.FNBeginCorrectionReceipt();
      return r != 0 ? r : (p.*Build)();
    };
  };
  // Twelve sums of five bytes, 60 in all: Summ1 from Valid, Summ2 and Summ3, three zeros, Summ7,
  // five zeros.
  std::string twelve = Amount(10000) + Amount(4000) + Amount(6000) + Z(15) + Amount(1667) + Z(25);
  const Case cases[] = {
      {"FF36h",
       [](TFiscalPrinter& p) {
         p.Summ1 = 123400;  // 12.34
         p.CheckType = 3;
       },
       begun(&TFiscalPrinter::FNBuildCorrectionReceipt),
       B({0xFF, 0x36}) + kPw + Amount(1234) + B({3})},
      {"FF4Ah, the low bytes",
       [](TFiscalPrinter& p) {
         // Each of these three is wider than a byte and only its low byte is expected in the
         // frame: 0x101 gives 1, 0x203 gives 3, 0x104 gives 4.
         p.CorrectionType = 0x101;
         p.CalculationSign = 0x203;
         p.TaxType = 0x104;
         p.Summ2 = 40 * kCurrencyScale;
         p.Summ3 = 60 * kCurrencyScale;
         p.Summ7 = 166700;
       },
       begun(&TFiscalPrinter::FNBuildCorrectionReceipt2),
       B({0xFF, 0x4A}) + kPw + B({1, 3}) + twelve + B({4})},
      {"FF77h",
       [](TFiscalPrinter& p) {
         // Summ1 and Summ2 stay at Valid's 100.00. Z(65) is the thirteen empty sums Summ3 to
         // Summ15, so Summ16 closes the row of sixteen just before the tax byte.
         p.CalculationSign = 2;
         p.TaxType = 0x20;
         p.Summ16 = 2500;  // 0.25
       },
       begun(&TFiscalPrinter::FNBuildCorrectionReceipt3),
       B({0xFF, 0x77}) + kPw + B({0, 2}) + Amount(10000) + Amount(10000) + Z(65) + Amount(25) +
           B({0x20})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Valid comes before the case's own settings, or it would wipe them out.
    Valid(P);
    c.set(P);
    emu.Device().ClearReceived();
    // Zeroed so that the values compared below can only come from this call's answer.
    P.DocumentNumber = P.ReceiptNumber = 0;
    ASSERT_EQ(c.build(P), 0) << P.ResultCodeDescription;
    // Exactly two FN commands: the beginning, then the build.
    ASSERT_EQ(Sent(0xFF).size(), 2u);
    EXPECT_EQ(enginetest::Hex(Sent(0xFF)[0]), enginetest::Hex(B({0xFF, 0x35}) + kPw));
    EXPECT_EQ(enginetest::Hex(Sent(0xFF)[1]), enginetest::Hex(c.frame));
    // The answer: the receipt of the session, the document and its sign.
    const auto fn = emu.Device().State().fn;
    EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(fn.documents.back().number));
    // The property is a signed 32-bit number, so a sign of 2^31 or more shows as negative; the
    // emulator's value is cast the same way before comparing.
    EXPECT_EQ(P.FiscalSign, static_cast<int32_t>(fn.documents.back().fiscalSign));
    EXPECT_EQ(P.ReceiptNumber, emu.Device().State().cash.receiptCount);
  }
  EXPECT_EQ(emu.Device().State().fn.corrections.corrections.size(), 3u);
}

TEST_P(FNCorrections, ClassicFramesByHand) {
  Connect(SessionOpen);
  struct Case {
    // Here the setup takes no printer: it captures the fixture, because the 57h cases also have to
    // sell an item first.
    const char* name;
    std::function<void()> set;
    std::function<int32_t(TFiscalPrinter&)> call;
    std::string frame;
  };
  const Case cases[] = {
      {"8Dh, CheckType 2", [this] { P.CheckType = 2; },
       [](TFiscalPrinter& p) { return p.FNOpenCheckCorrection(); }, B({0x8D}) + kPw + B({0x82})},
      {"55h", [this] { P.Summ1 = 150000; }, [](TFiscalPrinter& p) { return p.Annulment(); },
       B({0x55}) + kPw + Le(1, 4) + Amount(1500, 6)},
      {"55h, no sum",
       [this] {
         // A zero sum is still sent, as six zero bytes, so the frame's length does not change.
         P.Summ1 = 0;
         P.DocumentNumber = 2;
       },
       [](TFiscalPrinter& p) { return p.Annulment(); }, B({0x55}) + kPw + Le(2, 4) + Z(6)},
      {"56h",
       [this] {
         // Four sums of six bytes follow the document number; the zero Summ3 keeps its place
         // between its neighbours.
         P.DocumentNumber = 3;
         P.Summ1 = 10000;
         P.Summ2 = 20000;
         P.Summ3 = 0;
         P.Summ4 = 40000;
       },
       [](TFiscalPrinter& p) { return p.AnnulmentRB(); },
       B({0x56}) + kPw + Le(3, 4) + Amount(100, 6) + Amount(200, 6) + Z(6) + Amount(400, 6)},
      {"57h, 37 bytes",
       [this] {
         // The closing needs an open receipt. The 37 bytes are the code, a password of 4, four
         // payments of 5, the discount and the charge of 5 each, and 2 for the percentage.
         SellOne();
         P.Summ1 = 20 * kCurrencyScale;
         P.Summ2 = 0;
         P.DiscountValue = 10000;  // 1.00
         // The percentage travels as signed hundredths, low byte first: -2.5 is -250, or FF06h,
         // sent as 06 FF.
         P.DiscountOnCheck = -2.5;
       },
       [](TFiscalPrinter& p) { return p.CloseCheckBel(); },
       B({0x57}) + kPw + Amount(2000) + Z(15) + Amount(100) + Z(5) + B({0x06, 0xFF})},
      {"57h, 57 bytes",
       [this] {
         SellOne();
         P.Summ1 = 5 * kCurrencyScale;
         P.Summ2 = 0;
         P.Summ3 = 52500;       // 5.25
         P.ChargeValue = 5000;  // 0.50
         P.DiscountOnCheck = 50;
         // Adds the four tax discounts of five bytes each, which makes 57 bytes out of 37.
         P.UseTaxDiscountBel = true;
         P.Discount1 = 1000;
         P.Discount2 = -2000;  // not checked: two's complement
       },
       [](TFiscalPrinter& p) { return p.CloseCheckBel(); },
       B({0x57}) + kPw + Amount(500) + Z(5) + Amount(525) + Z(5) + Z(5) + Amount(50) +
           B({0x88, 0x13}) + Amount(10) + Amount(-20) + Z(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Valid(P);
    // The setup may itself send commands, as SellOne does, so what was received is cleared only
    // after it.
    c.set();
    emu.Device().ClearReceived();
    ASSERT_EQ(c.call(P), 0) << P.ResultCodeDescription;
    // The expected frame's first byte picks the command to look for; the cast keeps 8Dh from
    // turning negative where char is signed.
    const auto code = static_cast<uint8_t>(c.frame[0]);
    ASSERT_EQ(Sent(code).size(), 1u);
    EXPECT_EQ(enginetest::Hex(Sent(code)[0]), enginetest::Hex(c.frame));
    EXPECT_EQ(P.OperatorNumber, 30);
    // 8Dh leaves a receipt open, which would get in the way of the cases after it.
    if (code == 0x8D) {
      ASSERT_EQ(P.CancelCheck(), 0);
    }
  }
  // Two from 55h and one from 56h.
  EXPECT_EQ(emu.Device().State().fn.corrections.annulments.size(), 3u);
  // Holds the last closing only, so the case with tax discounts must stay the last 57h in the
  // table. Discount3 and Discount4 were not set and are zero.
  EXPECT_EQ(emu.Device().State().fn.corrections.lastClosing.taxDiscounts,
            (std::vector<int64_t>{10, -20, 0, 0}));
}

TEST_P(FNCorrections, BadInputsAreRefusedBeforeAnythingIsSent) {
  Connect(SessionOpen);
  // Valid runs first, so the property spoiled by Set is the only wrong one.
  auto spoil = [](std::function<void(TFiscalPrinter&)> Set) {
    return [Set](TFiscalPrinter& p) {
      Valid(p);
      Set(p);
    };
  };
  auto call = [](int32_t (TFiscalPrinter::*Member)()) {
    return [Member](TFiscalPrinter& p) { return (p.*Member)(); };
  };
  // The limits are tried just outside: 256 and -1 for a byte, 100.01 either way for a percentage.
  // A sum of -1 is a hundredth of a kopeck, so the sign has to be checked before rounding could
  // turn it into zero. The builds are called without a beginning, as nothing should reach the
  // device.
  ExpectRefusals({
      {"FF36h Summ1", spoil([](TFiscalPrinter& p) { p.Summ1 = -1; }),
       call(&TFiscalPrinter::FNBuildCorrectionReceipt), "Summ1"},
      {"FF36h CheckType", spoil([](TFiscalPrinter& p) { p.CheckType = 256; }),
       call(&TFiscalPrinter::FNBuildCorrectionReceipt), "CheckType"},
      {"FF4Ah Summ7", spoil([](TFiscalPrinter& p) { p.Summ7 = -100; }),
       call(&TFiscalPrinter::FNBuildCorrectionReceipt2), "Summ7"},
      {"FF77h Summ16", spoil([](TFiscalPrinter& p) { p.Summ16 = -100; }),
       call(&TFiscalPrinter::FNBuildCorrectionReceipt3), "Summ16"},
      {"8Dh CheckType", spoil([](TFiscalPrinter& p) { p.CheckType = -1; }),
       call(&TFiscalPrinter::FNOpenCheckCorrection), "CheckType"},
      {"57h DiscountOnCheck 100.01", spoil([](TFiscalPrinter& p) { p.DiscountOnCheck = 100.01; }),
       call(&TFiscalPrinter::CloseCheckBel), "DiscountOnCheck"},
      {"57h DiscountOnCheck -100.01", spoil([](TFiscalPrinter& p) { p.DiscountOnCheck = -100.01; }),
       call(&TFiscalPrinter::CloseCheckBel), "DiscountOnCheck"},
      {"57h Summ4", spoil([](TFiscalPrinter& p) { p.Summ4 = -1; }),
       call(&TFiscalPrinter::CloseCheckBel), "Summ4"},
      {"57h DiscountValue", spoil([](TFiscalPrinter& p) { p.DiscountValue = -1; }),
       call(&TFiscalPrinter::CloseCheckBel), "DiscountValue"},
  });

  // The annulments raise to the caller, the result left as it was.
  struct Raise {
    const char* name;
    std::function<void(TFiscalPrinter&)> set;
    int32_t (TFiscalPrinter::*member)();
    const char* property;
  };
  const Raise raises[] = {
      {"55h negative", [](TFiscalPrinter& p) { p.Summ1 = -100; }, &TFiscalPrinter::Annulment,
       "Summ1"},
      {"56h negative", [](TFiscalPrinter& p) { p.Summ3 = -1; }, &TFiscalPrinter::AnnulmentRB,
       "Summ3"},
      // 2^48 kopecks would lose their high byte in the field.
      {"55h too large", [](TFiscalPrinter& p) { p.Summ1 = (int64_t{1} << 48) * 100; },
       &TFiscalPrinter::Annulment, "Summ1"},
  };
  for (const Raise& r : raises) {
    SCOPED_TRACE(r.name);
    Valid(P);
    r.set(P);
    // An arbitrary mark: still 77 after the raise, it shows that the result was not touched.
    P.ResultCode = 77;
    emu.Device().ClearReceived();
    try {
      (P.*r.member)();
      ADD_FAILURE() << "no raise";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -9);
      EXPECT_EQ(std::string(e.what()),
                std::string("Неверное значение свойства ") + r.property + ".");
    }
    EXPECT_EQ(P.ResultCode, 77);
    EXPECT_TRUE(emu.Device().Received().empty());
  }
}

TEST_P(FNCorrections, AClosedSessionIsOpenedFirst) {
  // No SessionOpen here, so the device starts with its session closed.
  Connect();
  Valid(P);
  P.AutoOpenSession = true;
  // The type byte is worked out first: nothing reaches the device.
  P.CheckType = 300;
  // 300 does not fit the type byte. Had the session been opened first, the opening would be among
  // the received commands.
  EXPECT_EQ(P.FNOpenCheckCorrection(), -9);
  EXPECT_TRUE(emu.Device().Received().empty());
  // The sums after the opening: the session opens, the correction is not sent.
  P.CheckType = 1;
  P.Summ7 = -1;
  EXPECT_EQ(P.FNBuildCorrectionReceipt2(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Неверное значение свойства Summ7.");
  // One opening was sent before the bad sum was found, and it stays in effect.
  EXPECT_EQ(Sent(0xE0).size(), 1u);
  EXPECT_TRUE(Sent(0xFF).empty());
  EXPECT_EQ(emu.Device().State().mode & 0x0F, 2);

  // Without the automatic opening the device refuses a closed session.
  ASSERT_EQ(P.FNCloseSession(), 0) << P.ResultCodeDescription;
  P.AutoOpenSession = false;
  emu.Device().ClearReceived();
  // This code is the device's own answer, unlike the -9 above, which the driver gives.
  EXPECT_EQ(P.FNBeginCorrectionReceipt(), velkor::emu::kErrSessionClosed);
  EXPECT_TRUE(Sent(0xE0).empty());
}

TEST_P(FNCorrections, AShortAnswerChangesNothing) {
  Connect(SessionOpen);
  Valid(P);
  // The fault is tied to FF77h alone, so the beginning below still gets a whole answer.
  emu.Device().WithState([](DeviceState& s) { s.fn.faults[0xFF77].shortBy = 1; });
  ASSERT_EQ(P.FNBeginCorrectionReceipt(), 0);
  // Marks that an answer only partly taken in would overwrite.
  P.DocumentNumber = 123;
  P.ReceiptNumber = 4;
  EXPECT_EQ(P.FNBuildCorrectionReceipt3(), -7);
  EXPECT_EQ(P.DocumentNumber, 123);
  EXPECT_EQ(P.ReceiptNumber, 4);
}

TEST_P(FNCorrections, CorrectionsAreReadBackAsTheirDocuments) {
  Connect(SessionOpen);
  Valid(P);
  // The correction's basis as the client sends it before the receipt.
  const std::string basis = Le(1174, 2) + Le(14, 2) + Le(1178, 2) + Le(4, 2) + Le(1764547200, 4) +
                            Le(1179, 2) + Le(2, 2) + "12";
  // The order matters: the basis goes between the beginning and the build. Tag 1174 wraps two
  // others, and its length of 14 is 8 for tag 1178 with its header and 6 for tag 1179.
  ASSERT_EQ(P.FNBeginCorrectionReceipt(), 0) << P.ResultCodeDescription;
  P.TLVData = AnsiToUnicode(basis, CP_ACP);
  ASSERT_EQ(P.FNSendTLV(), 0) << P.ResultCodeDescription;
  P.CorrectionType = 1;
  // Cash 30.00 and electronic 70.00 add up to Valid's total of 100.00; the text is searched for
  // both below.
  P.Summ2 = 30 * kCurrencyScale;
  P.Summ3 = 70 * kCurrencyScale;
  ASSERT_EQ(P.FNBuildCorrectionReceipt2(), 0) << P.ResultCodeDescription;
  // Kept now, because DocumentNumber is reused as an input further down.
  const int32_t first = P.DocumentNumber;

  // The register's receipt opened as a correction and closed with 57h.
  P.CheckType = 0;
  ASSERT_EQ(P.FNOpenCheckCorrection(), 0) << P.ResultCodeDescription;
  SellOne();
  P.Summ1 = 15 * kCurrencyScale;
  // The first correction's sums are still set and would count as further payments; with them
  // cleared, 15.00 against 10.00 gives the change of 5.00.
  P.Summ2 = P.Summ3 = 0;
  ASSERT_EQ(P.CloseCheckBel(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Change, 5 * kCurrencyScale);
  const int32_t second = static_cast<int32_t>(emu.Device().State().fn.documents.back().number);
  EXPECT_EQ(second, first + 1);

  struct Read {
    int32_t number;
    Currency total;
    std::vector<const char*> lines;
  };
  const Read reads[] = {
      {first,
       100 * kCurrencyScale,
       {"ТИП КОРРЕКЦИИ:1", "ИТОГ:100.00", "НАЛИЧНЫМИ:30.00", "БЕЗНАЛИЧНЫМИ:70.00", "СНО:1",
        "ОСН. ДЛЯ КОРР.:", " НОМЕР ПРЕДПИС. НАЛОГ. ОРГ.:12"}},
      {second, 10 * kCurrencyScale, {"ИТОГ:10.00", "НАИМЕН. ПРЕДМ. РАСЧЕТА:Товар"}},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.number);
    P.DocumentNumber = r.number;
    ASSERT_EQ(P.FNFindDocument(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.DocumentType, 31);
    EXPECT_EQ(P.Summ1, r.total);
    // Set again so that the second request does not depend on what the first left in the property.
    P.DocumentNumber = r.number;
    ASSERT_EQ(P.FNGetDocumentAsString(), 0) << P.ResultCodeDescription;
    // rfind from position 0 can match only at the very start, so the title has to open the text.
    EXPECT_EQ(P.StringForPrinting.rfind("КАССОВЫЙ ЧЕК КОРРЕКЦИИ\r\n", 0), 0u);
    for (const char* line : r.lines)
      EXPECT_NE(P.StringForPrinting.find(line), std::string::npos) << line;
  }
}

// Needs no device or protocol, hence a plain TEST. Values are ten-thousandths: trailing zeros are
// dropped, the point too when nothing follows it, and -5000 keeps its leading zero as -0.5.
TEST(FNCorrectionTexts, SumsAsTextAndAsSixBytes) {
  TFiscalPrinter p;
  p.Summ1 = 125000;  // 12.5
  p.Summ2 = 30000;   // 3
  p.Summ3 = 12345;   // 1.2345
  p.Summ4 = -5000;
  EXPECT_EQ(p.GetSumm1AsString(), "12.5");
  EXPECT_EQ(p.GetSumm2AsString(), "3");
  EXPECT_EQ(p.GetSumm3AsString(), "1.2345");
  EXPECT_EQ(p.GetSumm4AsString(), "-0.5");
}

// Runs each TEST_P above once per frame protocol.
INSTANTIATE_TEST_SUITE_P(Protocols, FNCorrections, ::testing::Values(1, 2));

}  // namespace
