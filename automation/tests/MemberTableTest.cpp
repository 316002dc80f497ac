// The member table checks itself: the generated interfaces against the counts,
// identifiers and dispids the interfaces are published with, and every
// plain-field target against the driver state.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "automation/VelkorAddinLists.h"
#include "automation/VelkorInterfaces.h"
#include "automation/VelkorMemberRows.h"
#include "foundation/DriverState.h"
#include "platform/com/Guid.h"
#include "platform/testing/TestPaths.h"

namespace {

using velkor::automation::MemberRows;
using velkor::automation::TMemberRow;
using velkor::com::TTypeInfo;

// What one interface of the chain must look like when its type information is read back. The
// numbers cover only the entries the interface adds, never the inherited ones, so Slots equals
// Methods plus Properties plus ReadWrite: for IVelkor, 151 + 328 + 233 = 712.
struct TInterfaceFacts {
  const char* Name;
  const char* Iid;
  TTypeInfo* Info;
  TTypeInfo* Base;  // nullptr for the first of the chain
  int Slots;        // vtable entries of its own
  int Methods;
  // Counted by get entries. ReadWrite counts the put entries, so a writable property adds one to
  // both and takes two slots.
  int Properties;
  int ReadWrite;
  // The lowest and highest dispid among the interface's own entries. The range may have gaps and
  // need not follow the chain: IVelkor10 spreads three properties over 514 to 532, and IVelkor8
  // starts at 511 although IVelkor7 before it ends at 530.
  int MinDispId;
  int MaxDispId;
};

// Gives a pointer where TypeInfo() gives a reference, so that a row can hold nullptr as the base
// of the first interface.
template <class I>
TTypeInfo* InfoOf() {
  return &I::TypeInfo();
}

// The published face of every interface of the chain.
std::vector<TInterfaceFacts> Chain() {
  // Oldest first, and each row's Base is the Info of the row before. The base has to be spelled
  // out because the numbers have holes: IVelkor6 follows IVelkor4, and IVelkor44 follows
  // IVelkor14.
  return {
      {"IVelkor", "{9EC8A321-CC93-4F9F-8AED-456AF8DFA76E}", InfoOf<IVelkor>(), nullptr, 712, 151,
       328, 233, 1, 483},
      {"IVelkor2", "{842CEA67-BCCF-4FB4-83E7-04B6D4B9B721}", InfoOf<IVelkor2>(), InfoOf<IVelkor>(),
       21, 8, 10, 3, 484, 502},
      {"IVelkor3", "{DF8636EE-AC9D-46E1-A3A4-34AA4D1347C9}", InfoOf<IVelkor3>(), InfoOf<IVelkor2>(),
       8, 6, 1, 1, 503, 509},
      {"IVelkor4", "{5CDB8D79-C668-408A-ACAC-6F3C22F1F559}", InfoOf<IVelkor4>(), InfoOf<IVelkor3>(),
       2, 0, 1, 1, 510, 510},
      {"IVelkor6", "{0AD30AA2-E451-43CB-A391-5778F49070A6}", InfoOf<IVelkor6>(), InfoOf<IVelkor4>(),
       12, 2, 5, 5, 515, 521},
      {"IVelkor7", "{7A9886AF-09B9-44CF-8E28-8F8C8F538B68}", InfoOf<IVelkor7>(), InfoOf<IVelkor6>(),
       17, 1, 8, 8, 522, 530},
      {"IVelkor8", "{7D563883-DD41-4694-90DD-72B141E695A3}", InfoOf<IVelkor8>(), InfoOf<IVelkor7>(),
       4, 0, 2, 2, 511, 512},
      {"IVelkor9", "{BC6D4429-ACEE-4DCF-995F-255628B7093D}", InfoOf<IVelkor9>(), InfoOf<IVelkor8>(),
       2, 0, 1, 1, 513, 513},
      {"IVelkor10", "{E8E06817-D02A-4A14-98AF-1CCBCDC46A2D}", InfoOf<IVelkor10>(),
       InfoOf<IVelkor9>(), 6, 0, 3, 3, 514, 532},
      {"IVelkor11", "{FDF2DD09-E065-47C4-A914-2BA23D4CBB38}", InfoOf<IVelkor11>(),
       InfoOf<IVelkor10>(), 18, 6, 7, 5, 533, 546},
      {"IVelkor12", "{9E5D3B52-76CF-420B-BD0E-BCA101EE5E07}", InfoOf<IVelkor12>(),
       InfoOf<IVelkor11>(), 6, 4, 2, 0, 547, 552},
      {"IVelkor13", "{ED4AE924-1042-406E-BD5F-8645AD32A27C}", InfoOf<IVelkor13>(),
       InfoOf<IVelkor12>(), 2, 0, 1, 1, 545, 545},
      {"IVelkor14", "{012ADC53-46CD-46B1-B956-C2857266420E}", InfoOf<IVelkor14>(),
       InfoOf<IVelkor13>(), 5, 1, 2, 2, 553, 555},
      {"IVelkor44", "{2B287AF7-EA93-4D83-B23B-D17ECF7336E4}", InfoOf<IVelkor44>(),
       InfoOf<IVelkor14>(), 65, 10, 41, 14, 556, 606},
      {"IVelkor45", "{0E9BE5A0-BA89-4868-862E-8690537277A0}", InfoOf<IVelkor45>(),
       InfoOf<IVelkor44>(), 23, 7, 8, 8, 607, 621},
      {"IVelkor46", "{59AA6CBF-CE9B-4535-8E1D-A73A7389EDF8}", InfoOf<IVelkor46>(),
       InfoOf<IVelkor45>(), 4, 2, 1, 1, 622, 624},
      {"IVelkor47", "{044B0814-6A76-47B9-B484-49CADAECA27F}", InfoOf<IVelkor47>(),
       InfoOf<IVelkor46>(), 37, 8, 16, 13, 625, 648},
      {"IVelkor48", "{8DD33FA9-859C-4866-A261-920A2ABB158E}", InfoOf<IVelkor48>(),
       InfoOf<IVelkor47>(), 803, 201, 334, 268, 0x289, 0x95E},
      {"IVelkor49", "{B0EB7D44-4EE2-4566-B555-92427B93E4B4}", InfoOf<IVelkor49>(),
       InfoOf<IVelkor48>(), 147, 28, 63, 56, 0x95F, 0x9B9},
  };
}

// Takes each interface's member list apart at the length of its base's list: the front part must
// be the base's own entries, and the rest is counted by kind and compared with the row of Chain().
TEST(MemberTable, EveryInterfaceHasItsPublishedCountsIdentifierAndDispidRange) {
  for (const TInterfaceFacts& f : Chain()) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(f.Info->Name(), f.Name);
    EXPECT_EQ(GUIDToString(f.Info->Guid()), f.Iid);
    // Count() includes what is inherited, so the base's count is also the index of the first entry
    // of its own. IVelkor has 712 entries in all, so those of IVelkor2 run from 712 to 732.
    const size_t first = f.Base ? f.Base->Count() : 0;
    // The older interface's entries come first, unchanged: its vtable is a prefix.
    ASSERT_GE(f.Info->Count(), first);
    // Compares addresses, not contents: both type informations must hand out the very same member
    // objects, so an equal copy would fail here.
    for (size_t i = 0; i < first; ++i) ASSERT_EQ(&f.Info->Member(i), &f.Base->Member(i));
    int methods = 0, gets = 0, puts = 0;
    // Starting from the opposite extremes lets the first entry set both bounds. A put repeats the
    // dispid of its get and so moves neither.
    int lo = INT32_MAX, hi = INT32_MIN;
    for (size_t i = first; i < f.Info->Count(); ++i) {
      const auto& m = f.Info->Member(i);
      methods += m.Kind == INVOKE_FUNC;
      gets += m.Kind == INVOKE_PROPERTYGET;
      puts += m.Kind == INVOKE_PROPERTYPUT;
      lo = std::min(lo, m.DispId);
      hi = std::max(hi, m.DispId);
    }
    // Checked apart from the three kinds below, so an entry of some other kind would show up as a
    // difference between this count and their sum.
    EXPECT_EQ(static_cast<int>(f.Info->Count() - first), f.Slots);
    EXPECT_EQ(methods, f.Methods);
    EXPECT_EQ(gets, f.Properties);
    EXPECT_EQ(puts, f.ReadWrite);
    EXPECT_EQ(lo, f.MinDispId);
    EXPECT_EQ(hi, f.MaxDispId);
  }
}

// Both checks are made by the compiler when the template is instantiated, so a broken link stops
// the build and the call itself does nothing at run time. The name passed in is not used.
template <class I, class B>
void ExpectPrefix(const char*) {
  // True for a distant ancestor too, as IVelkor is for IVelkor49. The comparison with I::Base on
  // the next line is what pins the direct predecessor.
  static_assert(std::is_base_of_v<B, I>);
  static_assert(std::is_same_v<typename I::Base, B>);
}

// A new interface at the end of the chain needs its own line here as well as a row in Chain();
// neither list is derived from the other.
TEST(MemberTable, EachInterfaceDerivesTheOneBeforeIt) {
  ExpectPrefix<IVelkor, IDispatch>("IVelkor");
  ExpectPrefix<IVelkor2, IVelkor>("IVelkor2");
  ExpectPrefix<IVelkor3, IVelkor2>("IVelkor3");
  ExpectPrefix<IVelkor4, IVelkor3>("IVelkor4");
  ExpectPrefix<IVelkor6, IVelkor4>("IVelkor6");
  ExpectPrefix<IVelkor7, IVelkor6>("IVelkor7");
  ExpectPrefix<IVelkor8, IVelkor7>("IVelkor8");
  ExpectPrefix<IVelkor9, IVelkor8>("IVelkor9");
  ExpectPrefix<IVelkor10, IVelkor9>("IVelkor10");
  ExpectPrefix<IVelkor11, IVelkor10>("IVelkor11");
  ExpectPrefix<IVelkor12, IVelkor11>("IVelkor12");
  ExpectPrefix<IVelkor13, IVelkor12>("IVelkor13");
  ExpectPrefix<IVelkor14, IVelkor13>("IVelkor14");
  ExpectPrefix<IVelkor44, IVelkor14>("IVelkor44");
  ExpectPrefix<IVelkor45, IVelkor44>("IVelkor45");
  ExpectPrefix<IVelkor46, IVelkor45>("IVelkor46");
  ExpectPrefix<IVelkor47, IVelkor46>("IVelkor47");
  ExpectPrefix<IVelkor48, IVelkor47>("IVelkor48");
  ExpectPrefix<IVelkor49, IVelkor48>("IVelkor49");
  EXPECT_EQ(GUIDToString(IID_ITableWriter), "{357434E1-1ECA-4C98-B8DA-DD1A46F69825}");
  static_assert(std::is_same_v<ITableWriter::Base, IUnknown>);
}

// Walks the newest interface, whose list holds the whole chain, and checks the pairing both ways:
// one name per dispid and one dispid per name. Names are compared as FoldName gives them, so two
// spellings that fold alike count as one name.
TEST(MemberTable, DispidsAndNamesAreUniqueAlongTheChain) {
  TTypeInfo& info = IVelkor49::TypeInfo();
  std::map<DISPID, std::set<std::string>> names;
  std::map<DISPID, int> entries;
  std::map<std::string, DISPID> byName;
  for (size_t i = 0; i < info.Count(); ++i) {
    const auto& m = info.Member(i);
    names[m.DispId].insert(velkor::com::FoldName(m.Name));
    ++entries[m.DispId];
    // emplace keeps the first dispid seen for a name. The put entry of a property finds its name
    // already there and passes because the dispid is the same; a second member under that name
    // with another dispid fails.
    auto [it, fresh] = byName.emplace(velkor::com::FoldName(m.Name), m.DispId);
    EXPECT_TRUE(fresh || it->second == m.DispId) << m.Name;
  }
  // Two entries for one dispid are a property's get and put; a third would belong to something
  // else. The size checked below is the sum of the rows in Chain(): 435 methods and 834 properties
  // make 1269 members, although the list has 1894 entries.
  for (const auto& [id, set] : names) {
    EXPECT_EQ(set.size(), 1u) << "dispid " << id << " is shared by two members";
    EXPECT_LE(entries[id], 2) << "dispid " << id;
  }
  // Every member, each property once.
  EXPECT_EQ(names.size(), 1269u);
}

// Looks at the name in three places: the help string of each type information entry, the RusName
// of each table row, and what GetDocumentation answers for a dispid.
TEST(MemberTable, EveryMemberCarriesItsRussianNameAsWritten) {
  TTypeInfo& info = IVelkor49::TypeInfo();
  // Two properties give their name on the put entry alone; the member's help
  // string, which the 1C lists read, is still the name.
  const std::set<std::string_view> putOnly = {"InputDataHex", "OutputDataHex"};
  for (size_t i = 0; i < info.Count(); ++i) {
    const auto& m = info.Member(i);
    // Only the get entry of the two properties is expected to be empty. Their put entry falls to
    // the other branch and must carry the name.
    if (m.Kind == INVOKE_PROPERTYGET && putOnly.count(m.Name))
      EXPECT_STREQ(m.HelpString, "") << m.Name;
    else
      EXPECT_STRNE(m.HelpString, "") << m.Name;
  }
  for (const TMemberRow& r : MemberRows()) EXPECT_STRNE(r.RusName, "") << r.Name;

  struct {
    const char* Name;
    const char* Rus;
  } const kCases[] = {
      {"AddLD", "ДобавитьЛУ"},
      {"ExportTables", "ЭкспортироватьТаблицы "},     // the trailing blank is the name's own
      {"PrintBarcodeLine", "ПечатьШтрихrодаЛинией"},  // a Latin r in the middle
      {"EmergencyStopCode", "КодАврийнойОстановки"},
      {"IsFM24HoursOver", "24ЧасаВФПКончились"},
      {"WaitPrintingTime", "WaitPrintingTime"},
      {"InputDataHex", "ВходныеДанныеХекс"},
      {"OutputDataHex", "ВыходныеДанныеХекс"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    DISPID id = info.FindName(c.Name);
    ASSERT_NE(id, DISPID_UNKNOWN);
    std::string doc;
    // Asks by dispid, which get and put share. For InputDataHex and OutputDataHex the answer must
    // therefore look past the empty string on the get entry.
    ASSERT_EQ(info.GetDocumentation(id, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(doc, c.Rus);
  }
}

// The two spellings of JournalEnabled show that the lookup ignores case. A name that is not there
// gives DISPID_UNKNOWN instead of some neighbouring member.
TEST(MemberTable, LateBoundNamesReachTheirDispids) {
  struct {
    const char* Name;
    DISPID Id;
  } const kCases[] = {
      {"JournalEnabled", 0x28F}, {"journalenabled", 0x28F},        {"KPKFont", 354},
      {"StringNumber", 11},      {"SerialNumberAsInteger", 0x2A2}, {"INNAsInteger", 0x2A1},
      {"Connect2", 480},         {"FNPiotDecryptData", 0x9B9},     {"Beep", 2},
  };
  TTypeInfo& info = IVelkor49::TypeInfo();
  for (const auto& c : kCases) EXPECT_EQ(info.FindName(c.Name), c.Id) << c.Name;
  EXPECT_EQ(info.FindName("NoSuchMember"), DISPID_UNKNOWN);
}

TEST(MemberTable, DeclarationOrderFollowsTheTableNotTheDispids) {
  // The few members that stand out of dispid order keep their slots.
  TTypeInfo& info = IVelkor49::TypeInfo();
  // Position of the first entry with this name, which for a property is its get, or -1 when the
  // name is missing. The comparison is exact, so the pairs below must use the declared spelling.
  auto slot = [&](std::string_view name) {
    for (size_t i = 0; i < info.Count(); ++i)
      if (info.Member(i).Name == name) return static_cast<int>(i);
    return -1;
  };
  struct {
    const char* Before;
    const char* After;
  } const kPairs[] = {
      {"SlipEqualStringIntervals", "KPKFont"},
      {"InfoType", "StringNumber"},
      {"LineDataHex", "SerialNumberAsInteger"},
      {"SerialNumberAsInteger", "INNAsInteger"},
      {"GetQuantityFactor", "ReadDeviceMetrics"},
      {"ReadDeviceMetrics", "ReadEcrStatus"},
      {"FNDeclineMarkingCode", "ItemNameLength"},
      {"OFDReadTimeout", "AutoEoD"},
      {"FNBeginRegistrationReport", "FNBuildRegistrationReport"},
  };
  // Each pair must be direct neighbours in the vtable. Callers bound early reach a member by its
  // slot, so moving a row in the table breaks them even when every dispid stays the same.
  for (const auto& p : kPairs) {
    int a = slot(p.Before), b = slot(p.After);
    ASSERT_GE(a, 0) << p.Before;
    ASSERT_GE(b, 0) << p.After;
    // A property takes two entries (get, then put).
    const int width = info.Member(a).Kind == INVOKE_PROPERTYGET &&
                              a + 1 < static_cast<int>(info.Count()) &&
                              info.Member(a + 1).Kind == INVOKE_PROPERTYPUT
                          ? 2
                          : 1;
    // The width skips the put of the first member. If it is a writable property with its get at
    // slot 10, its put is at 11 and the next member must be at 12; for a method or a read-only
    // property the next one is at 11.
    EXPECT_EQ(b, a + width) << p.Before << " -> " << p.After;
  }
}

// Which field kinds a plain-field target may have, by conversion and type.
bool KindFits(std::string_view conv, std::string_view type, TStateFieldKind k) {
  using K = TStateFieldKind;
  // A plain copy changes nothing on the way, so the field must already have the member's type. The
  // named types are tried first, which leaves the test for a leading T to the enumerations; these
  // are stored as 32-bit integers of either sign.
  if (conv == "copy") {
    if (type == "int" || type == "vtint") return k == K::Int32;
    if (type == "uint") return k == K::UInt32;
    if (type == "currency") return k == K::Currency;
    if (type == "double") return k == K::Double;
    if (type == "date") return k == K::DateTime || k == K::Double;
    if (type == "string") return k == K::Text || k == K::ComText;
    if (type == "variant") return k == K::Variant;
    return type.starts_with("T") && (k == K::Int32 || k == K::UInt32);  // an enumeration
  }
  // Three storage forms of a boolean stand behind the one member type, and each has a conversion
  // of its own. Changing a field from one form to another means changing the conversion in its row
  // too.
  if (conv == "bool") return type == "bool" && k == K::Bool;
  if (conv == "bool16") return type == "bool" && k == K::Bool16;
  if (conv == "wordbool") return type == "bool" && k == K::WordBool;
  // These conversions all show an int over a field of another width or sign. Cardinal bits are
  // kept, so 0xFFFFFFFF reads as -1, and low32 drops the upper half, so 0x180000001 reads as
  // -2147483647.
  if (conv == "u8") return type == "int" && k == K::UInt8;
  if (conv == "u16") return type == "int" && k == K::UInt16;
  if (conv == "u32") return type == "int" && k == K::UInt32;
  if (conv == "low32") return type == "int" && k == K::Int64;
  if (conv == "hwnd") return type == "int" && k == K::UInt64;
  // The member speaks Currency, which counts ten-thousandths, while the field is a double: 123456
  // on the interface is 12.3456 in the state.
  if (conv == "price") return type == "currency" && k == K::Double;
  if (conv == "ansi") return type == "string" && k == K::Bytes;
  // A conversion not listed above fits nothing, so a row that uses a new one fails the test until
  // its rule is added here.
  return false;
}

// Follows each field: and store: target to the driver state and checks that the field exists, is
// spelled the same and has a kind its conversion can handle. Targets with other prefixes are
// passed over.
TEST(MemberTable, EveryFieldTargetNamesARealFieldOfAFittingType) {
  int fields = 0;
  for (const TMemberRow& r : MemberRows()) {
    std::string_view target = r.Target;
    // A target may have two parts with a bar between them. Without a bar, find gives npos, the
    // first part is the whole text and the second is empty, which the prefix test then skips.
    size_t bar = target.find('|');
    for (std::string_view part :
         {target.substr(0, bar),
          bar == std::string_view::npos ? std::string_view{} : target.substr(bar + 1)}) {
      const bool store = part.starts_with("store:");
      if (!part.starts_with("field:") && !store) continue;
      SCOPED_TRACE(std::string(r.Interface) + "." + r.Name);
      std::string_view name = part.substr(part.find(':') + 1);
      std::string_view sub;
      // A dot picks one part out of a record: FIBMSessionDate.Year is looked up as
      // FIBMSessionDate, with Year left in sub. Only the record is looked up in the state; the
      // part's own name is not checked here.
      if (size_t dot = name.find('.'); dot != std::string_view::npos) {
        sub = name.substr(dot + 1);
        name = name.substr(0, dot);
      }
      const TStateField* f = FindDriverStateField(name);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_EQ(f->Name, name) << "spelled as the field is";
      ++fields;
      if (!sub.empty()) {
        // One byte of a device date-time record.
        EXPECT_EQ(f->Kind, TStateFieldKind::ECRDateTime);
        EXPECT_EQ(std::string_view(r.Conversion), "u8");
        continue;
      }
      std::string_view type = r.Type;
      // A setter method has no property type to compare, so the type comes from its parameter.
      // From Value:int:in the first cut leaves int:in and the second leaves int.
      if (store) {  // the setter's one parameter, name:type:in
        std::string_view p = r.Params;
        p = p.substr(p.find(':') + 1);
        type = p.substr(0, p.find(':'));
      }
      EXPECT_TRUE(KindFits(r.Conversion, type, f->Kind))
          << name << " kind " << static_cast<int>(f->Kind) << " with " << r.Conversion << "/"
          << type;
    }
  }
  // Keeps the test from passing on nothing: if the prefixes changed, the loop would skip every row
  // without a failure. Targets are counted part by part, so a row with two field parts adds two.
  EXPECT_GT(fields, 700);
}

TEST(MemberTable, TheTableWriterViewHasItsThirtyEntriesServedByTheChain) {
  // The map keeps pointers to the rows, so MemberRows() must hand out rows that outlive the loop.
  // The table writer's own rows are left out, otherwise they could be found as their own
  // counterpart.
  std::map<std::string, const TMemberRow*> chain;
  for (const TMemberRow& r : MemberRows())
    if (std::string_view(r.Interface) != "ITableWriter") chain[r.Name] = &r;
  int entries = 0;
  for (const TMemberRow& r : MemberRows()) {
    if (std::string_view(r.Interface) != "ITableWriter") continue;
    SCOPED_TRACE(r.Name);
    auto it = chain.find(r.Name);
    ASSERT_NE(it, chain.end());
    EXPECT_EQ(std::string_view(it->second->Type), r.Type);
    // The view may leave out a put that the chain has, never add one.
    EXPECT_TRUE(
        std::string_view(it->second->Kind) == r.Kind ||
        (std::string_view(r.Kind) == "get" && std::string_view(it->second->Kind) == "getput"));
    // Counts vtable entries rather than rows: a property that can be read and written takes two of
    // the thirty.
    entries += std::string_view(r.Kind) == "getput" ? 2 : 1;
  }
  EXPECT_EQ(entries, 30);
}

TEST(MemberTable, EveryMethodValueIsResButPingsRew) {
  // The type library names Ping's value Rew; a rename of the table would
  // lose that.
  int methods = 0;
  for (const TMemberRow& r : MemberRows()) {
    std::string_view params = r.Params;
    // Finds where the last parameter begins. In A:int:in,Res:int:retval it is the text after the
    // comma, and the part before its first colon is the name Res. Without a comma the whole text
    // is the one parameter.
    const size_t at = params.rfind(',') == std::string_view::npos ? 0 : params.rfind(',') + 1;
    std::string_view last = params.substr(at);
    // Methods that give no value back, such as the field description setters, have no retval
    // parameter and are skipped.
    if (std::string_view(r.Kind) != "method" || !last.ends_with(":retval")) continue;
    ++methods;
    const bool ping = std::string_view(r.Name) == "Ping";
    EXPECT_EQ(last.substr(0, last.find(':')), ping ? "Rew" : "Res") << r.Interface << "." << r.Name;
  }
  EXPECT_GT(methods, 400);
}

// Checks the mark from two sides: a fixed list of names that must carry it, and a rule on names
// that catches a property added later without it. A secret whose name fits no pattern has to be
// put in the fixed list by hand.
TEST(MemberTable, SecretsAreMarkedToStayOutOfTheLog) {
  std::set<std::string> secret;
  for (const TMemberRow& r : MemberRows())
    if (std::string_view(r.Flags).find("secret") != std::string_view::npos) secret.insert(r.Name);
  for (const char* name :
       {"Password", "NewPasswordTI", "SysAdminPassword", "CashControlPassword", "SCPassword",
        "NewSCPassword", "EnteredTaxPassword", "LDSysAdminPassword", "AuthKey", "NewAuthKey",
        "MCScannerKeyHex", "CrptToken", "Token"})
    EXPECT_TRUE(secret.count(name)) << name;
  // Any member whose name says it holds a password, key or token.
  for (const TMemberRow& r : MemberRows()) {
    std::string_view n = r.Name;
    if (std::string_view(r.Kind) == "method") continue;
    // Password may stand anywhere in the name, while Key, KeyHex and Token count only at the end.
    // WrongTaxPassword is excepted because it would match the first pattern.
    const bool looks = (n.find("Password") != std::string_view::npos &&
                        n.find("WrongTaxPassword") == std::string_view::npos) ||
                       n.ends_with("Key") || n.ends_with("KeyHex") || n.ends_with("Token");
    if (looks) {
      EXPECT_TRUE(secret.count(r.Name)) << r.Name;
    }
  }
}

TEST(MemberTable, TheFourteenEnumerationsCarryTheirValuesGuidsAndHelpStrings) {
  using velkor::automation::EnumRows;
  using velkor::automation::TEnumRow;
  // Count is the full number of enumerators, but Values samples only a few. Each sample pairs a
  // value with its index in the row, so both the numbers and the declaration order are held.
  struct {
    const char* Name;
    GUID Guid;
    size_t Count;
    std::vector<std::pair<int32_t, size_t>> Values;  // an enumerator and its place in the row
  } const kCases[] = {
      {"TCashControlProtocol", GUID_TCashControlProtocol, 3, {{cpCashControl_2_11, 2}}},
      {"TBarcodePrintType", GUID_TBarcodePrintType, 1, {{TBarcodePrintType_DUMMY, 0}}},
      {"TBarcodeAlignment", GUID_TBarcodeAlignment, 3, {{baCenter, 0}, {baRight, 2}}},
      {"TFinishDocumentMode", GUID_TFinishDocumentMode, 2, {{fdmTrailerEnabled, 1}}},
      {"TBufferingType", GUID_TBufferingType, 2, {{BUFFERING_TYPE_RECEIPT, 1}}},
      // Out of order: the register bases stand among the capabilities.
      {"TModelParamId",
       GUID_TModelParamId,
       87,
       {{mpCapJrnSensor, 0},
        {mpCapCutterPresent, 34},
        {mpOperRegNumber, 35},
        {mpCashRegNumber, 36},
        {mpDefaultTaxPassword, 37},
        {mpCashRegNumberEx, 58},
        {mpCapAuthorization, 86}}},
      {"TStatusCommand", GUID_TStatusCommand, 3, {{STATUS_COMMAND_LONG, 2}}},
      {"TBinaryConversion", GUID_TBinaryConversion, 2, {{BINARY_CONVERSION_HEX, 1}}},
      {"TCodePage", GUID_TCodePage, 6, {{CODE_PAGE_TURKMEN_UNICODE, 5}}},
      {"TTagType", GUID_TTagType, 12, {{ttVLN, 3}, {ttFVLND, 11}}},
      {"TFileType", GUID_TFileType, 2, {{ftFirmware, 1}}},
      {"TRequestDocumentType", GUID_TRequestDocumentType, 2, {{rdtRegistration, 1}}},
      {"TFwUpdateMethod", GUID_TFwUpdateMethod, 2, {{umXModem, 1}}},
      {"TLogLevel", GUID_TLogLevel, 6, {{llTrace, 0}, {llCritical, 5}}},
  };
  auto rows = EnumRows();
  // Rows and cases are matched by index, so the order of the enumerations matters, and unequal
  // lengths must stop the test before the loop reads past the shorter one.
  ASSERT_EQ(rows.size(), std::size(kCases));
  std::set<std::string> guids;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TEnumRow& e = rows[i];
    const auto& c = kCases[i];
    SCOPED_TRACE(c.Name);
    EXPECT_STREQ(e.Name, c.Name);
    EXPECT_EQ(e.Guid, GUIDToString(c.Guid));
    guids.insert(e.Guid);
    // Must stop the test when the count is wrong, because the samples below index straight into
    // Values.
    ASSERT_EQ(e.Values.size(), c.Count);
    for (const auto& [value, at] : c.Values)
      EXPECT_EQ(e.Values[at].Value, value) << e.Values[at].Name;
  }
  // The set drops repeats, so equal sizes mean that no two enumerations share an identifier.
  EXPECT_EQ(guids.size(), rows.size());
  // The values as named: the table's numbers, not their positions.
  EXPECT_EQ(mpOperRegNumber, 1000);
  // This one stands at index 58 with the value 3000, and mpCapAuthorization stands at index 86
  // with the value 84. Numbering the enumerators by position would change both.
  EXPECT_EQ(mpCashRegNumberEx, 3000);
  EXPECT_EQ(mpCapAuthorization, 84);
  EXPECT_EQ(GUIDToString(GUID_TFwUpdateMethod), "{7255D6E8-FC86-4C74-AF92-41F7025A96C1}");
  // The indexes follow the cases above, counted from 0: 12 is TFwUpdateMethod, 10 is TFileType and
  // 13 is TLogLevel. An enumeration put in before them shifts all three.
  EXPECT_STREQ(rows[12].HelpString, "Метод обновления прошивки");
  EXPECT_STREQ(rows[10].HelpString, "ТипФайла");
  EXPECT_STREQ(rows[13].HelpString, "");
}

// Rebuilds the property and method lists from the type information and requires the generated
// lists to match them item by item, order included.
TEST(MemberTable, TheOneCListsFollowTheDispatchView) {
  // Built the way the add-in base reads the type information: a get entry
  // makes a property, a put entry marks the property before it writable.
  TTypeInfo& info = IVelkor49::TypeInfo();
  std::vector<std::pair<DISPID, bool>> props;
  std::vector<DISPID> funcs;
  for (size_t i = 0; i < info.Count(); ++i) {
    const auto& m = info.Member(i);
    if (m.Kind == INVOKE_FUNC) funcs.push_back(m.DispId);
    if (m.Kind == INVOKE_PROPERTYGET) props.push_back({m.DispId, false});
    if (m.Kind == INVOKE_PROPERTYPUT) {
      // A put can only mark the property just before it, so each put must directly follow its own
      // get with the same dispid. The first check also keeps back() from being called on an empty
      // list.
      ASSERT_FALSE(props.empty());
      ASSERT_EQ(props.back().first, m.DispId);
      props.back().second = true;
    }
  }
  auto ap = velkor::automation::VelkorAddinProps();
  auto af = velkor::automation::VelkorAddinFuncs();
  // Both sizes must agree before the loops below use one index for two lists. The sum that follows
  // takes the Properties column of Chain() in order and comes to 834.
  ASSERT_EQ(ap.size(), props.size());
  ASSERT_EQ(af.size(), funcs.size());
  EXPECT_EQ(ap.size(),
            328u + 10 + 1 + 1 + 5 + 8 + 2 + 1 + 3 + 7 + 2 + 1 + 2 + 41 + 8 + 1 + 16 + 334 + 63);
  for (size_t i = 0; i < ap.size(); ++i) {
    EXPECT_EQ(ap[i].MemId, props[i].first);
    EXPECT_EQ(ap[i].IsWritable, props[i].second) << ap[i].EngName;
    EXPECT_TRUE(ap[i].IsReadable);
  }
  for (size_t i = 0; i < af.size(); ++i) EXPECT_EQ(af[i].MemId, funcs[i]);
  // The four field-description setters take their value; nothing else has a parameter.
  int withParams = 0;
  // Methods here work through properties instead of arguments. The exceptions are SetIsString,
  // SetFieldSize, SetFieldMinValue and SetFieldMaxValue, which take one value and return nothing.
  for (const auto& f : af) {
    if (f.ParamCount == 0) continue;
    ++withParams;
    EXPECT_EQ(f.retType, VT_VOID) << f.EngName;
    EXPECT_EQ(f.ParamCount, 1) << f.EngName;
  }
  EXPECT_EQ(withParams, 4);
}

}  // namespace

namespace {

// Every member of the chain is wired or names what it waits for.
TEST(MemberTable, EveryMemberIsWiredOrWaits) {
  // No row is filtered out, so the table writer's rows need a target as well as those of the
  // chain.
  for (const TMemberRow& r : MemberRows())
    EXPECT_STRNE(r.Target, "") << r.Interface << "." << r.Name;
}

}  // namespace

namespace {

// Reads in binary mode, so line endings take part in a comparison. A file that cannot be opened
// gives an empty string and no error, which the caller has to check for.
std::string FileText(const char* Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// doc/members.md is the reference the table makes; a row changed without
// the reference made anew leaves it stale.
TEST(MemberTable, TheMemberReferenceIsTheTablesOwn) {
  const std::string made = FileText(VELKOR_GENERATED_REFERENCE);
  // Without this, two files that both failed to open would compare as equal and the test would
  // pass.
  ASSERT_FALSE(made.empty()) << VELKOR_GENERATED_REFERENCE;
  // Compares inside EXPECT_TRUE so that a failure prints the command that remakes the file instead
  // of two whole documents.
  EXPECT_TRUE(FileText(VELKOR_MEMBER_REFERENCE) == made)
      << "doc/members.md is stale: python3 automation/gen_members.py --reference "
         "automation/members.tsv automation/interfaces.tsv doc/members.md";
  // Every member of the chain stands in it with its Russian name and a line
  // saying what it does.
  for (const TMemberRow& r : MemberRows()) {
    if (std::string_view(r.Interface) == "ITableWriter") continue;
    const std::string cells = std::string("| `") + r.Name + "` | `" + r.RusName + "` | ";
    const size_t at = made.find(cells);
    ASSERT_NE(at, std::string::npos) << r.Name;
    const std::string line = made.substr(at, made.find('\n', at) - at);
    // The last separator is followed by the description and a closing blank and bar. With three
    // characters before it and two after, a line longer than the separator's position plus 12 has
    // a description of at least 8 bytes.
    EXPECT_GT(line.size(), line.rfind(" | ") + 12) << line;
  }
}

}  // namespace

namespace {

struct TReferenceRow {
  std::string Name, Kind, Description;
};

// The member rows of the reference: name, kind and what it does, the
// Markdown escapes of the cells taken off.
std::vector<TReferenceRow> ReferenceRows(const std::string& Text) {
  std::vector<TReferenceRow> rows;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    // Member rows open with a name in backquotes, which leaves out the headings, the rule under
    // them and the running text.
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string cell;
    // Starts after the opening bar, which would otherwise close an empty first cell. Each later
    // bar ends a cell, so the closing bar delivers the last one.
    for (size_t i = 1; i < line.size(); ++i) {
      // A backslash makes the next character plain text, so an escaped bar stays within its cell
      // instead of ending it.
      if (line[i] == '\\' && i + 1 < line.size()) {
        cell += line[++i];
      } else if (line[i] == '|') {
        // Takes off the one blank of padding on each side: a cell of five characters keeps the
        // middle three.
        cells.push_back(cell.substr(1, cell.size() >= 2 ? cell.size() - 2 : 0));
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    // Tables with another number of columns are not member rows. The cells used are the first
    // (name), the third (kind) and the seventh (description), so a changed column layout has to be
    // followed here.
    if (cells.size() != 7) continue;
    std::string description = cells[6];
    for (size_t at; (at = description.find("&lt;")) != std::string::npos;)
      description.replace(at, 4, "<");
    rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[2], description});
  }
  return rows;
}

bool IsWordChar(char C) {
  // The cast is needed because isalnum is undefined for negative values, which the bytes of
  // Cyrillic text can be where char is signed.
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

// Whether Text names Member as a word of its own, or inside a range such as
// "Summ1 to Summ16" that holds it.
bool Names(const std::string& Text, const std::string& Member) {
  // Goes on after a hit inside a longer word. Looking for Summ1 in "Summ10 and Summ1", the first
  // hit is refused because a 0 follows it and the second is accepted.
  for (size_t at = Text.find(Member); at != std::string::npos; at = Text.find(Member, at + 1)) {
    const size_t end = at + Member.size();
    if ((at == 0 || !IsWordChar(Text[at - 1])) && (end == Text.size() || !IsWordChar(Text[end])))
      return true;
  }
  // Walks back over the trailing digits to split the name: Summ12 gives the stem Summ and the
  // number 12. A name without a number, or made of digits alone, cannot belong to a range.
  size_t digits = Member.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(Member[digits - 1]))) --digits;
  if (digits == Member.size() || digits == 0) return false;
  const std::string stem = Member.substr(0, digits);
  const int number = std::stoi(Member.substr(digits));
  // Both ends must have the same stem, joined by "to", an ellipsis or two dots with a blank on
  // each side. For Summ3 the text "Summ1 to Summ16" gives 1 and 16, and 3 lies between them.
  const std::regex range("\\b" + stem + "([0-9]+) (?:to|…|\\.\\.) " + stem + "([0-9]+)\\b");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), range);
       it != std::sregex_iterator(); ++it)
    if (std::stoi((*it)[1]) <= number && number <= std::stoi((*it)[2])) return true;
  return false;
}

// A description is one whole line: it never stops on a word that wants more
// after it ("the answer as in.").
TEST(MemberTable, NoDescriptionEndsMidPhrase) {
  const auto rows = ReferenceRows(FileText(VELKOR_GENERATED_REFERENCE));
  ASSERT_GT(rows.size(), 1200u);
  // Matches the whole description when its last word, with or without a full stop, is one of
  // these. The blank before the group keeps words that merely end in the same letters, such as
  // "begin", from matching.
  static const std::regex cut(
      R"(.* (in|of|the|and|or|a|an|with|from|by|as|at|into|than|its|their|is)\.?$)");
  for (const TReferenceRow& r : rows) {
    EXPECT_FALSE(std::regex_match(r.Description, cut)) << r.Name << ": " << r.Description;
    EXPECT_TRUE(r.Description.find_last_of(".)\"") == r.Description.size() - 1)
        << r.Name << " ends without a full stop: " << r.Description;
  }
}

// Every method says what it reads and fills: it names a property, says it
// takes no input, or is one that answers -12 and does nothing; and it names
// each property that automation/method-io.tsv lists for it, which are those
// the member tables name in the method's effect.
TEST(MemberTable, EveryMethodNamesItsInputsOrSaysItTakesNone) {
  const auto rows = ReferenceRows(FileText(VELKOR_GENERATED_REFERENCE));
  std::set<std::string> properties;
  std::map<std::string, std::string> methods;
  for (const TReferenceRow& r : rows) {
    // Compares only the start of the kind cell, so any text after "property" or "method" does not
    // matter.
    if (r.Kind.rfind("property", 0) == 0) properties.insert(r.Name);
    if (r.Kind.rfind("method", 0) == 0) methods[r.Name] = r.Description;
  }
  ASSERT_GT(methods.size(), 400u);
  ASSERT_GT(properties.size(), 700u);
  for (const auto& [name, description] : methods) {
    bool named = description.find("no input") != std::string::npos ||
                 description.find("-12") != std::string::npos;
    // Steps through the description one run of word characters at a time and stops at the first
    // that is exactly a property's name. A run is empty when two separators meet, and end > at
    // skips it.
    for (size_t at = 0; !named && at < description.size();) {
      size_t end = at;
      while (end < description.size() && IsWordChar(description[end])) ++end;
      named = end > at && properties.count(description.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_TRUE(named) << name << " names no input or output and does not say it takes none: "
                       << description;
  }
  std::ifstream io(VELKOR_METHOD_IO);
  std::string line;
  int listed = 0;
  while (std::getline(io, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    std::string method, member;
    // The method is everything up to the first tab; the rest of the line is split at white space
    // into property names.
    std::getline(cells, method, '\t');
    // Has to stop the test, because methods[method] below would otherwise add an empty entry for
    // an unknown name.
    ASSERT_TRUE(methods.count(method)) << method << " is no method";
    while (cells >> member) {
      ++listed;
      EXPECT_TRUE(properties.count(member)) << method << ": " << member << " is no property";
      // Uses Names rather than the word scan above, so a description may cover a listed property
      // with a range instead of naming each one.
      EXPECT_TRUE(Names(methods[method], member))
          << method << " does not name " << member << ": " << methods[method];
    }
  }
  // Also catches a list that could not be opened, since the loop would then run zero times and
  // report nothing.
  EXPECT_GT(listed, 300);
}

}  // namespace
