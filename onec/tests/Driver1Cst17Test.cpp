// The driver object of interface 1.7 against the emulator: its settings
// table, settings collected by name and copied into each device it opens,
// the device list and the error state 1C reads.

#include "onec/Driver1Cst17.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::DeviceTest;

// Drives the 1.7 driver object against the emulated device that the base fixture supplies.
// Settings go into the driver by name first; opening a device then copies them, and later calls
// name that device by the id the open returned. Results are checked in up to three places: the
// return value, the error state kept in the driver object, and the commands the emulator recorded.
// Configure has to run before OpenFN, because a driver with nothing set cannot open a device.
class Driver1Cst17Test : public DeviceTest {
 protected:
  // The settings 1C sends for the emulator before it opens the device.
  template <class T>
  void Configure(T& D) {
    // These values land in the driver object, not in a device, so they count only for devices
    // opened afterwards. The time-out of 300 is shorter than the table's default of 3000.
    const std::pair<const char*, OleVariant> values[] = {
        {"ConnectionType", OleVariant(int32_t(0))},
        {"ProtocolType", OleVariant(int32_t(1))},
        {"Port", OleVariant(kCom)},
        {"Baudrate", OleVariant(int32_t(115200))},
        {"Timeout", OleVariant(int32_t(300))},
        {"AdminPassword", OleVariant("30")},
    };
    // ASSERT leaves only this helper: a refused setting skips the remaining ones, but the calling
    // test goes on.
    for (const auto& [name, value] : values)
      ASSERT_TRUE(D.SetParameter(name, value)) << name << " " << LastError(D);
  }

  template <class T>
  std::string OpenFN(T& D) {
    std::string id;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // open the caller gets the id as Open left it.
    EXPECT_TRUE(D.Open(id)) << LastError(D);
    return id;
  }
};

// Names and captions of a Settings document's parameters, page by page.
struct TTable {
  std::vector<std::string> Pages;
  // Indexed like Pages: entry i holds the group captions of page i. Names, by contrast, is one
  // flat list across the pages.
  std::vector<std::vector<std::string>> Groups;
  std::vector<std::string> Names;
};

// Walks pages, groups and parameters in document order, so the vectors can be compared with the
// expected order directly. A parse error is recorded as a test failure and does not stop the walk.
TTable ReadTable(const std::string& Text) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(Text.c_str()));
  TTable t;
  for (auto page : doc.child("Settings").children("Page")) {
    t.Pages.push_back(page.attribute("Caption").value());
    t.Groups.emplace_back();
    for (auto group : page.children("Group")) {
      t.Groups.back().push_back(group.attribute("Caption").value());
      for (auto p : group.children("Parameter")) t.Names.push_back(p.attribute("Name").value());
    }
  }
  return t;
}

TEST_F(Driver1Cst17Test, TheSettingsTableHasFourPagesOfSixteenRows) {
  auto d = std::make_unique<TDriver1Cst17>();
  // Taken before the table is built, to compare with the default that the table gives for
  // LogFileName.
  const std::string logPath = d->GetLogPath();
  std::string table;
  ASSERT_TRUE(d->GetParameters(table));
  EXPECT_EQ(onectest::CheckLayout(table), "");
  const TTable t = ReadTable(table);
  EXPECT_EQ(t.Pages, (std::vector<std::string>{"Параметры связи", "Параметры устройства",
                                               "Налоговые ставки и типы оплат", "Настройка лога"}));
  // Each page has exactly one group, and it repeats the page's caption.
  for (size_t i = 0; i < t.Pages.size(); ++i)
    EXPECT_EQ(t.Groups[i], std::vector<std::string>{t.Pages[i]});
  EXPECT_EQ(t.Names,
            (std::vector<std::string>{"ConnectionType", "ProtocolType", "Port", "Baudrate",
                                      "Timeout", "ComputerName", "IPAddress", "TCPPort",
                                      "AdminPassword", "QRCodeDotWidth", "CloseSession", "PayName1",
                                      "PayName2", "PayName3", "EnableLog", "LogFileName"}));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(table.c_str()));
  auto param = [&](const char* name) {
    // A name that is not found gives a null node, whose attributes read as empty text, so the
    // value comparisons below fail instead of crashing.
    return doc.select_node((std::string("//Parameter[@Name='") + name + "']").c_str()).node();
  };
  EXPECT_STREQ(param("AdminPassword").attribute("DefaultValue").value(), "30");
  EXPECT_STREQ(param("Timeout").attribute("DefaultValue").value(), "3000");
  EXPECT_EQ(param("LogFileName").attribute("DefaultValue").value(), logPath)
      << "the automation object's log file";
  // Tests that the attribute is absent, which differs from a present but empty default.
  EXPECT_FALSE(param("ComputerName").attribute("DefaultValue")) << "no default";

  std::string actions;
  ASSERT_TRUE(d->GetAdditionalActions(actions));
  EXPECT_EQ(onectest::CheckLayout(actions), "");
  // Loading again replaces the settings tree, so param must not be used for settings from here on.
  ASSERT_TRUE(doc.load_string(actions.c_str()));
  std::vector<std::string> names;
  for (auto a : doc.child("Actions").children("Action"))
    names.push_back(a.attribute("Name").value());
  EXPECT_EQ(names, (std::vector<std::string>{"TaxReport", "DepartmentReport"}));
}

TEST_F(Driver1Cst17Test, SettingsByNameAsTheyConvert) {
  auto d = Make<TDriver1Cst17>();
  // A reference to the driver's own settings, so each check below sees the effect of the latest
  // SetParameter.
  const TDeviceParams17& p = d->Params();
  // The two flags convert differently: both take "true" in any letter case, but "1" switches on
  // EnableLog and leaves CloseSession false. The last row has the name in the wrong case: the call
  // succeeds and changes nothing.
  const struct {
    const char* name;
    const char* text;
    bool closeSession;
    bool log;
  } flags[] = {{"CloseSession", "1", false, false}, {"CloseSession", "tRuE", true, false},
               {"EnableLog", "TRUE", true, true},   {"EnableLog", "0", true, false},
               {"EnableLog", "1", true, true},      {"closesession", "0", true, true}};
  // The rows depend on their order. One driver serves them all and each row states both flags, so
  // CloseSession stays true from the second row to the end.
  for (const auto& f : flags) {
    ASSERT_TRUE(d->SetParameter(f.name, OleVariant(f.text)));
    EXPECT_EQ(p.CloseSession, f.closeSession) << f.name << "=" << f.text;
    EXPECT_EQ(p.LogEnabled, f.log) << f.name << "=" << f.text;
  }
  ASSERT_TRUE(d->SetParameter("Baudrate", OleVariant("9600")));
  ASSERT_TRUE(d->SetParameter("PayName2", OleVariant("БАНК")));
  // A floating-point variant is accepted for a whole-number setting: 6.0 is stored as 6.
  ASSERT_TRUE(d->SetParameter("QRCodeDotWidth", OleVariant(6.0)));
  EXPECT_EQ(p.Baudrate, 9600) << "the rate itself, not an index";
  EXPECT_EQ(p.Paynames[1], "БАНК");
  EXPECT_EQ(p.QRCodeDotWidth, 6);
  // A value that does not convert fails the call and keeps what came before.
  EXPECT_FALSE(d->SetParameter("Baudrate", OleVariant("abc")));
  EXPECT_EQ(d->ResultCode(), -8);
  EXPECT_EQ(p.Baudrate, 9600);
  // Settings do not clear an earlier error.
  EXPECT_TRUE(d->SetParameter("Port", OleVariant(int32_t(3))));
  EXPECT_EQ(d->ResultCode(), -8);
}

TEST_F(Driver1Cst17Test, TheErrorStateOfBadAndClosedDevices) {
  auto d = Make<TDriver1Cst17>();
  std::string text;
  EXPECT_EQ(d->GetLastError(text), 0);
  EXPECT_EQ(text, "00h, ") << "nothing cleared it yet";
  int32_t length = 7;
  EXPECT_FALSE(d->PrintXReport("abc"));
  EXPECT_EQ(d->GetLastError(text), -9);
  // The text is the code in hexadecimal, then the description. A negative code appears as 32-bit
  // two's complement, so -9 becomes FFFFFFF7h.
  EXPECT_EQ(text, "FFFFFFF7h, Некорректное значение параметра \"DeviceID\"");
  EXPECT_EQ(d->GetLastError(text), -9) << "reading the error keeps it";

  Configure(*d);
  const std::string id = OpenFN(*d);
  EXPECT_EQ(id, "1");
  // Neither of these clears the error before.
  EXPECT_TRUE(d->GetLineLength(id, length)) << LastError(*d);
  EXPECT_TRUE(d->OpenCashDrawer(id, 0));
  EXPECT_EQ(d->ResultCode(), -9);
  EXPECT_TRUE(d->PrintXReport(id)) << LastError(*d);
  EXPECT_EQ(d->GetLastError(text), 0);
  // A successful report clears the -9 and sets a text of its own, unlike the bare "00h, " of a new
  // driver.
  EXPECT_EQ(text, "00h, Ошибок нет");

  ASSERT_TRUE(d->Close(id));
  // Closing the selected device also drops the selection.
  EXPECT_EQ(d->Device(), nullptr);
  int32_t session = 5, document = 6;
  EXPECT_FALSE(d->OpenShiftFN(id, "Кассир", session, document));
  EXPECT_EQ(d->GetLastError(text), -9);
  // The id "1" is well formed but no longer names a device. The code is the same -9 as for "abc";
  // only the text tells the two cases apart.
  EXPECT_EQ(text, "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
  EXPECT_EQ(session, 5) << "outs untouched when the device is not found";
  EXPECT_EQ(document, 6);
}

TEST_F(Driver1Cst17Test, EachDeviceKeepsTheSettingsItWasOpenedWith) {
  auto d = Make<TDriver1Cst17>();
  // Nothing set: every setting zero, so nothing answers.
  std::string id = "x";
  EXPECT_FALSE(d->Open(id));
  EXPECT_EQ(id, "x") << "the open failed before the device had a number to give";
  EXPECT_EQ(d->Devices().GetCount(), 0);

  Configure(*d);
  const std::string first = OpenFN(*d);
  // Changes the driver's settings after the first open. The first device must keep 300, and only
  // the next one opened takes 700.
  ASSERT_TRUE(d->SetParameter("Timeout", OleVariant(int32_t(700))));
  const std::string second = OpenFN(*d);
  EXPECT_EQ(first, "1");
  EXPECT_EQ(second, "2");
  EXPECT_EQ(d->Devices().ItemByID(1)->Params().Timeout, 300);
  EXPECT_EQ(d->Devices().ItemByID(2)->Params().Timeout, 700);
  // A selection pushes the chosen device's settings into the shared object.
  int32_t timeout = 0;
  ASSERT_TRUE(d->PrintXReport(first)) << LastError(*d);
  // The second device was opened last, so 300 here shows that selecting the first one put its
  // settings back.
  d->Driver().Get_Timeout(&timeout);
  EXPECT_EQ(timeout, 300);
  ASSERT_TRUE(d->PrintXReport(second)) << LastError(*d);
  d->Driver().Get_Timeout(&timeout);
  EXPECT_EQ(timeout, 700);
  // A closed device's number is taken again.
  ASSERT_TRUE(d->Close(first));
  EXPECT_EQ(OpenFN(*d), "1");
  // Device 2 stayed open throughout, so the reopened number 1 makes two.
  EXPECT_EQ(d->Devices().GetCount(), 2);
}

TEST_F(Driver1Cst17Test, TestsAndActionsRunOnADeviceOfTheirOwn) {
  auto d = Make<TDriver1Cst17>();
  Configure(*d);
  std::string description, demo = "untouched";
  ASSERT_TRUE(d->DeviceTest(description, demo)) << LastError(*d);
  EXPECT_NE(description.find("№"), std::string::npos) << description;
  EXPECT_EQ(demo, "untouched");
  // The test needed no open device beforehand and leaves none in the list.
  EXPECT_EQ(d->Devices().GetCount(), 0);

  // Reading the recorded commands also empties the record, so the count below covers TaxReport
  // alone.
  Commands();
  ASSERT_TRUE(d->DoAdditionalAction("TaxReport")) << LastError(*d);
  EXPECT_EQ(onectest::CountOf(Commands(), 0x43), 1);
  EXPECT_TRUE(d->DoAdditionalAction("taxreport")) << "no such action: nothing runs";
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(d->Devices().GetCount(), 0);

  ASSERT_TRUE(d->SetParameter("Port", OleVariant(kCom + 1)));
  EXPECT_FALSE(d->DeviceTest(description, demo));
  // On failure the description carries the driver's error text in place of device details.
  EXPECT_EQ(description, d->GetAdditionalDescription());
}

}  // namespace
