// What a method sends must depend only on the properties its row of
// automation/method-io.tsv lists (and the password every command carries):
// each method is called through the automation object on a real engine
// against the emulator, with every writable property set one way, then with
// those its row does not list set another way (a property no row names
// included). A command that differs reads a property the row leaves out. And what the call fills
// must be in the row too: every readable property is read before and after each call, the read-only
// ones put to a value no answer gives first, and one that changed is an output of the method. Each
// method is called in the first setting the device takes it in (the shift
// closed, the shift open, a receipt open), so that its answer comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "automation/tests/engine/EngineHost.h"
#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "foundation/DriverState.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/com/OleVariant.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using linktest::Hex;

std::vector<std::string> Cells(const std::string& Line) {
  std::vector<std::string> cells;
  std::istringstream in(Line);
  for (std::string c; std::getline(in, c, '\t');) cells.push_back(c);
  return cells;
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
// a file, a folder or an address; the passwords commands carry, and the
// connection itself and its idle disconnect; and the settings whole families read, which their own
// rows of the member reference describe: the shift opened before a receipt
// command, the device's text fetched after its error, the code page of the
// texts, the OFD exchange run between commands, the marking status handed to
// the scanner.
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
                                     "SysAdminPassword",
                                     "Connected",
                                     "DisconnectOnIdle",
                                     "Timeout",
                                     "LDNumber",
                                     "UpdateFirmwareMethod",
                                     "AutoOpenSession",
                                     "RequestErrorDescription",
                                     "CodePage",
                                     "OFDEnabled",
                                     "MCScannerAutoSendMCStatus"};

// Puts back what SaveState kept: every property it holds may change.
const std::set<std::string> kPutsBack = {"RestoreState"};

// Changed by every call, not by an answer: the result of the call, and the
// last command the engine sent and the answer to it.
const std::set<std::string> kEveryCall = {"ResultCode",  "ResultCodeDescription", "CommandCode",
                                          "CommandName", "CommandDefTimeout",     "ECRInput",
                                          "ECROutput"};

// A property that shows another one in a form of its own changes with it:
// named when that one is (Summ1AsString with Summ1, ECRModeDescription with
// ECRMode, LastKPKDateStr with LastKPKDate, TLVDataHex with TLVData, the
// decimal bytes of LineData2 with LineData, BarcodeHex with BarCode,
// PollDescription with Poll1).
std::string Shown(const std::string& Name, const std::set<std::string>& Readable) {
  static const std::map<std::string, std::string> kOther = {
      {"LineData2", "LineData"}, {"BarcodeHex", "BarCode"}, {"PollDescription", "Poll1"}};
  if (auto it = kOther.find(Name); it != kOther.end()) return it->second;
  for (const char* tail : {"AsString", "AsInteger", "Description", "Str", "Hex", "Text"}) {
    const std::string t = tail;
    if (Name.size() > t.size() && Name.compare(Name.size() - t.size(), t.size(), t) == 0 &&
        Readable.count(Name.substr(0, Name.size() - t.size())))
      return Name.substr(0, Name.size() - t.size());
  }
  return Name;
}

// Sets a driver-state field to a value no answer gives: all bytes A5h, a
// truth value turned over, a text no device sends.
void Unlikely(TDriverState& State, const TStateField& Field) {
  std::visit(
      [&](auto member) {
        auto& v = State.*member;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          v = !v;
        else if constexpr (std::is_integral_v<T>)
          v = static_cast<T>(0xA5A5A5A5A5A5A5A5ULL);
        else if constexpr (std::is_floating_point_v<T>)
          v = -12345.25;
        else if constexpr (std::is_same_v<T, std::string>)
          v = "\x7F?";
        else if constexpr (std::is_same_v<T, TECRDate>)
          v.Day = v.Month = v.Year = 0xA5;
        else if constexpr (std::is_same_v<T, TECRDateTime>)
          v.Day = v.Month = v.Year = v.Hour = v.Min = v.Sec = 0xA5;
      },
      Field.Member);
}

// Inputs a method needs for the device to take the call, always given as
// here: only what its row lists.
const std::map<std::string, std::map<std::string, OleVariant>> kGiven = {
    {"FNCheckItemBarcode",
     {{"BarCode", OleVariant("0104600000000001215abcde93dGhK")}, {"CheckItemMode", int32_t{0}}}},
    {"FNCheckItemBarcode2",
     {{"BarCode", OleVariant("0104600000000001215abcde93dGhK")}, {"CheckItemMode", int32_t{0}}}},
    // Cash enough for the receipt of 100 the last setting holds open.
    {"CloseCheck", {{"Summ1", OleVariant(200.0)}}},
    {"CloseCheckEx", {{"Summ1", OleVariant(200.0)}}},
    {"CloseCheckBel", {{"Summ1", OleVariant(200.0)}}},
    {"CloseCheckWithKPK", {{"Summ1", OleVariant(200.0)}}},
    {"FNCloseCheckEx", {{"Summ1", OleVariant(200.0)}}},
    // No FN's number known: the journal's file is found by the one read.
    {"DBFindDocument", {{"SerialNumber", OleVariant(std::string())}}},
    {"DBQueryDocumentsInSession", {{"SerialNumber", OleVariant(std::string())}}}};

// A field's value, of the part (a byte of a date-time record) a property
// names, as a number that changes with it (a text's hash); nullopt for a kind
// read through its property instead. Numbers, not texts: the test code is
// built without optimisation, and this runs for every field twice a call.
std::optional<uint64_t> FieldValue(const TDriverState& State, const TStateField& Field,
                                   const std::string& Part) {
  return std::visit(
      [&](auto member) -> std::optional<uint64_t> {
        const auto& v = State.*member;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_integral_v<T>) {
          return static_cast<uint64_t>(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          uint64_t bits = 0;
          std::memcpy(&bits, &v, sizeof v);
          return bits;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return std::hash<std::string>{}(v);
        } else if constexpr (std::is_same_v<T, TECRDateTime> || std::is_same_v<T, TECRDate>) {
          uint8_t bytes[6] = {v.Day, v.Month, v.Year};
          if constexpr (std::is_same_v<T, TECRDateTime>) {
            bytes[3] = v.Hour;
            bytes[4] = v.Min;
            bytes[5] = v.Sec;
          }
          static const char* const parts[] = {"Day", "Month", "Year", "Hour", "Min", "Sec"};
          for (size_t k = 0; k < 6; ++k)
            if (Part == parts[k]) return bytes[k];
          uint64_t all = 0;
          std::memcpy(&all, bytes, sizeof bytes);
          return all;
        } else {
          return std::nullopt;
        }
      },
      Field.Member);
}

struct TProperty {
  std::string Type;
  // The driver-state field its get reads, if one, and what that field held
  // right after each variant was put.
  const TStateField* Field = nullptr;
  std::string Part;
  std::optional<uint64_t> Put[2];
};

// The field a member's get reads ("field:NAME[.PART]", the get side of
// GET|PUT), or nullptr, and the part.
const TStateField* GetField(const std::string& Target, std::string& Part) {
  if (Target.rfind("field:", 0) != 0) return nullptr;
  const std::string get = Target.substr(6, Target.find('|') - 6);
  const size_t dot = get.find('.');
  Part = dot == std::string::npos ? "" : get.substr(dot + 1);
  return FindDriverStateField(get.substr(0, dot));
}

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
  // A property's value as text; a get that fails gives its failure.
  std::string Get(DISPID Id) {
    DISPPARAMS none;
    OleVariant v;
    const HRESULT hr =
        Object->Invoke(Id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    return hr == S_OK ? VarToStr(v) : "failed " + std::to_string(hr);
  }
  // Every readable property: those of a driver-state field read from the
  // field (reading them all through the object costs more than the calls).
  // With Fields, only those.
  std::vector<uint64_t> Snapshot(bool Fields) {
    std::vector<uint64_t> values(Readable.size());
    for (size_t k = 0; k < Readable.size(); ++k) {
      const TReadable& r = Readable[k];
      std::optional<uint64_t> value;
      if (r.Field) value = FieldValue(Host->GetDriver(), *r.Field, r.Part);
      if (!value && !Fields) value = std::hash<std::string>{}(Get(r.Id));
      values[k] = value.value_or(0);
    }
    Host->Log.clear();
    return values;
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
  // same device state. With Filled, the readable properties the call changed
  // are added to it (with Fields, only those of a driver-state field: the
  // others cost a call each); with Unlikely too, the read-only fields are
  // first put to a value no answer gives.
  std::vector<std::string> Sent(const std::string& Method, const std::set<std::string>& Other,
                                std::set<std::string>* Filled = nullptr, bool Fields = false,
                                bool Unlikely = false) {
    // A property whose field holds what the same put left there is not put
    // again: the puts cost more than the calls.
    for (auto& [name, p] : Writable) {
      const int variant = Other.count(name) ? 1 : 0;
      if (p.Field && p.Put[variant] &&
          FieldValue(Host->GetDriver(), *p.Field, p.Part) == p.Put[variant])
        continue;
      Put(name, Value(p.Type, variant));
      if (p.Field) p.Put[variant] = FieldValue(Host->GetDriver(), *p.Field, p.Part);
    }
    if (auto it = kGiven.find(Method); it != kGiven.end())
      for (const auto& [name, value] : it->second) Put(name, value);
    if (Unlikely)
      for (const TStateField* f : ReadOnly) ::Unlikely(Host->GetDriver(), *f);
    Emu.Device().WithState([&](velkor::emu::DeviceState& s) { s = Start; });
    Emu.Device().ClearReceived();
    std::vector<uint64_t> before;
    if (Filled) before = Snapshot(Fields);
    Result = Call(Method);
    if (Filled) {
      const auto after = Snapshot(Fields);
      for (size_t k = 0; k < Readable.size(); ++k)
        if (before[k] != after[k]) Filled->insert(Readable[k].Name);
    }
    std::vector<std::string> sent;
    for (const std::string& c : Emu.Device().Received()) sent.push_back(Hex(c));
    return sent;
  }

  velkor::emu::Emulator Emu;
  TEngineHost* Host;
  ComPtr<IVelkor49> Object;
  // The device's state and the password of a setting a method is called in.
  struct TSetup {
    velkor::emu::DeviceState State;
    int32_t Password;
  };
  void Use(const TSetup& Setup) {
    Start = Setup.State;
    Put("Password", Setup.Password);
  }

  int32_t Result = 0;
  std::map<std::string, TProperty> Writable;
  struct TReadable {
    std::string Name;
    DISPID Id;
    const TStateField* Field;  // the field its get reads, if one
    std::string Part;
  };
  std::vector<TReadable> Readable;
  // The fields of the properties that are read-only.
  std::vector<const TStateField*> ReadOnly;
  velkor::emu::DeviceState Start;
};

TEST_F(MethodReads, EveryRowListsWhatItsCommandReads) {
  // A check of the table, 24 s under the sanitizers for the puts of every
  // property; the engine's paths it runs are the other tests' there.
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "the normal build checks the rows";
  std::map<std::string, TProperty> properties;
  // Properties that read one field (Date and ECRDate, DocumentNumber and
  // OpenDocumentNumber): one of them named names the others.
  std::map<std::string, std::set<std::string>> sameField;
  std::ifstream table(VELKOR_MEMBER_TABLE);
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto c = Cells(line);
    if (c.size() < 12) continue;
    std::string part;
    const TStateField* field = GetField(c[8], part);
    if (c[8].rfind("field:", 0) == 0) {
      EXPECT_NE(field, nullptr) << c[8];
    }
    if (c[5] == "getput" || c[5] == "put") properties[c[2]] = {c[6], field, part, {}};
    const bool readable = c[5] == "get" || c[5] == "getput";
    if (readable && field) sameField[c[8].substr(6, c[8].find('|') - 6)].insert(c[2]);
    if (readable && c[6] != "variant") Readable.push_back({c[2], Id(c[2]), field, part});
    if (c[5] == "get" && field &&
        std::find(ReadOnly.begin(), ReadOnly.end(), field) == ReadOnly.end())
      ReadOnly.push_back(field);
  }
  std::vector<std::pair<std::string, std::set<std::string>>> rows;
  std::ifstream io(VELKOR_METHOD_IO);
  for (std::string line; std::getline(io, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string method;
    std::getline(in, method, '\t');
    std::set<std::string> listed;
    for (std::string m; in >> m;) listed.insert(m);
    rows.emplace_back(method, listed);
  }
  ASSERT_GT(rows.size(), 150u);
  // Every writable property, named anywhere or not: one a row leaves out is
  // varied too. A form of another (BarcodeHex of BarCode) is put through
  // that one.
  std::set<std::string> readableNames;
  for (const TReadable& r : Readable) readableNames.insert(r.Name);
  for (const auto& [n, p] : properties)
    if (!kKept.count(n) && p.Type != "variant" && Shown(n, readableNames) == n) Writable[n] = p;
  ASSERT_GT(Writable.size(), 500u);
  // A ware in the base for the ware commands to find.
  Emu.Device().WithState([](velkor::emu::DeviceState& s) { s.wares.wares[1].name = "W"; });
  // Each method is called in the first of these settings the device takes
  // it in, else in the last: the shift closed, with the system
  // administrator's password; the shift open and a receipt open, with the
  // administrator's (the system administrator sells nothing).
  std::vector<TSetup> setups = {{Emu.Device().State(), 30}};
  Put("Password", int32_t{29});
  EXPECT_EQ(Call("OpenSession"), 0);
  // Cash in the drawer for a withdrawal.
  Put("Summ1", 1000.0);
  EXPECT_EQ(Call("CashIncome"), 0);
  setups.push_back({Emu.Device().State(), 29});
  Put("Quantity", 1.0);
  Put("Price", 100.0);
  Put("Department", int32_t{1});
  Put("StringForPrinting", OleVariant(std::string("W")));
  EXPECT_EQ(Call("Sale"), 0);
  setups.push_back({Emu.Device().State(), 29});

  std::set<std::string> readable;
  for (const TReadable& r : Readable) readable.insert(r.Name);
  // A property that shows another changes when that one does: only the
  // other is read.
  std::erase_if(Readable, [&](const TReadable& r) { return Shown(r.Name, readable) != r.Name; });
  std::map<std::string, std::set<std::string>> aliases;
  for (const auto& [field, names] : sameField)
    for (const std::string& n : names) aliases[n].insert(names.begin(), names.end());
  ASSERT_GT(ReadOnly.size(), 150u);

  int judged = 0;
  int outputs = 0;
  for (const auto& [method, listed] : rows) {
    if (kNotCalled.count(method)) continue;
    SCOPED_TRACE(method);
    std::set<std::string> other;
    for (const auto& [name, p] : Writable)
      if (!listed.count(name)) other.insert(name);
    for (const auto& [name, value] :
         kGiven.count(method) ? kGiven.at(method) : decltype(kGiven)::mapped_type{})
      EXPECT_TRUE(listed.count(name)) << name;
    // The setting, and what the engine learns of the device once.
    for (size_t setup = 0; setup < setups.size(); ++setup) {
      Use(setups[setup]);
      Sent(method, {});
      if (Result == 0) break;
    }
    // Each writable property before the call at one value in one call and
    // another in the next, the read-only ones at a value no answer gives:
    // whatever the call fills differs from what stood before in one of them.
    std::set<std::string> filled;
    const auto first = Sent(method, {}, &filled);
    const auto changed = Sent(method, other, &filled, true);
    // A read-only field the engine reads could change what the call does:
    // what it filled counts only if it sent what it sent before, and then
    // the call is the one that shows whether the method sends the same
    // twice.
    std::set<std::string> filledUnlikely;
    auto again = Sent(method, {}, &filledUnlikely, true, true);
    if (again == first)
      filled.insert(filledUnlikely.begin(), filledUnlikely.end());
    else
      again = Sent(method, {});
    std::string unlisted;
    for (const std::string& name : filled) {
      const std::string shown = Shown(name, readable);
      if (!kEveryCall.count(shown)) ++outputs;
      bool named = kEveryCall.count(shown) > 0;
      for (const std::string& n : aliases.count(shown) ? aliases[shown] : std::set{shown})
        named = named || listed.count(n);
      if (!named) unlisted += " " + name;
    }
    if (!unlisted.empty() && !kPutsBack.count(method))
      ADD_FAILURE() << method << " fills" << unlisted << ", which its row does not list";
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
  // The answers were seen: what the calls filled, over every row.
  EXPECT_GT(outputs, 400);
}

}  // namespace
