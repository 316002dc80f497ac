// The 1C add-ins as the 1C platform meets them: registered by velkor-regsvr,
// created in another process by ProgID, and every member of onec/addins.tsv
// reached through ILanguageExtender by each of its names.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/TextCase.h"
#include "library/tests/RegistrationTestSupport.h"
#include "library/tests/ScriptTestSupport.h"
#include "platform/com/AddIn1CInterface.h"
#include "platform/com/ComObj.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::KeyExists;
using librarytest::Regsvr;
using librarytest::Value;

// Checks the registered 1C add-ins against two tab-separated tables, one of classes and one of
// members. Classes and Rows turn ReadTable's cells into records, and ProgIDOf and Create turn a
// class record into a live object reached through the registry. For that reason the tests that
// create add-ins run Regsvr first. One test also creates the objects in a child process, and the
// later ones look members up by name and call them through ILanguageExtender.
std::vector<std::vector<std::string>> ReadTable(const std::string& Path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(Path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream s(line);
    // An empty cell between two tabs is kept, but getline yields nothing after a final tab, so a
    // row ending in an empty cell comes out one cell short. The at() calls of Classes and Rows
    // then throw instead of reading past the end.
    for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// One row of the class table. Interface is the key that joins it to the member rows, and Members
// is how many of those rows there must be.
struct TAddinClass {
  std::string Interface, Coclass, Clsid, Help;
  size_t Members = 0;
};

// One row of the member table. Rus is empty for a member without a Russian name. Kind is "method"
// for methods, while for properties "get" means read only, "put" write only and other text both.
struct TAddinRow {
  std::string Interface, Name, Rus, Kind, Type;
  int Slot = 0;
  int DispId = 0;
  int InParams = 0;
};

// Help is stored in the table between quotes, and the substr drops its first and last characters.
// A missing column or a Members cell that is no number throws, which fails the test that asked.
std::vector<TAddinClass> Classes() {
  std::vector<TAddinClass> out;
  for (const auto& c : ReadTable(VELKOR_ADDIN_CLASSES_TSV))
    out.push_back(
        {c.at(0), c.at(2), c.at(3), c.at(4).substr(1, c.at(4).size() - 2), std::stoul(c.at(5))});
  return out;
}

std::vector<TAddinRow> Rows() {
  std::vector<TAddinRow> out;
  for (const auto& c : ReadTable(VELKOR_ADDINS_TSV)) {
    TAddinRow r{c.at(0), c.at(2), c.at(3).substr(1, c.at(3).size() - 2), c.at(5), c.at(6)};
    // stoi reads decimal here, so the table has to hold 203 for the dispatch id 0xCB; the text
    // "0xCB" would stop at the x and give 0.
    r.Slot = std::stoi(c.at(1));
    r.DispId = std::stoi(c.at(4));
    // A lone "-" stands for no parameters. Otherwise the cell is a comma-separated list, and the
    // entries marked ":retval" are left out because 1C receives that value as the call's result: a
    // list of three with one retval gives 2. Out parameters still count.
    if (c.at(7) != "-") {
      std::stringstream s(c.at(7));
      for (std::string p; std::getline(s, p, ',');)
        if (p.find(":retval") == std::string::npos) ++r.InParams;
    }
    out.push_back(r);
  }
  return out;
}

std::string ProgIDOf(const TAddinClass& C) {
  return "Addin." + C.Coclass;
}

// Answers null both when the ProgID is not registered and when the object cannot be made, so
// callers test the pointer before use. The in-process context loads the library into the calling
// process.
ComPtr<ILanguageExtender> Create(const std::string& ProgID) {
  CLSID clsid;
  if (CLSIDFromProgID(ProgID, &clsid) != S_OK) return nullptr;
  ComPtr<ILanguageExtender> ext;
  if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILanguageExtender,
                       ext.PutVoid()) != S_OK)
    return nullptr;
  return ext;
}

// Creates the add-in of args[0] by ProgID in this other process; 0, or the
// step that failed.
VELKOR_CHILD(CreateAddin) {
  ComPtr<ILanguageExtender> ext = Create(args.at(0));
  if (!ext) return 10;
  std::string name;
  // args[1] is the bare coclass, so the extension name has to come without the "Addin." that
  // args[0] starts with.
  if (ext->RegisterExtensionAs(&name) != S_OK || name != args.at(1)) return 11;
  ComPtr<IInitDone> init;
  if (ext->QueryInterface(IID_IInitDone, init.PutVoid()) != S_OK) return 12;
  ComPtr<IDispatch> dispatch;
  if (ext->QueryInterface(IID_IDispatch, dispatch.PutVoid()) != S_OK) return 13;
  return init->Done() == S_OK ? 0 : 14;
}

// Walks one full cycle: register, compare each class's keys with its table row, create it in a
// child process, unregister, and see that the CLSID and ProgID keys are gone. The class list is
// read once, so the keys looked for at the end are those seen at the start.
TEST(AddinLibrary, BothAddinsRegisterAreMadeElsewhereByProgIDAndUnregister) {
  ASSERT_EQ(Regsvr({}), 0);
  const std::vector<TAddinClass> classes = Classes();
  // With an empty table the loops below would check nothing and the test would pass.
  ASSERT_GE(classes.size(), 2u);
  for (const TAddinClass& c : classes) {
    const std::string key = "CLSID\\" + c.Clsid;
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key), c.Help);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\InprocServer32"), VELKOR_LIBRARY);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\ProgID"), ProgIDOf(c));
    // Invisible at run time, on top of the control factory's own bits.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\MiscStatus\\1"), std::to_string(0x400 | 0x20191));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key + "\\Verb\\0")) << "no verbs";
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ProgIDOf(c) + "\\Clsid"), c.Clsid);
    // The child has only the registry to go by, so this has to run before the library is
    // unregistered. A nonzero answer is the number of the step that failed in CreateAddin.
    EXPECT_EQ(velkor::testing::RunChild("CreateAddin", {ProgIDOf(c), c.Coclass}), 0) << c.Coclass;
  }
  ASSERT_EQ(Regsvr({"/u"}), 0);
  for (const TAddinClass& c : classes) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + c.Clsid)) << c.Coclass;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgIDOf(c))) << c.Coclass;
  }
}

// The table itself: the places the host relies on.
TEST(AddinLibrary, TheTableHoldsTheInterfacesAsGiven) {
  std::map<std::string, std::vector<TAddinRow>> byInterface;
  for (const TAddinRow& r : Rows()) byInterface[r.Interface].push_back(r);
  // operator[] makes an empty list for an interface that has no rows, so a missing interface shows
  // up as 0 against Members.
  for (const TAddinClass& c : Classes()) EXPECT_EQ(byInterface[c.Interface].size(), c.Members);
  const auto& v10 = byInterface["IVelkor1C"];
  // The size is asserted because indexes 12 and 21 are read next; 21 is the last of the 22 rows.
  ASSERT_EQ(v10.size(), 22u);
  EXPECT_EQ(v10[12].Name, "Open");
  // Slots in the table run one ahead of the vector index here: index 12 holds slot 13.
  EXPECT_EQ(v10[12].Slot, 13);
  EXPECT_EQ(v10[12].DispId, 0xCB);
  EXPECT_EQ(v10[12].Rus, "Подключить");
  EXPECT_EQ(v10[21].Rus, "ТипОплаты4");
  const auto& v11 = byInterface["IVelkor1C11"];
  ASSERT_EQ(v11.size(), 27u);
  // The ids 0xC9 to 0xE3 are 201 to 227, which is 27 values, one for each of the 27 rows.
  EXPECT_EQ(v11.front().DispId, 0xC9);
  EXPECT_EQ(v11.back().DispId, 0xE3);
  EXPECT_EQ(v11.back().Rus, "УправлениеУстройствомХекс");
  EXPECT_EQ(v11[21].Name, "SetLang");
  // An empty Russian name is valid data.
  EXPECT_EQ(v11[21].Rus, "");
}

// The three spellings 1C may use for a name.
std::vector<std::string> Spellings(const std::string& Name) {
  std::string mixed = velkor::LowerCase(Name);
  // Upper-case every other letter (one UTF-8 character at a time).
  std::string out;
  bool up = true;
  for (size_t i = 0; i < mixed.size();) {
    // A byte with the high bit set is taken as the start of a two-byte character, which holds for
    // Cyrillic in UTF-8. Names with longer characters would be cut in the middle.
    size_t len = (static_cast<unsigned char>(mixed[i]) & 0x80) ? 2 : 1;
    std::string ch = mixed.substr(i, len);
    // The first character is raised, the second left lower, and so on: "Open" becomes "OpEn".
    out += up ? velkor::UpperCase(ch) : ch;
    up = !up;
    i += len;
  }
  return {velkor::UpperCase(Name), velkor::LowerCase(Name), out};
}

// Compares each add-in with its table rows in both directions: each row has to be found under all
// its spellings, and the totals at the end catch members the add-in has but the table lacks.
TEST(AddinLibrary, EveryMemberIsFoundByEachOfItsNamesInAnyCase) {
  ASSERT_EQ(Regsvr({}), 0);
  const std::vector<TAddinRow> rows = Rows();
  for (const TAddinClass& c : Classes()) {
    SCOPED_TRACE(c.Coclass);
    ComPtr<ILanguageExtender> ext = Create(ProgIDOf(c));
    ASSERT_TRUE(ext);
    int32_t props = 0, methods = 0;
    ext->GetNProps(&props);
    ext->GetNMethods(&methods);
    int32_t wantProps = 0, wantMethods = 0;
    for (const TAddinRow& r : rows) {
      if (r.Interface != c.Interface) continue;
      SCOPED_TRACE(r.Name);
      std::vector<std::string> names = Spellings(r.Name);
      if (!r.Rus.empty())
        for (const std::string& n : Spellings(r.Rus)) names.push_back(n);
      if (r.Kind == "method") {
        ++wantMethods;
        int32_t index = -1;
        // The index found for the English name is the reference for the other spellings and for
        // the queries below, so the test stops if there is none.
        ASSERT_EQ(ext->FindMethod(r.Name, &index), S_OK);
        for (const std::string& n : names) {
          // Starts at -2, which differs from the initial -1 of index, so a lookup that leaves its
          // out value alone cannot pass as a match.
          int32_t again = -2;
          EXPECT_EQ(ext->FindMethod(n, &again), S_OK) << n;
          EXPECT_EQ(again, index) << n;
        }
        int32_t count = -1, ret = -1;
        ext->GetNParams(index, &count);
        EXPECT_EQ(count, r.InParams);
        ext->HasRetVal(index, &ret);
        EXPECT_EQ(ret, r.Type == "void" ? 0 : 1);
        std::string eng, rus;
        // Language 0 asks for the English name and 1 for the Russian one, which has to be empty
        // when the table gives none.
        ext->GetMethodName(index, 0, &eng);
        ext->GetMethodName(index, 1, &rus);
        EXPECT_EQ(eng, r.Name);
        EXPECT_EQ(rus, r.Rus);
      } else {
        ++wantProps;
        int32_t index = -1;
        ASSERT_EQ(ext->FindProp(r.Name, &index), S_OK);
        for (const std::string& n : names) {
          int32_t again = -2;
          EXPECT_EQ(ext->FindProp(n, &again), S_OK) << n;
          EXPECT_EQ(again, index) << n;
        }
        int32_t readable = 0, writable = 0;
        ext->IsPropReadable(index, &readable);
        ext->IsPropWritable(index, &writable);
        // A "get" row has to be readable and not writable, a "put" row the reverse, and a row of
        // another kind both.
        EXPECT_EQ(readable, r.Kind != "put");
        EXPECT_EQ(writable, r.Kind != "get");
      }
    }
    EXPECT_EQ(methods, wantMethods);
    EXPECT_EQ(props, wantProps);
  }
}

// Calls a method by name with the elements given; the array holds what the
// member wrote back.
HRESULT Call(ILanguageExtender* Ext, const std::string& Name, std::vector<OleVariant>& Args,
             OleVariant* Result) {
  // The index is looked up on each call, so an unknown name returns before an array is built.
  int32_t index = -1;
  if (Ext->FindMethod(Name, &index) != S_OK) return DISP_E_MEMBERNOTFOUND;
  SafeArray array(VT_VARIANT, static_cast<uint32_t>(Args.size()));
  for (size_t i = 0; i < Args.size(); ++i)
    *static_cast<OleVariant*>(array.ElementPtr(static_cast<int32_t>(i))) = Args[i];
  SafeArray* p = &array;
  // A null Result selects the procedure form. The array is passed by the address of a pointer to
  // it, as the interface takes it.
  HRESULT hr = Result ? Ext->CallAsFunc(index, Result, &p) : Ext->CallAsProc(index, &p);
  // Copied back whatever hr is, so the caller's Args hold the array's contents after a failed call
  // too.
  for (size_t i = 0; i < Args.size(); ++i)
    Args[i] = *static_cast<OleVariant*>(array.ElementPtr(static_cast<int32_t>(i)));
  return hr;
}

// Covers the conversions at the add-in's border: out places of a different type get overwritten,
// and whole numbers are accepted as double or integer whichever the member declares.
TEST(AddinLibrary, OutPlacesComeBackFilledAndNumbersAreTakenInEitherForm) {
  ASSERT_EQ(Regsvr({}), 0);
  ComPtr<ILanguageExtender> ext = Create("Addin.Velkor1C11");
  ASSERT_TRUE(ext);
  // Empty places and places that hold a string, for text, number and
  // Boolean outs alike.
  for (const OleVariant& place : {OleVariant(), OleVariant(std::string("x"))}) {
    // The method has seven out places, so one vector of seven equal values serves them all; it is
    // built anew for each kind of place.
    std::vector<OleVariant> args(7, place);
    OleVariant res;
    ASSERT_EQ(Call(ext.Get(), "ПолучитьОписание", args, &res), S_OK);
    EXPECT_TRUE(res.AsBool());
    EXPECT_EQ(VarToStr(args[0]), "Ostvel");
    EXPECT_EQ(VarToStr(args[2]), "ФискальныйРегистратор");
    EXPECT_EQ(args[3].AsInteger(), 1005);
    EXPECT_TRUE(args[4].AsBool());
    EXPECT_TRUE(args[5].AsBool());
    EXPECT_FALSE(VarToStr(args[6]).empty());
  }
  // A whole number as a double where an integer goes.
  std::vector<OleVariant> lang{OleVariant(0.0)};
  EXPECT_EQ(Call(ext.Get(), "SetLang", lang, nullptr), S_OK);

  // An integer where a double goes.
  ComPtr<ILanguageExtender> v10 = Create("Addin.Velkor1C");
  ASSERT_TRUE(v10);
  int32_t prop = -1;
  ASSERT_EQ(v10->FindProp("ТипОплаты4", &prop), S_OK);
  OleVariant value;
  ASSERT_EQ(v10->GetPropVal(prop, &value), S_OK);
  EXPECT_EQ(value.AsDouble(), 0.0);
  OleVariant whole(int32_t{150});
  // The integer 150 goes in and has to read back as the double 150.0, after the initial 0.0 was
  // seen above.
  ASSERT_EQ(v10->SetPropVal(prop, &whole), S_OK);
  ASSERT_EQ(v10->GetPropVal(prop, &value), S_OK);
  EXPECT_EQ(value.AsDouble(), 150.0);
}

}  // namespace
