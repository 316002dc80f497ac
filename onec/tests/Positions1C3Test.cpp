// The receipt package of interfaces 3.x and 4.x: every group of the fixture,
// the enabling rules of the attribute groups, Base64 values, and the two tax
// questions asked before printing.

#include "onec/Positions1C3.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/BinUtils.h"
#include "onec/XmlUtils.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::At;

// The literal is split after the separator because a hex escape takes in as many hex digits as
// follow: "\x1D910001" would be read as one oversized character.
const std::string kMilkCode = std::string("010460123456789321ABC1234\x1D") + "910001";

// Supplies the two attributes the reader insists on. The Parameters argument becomes child
// elements, not attributes.
std::string Wrap(const std::string& Parameters, const std::string& Positions = "") {
  return R"(<CheckPackage><Parameters OperationType="1" TaxationSystem="0">)" + Parameters +
         "</Parameters><Positions>" + Positions + "</Positions></CheckPackage>";
}

std::string Line(const std::string& Attributes, const std::string& Children = "") {
  // The default amount is added only when the caller gives none, as an attribute repeated in one
  // element makes the XML malformed. VATRate is left to the caller.
  const std::string amount = Attributes.find("AmountWithDiscount") == std::string::npos
                                 ? R"(AmountWithDiscount="1" )"
                                 : "";
  return R"(<FiscalString Name="n" Quantity="1" PriceWithDiscount="1" DiscountAmount="0" )" +
         amount + Attributes + ">" + Children + "</FiscalString>";
}

// The text of the failure, or an empty string when the package reads without one.
std::string ReadError(const std::string& Xml) {
  TPositions1C3 p;
  try {
    p.ReadFromXML(Xml, false);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(Positions1C3, EveryGroupOfThePackage) {
  TPositions1C3 p;
  p.BPOVersion = 32;
  p.ReadFromXML(onectest::Fixture("check3.xml"), false);
  EXPECT_EQ(p.CashierName, "Кассир Петрова");
  EXPECT_EQ(p.CashierINN, "500100732259");
  EXPECT_EQ(p.OperationType, 1);
  EXPECT_EQ(p.SaleAddress, "Москва, ул. Тверская, 1");
  EXPECT_EQ(p.SaleLocation, "Зал 2");
  EXPECT_EQ(p.AgentType, "2");
  EXPECT_EQ(p.AutomatNumber, "A-17");
  EXPECT_EQ(p.TimeZone.GetValue(), 3);
  EXPECT_TRUE(p.OperationOnline.GetValue());
  EXPECT_FALSE(p.DeliveryRetail);
  EXPECT_TRUE(p.CorrectionData.Enabled);
  EXPECT_EQ(p.CorrectionData.AType, 1);
  EXPECT_DOUBLE_EQ(p.CorrectionData.Date, EncodeDate(2023, 7, 1));
  EXPECT_EQ(p.CorrectionData.Number, "15");
  EXPECT_TRUE(p.AgentData.Enabled);
  EXPECT_EQ(p.AgentData.AcquirerOperatorINN, "7700000000");
  EXPECT_TRUE(p.VendorData.Enabled);
  EXPECT_EQ(p.VendorData.VendorINN, "7711111111");
  EXPECT_TRUE(p.UserAttribute.Enabled);
  EXPECT_TRUE(p.CustomerDetail.Enabled);
  EXPECT_TRUE(p.CustomerDetail.DateOfBirthEnabled);
  EXPECT_DOUBLE_EQ(p.CustomerDetail.DateOfBirth, EncodeDate(1980, 5, 6));
  EXPECT_TRUE(p.CustomerDetail.DocumentTypeCodeEnabled);
  EXPECT_EQ(p.CustomerDetail.DocumentTypeCode, 21);
  EXPECT_EQ(p.CustomerDetail.Address, "Москва");
  EXPECT_TRUE(p.OperationalAttribute.Enabled);
  EXPECT_EQ(p.OperationalAttribute.OperationID, 7);
  EXPECT_EQ(DateTimeToXML(p.OperationalAttribute.DateTime), "2023-07-01T10:20:30");
  EXPECT_TRUE(p.IndustryAttribute.Enabled);
  EXPECT_EQ(p.IndustryAttribute.AttributeValue, "mode=1");

  ASSERT_EQ(p.Count(), 6);
  const auto& milk = At<TFiscalString32>(p, 0);
  EXPECT_EQ(milk.SumWithDiscount, 111);
  EXPECT_EQ(milk.DiscountSum, 0);
  EXPECT_EQ(milk.SignMethodCalculation, 1);
  EXPECT_EQ(milk.SignCalculationObject, 33);
  // Code 5 is the rate "20/120", and the tax agrees with the line: 111 * 20 / 120 = 18.5.
  EXPECT_EQ(milk.Tax, 5);
  EXPECT_DOUBLE_EQ(milk.TaxSumm, 18.5);
  EXPECT_EQ(milk.AgentType, "6");
  EXPECT_EQ(milk.MeasureOfQuantity, 41);
  // MarkingCode comes from the line's own attribute, Marking from the one in GoodCodeData. Both
  // are decoded bytes, while MarkingRaw keeps the Base64 text as it was sent.
  EXPECT_EQ(milk.MarkingCode, kMilkCode);
  EXPECT_EQ(milk.Marking, kMilkCode);
  EXPECT_EQ(milk.MarkingRaw, "MDEwNDYwMTIzNDU2Nzg5MzIxQUJDMTIzNB05MTAwMDE=");
  EXPECT_TRUE(milk.IndustryAttribute.Enabled);
  EXPECT_EQ(milk.IndustryAttribute.AttributeValue, "line");
  EXPECT_TRUE(milk.FractionalQuantity.Enabled);
  EXPECT_EQ(milk.FractionalQuantity.Denominator, 2);
  EXPECT_TRUE(milk.GoodCodeData.Enabled);
  EXPECT_EQ(milk.GoodCodeData.EAN13, "4601234567893");
  EXPECT_EQ(milk.GoodCodeData.GS1_M, kMilkCode);
  EXPECT_EQ(milk.GoodCodeData.MI, "\xD8\xF3\xE1\xE0");  // CP1251
  EXPECT_FALSE(milk.AgentData.Enabled);                 // seven empty values
  EXPECT_TRUE(milk.VendorData.Enabled);
  EXPECT_EQ(At<TNonFiscalString32>(p, 3).Text, "Спасибо");
  EXPECT_EQ(At<TBarcode32>(p, 4).Barcode, "123");  // ValueBase64 wins over Value
  EXPECT_EQ(At<TBarcode32>(p, 5).Barcode, "\xCA\xEE\xE4");
  EXPECT_EQ(At<TBarcode32>(p, 5).BarcodeType, "CODE128");

  EXPECT_EQ(p.Payments.Cash, 115000);
  EXPECT_EQ(p.Payments.ElectronicPayment, 2500000);
  EXPECT_EQ(p.Payments.PostPayment, 1);
  ASSERT_EQ(p.ElectronicPaymentInfo.size(), 2u);  // the element without attributes is left out
  EXPECT_EQ(p.ElectronicPaymentInfo[0]->Amount.GetValue(), 1002500);
  EXPECT_EQ(p.ElectronicPaymentInfo[0]->AdditionInformation.GetValue(), "СБП");
  // An attribute that is absent has no value at all, while one that is present but empty has the
  // value "". The two payments are read into optional fields to keep these cases apart.
  EXPECT_FALSE(p.ElectronicPaymentInfo[1]->Amount.HasValue);
  EXPECT_EQ(p.ElectronicPaymentInfo[1]->Identifiers.GetValue(), "");

  // "none" 100 adds 100; 18.5 of the first line; "20" without VATAmount adds 0.
  EXPECT_EQ(p.TotalTaxSum(), 1185000);
  // The line with rate "20" and no VATAmount is what makes the answer true.
  EXPECT_TRUE(p.HasNullVatSum());
}

TEST(Positions1C3, TaxQuestions) {
  TPositions1C3 none;
  none.ReadFromXML(Wrap("", Line(R"(VATRate="none" AmountWithDiscount="100")")), false);
  // Sums are counted in ten-thousandths, so an amount of 100 is 1000000. With the rate "none" the
  // whole amount of the line is added and the missing VATAmount is not counted as a null tax.
  EXPECT_EQ(none.TotalTaxSum(), 1000000);
  EXPECT_FALSE(none.HasNullVatSum());
  TPositions1C3 taxed;
  // The text line among the positions has no tax and must be passed over by both questions.
  taxed.ReadFromXML(Wrap("", Line(R"(VATRate="20")") + "<TextString Text=\"t\"/>"), false);
  EXPECT_EQ(taxed.TotalTaxSum(), 0);
  EXPECT_TRUE(taxed.HasNullVatSum());
  TPositions1C3 huge;
  huge.ReadFromXML(Wrap("", Line(R"(VATRate="20" VATAmount="1e300")")), false);
  // 1e300 does not fit a 64-bit sum. The exact result is left open; it must only not wrap round to
  // a negative number or zero.
  EXPECT_GT(huge.TotalTaxSum(), 0);
  struct {
    const char* Text;
    int32_t Code;
  } taxes[] = {{"20", 1},     {"10", 2}, {"0", 3}, {"none", 4},  {"20/120", 5},
               {"10/110", 6}, {"5", 7},  {"7", 8}, {"5/105", 9}, {"7/107", 10}};
  for (const auto& t : taxes) EXPECT_EQ(TPositions1C3::TaxToInt(t.Text), t.Code) << t.Text;
  // Rates are matched exactly, case included, and an unknown one is an error, not a default.
  EXPECT_EQ(ReadError(Wrap("", Line(R"(VATRate="20%")"))), "Invalid Tax Value: 20%");
  EXPECT_EQ(ReadError(Wrap("", Line(R"(VATRate="NONE")"))), "Invalid Tax Value: NONE");
}

TEST(Positions1C3, GroupsAreEnabledOnlyByValues) {
  struct {
    std::string Parameters;
    bool Agent, Vendor, User, Customer, Operational, Industry;
  } cases[] = {
      {"", false, false, false, false, false, false},
      {R"(<AgentData/><VendorData VendorName=""/><UserAttribute Name="" Value=""/><CustomerDetail/><OperationalAttribute/><IndustryAttribute DocumentDate="01.01.2023"/>)",
       false, false, false, false, false, false},
      {R"(<AgentData AgentPhone="1"/><VendorData VendorINN="2"/><UserAttribute Name="" Value="v"/><CustomerDetail Info=""/><OperationalAttribute OperationData=""/><IndustryAttribute AttributeValue="a"/>)",
       true, true, true, true, true, true},
  };
  // The groups differ in what enables them. Agent and vendor data need a value that is not empty,
  // and a user attribute with both values empty stays off. For the customer and operational groups
  // an attribute that is present is enough, even if empty, as Info="" shows. An industry attribute
  // with only a DocumentDate stays off.
  for (const auto& c : cases) {
    TPositions1C3 p;
    p.ReadFromXML(Wrap(c.Parameters), false);
    EXPECT_EQ(p.AgentData.Enabled, c.Agent) << c.Parameters;
    EXPECT_EQ(p.VendorData.Enabled, c.Vendor) << c.Parameters;
    EXPECT_EQ(p.UserAttribute.Enabled, c.User) << c.Parameters;
    EXPECT_EQ(p.CustomerDetail.Enabled, c.Customer) << c.Parameters;
    EXPECT_EQ(p.OperationalAttribute.Enabled, c.Operational) << c.Parameters;
    EXPECT_EQ(p.IndustryAttribute.Enabled, c.Industry) << c.Parameters;
    EXPECT_FALSE(p.CorrectionData.Enabled);
    EXPECT_FALSE(p.TimeZone.HasValue);
    EXPECT_FALSE(p.CustomerDetail.DateOfBirthEnabled);
  }
  TPositions1C3 p;
  // The same holds for groups inside a line: empty elements do not enable them.
  p.ReadFromXML(Wrap("", Line(R"(VATRate="0")", R"(<AgentData/><VendorData/>)")), false);
  EXPECT_FALSE(At<TFiscalString32>(p, 0).AgentData.Enabled);
  EXPECT_FALSE(At<TFiscalString32>(p, 0).GoodCodeData.Enabled);
  EXPECT_EQ(At<TFiscalString32>(p, 0).Marking, "");
  // Asking an unset optional for its value throws; check HasValue first.
  EXPECT_THROW(p.TimeZone.GetValue(), EOptionalEmpty);
}

TEST(Positions1C3, ErrorsStopTheReading) {
  struct {
    std::string Xml;
    std::string Error;
  } cases[] = {
      {Wrap(R"(<UserAttribute Value="v"/>)"), "No XML attribute Name"},
      {Wrap(R"(<CorrectionData Date="01.07.2023"/>)"), "Wrong format of DateTime 01.07.2023"},
      {Wrap(R"(<CustomerDetail DocumentTypeCode=""/>)"),
       "Wrong Integer XML Value DocumentTypeCode: "},
      {Wrap("", Line(R"(VATRate="0" MarkingCode="MTIz!")")),
       "Wrong Base64 XML Value MarkingCode: MTIz!"},
      {Wrap(
           "",
           R"(<FiscalString Name="n" Quantity="1" PriceWithDiscount="1" AmountWithDiscount="1" VATRate="0"/>)"),
       "No XML attribute DiscountAmount"},
      {Wrap("", R"(<Barcode Value="x"/>)"), "No XML attribute Type"},
      {R"(<CheckPackage><Payments ElectronicPayment="0" PrePayment="0" PostPayment="0"/></CheckPackage>)",
       "No XML attribute Barter"},
      {R"(<CheckPackage><Parameters OperationType="1"/></CheckPackage>)",
       "No XML attribute TaxationSystem"},
  };
  // Errors name the attribute, and the value too when there is one but it is malformed. One row
  // writes its FiscalString by hand because Line would supply DiscountAmount. The Payments row
  // lacks Cash as well as Barter, yet Barter is the one reported.
  for (const auto& c : cases) EXPECT_EQ(ReadError(c.Xml), c.Error) << c.Xml;
  // What was read before the failure stays.
  TPositions1C3 p;
  EXPECT_THROW(p.ReadFromXML(Wrap("", "<TextString Text=\"a\"/>" + Line(R"(VATRate="x")")), false),
               EXmlError);
  // The count is 2, not 1: the line whose VATRate fails is already in the list when its attributes
  // are read. A caller that catches the error therefore holds a half-filled last position.
  EXPECT_EQ(p.Count(), 2);
  EXPECT_EQ(p.OperationType, 1);
}

TEST(Positions1C3, Base64Forms) {
  struct {
    const char* Text;
    bool Ok;
    const char* Data;
  } cases[] = {
      {"", true, ""},
      {"MTIz", true, "123"},
      {"MTI=", true, "12"},
      {"MTI", true, "12"},
      {"MQ", true, "1"},
      {" MT\r\nIz ", true, "123"},
      {"MTIz!", false, ""},
      {"M", false, ""},
      {"MTIz====", false, ""},
      {"MT=z", false, ""},
      {"0K/Qsg==", true, "\xD0\xAF\xD0\xB2"},
  };
  // Spaces and line breaks are skipped and the padding may be left off: "MTI" carries 18 bits,
  // enough for two bytes. A lone "M" carries 6 bits, less than one byte, and is refused, as are
  // surplus padding and an "=" in the middle.
  for (const auto& c : cases) {
    if (c.Ok) {
      EXPECT_EQ(Positions1C3::DecodeBase64(c.Text, "X"), c.Data) << c.Text;
    } else {
      // Turning the exception into text lets one comparison cover both a wrong message and a
      // missing error. The message must repeat the attribute name and the text exactly as given.
      EXPECT_EQ(
          [&] {
            try {
              Positions1C3::DecodeBase64(c.Text, "X");
            } catch (const EXmlError& e) {
              return std::string(e.what());
            }
            return std::string("no error");
          }(),
          std::string("Wrong Base64 XML Value X: ") + c.Text);
    }
  }
}

TEST(Positions1C3, DocumentsAndMissingRoots) {
  TPositions1C3 d;
  d.ReadFromXML(onectest::Fixture("document3.xml"), true);
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(At<TNonFiscalString32>(d, 0).Text, "Строка текста");
  EXPECT_EQ(At<TBarcode32>(d, 1).Barcode, "https://example.org");
  TPositions1C3 none;
  // A receipt read as a text document lacks the root looked for. That is no error: the object
  // simply stays empty.
  none.ReadFromXML(onectest::Fixture("check3.xml"), true);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.OperationType, 0);
  // A second ElectronicPaymentInfo replaces the first.
  TPositions1C3 e;
  e.ReadFromXML(
      R"(<CheckPackage><ElectronicPaymentInfo><ElectronicPayment Amount="1"/><ElectronicPayment Amount="2"/></ElectronicPaymentInfo>)"
      R"(<ElectronicPaymentInfo><ElectronicPayment PaymentMethod="3"/></ElectronicPaymentInfo></CheckPackage>)",
      false);
  ASSERT_EQ(e.ElectronicPaymentInfo.size(), 1u);
  EXPECT_EQ(e.ElectronicPaymentInfo[0]->PaymentMethod.GetValue(), 3);
}

// A line's codes are usually one text given several times; each attribute
// still gets the bytes of its own text.
TEST(Positions1C3, EachCodeOfALineIsItsOwn) {
  struct {
    const char *Line, *GS1M, *Goods;
    const char *LineBytes, *GS1MBytes, *GoodsBytes;
  } cases[] = {
      {"MTIz", "NDU2", "Nzg5", "123", "456", "789"},
      {"MTIz", "MTIz", "MTIz", "123", "123", "123"},
      {"MTIz", "", "MTIz", "123", "", "123"},
      {"", "", "", "", "", ""},
  };
  // The rows give three different codes, one code three times, an empty code between two equal
  // ones, and nothing at all. A decoder that reuses its last result must still not hand one
  // attribute the bytes of another.
  for (const auto& c : cases) {
    TPositions1C3 p;
    p.ReadFromXML(Wrap("", Line(std::string(R"(VATRate="0" MarkingCode=")") + c.Line + '"',
                                std::string(R"(<GoodCodeData GS1.M=")") + c.GS1M +
                                    R"(" MarkingCode=")" + c.Goods + R"("/>)")),
                  false);
    const auto& line = At<TFiscalString32>(p, 0);
    EXPECT_EQ(line.MarkingCode, c.LineBytes) << c.Line;
    EXPECT_EQ(line.GoodCodeData.GS1_M, c.GS1MBytes) << c.GS1M;
    // Marking follows the goods code and not the line's: in the first row it is "789" while
    // MarkingCode is "123".
    EXPECT_EQ(line.Marking, c.GoodsBytes) << c.Goods;
    EXPECT_EQ(line.MarkingRaw, c.Goods);
  }
  // Two good codes come before the bad one, which differs from them only in its last character, so
  // it must be decoded on its own account to be refused.
  EXPECT_EQ(ReadError(Wrap("", Line(R"(VATRate="0" MarkingCode="MTIz")",
                                    R"(<GoodCodeData GS1.M="MTIz" MarkingCode="MTIz!"/>)"))),
            "Wrong Base64 XML Value MarkingCode: MTIz!");
}

}  // namespace
