// The documents of interfaces 1.7 and 2.2 beside the receipt package: the
// readers with their rules and error texts, the writers as the layout
// checker and python's parser read them.

#include <gtest/gtest.h>

#include <string>

#include "foundation/BinUtils.h"
#include "onec/Devices1C.h"
#include "onec/Documents1C.h"
#include "onec/XmlUtils.h"
#include "onec/tests/Documents1CTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::ErrorOf;
using onectest::ParametersOf;

// Builds a complete 2.2 correction document around the given tax attributes. Taxes and Extra are
// pasted into the Parameters tag, so they must be name="value" pairs. All five payments are
// present because the 2.2 reader refuses a document that lacks one, which lets a test cut one out
// and see the error.
std::string Correction22(const std::string& Taxes, const std::string& Extra = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?><CheckCorrectionPackage>)"
         R"(<Parameters CashierName="Иванов" CorrectionType="1" TaxVariant="0" PaymentType="1" )"
         R"(Sum="100" )" +
         Taxes + " " + Extra +
         R"(/><Payments Cash="100" ElectronicPayment="0" AdvancePayment="0" Credit="0" )"
         R"(CashProvision="0"/></CheckCorrectionPackage>)";
}

TEST(Devices1CDocuments, Correction22TakesTheRate20IntoTheFieldOf18) {
  // Sums are kept in ten-thousandths: 16.67 becomes 166700. Rates 18 and 20 share one field, as do
  // 118 and 120, so two sums for the same field are an error. A zero counts as no sum, which is
  // why SumTAX18="0" with SumTAX20="7" gives 70000.
  struct Case {
    const char* Taxes;
    Currency Tax18, Tax118;
    const char* Error;
  } cases[] = {
      {R"(SumTAX20="100")", 1000000, 0, ""},
      {R"(SumTAX18="5")", 50000, 0, ""},
      {R"(SumTAX18="5" SumTAX20="100")", 0, 0, "Error in tax sums"},
      {R"(SumTAX120="16.67")", 0, 166700, ""},
      {R"(SumTAX118="1" SumTAX120="2")", 0, 0, "Error in tax sums"},
      {R"(SumTAX18="0" SumTAX20="7" SumTAX118="3")", 70000, 30000, ""},
  };
  for (const Case& c : cases) {
    TCheckCorrectionParamsRec22 rec;
    EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseCheckCorrection22(Correction22(c.Taxes), rec); }),
              c.Error)
        << c.Taxes;
    // After an error the record's contents are not promised, so the sums are compared just for
    // documents that were accepted.
    if (*c.Error) continue;
    EXPECT_EQ(rec.SumTAX18, c.Tax18) << c.Taxes;
    EXPECT_EQ(rec.SumTAX118, c.Tax118) << c.Taxes;
  }
}

TEST(Devices1CDocuments, Correction22ReadsItsFieldsAndGetsAnId) {
  // Two records read the same text, so any difference between them comes from the reader and not
  // from the document.
  TCheckCorrectionParamsRec22 a, b;
  const std::string xml =
      Correction22(R"(SumTAX10="1.5" SumTAX0="2" SumTAXNone="3" SumTAX110="4")",
                   R"(CashierVATIN="7700" CorrectionBaseName="Акт" CorrectionBaseNumber="N5" )"
                   R"(CorrectionBaseDate="2024-03-05T17:20:00")");
  TDevice1C::ParseCheckCorrection22(xml, a);
  TDevice1C::ParseCheckCorrection22(xml, b);
  EXPECT_EQ(a.CashierName, "Иванов");
  EXPECT_EQ(a.CashierVATIN, "7700");
  EXPECT_EQ(a.CorrectionType, 1);
  EXPECT_EQ(a.PaymentType, 1);
  EXPECT_EQ(a.CorrectionBaseName, "Акт");
  EXPECT_EQ(a.CorrectionBaseNumber, "N5");
  EXPECT_EQ(DateTimeToXML(a.CorrectionBaseDate), "2024-03-05T17:20:00");
  EXPECT_EQ(a.Sum, 1000000);
  EXPECT_EQ(a.SumTAX10, 15000);
  EXPECT_EQ(a.SumTAX0, 20000);
  EXPECT_EQ(a.SumTAXNone, 30000);
  EXPECT_EQ(a.SumTAX110, 40000);
  EXPECT_EQ(a.Cash, 1000000);
  // 36 characters of a GUID and two braces. The identifier is made for each read, so one document
  // read twice gets two of them.
  EXPECT_EQ(a.Id.size(), 38u);
  EXPECT_EQ(a.Id.front(), '{');
  EXPECT_NE(a.Id, b.Id);
  // No basis date: 0, the absent date.
  TCheckCorrectionParamsRec22 c;
  TDevice1C::ParseCheckCorrection22(Correction22(""), c);
  EXPECT_EQ(c.CorrectionBaseDate, 0);
}

TEST(Devices1CDocuments, CorrectionNodesAndAttributesMissing) {
  // The least a 1.7 Parameters element can hold; tax sums and cashier data are not asked for.
  const std::string params17 = R"(<Parameters PaymentType="1" TaxVariant="2"/>)";
  // Each document gets one step further than the one before: wrong root, no Parameters, no
  // Payments, a missing attribute, and a decimal comma where a point is required. The trailing
  // space belongs to the node messages.
  struct Case {
    std::string Xml;
    const char* Error;
  } cases[] = {
      {"<Other/>", "Error XML CheckCorrectionPackage node "},
      {"<CheckCorrectionPackage><Payments/></CheckCorrectionPackage>",
       "Error XML Parameters node "},
      {"<CheckCorrectionPackage>" + params17 + "</CheckCorrectionPackage>",
       "Error XML Payments node "},
      {R"(<CheckCorrectionPackage><Parameters PaymentType="1"/><Payments/></CheckCorrectionPackage>)",
       "No XML attribute TaxVariant"},
      {"<CheckCorrectionPackage>" + params17 + R"(<Payments Cash="1,5"/></CheckCorrectionPackage>)",
       "Wrong Decimal XML Value Cash: 1,5"},
  };
  for (const Case& c : cases) {
    TCheckCorrectionParamsRec rec;
    EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseCheckCorrection(c.Xml, rec); }), c.Error) << c.Xml;
  }
  TCheckCorrectionParamsRec rec;
  TDevice1C::ParseCheckCorrection(
      "<CheckCorrectionPackage>" + params17 +
          R"(<Payments Cash="100.50" CashLessType1="20" CashLessType3="0.25"/>)"
          "</CheckCorrectionPackage>",
      rec);
  EXPECT_EQ(rec.PaymentType, 1);
  EXPECT_EQ(rec.TaxType, 2);
  EXPECT_EQ(rec.Cash, 1005000);
  EXPECT_EQ(rec.CashLessType1, 200000);
  // CashLessType2 is not in the document; in 1.7 a missing payment reads as zero, unlike in the
  // 2.2 reader below.
  EXPECT_EQ(rec.CashLessType2, 0);
  EXPECT_EQ(rec.CashLessType3, 2500);
  // 2.2 needs every payment.
  TCheckCorrectionParamsRec22 rec22;
  std::string xml = Correction22("");
  // 11 is the length of the attribute with its trailing space, so the rest of the element stays
  // well formed.
  xml.replace(xml.find(R"(Credit="0" )"), 11, "");
  EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseCheckCorrection22(xml, rec22); }),
            "No XML attribute Credit");
}

TEST(Devices1CDocuments, TaxSystemListSetsBitsOfCodesZeroToSix) {
  // Code n sets bit n: "0,2,5" is 1 + 4 + 32 = 37. Codes outside 0 to 6 are dropped, so "7" gives
  // 0 and "-1,2" gives 4. An item that is no number counts as code 0, so "1,x,7" is 2 + 1 = 3.
  // Spaces separate or surround codes without harm.
  struct Case {
    const char* Text;
    int Mask;
  } cases[] = {{"0,2,5", 37}, {"7", 0},     {"x", 1},    {"", 0},
               {"1 3", 10},   {"6, 0", 65}, {"-1,2", 4}, {"0,1,2,3,4,5,6", 127},
               {"1,x,7", 3}};
  for (const Case& c : cases) EXPECT_EQ(TDevice1C::ParseTaxSystem(c.Text), c.Mask) << c.Text;
}

const char* const kRegistration17 =
    R"(<Parameters VATIN="7701" KKTNumber="000123" TaxVariant="0,2,5" AddressSettle="Адрес" )"
    R"(OFDOrganizationName="ОФД" OrganizationName="ООО" OFDVATIN="7702" )"
    R"(DataEncryption="1" OfflineMode="false" %s/>)";

std::string Registration17(const std::string& Extra) {
  // The %s is replaced as plain text and never reaches a printf. It must stay in the template, as
  // replace would throw on a position that was not found.
  std::string s = kRegistration17;
  s.replace(s.find("%s"), 2, Extra);
  return s;
}

TEST(Devices1CDocuments, Registration17FillsItsFieldsAndLeavesTheOthers) {
  TFiscalParametersRec rec;
  // Filled beforehand to show that the 1.7 reader changes just the fields it knows and does not
  // reset the record.
  rec.CashierName = "keep";
  rec.PlaceSettle = "keep too";
  TDevice1C::ParseFiscalParameters(Registration17(R"(AutomaticNumber="A1" ReasonCode="258")"), rec);
  EXPECT_EQ(rec.INN, "7701");
  EXPECT_EQ(rec.KKTNumber, "000123");
  EXPECT_EQ(rec.Tax, 37);
  EXPECT_EQ(rec.AddressSettle, "Адрес");
  EXPECT_EQ(rec.OFDOrganizationName, "ОФД");
  EXPECT_EQ(rec.OrganizationName, "ООО");
  EXPECT_EQ(rec.OFDVATIN, "7702");
  EXPECT_EQ(rec.AutomatNumber, "A1");
  // OfflineMode="false" is present in the document and must not set a bit; presence alone is not
  // enough.
  EXPECT_EQ(rec.WorkMode, WorkModeBits::DataEncryption);
  EXPECT_EQ(rec.ReasonCode, 2);  // 258 in a byte
  EXPECT_EQ(rec.CashierName, "keep");
  EXPECT_EQ(rec.PlaceSettle, "keep too");

  // The reason code is required in 1.7, whereas the 2.2 reader takes a missing one as 0.
  EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseFiscalParameters(Registration17(""), rec); }),
            "No XML attribute ReasonCode");
  EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseFiscalParameters("<Other/>", rec); }),
            "Wrong XML parameters Table");
  // The 2.2 flags are no flags of 1.7.
  TDevice1C::ParseFiscalParameters(
      Registration17(R"(ReasonCode="1" BSOSing="1" CalcOnlineSign="1" ServiceSign="TRUE")"), rec);
  // ServiceSign="TRUE" shows that upper case is accepted as true. The record is used again, so the
  // mode must be worked out from the new document.
  EXPECT_EQ(rec.WorkMode, WorkModeBits::DataEncryption | WorkModeBits::ServiceSign);
}

TEST(Devices1CDocuments, Registration22FillsItsFieldsAndLeavesTheOthers) {
  // A device of no list: the reader only logs.
  TDevice1C device(nullptr);
  TFiscalParametersRec22 rec;
  // Three values that the reader must leave alone. The document does contain a SignOfAgent
  // attribute, but it goes into the Agent mask and not into the text field of the same name.
  rec.SignOfAgent = "keep";
  rec.InfoChangesReasonsCodes = "keep";
  rec.PrinterAutomatic = true;
  const std::string xml =
      R"(<Parameters CashierName="Кассир" CashierVATIN="1234" KKTNumber="0001" )"
      R"(OFDOrganizationName="ОФД" VATIN="7701" AddressSettle="Адрес" PlaceSettle="Место" )"
      R"(TaxVariant="1" OfflineMode="1" AutomaticMode="true" BSOSing="1" CalcOnlineSign="1" )"
      R"(SignOfAgent="0,6" AutomaticNumber="A7" OrganizationName="ООО" OFDVATIN="7702" )"
      R"(FNSWebSite="nalog" SenderEmail="a@b" SaleExcisableGoods="true" SignOfLottery="1"/>)";
  device.ParseFiscalParameters22(xml, rec);
  EXPECT_EQ(rec.CashierName, "Кассир");
  EXPECT_EQ(rec.CashierVATIN, "1234");
  EXPECT_EQ(rec.KKTNumber, "0001");
  EXPECT_EQ(rec.OFDOrganizationName, "ОФД");
  EXPECT_EQ(rec.VATIN, "7701");
  EXPECT_EQ(rec.AddressSettle, "Адрес");
  EXPECT_EQ(rec.PlaceSettle, "Место");
  // The tax list uses the bit rule of ParseTaxSystem: code 1 alone is 2.
  EXPECT_EQ(rec.Tax, 2);
  // Four flags are given as true, and together they make 0x36. Flags that the document leaves out
  // add nothing.
  EXPECT_EQ(rec.WorkMode, 0x02 | 0x04 | 0x10 | 0x20);
  // Codes 0 and 6 give 1 + 64 = 65.
  EXPECT_EQ(rec.Agent, 65);
  EXPECT_EQ(rec.AutomaticNumber, "A7");
  EXPECT_EQ(rec.ReasonCode, 0);  // optional in 2.2
  EXPECT_EQ(rec.OrganizationName, "ООО");
  EXPECT_EQ(rec.OFDVATIN, "7702");
  EXPECT_EQ(rec.FNSWebSite, "nalog");
  EXPECT_EQ(rec.SenderEmail, "a@b");
  EXPECT_TRUE(rec.SaleExcisableGoods);
  // This attribute is not in the document; a missing flag of this kind reads as false and is no
  // error.
  EXPECT_FALSE(rec.SignOfGambling);
  EXPECT_TRUE(rec.SignOfLottery);
  EXPECT_EQ(rec.SignOfAgent, "keep");
  EXPECT_EQ(rec.InfoChangesReasonsCodes, "keep");
  EXPECT_TRUE(rec.PrinterAutomatic);

  std::string noAgent = xml;
  // 18 is the length of the attribute with its trailing space. Removing it shows that the agent
  // list is required in 2.2.
  noAgent.replace(noAgent.find(R"(SignOfAgent="0,6" )"), 18, "");
  EXPECT_EQ(ErrorOf([&] { device.ParseFiscalParameters22(noAgent, rec); }),
            "No XML attribute SignOfAgent");
}

TEST(Devices1CDocuments, InputParametersNeedBothCashierAttributes) {
  // Both attributes must be present, but either may be empty. The element must also sit inside
  // InputParameters: the last document has a correct Parameters element as its root and is refused
  // all the same.
  struct Case {
    const char* Xml;
    const char* Error;
    const char* Name;
    const char* VATIN;
  } cases[] = {
      {R"(<InputParameters><Parameters CashierName="Петров" CashierVATIN="7700"/></InputParameters>)",
       "", "Петров", "7700"},
      {R"(<InputParameters><Parameters CashierName="" CashierVATIN=""/></InputParameters>)", "", "",
       ""},
      {R"(<InputParameters><Parameters CashierVATIN="7700"/></InputParameters>)",
       "No XML attribute CashierName", "", ""},
      {R"(<InputParameters><Parameters CashierName="Петров"/></InputParameters>)",
       "No XML attribute CashierVATIN", "", ""},
      {R"(<InputParameters/>)", "Wrong XML input parameters Table", "", ""},
      {R"(<Parameters CashierName="" CashierVATIN=""/>)", "Wrong XML input parameters Table", "",
       ""},
  };
  for (const Case& c : cases) {
    TInputParametersRec rec;
    EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseInputParameters(c.Xml, rec); }), c.Error) << c.Xml;
    // An error leaves no names to compare, so the remaining checks apply to the accepted
    // documents.
    if (*c.Error) continue;
    EXPECT_EQ(rec.CashierName, c.Name);
    EXPECT_EQ(rec.CashierVATIN, c.VATIN);
  }
}

TEST(Devices1CDocuments, SessionRegistrationParameters) {
  TSessionRegParametersRec rec;
  TDevice1C::ParseSessionRegParameters(
      R"(<SessionRegistrationParameters><Parameters CashierName="Кассир" CashierINN="12" )"
      R"(PaymentType="2" SaleAddress="Адрес" SaleLocation="Место"/></SessionRegistrationParameters>)",
      rec);
  EXPECT_EQ(rec.CashierName, "Кассир");
  EXPECT_EQ(rec.CashierINN, "12");
  // The operation type is read from the attribute named PaymentType, as the required-attribute
  // error below also shows.
  EXPECT_EQ(rec.OperationType, 2);
  EXPECT_EQ(rec.SaleAddres, "Адрес");
  EXPECT_EQ(rec.SaleLocation, "Место");
  // The root is looked for first, then Parameters, then its attributes. In the last document
  // CashierName is present, so the message names the missing PaymentType.
  struct Case {
    const char* Xml;
    const char* Error;
  } cases[] = {
      {"<Other/>", "Error XML SessionRegistrationParameters node "},
      {"<SessionRegistrationParameters/>", "Error XML Parameters node "},
      {R"(<SessionRegistrationParameters><Parameters CashierName="a"/></SessionRegistrationParameters>)",
       "No XML attribute PaymentType"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { TDevice1C::ParseSessionRegParameters(c.Xml, rec); }), c.Error);
}

TEST(Devices1CDocuments, OutputAndStatusDocumentsFitTheirLayout) {
  TOpenSessionOutputParamsRec open;
  open.OFDtimeout = true;
  open.UrgentReplacementFN = true;  // never written
  const std::string openText = TDevice1C::EncodeOutputParametersOpenSession22(open);
  EXPECT_EQ(onectest::CheckLayout(openText), "");
  // The list is compared as a whole, so an attribute written for the other flag would fail here.
  EXPECT_EQ(ParametersOf(openText), (onectest::TAttributes{{"OFDtimeout", "true"}}));

  // Nothing to report still writes all six attributes.
  const std::string zero = TDevice1C::EncodeOutputParametersCloseSession22({});
  EXPECT_EQ(onectest::CheckLayout(zero), "");
  // Zero counters and an absent date are written out and not skipped, so the reading side finds
  // the same set of attributes each time.
  EXPECT_EQ(ParametersOf(zero).size(), 6u);

  TCloseSessionOutputParamsRec close;
  close.NumberOfChecks = 5;
  close.NumberOfDocuments = 6;
  close.BacklogDocumentsCounter = 2;
  // Larger than a signed 32-bit number can hold, so a conversion through int would come out
  // negative.
  close.BacklogDocumentFirstNumber = 4000000000u;
  close.BacklogDocumentFirstDateTime = DT1CToDateTime("2024-03-05T17:20:09");
  // Set to true but missing from the expected list: this flag does not go into the 2.2 closing
  // document.
  close.MemoryOverflowFN = true;
  const std::string closeText = TDevice1C::EncodeOutputParametersCloseSession22(close);
  EXPECT_EQ(onectest::CheckLayout(closeText), "");
  EXPECT_EQ(ParametersOf(closeText),
            (onectest::TAttributes{{"NumberOfChecks", "5"},
                                   {"NumberOfDocuments", "6"},
                                   {"BacklogDocumentsCounter", "2"},
                                   {"BacklogDocumentFirstNumber", "4000000000"},
                                   {"BacklogDocumentFirstDateTime", "2024-03-05T17:20:09"},
                                   {"OFDtimeout", "false"}}));

  // The arguments are the count of unsent documents, the number of the first and its date. All
  // three differ, so swapped values would be noticed.
  const std::string status =
      TDevice1C::StatusParametersToXML(3, 17, DT1CToDateTime("2025-01-02T03:04:05"));
  EXPECT_EQ(onectest::CheckLayout(status), "");
  EXPECT_EQ(ParametersOf(status),
            (onectest::TAttributes{{"BacklogDocumentsCounter", "3"},
                                   {"BacklogDocumentFirstNumber", "17"},
                                   {"BacklogDocumentFirstDateTime", "2025-01-02T03:04:05"}}));
}

}  // namespace
