// Goods codes for the FN from a line's codes, GS1 codes split into GTIN and
// serial number, and the marking-code request and answer documents.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/GS1Util.h"
#include "onec/Positions1C3.h"
#include "onec/XmlUtils.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

// Follows marking codes from raw text to the fields and documents built from them: a GS1 code is
// split into GTIN and serial number, one of a line's goods codes is chosen and given its type, a
// request is read from XML and two answers are written as XML. The cases join their codes from the
// separator and the GTIN defined here. Failures are part of what is checked, often down to the
// exact error text. No device takes part.
const std::string GS = "\x1D";
const std::string kGTIN = "04601234567893";

// Gives the error text of a failed split, or an empty string when the split passes, so a code
// wrongly accepted shows up as a plain mismatch.
std::string SplitError(const std::string& Code) {
  std::string gtin, serial;
  try {
    GS1Util::DecodeGS1_full(Code, gtin, serial);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(MarkingCodes, GS1CodesSplitIntoGTINAndSerial) {
  // After 01 come 14 digits. The value of 21 runs to the separator or the end, so "21ABC1234" with
  // a separator gives ABC1234. A fixed-length field such as 11 with its six digits may stand
  // between them, brackets are accepted, and an empty code gives two empty strings without an
  // error.
  struct {
    std::string Code;
    std::string GTIN, Serial;
  } cases[] = {
      {"01" + kGTIN + "21ABC1234" + GS + "91" + "EE06", kGTIN, "ABC1234"},
      {"01" + kGTIN + "21ABCDEFGHIJKLM", kGTIN, "ABCDEFGHIJKLM"},
      {"01" + kGTIN + "11230701" + "21S", kGTIN, "S"},
      {"(01)" + kGTIN + "(21)XYZ", kGTIN, "XYZ"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string gtin = "old", serial = "old";
    GS1Util::DecodeGS1_full(c.Code, gtin, serial);
    EXPECT_EQ(gtin, c.GTIN) << c.Code;
    EXPECT_EQ(serial, c.Serial) << c.Code;
  }
  // Refused are codes that begin with another field even if 01 and 21 follow, codes with no serial
  // number or an empty one, a GTIN cut short and an incomplete field number.
  for (const std::string& bad : std::vector<std::string>{
           "10ABC" + GS + "01" + kGTIN + "21S", "21ABC" + GS + "01" + kGTIN, "01" + kGTIN,
           "01" + kGTIN + "21", "01046012", "0", "01" + kGTIN + "9", "01" + kGTIN + "21" + GS})
    EXPECT_EQ(SplitError(bad), "Can't parse GS code: " + bad) << bad;
  std::string gtin, serial;
  EXPECT_THROW(GS1Util::DecodeGS1_full("(01)" + kGTIN, gtin, serial), EDriverError);
  EXPECT_EQ(GS1Util::GetAILength("00"), 18);
  EXPECT_EQ(GS1Util::GetAILength("04"), 16);
  EXPECT_EQ(GS1Util::GetAILength("20"), 2);
  EXPECT_EQ(GS1Util::GetAILength("30"), 8);
  // 0 means no fixed length: 21 gets it because its value varies, and so does the incomplete "1".
  EXPECT_EQ(GS1Util::GetAILength("21"), 0);
  EXPECT_EQ(GS1Util::GetAILength("1"), 0);
}

TEST(MarkingCodes, ItemCodeDataTakesTheFirstCode) {
  struct {
    std::string Field;
    int32_t Type;
  } kinds[] = {{"EAN8", 17672},    {"EAN13", 17677}, {"ITF14", 18702},    {"EGAIS20", 50452},
               {"EGAIS30", 50462}, {"KMK", 0},       {"NotIdentified", 0}};
  for (const auto& k : kinds) {
    TGoodCodeData g;
    // The pointers stand in the same order as kinds, and the index is the distance of k from the
    // start of the array. The loop must therefore take k by reference; a copy would give a
    // meaningless index.
    std::string* fields[] = {&g.EAN8,    &g.EAN13, &g.ITF14,        &g.EGAIS20,
                             &g.EGAIS30, &g.KMK,   &g.NotIdentified};
    *fields[&k - kinds] = "CODE";
    g.GS1_0 = "ignored";
    g.GetItemCodeData();
    EXPECT_EQ(g.ItemCodeData.MarkingType, k.Type) << k.Field;
    EXPECT_EQ(g.ItemCodeData.Barcode, "CODE") << k.Field;
  }
  TGoodCodeData both;
  both.EAN13 = "4601234567893";
  both.GS1_M = "01" + kGTIN + "21ABC1234" + GS + "91EE06";
  both.GetItemCodeData();
  // With both codes filled EAN13 wins; GS1_M is used only once EAN13 is cleared.
  EXPECT_EQ(both.ItemCodeData.MarkingType, 17677);
  EXPECT_EQ(both.ItemCodeData.Barcode, "4601234567893");
  both.EAN13.clear();
  both.GetItemCodeData();
  EXPECT_EQ(both.ItemCodeData.MarkingType, 17485);
  EXPECT_EQ(both.ItemCodeData.GTIN, kGTIN);
  // The serial number is brought to 13 characters: seven here get six spaces, and the fifteen
  // below are cut to the first 13.
  EXPECT_EQ(both.ItemCodeData.SerialNumber, "ABC1234      ");
  // The same object held a barcode after the previous call, so this shows that it does not linger.
  EXPECT_EQ(both.ItemCodeData.Barcode, "");
  both.GS1_M = "01" + kGTIN + "21ABCDEFGHIJKLMNO";
  both.GetItemCodeData();
  EXPECT_EQ(both.ItemCodeData.SerialNumber, "ABCDEFGHIJKLM");
  TGoodCodeData mi;
  mi.MI = "\xD8\xF3\xE1\xE0";
  mi.GetItemCodeData();
  EXPECT_EQ(mi.ItemCodeData.MarkingType, 21062);
  TGoodCodeData none;
  none.F1 = none.GS1_0 = none.GTIN = "x";
  none.GetItemCodeData();
  // The three fields filled here do not select a code. -1 marks that none was found, unlike 0, the
  // type of KMK and NotIdentified.
  EXPECT_EQ(none.ItemCodeData.MarkingType, -1);
  TGoodCodeData bad;
  bad.GS1_M = "10ABC";
  EXPECT_THROW(bad.GetItemCodeData(), std::runtime_error);
}

TEST(MarkingCodes, RequestKMDocument) {
  TRequestKM r;
  r.Load(onectest::Fixture("requestkm.xml"));
  EXPECT_EQ(r.GUID, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_TRUE(r.WaitForResult);
  EXPECT_EQ(r.MarkingCode, "01" + kGTIN + "21ABC1234" + GS + "910001");
  EXPECT_EQ(r.PlannedStatus, 1);
  EXPECT_TRUE(r.HasQuantity);
  EXPECT_DOUBLE_EQ(r.Quantity, 0.5);
  // The Has flags tell an attribute that is missing from one that is present with the value 0.
  EXPECT_FALSE(r.HasMeasureOfQuantity);
  EXPECT_TRUE(r.FractionalQuantity);
  EXPECT_EQ(r.Numerator, 1);
  EXPECT_EQ(r.Denominator, 2);
  EXPECT_FALSE(r.NotSendToServer);
  struct {
    std::string Xml, Error;
  } cases[] = {
      {"<Other/>", "Wrong XML RequestKM Table"},
      {R"(<RequestKM PlannedStatus="1"/>)", "No XML attribute MarkingCode"},
      {R"(<RequestKM MarkingCode="MTIz"/>)", "No XML attribute PlannedStatus"},
      {R"(<RequestKM MarkingCode="MTIz" PlannedStatus="x"/>)",
       "Wrong Integer XML Value PlannedStatus: x"},
      {R"(<RequestKM MarkingCode="%%%" PlannedStatus="1"/>)",
       "Wrong Base64 XML Value MarkingCode: %%%"},
  };
  for (const auto& c : cases) {
    TRequestKM k;
    // The lambda returns an empty string when Load passes, so a missing error fails the
    // comparison; another exception type is not caught here.
    EXPECT_EQ(
        [&] {
          try {
            k.Load(c.Xml);
          } catch (const EXmlError& e) {
            return std::string(e.what());
          }
          return std::string();
        }(),
        c.Error);
  }
  // A quantity that is no number is refused; an empty one is 0.
  TRequestKM bad;
  EXPECT_THROW(
      bad.Load(
          R"(<RequestKM MarkingCode="MTIz" PlannedStatus="2" Quantity="x" MeasureOfQuantity="0"/>)"),
      EXmlError);
  TRequestKM plain;
  plain.Load(
      R"(<RequestKM MarkingCode="MTIz" PlannedStatus="2" Quantity="" MeasureOfQuantity="0"/>)");
  EXPECT_TRUE(plain.HasQuantity);
  EXPECT_EQ(plain.Quantity, 0);
  EXPECT_TRUE(plain.HasMeasureOfQuantity);
  EXPECT_FALSE(plain.FractionalQuantity);
}

TEST(MarkingCodes, AnswerDocuments) {
  const std::string checked = RequestKMResultToXML(true, false);
  EXPECT_EQ(onectest::CheckLayout(checked), "");
  EXPECT_NE(checked.find(R"(<RequestKMResult Checking="true" CheckingResult="false" />)"),
            std::string::npos)
      << checked;
  // A negative result code is written as 0, and with the status flag false the 5 is left out, so
  // no StatusInfo appears.
  const std::string negative = ProcessingKMResultToXML("{G}", true, -1, false, 5, 3);
  EXPECT_EQ(onectest::CheckLayout(negative), "");
  EXPECT_NE(negative.find(
                R"(<ProcessingKMResult GUID="{G}" Result="true" ResultCode="0" HandleCode="3" />)"),
            std::string::npos)
      << negative;
  const std::string status = ProcessingKMResultToXML("a&\"<'Я\r\n", false, 2, true, 4, 0);
  EXPECT_EQ(onectest::CheckLayout(status), "");
  EXPECT_NE(status.find(R"(Result="false" ResultCode="2" StatusInfo="4" HandleCode="0")"),
            std::string::npos);
  // Line breaks in an attribute turn into spaces on parsing unless written as character
  // references. Reading the document with another parser shows that quotes, markup signs and line
  // breaks come back unchanged.
  const auto tree = nlohmann::json::parse(onectest::PythonTree(status));
  EXPECT_EQ(tree["attrib"][0][1], "a&\"<'Я\r\n");
}

}  // namespace
