// The engine's value functions, validating getters, amounts, command
// time-outs, saved state and small members.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/PrinterCommand.h"
#include "foundation/VersionInfo.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"

using enginetest::Bench;
using enginetest::Bytes;
using enginetest::Count;
using enginetest::Hex;
using enginetest::Invalid;
using enginetest::TTestPrinter;

namespace {

// The code and text of what Fn raises; 0 when it raises nothing.
std::pair<int32_t, std::string> Raised(const std::function<void()>& Fn) {
  try {
    // Only EDriverError is turned into a result. An exception of another type, EConvertError
    // included unless it derives from that class, passes through to the calling test.
    Fn();
    return {0, {}};
  } catch (const EDriverError& e) {
    return {e.ErrorCode, e.WideMessage};
  }
}

}  // namespace

TEST(EngineValues, ByteForms) {
  struct Case {
    int64_t value;
    int count;
    const char* bytes;
  };
  // The low byte comes first, and a value too wide for the count loses its high bytes without an
  // error: 70000 is 0x11170, so two bytes keep 0x1170 and give 70 11. Negative values are written
  // in two's complement.
  const Case cases[] = {
      {-1, 2, "FF FF"},
      {1, 2, "01 00"},
      {-2, 8, "FE FF FF FF FF FF FF FF"},
      {0x0102030405, 5, "05 04 03 02 01"},
      {70000, 2, "70 11"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Int64ToECRS(c.value, c.count)), c.bytes) << c.value;

  // The first four bytes and the last one stand alone, and whatever lies between them forms one
  // group, however long it is.
  EXPECT_EQ(AnswerToHex(Bytes("02 05 10 00 1E F0")), "02 | 05 | 10 | 00 | 1E | F0");
  EXPECT_EQ(AnswerToHex(Bytes("02 07 10 00 1E 1F 20 3A")), "02 | 07 | 10 | 00 | 1E 1F 20 | 3A");
  // A command code that starts with FF takes two bytes, so 01 gets a column of its own and the
  // next fields move one place to the right.
  EXPECT_EQ(AnswerToHex(Bytes("02 08 FF 01 00 01 02 03 3A")),
            "02 | 08 | FF | 01 | 00 | 01 02 03 | 3A");
  EXPECT_EQ(AnswerToHex(""), "");

  // A value whose bytes would all be FF is refused for that width. 0xFFFF fails in two bytes and
  // -1 fails in eight, while 0xFFFFFF in four bytes still has a zero high byte and passes.
  EXPECT_FALSE(IsValidValue(0xFFFF, 2));
  EXPECT_TRUE(IsValidValue(0xFFFE, 2));
  EXPECT_FALSE(IsValidValue(-1, 8));
  EXPECT_TRUE(IsValidValue(0xFFFFFF, 4));

  // The amount counts ten-thousandths, so 125000 prints as 12.50. The time is cut to hours and
  // minutes, each padded to two digits.
  EXPECT_EQ(MakeFiscalQR(EncodeDate(2026, 12, 5) + EncodeTime(9, 7, 0, 0), 125000,
                         "9999078900001234", "17", "3522746312", 1),
            "t=20261205T0907&s=12.50&fn=9999078900001234&i=17&fp=3522746312&n=1");
  // A leading FF joins with the next byte into a 16-bit code. FF with nothing after it stays 0xFF,
  // and an empty command gives 0 rather than an error.
  EXPECT_EQ(GetCommandCode(Bytes("FF 01 1E 00")), 0xFF01);
  EXPECT_EQ(GetCommandCode(Bytes("FF")), 0xFF);
  EXPECT_EQ(GetCommandCode(""), 0);
}

TEST(EngineValues, ValidatingGettersNameTheProperty) {
  struct Case {
    const char* name;
    std::function<void(TFiscalPrinter&)> set;
    std::function<std::string(TFiscalPrinter&)> get;
    int32_t code;
    std::string result;  // the field's bytes (hex) or the error text
  };
  // Shows a one-byte field as hex text, so that numbers, byte strings and error messages can share
  // the result column.
  auto byte = [](uint64_t v) { return Hex(std::string(1, static_cast<char>(v))); };
  // Each limit is probed at its edge. The largest INN accepted, 99999999999999, is 0x5AF3107A3FFF
  // and fills six bytes low byte first; one more would still fit in six bytes but has 15 digits
  // and is refused. GetINNAsInteger differs from the other getters: for the 11-digit INN it gives
  // 0 instead of raising.
  const Case cases[] = {
      {"table 255", [](auto& p) { p.TableNumber = 255; },
       [&](auto& p) { return byte(p.GetTableNumber()); }, 0, "FF"},
      {"table 256", [](auto& p) { p.TableNumber = 256; },
       [&](auto& p) { return byte(p.GetTableNumber()); }, -9, Invalid("TableNumber")},
      {"table -1", [](auto& p) { p.TableNumber = -1; },
       [&](auto& p) { return byte(p.GetTableNumber()); }, -9, Invalid("TableNumber")},
      {"row 65536", [](auto& p) { p.RowNumber = 65536; },
       [&](auto& p) { return std::to_string(p.GetRowNumber()); }, -9, Invalid("RowNumber")},
      {"field 0", [](auto& p) { p.FieldNumber = 0; },
       [&](auto& p) { return byte(p.GetFieldNumber()); }, 0, "00"},
      {"bill register 3", [](auto& p) { p.RegisterNumber = 3; },
       [&](auto& p) { return byte(p.GetCARegisterNumber()); }, -9, Invalid("RegisterNumber")},
      {"checking type 5", [](auto& p) { p.CheckingType = 5; },
       [&](auto& p) { return byte(p.GetCheckingType()); }, -9, Invalid("CheckingType")},
      {"banknote 24", [](auto& p) { p.BanknoteType = 24; },
       [&](auto& p) { return byte(p.GetBanknoteType()); }, -9, Invalid("BanknoteType")},
      {"ware 0", [](auto& p) { p.WareCode = 0; },
       [&](auto& p) { return std::to_string(p.GetWareCode()); }, -9, Invalid("WareCode")},
      {"ware 9999", [](auto& p) { p.WareCode = 9999; },
       [&](auto& p) { return std::to_string(p.GetWareCode()); }, 0, "9999"},
      {"ware text 7", [](auto& p) { p.WareCode = 7; },
       [&](auto& p) { return Hex(p.GetWareCodeStr()); }, 0, Hex("0007" + std::string(36, '\0'))},
      {"INN of ten digits", [](auto& p) { p.INN = "7701234567"; },
       [&](auto& p) { return p.GetINNAsStr(); }, 0, "007701234567"},
      {"INN bytes", [](auto& p) { p.INN = "99999999999999"; },
       [&](auto& p) { return Hex(p.GetINN()); }, 0, "FF 3F 7A 10 F3 5A"},
      {"INN of 15 digits", [](auto& p) { p.INN = "100000000000000"; },
       [&](auto& p) { return Hex(p.GetINN()); }, -9, Invalid("INN")},
      {"INN no number", [](auto& p) { p.INN = "abc"; }, [&](auto& p) { return p.GetINNAsStr(); },
       -9, Invalid("INN")},
      {"serial no number", [](auto& p) { p.SerialNumber = "12 34"; },
       [&](auto& p) { return std::to_string(p.GetSerialNumber()); }, -9, Invalid("SerialNumber")},
      {"INN as integer, too long", [](auto& p) { p.INN = "77012345678"; },
       [&](auto& p) { return std::to_string(p.GetINNAsInteger()); }, 0, "0"},
      {"tape flags",
       [](auto& p) {
         // Three flags are on and one is off, and they share a single byte: the expected 0x8A has
         // three bits set, 0x80, 0x08 and 0x02.
         p.UseJournalRibbon = false;
         p.UseReceiptRibbon = true;
         p.UseSlipCheck = true;
         p.DelayedPrint = true;
       },
       [&](auto& p) { return byte(p.GetTapeType()); }, 0, "8A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine for each row keeps a value set by one case from reaching the next.
    TTestPrinter p;
    c.set(p);
    std::string got;
    auto [code, text] = Raised([&] { got = c.get(p); });
    EXPECT_EQ(code, c.code);
    // When the getter raises, got stays empty, so the message is compared in its place.
    EXPECT_EQ(code == 0 ? got : text, c.result);
  }
}

TEST(EngineValues, AmountsFollowThePointPosition) {
  TTestPrinter p;
  // These flags give two decimals. 123400 ten-thousandths divided by the factor 100 is 1234, or
  // 0x04D2, hence D2 04 on the wire.
  p.SetECRFlags(0x0010);
  EXPECT_EQ(p.GetSummFactor(), 100);
  EXPECT_EQ(Hex(p.AmountToBin(123400, 5)), "D2 04 00 00 00");
  // Positions count from 1: position 2 skips the leading 00 and reads 1234, which is multiplied
  // back to 123400.
  EXPECT_EQ(p.BinToAmount(Bytes("00 D2 04 00 00 00"), 2, 5), 123400);
  // Five FF bytes mean no amount and read as 0, not as a huge number.
  EXPECT_EQ(p.BinToAmount(Bytes("FF FF FF FF FF"), 1, 5), 0);
  TTestPrinter q;
  q.SetECRFlags(0x0000);
  // With the point flag clear the factor is 1 and whole units are sent: 123400 is 12.34, and 12
  // goes out as 0C.
  EXPECT_EQ(Hex(q.AmountToBin(123400, 5)), "0C 00 00 00 00");
  // A read past the end gives 0, never a read outside the answer.
  EXPECT_EQ(q.BinToAmount(Bytes("01 02"), 2, 5), 0);
  // The factor is kept until the connection is forgotten.
  q.SetECRFlags(0x0010);
  // AmountToBin has already fixed the factor at 1, so the new flags do not change it. Disconnect
  // drops the kept value, and the flags set after it give 100.
  EXPECT_EQ(q.GetSummFactor(), 1);
  q.Disconnect();
  q.SetECRFlags(0x0010);
  EXPECT_EQ(q.GetSummFactor(), 100);
}

TEST(EngineValues, TextsForTheDevice) {
  TTestPrinter p;
  EXPECT_EQ(p.GetStr("abc", 5, 0), std::string("abc\0\0", 5));
  // The length counts characters, not bytes: four Cyrillic letters take eight bytes in UTF-8, and
  // two zeros bring the text to six characters.
  EXPECT_EQ(p.GetStr("ёжик", 6, 0), std::string("ёжик\0\0", 10));
  // The requested length pads but does not cut: 300 characters asked for as 40 come back as 250.
  EXPECT_EQ(p.GetStr(std::string(300, 'x'), 40, 3), std::string(250, 'x'));
  p.StringForPrinting = "Строка";
  // Six letters and 34 zeros make 40 characters. The size is in bytes, so the text's own byte size
  // is used in the sum.
  EXPECT_EQ(p.GetStringForPrinting(0).size(), std::string("Строка").size() + 34);
  EXPECT_EQ(p.InvalidParam("Department"), -9);
  EXPECT_EQ(p.ResultCode, -9);
  EXPECT_EQ(p.ResultCodeDescription, Invalid("Department"));
  p.Set_LineDataHex("01 A0 ff");
  EXPECT_EQ(p.Get_LineDataHex(), "01 A0 FF");
  // Text that is not valid hex leaves the earlier bytes in place, and the setter raises nothing.
  p.Set_LineDataHex("01 XY");
  EXPECT_EQ(p.Get_LineDataHex(), "01 A0 FF");
  p.Set_TLVDataHex("zz");
  EXPECT_TRUE(p.TLVData.empty());
}

TEST(EngineValues, MemberListsByEitherName) {
  TTestPrinter p;
  // Add returns a reference to the item inside the list, so filling it here is what makes the
  // lookups below succeed.
  TDispItem& item = p.GetMethods().Add();
  item.MemId = 5;
  item.EngName = "Beep";
  item.RusName = "Гудок";
  for (const char* name : {"Beep", "beep", "Гудок"}) {
    p.MethodName = name;
    EXPECT_TRUE(p.MethodSupported()) << name;
  }
  p.MethodName = "Sale";
  EXPECT_FALSE(p.MethodSupported());
  // Methods and properties are looked up in separate lists, so a method's name is not found as a
  // property.
  p.PropertyName = "Beep";
  EXPECT_FALSE(p.PropertySupported());
}

TEST(CommandTimeouts, ChoiceOfTheTimeout) {
  TTestPrinter p;
  TPrinterCommand* status = p.GetCommands().ItemByCode(0x11);
  ASSERT_NE(status, nullptr);
  // 9000 for the list and 7000 for the single time-out differ, so the number returned shows which
  // source was chosen.
  status->Timeout = 9000;
  struct Case {
    const char* name;
    bool useCommandTimeout;
    int timeoutsUsing;
    int32_t model;
    uint16_t code;
    int32_t expected;
  };
  // The single time-out wins over everything else. Without it, the list applies when TimeoutsUsing
  // is 1 or the model is still 0, and otherwise the built-in value does. A code missing from the
  // list falls back to the built-in value too.
  const Case cases[] = {
      {"single timeout", true, 0, 0, 0x11, 7000},
      {"single timeout for an unlisted code", true, 1, 5, 0x6B, 7000},
      {"list before the model is known", false, 0, 0, 0x11, 9000},
      {"built-in once it is known", false, 0, 5, 0x11, GetCommandTimeout(0x11)},
      {"list in force", false, 1, 5, 0x11, 9000},
      {"unlisted code", false, 1, 0, 0x6B, GetCommandTimeout(0x6B)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is shared by all rows, so each row sets every input again.
    p.UseCommandTimeout = c.useCommandTimeout;
    p.FCommandTimeout = 7000;
    p.SetTimeoutsUsing(c.timeoutsUsing);
    p.FUModel = c.model;
    EXPECT_EQ(p.GetCmdTimeout(c.code), c.expected);
  }
}

TEST(CommandTimeouts, EditingTheListAndItsFile) {
  std::string saved;
  {
    TTestPrinter p;
    // The count itself is one past the last valid index, so both the read and the write must
    // refuse it.
    p.CommandIndex = p.CommandCount();
    EXPECT_EQ(p.GetCommandParams(), -9);
    EXPECT_EQ(p.ResultCodeDescription, Invalid("CommandIndex"));
    EXPECT_EQ(p.SetCommandParams(), -9);
    p.CommandIndex = 0;
    ASSERT_EQ(p.GetCommandParams(), 0);
    int32_t code = p.FCommandCode;
    p.FCommandTimeout = 4321;
    ASSERT_EQ(p.SetCommandParams(), 0);
    // Clearing the field first proves that 4321 is read back from the list and is not simply left
    // over from the write.
    p.FCommandTimeout = 0;
    ASSERT_EQ(p.GetCommandParams(), 0);
    EXPECT_EQ(p.FCommandTimeout, 4321);
    EXPECT_EQ(p.FCommandCode, code);
    p.FCommandTimeout = 1000;
    p.SetAllCommandsParams();
    // The reset must come last: the loop expects each entry at its default, including the first,
    // which held 4321.
    p.SetDefCommandsParams();
    for (int i = 0; i < p.CommandCount(); ++i)
      EXPECT_EQ(p.GetCommands().Items(i)->Timeout, p.GetCommands().Items(i)->DefTimeout);

    p.GetCommands().Items(0)->Timeout = 2468;
    p.SetTimeoutsUsing(1);
    EXPECT_EQ(p.SaveCommandParams(), 0);
    saved = p.CommandsFileName;
  }
  // Written to the common data folder, and read from there by the next engine.
  EXPECT_EQ(saved, GetTimeoutsFileName());
  EXPECT_TRUE(std::filesystem::exists(saved));
  // No load is called here: a newly created engine has the saved time-outs and the saved choice of
  // source by itself.
  TTestPrinter q;
  EXPECT_EQ(q.GetCommands().Items(0)->Timeout, 2468);
  EXPECT_EQ(q.GetTimeoutsUsing(), 1);
  // Engines created later would read this file too and start with 2468 in their first entry.
  std::filesystem::remove(saved);
}

TEST(EngineMembers, StateSlipIntervalsAndTags) {
  TTestPrinter p;
  p.Summ1 = 100;
  EXPECT_EQ(p.SaveState(), 0);
  p.Summ1 = 200;
  EXPECT_EQ(p.RestoreState(), 0);
  EXPECT_EQ(p.Summ1, 100);

  p.Set_SlipStringInterval(24);
  // Three intervals are given and the rest take the common one, so the fourth byte is 24, or 0x18.
  // The result has 199 bytes however few were set.
  p.SetSlipStringIntervals(Bytes("01 02 03"));
  std::string intervals = p.GetSlipStringIntervals();
  ASSERT_EQ(intervals.size(), 199u);
  EXPECT_EQ(Hex(intervals.substr(0, 4)), "01 02 03 18");

  p.TagValueBin = "keep";
  // Text that is no number is kept as typed, but the binary value stays untouched. 258 is 0x0102
  // and becomes eight bytes, low byte first.
  p.Set_TagValueVLN("abc");
  EXPECT_EQ(p.Get_TagValueVLN(), "abc");
  EXPECT_EQ(p.TagValueBin, "keep");
  p.Set_TagValueVLN("258");
  EXPECT_EQ(Hex(p.TagValueBin), "02 01 00 00 00 00 00 00");
  EXPECT_THROW(TFiscalPrinter::StrToInteger64("1.5", "Numerator"), EConvertError);
  try {
    TFiscalPrinter::StrToInteger64("x", "Numerator");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "IncorrectNumeratorvalue");
  }
  EXPECT_EQ(p.GetDriverDescription(), "{\"description\":\"Korvath Ostvel\",\"version\":\"" +
                                          ModuleVersion().ToString() +
                                          "\",\"bit_depth\":\"64-bit\"}");
  // The version's first two numbers, each on its own (1 and 0 for 1.0.0.0),
  // not packed in pairs.
  const std::string version = ModuleVersion().ToString();
  // rfind with position 0 can match only at the start, which makes this a prefix check. The
  // closing dot keeps a second number of 1 from matching 10.
  EXPECT_EQ(version.rfind(
                std::to_string(p.FFileVersionMS) + "." + std::to_string(p.FFileVersionLS) + ".", 0),
            0u)
      << version;
}

TEST(EngineMembers, SmallCommandsOnTheWire) {
  Bench b;
  // The first command also connects and reads the identity. Clearing the record afterwards leaves
  // just the commands under test.
  ASSERT_EQ(b.printer->Beep(), 0);
  b.emu.Device().ClearReceived();
  b.printer->OperationType = 16;
  b.printer->RequestType = 2;
  b.printer->FirstLineNumber = 5;
  b.printer->LastLineNumber = 9;
  // OperationType 16 is 0x10, followed by the request type and the two line numbers. The result is
  // not checked here; the bytes compared at the end show what was sent.
  b.printer->GetECRParams();
  b.printer->OperationType = 2;
  EXPECT_EQ(b.printer->JournalOperation(), -9);
  EXPECT_EQ(b.printer->ResultCodeDescription, Invalid("OperationType"));
  EXPECT_EQ(b.printer->GetECRParams(), -9);
  b.printer->FontType = 256;
  EXPECT_EQ(b.printer->GetFontMetrics(), -9);
  // A single command in the record also proves that the three refused calls sent nothing.
  EXPECT_EQ(b.Received(), std::vector<std::string>{"F7 10 02 05 09"});
}

namespace {

struct ITestMembers : IDispatch {
  static constexpr IID iid = velkor::com::MakeGUID("{3438F0A0-F364-4A7C-9544-072293A384BF}");
  using Base = IDispatch;
  static velkor::com::TTypeInfo& TypeInfo();
  virtual HRESULT Get_Count(int32_t* Value) = 0;
  virtual HRESULT Set_Count(int32_t Value) = 0;
  virtual HRESULT Get_Name(std::string* Value) = 0;
  virtual HRESULT Beep(int32_t* Result) = 0;
};

// Both entries for Count carry the id 1, which makes them the read and write halves of one
// property. Name has no write entry and is therefore read-only.
constexpr velkor::com::TMemberInfo kTestMembers[] = {
    velkor::com::PropGet<&ITestMembers::Get_Count>("Count", 1, VT_I4, "Количество"),
    velkor::com::PropPut<&ITestMembers::Set_Count>("Count", 1, VT_I4, "Количество"),
    velkor::com::PropGet<&ITestMembers::Get_Name>("Name", 2, VT_BSTR, "Имя"),
    velkor::com::Method<&ITestMembers::Beep>("Beep", 3, VT_I4, "Гудок"),
};

velkor::com::TTypeInfo& ITestMembers::TypeInfo() {
  // Built on the first call and kept until the program ends, so pointers handed out by GetTypeInfo
  // stay valid.
  static velkor::com::TTypeInfo info(ITestMembers::iid, "ITestMembers", kTestMembers);
  return info;
}

// Only the type information is asked for.
struct TTestMembers : ITestMembers {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so the count is a constant and Release never deletes
  // anything.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 1;
    return S_OK;
  }
  // The caller receives a reference of its own, as COM requires, so the type information is given
  // an AddRef before it is returned.
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    *info = &TypeInfo();
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, const std::string*, uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, OleVariant*, EXCEPINFO*,
                 uint32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT Get_Count(int32_t*) override { return E_NOTIMPL; }
  HRESULT Set_Count(int32_t) override { return E_NOTIMPL; }
  HRESULT Get_Name(std::string*) override { return E_NOTIMPL; }
  HRESULT Beep(int32_t*) override { return E_NOTIMPL; }
};

}  // namespace

TEST(EngineValues, MemberListsFromTheTypeInformation) {
  TTestMembers object;
  TTestPrinter p;
  p.UpdateAddinLists(&object);
  // Four table entries become one method and two properties. The counts are asserted first because
  // the items are then read by index.
  ASSERT_EQ(p.GetMethods().Count(), 1);
  ASSERT_EQ(p.GetProps().Count(), 2);
  EXPECT_EQ(p.GetProps().Items(0).EngName, "Count");
  EXPECT_TRUE(p.GetProps().Items(0).IsWritable);
  EXPECT_FALSE(p.GetProps().Items(1).IsWritable);
  EXPECT_EQ(p.GetProps().Items(1).vt, VT_BSTR);
  // Letter case is ignored for the Russian name as well: the table holds it with a capital.
  p.PropertyName = "имя";
  EXPECT_TRUE(p.PropertySupported());
  p.MethodName = "Гудок";
  EXPECT_TRUE(p.MethodSupported());
  p.MethodName = "Count";
  EXPECT_FALSE(p.MethodSupported());
}
