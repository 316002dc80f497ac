/*
 * Checks the TDriverState record and the table that describes its fields, mostly by walking
 * DriverStateFields and visiting each member pointer. Fill gives every field a value that Make
 * derives from its type and table index, and Same compares two such values, so Assign can be
 * checked on all fields without naming them. Lookups by name, hand-picked table rows, passwords
 * and line intervals are tested with literal values. The last test reads a log file to see that
 * Assign writes its line.
 */
#include "foundation/DriverState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "foundation/LogFile.h"
#include "platform/testing/TestSupport.h"

namespace {

// A value of field number Index for fill pattern Seed (1 or 2): never the
// default, and different for the two seeds, so a copied field can be told
// from a kept one.
template <class T>
T Make(int Seed, size_t Index) {
  // Stays at or below 250 so that it still fits a uint8_t field. The price is that fields 50 rows
  // apart share a value.
  const int small = 1 + static_cast<int>(Index % 50) + Seed * 100;  // 101..150, 201..250
  if constexpr (std::is_same_v<T, bool>) {
    // Only two values exist, so seed 2 has to give false, which is also what a fresh record holds.
    return Seed == 1;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(Seed);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(small);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Seed + static_cast<double>(Index) / 1000.0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // The zero byte in the middle exposes a copy that treats the text as a C string and stops
    // there.
    return std::string("s") + std::to_string(Seed) + '\0' + "Тест" + std::to_string(Index);
  } else if constexpr (std::is_same_v<T, OleVariant>) {
    return OleVariant(static_cast<int32_t>(small));
  } else if constexpr (std::is_same_v<T, TSlipIntervals> || std::is_same_v<T, TBanknoteCounts>) {
    T a{};
    // Byte elements wrap past 255, for example 201 + 60 = 261 becomes 5. At any one index the two
    // seeds still differ by 100.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<typename T::value_type>(small + i);
    return a;
  } else if constexpr (std::is_same_v<T, TECRDateTime>) {
    const auto b = static_cast<uint8_t>(Seed);
    return TECRDateTime{b, b, b, b, b, b};
  } else if constexpr (std::is_same_v<T, TECRDate>) {
    const auto b = static_cast<uint8_t>(Seed);
    return TECRDate{b, b, b};
  } else {
    // A field type without a branch of its own fails to compile here, so a new type in the table
    // needs a branch in Make.
    static_assert(std::is_same_v<T, TDeviceContext>);
    TDeviceContext c;
    c.Serial = "0000" + std::to_string(Seed);
    c.ModelId = Seed;
    c.ModelName = "model" + std::to_string(Seed);
    c.ModelParams.CapEoD = Seed == 1;
    c.ModelParams.MaxCmdLength = static_cast<uint16_t>(Seed);
    c.ProtocolMinorVersion = Seed;
    c.Loaded = Seed == 1;
    return c;
  }
}

// Chooses the comparison by type: the date records go member by member, the variant by type and
// value, and the rest use ==.
template <class T>
bool Same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, OleVariant>) {
    if (a.VarType() != b.VarType()) return false;
    // The types are equal by now, so if a is empty, b is too. Comparing lVal is enough because
    // Make puts only int32_t values into a variant.
    return a.IsEmpty() || a.lVal() == b.lVal();
  } else if constexpr (std::is_same_v<T, TECRDateTime>) {
    return a.Day == b.Day && a.Month == b.Month && a.Year == b.Year && a.Hour == b.Hour &&
           a.Min == b.Min && a.Sec == b.Sec;
  } else if constexpr (std::is_same_v<T, TECRDate>) {
    return a.Day == b.Day && a.Month == b.Month && a.Year == b.Year;
  } else {
    return a == b;
  }
}

// Seed 0 leaves the field as a fresh record has it.
void Fill(TDriverState& S, int Seed) {
  // The result depends only on the seed and the row number, so two records filled with the same
  // seed are equal. The Assign test relies on this for its reference copies.
  const auto fields = DriverStateFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    // The lambda is compiled once for each member pointer type in the variant, and T becomes the
    // type of the field it points to.
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(S.*member)>;
          S.*member = Seed == 0 ? T{} : Make<T>(Seed, i);
        },
        fields[i].Member);
  }
}

TEST(DriverState, FieldTableHoldsEveryFieldInOrder) {
  const auto fields = DriverStateFields();
  // Adding or removing a field changes this number, and the count of copied rows below changes if
  // Assign is to copy it.
  ASSERT_EQ(fields.size(), 751u);
  EXPECT_EQ(fields.front().Name, "FDeviceContext");
  EXPECT_EQ(fields.back().Name, "TimeZoneAutoSetupValue");
  size_t copied = 0;
  for (const auto& f : fields) {
    // Adds 1 for a copied row and 0 for the others.
    copied += f.Copied;
    // Every name is found, in any letter case, and leads back to its own row.
    EXPECT_EQ(FindDriverStateField(f.Name), &f) << f.Name;
    std::string upper(f.Name);
    // toupper is undefined for negative values other than EOF, hence the detour through unsigned
    // char.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // Addresses are compared, so two names differing only in case would fail here: both would find
    // the same row.
    EXPECT_EQ(FindDriverStateField(upper), &f) << f.Name;
  }
  EXPECT_EQ(copied, 557u);
  EXPECT_EQ(FindDriverStateField("ECRMode"), nullptr);  // the field is FECRMode
  EXPECT_EQ(FindDriverStateField(""), nullptr);
  // Only whole names match; Summ1 exists, but its beginning alone finds nothing.
  EXPECT_EQ(FindDriverStateField("Summ"), nullptr);
}

TEST(DriverState, FieldTableRowsThatAreEasyToGetWrong) {
  using K = TStateFieldKind;
  struct Row {
    const char* name;
    K kind;
    bool copied;
  };
  // Similar names can differ in Copied: Summ4 is copied and Summ5 is not, TaxValue1 is and
  // TaxValue is not. A change to a row's type or flag in the table must be repeated here.
  const Row rows[] = {
      {"FDeviceContext", K::DeviceContext, true},
      {"FECRMode", K::Int32, false},
      {"FUModel", K::Int32, true},
      {"FLastFMRecordType", K::Int32, true},
      {"FIsBlockedByWrongTaxPassword", K::Bool, true},
      {"FECRFlagsValid", K::Bool, true},
      {"FContentsOfOperationRegister", K::UInt16, true},
      {"FPassword", K::Int32, true},
      {"FIBMSessionDate", K::ECRDateTime, false},
      {"FLastKPKDocumentResult", K::Currency, false},
      {"Summ4", K::Currency, true},
      {"Summ5", K::Currency, false},
      {"Summ16", K::Currency, false},
      {"Numerator", K::ComText, true},
      {"KSAInfo", K::Bytes, false},
      {"LineData", K::Bytes, true},
      {"Intervals", K::UInt8x199, false},
      {"Banknotes", K::Int32x24, true},
      {"ModelParamValue", K::Variant, true},
      {"ECRSoftDateInt", K::ECRDate, false},
      {"FModel", K::DeviceModel, false},
      {"RoughValve", K::Bool16, true},
      {"OFDEnabled", K::WordBool, true},
      {"TessalUseQRDisplay", K::WordBool, true},
      {"ECRINN", K::Int64, true},
      {"ParentWnd", K::UInt64, true},
      {"TransmitQueueSize", K::Int64, false},
      {"CodePage", K::UInt32, false},
      {"LockTimeout", K::UInt32, true},
      {"FCommandCode", K::Int32, false},
      {"FCommandName", K::Text, false},
      {"FRxData", K::Bytes, false},
      {"TaxValue", K::Currency, false},
      {"TaxValue1", K::Currency, true},
      {"operationNameFont", K::UInt8, true},
      {"tax4TurnOverSymbolNumber", K::UInt8, true},
      {"FECRTime", K::DateTime, true},
      {"PluginsEnabled", K::Bool, true},
      {"SavedAuthKey", K::Text, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const TStateField* f = FindDriverStateField(r.name);
    ASSERT_NE(f, nullptr);
    // The lookup ignores case, so the exact spelling needs a check of its own.
    EXPECT_EQ(f->Name, r.name);
    EXPECT_EQ(f->Kind, r.kind);
    EXPECT_EQ(f->Copied, r.copied);
  }
}

TEST(DriverState, FieldsAreReachedByName) {
  TDriverState s;
  const TStateField* summ1 = FindDriverStateField("summ1");
  ASSERT_NE(summ1, nullptr);
  ASSERT_NE(summ1->Get<Currency>(s), nullptr);
  *summ1->Get<Currency>(s) = 12345;
  // The write went through the pointer from Get, so it must land in the record itself and not in a
  // copy.
  EXPECT_EQ(s.Summ1, 12345);
  EXPECT_EQ(summ1->Get<std::string>(s), nullptr);  // asked for the wrong type

  const TStateField* text = FindDriverStateField("StringForPrinting");
  ASSERT_NE(text, nullptr);
  s.StringForPrinting = "Строка";
  const TDriverState& cs = s;
  EXPECT_EQ(*text->Get<std::string>(cs), "Строка");
}

TEST(DriverState, FreshRecordIsAllZero) {
  TDriverState fresh;
  for (const auto& f : DriverStateFields()) {
    std::visit(
        [&](auto m) {
          using T = std::remove_reference_t<decltype(fresh.*m)>;
          EXPECT_TRUE(Same(fresh.*m, T{})) << f.Name;
        },
        f.Member);
  }
  // Spelled out because the loop only shows that fields equal T{}, not what that value is.
  EXPECT_FALSE(fresh.FDeviceContext.Loaded);
  EXPECT_TRUE(fresh.ModelParamValue.IsEmpty());
  EXPECT_EQ(fresh.Intervals, TSlipIntervals{});
  EXPECT_EQ(fresh.FModel, dmUnknown);
  EXPECT_FALSE(fresh.RoughValve);
}

// Every field set on both sides; Assign brings the copied ones over and
// leaves the others. Run both ways so every field meets a source value
// different from its own, Booleans included, and the fresh-record reset.
TEST(DriverState, AssignCopiesExactlyTheCopiedFields) {
  struct Case {
    int src, dst;
  };
  for (const Case c : {Case{1, 2}, Case{0, 1}, Case{2, 1}}) {
    SCOPED_TRACE(testing::Message() << "src " << c.src << " dst " << c.dst);
    // srcCopy and dstCopy get the same fill but are not passed to Assign, so they keep the values
    // from before the call.
    TDriverState src, dst, srcCopy, dstCopy;
    Fill(src, c.src);
    Fill(srcCopy, c.src);
    Fill(dst, c.dst);
    Fill(dstCopy, c.dst);
    dst.Assign(src);
    for (const auto& f : DriverStateFields()) {
      std::visit(
          [&](auto m) {
            const auto& expected = f.Copied ? srcCopy.*m : dstCopy.*m;
            EXPECT_TRUE(Same(dst.*m, expected))
                << f.Name << (f.Copied ? " not copied" : " changed");
            EXPECT_TRUE(Same(src.*m, srcCopy.*m)) << f.Name << " changed in the source";
          },
          f.Member);
    }
  }
}

TEST(DriverState, AssignRestoresCallerInputsAndKeepsStatus) {
  TDriverState engine, snapshot;
  engine.ResultCode = 0;
  engine.Summ1 = 10000;
  engine.Price = 1.5;
  engine.StringForPrinting = "Товар";
  engine.FPassword = 30;
  // Saves the caller's inputs; assigning the snapshot back later restores the copied fields and
  // nothing else.
  snapshot.Assign(engine);

  // A plugin's commands change inputs and read status.
  engine.ResultCode = -1;
  engine.Summ1 = 0;
  engine.Price = 0;
  engine.StringForPrinting = "plugin";
  engine.FPassword = 1;
  engine.FECRMode = 4;
  engine.Summ5 = 777;
  engine.FCommandCode = 0x11;
  // The explicit length keeps the zero byte, which would otherwise end the string.
  engine.FRxData = std::string("\x11\x00", 2);
  // Changes both FSlipStringInterval and Intervals. Neither is a copied field, so both must still
  // hold 7 after the snapshot is assigned back.
  engine.Set_SlipStringInterval(7);

  engine.Assign(snapshot);
  EXPECT_EQ(engine.ResultCode, 0);
  EXPECT_EQ(engine.Summ1, 10000);
  EXPECT_EQ(engine.Price, 1.5);
  EXPECT_EQ(engine.StringForPrinting, "Товар");
  EXPECT_EQ(engine.FPassword, 30);
  // From here on the fields are not copied ones: they keep what was set after the snapshot,
  // although the snapshot holds defaults for them.
  EXPECT_EQ(engine.FECRMode, 4);
  EXPECT_EQ(engine.Summ5, 777);
  EXPECT_EQ(engine.FCommandCode, 0x11);
  EXPECT_EQ(engine.FRxData, std::string("\x11\x00", 2));
  EXPECT_EQ(engine.FSlipStringInterval, 7);
  for (uint8_t v : engine.Intervals) ASSERT_EQ(v, 7);
}

TEST(DriverState, SlipStringIntervalSetsEveryLineInterval) {
  struct Case {
    int32_t value;
    uint8_t interval;
  };
  // The value is stored whole, but each line gets only its low byte: 0x1FF leaves 0xFF, and so
  // does -1.
  for (const Case c : {Case{7, 7}, Case{0, 0}, Case{255, 255}, Case{0x1FF, 0xFF}, Case{-1, 0xFF}}) {
    SCOPED_TRACE(c.value);
    TDriverState s;
    // Marks the first and last of the 199 elements, so a loop that misses either end is noticed.
    s.Intervals[0] = 99;
    s.Intervals[198] = 99;
    s.Set_SlipStringInterval(c.value);
    EXPECT_EQ(s.FSlipStringInterval, c.value);
    for (uint8_t v : s.Intervals) ASSERT_EQ(v, c.interval);
  }
}

TEST(DriverState, PasswordBytes) {
  struct Case {
    int32_t password;
    std::string bytes;
  };
  // The password comes out as four bytes, lowest first: 258 is 0x0102 and gives 02 01 00 00.
  // Negative values appear in two's complement, so -2 starts with FE. Literals containing a zero
  // byte need the explicit length.
  const Case cases[] = {
      {258, std::string("\x02\x01\x00\x00", 4)},
      {0, std::string(4, '\0')},
      {30, std::string("\x1E\x00\x00\x00", 4)},
      {0x12345678, "\x78\x56\x34\x12"},
      {-1, "\xFF\xFF\xFF\xFF"},
      {-2, "\xFE\xFF\xFF\xFF"},
      {INT32_MIN, std::string("\x00\x00\x00\x80", 4)},
  };
  for (const auto& c : cases) {
    TDriverState s;
    s.FPassword = c.password;
    EXPECT_EQ(s.FPassw(), c.bytes) << c.password;
  }
}

TEST(DriverState, AssignIsLogged) {
  const std::string file = velkor::testing::MakeTempDir("log") + "/state.log";
  TLogFile* log = Logger();
  log->SetFileName(file);
  log->SetEnabled(true);
  TDriverState a, b;
  a.Assign(b);
  // Switched off before reading so that the file is closed; the logger is global, so this also
  // leaves it off for later tests.
  log->SetEnabled(false);
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[DEBUG] TDriverState.Assign\r\n"), std::string::npos) << text.str();
}

}  // namespace
