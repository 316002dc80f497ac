// What a method sends must depend only on the properties its row of
// automation/method-io.tsv lists (and the password every command carries):
// each method is called through the automation object on a real engine
// against the emulator, with every property the rows and the member table's
// descriptions name set one way, then with those its row does not list set
// another way. A command that differs reads a property the row leaves out.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/tests/engine/EngineHost.h"
#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/com/OleVariant.h"
#include "platform/testing/TestPaths.h"

namespace {

using linktest::Hex;

std::vector<std::string> Cells(const std::string& Line) {
  std::vector<std::string> cells;
  std::istringstream in(Line);
  for (std::string c; std::getline(in, c, '\t');) cells.push_back(c);
  return cells;
}

bool IsWordChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> words;
  for (size_t at = 0; at < Text.size();) {
    size_t end = at;
    while (end < Text.size() && IsWordChar(Text[end])) ++end;
    if (end > at) words.push_back(Text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Methods whose effect lies outside the device's commands: the line, the
// files, the network, the time-outs, windows and the firmware.
const std::set<std::string> kNotCalled = {"AdminUnlockPort",
                                          "ChangeProtocol",
                                          "Connect",
                                          "Connect2",
                                          "ExportTables",
                                          "FNSaveArchive",
                                          "FindDevice",
                                          "ImportTables",
                                          "LoadFileOnSDCard",
                                          "LoadFont",
                                          "LoadImage",
                                          "LockPortTimeout",
                                          "OnlinePay",
                                          "Ping",
                                          "ServerConnect",
                                          "SetAllCommandsParams",
                                          "SetCommandParams",
                                          "ShowTablesDlg",
                                          "UpdateFirmware",
                                          "WaitConnection",
                                          "LoadCashControlParams",
                                          "GenerateMonoToken",
                                          "OPGetLastStatus",
                                          "OPGetLastRequisite"};

// Never changed between the two calls: the properties that choose the line,
// a file, a folder or an address; the password every command carries; and the
// settings whole families read, which their own rows of the member reference
// describe: the shift opened before a receipt command, the ribbons and the
// delayed print of the tape flags, the marking status handed to the scanner.
const std::set<std::string> kKept = {"IPAddress",
                                     "TCPPort",
                                     "MCScannerComNumber",
                                     "DBFilePath",
                                     "ComNumber",
                                     "BaudRate",
                                     "ProtocolType",
                                     "ConnectionType",
                                     "ConnectionTimeout",
                                     "ComputerName",
                                     "URL",
                                     "FileName",
                                     "LockTimeout",
                                     "ParentWnd",
                                     "CommandTimeout",
                                     "Password",
                                     "Timeout",
                                     "LDNumber",
                                     "UpdateFirmwareMethod",
                                     "AutoOpenSession",
                                     "UseReceiptRibbon",
                                     "UseJournalRibbon",
                                     "DelayedPrint",
                                     "MCScannerAutoSendMCStatus"};

struct TProperty {
  std::string Type;
};

class MethodReads : public ::testing::Test {
 protected:
  MethodReads() : Emu(2), Host(new TEngineHost), Object(Host) {
    Emu.Device().WithState([](velkor::emu::DeviceState& s) { s.flags |= 0x0010; });
    linktest::MapCom(4, Emu.StartPty());
    Put("ComNumber", int32_t{4});
    Put("BaudRate", int32_t{6});
    Put("ProtocolType", int32_t{1});
    // Generous: an answer late on a loaded machine must not resend a frame.
    Put("Timeout", int32_t{1000});
    Put("Password", int32_t{30});
    // No shift opened on the way: its own settings would count as reads.
    Put("AutoOpenSession", false);
    Host->GetDriver().UseCommandTimeout = true;
    Host->GetDriver().FCommandTimeout = 5000;
    EXPECT_EQ(Call("Connect"), 0);
  }

  DISPID Id(const std::string& Name) {
    std::string n = Name;
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(Object->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK) << Name;
    return id;
  }
  // A put the property refuses is no fault here: the value is then the one
  // it had, the same in both calls.
  void Put(const std::string& Name, OleVariant Value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&Value, &named, 1, 1};
    Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
  }
  int32_t Call(const std::string& Name) {
    DISPPARAMS none;
    OleVariant v;
    Object->Invoke(Id(Name), IID_NULL, 0, DISPATCH_METHOD, &none, &v, nullptr, nullptr);
    return v.lVal();
  }

  // Variant 0 or 1 of a property's value: both valid for most members.
  static OleVariant Value(const std::string& Type, int Variant) {
    if (Type == "bool") return OleVariant(Variant == 1);
    if (Type == "string") return OleVariant(std::string(Variant == 0 ? "1" : "2"));
    if (Type == "currency" || Type == "double") return OleVariant(Variant == 0 ? 1.0 : 2.0);
    if (Type == "date") return OleVariant(Variant == 0 ? 46000.0 : 46001.0);
    return OleVariant(int32_t{Variant + 1});
  }

  // The commands the device received from one call of Method, every
  // property of Set at its variant (1 for those in Other, else 0), from the
  // same device state.
  std::vector<std::string> Sent(const std::string& Method, const std::set<std::string>& Other) {
    for (const auto& [name, p] : Writable) Put(name, Value(p.Type, Other.count(name) ? 1 : 0));
    Emu.Device().WithState([&](velkor::emu::DeviceState& s) { s = Start; });
    Emu.Device().ClearReceived();
    Call(Method);
    std::vector<std::string> sent;
    for (const std::string& c : Emu.Device().Received()) sent.push_back(Hex(c));
    return sent;
  }

  velkor::emu::Emulator Emu;
  TEngineHost* Host;
  ComPtr<IVelkor49> Object;
  std::map<std::string, TProperty> Writable;
  velkor::emu::DeviceState Start;
};

TEST_F(MethodReads, EveryRowListsWhatItsCommandReads) {
  std::map<std::string, TProperty> properties;
  std::set<std::string> named;
  std::ifstream table(VELKOR_MEMBER_TABLE);
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto c = Cells(line);
    if (c.size() < 12) continue;
    if (c[5] == "getput" || c[5] == "put") properties[c[2]] = {c[6]};
    if (c[5] == "method")
      for (const std::string& w : Words(c[11])) named.insert(w);
  }
  std::vector<std::pair<std::string, std::set<std::string>>> rows;
  std::ifstream io(VELKOR_METHOD_IO);
  for (std::string line; std::getline(io, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string method;
    std::getline(in, method, '\t');
    std::set<std::string> listed;
    for (std::string m; in >> m;) {
      listed.insert(m);
      named.insert(m);
    }
    rows.emplace_back(method, listed);
  }
  ASSERT_GT(rows.size(), 150u);
  // What the descriptions and rows name, with the numbered siblings of a
  // range (Tax1 names Tax2 to Tax4 as well).
  for (const std::string& n : std::set<std::string>(named)) {
    size_t digits = n.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(n[digits - 1]))) --digits;
    if (digits == n.size() || digits == 0) continue;
    for (int k = 1; properties.count(n.substr(0, digits) + std::to_string(k)); ++k)
      named.insert(n.substr(0, digits) + std::to_string(k));
  }
  for (const std::string& n : named)
    if (properties.count(n) && !kKept.count(n) && properties[n].Type != "variant")
      Writable[n] = properties[n];
  ASSERT_GT(Writable.size(), 200u);
  Start = Emu.Device().State();

  int judged = 0;
  for (const auto& [method, listed] : rows) {
    if (kNotCalled.count(method)) continue;
    SCOPED_TRACE(method);
    std::set<std::string> other;
    for (const auto& [name, p] : Writable)
      if (!listed.count(name)) other.insert(name);
    Sent(method, {});  // what the engine learns of the device once
    const auto first = Sent(method, {});
    const auto changed = Sent(method, other);
    const auto again = Sent(method, {});
    if (first != again || first.empty()) continue;  // the clock, or nothing sent
    ++judged;
    if (changed == first) continue;
    // Each property alone, for the message.
    std::string names;
    for (const std::string& name : other)
      if (Sent(method, {name}) != first) names += " " + name;
    if (names.empty())
      ADD_FAILURE() << method << " sends otherwise when the properties its row leaves out change";
    else
      ADD_FAILURE() << method << " reads" << names << ", which its row does not list";
  }
  EXPECT_GT(judged, 100);
}

}  // namespace
