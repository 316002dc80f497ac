// The generated member bodies over a driver state: the conversions between
// the state's storage and the member types, the two log lines and their
// exceptions, unwired members, and the failure path; through the vtable and
// through Invoke alike.

#include <gtest/gtest.h>

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "automation/MemberConversions.h"
#include "automation/VelkorInterfaces.h"
#include "automation/VelkorMemberRows.h"
#include "foundation/DriverError.h"
#include "foundation/DriverState.h"
#include "foundation/TextEncoding.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/OleVariant.h"

namespace {

// The hooks the member bodies need, over a bare driver state (no engine).
class TMemberHost : public velkor::com::TAutoObject<TMemberHost, IVelkor49, ITableWriter> {
 public:
#include "automation/VelkorMembers.inc"

  std::unique_lock<std::recursive_mutex> TakeTurn() {
    return std::unique_lock<std::recursive_mutex>(CallLock);
  }
  std::recursive_mutex CallLock;
  TDriverState& GetDriver() {
    if (FailDriver) throw EDriverError(-1, "Нет связи");
    return State;
  }
  void LogMethodName(const char* Name) {
    Log.push_back(Name);
  }
  void LogMethodValue(const char* Name, const OleVariant& Value) {
    Log.push_back(std::string(Name) + ": " + VarToStr(Value));
  }
  HRESULT MemberFailed(std::exception_ptr E) {
    return SafeCallException(E, "Addin.Velkor");
  }
  IUnknown* SelfUnknown() {
    return static_cast<IVelkor49*>(this);
  }
  // Late-bound calls of members without a target end as they do early-bound.
  HRESULT Invoke(DISPID Id, REFIID Riid, LCID Lcid, uint16_t Flags, DISPPARAMS* Params,
                 OleVariant* Result, EXCEPINFO* Excep, uint32_t* ArgErr) override;

  int32_t DoShowProperties() {
    return ShowPropertiesResult;
  }
  int32_t DoShowTablesDlg() {
    return ShowPropertiesResult;
  }
  int32_t DoShowAdditionalParams() {
    return ShowPropertiesResult;
  }

  TDriverState State;
  std::vector<std::string> Log;
  int32_t ShowPropertiesResult = 0;
  bool FailDriver = false;
};

}  // namespace

#define VELKOR_MEMBER_CLASS TMemberHost
#include "automation/VelkorForwarding.inc"
#undef VELKOR_MEMBER_CLASS

HRESULT TMemberHost::Invoke(DISPID Id, REFIID Riid, LCID Lcid, uint16_t Flags, DISPPARAMS* Params,
                            OleVariant* Result, EXCEPINFO* Excep, uint32_t* ArgErr) {
  if (IVelkor49::TypeInfo().HasMember(Id) && !VelkorMemberWired(Id, Flags))
    return DISP_E_MEMBERNOTFOUND;
  return TAutoObject::Invoke(Id, Riid, Lcid, Flags, Params, Result, Excep, ArgErr);
}

namespace {

class MemberForwarding : public ::testing::Test {
 protected:
  MemberForwarding() : Host(new TMemberHost), Object(Host) {}

  IVelkor49* Velkor() { return Host; }

  // A property put and get through Invoke, as a late-bound caller makes them.
  HRESULT Put(const char* Name, OleVariant Value) {
    DISPID id = IVelkor49::TypeInfo().FindName(Name);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&Value, &named, 1, 1};
    return Host->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
  }
  OleVariant Get(const char* Name, HRESULT* hr = nullptr) {
    DISPID id = IVelkor49::TypeInfo().FindName(Name);
    DISPPARAMS p;
    OleVariant r;
    HRESULT h = Host->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &p, &r, &Excep, nullptr);
    if (hr) *hr = h;
    return r;
  }

  TMemberHost* Host;
  ComPtr<IVelkor49> Object;
  EXCEPINFO Excep;
};

TEST_F(MemberForwarding, OnePointerServesTheWholeChainAndTheTableWriterShareTheMembers) {
  void* p = nullptr;
  for (REFIID iid : {IID_IVelkor, IID_IVelkor11, IID_IVelkor48, IID_IVelkor49}) {
    ASSERT_EQ(Object->QueryInterface(iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(Velkor()));
    static_cast<IUnknown*>(p)->Release();
  }
  ASSERT_EQ(Object->QueryInterface(IID_ITableWriter, &p), S_OK);
  auto* writer = static_cast<ITableWriter*>(p);
  ASSERT_EQ(writer->Set_TableNumber(7), S_OK);
  int32_t viaChain = 0;
  ASSERT_EQ(Velkor()->Get_TableNumber(&viaChain), S_OK);
  EXPECT_EQ(viaChain, 7);
  EXPECT_EQ(Host->Log, (std::vector<std::string>{"Set_TableNumber", "Set_TableNumber: 7",
                                                 "Get_TableNumber", "Get_TableNumber: 7"}));
  writer->Release();
}

// Storage conversions: what a write keeps and what a read gives.
TEST_F(MemberForwarding, WritesKeepWhatTheFieldHoldsAndTheLogShowsTheValueAsPassed) {
  struct {
    const char* Name;
    OleVariant Written;
    OleVariant Read;
    const char* Logged;  // the setter's value line
  } const kCases[] = {
      {"Summ1NameFont", int32_t{300}, int32_t{44}, "300"},  // one byte
      {"Summ1NameFont", int32_t{-1}, int32_t{255}, "-1"},
      {"SessionNumber", int32_t{70000}, int32_t{4464}, "70000"},  // 16 bits
      {"FontType", int32_t{300}, int32_t{300}, "300"},            // a full Integer
      {"CutType", int32_t{1}, true, "True"},                      // any non-zero is true
      {"IsClearUnfiscalInfo", int32_t{5}, true, "True"},
      {"UseSlipDocument", int32_t{0}, false, "False"},
      {"ParentWnd", int32_t{-1}, int32_t{-1}, "-1"},  // a 64-bit handle
      {"SlipDocumentWidth", int32_t{100000}, int32_t{100000}, "100000"},
      {"Price", OleVariant::FromCurrency(123456), OleVariant::FromCurrency(123456), nullptr},
      {"DocumentName", std::string("Счёт № 5"), std::string("Счёт № 5"), "Счёт № 5"},
      {"LineData", std::string("Ёж"), std::string("Ёж"), "Ёж"},
      // The byte string keeps what the ANSI code page has: no Greek.
      {"KSAInfo", std::string("aλb"), std::string("a?b"), "aλb"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    Host->Log.clear();
    ASSERT_EQ(Put(c.Name, c.Written), S_OK);
    HRESULT hr;
    OleVariant back = Get(c.Name, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(back.vt(), c.Read.vt());
    EXPECT_EQ(VarToStr(back), VarToStr(c.Read));
    ASSERT_EQ(Host->Log.size(), 4u);
    EXPECT_EQ(Host->Log[0], std::string("Set_") + c.Name);
    if (c.Logged) {
      EXPECT_EQ(Host->Log[1], std::string("Set_") + c.Name + ": " + c.Logged);
    }
    EXPECT_EQ(Host->Log[3], std::string("Get_") + c.Name + ": " + VarToStr(c.Read));
  }
  // The byte string holds the ANSI bytes themselves.
  EXPECT_EQ(Host->State.LineData, UnicodeToAnsi("Ёж", CP_ACP));
  // Price is kept as a double.
  EXPECT_DOUBLE_EQ(Host->State.Price, 12.3456);
}

TEST_F(MemberForwarding, ReadsWidenNarrowFieldsAndKeepCardinalBits) {
  Host->State.FECRFlags = 0xFFFF;            // Word, zero-extended
  Host->State.FIBMStatusByte3 = 0xF0;        // Byte
  Host->State.FLastKPKNumber = 0xFFFFFFFFu;  // Cardinal as Integer: the same bits
  Host->State.FFileVersionMS = 0x80000000u;  // Cardinal as VT_UI4
  Host->State.FIBMSessionDate.Year = 24;     // one byte of a date-time record
  Host->State.RoughValve = true;             // a 16-bit boolean
  Host->State.FIsBatteryLow = true;
  Host->State.TransmitQueueSize = 0x1'8000'0001;  // 64 bits, the low 32 read signed
  Host->State.EKLZData = UnicodeToAnsi("Итог", CP_ACP);
  struct {
    const char* Name;
    OleVariant Read;
  } const kCases[] = {
      {"ECRFlags", int32_t{65535}},
      {"IBMStatusByte3", int32_t{240}},
      {"LastKPKNumber", int32_t{-1}},
      {"FileVersionMS", uint32_t{0x80000000u}},
      {"IBMSessionYear", int32_t{24}},
      {"RoughValve", true},
      {"IsBatteryLow", true},
      {"TransmitQueueSize", int32_t{-2147483647}},
      {"EKLZData", std::string("Итог")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    HRESULT hr;
    OleVariant v = Get(c.Name, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(v.vt(), c.Read.vt());
    EXPECT_EQ(VarToStr(v), VarToStr(c.Read));
  }
  // The library version numbers are logged as signed Integers.
  Host->Log.clear();
  uint32_t ms = 0;
  ASSERT_EQ(Velkor()->Get_FileVersionMS(&ms), S_OK);
  EXPECT_EQ(ms, 0x80000000u);
  EXPECT_EQ(Host->Log.back(), "Get_FileVersionMS: -2147483648");
}

TEST_F(MemberForwarding, PasswordsKeysAndTokensLogTheirNameOnly) {
  for (const char* name : {"Password", "SysAdminPassword", "SCPassword", "NewPasswordTI"}) {
    SCOPED_TRACE(name);
    Host->Log.clear();
    ASSERT_EQ(Put(name, int32_t{271828}), S_OK);
    HRESULT hr;
    EXPECT_EQ(VarToStr(Get(name, &hr)), "271828");
    EXPECT_EQ(Host->Log,
              (std::vector<std::string>{std::string("Set_") + name, std::string("Get_") + name}));
  }
  // The raw command bytes may carry a password or the device's guard: the
  // frame log shows them masked.
  for (const char* name : {"AuthKey", "NewAuthKey", "CrptToken", "Token", "MCScannerKeyHex",
                           "TransferBytes", "TransferByte"}) {
    SCOPED_TRACE(name);
    Host->Log.clear();
    HRESULT put = Put(name, std::string("s3cr3t"));
    if (put == DISP_E_MEMBERNOTFOUND) continue;  // not wired yet: nothing is logged either
    ASSERT_EQ(put, S_OK);
    Get(name);
    for (const std::string& line : Host->Log) EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
  }
}

TEST_F(MemberForwarding, AMethodGivesTheSameResultAndLogLinesEarlyAndLateBound) {
  Host->ShowPropertiesResult = -16;
  int32_t res = 0;
  ASSERT_EQ(Velkor()->ShowProperties(&res), S_OK);
  EXPECT_EQ(res, -16);
  const std::vector<std::string> early = Host->Log;
  EXPECT_EQ(early, (std::vector<std::string>{"ShowProperties", "ShowProperties: -16"}));
  Host->Log.clear();
  DISPPARAMS none;
  OleVariant r;
  ASSERT_EQ(Host->Invoke(IVelkor49::TypeInfo().FindName("showproperties"), IID_NULL, 0,
                         DISPATCH_METHOD, &none, &r, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(r.vt(), VT_I4);
  EXPECT_EQ(VarToStr(r), "-16");
  EXPECT_EQ(Host->Log, early);
}

TEST_F(MemberForwarding, FieldDescriptionSettersStoreWithoutALogLine) {
  ASSERT_EQ(Velkor()->SetIsString(2), S_OK);
  ASSERT_EQ(Velkor()->SetFieldSize(2), S_OK);
  ASSERT_EQ(Velkor()->SetFieldMinValue(-5), S_OK);
  ASSERT_EQ(Velkor()->SetFieldMaxValue(99), S_OK);
  EXPECT_TRUE(Host->Log.empty());
  EXPECT_TRUE(Host->State.FieldType);
  EXPECT_EQ(Host->State.FieldSize, 2);
  // They read back through the description getters, which do log.
  int32_t lo = 0, hi = 0;
  VARIANT_BOOL text = 0;
  ASSERT_EQ(Velkor()->Get_MINValueOfField(&lo), S_OK);
  ASSERT_EQ(Velkor()->Get_MAXValueOfField(&hi), S_OK);
  ASSERT_EQ(Velkor()->Get_FieldType(&text), S_OK);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 99);
  EXPECT_EQ(text, VARIANT_TRUE);
  EXPECT_EQ(Host->Log.size(), 6u);

  // Through Invoke the setter takes its value as an argument and has no result.
  OleVariant arg(false);
  DISPPARAMS p{&arg, nullptr, 1, 0};
  ASSERT_EQ(Host->Invoke(IVelkor49::TypeInfo().FindName("SetIsString"), IID_NULL, 0,
                         DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_FALSE(Host->State.FieldType);
}

TEST_F(MemberForwarding, TheCallersLogSettingsAreWrittenWithoutALogLine) {
  ASSERT_EQ(Put("LogMessage", std::string("my line")), S_OK);
  ASSERT_EQ(Put("LogLevel", int32_t{3}), S_OK);
  EXPECT_TRUE(Host->Log.empty());
  EXPECT_EQ(VarToStr(Get("LogLevel")), "3");
  EXPECT_EQ(VarToStr(Get("LogMessage")), "my line");
  EXPECT_EQ(Host->Log, (std::vector<std::string>{"Get_LogLevel", "Get_LogLevel: 3",
                                                 "Get_LogMessage", "Get_LogMessage: my line"}));
}

TEST_F(MemberForwarding, ARowWithALogNameOfItsOwnLogsUnderThatName) {
  ASSERT_EQ(Put("MCScannerStatusHex", std::string("01 02")), S_OK);
  std::string status;
  ASSERT_EQ(Velkor()->Get_MCScannerStatusHex(&status), S_OK);
  EXPECT_EQ(status, "01 02");
  EXPECT_EQ(Host->Log,
            (std::vector<std::string>{"Set_MCScannerStatus", "Set_MCScannerStatus: 01 02",
                                      "Get_MCScannerStatus", "Get_MCScannerStatus: 01 02"}));
  bool listed = false;
  for (const auto& r : velkor::automation::MemberRows())
    if (std::string_view(r.Name) == "MCScannerStatusHex")
      listed = std::string_view(r.Flags) == "log=MCScannerStatus";
  EXPECT_TRUE(listed);
}

TEST_F(MemberForwarding, MembersWithoutATargetAnswerMemberNotFoundOnEveryRoad) {
  int32_t res = 12345;
  EXPECT_EQ(Velkor()->CashControlOpen(&res), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(res, 12345);
  // Engine rows, while this build forwards to no engine.
  EXPECT_EQ(Velkor()->Beep(&res), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(res, 12345);

  // Late bound, every entry of every row that has no target yet, waits for
  // one, or is a method of the engine this build lacks.
  int rows = 0;
  for (const auto& r : velkor::automation::MemberRows()) {
    const std::string_view target(r.Target);
    const bool engine = (target.starts_with("op:") || target.starts_with("acc:")) &&
                        std::string_view(r.Kind) == "method";
    if ((*r.Target && !*r.Waits && !engine) || std::string_view(r.Interface) == "ITableWriter")
      continue;
    SCOPED_TRACE(r.Name);
    ++rows;
    const bool method = std::string_view(r.Kind) == "method";
    DISPPARAMS none;
    OleVariant r1;
    EXPECT_EQ(Host->Invoke(r.DispId, IID_NULL, 0, method ? DISPATCH_METHOD : DISPATCH_PROPERTYGET,
                           &none, &r1, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(r1.IsEmpty());
    if (std::string_view(r.Kind) == "getput") {
      EXPECT_EQ(Put(r.Name, int32_t{1}), DISP_E_MEMBERNOTFOUND);
    }
  }
  EXPECT_GT(rows, 0);
  // A string getter without a target still hands back an empty string.
  std::string text = "left over";
  EXPECT_EQ(Velkor()->Get_ECRModeDescription(&text), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(Host->Log.empty());
}

TEST_F(MemberForwarding, AnEscapedExceptionLogsOnlyTheNameAndReachesTheCallerAsAnError) {
  Host->FailDriver = true;
  std::string text = "left over";
  HRESULT hr = Velkor()->Get_DocumentName(&text);
  EXPECT_EQ(hr, E_UNEXPECTED);
  EXPECT_EQ(text, "");
  EXPECT_EQ(Host->Log, std::vector<std::string>{"Get_DocumentName"});
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  std::string source, description;
  info->GetSource(&source);
  info->GetDescription(&description);
  info->Release();
  EXPECT_EQ(source, "Addin.Velkor");
  EXPECT_EQ(description, "Нет связи");

  // Late bound: DISP_E_EXCEPTION with the error in EXCEPINFO.
  Get("DocumentName", &hr);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Excep.scode, E_UNEXPECTED);
  EXPECT_EQ(Excep.bstrSource, "Addin.Velkor");
  EXPECT_EQ(Excep.bstrDescription, "Нет связи");
}

TEST(MemberConversions, PriceRoundsHalvesToEven) {
  struct {
    double Stored;
    Currency Read;
  } const kCases[] = {
      {12.3456, 123456}, {0.00005, 0},     {0.00025, 2},   {0.00035, 4},
      {0.00125, 12},     {2.00025, 20002}, {-0.00035, -4}, {0, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(velkor::automation::DoubleToCurrency(c.Stored), c.Read) << c.Stored;
  EXPECT_DOUBLE_EQ(velkor::automation::CurrencyToDouble(123456), 12.3456);
}

}  // namespace
