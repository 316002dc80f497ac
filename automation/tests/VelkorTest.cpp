// The automation object: its life with the command engine, the member log
// and result on every road a caller takes (vtable, table writer, Invoke, 1C),
// the failure path of a member, and the property frame's failure row.

#include "automation/oleMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "automation/DrvCheck.h"
#include "automation/VelkorMemberRows.h"
#include "automation/tests/LogCapture.h"
#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "services/CashControl.h"

namespace {

// The cash-control members reach the exporter, as in the library.
const bool kCashControlSet = (SetCashControlFactory(&CreateCashControl), true);

class VelkorObject : public ::testing::Test {
 protected:
  VelkorObject() {
    (void)kCashControlSet;
    EXPECT_TRUE(VelkorClassRegistered());
    EXPECT_EQ(CoCreateInstance(CLSID_Velkor, nullptr, CLSCTX_INPROC_SERVER, IID_IVelkor49,
                               Velkor.PutVoid()),
              S_OK);
    Ext = Velkor.As<ILanguageExtender>();
    Log.Resume();
  }
  TVelkor& Object() { return *static_cast<TVelkor*>(Velkor.Get()); }
  // The lines of the member log since the mark.
  std::vector<std::string> MemberLines() {
    std::vector<std::string> out;
    for (const std::string& l : Log.LinesFrom(Mark))
      if (l.rfind("[DEBUG] TVelkor ", 0) == 0 && l.find("TActiveXControl1C") == std::string::npos &&
          l.find("CallAsFunc") == std::string::npos && l.find("Invoke") == std::string::npos &&
          l.find("RetValue") == std::string::npos && l.find("Find") == std::string::npos &&
          l.size() > 16)
        out.push_back(l.substr(16));
    return out;
  }
  void SetMark() { Mark = Log.Count(); }
  HRESULT InvokeGet(const char* Name, OleVariant* Result, EXCEPINFO* Excep = nullptr) {
    std::string n = Name;
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(Velkor->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK) << Name;
    DISPPARAMS none;
    return Velkor->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, Result, Excep, nullptr);
  }
  HRESULT InvokePut(const char* Name, OleVariant Value, uint16_t Flags = DISPATCH_PROPERTYPUT) {
    std::string n = Name;
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(Velkor->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK) << Name;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&Value, &named, 1, 1};
    return Velkor->Invoke(id, IID_NULL, 0, Flags, &p, nullptr, nullptr, nullptr);
  }
  int32_t Prop(const char* Name) {
    int32_t i = -1;
    EXPECT_EQ(Ext->FindProp(Name, &i), S_OK) << Name;
    return i;
  }

  automationtest::TLogCapture Log;
  size_t Mark = 0;
  ComPtr<IVelkor49> Velkor;
  ComPtr<ILanguageExtender> Ext;
};

TEST_F(VelkorObject, CreationMakesTheEngineAndTheListsAndReleaseEndsWithDestroy) {
  EXPECT_TRUE(Object().HasDriver());
  auto lines = Log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[DEBUG] TVelkor Initialize");
  EXPECT_EQ(lines[1], "[DEBUG] TVelkor UpdateAddinLists");
  // The 1C lists hold every method and every readable property of the
  // default interface's dispatch view, and nothing of IUnknown or IDispatch.
  velkor::com::TTypeInfo& info = IVelkor49::TypeInfo();
  int32_t methods = 0, getters = 0;
  for (size_t i = 0; i < info.Count(); ++i) {
    if (info.Member(i).Kind == INVOKE_FUNC) ++methods;
    if (info.Member(i).Kind == INVOKE_PROPERTYGET) ++getters;
  }
  int32_t n = 0;
  ASSERT_EQ(Ext->GetNMethods(&n), S_OK);
  EXPECT_EQ(n, methods);
  ASSERT_EQ(Ext->GetNProps(&n), S_OK);
  EXPECT_EQ(n, getters);
  int32_t index = 0;
  for (const char* name : {"QueryInterface", "Release", "GetIDsOfNames", "Invoke"})
    EXPECT_EQ(Ext->FindMethod(name, &index), S_FALSE) << name;
  std::string extension;
  ASSERT_EQ(Ext->RegisterExtensionAs(&extension), S_OK);
  EXPECT_EQ(extension, "Velkor");

  Ext = nullptr;
  Velkor = nullptr;
  lines = Log.Lines();
  // The engine is gone before the base writes its last line.
  EXPECT_EQ(lines.back(), "[DEBUG] TVelkor Destroy");
}

TEST_F(VelkorObject, AnObjectWithoutEngineMakesItOnFirstUse) {
  ComPtr<TVelkor> bare(new TVelkor);
  EXPECT_FALSE(bare->HasDriver());
  EXPECT_EQ(bare->GetProps().Count(), bare->GetDriver().GetProps().Count());
  EXPECT_TRUE(bare->HasDriver());
  ComPtr<TVelkor> other(new TVelkor);
  int32_t table = -1;
  ASSERT_EQ(other->Get_TableNumber(&table), S_OK);
  EXPECT_TRUE(other->HasDriver());
}

TEST_F(VelkorObject, EveryRoadGivesTheSameResultAndTheSameTwoLogLines) {
  ASSERT_EQ(Velkor->Set_TableNumber(7), S_OK);
  ComPtr<ITableWriter> writer = Velkor.As<ITableWriter>();
  ASSERT_TRUE(writer);
  SetMark();
  int32_t viaVtable = 0, viaWriter = 0;
  ASSERT_EQ(Velkor->Get_TableNumber(&viaVtable), S_OK);
  ASSERT_EQ(writer->Get_TableNumber(&viaWriter), S_OK);
  OleVariant viaInvoke, via1C;
  ASSERT_EQ(InvokeGet("TableNumber", &viaInvoke), S_OK);
  ASSERT_EQ(Ext->GetPropVal(Prop("НОМЕРтаблицы"), &via1C), S_OK);
  EXPECT_EQ(viaVtable, 7);
  EXPECT_EQ(viaWriter, 7);
  EXPECT_EQ(viaInvoke.vt(), VT_I4);
  EXPECT_EQ(viaInvoke.lVal(), 7);
  EXPECT_EQ(via1C.vt(), VT_I4);
  EXPECT_EQ(via1C.lVal(), 7);
  std::vector<std::string> pair{"Get_TableNumber", "Get_TableNumber: 7"};
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), pair.begin(), pair.end());
  EXPECT_EQ(MemberLines(), expected);

  // Writes: a put by reference is a put; 1C's write logs the same lines.
  SetMark();
  ASSERT_EQ(InvokePut("TableNumber", int32_t{9}, DISPATCH_PROPERTYPUTREF), S_OK);
  OleVariant eleven(int32_t{11});
  ASSERT_EQ(Ext->SetPropVal(Prop("TableNumber"), &eleven), S_OK);
  EXPECT_EQ(MemberLines(), (std::vector<std::string>{"Set_TableNumber", "Set_TableNumber: 9",
                                                     "Set_TableNumber", "Set_TableNumber: 11"}));
  ASSERT_EQ(writer->Get_TableNumber(&viaWriter), S_OK);
  EXPECT_EQ(viaWriter, 11);
}

TEST_F(VelkorObject, AMethodGivesOneResultThroughTheVtableInvokeAndOneC) {
  SetMark();
  int32_t viaVtable = 0;
  ASSERT_EQ(Velkor->ShowProperties(&viaVtable), S_OK);
  std::string name = "ShowProperties";
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(Velkor->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  OleVariant viaInvoke, via1C;
  DISPPARAMS none;
  ASSERT_EQ(Velkor->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &viaInvoke, nullptr, nullptr),
            S_OK);
  int32_t index = -1;
  ASSERT_EQ(Ext->FindMethod("настройкасвойств", &index), S_OK);
  ASSERT_EQ(Ext->CallAsFunc(index, &via1C, nullptr), S_OK);
  EXPECT_EQ(viaVtable, -16);
  EXPECT_EQ(viaInvoke.lVal(), -16);
  EXPECT_EQ(via1C.vt(), VT_I4);
  EXPECT_EQ(via1C.lVal(), -16);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back("ShowProperties");
    expected.push_back("ShowProperties: -16");
  }
  EXPECT_EQ(MemberLines(), expected);
}

TEST_F(VelkorObject, OneCReadsBooleansAsIntegersAndCurrencyAsDoubles) {
  ASSERT_EQ(Velkor->Set_UseReceiptRibbon(1), S_OK);
  ASSERT_EQ(Velkor->Set_Summ1(123450), S_OK);
  VARIANT_BOOL b = 0;
  ASSERT_EQ(Velkor->Get_UseReceiptRibbon(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  OleVariant v;
  ASSERT_EQ(Ext->GetPropVal(Prop("ИспользоватьЧековуюЛенту"), &v), S_OK);
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.lVal(), 1);
  ASSERT_EQ(Ext->GetPropVal(Prop("сумма1"), &v), S_OK);
  EXPECT_EQ(v.vt(), VT_R8);
  EXPECT_DOUBLE_EQ(v.dblVal(), 12.345);
  ASSERT_EQ(InvokeGet("Summ1", &v), S_OK);
  EXPECT_EQ(v.vt(), VT_CY);
}

TEST_F(VelkorObject, AThrowingMemberGivesItsErrorOnEveryRoad) {
  // The engine's accessor refuses a speed code outside 0..9.
  ASSERT_EQ(Velkor->Set_BaudRate(20), S_OK);
  SetMark();
  int32_t value = 55;
  EXPECT_EQ(Velkor->Get_BaudRate(&value), E_UNEXPECTED);
  EXPECT_EQ(value, 55);
  ComPtr<IErrorInfo> error;
  ASSERT_EQ(GetErrorInfo(0, error.ReleaseAndGetAddressOf()), S_OK);
  GUID guid;
  std::string source, description;
  error->GetGUID(&guid);
  error->GetSource(&source);
  error->GetDescription(&description);
  EXPECT_EQ(guid, IID_IVelkor49);
  EXPECT_EQ(source, "Addin.Velkor");
  EXPECT_NE(description.find("BaudRate"), std::string::npos) << description;
  // Only the name line is written.
  EXPECT_EQ(MemberLines(), std::vector<std::string>{"Get_BaudRate"});

  OleVariant r;
  EXCEPINFO excep;
  EXPECT_EQ(InvokeGet("BaudRate", &r, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_UNEXPECTED);
  EXPECT_EQ(excep.bstrSource, "Addin.Velkor");
  EXPECT_EQ(excep.bstrDescription, description);
  EXPECT_EQ(Ext->GetPropVal(Prop("СкоростьОбмена"), &r), DISP_E_EXCEPTION);
  // The object answers ISupportErrorInfo for its interfaces.
  auto support = Velkor.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVelkor), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITableWriter), S_OK);
}

// Every member is wired; what a row gives no target is a method's property
// get and put: late bound they answer DISP_E_MEMBERNOTFOUND and run nothing.
TEST_F(VelkorObject, MembersWithoutTargetAnswerMemberNotFoundOnEveryRoad) {
  SetMark();
  int methods = 0;
  for (const auto& r : velkor::automation::MemberRows()) {
    if (std::string_view(r.Kind) != "method" || std::string_view(r.Interface) == "ITableWriter")
      continue;
    SCOPED_TRACE(r.Name);
    ++methods;
    DISPPARAMS none;
    OleVariant out;
    EXPECT_EQ(
        Velkor->Invoke(r.DispId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(InvokePut(r.Name, int32_t{1}), DISP_E_MEMBERNOTFOUND);
  }
  EXPECT_GT(methods, 400);
  EXPECT_EQ(MemberLines(), std::vector<std::string>{});
}

// A row that waits answers DISP_E_MEMBERNOTFOUND on every road and its row
// names what it waits for; so does the put of a read-only property, late
// bound and through 1C, with nothing run.
TEST_F(VelkorObject, AWaitingRowAnswersMemberNotFoundOnEveryRoadAndNamesWhatItWaitsFor) {
  std::map<std::string, std::string> reasons;
  int readOnly = 0;
  SetMark();
  for (const auto& r : velkor::automation::MemberRows()) {
    if (std::string_view(r.Interface) == "ITableWriter") continue;
    if (std::string_view(r.Kind) == "get" && !*r.Waits) {
      SCOPED_TRACE(r.Name);
      ++readOnly;
      EXPECT_EQ(InvokePut(r.Name, int32_t{1}), DISP_E_MEMBERNOTFOUND);
      OleVariant one(int32_t{1});
      EXPECT_EQ(Ext->SetPropVal(Prop(r.RusName), &one), DISP_E_MEMBERNOTFOUND);
    }
    if (!*r.Waits) continue;
    SCOPED_TRACE(r.Name);
    reasons[r.Name] = r.Waits;
    EXPECT_EQ(std::string(r.Target), std::string("waits:") + r.Waits);
    const bool method = std::string_view(r.Kind) == "method";
    const bool writable = std::string_view(r.Kind) == "getput";
    // Each vtable entry of the row, as the type information calls it.
    std::vector<uint16_t> kinds{method ? uint16_t{DISPATCH_METHOD}
                                       : uint16_t{DISPATCH_PROPERTYGET}};
    if (writable) kinds.push_back(DISPATCH_PROPERTYPUT);
    for (uint16_t kind : kinds) {
      const velkor::com::TMemberInfo* entry = IVelkor49::TypeInfo().Find(r.DispId, kind);
      ASSERT_NE(entry, nullptr);
      OleVariant slot = OleVariant::ZeroOf(entry->Type);
      EXPECT_EQ(entry->Call(static_cast<IVelkor49*>(Velkor.Get()), &slot), DISP_E_MEMBERNOTFOUND);
    }
    // Late bound.
    DISPPARAMS none;
    OleVariant out;
    EXPECT_EQ(Velkor->Invoke(r.DispId, IID_NULL, 0, kinds[0], &none, &out, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(out.IsEmpty());
    if (writable) {
      EXPECT_EQ(InvokePut(r.Name, int32_t{1}), DISP_E_MEMBERNOTFOUND);
    }
    // 1C lists the member and its calls answer the same.
    int32_t i = -1;
    if (method) {
      ASSERT_EQ(Ext->FindMethod(r.RusName, &i), S_OK);
      EXPECT_EQ(Ext->CallAsFunc(i, &out, nullptr), DISP_E_MEMBERNOTFOUND);
    } else {
      ASSERT_EQ(Ext->FindProp(r.RusName, &i), S_OK);
      EXPECT_EQ(Ext->GetPropVal(i, &out), DISP_E_MEMBERNOTFOUND);
      OleVariant one(int32_t{1});
      if (writable) {
        EXPECT_EQ(Ext->SetPropVal(i, &one), DISP_E_MEMBERNOTFOUND);
      }
    }
  }
  EXPECT_GT(readOnly, 200);
  EXPECT_EQ(MemberLines(), std::vector<std::string>{});
  // What they wait for reads from the row table.
  for (const auto& [name, reason] : reasons) EXPECT_FALSE(reason.empty()) << name;
}

TEST_F(VelkorObject, ShowPropertiesWithoutAPageClassFailsAndRestoresTheExchangeFlag) {
  for (VARIANT_BOOL before : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(before);
    ASSERT_EQ(Velkor->Set_OFDExchangeSuspended(before), S_OK);
    int32_t res = 0;
    ASSERT_EQ(Velkor->ShowProperties(&res), S_OK);
    EXPECT_EQ(res, -16);
    int32_t code = 0;
    ASSERT_EQ(Velkor->Get_ResultCode(&code), S_OK);
    EXPECT_EQ(code, -16);
    VARIANT_BOOL after = 5;
    ASSERT_EQ(Velkor->Get_OFDExchangeSuspended(&after), S_OK);
    EXPECT_EQ(after, before);
  }
}

TEST_F(VelkorObject, PasswordValuesNeverReachTheLog) {
  OleVariant secret(int32_t{271828});
  ASSERT_EQ(Ext->SetPropVal(Prop("Пароль"), &secret), S_OK);
  OleVariant back;
  ASSERT_EQ(Ext->GetPropVal(Prop("PASSWORD"), &back), S_OK);
  EXPECT_EQ(back.lVal(), 271828);
  ASSERT_EQ(InvokePut("SysAdminPassword", int32_t{271828}), S_OK);
  int32_t v = 0;
  ASSERT_EQ(Velkor->Get_SysAdminPassword(&v), S_OK);
  for (const std::string& l : Log.Lines()) EXPECT_EQ(l.find("271828"), std::string::npos) << l;
}

}  // namespace

namespace {

TEST_F(VelkorObject, DrvCheckRaisesTheCodeWithTheObjectsDescription) {
  ComPtr<IVelkor48> driver = Velkor.As<IVelkor48>();
  ComPtr<ITableWriter> writer = Velkor.As<ITableWriter>();
  int32_t res = 0;
  ASSERT_EQ(Velkor->ShowProperties(&res), S_OK);
  ASSERT_EQ(res, -16);
  std::string description;
  ASSERT_EQ(Velkor->Get_ResultCodeDescription(&description), S_OK);
  ASSERT_FALSE(description.empty());
  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road);
    auto check = [&](int32_t code) {
      road == 0 ? DrvCheck(driver.Get(), code) : DrvCheck(writer.Get(), code);
    };
    EXPECT_NO_THROW(check(0));
    try {
      check(res);
      ADD_FAILURE() << "no error raised";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -16);
      EXPECT_EQ(e.WideMessage, description);
    }
  }
  EXPECT_THROW(DrvCheck(static_cast<IVelkor48*>(nullptr), 5), EDriverError);
}

}  // namespace

namespace {

// The object connected to the emulator's pty, mapped as COM1.
template <class TObject>
void ConnectToEmulator(TObject& Velkor, velkor::emu::Emulator& emu) {
  linktest::MapCom(1, emu.StartPty());
  ASSERT_EQ(Velkor->Set_ConnectionType(0), S_OK);
  ASSERT_EQ(Velkor->Set_ProtocolType(0), S_OK);
  ASSERT_EQ(Velkor->Set_ComNumber(1), S_OK);
  ASSERT_EQ(Velkor->Set_BaudRate(6), S_OK);
  ASSERT_EQ(Velkor->Set_Password(30), S_OK);
  int32_t res = -1;
  ASSERT_EQ(Velkor->Connect(&res), S_OK);
  ASSERT_EQ(res, 0);
}

// With a device attached every readable member that does not wait reads
// without an error by its Russian name, as 1C reads it.
TEST_F(VelkorObject, EveryReadablePropertyReadsByItsRussianName) {
  velkor::emu::Emulator emu{1};
  ConnectToEmulator(Velkor, emu);
  if (HasFatalFailure()) return;
  int32_t res = -1;
  std::vector<std::string> failed;
  size_t read = 0;
  for (const auto& r : velkor::automation::MemberRows()) {
    const std::string_view kind = r.Kind;
    if (std::string_view(r.Interface) == "ITableWriter" || *r.Waits) continue;
    if (kind != "get" && kind != "getput") continue;
    int32_t i = -1;
    OleVariant out;
    if (Ext->FindProp(r.RusName, &i) != S_OK || Ext->GetPropVal(i, &out) != S_OK) {
      failed.push_back(r.Name);
    }
    ++read;
  }
  EXPECT_EQ(failed, std::vector<std::string>{});
  EXPECT_GT(read, 800u);
  Velkor->Disconnect(&res);
  emu.Stop();
}

// Threads that share one object: a call waits for the one in progress, so
// every call ends whole (at once they freed the engine's result twice).
TEST_F(VelkorObject, CallsFromSeveralThreadsAtOnceTakeTurns) {
  velkor::emu::Emulator emu{1};
  ConnectToEmulator(Velkor, emu);
  if (HasFatalFailure()) return;
  int32_t res = -1;
  emu.Device().ClearReceived();
  Logger()->SetEnabled(false);  // the calls, not the log, are under test
  constexpr int kThreads = 4, kCalls = 40;
  std::mutex failedLock;
  std::vector<std::string> failed;
  auto fail = [&](const std::string& What) {
    std::lock_guard<std::mutex> hold(failedLock);
    if (failed.size() < 5) failed.push_back(What);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A text of each thread's own, longer than a short string's room.
      const std::string mine(200, static_cast<char>('a' + t));
      for (int i = 0; i < kCalls; ++i) {
        int32_t r = -1;
        std::string text;
        if (Velkor->GetECRStatus(&r) != S_OK || r != 0) fail("GetECRStatus " + std::to_string(r));
        if (Velkor->Get_ResultCodeDescription(&text) != S_OK || text != "Ошибок нет")
          fail("ResultCodeDescription " + text);
        for (int k = 0; k < 500; ++k) {
          if (Velkor->Set_StringForPrinting(mine) != S_OK) fail("Set_StringForPrinting");
          if (Velkor->Get_StringForPrinting(&text) != S_OK || text.size() != 200 ||
              text != std::string(200, text[0]))
            fail("StringForPrinting " + text);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, std::vector<std::string>{});
  EXPECT_EQ(emu.Device().Received(0x11).size(), static_cast<size_t>(kThreads * kCalls));
  Velkor->Disconnect(&res);
  emu.Stop();
}

// True once a thread waits for M while another holds it: the C library marks
// a lock with a waiter 2 before the waiter sleeps.
bool SomeoneWaitsFor(std::recursive_mutex* M) {
  return M != nullptr && __atomic_load_n(&M->native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2;
}

// A call held inside the device keeps the object's turn: another thread's
// call waits for it and does not end before the device answers.
TEST_F(VelkorObject, ACallHeldInTheDeviceKeepsAnotherThreadsCallWaiting) {
  velkor::emu::Emulator emu{1};
  ConnectToEmulator(Velkor, emu);
  if (HasFatalFailure()) return;
  // A hold of any length is no lost answer.
  ASSERT_EQ(Velkor->Set_Timeout(120000), S_OK);
  std::recursive_mutex* turn = Object().TakeTurn().mutex();

  std::mutex gate;
  std::condition_variable changed;
  bool held = false, released = false;
  const velkor::emu::EmulatorDevice::Handler status = emu.Device().GetHandler(0x11);
  emu.Device().SetHandler(0x11, [&](const std::string& Command, velkor::emu::DeviceState& S) {
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
    return status(Command, S);
  });
  auto release = [&] {
    std::lock_guard<std::mutex> lock(gate);
    released = true;
    changed.notify_all();
  };

  int32_t first = -1;
  std::thread holder([&] { Velkor->GetECRStatus(&first); });
  bool reached = false;
  {
    std::unique_lock<std::mutex> lock(gate);
    reached = changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; });
  }
  if (!reached) {
    release();
    holder.join();
    emu.Device().SetHandler(0x11, status);
    FAIL() << "the status never reached the device";
  }
  std::atomic<bool> secondEnded{false};
  std::string description;
  std::thread second([&] {
    Velkor->Get_ResultCodeDescription(&description);
    secondEnded = true;
  });
  // The second call either waits for the turn or ends: nothing else can
  // happen while the first is held.
  bool waits = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!secondEnded && !(waits = SomeoneWaitsFor(turn)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(secondEnded) << "the second call ended while the first was in the device";
  EXPECT_TRUE(waits) << "the second call never waited for its turn";
  release();
  holder.join();
  second.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(description, "Ошибок нет");
  emu.Device().SetHandler(0x11, status);
  int32_t res = -1;
  Velkor->Disconnect(&res);
  emu.Stop();
}

}  // namespace

namespace {

// Every member that carries a secret, written and read on the late-bound and
// the 1C roads, leaves its name in the member log and never its value.
TEST_F(VelkorObject, NoSecretMemberLeavesItsValueInTheLog) {
  std::vector<std::string> values;
  int n = 0;
  for (const auto& r : velkor::automation::MemberRows()) {
    if (std::string_view(r.Flags).find("secret") == std::string_view::npos) continue;
    if (std::string_view(r.Interface) == "ITableWriter") continue;
    const bool text = std::string_view(r.Type) == "string";
    const std::string value = "7391" + std::to_string(10 + n++) + "0A";
    values.push_back(value);
    const std::string_view kind = r.Kind;
    if (kind == "getput" || kind == "put") {
      OleVariant v = text ? OleVariant(value) : OleVariant(int32_t{std::stoi(value.substr(0, 6))});
      EXPECT_EQ(InvokePut(r.Name, v), S_OK) << r.Name;
      OleVariant one = v;
      int32_t i = -1;
      ASSERT_EQ(Ext->FindProp(r.RusName, &i), S_OK) << r.Name;
      EXPECT_EQ(Ext->SetPropVal(i, &one), S_OK) << r.Name;
    }
    OleVariant back;
    EXPECT_EQ(InvokeGet(r.Name, &back), S_OK) << r.Name;
    int32_t i = -1;
    ASSERT_EQ(Ext->FindProp(r.RusName, &i), S_OK) << r.Name;
    EXPECT_EQ(Ext->GetPropVal(i, &back), S_OK) << r.Name;
  }
  EXPECT_GE(n, 15);
  const std::vector<std::string> lines = Log.Lines();
  // The names are logged.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[DEBUG] TVelkor Set_CrptToken"), lines.end());
  for (const std::string& value : values) {
    for (const std::string& l : lines) {
      EXPECT_EQ(l.find(value), std::string::npos) << l;
      EXPECT_EQ(l.find(value.substr(0, 6)), std::string::npos) << l;
    }
  }
}

}  // namespace
