// The driver object of interface 2.2: the six pages of its settings table,
// the conversions of its settings, and the cloud-service switch that keeps
// every operation away from the device.

#include "onec/Driver1Cst22.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using onectest::DeviceTest;

class Driver1Cst22Test : public DeviceTest {};

TEST_F(Driver1Cst22Test, TheSettingsTableHasSixPagesTheLastWithTwoGroups) {
  auto d = Make<TDriver1Cst22>();
  std::string table;
  ASSERT_TRUE(d->GetParameters(table));
  EXPECT_EQ(onectest::CheckLayout(table), "");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(table.c_str()));
  std::vector<std::string> pages;
  std::vector<std::string> groups;
  for (auto page : doc.child("Settings").children("Page")) {
    pages.push_back(page.attribute("Caption").value());
    groups.clear();
    for (auto g : page.children("Group")) groups.push_back(g.attribute("Caption").value());
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"Параметры связи", "Параметры устройства",
                                             "Налоговые ставки и типы оплат", "Настройка лога",
                                             "Формат чека", "Orange Data"}));
  EXPECT_EQ(groups, (std::vector<std::string>{"Orange Data", "Системы налогообложения"}));
  auto param = [&](const char* name) {
    return doc.select_node((std::string("//Parameter[@Name='") + name + "']").c_str()).node();
  };
  auto choices = [&](const char* name) {
    const auto items = param(name).child("ChoiceList").children("Item");
    return std::distance(items.begin(), items.end());
  };
  EXPECT_EQ(choices("Port"), 256);
  EXPECT_EQ(choices("Baudrate"), 10);
  EXPECT_EQ(choices("ConnectionType"), 6);
  const std::string url = param("ODServerURL").attribute("DefaultValue").value();
  EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.size() - 13), ":2443/api/v2/") << url;
  EXPECT_STREQ(param("ODTaxOSN").attribute("DefaultValue").value(), "True");
  EXPECT_STREQ(param("ODTaxPSN").attribute("DefaultValue").value(), "False");
  EXPECT_STREQ(param("CheckFontNumber").attribute("DefaultValue").value(), "1");
  EXPECT_FALSE(param("ODINN").attribute("DefaultValue"));

  for (int32_t t : {4, 7, -1}) EXPECT_THROW(TDriver1Cst22::ConnectionTypeToStr(t), EDriverError);
  EXPECT_THROW(TDriver1Cst22::BaudRateToStr(10), EDriverError);
  EXPECT_EQ(TDriver1Cst22::BaudRateToStr(9), "921600");
}

TEST_F(Driver1Cst22Test, SettingsByNameAsTheyConvert) {
  auto d = Make<TDriver1Cst22>();
  const TDeviceParams17& p = d->Params();
  const struct {
    const char* name;
    OleVariant value;
    bool TDeviceParams17::*field;
    bool expected;
  } flags[] = {
      {"CloseSession", OleVariant("1"), &TDeviceParams17::CloseSession, true},
      {"EnableLog", OleVariant("TRUE"), &TDeviceParams17::LogEnabled, true},
      {"EnableLog", OleVariant("yes"), &TDeviceParams17::LogEnabled, false},
      {"ODEnabled", OleVariant("1"), &TDeviceParams17::ODEnabled, true},
      {"ODEnabled", OleVariant("0"), &TDeviceParams17::ODEnabled, false},
      {"EnablePaymentSignPrint", OleVariant("true"), &TDeviceParams17::EnablePaymentSignPrint,
       true},
      // The tax systems take the value's own conversion: numbers and words.
      {"ODTaxUSND", OleVariant(int32_t(2)), &TDeviceParams17::ODTaxUSND, true},
      {"ODTaxUSND", OleVariant("False"), &TDeviceParams17::ODTaxUSND, false},
      {"ODTaxPSN", OleVariant("TRUE"), &TDeviceParams17::ODTaxPSN, true},
      {"ODTaxOSN", OleVariant(true), &TDeviceParams17::ODTaxOSN, true},
  };
  for (const auto& f : flags) {
    ASSERT_TRUE(d->SetParameter(f.name, f.value)) << f.name << " " << LastError(*d);
    EXPECT_EQ(p.*f.field, f.expected) << f.name;
  }
  ASSERT_TRUE(d->SetParameter("ODRetryCount", OleVariant("12")));
  ASSERT_TRUE(d->SetParameter("ODINN", OleVariant("7700000000")));
  ASSERT_TRUE(d->SetParameter("CheckFontNumber", OleVariant(int32_t(2))));
  EXPECT_EQ(p.ODRetryCount, 12);
  EXPECT_EQ(p.ODINN, "7700000000");
  EXPECT_EQ(p.CheckFontNumber, 2);
  // The name is exact: this one is nobody's.
  EXPECT_TRUE(d->SetParameter("baudrate", OleVariant(int32_t(9600))));
  EXPECT_EQ(p.Baudrate, 0);
  for (const auto& [name, text] : {std::pair{"Baudrate", "abc"}, std::pair{"ODTaxESN", "yes"}}) {
    EXPECT_FALSE(d->SetParameter(name, OleVariant(text))) << name;
    EXPECT_EQ(d->ResultCode(), -8) << name;
  }
}

TEST_F(Driver1Cst22Test, WithTheCloudServiceTheDeviceHearsNothing) {
  auto d = Make<TDriver1Cst22>();
  for (const auto& [name, value] :
       {std::pair{"Port", OleVariant(kCom)}, std::pair{"ProtocolType", OleVariant(int32_t(1))},
        std::pair{"Baudrate", OleVariant(int32_t(115200))},
        std::pair{"Timeout", OleVariant(int32_t(300))}, std::pair{"ODEnabled", OleVariant("True")}})
    ASSERT_TRUE(d->SetParameter(name, value));
  Commands();
  std::string id;
  ASSERT_TRUE(d->Open(id)) << LastError(*d);
  int32_t length = 0;
  ASSERT_TRUE(d->GetLineLength(id, length));
  EXPECT_EQ(length, 40);
  ASSERT_TRUE(d->PrintXReport(id)) << LastError(*d);
  ASSERT_TRUE(d->OpenCashDrawer(id, 0)) << LastError(*d);
  ASSERT_TRUE(d->Close(id)) << LastError(*d);
  EXPECT_TRUE(Commands().empty());
  const std::string log = onectest::ReadText(EngineLogFile);
  EXPECT_NE(log.find("TDevice1C Orange data PrintXReport"), std::string::npos) << log;
  EXPECT_NE(log.find("Orange data OpenCashDrawer"), std::string::npos);
}

// The marking-code session is no member of the add-in: 1C never reaches it,
// the driver object runs it on the device its DeviceID names.
TEST_F(Driver1Cst22Test, TheMarkingSessionRunsOnTheNamedDevice) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  auto d = Make<TDriver1Cst22>();
  for (const auto& [name, value] :
       {std::pair{"Port", OleVariant(kCom)}, std::pair{"ProtocolType", OleVariant(int32_t(1))},
        std::pair{"Baudrate", OleVariant(int32_t(115200))},
        std::pair{"Timeout", OleVariant(int32_t(300))},
        std::pair{"AdminPassword", OleVariant(int32_t(30))}})
    ASSERT_TRUE(d->SetParameter(name, value));
  std::string results;
  EXPECT_FALSE(d->ExecuteCheckKM("1", "<ControlMarks/>", results));
  EXPECT_EQ(d->ResultCode(), -9);
  std::string id, output;
  ASSERT_TRUE(d->Open(id)) << LastError(*d);
  int32_t session = 0, document = 0;
  ASSERT_TRUE(d->OpenShift(
      id, R"(<InputParameters><Parameters CashierName="К" CashierVATIN=""/></InputParameters>)",
      output, session, document))
      << LastError(*d);
  ASSERT_TRUE(d->OpenSessionRegistrationKM(
      id, R"(<?xml version="1.0" encoding="UTF-8"?><SessionRegistrationParameters>)"
          R"(<Parameters CashierName="Кассир" PaymentType="1"/></SessionRegistrationParameters>)"))
      << LastError(*d);
  EXPECT_TRUE(Emu.Device().State().cash.receiptOpen);
  Commands();
  ASSERT_TRUE(d->ExecuteCheckKM(
      id,
      R"(<ControlMarks><Mark GUID="g1" MarkingCode="0104600000000001215abcde93dGhK" )"
      R"(State="1"/></ControlMarks>)",
      results))
      << LastError(*d);
  EXPECT_EQ(onectest::CheckLayout(results), "");
  EXPECT_NE(results.find("g1"), std::string::npos) << results;
  int checks = 0;
  for (const auto& c : Commands())
    checks +=
        c.size() > 1 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == 0x61;
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(d->CloseSessionRegistrationKM(id)) << LastError(*d);
  EXPECT_EQ(d->GetLastError(results), 0);
}

// KgKKT has no setting of its own here: a device given the switch.
TEST_F(Driver1Cst22Test, TheKgKKTSwitchComesFirstAndKeepsTheDeviceSilent) {
  auto d = Make<TDriver1Cst22>();
  d->Params().KgKKTEnabled = true;
  d->Params().ODEnabled = true;
  d->Params().Baudrate = 115200;
  Commands();
  std::string id;
  ASSERT_TRUE(d->Open(id)) << LastError(*d);
  ASSERT_TRUE(d->CashInOutcome(id, 5, "")) << LastError(*d);
  int32_t check = 3, session = 4, state = 5;
  std::string status;
  ASSERT_TRUE(d->GetCurrentStatus(id, check, session, state, status)) << LastError(*d);
  EXPECT_EQ(session, 4) << "KgKKT leaves the outputs alone";
  EXPECT_TRUE(Commands().empty());
  const std::string log = onectest::ReadText(EngineLogFile);
  EXPECT_NE(log.find("KgKKT data CashInOutcome"), std::string::npos) << log;
  EXPECT_NE(log.find("KgKKT Get current status"), std::string::npos);
  EXPECT_EQ(log.find("Orange data"), std::string::npos);
}

}  // namespace
