// Command fields from properties: exact bytes for valid values, -9 naming
// the property for values the field cannot hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

namespace {

using velkor::emu::B;

// Low byte first, cut to Count bytes: 1234 in five bytes is D2 04 00 00 00.
std::string AsBytes(uint64_t Value, int Count) {
  return IntToBin(static_cast<int64_t>(Value), Count);
}

// One row: Set puts properties on the printer, then Get reads the field back as bytes or throws. A
// row expects either Bytes or a refusal, chosen by whether Refused is empty.
struct Case {
  const char* Label;
  std::function<void(TFiscalPrinter&)> Set;
  std::function<std::string(TFiscalPrinter&)> Get;
  std::string Bytes;    // expected field when Refused is empty
  std::string Refused;  // the property the message names
};

class CommandParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P.FSummFactor = 1;  // amounts never ask the device
    P.FECRFlagsValid = true;
    // Thousandths: a quantity of 1.5 becomes 1500, or 05DCh.
    P.QuantityFactor = 1000;
  }
  // The rows share one printer, so what a row sets stays for the rows after it. A row that depends
  // on a factor or a flag must set it itself or come before the row that changes it.
  void Run(const std::vector<Case>& Cases) {
    for (const auto& c : Cases) {
      SCOPED_TRACE(c.Label);
      c.Set(P);
      if (c.Refused.empty()) {
        // Hex on both sides makes a mismatch readable. If the getter throws here, nothing in Run
        // catches it, so the test fails at this row and the later ones do not run.
        EXPECT_EQ(StrToHex(c.Get(P)), StrToHex(c.Bytes));
        continue;
      }
      try {
        c.Get(P);
        ADD_FAILURE() << "accepted";
      } catch (const EDriverError& e) {
        EXPECT_EQ(e.ErrorCode, -9);
        // The name in the message is what tells the caller which of several properties to correct,
        // so the full text is compared.
        EXPECT_EQ(e.WideMessage, "Неверное значение свойства " + c.Refused + ".");
      }
    }
  }
  TFiscalPrinter P;
};

// The getter does the range check and throws; the cast merely packs the number it returned into a
// one-byte string, so 255 becomes FFh and compares like the longer fields.
#define BYTE_GETTER(Prop, Getter) \
  [](TFiscalPrinter& p) { return std::string(1, static_cast<char>(p.Getter())); }
#define WORD_GETTER(Getter) [](TFiscalPrinter& p) { return AsBytes(p.Getter(), 2); }
// Two assignments in one row are joined with a semicolon. A comma outside parentheses would split
// the macro's argument.
#define SET(Stmt) [](TFiscalPrinter& p) { Stmt; }

TEST_F(CommandParamsTest, RangeGetters) {
  // The bounds are those of the field: 255 fits a byte and 256 does not, 65535 fits a word and
  // 65536 does not, and negative values are refused rather than wrapped. The message follows the
  // getter's name: SlipDocumentWidth is refused as SlipWidth.
  Run({
      {"Tax1 255", SET(p.Tax1 = 255), BYTE_GETTER(Tax1, GetTax1), B({255}), ""},
      {"Tax1 256", SET(p.Tax1 = 256), BYTE_GETTER(Tax1, GetTax1), "", "Tax1"},
      {"Tax1 -1", SET(p.Tax1 = -1), BYTE_GETTER(Tax1, GetTax1), "", "Tax1"},
      {"Tax4 -1", SET(p.Tax4 = -1), BYTE_GETTER(Tax4, GetTax4), "", "Tax4"},
      {"FontType 0", SET(p.FontType = 0), BYTE_GETTER(FontType, GetFontType), B({0}), ""},
      {"FontType 300", SET(p.FontType = 300), BYTE_GETTER(FontType, GetFontType), "", "FontType"},
      {"PrintingAlignment", SET(p.PrintingAlignment = 256),
       BYTE_GETTER(PrintingAlignment, GetPrintingAlignment), "", "PrintingAlignment"},
      {"StringNumber", SET(p.StringNumber = 256), BYTE_GETTER(StringNumber, GetStringNumber), "",
       "StringNumber"},
      {"OperationBlockFirstString", SET(p.OperationBlockFirstString = -5),
       BYTE_GETTER(OperationBlockFirstString, GetOperationBlockFirstString), "",
       "OperationBlockFirstString"},
      {"ExciseCode", SET(p.ExciseCode = 7), BYTE_GETTER(ExciseCode, GetExciseCode), B({7}), ""},
      {"CustomerCode", SET(p.CustomerCode = 999), BYTE_GETTER(CustomerCode, GetCustomerCode), "",
       "CustomerCode"},
      {"CheckType", SET(p.CheckType = 256), BYTE_GETTER(CheckType, GetCheckType), "", "CheckType"},
      {"Department", SET(p.Department = 16), BYTE_GETTER(Department, GetDepartment), B({16}), ""},
      {"DrawerNumber", SET(p.DrawerNumber = -1), BYTE_GETTER(DrawerNumber, GetDrawerNumber), "",
       "DrawerNumber"},
      {"SlipWidth 70000", SET(p.SlipDocumentWidth = 70000), WORD_GETTER(GetSlipWidth), "",
       "SlipWidth"},
      {"SlipWidth 65535", SET(p.SlipDocumentWidth = 65535), WORD_GETTER(GetSlipWidth),
       B({255, 255}), ""},
      {"SlipLength", SET(p.SlipDocumentLength = -1), WORD_GETTER(GetSlipLength), "", "SlipLength"},
      {"LineNumber", SET(p.LineNumber = 65536), WORD_GETTER(GetLineNumber), "", "LineNumber"},
      {"FirstSessionNumber", SET(p.FirstSessionNumber = 0x1234), WORD_GETTER(GetFirstSessionNumber),
       B({0x34, 0x12}), ""},
      {"LastSessionNumber", SET(p.LastSessionNumber = 65536), WORD_GETTER(GetLastSessionNumber), "",
       "LastSessionNumber"},
      {"Permit 999998", SET(p.PermitActivizationCode = 999998),
       [](TFiscalPrinter& p) {
         // The bound here is narrower than the four-byte field: 999998 is sent, while 999999, in
         // the next row, is already refused.
         return AsBytes(static_cast<uint64_t>(p.GetPermitActivizatonCode()), 4);
       },
       AsBytes(999998, 4), ""},
      {"Permit 999999", SET(p.PermitActivizationCode = 999999),
       [](TFiscalPrinter& p) {
         return AsBytes(static_cast<uint64_t>(p.GetPermitActivizatonCode()), 4);
       },
       "", "PermitActivizationCode"},
      {"ReportType", SET(p.ReportType = true), BYTE_GETTER(ReportType, GetReportType), B({1}), ""},
  });
}

// The amounts are set as whole ten-thousandths: 123450 is 12.345. Factor 1 gives 12. Factor 100
// gives 1234.5, which goes up to 1235, where rounding to the even neighbour would give 1234.
TEST_F(CommandParamsTest, Amounts) {
  auto summ1 = [](TFiscalPrinter& p) { return p.GetSumm1(); };
  // Order matters: the first factor 1 row relies on SetUp and has to stay ahead of the rows that
  // set 100, and ChargeValue relies on the Summ16 row having put 1 back. The field has five bytes,
  // so 2^40 - 1 is its largest amount.
  Run({
      {"Summ1 0", SET(p.Summ1 = 0), summ1, B({0, 0, 0, 0, 0}), ""},
      {"Summ1 -0.01", SET(p.Summ1 = -100), summ1, "", "Summ1"},
      {"Summ1 12.345, factor 1", SET(p.Summ1 = 123450), summ1, AsBytes(12, 5), ""},
      {"Summ1 12.345, factor 100", SET(p.Summ1 = 123450; p.FSummFactor = 100), summ1,
       AsBytes(1235, 5), ""},
      {"Summ1 12.34, factor 100", SET(p.Summ1 = 123400; p.FSummFactor = 100), summ1,
       B({0xD2, 0x04, 0, 0, 0}), ""},
      // The largest amount the field holds, and the first one it does not.
      {"Summ1 2^40-1 cents", SET(p.Summ1 = ((int64_t{1} << 40) - 1) * 100; p.FSummFactor = 100),
       summ1, B({255, 255, 255, 255, 255}), ""},
      {"Summ1 2^40 cents", SET(p.Summ1 = (int64_t{1} << 40) * 100; p.FSummFactor = 100), summ1, "",
       "Summ1"},
      {"Summ16 too large", SET(p.Summ16 = (int64_t{1} << 40) * kCurrencyScale; p.FSummFactor = 1),
       [](TFiscalPrinter& p) { return p.GetSumm16(); }, "", "Summ16"},
      {"DiscountValue -1", SET(p.DiscountValue = -kCurrencyScale),
       [](TFiscalPrinter& p) { return p.GetDiscountValue(); }, "", "DiscountValue"},
      {"ChargeValue 3", SET(p.ChargeValue = 3 * kCurrencyScale),
       [](TFiscalPrinter& p) { return p.GetChargeValue(); }, AsBytes(3, 5), ""},
      {"TaxValue -1", SET(p.TaxValue = -1), [](TFiscalPrinter& p) { return p.GetTaxValue(); }, "",
       "TaxValue"},
      {"TaxValue10 -1", SET(p.TaxValue10 = -1), [](TFiscalPrinter& p) { return p.GetTaxValue10(); },
       "", "TaxValue10"},
      // Optional amounts: five FFh bytes while the flag is off, whatever the value.
      {"Summ1_ off", SET(p.Summ1 = -100; p.Summ1Enabled = false),
       [](TFiscalPrinter& p) { return p.GetSumm1_(); }, std::string(5, '\xFF'), ""},
      {"Summ1_ on", SET(p.Summ1 = -100; p.Summ1Enabled = true),
       [](TFiscalPrinter& p) { return p.GetSumm1_(); }, "", "Summ1"},
      {"TaxValue6_ on", SET(p.TaxValue6 = 2 * kCurrencyScale; p.TaxValue6Enabled = true),
       [](TFiscalPrinter& p) { return p.GetTaxValue6_(); }, AsBytes(2, 5), ""},
      {"TaxValue_ off", SET(p.TaxValue = -5; p.TaxValueEnabled = false),
       [](TFiscalPrinter& p) { return p.GetTaxValue_(); }, std::string(5, '\xFF'), ""},
  });
}

TEST_F(CommandParamsTest, PriceQuantityAndDiscount) {
  // Price is a floating-point number, unlike the amounts above. At factor 1 the limit is again
  // 2^40, about 1.1e12, so 2e12 is refused. 1e300 must end in the same -9 refusal and not in a
  // conversion error.
  auto price = [](TFiscalPrinter& p) { return p.GetPrice(); };
  // The limit is 200000000 units and not the capacity of the field: 2e8 gives 200000000000, well
  // below 2^40, yet one thousandth more is refused.
  auto quantity = [](TFiscalPrinter& p) { return p.GetQuantity(); };
  // Here the scale is a million, whatever QuantityFactor holds: 2.5 gives 2500000. A divisional
  // quantity goes out as 1000000, or 0F4240h, instead of the 7.25 that was set, but the property
  // is still range-checked, so 3e8 is refused.
  auto quantity6 = [](TFiscalPrinter& p) { return p.GetQuantity6(); };
  // Hundredths of a percent in a signed word, low byte first: -5.5 is -550, or FDDAh, sent as DA
  // FD. Both ends, 100 and -100, are bounds, and 0.01 beyond either is refused.
  auto discount = [](TFiscalPrinter& p) { return p.GetDiscountOnCheck(); };
  Run({
      // Half a ten-thousandth goes to the even neighbour: 0.
      {"Price 0.00005", SET(p.Price = 0.00005; p.FSummFactor = 100), price, AsBytes(0, 5), ""},
      {"Price 1.5", SET(p.Price = 1.5; p.FSummFactor = 100), price, AsBytes(150, 5), ""},
      {"Price too large", SET(p.Price = 2e12; p.FSummFactor = 1), price, "", "Price"},
      {"Price huge", SET(p.Price = 1e300), price, "", "Price"},
      {"Price -120", SET(p.Price = -120; p.FSummFactor = 100), price, "", "Price"},
      {"Price -0.01", SET(p.Price = -0.01; p.FSummFactor = 100), price, "", "Price"},
      {"Quantity 1.5", SET(p.Quantity = 1.5), quantity, B({0xDC, 0x05, 0, 0, 0}), ""},
      {"Quantity 2e8", SET(p.Quantity = 2e8), quantity, AsBytes(200000000000, 5), ""},
      {"Quantity 2e8+0.001", SET(p.Quantity = 2e8 + 0.001), quantity, "", "Quantity"},
      {"Quantity -1", SET(p.Quantity = -1), quantity, "", "Quantity"},
      {"Quantity6 2.5", SET(p.Quantity = 2.5; p.DivisionalQuantity = false), quantity6,
       AsBytes(2500000, 6), ""},
      {"Quantity6 divisional", SET(p.Quantity = 7.25; p.DivisionalQuantity = true), quantity6,
       B({0x40, 0x42, 0x0F, 0, 0, 0}), ""},
      {"Quantity6 range", SET(p.Quantity = 3e8; p.DivisionalQuantity = true), quantity6, "",
       "Quantity"},
      {"Discount -5.5", SET(p.DiscountOnCheck = -5.5), discount, B({0xDA, 0xFD}), ""},
      {"Discount 100", SET(p.DiscountOnCheck = 100.0), discount, B({0x10, 0x27}), ""},
      {"Discount 100.01", SET(p.DiscountOnCheck = 100.01), discount, "", "DiscountOnCheck"},
      {"Discount -100.01", SET(p.DiscountOnCheck = -100.01), discount, "", "DiscountOnCheck"},
  });
}

TEST_F(CommandParamsTest, PredicatesAndResults) {
  // The largest number of eight digits; the next one and negative numbers do not pass.
  P.KPKNumber = 99999999;
  EXPECT_TRUE(P.ValidKPKNumber());
  P.KPKNumber = 100000000;
  EXPECT_FALSE(P.ValidKPKNumber());
  P.KPKNumber = -1;
  EXPECT_FALSE(P.ValidKPKNumber());
  // The code is returned and also kept in ResultCode with its description, so callers can read it
  // either way.
  EXPECT_EQ(P.NotSupported(), -12);
  EXPECT_EQ(P.ResultCode, -12);
  EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");
  // Comes after NotSupported on purpose: ResultCode still holds -12, so the zero below shows that
  // a good call overwrites an older error.
  EXPECT_EQ(P.CheckStatus(), 0);
  EXPECT_EQ(P.ResultCode, 0);
}

// Through a command member: a refused amount sends nothing at all, not even
// the identity reads of the connection; an accepted one goes out as its bytes.
TEST(CommandParamsSendTest, RefusedAmountSendsNothing) {
  enginetest::Bench bench;
  auto& p = *bench.printer;
  // With the factor and the flags set beforehand, the amount can be worked out without asking the
  // device, so anything received in the loop would come from the refused command itself.
  p.FSummFactor = 100;
  p.FECRFlagsValid = true;
  struct Step {
    Currency Summ;
    int Result;
  };
  // One step on either side of the range: -0.01, and 2^40 cents, the first amount too large for
  // five bytes.
  for (const Step& s : {Step{-100, -9}, Step{(int64_t{1} << 40) * 100, -9}}) {
    p.Summ1 = s.Summ;
    EXPECT_EQ(p.CashIncome(), s.Result);
    EXPECT_EQ(p.ResultCodeDescription, "Неверное значение свойства Summ1.");
    EXPECT_TRUE(bench.Received().empty());
  }
  p.Summ1 = 123400;  // 12.34
  // The result is not looked at; what counts is the command the device received.
  p.CashIncome();
  const auto received = bench.Received();
  // Searched for by its code at the start of the text, since the connection's own reads may have
  // arrived before it.
  const auto it = std::find_if(received.begin(), received.end(),
                               [](const std::string& c) { return c.rfind("50 ", 0) == 0; });
  ASSERT_NE(it, received.end());
  // Five bytes as hex with four blanks between them are 14 characters, and the amount closes the
  // command: 12.34 is 1234 cents, or 04D2h.
  EXPECT_EQ(it->substr(it->size() - 14), "D2 04 00 00 00");
}

}  // namespace

#undef BYTE_GETTER
#undef WORD_GETTER
#undef SET
