// Connection profiles of the engine: the list operations, their errors, the
// registry order, and switching the engine between two devices.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/tests/EngineTestSupport.h"

namespace {

using enginetest::Bench;
using enginetest::Invalid;
using enginetest::TTestPrinter;

// Sets five LD properties and lets AddLD make a profile from them; the other LD properties keep
// whatever the engine held before. The ASSERT leaves only this helper, so after a failed add the
// calling test still runs on.
void AddProfile(TFiscalPrinter& p, const std::string& name, int com) {
  p.Set_LDName(name);
  p.Set_LDComNumber(com);
  p.Set_LDBaudRate(6);
  p.Set_LDTimeout(150);
  p.Set_LDProtocolType(1);
  ASSERT_EQ(p.AddLD(), 0) << p.ResultCodeDescription;
}

// Names and numbers in list order, read back through EnumLD.
std::vector<std::string> Listed(TFiscalPrinter& p) {
  std::vector<std::string> out;
  // EnumLD loads the profile at LDIndex into the LD properties. A call of Listed therefore
  // overwrites them and leaves the last profile selected, which is why the tests set LDNumber
  // again before their next operation.
  for (int i = 0; i < p.Get_LDCount(); ++i) {
    p.Set_LDIndex(i);
    EXPECT_EQ(p.EnumLD(), 0) << p.ResultCodeDescription;
    out.push_back(std::to_string(p.Get_LDNumber()) + ":" + p.Get_LDName());
  }
  return out;
}

TEST(LogicDeviceMembers, AddRenameDeleteAndEnumerate) {
  TTestPrinter p;
  AddProfile(p, "Касса 1", 1);
  AddProfile(p, "Касса 2", 2);
  AddProfile(p, "Касса 3", 3);
  // Adding selects the new profile: numbers count from 1 and indexes from 0, so the third one has
  // number 3 and index 2.
  EXPECT_EQ(p.Get_LDNumber(), 3);
  EXPECT_EQ(p.Get_LDIndex(), 2);
  EXPECT_EQ(p.GetCountLD(), 0);
  EXPECT_EQ(p.Get_LDCount(), 3);

  // The profile is loaded by its number before it is edited, so that SetParamLD writes back its
  // own port and timeout and only the name differs.
  p.Set_LDNumber(2);
  ASSERT_EQ(p.GetParamLD(), 0);
  EXPECT_EQ(p.Get_LDIndex(), 1);
  EXPECT_EQ(p.Get_LDComNumber(), 2);
  p.Set_LDName("Склад");
  ASSERT_EQ(p.SetParamLD(), 0);
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"1:Касса 1", "2:Склад", "3:Касса 3"}));

  // Listed left number 3 selected, so without this line DeleteLD would remove the wrong profile.
  p.Set_LDNumber(2);
  ASSERT_EQ(p.DeleteLD(), 0);
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"1:Касса 1", "3:Касса 3"}));
  // The freed number is given to the next profile, which is sorted into place.
  EXPECT_EQ(p.GetFreeLDNumber(), 2);
  // With 1 and 3 in use the new profile takes 2 and lands between them, so its index is 1 and not
  // the 2 that appending would give.
  AddProfile(p, "Новая", 4);
  EXPECT_EQ(p.Get_LDNumber(), 2);
  EXPECT_EQ(p.Get_LDIndex(), 1);
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"1:Касса 1", "2:Новая", "3:Касса 3"}));
}

TEST(LogicDeviceMembers, ListErrorsAreResultsNamingTheProperty) {
  TTestPrinter p;
  // One profile, number 1 at index 0, is the whole list; this makes index 1 the first one past the
  // end and 99 an unknown number.
  AddProfile(p, "Касса", 1);
  struct Case {
    const char* what;
    std::function<void(TFiscalPrinter&)> setup;
    int32_t (TFiscalPrinter::*op)();
    std::string property;
  };
  // The GetActiveLD case needs no setup, because nothing in this test has activated a profile
  // successfully.
  const std::vector<Case> cases = {
      {"unknown number read", [](TFiscalPrinter& x) { x.Set_LDNumber(99); },
       &TFiscalPrinter::GetParamLD, "LDNumber"},
      {"unknown number written", [](TFiscalPrinter& x) { x.Set_LDNumber(99); },
       &TFiscalPrinter::SetParamLD, "LDNumber"},
      {"unknown number deleted", [](TFiscalPrinter& x) { x.Set_LDNumber(99); },
       &TFiscalPrinter::DeleteLD, "LDNumber"},
      {"index past the end", [](TFiscalPrinter& x) { x.Set_LDIndex(1); }, &TFiscalPrinter::EnumLD,
       "LDIndex"},
      {"negative index", [](TFiscalPrinter& x) { x.Set_LDIndex(-1); }, &TFiscalPrinter::EnumLD,
       "LDIndex"},
      {"bad port on add", [](TFiscalPrinter& x) { x.Set_LDComNumber(0); }, &TFiscalPrinter::AddLD,
       "LDComNumber"},
      {"bad protocol written", [](TFiscalPrinter& x) { x.Set_LDProtocolType(2); },
       &TFiscalPrinter::SetParamLD, "LDProtocolType"},
      {"no active device", [](TFiscalPrinter&) {}, &TFiscalPrinter::GetActiveLD, "ActiveLDNumber"},
      {"activating an unknown number", [](TFiscalPrinter& x) { x.Set_LDNumber(0); },
       &TFiscalPrinter::SetActiveLD, "LDNumber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine is shared by the cases and each setup leaves its bad value behind, so valid
    // values are restored first. Otherwise the 99 of the first cases would still be there and the
    // wrong property could be named.
    p.Set_LDNumber(1);
    p.Set_LDIndex(0);
    p.Set_LDComNumber(1);
    p.Set_LDProtocolType(1);
    c.setup(p);
    EXPECT_EQ((p.*c.op)(), -9);
    EXPECT_EQ(p.ResultCode, -9);
    EXPECT_EQ(p.ResultCodeDescription, Invalid(c.property));
    // A refused add must not append a profile and a refused delete must not remove one.
    EXPECT_EQ(p.Get_LDCount(), 1);
  }
}

TEST(LogicDeviceMembers, LoadedInTheNumericOrderOfTheirKeyNames) {
  // Keys without stored numbers get numbers in load order: "2" before "10".
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
           {"10", "десятый"}, {"9", "девятый"}, {"2", "второй"}}) {
    // Only the name is stored, so the number has to come from the load. The keys are created as
    // 10, 9, 2, and sorting them as text would give 10, 2, 9; the expected list can come only from
    // comparing them as numbers.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(std::string(kLogicalDevicesKey) + "\\" + key, true));
    reg.WriteString("Name", name);
  }
  TTestPrinter p;
  p.GetDevices().Load(1);
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"1:второй", "2:девятый", "3:десятый"}));

  // Saved and loaded by another engine: the same profiles, renamed and all.
  p.Set_LDNumber(3);
  ASSERT_EQ(p.GetParamLD(), 0);
  p.Set_LDName("третий");
  p.Set_LDTLSCAPath("/etc/velkor/ca.pem");
  ASSERT_EQ(p.SetParamLD(), 0);
  // The second engine shares nothing with the first but the registry, so the edited list has to be
  // saved before q loads it.
  p.GetDevices().Save(1);
  TTestPrinter q;
  q.GetDevices().Load(1);
  EXPECT_EQ(Listed(q), (std::vector<std::string>{"1:второй", "2:девятый", "3:третий"}));
  // This reads the third profile only because Listed has just enumerated it last; a call in
  // between that selects another one would change the value.
  EXPECT_EQ(q.Get_LDTLSCAPath(), "/etc/velkor/ca.pem");
}

TEST(LogicDeviceMembers, SwitchingToAProfileOnAnotherPortDisconnects) {
  Bench b(1);
  velkor::emu::Emulator second(2);
  // COM 2 leads to the second emulator, so the commands each device receives show which port the
  // engine used.
  enginetest::MapCom(2, second.StartPty());
  TTestPrinter& p = *b.printer;
  AddProfile(p, "Первая", 1);
  AddProfile(p, "Вторая", 2);
  // AddProfile left "Вторая" selected, so these two values and SetParamLD change the second
  // profile and not the first.
  p.Set_LDTLSCAPath("/etc/velkor/second.pem");
  p.Set_LDTimeout(222);
  ASSERT_EQ(p.SetParamLD(), 0);

  p.Set_LDNumber(1);
  ASSERT_EQ(p.SetActiveLD(), 0);
  ASSERT_EQ(p.Beep(), 0) << p.ResultCodeDescription;
  EXPECT_TRUE(p.Get_ServerConnected());
  // Kept to show after the switch that the first device gets nothing more.
  const size_t firstCount = b.emu.Device().Received().size();
  EXPECT_GT(firstCount, 0u);
  EXPECT_TRUE(second.Device().Received().empty());

  // The same profile again: applied, the connection kept.
  ASSERT_EQ(p.SetActiveLD(), 0);
  EXPECT_TRUE(p.Get_ServerConnected());

  p.Set_LDNumber(2);
  ASSERT_EQ(p.SetActiveLD(), 0);
  // Switching only drops the old connection; the new port is opened later, by the first command,
  // which is the Beep below.
  EXPECT_FALSE(p.Get_ServerConnected());
  EXPECT_EQ(p.Get_ComNumber(), 2);
  EXPECT_EQ(p.Get_Timeout(), 222);
  EXPECT_EQ(p.GetConnectionParams().TLSCAPath, "/etc/velkor/second.pem");
  // Cleared so that the 2 read back can come only from GetActiveLD.
  p.Set_LDNumber(0);
  ASSERT_EQ(p.GetActiveLD(), 0);
  EXPECT_EQ(p.Get_LDNumber(), 2);
  EXPECT_EQ(p.Get_LDIndex(), 1);

  ASSERT_EQ(p.Beep(), 0) << p.ResultCodeDescription;
  EXPECT_FALSE(second.Device().Received().empty());
  EXPECT_EQ(b.emu.Device().Received().size(), firstCount);

  // An unknown number changes nothing and keeps the connection.
  p.Set_LDNumber(7);
  EXPECT_EQ(p.SetActiveLD(), -9);
  EXPECT_TRUE(p.Get_ServerConnected());
  EXPECT_EQ(p.Get_ComNumber(), 2);

  const std::string log = b.Log();
  // "Current LD 1" is the profile active before the switch to 2. The lines are searched as exact
  // text, so "Set Timeout222" has no space.
  for (const char* line : {"SetActive LD 2", "Current LD 1", "Apply LD params", "Set COM 2",
                           "Set Baudrate 6", "Set ComputerName", "Set Timeout222"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// Every connection setting a profile carries, as one line.
std::string ConnectionSettings(TTestPrinter& p) {
  // The active number closes the line, so a switch that fails but still moves it shows up in the
  // comparison as well.
  return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} active {}", p.Get_ComNumber(),
                     p.Get_BaudRate(), p.Get_Timeout(), p.Get_ComputerName(), p.Get_TCPPort(),
                     p.Get_IPAddress(), p.Get_UseIPAddress(), p.ConnectionType, p.EscapeIP,
                     p.EscapePort, p.EscapeTimeout, p.SysAdminPassword,
                     p.GetConnectionParams().TLSCAPath, p.Get_ProtocolType(),
                     p.GetDevices().ActiveLDNumber());
}

TEST(LogicDeviceMembers, ARefusedProfileChangesNothing) {
  // Profiles edited in the registry by hand: the second one holds one value
  // out of range, the rest all differ from the first.
  struct Case {
    const char* value;
    int32_t data;
    std::string property;
  };
  // Each value replaces the good one of the same name in the second profile, and the last field is
  // the property the refusal has to name.
  const std::vector<Case> cases = {
      {"ProtocolType", 2, "LDProtocolType"}, {"Baudrate", 10, "LDBaudRate"},
      {"ComNumber", 0, "LDComNumber"},       {"ConnectionType", 8, "LDConnectionType"},
      {"TCPPort", -1, "LDTCPPort"},
  };
  Bench b(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TRegistry reg(HKEY_CURRENT_USER);
    // Removes the profiles of the previous case, whose bad value would otherwise remain beside the
    // new one.
    reg.DeleteKey(kLogicalDevicesKey);
    ASSERT_TRUE(reg.OpenKey(std::string(kLogicalDevicesKey) + "\\0", true));
    reg.WriteString("Name", "Первая");
    reg.WriteInteger("Number", 1);
    reg.WriteInteger("ComNumber", 1);
    reg.WriteInteger("Baudrate", 6);
    reg.WriteInteger("Timeout", 150);
    reg.WriteInteger("ProtocolType", 1);
    ASSERT_TRUE(reg.OpenKey(std::string(kLogicalDevicesKey) + "\\1", true));
    reg.WriteString("Name", "Испорченная");
    reg.WriteInteger("Number", 2);
    reg.WriteInteger("ComNumber", 5);
    reg.WriteInteger("Baudrate", 3);
    reg.WriteInteger("Timeout", 999);
    reg.WriteString("ComputerName", "kassa-9");
    reg.WriteString("IPAddress", "10.1.2.3");
    reg.WriteInteger("TCPPort", 7777);
    reg.WriteInteger("UseIPAddress", 1);
    reg.WriteInteger("ConnectionType", 6);
    reg.WriteString("EscapeIP", "10.9.9.9");
    reg.WriteInteger("EscapePort", 1234);
    reg.WriteInteger("EscapeTimeout", 4321);
    reg.WriteInteger("SysAdminPassword", 77);
    reg.WriteInteger("ProtocolType", 0);
    // Has to come after the good values, since it overwrites one of them: in the second case the
    // Baudrate 3 written above becomes 10.
    reg.WriteInteger(c.value, c.data);

    TTestPrinter& p = *b.printer;
    p.GetDevices().Load(1);
    p.Set_LDNumber(1);
    ASSERT_EQ(p.SetActiveLD(), 0) << p.ResultCodeDescription;
    // Opens the connection through the first profile, so that the refusal below is tried on a live
    // link.
    ASSERT_EQ(p.Beep(), 0) << p.ResultCodeDescription;
    const std::string before = ConnectionSettings(p);

    p.Set_LDNumber(2);
    EXPECT_EQ(p.SetActiveLD(), -9);
    EXPECT_EQ(p.ResultCodeDescription, Invalid(c.property));
    // The second profile differs in its timeout of 999, its addresses and more. If any setting
    // were applied before the bad one was found, the two lines would differ, so the whole profile
    // has to be checked first.
    EXPECT_EQ(ConnectionSettings(p), before);
    EXPECT_TRUE(p.Get_ServerConnected());
    EXPECT_EQ(p.Beep(), 0) << p.ResultCodeDescription;
  }
}

TEST(LogicDeviceMembers, OnlyANewComputerNameMarksTheServerForRenewal) {
  TTestPrinter p;
  p.Set_ComputerName("kassa-1");
  // The first name may already have raised the flag; it is cleared by hand so that the repeated
  // name is judged alone.
  p.FComputerNameChanged = false;
  p.Set_ComputerName("kassa-1");
  EXPECT_FALSE(p.FComputerNameChanged);
  p.Set_ComputerName("kassa-2");
  EXPECT_TRUE(p.FComputerNameChanged);
  EXPECT_EQ(p.Get_ComputerName(), "kassa-2");
}

TEST(LogicDeviceMembers, ServerConnectAndConnect2MakeTheDriver) {
  Bench b(1);
  TTestPrinter& p = *b.printer;
  EXPECT_FALSE(p.Get_ServerConnected());
  ASSERT_EQ(p.Connect2(), 0) << p.ResultCodeDescription;
  EXPECT_TRUE(p.Get_ServerConnected());
  // Nothing was sent: the port is only opened.
  EXPECT_TRUE(b.emu.Device().Received().empty());
  // Raised by hand while connected, so ServerConnect runs with a renewal pending and must still
  // end connected.
  p.FComputerNameChanged = true;
  ASSERT_EQ(p.ServerConnect(), 0) << p.ResultCodeDescription;
  EXPECT_TRUE(p.Get_ServerConnected());
  EXPECT_NE(b.Log().find("DriverConnect"), std::string::npos);
  // A command that succeeds shows that the link is usable and not merely marked as connected.
  ASSERT_EQ(p.Beep(), 0) << p.ResultCodeDescription;
}

}  // namespace
