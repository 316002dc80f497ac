// Settings kept in the registry: defaults, a round trip through another
// process, stored passwords, damaged values and the single-value members.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "firmware/cipher/AESUtils.h"
#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"
#include "platform/testing/BlockedHives.h"
#include "platform/testing/TestSupport.h"

namespace {

const char* kParamKey = "\\SOFTWARE\\Korvath\\Ostvel\\Param";

// The root depends on the storage type, so the tests ask for it in one place and do not name a
// hive themselves.
HKEY Root() {
  return GetRegRootKey(GetStorageType());
}

// Writes raw values into the settings key, as another program might.
void WriteRaw(const std::function<void(TRegistry&)>& Write) {
  TRegistry reg(Root());
  // A failed ASSERT leaves just this helper, and the calling test goes on. The key is created when
  // it does not exist, which is the case after ClearStore.
  ASSERT_TRUE(reg.OpenKey(kParamKey, true));
  Write(reg);
}

void ClearStore() {
  TRegistry reg(Root());
  // This is the parent of kParamKey, so whatever else is stored below the product key goes too.
  reg.DeleteKey("\\SOFTWARE\\Korvath\\Ostvel");
}

// A log file of the test's own, stored so that a load keeps it.
std::string UseTestLog() {
  // Each call makes its own folder, so the log starts without lines from other tests.
  std::string path = velkor::testing::MakeTempDir("settingslog") + "/settings.log";
  WriteRaw([&](TRegistry& r) { r.WriteString("ComLogFile", path); });
  return path;
}

std::string ReadLog(const std::string& path) {
  // The file is written in the log's code page. It is converted here so that searches for Cyrillic
  // text can match.
  return AnsiToUnicode(enginetest::ReadFile(path), LogFileCodePage());
}

// Non-default values for a round trip; the check returns the first name that
// differs, "" when all match.
void SetNonDefaults(TFiscalPrinter& p) {
  // Each value set here has its line in FirstDifference; a new one needs an entry in both. The
  // value must also differ from the default, or the round trip could pass without anything having
  // been stored.
  p.Set_BaudRate(6);
  p.Set_ComNumber(7);
  p.Set_ProtocolType(1);
  p.Set_Timeout(4321);
  p.Set_TLSMode(1);
  p.GetConnectionParams().TLSCAPath = "/etc/velkor/ca-test.pem";
  p.ConnectionTimeout = 1234;
  p.Set_TCPConnectionTimeout(2222);
  p.Set_ComputerName("kassa-7");
  p.LockTimeout = 777;
  p.Set_TCPPort(8899);
  p.Set_IPAddress("10.1.2.3");
  p.Set_UseIPAddress(false);
  p.ConnectionType = 6;
  p.EscapeIP = "10.9.9.9";
  p.EscapePort = 1555;
  p.SysAdminPassword = 987654;
  p.CardPayType = 5;
  p.CardPayEnabled = true;
  p.PayDepartment = 11;
  p.Set_MaxAnsCount(9);
  p.Set_MaxCmdCount(8);
  p.Set_MaxENQCount(7);
  p.AutoSensorValues = false;
  p.AutoOFDExchange = false;
  p.OFDServer = "ofd.example.test";
  p.WrapStrings = false;
  p.FWUpdWriteTimeout = 12345;
  p.TessalServerURL = "https://pay.example.test/";
  p.TessalUseQRDisplay = 1;
  p.SbpAuthorize.Login = "user1";
  // Latin and Cyrillic letters together, so the password tests the text encoding as well as the
  // encryption.
  p.SbpAuthorize.Password = "sbp-Пароль-1";
  p.SbpAuthorize.INN = "7700000000";
  p.TimeZoneAutoSetupValue = 5;
  p.DisconnectOnIdleTimeout = 4500;
}

std::string FirstDifference(TFiscalPrinter& p) {
  struct Check {
    const char* name;
    bool ok;
  };
  const Check checks[] = {
      {"BaudRate", p.Get_BaudRate() == 6},
      {"ComNumber", p.Get_ComNumber() == 7},
      {"ProtocolType", p.Get_ProtocolType() == 1},
      {"Timeout", p.Get_Timeout() == 4321},
      {"TLSMode", p.Get_TLSMode() == 1},
      {"TLSCAPath", p.GetConnectionParams().TLSCAPath == "/etc/velkor/ca-test.pem"},
      {"ConnectionTimeout", p.ConnectionTimeout == 1234u},
      {"TCPConnectionTimeout", p.Get_TCPConnectionTimeout() == 2222},
      {"ComputerName", p.Get_ComputerName() == "kassa-7"},
      {"LockTimeout", p.LockTimeout == 777u},
      {"TCPPort", p.Get_TCPPort() == 8899},
      {"IPAddress", p.Get_IPAddress() == "10.1.2.3"},
      {"UseIPAddress", !p.Get_UseIPAddress()},
      {"ConnectionType", p.ConnectionType == 6},
      {"EscapeIP", p.EscapeIP == "10.9.9.9"},
      {"EscapePort", p.EscapePort == 1555},
      {"SysAdminPassword", p.SysAdminPassword == 987654},
      {"CardPayType", p.CardPayType == 5},
      {"CardPayEnabled", p.CardPayEnabled},
      {"PayDepartment", p.PayDepartment == 11},
      {"MaxAnsCount", p.Get_MaxAnsCount() == 9},
      {"MaxCmdCount", p.Get_MaxCmdCount() == 8},
      {"MaxENQCount", p.Get_MaxENQCount() == 7},
      {"AutoSensorValues", !p.AutoSensorValues},
      {"AutoOFDExchange", !p.AutoOFDExchange},
      {"OFDServer", p.OFDServer == "ofd.example.test"},
      {"WrapStrings", !p.WrapStrings},
      {"FWUpdWriteTimeout", p.FWUpdWriteTimeout == 12345},
      {"TessalServerURL", p.TessalServerURL == "https://pay.example.test/"},
      {"TessalUseQRDisplay", p.TessalUseQRDisplay != 0},
      {"Tessal_Sbp_Login", p.SbpAuthorize.Login == "user1"},
      {"Tessal_Sbp_Password", p.SbpAuthorize.Password == "sbp-Пароль-1"},
      {"Tessal_Sbp_INN", p.SbpAuthorize.INN == "7700000000"},
      {"TimeZoneAutoSetupValue", p.TimeZoneAutoSetupValue == 5},
      {"DisconnectOnIdleTimeout", p.DisconnectOnIdleTimeout == 4500},
  };
  // The first failed check in list order is the one reported.
  for (const auto& c : checks)
    if (!c.ok) return c.name;
  return "";
}

// Runs as a separate process, so nothing held in the parent's memory can hide a value that was not
// stored. Exit code 2 means the load failed and 1 that a value differs, with its name on stderr.
VELKOR_CHILD(LoadAndCompare) {
  TFiscalPrinter p;
  if (p.LoadParams(true) != 0) return 2;
  std::string diff = FirstDifference(p);
  if (!diff.empty()) {
    fprintf(stderr, "differs: %s\n", diff.c_str());
    return 1;
  }
  return 0;
}

using TStored = TFiscalPrinter::TStoredSetting;

std::string Shown(const TStored::TValue& Value) {
  // Brings the three kinds of value to one text form, so that they can be compared with the lines
  // read back from a child's file.
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<int32_t>(&Value)) return std::to_string(*i);
  return std::get<std::string>(Value);
}

// Every stored value as a fresh object loads it, one "name<TAB>value" a line.
VELKOR_CHILD(DumpStoredSettings) {
  TFiscalPrinter p;
  if (p.LoadParams(false) != 0) return 2;
  std::ofstream out(args.at(0));
  // The reader takes one line for each value and splits it at the first tab. Names must therefore
  // hold no tab and values no line break.
  for (const TStored& s : TFiscalPrinter::StoredSettings())
    out << s.Name << '\t' << Shown(s.Get(p)) << '\n';
  return out.good() ? 0 : 3;
}

// Returns the values as a process with no changes of its own loads them. On an empty store these
// are the defaults.
std::map<std::string, std::string> StoredInNewProcess() {
  const std::string file = velkor::testing::MakeTempDir("dump") + "/values";
  // EXPECT is used because ASSERT cannot return from a function with a result. If the child fails,
  // the map stays short and the callers' count checks catch it.
  EXPECT_EQ(velkor::testing::RunChild("DumpStoredSettings", {file}), 0);
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return values;
}

// Sets S to a value other than Default that its setter keeps; false when
// there is none.
bool SetOtherThan(TFiscalPrinter& p, const TStored& S, const std::string& Default,
                  const std::string& LogFile) {
  std::vector<TStored::TValue> tries;
  switch (S.Kind) {
    case TStored::kBool:
      // A flag has one other value, so there is one candidate.
      tries = {Default != "true"};
      break;
    case TStored::kInt:
    case TStored::kNumberPassword: {
      const int32_t d = std::stoi(Default);
      // The valid range differs from setting to setting, so several neighbours of the default are
      // tried and then 1 and 2. For a default of 1 the list is 2, 3, 0, 1, 2; the 1 is turned down
      // by the check at the end.
      tries = {d + 1, d + 2, d - 1, 1, 2};
      break;
    }
    case TStored::kText:
    case TStored::kPassword:
      // The text contains the setting's own name, so two settings stored in each other's place
      // would be noticed. The log file gets a usable path instead.
      tries = {std::string(S.Name) == "ComLogFile" ? LogFile : std::string("Значение ") + S.Name};
      break;
  }
  for (const auto& value : tries) {
    // A setter may refuse a value by throwing; that just moves on to the next candidate.
    try {
      S.Set(p, value);
    } catch (const std::exception&) {
      continue;
    }
    // Reading the value back catches a setter that silently ignores or adjusts it. Such a
    // candidate does not count, nor does one equal to the default.
    if (Shown(S.Get(p)) == Shown(value) && Shown(value) != Default) return true;
  }
  return false;
}

// Saves sets whose first and last values belong together.
VELKOR_CHILD(SaveLoop) {
  TFiscalPrinter p;
  for (int i = 1; i <= 20; i++) {
    // Both values come from the same i, so a loader can check that their difference is 1000. A
    // Timeout of 1007 next to a time zone of 6 would be half of one save and half of another.
    p.Set_Timeout(1000 + i);
    p.TimeZoneAutoSetupValue = i;
    if (p.SaveParams(false) != 0) return 2;
  }
  return 0;
}

TEST(Settings, FreshStoreGivesDefaults) {
  ClearStore();
  TFiscalPrinter p;
  // Starting from other values shows that loading an empty store puts the defaults back and does
  // not just leave the members as they were.
  SetNonDefaults(p);
  ASSERT_EQ(p.LoadParams(true), 0);
  struct Case {
    const char* name;
    // Numbers, flags and texts are all compared as strings, so a flag that is on reads "1".
    std::string got, want;
  };
  const Case cases[] = {
      {"BaudRate", std::to_string(p.Get_BaudRate()), "1"},
      {"Timeout", std::to_string(p.Get_Timeout()), "3000"},
      {"TCPPort", std::to_string(p.Get_TCPPort()), "7778"},
      {"TCPConnectionTimeout", std::to_string(p.Get_TCPConnectionTimeout()), "10000"},
      {"UseIPAddress", std::to_string(p.Get_UseIPAddress()), "1"},
      {"MaxAnsCount", std::to_string(p.Get_MaxAnsCount()), "4"},
      {"MaxCmdCount", std::to_string(p.Get_MaxCmdCount()), "5"},
      {"SwapBytesMode", std::to_string(p.SwapBytesMode), "3"},
      {"OFDPort", std::to_string(p.OFDPort), "19082"},
      {"TimeZoneAutoSetupValue", std::to_string(p.TimeZoneAutoSetupValue), "-1"},
      {"FWUpdPrintStatus", std::to_string(p.FWUpdPrintStatus), "1"},
      {"RequestErrorDescription", std::to_string(p.RequestErrorDescription), "1"},
      {"Tessal_Sbp_Password", p.SbpAuthorize.Password, ""},
      {"TLSCAPath", p.GetConnectionParams().TLSCAPath, TConnectionParams().TLSCAPath},
      {"LogCommands", std::to_string(p.Get_LogCommands()), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // A load reads only: no key appears.
  TRegistry reg(Root());
  EXPECT_FALSE(reg.KeyExists(kParamKey));
}

// Every value of the table, set to one other than a new process starts with,
// saved and loaded by another process, comes back; the store holds the
// table's values and no others.
TEST(Settings, SaveThenLoadInAnotherProcessGivesBackEveryValue) {
  ClearStore();
  // Taken from a new process, because this one may carry settings changed by earlier tests.
  const std::map<std::string, std::string> defaults = StoredInNewProcess();
  TFiscalPrinter p;
  // Kept for the end of the test, where they are put back in the same table order.
  std::vector<TStored::TValue> before;
  for (const TStored& s : TFiscalPrinter::StoredSettings()) before.push_back(s.Get(p));
  SetNonDefaults(p);
  ASSERT_EQ(FirstDifference(p), "");
  const std::string log = velkor::testing::MakeTempDir("roundtrip") + "/velkor.log";
  std::vector<std::string> fixed, names;
  for (const TStored& s : TFiscalPrinter::StoredSettings()) {
    names.push_back(s.Name);
    ASSERT_EQ(defaults.count(s.Name), 1u) << s.Name;
    // Values that SetNonDefaults already changed are left alone. SetOtherThan runs only for those
    // still equal to the default, and a setting for which it finds no value goes into the list.
    if (Shown(s.Get(p)) == defaults.at(s.Name) && !SetOtherThan(p, s, defaults.at(s.Name), log))
      fixed.push_back(s.Name);
  }
  // Two members that always read false and take no value.
  EXPECT_EQ(fixed, (std::vector<std::string>{"LogCommands", "LogMethods"}));
  ASSERT_EQ(p.SaveParams(true), 0);

  EXPECT_EQ(velkor::testing::RunChild("LoadAndCompare"), 0);
  // The first child checks the fixed list of members; this dump covers the whole table.
  const std::map<std::string, std::string> loaded = StoredInNewProcess();
  for (const TStored& s : TFiscalPrinter::StoredSettings()) {
    ASSERT_EQ(loaded.count(s.Name), 1u) << s.Name;
    EXPECT_EQ(loaded.at(s.Name), Shown(s.Get(p))) << s.Name;
  }
  TRegistry reg(Root());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kParamKey));
  std::vector<std::string> stored;
  reg.GetValueNames(stored);
  // The store need not return names in table order, so both lists are sorted before they are
  // compared.
  std::sort(stored.begin(), stored.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(stored, names);
  // The number of settings in the table; adding or removing one has to change it here.
  EXPECT_EQ(stored.size(), 93u);

  // The log settings belong to the process: the next test starts without them.
  for (size_t i = 0; i < before.size(); ++i) TFiscalPrinter::StoredSettings()[i].Set(p, before[i]);
}

TEST(Settings, ConcurrentLoadNeverSeesHalfASave) {
  ClearStore();
  pid_t child = velkor::testing::StartChild("SaveLoop");
  TFiscalPrinter p;
  // Loads until the child's last save is seen.
  int seen = 0;
  // Ends the loop if the child fails before its last save.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // 20 is the last value the child writes. It stays in the store, so a slow loader still gets to
  // see it.
  for (int i = 0; p.TimeZoneAutoSetupValue != 20 && std::chrono::steady_clock::now() < deadline;
       i++) {
    ASSERT_EQ(p.ReadParams(), 0);
    // 3000 and -1 are the defaults, which a load gives before the first save. The child writes
    // time-outs from 1001 to 1020, so this pair cannot come from it.
    if (p.Get_Timeout() == 3000 && p.TimeZoneAutoSetupValue == -1) continue;  // nothing saved yet
    ASSERT_EQ(p.Get_Timeout() - 1000, p.TimeZoneAutoSetupValue) << "load " << i;
    seen++;
  }
  // Guards against a run in which every load was skipped and nothing was compared.
  EXPECT_GE(seen, 1);
  EXPECT_EQ(velkor::testing::WaitChild(child), 0);
}

TEST(Settings, StoredPasswordsAreNotInTheClear) {
  ClearStore();
  TFiscalPrinter p;
  p.SysAdminPassword = 987654;
  p.SbpAuthorize.Password = "gateway-secret";
  ASSERT_EQ(p.SaveParams(false), 0);
  TRegistry reg(Root());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kParamKey));
  // Read straight from the store, without the driver's own decoding.
  std::string admin = reg.ReadString("SysAdminPassword");
  std::string sbp = reg.ReadString("Tessal_Sbp_Password");
  EXPECT_EQ(admin.find("987654"), std::string::npos);
  EXPECT_EQ(sbp.find("gateway-secret"), std::string::npos);
  // Shows that the stored text really holds the password, so its absence in plain form is not due
  // to a lost value.
  EXPECT_EQ(DecryptPass(admin), "987654");
  EXPECT_EQ(DecryptPass(sbp), "gateway-secret");
}

TEST(Settings, IntegerAdminPasswordIsStillRead) {
  ClearStore();
  // A plain number in place of the encrypted text that the driver writes.
  WriteRaw([](TRegistry& r) { r.WriteInteger("SysAdminPassword", 4455); });
  TFiscalPrinter p;
  ASSERT_EQ(p.LoadParams(false), 0);
  EXPECT_EQ(p.SysAdminPassword, 4455);
}

// A stored value of the wrong type, or one its setter refuses, stops the
// load there: earlier values are loaded, later ones keep their defaults.
TEST(Settings, WrongValueStopsTheLoadWithItsLogLine) {
  struct Case {
    const char* name;
    std::function<void(TRegistry&)> bad;
  };
  const Case cases[] = {
      {"ProtocolType out of range", [](TRegistry& r) { r.WriteInteger("ProtocolType", 5); }},
      {"BaudRate as text", [](TRegistry& r) { r.WriteString("BaudRate", "fast"); }},
      {"ComputerName as integer", [](TRegistry& r) { r.WriteInteger("ComputerName", 3); }},
  };
  for (const auto& c : cases) {
    ClearStore();
    std::string log = UseTestLog();
    WriteRaw([&](TRegistry& r) {
      // The log has to be on for the expected error line to be written.
      r.WriteBool("LogOn", true);
      r.WriteInteger("Timeout", 5000);
      r.WriteInteger("TCPPort", 9911);
      // The order of these writes does not matter. What counts is that the load reads TCPPort
      // after each of the three damaged values.
      c.bad(r);
    });
    TFiscalPrinter p;
    // The load returns 0 all the same; the failure shows in the port and in the log line.
    EXPECT_EQ(p.LoadParams(false), 0) << c.name;
    // 9911 is in the store, but the load stopped before it, so the default remains.
    EXPECT_EQ(p.Get_TCPPort(), 7778) << c.name;
    EXPECT_NE(ReadLog(log).find("Ошибка чтения параметров: "), std::string::npos) << c.name;
  }
}

// A password that does not decrypt is logged and skipped; the values after it
// still load.
TEST(Settings, DamagedPasswordIsSkippedAndLaterValuesLoad) {
  ClearStore();
  std::string log = UseTestLog();
  WriteRaw([](TRegistry& r) {
    r.WriteString("SysAdminPassword", "XYZ-not-hex");
    r.WriteInteger("CardPayType", 7);
    // Three hex digits do not make whole bytes, so this password is damaged in a different way
    // from the first.
    r.WriteString("Tessal_Sbp_Password", "ABC");
    r.WriteInteger("TimeZoneAutoSetupValue", 3);
  });
  TFiscalPrinter p;
  ASSERT_EQ(p.LoadParams(false), 0);
  // 30 is the default: the damaged entry leaves the member as it was.
  EXPECT_EQ(p.SysAdminPassword, 30);
  // CardPayType and, below, TimeZoneAutoSetupValue each follow a damaged password, so the load
  // must have gone on twice.
  EXPECT_EQ(p.CardPayType, 7);
  EXPECT_EQ(p.SbpAuthorize.Password, "");
  EXPECT_EQ(p.TimeZoneAutoSetupValue, 3);
  EXPECT_NE(ReadLog(log).find("SysAdminPassword"), std::string::npos);
}

TEST(Settings, LogLinesHoldNoPassword) {
  ClearStore();
  std::string log = UseTestLog();
  {
    TFiscalPrinter p;
    ASSERT_EQ(p.LoadParams(false), 0);
    p.SysAdminPassword = 918273;
    p.SbpAuthorize.Password = "sbp-hidden-word";
    ASSERT_EQ(p.SaveParams(false), 0);
    // Loading again after the save sends the stored passwords through the load's log lines as well
    // as the save's.
    ASSERT_EQ(p.LoadParams(false), 0);
  }
  std::string text = ReadLog(log);
  EXPECT_NE(text.find("LOG START"), std::string::npos);
  // The settings must appear in the log; otherwise the missing passwords would prove nothing.
  EXPECT_NE(text.find("CommandRetryCount"), std::string::npos);
  EXPECT_EQ(text.find("918273"), std::string::npos);
  EXPECT_EQ(text.find("sbp-hidden-word"), std::string::npos);
}

// The driver reads its command time-outs before its log starts: a file it
// refuses then is still named, at the log's start.
TEST(Settings, ATimeoutsFileRefusedBeforeTheLogStartsIsNamedAtItsStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the file is given to uid 65534";
  ClearStore();
  const std::string log = UseTestLog();
  const std::string file = GetCommonBrenvikPath() + "Timeouts.cfg";
  {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its owner changes.
    std::ofstream(file) << "[Params]\r\nUsage=1\r\n";
  }
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  // Switched off first, so that the log starts during the load below, after the time-outs file has
  // been refused.
  Logger()->SetEnabled(false);
  {
    TFiscalPrinter p;
    ASSERT_EQ(p.LoadParams(false), 0);
    // The file asks for 1; a 0 shows that none of it was taken.
    EXPECT_EQ(p.GetCommands().TimeoutsUsing, 0);
  }
  // Removed before the last check, so that a failure there leaves no foreign file for later tests.
  std::filesystem::remove(file);
  const std::string text = ReadLog(log);
  EXPECT_NE(text.find(file + " is not read: it belongs to user 65534"), std::string::npos) << text;
}

TEST(Settings, SingleValueMembers) {
  ClearStore();
  TFiscalPrinter p;
  p.Set_Timeout(4321);
  ASSERT_EQ(p.SaveParams(false), 0);

  // The name is a path below the product key: the subkey, then the value. Type 1 is used here for
  // integers and type 3 for a flag.
  p.RegistryParamName = "Param\\Timeout";
  p.RegistryParamType = 1;
  p.Set_Timeout(1111);  // changed in memory since the save
  EXPECT_EQ(p.ReadRegistryParam(), 0);
  EXPECT_EQ(p.RegistryParamValue, "4321");
  EXPECT_EQ(p.Get_Timeout(), 1111);  // a read keeps the settings in memory

  p.RegistryParamName = "Param\\Missing";
  // A value that does not exist is an error result, not an empty value.
  EXPECT_EQ(p.ReadRegistryParam(), -8);

  // "True" is not "true".
  p.RegistryParamName = "Param\\FeedAfterCut";
  p.RegistryParamType = 3;
  p.RegistryParamValue = "True";
  // The write succeeds although the text is not the expected spelling; the flag is stored as
  // false.
  EXPECT_EQ(p.WriteRegistryParam(), 0);
  EXPECT_EQ(p.ReadRegistryParam(), 0);
  EXPECT_EQ(p.RegistryParamValue, "false");

  // A write reloads the settings.
  p.RegistryParamName = "Param\\TCPPort";
  p.RegistryParamType = 1;
  p.RegistryParamValue = "6001";
  EXPECT_EQ(p.WriteRegistryParam(), 0);
  // The new port reaches the member without a separate load.
  EXPECT_EQ(p.Get_TCPPort(), 6001);

  // Paths that leave the product key are refused and write nothing.
  const char* escapes[] = {"..\\..\\Other\\Value", "Param\\..\\..\\X\\V", "\\Root\\V", "Param\\\\V",
                           ".\\V"};
  for (const char* name : escapes) {
    p.RegistryParamName = name;
    p.RegistryParamType = 2;
    p.RegistryParamValue = "x";
    // -9 is kept for refused names, as against -8 for a value that is missing or cannot be
    // written. Reading and writing apply the same rule.
    EXPECT_EQ(p.WriteRegistryParam(), -9) << name;
    EXPECT_EQ(p.ReadRegistryParam(), -9) << name;
    EXPECT_NE(p.ResultCodeDescription.find("RegistryParamName"), std::string::npos) << name;
  }
  TRegistry reg(Root());
  // The result codes alone would not show a key created before the refusal, so the store is
  // checked too.
  EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Korvath\\Other"));
  EXPECT_FALSE(reg.KeyExists("\\Root"));
}

TEST(Settings, FailedWritesAreResultsAndLogged) {
  ClearStore();
  std::string log = UseTestLog();
  TFiscalPrinter p;
  ASSERT_EQ(p.LoadParams(false), 0);
  // A regular file where a folder is needed makes the path below it impossible to create,
  // whichever user runs the test.
  const std::string unwritable = velkor::testing::MakeTempDir("cmds") + "/file";
  std::ofstream(unwritable) << "no folder";
  p.CommandsFileName = unwritable + "/Timeouts.cfg";

  // Blocked after the load, which needs the store and sets up the log. The block lasts until the
  // end of the test.
  velkor::testing::TBlockedHives blocked;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    std::string logLine;
  };
  const std::vector<Case> cases = {
      {"settings", [&] { return p.SaveParams(false); }, "Ошибка записи параметров: "},
      {"settings and devices", [&] { return p.SaveParams(true); }, "Ошибка записи параметров: "},
      {"one value",
       [&] {
         p.RegistryParamName = "Param\\TCPPort";
         p.RegistryParamType = 1;
         p.RegistryParamValue = "6001";
         return p.WriteRegistryParam();
       },
       "Ошибка записи параметров: "},
      {"command time-outs", [&] { return p.SaveCommandParams(); }, "SaveCommandParams "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the call, so a line from an earlier case with the same text cannot satisfy this
    // one. Both lengths are measured after conversion, so the offset fits the text it cuts.
    const size_t before = ReadLog(log).size();
    EXPECT_EQ(c.call(), -8);
    EXPECT_EQ(p.ResultCode, -8);
    EXPECT_FALSE(p.ResultCodeDescription.empty());
    const std::string added = ReadLog(log).substr(before);
    EXPECT_NE(added.find(c.logLine), std::string::npos) << added;
    // The log must give the same reason as the result, not just the general heading.
    EXPECT_NE(added.find(p.ResultCodeDescription), std::string::npos) << added;
  }
  // The device list on its own, as the save calls it.
  const size_t before = ReadLog(log).size();
  // On its own the device save throws, where SaveParams turns the failure into a result. The log
  // line is written in both forms.
  EXPECT_ANY_THROW(p.SaveDevices());
  EXPECT_NE(ReadLog(log).substr(before).find("Ошибка записи устройств в реестр: "),
            std::string::npos);
}

TEST(Settings, RefusedValueOfWriteRegistryParamIsAResult) {
  ClearStore();
  std::string log = UseTestLog();
  TFiscalPrinter p;
  ASSERT_EQ(p.LoadParams(false), 0);
  // A known good value, to show later that a refused write changed nothing in the store.
  p.Set_TCPPort(7001);
  ASSERT_EQ(p.SaveParams(false), 0);
  // No number, a number with a letter behind it, nothing at all, and a number too large for 32
  // bits.
  for (const char* value : {"abc", "12x", "", "99999999999"}) {
    SCOPED_TRACE(value);
    p.RegistryParamName = "Param\\TCPPort";
    p.RegistryParamType = 1;
    p.RegistryParamValue = value;
    EXPECT_EQ(p.WriteRegistryParam(), -8);
    EXPECT_EQ(p.ResultCodeDescription, std::string("'") + value + "' is not a valid integer value");
    EXPECT_NE(ReadLog(log).find("Ошибка записи параметров: '" + std::string(value) + "'"),
              std::string::npos);
    // Cleared so that the 7001 checked below has to come from the read.
    p.RegistryParamValue.clear();
    ASSERT_EQ(p.ReadRegistryParam(), 0);
    EXPECT_EQ(p.RegistryParamValue, "7001");
  }
  // A leading plus sign is accepted. The name and type are still those set in the loop.
  p.RegistryParamValue = "+6001";
  EXPECT_EQ(p.WriteRegistryParam(), 0);
  EXPECT_EQ(p.Get_TCPPort(), 6001);
}

}  // namespace

// Takes the expected device count and a device name. Exit code 0 means the name was found, 1 a
// wrong count, 2 that no device has the name, and 3 or 4 that a load or read failed.
VELKOR_CHILD(LoadedDevices) {
  enginetest::TTestPrinter printer;
  if (printer.LoadParams(true) != 0) return 3;
  if (std::to_string(printer.Get_LDCount()) != args.at(0)) return 1;
  for (int i = 0; i < printer.Get_LDCount(); ++i) {
    printer.Set_LDIndex(i);
    // Reads the device picked by the index; the name is compared after this call.
    if (printer.GetParamLD() != 0) return 4;
    if (printer.Get_LDName() == args.at(1)) return 0;
  }
  return 2;
}

namespace {

constexpr int kGenerationDevices = 3;

// Plain settings from the start of the save to its end: a save cut
// anywhere between them mixes two generations.
const std::pair<const char*, int32_t TFiscalPrinter::*> kIntSettings[] = {
    {"EscapePort", &TFiscalPrinter::EscapePort},
    {"EscapeTimeout", &TFiscalPrinter::EscapeTimeout},
    {"CardPayType", &TFiscalPrinter::CardPayType},
    {"PayDepartment", &TFiscalPrinter::PayDepartment},
    {"ParamsPageIndex", &TFiscalPrinter::ParamsPageIndex},
    {"RealPayDepartment", &TFiscalPrinter::RealPayDepartment},
    {"WaitForPrintingDelay", &TFiscalPrinter::WaitForPrintingDelay},
    {"FeedLineCount", &TFiscalPrinter::FeedLineCount},
    {"FeedLineCountBeforeCut", &TFiscalPrinter::FeedLineCountBeforeCut},
    {"ModelIndex", &TFiscalPrinter::ModelIndex},
    {"SwapBytesMode", &TFiscalPrinter::SwapBytesMode},
    {"SearchTimeout", &TFiscalPrinter::SearchTimeout},
    {"OFDPollPeriod", &TFiscalPrinter::OFDPollPeriod},
    {"OFDPort", &TFiscalPrinter::OFDPort},
    {"OFDReadTimeout", &TFiscalPrinter::OFDReadTimeout},
    {"DelayOnDisconnect", &TFiscalPrinter::DelayOnDisconnect},
    {"ItemNameLength", &TFiscalPrinter::ItemNameLength},
    {"FWUpdateFFDWaitInterval", &TFiscalPrinter::FWUpdateFFDWaitInterval},
    {"FWUpdateSearchTimeout", &TFiscalPrinter::FWUpdateSearchTimeout},
    {"FWUpdDelayAfterReboot", &TFiscalPrinter::FWUpdDelayAfterReboot},
    {"FWUpdDelayBeforeSearch", &TFiscalPrinter::FWUpdDelayBeforeSearch},
    {"FWUpdDelayBeforeWrite", &TFiscalPrinter::FWUpdDelayBeforeWrite},
    {"FWUpdWriteTimeout", &TFiscalPrinter::FWUpdWriteTimeout},
    {"MCScannerComNumber", &TFiscalPrinter::MCScannerComNumber},
    {"QRDisplayPortNumber", &TFiscalPrinter::QRDisplayPortNumber},
    {"DisconnectOnIdleTimeout", &TFiscalPrinter::DisconnectOnIdleTimeout},
    {"TimeZoneAutoSetupValue", &TFiscalPrinter::TimeZoneAutoSetupValue},
};
const std::pair<const char*, std::string TFiscalPrinter::*> kTextSettings[] = {
    {"EscapeIP", &TFiscalPrinter::EscapeIP},
    {"OFDServer", &TFiscalPrinter::OFDServer},
    {"TessalServerURL", &TFiscalPrinter::TessalServerURL},
    {"TessalCashRegisterCode", &TFiscalPrinter::TessalCashRegisterCode},
};

int32_t SettingOf(size_t Index, int g) {
  // Gives each setting its own range: index 0 in generation 5 is 100005, index 26 is 2700005. A
  // value stored under another setting's name is noticed as well as one from another generation.
  return static_cast<int32_t>(100000 * (Index + 1) + g);
}

// Values of generation g: the first values of the save, the plain settings
// all along it, and the devices' names.
void SetGeneration(TFiscalPrinter& p, int g) {
  p.Set_Timeout(1000 + g);
  // The remainder keeps the value between 0 and 6. Generation 9 has a time-out of 1009 and a baud
  // rate of 2.
  p.Set_BaudRate(g % 7);
  for (size_t i = 0; i < std::size(kIntSettings); ++i) p.*kIntSettings[i].second = SettingOf(i, g);
  for (const auto& [name, field] : kTextSettings) p.*field = name + std::to_string(g);
  for (int i = 0; i < p.Get_LDCount(); ++i) {
    // The index picks the device, and SetParamLD comes last because it stores the name set just
    // before it.
    p.Set_LDIndex(i);
    p.EnumLD();
    p.Set_LDName("g" + std::to_string(g) + "-" + std::to_string(i));
    p.SetParamLD();
  }
}

// -1 when the loaded values belong to different generations.
int LoadedGeneration(TFiscalPrinter& p) {
  // The time-out holds the generation directly, and all the other values are checked against it.
  // With 1012 loaded, g is 12 and the baud rate must be 5.
  int g = p.Get_Timeout() - 1000;
  if (p.Get_BaudRate() != g % 7) return -1;
  for (size_t i = 0; i < std::size(kIntSettings); ++i)
    if (p.*kIntSettings[i].second != SettingOf(i, g)) return -1;
  for (const auto& [name, field] : kTextSettings)
    if (p.*field != name + std::to_string(g)) return -1;
  // Checked before the loop, which reads a fixed number of devices.
  if (p.Get_LDCount() != kGenerationDevices) return -1;
  for (int i = 0; i < kGenerationDevices; ++i) {
    p.Set_LDIndex(i);
    if (p.EnumLD() != 0 || p.GetParamLD() != 0) return -1;
    if (p.Get_LDName() != "g" + std::to_string(g) + "-" + std::to_string(i)) return -1;
  }
  return g;
}

}  // namespace

// Saves generation after generation until it is killed.
VELKOR_CHILD(SaveGenerations) {
  enginetest::TTestPrinter p;
  if (p.LoadParams(true) != 0) return 3;
  int g = LoadedGeneration(p);
  // A store left mixed by an earlier round stops the child here; it would otherwise be overwritten
  // by the next save.
  if (g < 0) return 1;
  // The parent's kill window opens once the saves begin, however slow the
  // start was.
  std::ofstream(args.at(0)) << g;
  for (;;) {
    // Counting goes on from the stored generation, so the numbers keep rising over the rounds.
    SetGeneration(p, ++g);
    if (p.SaveParams(true) != 0) return 2;
    // Written after the save has returned, so the file's existence proves that one whole save took
    // place.
    if (args.size() > 1) std::ofstream(args.at(1)) << g;
  }
}

// Exit code 0 means one whole generation, 1 a mix and 3 a failed load.
VELKOR_CHILD(CheckGeneration) {
  enginetest::TTestPrinter p;
  if (p.LoadParams(true) != 0) return 3;
  int g = LoadedGeneration(p);
  if (g < 0) return 1;
  printf("%d\n", g);
  return 0;
}

// A process killed in the middle of a save leaves the previous generation or
// its own, never a mix of the two.
TEST(Settings, AKilledSaveLeavesOneWholeGeneration) {
  {
    enginetest::TTestPrinter p;
    ASSERT_EQ(p.LoadParams(true), 0);
    while (p.Get_LDCount() < kGenerationDevices) ASSERT_EQ(p.AddLD(), 0);
    // A complete generation 0 is needed first, because the savers refuse to start from anything
    // else.
    SetGeneration(p, 0);
    ASSERT_EQ(p.SaveParams(true), 0);
  }
  // The seed differs between runs, so the kills fall at different points of a save.
  std::srand(static_cast<unsigned>(::getpid()));
  // Each round starts two processes: fewer in the slow sanitizer build.
  const int rounds = velkor::testing::SanitizerBuild() ? 6 : 30;
  for (int round = 0; round < rounds; ++round) {
    const std::string dir = velkor::testing::MakeTempDir("saver");
    const std::string started = dir + "/started";
    // The last round waits for a whole save first, so that a slow machine
    // still shows the savers getting somewhere.
    const std::string saved = dir + "/saved";
    const bool last = round == rounds - 1;
    pid_t child = velkor::testing::StartChild(
        "SaveGenerations",
        last ? std::vector<std::string>{started, saved} : std::vector<std::string>{started});
    // In the last round the wait is for a finished save, in the others just for the start of
    // saving.
    const std::string& mark = last ? saved : started;
    // Waits up to 30 seconds. If the file still does not appear, the round goes on and the checks
    // below decide.
    for (int i = 0; i < 3000 && !std::filesystem::exists(mark); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Between 20 and 99 milliseconds, to hit the save at varying places.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + std::rand() % 80));
    ::kill(child, SIGKILL);
    int status = velkor::testing::WaitChild(child);
    // Being killed by the signal shows that the saver was still at work. Its own exit codes 1, 2
    // and 3 would mean that it had failed earlier.
    ASSERT_TRUE(status == 128 + SIGKILL)
        << "round " << round << ": the saver ended with " << status;
    // A new process does the check, so it sees what the store holds and nothing from memory.
    ASSERT_EQ(velkor::testing::RunChild("CheckGeneration"), 0) << "round " << round;
  }
  enginetest::TTestPrinter p;
  ASSERT_EQ(p.LoadParams(true), 0);
  // Above 0 because the last round waited for a complete save, and the first such save is
  // generation 1.
  EXPECT_GT(LoadedGeneration(p), 0);  // the savers got somewhere
}

TEST(Settings, SaveWithDevicesStoresTheProfilesForTheNextProcess) {
  {
    enginetest::TTestPrinter printer;
    ASSERT_EQ(printer.LoadParams(true), 0);
    // The fields are filled in first; AddLD then makes a device from them.
    printer.Set_LDName("Касса 2");
    printer.Set_LDComNumber(2);
    ASSERT_EQ(printer.AddLD(), 0) << printer.ResultCodeDescription;
    ASSERT_EQ(printer.SaveParams(true), 0);
    // The printer's own count is passed on, because earlier tests may have left devices in the
    // store.
    EXPECT_EQ(velkor::testing::RunChild("LoadedDevices",
                                        {std::to_string(printer.Get_LDCount()), "Касса 2"}),
              0);
  }
}
