// The driver object of interface 1.1 against the emulator: the settings
// table, settings sent by name into the current device, opening with them,
// the additional actions, the line length, barcodes, and what the log keeps.

#include "onec/Driver1Cst11.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorGraphics.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::DeviceTest;

// Plays the part of 1C: sends settings by name, opens the device, calls the driver with the id it
// got, and compares the result with the emulator's state, commands and logs. Settings go to the
// current device, which is a fresh one before opening, the opened one afterwards, and a fresh one
// again after closing. Configure therefore has to run before Open11, and a setting that a test
// wants to differ is sent between the two.
class Driver1Cst11Test : public DeviceTest {
 protected:
  // The settings 1C sends for the emulator before it opens the device.
  void Configure(TDriver1Cst11& D, int32_t Baudrate = 115200) {
    // Values arrive in mixed types, numbers as integers and passwords as text, and the driver has
    // to convert both.
    const std::pair<const char*, OleVariant> values[] = {
        {"ConnectionType", OleVariant(int32_t(0))},
        {"ProtocolType", OleVariant(int32_t(1))},
        {"Port", OleVariant(kCom)},
        {"Baudrate", OleVariant(Baudrate)},
        {"Timeout", OleVariant(int32_t(300))},
        {"AdminPassword", OleVariant("30")},
        {"UserPassword", OleVariant("1")},
        {"PayName1", OleVariant("КАРТОЙ")},
    };
    for (const auto& [name, value] : values)
      ASSERT_TRUE(D.SetParameter(name, value)) << name << " " << LastError(D);
  }

  std::string Open11(TDriver1Cst11& D) {
    std::string id;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(D.Open(nullptr, id)) << LastError(D);
    return id;
  }
};

TEST_F(Driver1Cst11Test, TheSettingsTableHasFourPagesAndPassesTheLayoutCheck) {
  auto d = Make<TDriver1Cst11>();
  std::string table;
  ASSERT_TRUE(d->GetParameters(table));
  EXPECT_EQ(onectest::CheckLayout(table), "");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(table.c_str()));
  std::vector<std::string> pages;
  for (auto page : doc.child("Settings").children("Page"))
    pages.push_back(page.attribute("Caption").value());
  EXPECT_EQ(pages, (std::vector<std::string>{"Параметры связи", "Параметры устройства",
                                             "Налоговые ставки и типы оплат", "Настройка лога"}));
  auto choices = [&](const char* name) {
    auto p = doc.select_node((std::string("//Parameter[@Name='") + name + "']").c_str()).node();
    // Counts the items by walking them; a parameter that isn't found gives empty nodes and so a
    // count of 0.
    return std::distance(p.child("ChoiceList").children("Item").begin(),
                         p.child("ChoiceList").children("Item").end());
  };
  EXPECT_EQ(choices("Port"), 256);
  EXPECT_EQ(choices("Baudrate"), 10);
  EXPECT_EQ(choices("ConnectionType"), 6);

  std::string actions;
  ASSERT_TRUE(d->GetAdditionalActions(actions));
  EXPECT_EQ(onectest::CheckLayout(actions), "");
  ASSERT_TRUE(doc.load_string(actions.c_str()));
  EXPECT_TRUE(doc.child("Actions"));
  // The list is a bare Actions root with no children, not an empty text.
  EXPECT_FALSE(doc.child("Actions").first_child());
}

TEST_F(Driver1Cst11Test, SettingsByNameReachTheCurrentDevice) {
  auto d = Make<TDriver1Cst11>();
  // A reference and not a copy, so the settings sent below show through it.
  const TDeviceParams17& p = d->GetDevice()->Params();
  ASSERT_TRUE(d->SetParameter("Port", OleVariant(int32_t(5))));
  // The call succeeds even though no setting has this name; the port simply stays 5.
  ASSERT_TRUE(d->SetParameter("port", OleVariant(int32_t(9))));
  EXPECT_EQ(p.Port, 5) << "names are compared with regard to case";
  const struct {
    const char* name;
    const char* text;
    bool closeSession;
    bool log;
  } flags[] = {{"CloseSession", "1", false, false},
               {"CloseSession", "true", true, false},
               {"EnableLog", "1", true, true},
               {"EnableLog", "TRUE", true, true},
               {"EnableLog", "0", true, false}};
  for (const auto& f : flags) {
    ASSERT_TRUE(d->SetParameter(f.name, OleVariant(f.text)));
    EXPECT_EQ(p.CloseSession, f.closeSession) << f.name << "=" << f.text;
    EXPECT_EQ(p.LogEnabled, f.log) << f.name << "=" << f.text;
  }
  // Whole numbers come as text or as reals; the rest as they are.
  ASSERT_TRUE(d->SetParameter("Baudrate", OleVariant("9600")));
  ASSERT_TRUE(d->SetParameter("TCPPort", OleVariant(7778.0)));
  ASSERT_TRUE(d->SetParameter("Tax2", OleVariant("10")));
  ASSERT_TRUE(d->SetParameter("UserPassword", OleVariant("5")));
  ASSERT_TRUE(d->SetParameter("BufferStrings", OleVariant(true)));
  EXPECT_EQ(p.Baudrate, 9600);
  EXPECT_EQ(p.TCPPort, 7778);
  EXPECT_FLOAT_EQ(d->GetDevice()->Tax(2), 10);
  // A value that does not convert is an error of the call, not of the object.
  EXPECT_FALSE(d->SetParameter("Timeout", OleVariant("soon")));
  // The failed conversion has to show in the result code as well as in the return value.
  EXPECT_EQ(d->ResultCode(), -8);
}

TEST_F(Driver1Cst11Test, OpenUsesTheSettingsSentBefore) {
  auto d = Make<TDriver1Cst11>();
  // The emulator listens at 9600 while Configure sends 115200, so the first opening can't get an
  // answer.
  Emu.SetSpeed(9600);
  Configure(*d, 115200);
  std::string id;
  EXPECT_FALSE(d->Open(nullptr, id)) << "the device answers at 9600 only";
  EXPECT_NE(d->ResultCode(), 0);
  EXPECT_EQ(d->Devices().GetCount(), 1) << "the failed open took its device away";
  // Only the speed is sent again: the other settings must have outlived the failed opening.
  ASSERT_TRUE(d->SetParameter("Baudrate", OleVariant(int32_t(9600))));
  id = Open11(*d);
  // The same id as in tests whose first opening succeeds, so the failed attempt used up no number.
  EXPECT_EQ(id, "2");
  EXPECT_TRUE(d->PrintXReport(id)) << LastError(*d);
  // The opened device is current now: a setting goes to it, and reaches the
  // automation object at the next selection.
  ASSERT_TRUE(d->SetParameter("Timeout", OleVariant(int32_t(700))));
  EXPECT_EQ(d->Devices().ItemByID(2)->Params().Timeout, 700);
  // Any call with the id selects the device, and that is when the 700 is copied to the automation
  // object.
  ASSERT_TRUE(d->PrintXReport(id));
  int32_t timeout = 0;
  d->Driver().Get_Timeout(&timeout);
  EXPECT_EQ(timeout, 700);
  // After closing, settings go to a fresh device with none of the old ones.
  ASSERT_TRUE(d->Close(id));
  ASSERT_TRUE(d->SetParameter("Port", OleVariant(int32_t(3))));
  // Zero and not 9600: the fresh device has just the port that was sent after the closing.
  EXPECT_EQ(d->GetDevice()->Params().Baudrate, 0);
}

TEST_F(Driver1Cst11Test, TheEmptyActionListRunsNothing) {
  auto d = Make<TDriver1Cst11>();
  Configure(*d);
  const std::string id = Open11(*d);
  State([](velkor::emu::DeviceState& s) { s.cash.paper.clear(); });
  Commands();
  // An action that isn't in the driver's list still returns true, but nothing is printed or sent.
  EXPECT_TRUE(d->DoAdditionalAction("TaxReport"));
  EXPECT_TRUE(Emu.Device().State().cash.paper.empty());
  EXPECT_TRUE(Commands().empty());
}

TEST_F(Driver1Cst11Test, TheTaxAndDepartmentActionsPrintTheirReports) {
  auto d = Make<TDriver1Cst11>();
  Configure(*d);
  const std::string id = Open11(*d);
  // The driver's own list is empty, so the two actions are put into a separate one and run
  // directly on the device.
  TAdditionalActions actions;
  actions.Add<TPrintTaxReportAdditionalAction>();
  actions.Add<TPrintDepartmentReportAdditionalAction>();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(actions.ToString().c_str()));
  std::vector<std::pair<std::string, std::string>> listed;
  for (auto a : doc.child("Actions").children("Action"))
    listed.emplace_back(a.attribute("Name").value(), a.attribute("Caption").value());
  EXPECT_EQ(listed,
            (std::vector<std::pair<std::string, std::string>>{
                {"TaxReport", "Отчет по налогам"}, {"DepartmentReport", "Отчет по отделам"}}));
  // Action names are compared with regard to case, like the setting names.
  EXPECT_EQ(actions.ItemByName("taxreport"), nullptr);
  ASSERT_NE(actions.ItemByName("TaxReport"), nullptr);
  ASSERT_TRUE(d->OpenShift(id)) << LastError(*d);
  // Drops the commands of the opening, so the counts below belong to the two reports.
  Commands();
  TDevice1C& device = *d->Devices().ItemByID(2);
  actions.ItemByName("TaxReport")->Execute(device);
  actions.ItemByName("DepartmentReport")->Execute(device);
  const auto sent = Commands();
  EXPECT_EQ(onectest::CountOf(sent, 0x43), 1);
  EXPECT_EQ(onectest::CountOf(sent, 0x42), 1);
  // Freeing an action takes it out of its list.
  actions.Delete(*actions.ItemByName("TaxReport"));
  EXPECT_EQ(actions.Count(), 1);
  EXPECT_EQ(actions.ItemByName("TaxReport"), nullptr);
}

TEST_F(Driver1Cst11Test, TheLineLengthOfTheFont) {
  auto d = Make<TDriver1Cst11>();
  Configure(*d);
  const std::string id = Open11(*d);
  int32_t length = -1;
  ASSERT_TRUE(d->GetLineLength(id, length)) << LastError(*d);
  // The paper width in dots divided by the character width: 576 / 12 = 48 characters.
  EXPECT_EQ(length, 576 / 12);
  State([](velkor::emu::DeviceState& s) { s.cash.charWidth = 0; });
  ASSERT_TRUE(d->GetLineLength(id, length));
  // A zero width must give a length of 0 and a successful call, not a division by zero.
  EXPECT_EQ(length, 0);
  // No device has the id "9", so the call fails.
  EXPECT_FALSE(d->GetLineLength("9", length));
}

TEST_F(Driver1Cst11Test, BarcodesByTypeWithTheModuleSizeOfTheSetting) {
  auto d = Make<TDriver1Cst11>();
  Configure(*d);
  const std::string id = Open11(*d);
  TDevice1C* device = d->Devices().ItemByID(2);
  auto module = [&] { return Emu.Device().State().graphics.last2D.parameters[2]; };
  // Never set, so 0: the module size of 5.
  ASSERT_TRUE(d->PrintBarCode(id, "QR", "https://example.org/receipt?id=42")) << LastError(*d);
  EXPECT_EQ(module(), 5);
  // The size that was used is written back into the settings, so the 0 has become 5.
  EXPECT_EQ(device->Params().QRCodeDotWidth, 5);
  const std::string png = velkor::testing::MakeTempDir("paper") + "/roll.png";
  ASSERT_TRUE(velkor::emu::WritePaperPng(Emu.Device().State(), png));
  // The printed roll is decoded as a picture, which checks that the code can be read and not just
  // that it was sent.
  EXPECT_EQ(velkor::emu::Zbar(png),
            (std::vector<std::string>{"https://example.org/receipt?id=42"}));
  for (const auto& [setting, used] : {std::pair{10, 5}, std::pair{4, 4}}) {
    // Set anew in each pass because printing overwrites it: 10 is replaced by 5, while 4 is kept.
    device->Params().QRCodeDotWidth = setting;
    ASSERT_TRUE(d->PrintBarCode(id, "QR", "x"));
    EXPECT_EQ(module(), used) << setting;
    EXPECT_EQ(device->Params().QRCodeDotWidth, used);
  }
  // Another type, a QR in small letters among them, prints the error line.
  State([](velkor::emu::DeviceState& s) { s.cash.paper.clear(); });
  // The call itself succeeds; the failure shows on the paper only.
  EXPECT_TRUE(d->PrintBarCode(id, "qr", "x")) << LastError(*d);
  EXPECT_EQ(Emu.Device().State().cash.paper, (std::vector<std::string>{"Ошибка печати штрихкода"}));
  EXPECT_TRUE(d->PrintBarCode(id, "EAN13", "4600000000008")) << LastError(*d);
}

TEST_F(Driver1Cst11Test, PasswordsStayOutOfTheLogs) {
  auto d = Make<TDriver1Cst11>();
  State([](velkor::emu::DeviceState& s) {
    // The password goes into the device's table and into its accepted set, so that the driver's
    // commands with it are answered.
    s.tableValues[{2, 30, 1}] = velkor::emu::LeBytes(73914, 4);
    s.passwords.insert(73914);
  });
  Configure(*d);
  // Replaces the administrator password from Configure and must come before the opening, which
  // uses it.
  ASSERT_TRUE(d->SetParameter("AdminPassword", OleVariant("73914")));
  const std::string id = Open11(*d);
  ASSERT_TRUE(d->PrintXReport(id)) << LastError(*d);
  std::string rx;
  ASSERT_TRUE(d->DeviceControlHex(id, "FC", rx));
  ASSERT_TRUE(d->Close(id));
  const std::string engine = onectest::ReadText(EngineLogFile);
  // The name is logged without its value, while the speed below is logged with it, so the password
  // alone is held back.
  EXPECT_NE(engine.find("SetParam AdminPassword"), std::string::npos);
  EXPECT_NE(engine.find("SetParam Baudrate115200"), std::string::npos);
  for (const std::string& log : {engine, onectest::ReadText(LogFile)}) {
    EXPECT_EQ(log.find("73914"), std::string::npos);
    // The same number as four little-endian bytes in hex, the form it would take in a logged
    // command.
    EXPECT_EQ(log.find("BA 20 01 00"), std::string::npos) << "the password's bytes";
  }
}

}  // namespace
