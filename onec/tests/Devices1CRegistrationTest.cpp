// Registration and the registration data of interfaces 1.7 and 2.2 on the
// emulator; corrections of both interfaces.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <regex>
#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "foundation/DriverError.h"
#include "onec/XmlUtils.h"
#include "onec/tests/FNDeviceTestSupport.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::Le;

std::string Registration22(bool Automatic) {
  // The flags are spelt "true", "1" and "TRUE" to cover the accepted forms. AutomaticNumber is
  // present in both variants, so with AutomaticMode false a test can show that the number is not
  // written.
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters CashierName="Кассир" CashierVATIN="500100732259" KKTNumber="0000000002002082"
  OFDOrganizationName="ОФД" VATIN="7701234560" AddressSettle="Москва" PlaceSettle="Магазин"
  TaxVariant="0,5" SignOfAgent="1,3" OrganizationName="ООО Ромашка" OFDVATIN="7709876543"
  FNSWebSite="www.nalog.gov.ru" SenderEmail="kkt@example.org" SaleExcisableGoods="true"
  SignOfGambling="1" SignOfLottery="TRUE" AutomaticNumber="12345" AutomaticMode=")") +
         (Automatic ? "true" : "false") + R"("/>)";
}

class FNRegistrationTest : public onectest::FNDeviceTest {
 protected:
  // Called before OpenFN in these tests, so that the device is opened with the fresh FN already in
  // place.
  void FreshFN() {
    State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  }
};

TEST_F(FNRegistrationTest, RegistrationWritesTheTablesThenBuildsTheReport) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  FreshFN();
  TDevice1C& d = OpenFN(22);
  d.OperationFN22(1, Registration22(true));
  // "18/9" is a write to field 9 of table 18, FF05 and FF06 begin and finish the report, and the
  // four-digit entries are tags. The tables must be filled before FF05, and the tags must lie
  // between the two commands.
  const std::vector<std::string> expected = {"2/2",   "18/9",  "18/10", "18/12", "18/7", "18/13",
                                             "18/14", "18/15", "18/16", "24/1",  "FF05", "1207",
                                             "1193",  "1126",  "1203",  "1117",  "FF06"};
  EXPECT_EQ(RegistrationRecord(Commands()), expected);
  const DeviceState s = Emu.Device().State();
  ASSERT_FALSE(s.fn.registrations.empty());
  // "0,5" sets bits 0 and 5: 1 + 32 = 33.
  EXPECT_EQ(s.fn.registrations.back().taxType, 33);
  // 4 is the bit of the automatic mode. The excise, gambling and lottery signs are not part of
  // this mask; they go as the tags 1207, 1193 and 1126.
  EXPECT_EQ(s.fn.registrations.back().workMode, 4);

  // What GetDataKKT22 reads back, its attributes in order.
  std::string text;
  d.GetDataKKT22(text);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  std::vector<std::string> names;
  const pugi::xml_node p = doc.child("Parameters");
  for (const auto& a : p.attributes()) names.emplace_back(a.name());
  const std::vector<std::string> order = {
      "KKTNumber",       "KKTSerialNumber", "Fiscal",           "DocumentNumber",
      "DateTime",        "FNSerialNumber",  "OrganizationName", "VATIN",
      "AddressSettle",   "TaxVariant",      "FFDVersionFN",     "FFDVersionKKT",
      "AutomaticNumber", "OfflineMode",     "AutomaticMode",    "ServiceSign",
      "BSOSign",         "DataEncryption",  "CalcOnlineSign",   "OFDOrganizationName",
      "OFDVATIN",        "FNSWebSite",      "SenderEmail",      "PlaceSettle",
      "SignOfAgent"};
  // Compares names and order together, so an added, dropped or moved attribute fails.
  EXPECT_EQ(names, order);
  EXPECT_STREQ(p.attribute("TaxVariant").value(), "0,5");
  EXPECT_STREQ(p.attribute("SignOfAgent").value(), "1,3");
  EXPECT_STREQ(p.attribute("OrganizationName").value(), "ООО Ромашка");
  EXPECT_STREQ(p.attribute("AutomaticMode").value(), "true");
  EXPECT_STREQ(p.attribute("AutomaticNumber").value(), "12345");
  EXPECT_STREQ(p.attribute("Fiscal").value(), "true");
  // The hour may have one digit; the other parts have a fixed width.
  EXPECT_TRUE(std::regex_match(p.attribute("DateTime").value(),
                               std::regex(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)")))
      << p.attribute("DateTime").value();

  // 1.7 gives the attributes the two interfaces share.
  d.GetDataKKT(text);
  // Loading the same document again destroys its former tree, so p must not be used from here on.
  ASSERT_TRUE(doc.load_string(text.c_str()));
  std::vector<std::string> names17;
  for (const auto& a : doc.child("Parameters").attributes()) names17.emplace_back(a.name());
  // The first 17 names end with BSOSign. 1.7 then leaves out DataEncryption and CalcOnlineSign and
  // adds just the OFD's name and VATIN from what remains.
  std::vector<std::string> shared(order.begin(), order.begin() + 17);
  shared.insert(shared.end(), {"OFDOrganizationName", "OFDVATIN"});
  EXPECT_EQ(names17, shared);
  EXPECT_STREQ(doc.child("Parameters").attribute("AutomaticNumber").value(), "12345");
}

TEST_F(FNRegistrationTest, ModelSixteenSendsTheAgentSignsAsATag) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  FreshFN();
  TDevice1C& d = OpenFN(22, 16);
  d.OperationFN22(1, Registration22(false));
  const std::vector<std::string> record = RegistrationRecord(Commands());
  // On this model the agent signs are not written to the table but sent as tag 1057 within the
  // report.
  EXPECT_EQ(std::count(record.begin(), record.end(), "18/16"), 0);
  EXPECT_EQ(std::count(record.begin(), record.end(), "24/1"), 0) << "not an automatic device";
  const auto agent = std::find(record.begin(), record.end(), "1057");
  ASSERT_NE(agent, record.end());
  EXPECT_EQ(*(agent - 1), "FF05") << "first of the report's tags";
  std::string text;
  d.GetDataKKT22(text);
  // With nothing in the table, the signs given at registration are not read back: the attribute is
  // there but empty.
  EXPECT_NE(text.find("SignOfAgent=\"\""), std::string::npos) << text;
}

TEST_F(FNRegistrationTest, RefusedReportIsCancelledAndReported) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  FreshFN();
  TDevice1C& d = OpenFN(22);
  // The fault is on the finishing command, so the report has been begun and its tags sent when the
  // refusal comes. That leaves a document open in the FN, which FF08 must cancel before the error
  // reaches the caller with its code 9.
  State([](DeviceState& s) { s.fn.faults[0xFF06] = {0, 1, velkor::emu::kErrFNBadValue, 0}; });
  try {
    d.OperationFN22(1, Registration22(false));
    FAIL() << "the refusal passed";
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, 9);
  }
  std::vector<std::string> record = RegistrationRecord(Commands());
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), "FF08") << "the FN document cancelled";

  // 1.7 cancels too, whatever the sign of the refusal.
  State([](DeviceState& s) { s.fn.faults[0xFF06] = {0, 1, velkor::emu::kErrFNBadValue, 0}; });
  const std::string p17 = R"(<Parameters VATIN="7701234567" KKTNumber="1" TaxVariant="0"
    AddressSettle="А" OFDOrganizationName="О" OrganizationName="Р" OFDVATIN="7709876543"
    ReasonCode="0"/>)";
  EXPECT_THROW(d.OperationFN(1, "", p17), EDriverError);
  record = RegistrationRecord(Commands());
  EXPECT_EQ(record.back(), "FF08");
  // The table writes come in the same order as under 2.2. They precede the report, so the refusal
  // does not prevent them.
  const std::vector<std::string> writes(record.begin(), record.begin() + 4);
  EXPECT_EQ(writes, (std::vector<std::string>{"18/9", "18/10", "18/12", "18/7"}));

  // Another operation type does nothing; a switched back-end touches nothing.
  d.OperationFN22(4, Registration22(false));
  record = RegistrationRecord(Commands());
  // The cashier is written before the operation type is looked at, which is why this one write
  // remains.
  EXPECT_EQ(record, std::vector<std::string>{"2/2"}) << "only the cashier";
  // With this flag set both calls return early: no command is sent, and the output string keeps
  // what the caller had in it.
  d.Params().KgKKTEnabled = true;
  d.OperationFN22(1, Registration22(false));
  std::string text = "kept";
  d.GetDataKKT22(text);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(Commands().empty());
}

class FNCorrectionTest : public onectest::FNDeviceTest {};

TEST_F(FNCorrectionTest, SumsOfBothInterfacesAndTheBasisOf22) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  TDevice1C& d = OpenFN(21);
  int32_t check = 0, session = 0;
  // The marker "x" shows that the 1.7 call empties the string itself.
  std::string sign, site = "x";
  d.ProcessCheckCorrection("Кассир", R"(<CheckCorrectionPackage>
      <Parameters PaymentType="1" TaxVariant="0"/>
      <Payments Cash="100.50" CashLessType1="20" CashLessType3="0.25"/>
    </CheckCorrectionPackage>)",
                           check, session, sign, site);
  DeviceState s = Emu.Device().State();
  ASSERT_EQ(s.fn.corrections.corrections.size(), 1u);
  const velkor::emu::FNCorrection c17 = s.fn.corrections.corrections.back();
  // The total comes first, then cash, then the cashless types added into one sum: 20.00 + 0.25 is
  // 2025 kopecks, and 10050 + 2025 = 12075.
  EXPECT_EQ(c17.sums, (std::vector<uint64_t>{12075, 10050, 2025, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c17.correctionType, 0);
  // Tax variant 0 is sent as its bit, 1.
  EXPECT_EQ(c17.taxType, 1);
  EXPECT_EQ(check, static_cast<int32_t>(c17.document));
  // The state keeps the number of the last closed shift, so the open one is one higher.
  EXPECT_EQ(session, s.sessionNumber + 1) << "the open shift, not the last closed one";
  EXPECT_EQ(sign, std::to_string(s.fn.documents.back().fiscalSign));
  EXPECT_EQ(site, "");
  Commands();

  // The payments 4 + 3 + 1 + 1 + 1 make up Sum="10". Basis is pasted in as ready attributes, so a
  // test can add the basis or tax sums, or leave them out.
  auto package22 = [](const std::string& Basis) {
    return R"(<CheckCorrectionPackage><Parameters CashierName="Кассир" CashierVATIN="500100732259"
      CorrectionType="1" TaxVariant="2" PaymentType="1" Sum="10" )" +
           Basis + R"(/><Payments Cash="4" ElectronicPayment="3" AdvancePayment="1" Credit="1"
      CashProvision="1"/></CheckCorrectionPackage>)";
  };
  // Keeps the tags of the correction's basis in the order they were sent. That order is checked
  // below and is not numeric: 1177, 1179, 1178.
  auto tags = [this](const std::vector<std::string>& All) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& c : OfFN(All, 0x0C))
      if (TagOf(c) >= 1177 && TagOf(c) <= 1179) out.emplace_back(TagOf(c), TagValue(c));
    return out;
  };
  d.ProcessCheckCorrection22(package22(R"(CorrectionBaseName="Акт" CorrectionBaseNumber="7"
      CorrectionBaseDate="2024-03-05T17:20:00" SumTAX20="1")"),
                             check, session, sign, site);
  const auto sent = tags(Commands());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, 1177);
  EXPECT_EQ(sent[1].first, 1179);
  EXPECT_EQ(sent[2].first, 1178);
  // The time 17:20 in the package is dropped: the value is midnight, counted in seconds from 1970
  // without a time zone shift.
  EXPECT_EQ(Le(sent[2].second, 0, 4), 1709596800u) << "5 March 2024, 00:00:00";
  s = Emu.Device().State();
  // After the total come the five kinds of payment in the package's order, 400, 300, 100, 100 and
  // 100, and then the tax of SumTAX20="1" as 100.
  EXPECT_EQ(s.fn.corrections.corrections.back().sums,
            (std::vector<uint64_t>{1000, 400, 300, 100, 100, 100, 100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.fn.corrections.corrections.back().correctionType, 1);
  EXPECT_EQ(site, d.AddressSiteInspections());

  d.ProcessCheckCorrection22(package22(""), check, session, sign, site);
  EXPECT_TRUE(tags(Commands()).empty()) << "no basis, none of 1177 to 1179";

  try {
    d.ProcessCheckCorrection22(package22(R"(SumTAX20="1" SumTAX18="1")"), check, session, sign,
                               site);
    FAIL() << "both rates passed";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "Error in tax sums");
  }
  // The tax sums are checked before the first command, so there is no FN document to cancel,
  // unlike in the case below.
  EXPECT_TRUE(Commands().empty()) << "nothing sent";

  // A refusal after the beginning cancels the FN document.
  State([](DeviceState& st) { st.fn.faults[0xFF4A] = {0, 1, velkor::emu::kErrFNBadValue, 0}; });
  EXPECT_THROW(d.ProcessCheckCorrection22(package22(""), check, session, sign, site), EDriverError);
  const auto all = Commands();
  // Exactly one FF08: the correction had been begun when FF4A was refused, and a document left
  // open would stand in the way of the next one.
  EXPECT_EQ(OfFN(all, 0x08).size(), 1u);
}

}  // namespace
