// The documents of the interface-3.x device, read back by an independent
// parser and checked against their layout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onec/Devices1C3.h"
#include "onec/XmlUtils.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::Attributes;

// Converts between the records of TDevice1C3 and the XML exchanged with the host, in both
// directions. Hand-filled records go through the writers, the text passes CheckLayout, whose empty
// answer means accepted, and the attributes are read back as ordered name and value pairs, so a
// changed order fails as surely as a changed value. The last test parses input documents into a
// record and checks the errors. The devices are built on a null driver, so these conversions must
// work without a connection.
std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& A) {
  std::vector<std::string> out;
  for (const auto& [name, value] : A) out.push_back(name);
  return out;
}

// Fills one record and writes it under several format versions; the version alone decides whether
// 30 or 37 attributes come out.
TEST(Devices1C3Documents, RegistrationDataHasTheAttributesOfItsFormatVersion) {
  TTableParametersRec r;
  r.KKTNumber = "0000000001012345";
  r.KKTSerialNumber = "12345678";
  r.Fiscal = true;
  r.FFDVersionFN = "1.2";
  // Dates are days since 1899-12-30 with the time as a fraction, so .5 is noon.
  r.DateTime = 46006.5;  // 2025-12-15 12:00
  // Quotes, an ampersand and angle brackets must be escaped by the writer; the same text is
  // expected back after parsing.
  r.CompanyName = "ООО \"Ромашка\" & <Ко>";
  r.TaxationSystems = "0,1";
  r.IsOffline = true;
  r.SenderEmail = "a@b.c";
  r.IsMarking = true;
  r.IsWholesaleTrade = true;
  // Not part of the document.
  r.CashierName = "Cashier";
  r.RegistrationLabelCodes = "1,3";

  // In document order. The numeric indexes used below count from this list, so inserting a name
  // shifts them.
  const std::vector<std::string> first30 = {"KKTNumber",
                                            "KKTSerialNumber",
                                            "FirmwareVersion",
                                            "Fiscal",
                                            "FFDVersionFN",
                                            "FFDVersionKKT",
                                            "FNSerialNumber",
                                            "DocumentNumber",
                                            "DateTime",
                                            "CompanyName",
                                            "INN",
                                            "SaleAddress",
                                            "SaleLocation",
                                            "TaxationSystems",
                                            "IsOffline",
                                            "IsEncrypted",
                                            "IsService",
                                            "IsExcisable",
                                            "IsGambling",
                                            "IsLottery",
                                            "AgentTypes",
                                            "BSOSing",
                                            "IsOnlineOnly",
                                            "IsAutomaticPrinter",
                                            "IsAutomatic",
                                            "AutomaticNumber",
                                            "OFDCompany",
                                            "OFDCompanyINN",
                                            "FNSURL",
                                            "SenderEmail"};
  // The newer format only appends seven names, so the first 30 keep their indexes in both layouts.
  std::vector<std::string> all37 = first30;
  for (const char* n : {"IsOnline", "IsMarking", "IsPawnshop", "IsAssurance", "IsVendingMachine",
                        "IsCateringServices", "IsWholesaleTrade"})
    all37.push_back(n);

  // 33 and 34 are the two sides of the switch, and an unset version of 0 gets the short list.
  // Expected is a reference, so both lists must outlive the table.
  struct {
    int32_t FormatVersion;
    const std::vector<std::string>& Expected;
  } cases[] = {{0, first30}, {33, first30}, {34, all37}, {40, all37}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FormatVersion);
    TDevice1C3 device(nullptr);
    device.Params().FormatVersion = c.FormatVersion;
    const std::string text = device.TableParametersToXML(r);
    EXPECT_EQ(onectest::CheckLayout(text), "");
    const auto attributes = Attributes(text);
    // Asserted and not just expected, because the fixed indexes below would run past a shorter
    // list.
    ASSERT_EQ(Names(attributes), c.Expected);
    EXPECT_EQ(attributes[0].second, "0000000001012345");
    EXPECT_EQ(attributes[3].second, "true");
    EXPECT_EQ(attributes[8].second, "2025-12-15T12:00:00");
    EXPECT_EQ(attributes[9].second, "ООО \"Ромашка\" & <Ко>");
    // IsOffline was set and IsEncrypted, its neighbour, was not, so a shift by one place shows up.
    EXPECT_EQ(attributes[14].second, "true");
    EXPECT_EQ(attributes[15].second, "false");
    EXPECT_EQ(attributes[29].second, "a@b.c");
    // IsOnline stays false, while IsMarking and the last name, IsWholesaleTrade, were set in the
    // record.
    if (attributes.size() == 37) {
      EXPECT_EQ(attributes[30].second, "false");
      EXPECT_EQ(attributes[31].second, "true");
      EXPECT_EQ(attributes[36].second, "true");
    }
  }
}

// The balance is written in its shortest form: 1500 and not 1500.00, a minus before the zero of
// -0.01, and no exponent or lost kopeck at 99999999.99.
TEST(Devices1C3Documents, OutputParametersWriteAmountsWithAPoint) {
  struct {
    double CashBalance;
    const char* Text;
  } cases[] = {
      {1500, "1500"}, {1234.5, "1234.5"}, {0, "0"}, {-0.01, "-0.01"}, {99999999.99, "99999999.99"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TOutputParametersRec r;
    r.ShiftNumber = 7;
    r.CheckNumber = 12;
    r.ShiftClosingCheckNumber = 3;
    // A quarter of a day, so 06:00:00 is expected; the whole number 46006 below gives midnight.
    r.DateTime = 46006.25;
    r.ShiftState = 2;
    r.CashBalance = c.CashBalance;
    r.BacklogDocumentsCounter = 4;
    r.BacklogDocumentFirstNumber = 9;
    r.BacklogDocumentFirstDateTime = 46006;
    r.FNOverflow = true;
    r.CountersOperationType1.CheckCount = 5;  // never written
    TDevice1C3 device(nullptr);
    const std::string text = device.OutputParametersToXML(r);
    EXPECT_EQ(onectest::CheckLayout(text), "");
    // FNError, FNFail and FNValidityDate were never set. They are written all the same, the flags
    // as false and the zero date as 1899-12-30.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ShiftNumber", "7"},
        {"CheckNumber", "12"},
        {"ShiftClosingCheckNumber", "3"},
        {"DateTime", "2025-12-15T06:00:00"},
        {"ShiftState", "2"},
        {"CashBalance", c.Text},
        {"BacklogDocumentsCounter", "4"},
        {"BacklogDocumentFirstNumber", "9"},
        {"BacklogDocumentFirstDateTime", "2025-12-15T00:00:00"},
        {"FNError", "false"},
        {"FNOverflow", "true"},
        {"FNFail", "false"},
        {"FNValidityDate", "1899-12-30T00:00:00"}};
    EXPECT_EQ(Attributes(text, {0}), expected);
  }
}

// Checks the document of a printed receipt, where PrintError is present even when false.
TEST(Devices1C3Documents, DocumentOutputParameters) {
  TDocumentOutputParametersRec r;
  r.ShiftNumber = 1;
  r.CheckNumber = 25;
  r.ShiftClosingCheckNumber = 2;
  r.AddressSiteInspections = "www.nalog.gov.ru";
  // The largest unsigned 32-bit number; it has to stay positive on its way through the writer.
  r.FiscalSign = "4294967295";
  r.DateTime = 46006.5;
  // Has no attribute in the expected list, so setting it must not change the document.
  r.MTNumber = 8;
  TDevice1C3 device(nullptr);
  const std::string text = device.DocumentOutputParametersToXML(r);
  EXPECT_EQ(onectest::CheckLayout(text), "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ShiftNumber", "1"},
      {"CheckNumber", "25"},
      {"ShiftClosingCheckNumber", "2"},
      {"AddressSiteInspections", "www.nalog.gov.ru"},
      {"FiscalSign", "4294967295"},
      {"DateTime", "2025-12-15T12:00:00"},
      {"PrintError", "false"}};
  EXPECT_EQ(Attributes(text, {0}), expected);
  r.PrintError = true;
  EXPECT_EQ(Attributes(device.DocumentOutputParametersToXML(r), {0}).back().second, "true");
  // A signed fiscal sign is no sign the host accepts.
  r.FiscalSign = "-1";
  // The writer passes the text on unchecked and the layout check turns it down. -1 is what
  // 4294967295 becomes when its 32 bits are read as signed.
  EXPECT_NE(onectest::CheckLayout(device.DocumentOutputParametersToXML(r)), "");
}

// Reads the host's parameters into a record. CashierName is the one attribute whose absence is
// shown to be an error; an empty one is accepted.
TEST(Devices1C3Documents, InputParameters) {
  struct {
    const char* Xml;
    // Filled by position. The last two values are PrintRequired and whether the attribute was
    // there at all: an empty PrintRequired gives false and true, a missing one false and false.
    // TRUE in capitals counts as true.
    TDevice1C3::TInputParametersRec Expected;
  } cases[] = {
      {R"(<InputParameters><Parameters CashierName="Иванов И.И." CashierINN="123456789012"
           SaleAddress="Москва" SaleLocation="Зал 1" PrintRequired="false"/></InputParameters>)",
       {"Иванов И.И.", "123456789012", "Москва", "Зал 1", false, true}},
      {R"(<?xml version="1.0" encoding="UTF-8"?><InputParameters><Parameters CashierName="A"
           PrintRequired="TRUE"/></InputParameters>)",
       {"A", "", "", "", true, true}},
      {R"(<InputParameters><Parameters CashierName=""/></InputParameters>)",
       {"", "", "", "", false, false}},
      {R"(<InputParameters><Other/><Parameters CashierName="B" PrintRequired=""/></InputParameters>)",
       {"B", "", "", "", false, true}},
  };
  // One device serves every case, so a value kept from an earlier document would show: the first
  // case sets an address and the second expects none.
  TDevice1C3 device(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Xml);
    const TDevice1C3::TInputParametersRec r = device.XMLToInputParameters(c.Xml);
    EXPECT_EQ(r.CashierName, c.Expected.CashierName);
    EXPECT_EQ(r.CashierVATIN, c.Expected.CashierVATIN);
    EXPECT_EQ(r.SaleAddress, c.Expected.SaleAddress);
    EXPECT_EQ(r.SaleLocation, c.Expected.SaleLocation);
    EXPECT_EQ(r.PrintRequired, c.Expected.PrintRequired);
    EXPECT_EQ(r.PrintRequiredPresented, c.Expected.PrintRequiredPresented);
  }

  // The wrong root, a missing Parameters element and one in lower case give the same message, so
  // element names are matched with their case.
  struct {
    const char* Xml;
    const char* Error;
  } failures[] = {
      {"<Parameters CashierName=\"A\"/>", "Wrong XML input parameters Table"},
      {"<InputParameters/>", "Wrong XML input parameters Table"},
      {"<InputParameters><parameters CashierName=\"A\"/></InputParameters>",
       "Wrong XML input parameters Table"},
      {"<InputParameters><Parameters CashierINN=\"1\"/></InputParameters>",
       "No XML attribute CashierName"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Xml);
    try {
      device.XMLToInputParameters(f.Xml);
      ADD_FAILURE() << "accepted";
    } catch (const EXmlError& e) {
      EXPECT_EQ(std::string(e.what()), f.Error);
    }
  }
  // Broken XML raises the same exception type, but its message is left open here.
  EXPECT_THROW(device.XMLToInputParameters("<InputParameters><Parameters"), EXmlError);
}

}  // namespace
