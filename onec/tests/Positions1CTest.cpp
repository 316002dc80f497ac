// The receipt packages of interfaces 1.7 and 2.2 read from fixtures that
// hold every element and attribute group.

#include "onec/Positions1C.h"

#include <gtest/gtest.h>

#include <string>

#include "onec/XmlUtils.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/testing/TestPaths.h"

namespace {

using onectest::At;

// Feeds receipt packages to TPositions1C::ReadFromXML, from fixture files or inline text, and
// compares the fields and the typed positions that come out. BPOVersion has to be set before the
// call, because it decides which attributes are looked for and which position class is created;
// the tests use 21 and 22. The second argument picks the expected root: false for CheckPackage,
// true for Document. ReadError turns a thrown EXmlError into its text and a successful read into
// an empty string, so one table can hold both outcomes. The last test leaves XML aside and moves
// positions between two lists.
std::string ReadError(int Version, const std::string& Xml) {
  TPositions1C p;
  p.BPOVersion = Version;
  try {
    p.ReadFromXML(Xml, false);
  } catch (const EXmlError& e) {
    return e.what();
  }
  return "";
}

TEST(Positions1C, FixturesAreWellFormed) {
  for (const char* name :
       {"check17.xml", "check22.xml", "check3.xml", "document3.xml", "requestkm.xml"}) {
    // An outside parser judges the fixtures, so a mistake in one is told apart from a mistake in
    // the reader. It runs as a separate process and needs xmllint on the machine; --noout keeps it
    // from printing the document.
    const auto r = velkor::process::Run(
        {"xmllint", "--noout", std::string(VELKOR_ONEC_TESTS_DIR) + "/fixtures/" + name});
    EXPECT_TRUE(r.Succeeded()) << name << ": " << r.Error;
  }
}

TEST(Positions1C, Interface17Package) {
  TPositions1C p;
  // With 21 the reader takes Price, Amount and the numbered payments; the next test sets 22 and
  // gets other names from its package.
  p.BPOVersion = 21;
  p.ReadFromXML(onectest::Fixture("check17.xml"), false);
  EXPECT_EQ(p.PaymentType, 1);
  EXPECT_EQ(p.TaxVariant, 0);
  EXPECT_EQ(p.CustomerEmail, "buyer@example.org");
  EXPECT_EQ(p.CustomerPhone, "+79990001122");
  EXPECT_EQ(p.AgentPhone, "+79990003344");
  EXPECT_EQ(p.AgentSign, "2");
  EXPECT_EQ(p.CustomerInfo, "ООО Покупатель");
  EXPECT_EQ(p.CustomerINN, "7701234567");
  EXPECT_EQ(p.CashierName, "");  // a 2.2 attribute
  // ASSERT rather than EXPECT: the lines below index up to position 3, and a shorter list has to
  // stop the test here.
  ASSERT_EQ(p.Count(), 4);
  const auto& milk = At<TFiscalString>(p, 0);
  EXPECT_EQ(milk.Name, "Молоко 3,2%");
  EXPECT_EQ(milk.Barcode, "4601234567893");
  EXPECT_DOUBLE_EQ(milk.Quantity, 2);
  EXPECT_DOUBLE_EQ(milk.Price, 55.5);
  EXPECT_DOUBLE_EQ(milk.Amount, 111);
  // Codes follow the table in TaxTextsAndNameCutting: 1 is the text 18 or 20, and the 6 further
  // down is 10/110.
  EXPECT_EQ(milk.Tax, 1);
  EXPECT_EQ(milk.Department, 3);
  // A position points back to the list that holds it; PositionsMoveBetweenLists relies on the same
  // link.
  EXPECT_EQ(milk.Owner(), &p);
  EXPECT_EQ(At<TNonFiscalString>(p, 1).Text, "Спасибо за покупку");
  EXPECT_EQ(At<TBarcode>(p, 2).BarcodeType, "EAN13");
  EXPECT_EQ(At<TBarcode>(p, 2).Barcode, "4601234567893");
  EXPECT_EQ(At<TFiscalString>(p, 3).Tax, 6);
  EXPECT_EQ(At<TFiscalString>(p, 3).Department, 0);
  EXPECT_EQ(p.Cash, 1005000);
  EXPECT_EQ(p.Payment1, 200000);
  EXPECT_EQ(p.Payment2, 2500);
  EXPECT_EQ(p.Payment3, 300001);
  EXPECT_EQ(p.FFDVersion, 0);
  EXPECT_EQ(p.Id().size(), 38u);
  // The identifier differs from one object to the next, so the test can check its length and its
  // difference from a new object's, but no fixed value.
  EXPECT_NE(p.Id(), TPositions1C().Id());
}

TEST(Positions1C, Interface22Package) {
  TPositions1C p;
  p.BPOVersion = 22;
  p.ReadFromXML(onectest::Fixture("check22.xml"), false);
  EXPECT_EQ(p.SenderEmail, "shop@example.org");
  EXPECT_EQ(p.CashierName, "Кассир Петрова");
  EXPECT_EQ(p.CashierVATIN, "500100732259");
  EXPECT_EQ(p.AdditionalAttribute, "доп. реквизит");
  // Enabled tells whether the group was given. It is asserted first because the fields of a group
  // that was not given would say nothing.
  ASSERT_TRUE(p.AgentData.Enabled);
  EXPECT_EQ(p.AgentData.PayingAgentOperation, "Оплата");
  EXPECT_EQ(p.AgentData.MoneyTransferOperatorVATIN, "7700000000");
  ASSERT_TRUE(p.PurveyorData.Enabled);
  EXPECT_EQ(p.PurveyorData.PurveyorVATIN, "7711111111");
  ASSERT_TRUE(p.UserAttribute.Enabled);
  // The parser has already expanded the escapes: the field holds a plain ampersand and angle
  // brackets.
  EXPECT_EQ(p.UserAttribute.Value, "1234 & <5>");
  ASSERT_EQ(p.Count(), 4);
  // At version 22 a fiscal line is a TFiscalString22, with SumWithDiscount and the sign fields,
  // where version 21 gives a TFiscalString.
  const auto& milk = At<TFiscalString22>(p, 0);
  EXPECT_DOUBLE_EQ(milk.Quantity, 1.5);
  EXPECT_DOUBLE_EQ(milk.SumWithDiscount, 90);
  EXPECT_EQ(milk.DiscountSum, 0);
  EXPECT_EQ(milk.SignMethodCalculation, 3);
  EXPECT_EQ(milk.SignCalculationObject, 2);
  EXPECT_EQ(milk.Tax, 5);
  EXPECT_EQ(milk.AgentSign, "5");
  EXPECT_EQ(milk.CountryOfOfigin, "643");
  EXPECT_EQ(milk.MeasurementUnit, "кг");
  EXPECT_EQ(milk.ItemCodeData.StampType, "02");
  EXPECT_EQ(milk.ItemCodeData.GTIN, "04601234567893");
  EXPECT_EQ(milk.ItemCodeData.State, 2);
  EXPECT_FALSE(milk.AgentData.Enabled);  // an AgentData without attributes
  EXPECT_TRUE(milk.PurveyorData.Enabled);
  EXPECT_EQ(milk.PurveyorData.PurveyorName, "Завод");
  const auto& cheese = At<TFiscalString22>(p, 1);
  EXPECT_EQ(cheese.DiscountSum, 0);  // present and empty counts as 0
  EXPECT_EQ(cheese.SignMethodCalculation, 4);
  EXPECT_EQ(cheese.SignCalculationObject, 1);
  EXPECT_EQ(cheese.Tax, 4);
  EXPECT_EQ(At<TBarcode>(p, 3).Barcode, "https://example.org/?a=1&b=2");
  EXPECT_EQ(p.Cash, 100000);
  EXPECT_EQ(p.ElectronicPayment, 2800000);
  EXPECT_EQ(p.Credit, 1000000);
  EXPECT_EQ(p.CashProvision, 5000);
  EXPECT_EQ(p.Payment1, 0);  // a 1.7 attribute
}

TEST(Positions1C, RootsAndNonFiscalDocuments) {
  TPositions1C p;
  // A root other than the one asked for is no error: nothing is read, and the object keeps its
  // initial zeros.
  p.ReadFromXML(onectest::Fixture("check17.xml"), true);  // no Document root
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.PaymentType, 0);
  TPositions1C d;
  // The fiscal line carries a Name alone. In a non-fiscal document it is passed over, not refused
  // for its missing attributes, so the text line gets index 0 and the barcode index 1.
  d.ReadFromXML(R"(<Document><Positions><FiscalString Name="x"/><TextString Text="t"/>)"
                R"(<Barcode BarcodeType="QR" Barcode="b"/></Positions></Document>)",
                true);
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(At<TNonFiscalString>(d, 0).Text, "t");
  EXPECT_EQ(At<TBarcode>(d, 1).Barcode, "b");
}

TEST(Positions1C, ErrorsNameTheAttribute) {
  // Complete for version 22, so that the first case gets past Parameters and fails in Payments.
  // Cash is absent there too, yet the error names Credit.
  const std::string params = R"(<Parameters PaymentType="1" TaxVariant="0" CashierName="c"/>)";
  struct {
    int Version;
    std::string Xml;
    std::string Error;
  } cases[] = {
      {22,
       "<CheckPackage>" + params +
           R"(<Payments ElectronicPayment="0" AdvancePayment="0" CashProvision="0"/></CheckPackage>)",
       "No XML attribute Credit"},
      {21, R"(<CheckPackage><Payments Cash="1"/></CheckPackage>)", ""},
      {22, R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0"/></CheckPackage>)",
       "No XML attribute CashierName"},
      {21, R"(<CheckPackage><Parameters PaymentType="x" TaxVariant="0"/></CheckPackage>)",
       "Wrong Integer XML Value PaymentType: x"},
      {22,
       R"(<CheckPackage><Positions><FiscalString Name="n" Quantity="1" PriceWithDiscount="1" SumWithDiscount="1" Tax="20"/></Positions></CheckPackage>)",
       "No XML attribute DiscountSum"},
      {22,
       R"(<CheckPackage><Positions><FiscalString Name="n" Quantity="1" PriceWithDiscount="1" SumWithDiscount="1" DiscountSum="0" Tax="20%"/></Positions></CheckPackage>)",
       "Invalid Tax Value: 20%"},
      {21,
       R"(<CheckPackage><Positions><FiscalString Name="n" Quantity="1" Price="1" Amount="1" Tax="NONE"/></Positions></CheckPackage>)",
       "Invalid Tax Value: NONE"},
      {21, R"(<CheckPackage><Positions><TextString/></Positions></CheckPackage>)",
       "No XML attribute Text"},
      {21, "<CheckPackage><Positions>", "Start-end tags mismatch"},
  };
  // The whole text is compared, so the attribute name and the offending value must both be right.
  // An empty Error means the package has to be read: at version 21, Payments with Cash alone is
  // enough.
  for (const auto& c : cases) EXPECT_EQ(ReadError(c.Version, c.Xml), c.Error) << c.Xml;
  // The same package that passed in the table, read again to see that the absent payments come out
  // as 0.
  TPositions1C p;
  p.BPOVersion = 21;
  p.ReadFromXML(R"(<CheckPackage><Payments Cash="1"/></CheckPackage>)", false);
  EXPECT_EQ(p.Payment1 + p.Payment2 + p.Payment3, 0);
}

TEST(Positions1C, TaxTextsAndNameCutting) {
  struct {
    const char* Text;
    int32_t Code;
  } taxes[] = {{"18", 1},   {"20", 1},     {"10", 2},     {"0", 3},
               {"none", 4}, {"18/118", 5}, {"20/120", 5}, {"10/110", 6}};
  // Old and new rates share a code: 18 and 20 both give 1, 18/118 and 20/120 both give 5.
  for (const auto& t : taxes) EXPECT_EQ(TPositions1C::TaxToInt(t.Text), t.Code) << t.Text;
  // The match is exact: a percent sign, capitals, a leading blank, an empty text or a rate outside
  // the table throws and gets no default code.
  for (const char* bad : {"20%", "NONE", "5/105", "", " 20"})
    EXPECT_THROW(TPositions1C::TaxToInt(bad), EXmlError) << bad;
  // The length counts characters, not bytes: five Cyrillic letters take ten bytes in UTF-8.
  EXPECT_EQ(CutItemName("Молоко 3,2%", 5), "Молок");
  // Zero means no limit.
  EXPECT_EQ(CutItemName("Молоко", 0), "Молоко");
  // The four-byte character counts as two, as in UTF-16. A limit of 3 would fall inside it, so the
  // cut moves back to 2; a limit of 4 takes it whole and drops only the z.
  EXPECT_EQ(CutItemName("ab\xF0\x9F\x98\x80z", 3), "ab");  // a pair is never split
  EXPECT_EQ(CutItemName("ab\xF0\x9F\x98\x80z", 4), "ab\xF0\x9F\x98\x80");
  TPositions1C p;
  p.BPOVersion = 22;
  // Set before reading, since the name is cut while the package is read.
  p.ItemNameLength = 5;
  p.ReadFromXML(onectest::Fixture("check22.xml"), false);
  EXPECT_EQ(At<TFiscalString22>(p, 0).Name, "Молок");
}

TEST(Positions1C, PositionsMoveBetweenLists) {
  TPositions1C a, b;
  // This reference is used after another Add and after the move to b, so a position must keep its
  // address while lists grow and change.
  auto& first = a.Add<TNonFiscalString>();
  a.Add<TBarcode>();
  // The move takes the position out of a, whose count goes from 2 to 1, and puts it into b in one
  // call.
  first.SetOwner(b);
  EXPECT_EQ(a.Count(), 1);
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(first.Owner(), &b);
  first.SetOwner(b);  // the same owner: nothing happens
  EXPECT_EQ(b.Count(), 1);
  b.Delete(first);
  EXPECT_EQ(b.Count(), 0);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
}

}  // namespace
