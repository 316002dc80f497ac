#pragma once
// The 1C platform's side of an add-in, as a test drives it: the object made
// by ProgID, Init with a host object of its own, GetInfo, the extension
// name, the locale, one walk of both lists; then members by name through
// ILanguageExtender with a VARIANT array of exactly their parameter count;
// Done and the last Release at the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "automation/oleMain.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/com/AddIn1CInterface.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"

namespace onectest {

// The platform's own object; it offers nothing by name.
class THostConnection final : public velkor::com::TComObject<THostConnection, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(uint32_t* Count) override {
    *Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const std::string*, uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, OleVariant*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

class TAddinHost {
 public:
  explicit TAddinHost(const std::string& ProgID) {
    CLSID clsid;
    if (CLSIDFromProgID(ProgID, &clsid) != S_OK) return;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILanguageExtender,
                         Ext.PutVoid()) != S_OK)
      return;
    Ext->QueryInterface(IID_IInitDone, Init.PutVoid());
    Connection = ComPtr<IDispatch>(new THostConnection());
    Init->Init(Connection.Get());
    SafeArray info(VT_VARIANT, 1);
    SafeArray* p = &info;
    Init->GetInfo(&p);
    Ext->RegisterExtensionAs(&Name);
    Ext->SetLocale("ru_RU");
    int32_t n = 0;
    Ext->GetNMethods(&n);
    for (int32_t i = 0; i < n; ++i) {
      std::string s;
      int32_t k = 0;
      Ext->GetMethodName(i, 0, &s);
      Ext->GetMethodName(i, 1, &s);
      Ext->GetNParams(i, &k);
      Ext->HasRetVal(i, &k);
    }
    Ext->GetNProps(&n);
    for (int32_t i = 0; i < n; ++i) {
      std::string s;
      Ext->GetPropName(i, 0, &s);
      Ext->GetPropName(i, 1, &s);
    }
  }

  ~TAddinHost() { Finish(); }

  // Done, then the host's references go.
  void Finish() {
    if (Init) Init->Done();
    Init.Reset();
    Ext.Reset();
    Connection.Reset();
  }

  explicit operator bool() const { return Ext != nullptr; }

  // Calls Method with Args (exactly its parameter count), which hold what
  // the member wrote back; the result, empty for a procedure.
  OleVariant Call(const std::string& Method, std::vector<OleVariant>& Args) {
    int32_t index = -1, count = -1, ret = 0;
    EXPECT_EQ(Ext->FindMethod(Method, &index), S_OK) << Method;
    Ext->GetNParams(index, &count);
    EXPECT_EQ(count, static_cast<int32_t>(Args.size())) << Method;
    SafeArray array(VT_VARIANT, static_cast<uint32_t>(Args.size()));
    for (size_t i = 0; i < Args.size(); ++i) {
      OleVariant def;
      Ext->GetParamDefValue(index, static_cast<int32_t>(i), &def);
      *static_cast<OleVariant*>(array.ElementPtr(static_cast<int32_t>(i))) = Args[i];
    }
    Ext->HasRetVal(index, &ret);
    SafeArray* p = &array;
    OleVariant result;
    const HRESULT hr = ret ? Ext->CallAsFunc(index, &result, &p) : Ext->CallAsProc(index, &p);
    EXPECT_EQ(hr, S_OK) << Method;
    for (size_t i = 0; i < Args.size(); ++i)
      Args[i] = *static_cast<OleVariant*>(array.ElementPtr(static_cast<int32_t>(i)));
    return result;
  }
  template <class... T>
  OleVariant operator()(const std::string& Method, T&&... Args) {
    std::vector<OleVariant> args{OleVariant(std::forward<T>(Args))...};
    return Call(Method, args);
  }

  void Put(const std::string& Prop, const OleVariant& Value) {
    int32_t index = -1;
    ASSERT_EQ(Ext->FindProp(Prop, &index), S_OK) << Prop;
    OleVariant v = Value;
    ASSERT_EQ(Ext->SetPropVal(index, &v), S_OK) << Prop;
  }

  OleVariant Get(const std::string& Prop) {
    int32_t index = -1;
    OleVariant v;
    EXPECT_EQ(Ext->FindProp(Prop, &index), S_OK) << Prop;
    EXPECT_EQ(Ext->GetPropVal(index, &v), S_OK) << Prop;
    return v;
  }

  // The GetLastError text and code.
  std::string LastError(int32_t* Code = nullptr) {
    std::vector<OleVariant> args(1);
    OleVariant code = Call("GetLastError", args);
    if (Code) *Code = code.AsInteger();
    return args[0].AsString();
  }

  ComPtr<ILanguageExtender> Ext;
  ComPtr<IInitDone> Init;
  ComPtr<IDispatch> Connection;
  std::string Name;
};

// The emulator, and the library's process log, which the add-ins write
// into too.
class AddinDeviceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_Velkor, nullptr, CLSCTX_INPROC_SERVER, IID_IVelkor49,
                               Logging.PutVoid()),
              S_OK);
    Logging->Set_ComLogFile(LogFile);
    Logging->Set_LogOn(VARIANT_TRUE);
    // Stored, so that the add-ins' own automation objects keep logging.
    int32_t res = -1;
    Logging->SaveParams(&res);
  }

  std::string Log() { return ReadText(LogFile); }

  // An add-in of 1.x or 2.x set up for the emulator as 1C sets it and
  // connected by "Подключить"; its DeviceID.
  std::string ConnectWithParameters(TAddinHost& Host) {
    Host("SetParameter", "Port", kCom);
    Host("SetParameter", "ProtocolType", 1);
    Host("SetParameter", "Baudrate", 115200);
    Host("SetParameter", "Timeout", 300);
    Host("SetParameter", "UserPassword", 30);
    Host("SetParameter", "AdminPassword", 30);
    std::vector<OleVariant> open(1);
    EXPECT_TRUE(Host.Call("Подключить", open).AsBool()) << Host.LastError();
    return open[0].AsString();
  }

  // The 3.x add-in connected to the emulator by "ПодключитьОборудование";
  // its DeviceID.
  std::string ConnectEquipment(TAddinHost& Host) {
    std::vector<OleVariant> connect{OleVariant(), OleVariant("ККТ"),
                                    OleVariant(ConnectionParameters30(kCom))};
    EXPECT_TRUE(Host.Call("ПодключитьОборудование", connect).AsBool()) << Host.LastError();
    return connect[0].AsString();
  }

  ComPtr<IVelkor49> Logging;
};

// How often Part stands in Text.
inline int Count(const std::string& Text, const std::string& Part) {
  int n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

}  // namespace onectest
