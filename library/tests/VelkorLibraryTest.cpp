// The driver library as its clients meet it: registered by velkor-regsvr,
// created in another process by ProgID and by class id, one object behind
// every interface, and nothing left behind by unregistration.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "library/tests/RegistrationTestSupport.h"
#include "platform/com/AddIn1CInterface.h"
#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::KeyExists;
using librarytest::Regsvr;
using librarytest::Value;
using velkor::com::MakeGUID;

constexpr CLSID kClsid = MakeGUID("{3DDE3967-CFEB-451E-A6EA-E42327678307}");
const std::string kClsidKey = "CLSID\\{3DDE3967-CFEB-451E-A6EA-E42327678307}";
constexpr const char* kProgID = "Addin.Velkor";

// The chain, newest first, as the object's interface table lists it.
const IID kChain[] = {IID_IVelkor49, IID_IVelkor48, IID_IVelkor47, IID_IVelkor46, IID_IVelkor45,
                      IID_IVelkor44, IID_IVelkor14, IID_IVelkor13, IID_IVelkor12, IID_IVelkor11,
                      IID_IVelkor10, IID_IVelkor9,  IID_IVelkor8,  IID_IVelkor7,  IID_IVelkor6,
                      IID_IVelkor4,  IID_IVelkor3,  IID_IVelkor2,  IID_IVelkor};

// The control interfaces a container would ask for.
const IID kControlInterfaces[] = {
    MakeGUID("{00000112-0000-0000-C000-000000000046}"),  // IOleObject
    MakeGUID("{B196B288-BAB4-101A-B69C-00AA00341D07}"),  // IOleControl
    MakeGUID("{00000113-0000-0000-C000-000000000046}"),  // IOleInPlaceObject
    MakeGUID("{00000117-0000-0000-C000-000000000046}"),  // IOleInPlaceActiveObject
    MakeGUID("{0000010D-0000-0000-C000-000000000046}"),  // IViewObject
    MakeGUID("{00000127-0000-0000-C000-000000000046}"),  // IViewObject2
    MakeGUID("{0000010E-0000-0000-C000-000000000046}"),  // IDataObject
    MakeGUID("{7FD52380-4E07-101B-AE2D-08002B2EC713}"),  // IPersistStreamInit
    MakeGUID("{0000010A-0000-0000-C000-000000000046}"),  // IPersistStorage
    MakeGUID("{37D84F60-42CB-11CE-8135-00AA004BB851}"),  // IPersistPropertyBag
    MakeGUID("{B196B28B-BAB4-101A-B69C-00AA00341D07}"),  // ISpecifyPropertyPages
    MakeGUID("{376BD3AA-3845-101B-84ED-08002B2EC713}"),  // IPerPropertyBrowsing
    MakeGUID("{B196B284-BAB4-101A-B69C-00AA00341D07}"),  // IConnectionPointContainer
    MakeGUID("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}"),  // IObjectSafety
    MakeGUID("{CF51ED10-62FE-11CF-BF86-00A0C9034836}"),  // IQuickActivate
    MakeGUID("{742B0E01-14E6-101B-914E-00AA00300CAB}"),  // ISimpleFrameSite
};

// Creates the class by ProgID and class id and checks one object's faces.
// Exit status 0, or the step that failed.
VELKOR_CHILD(CreateVelkor) {
  CLSID clsid;
  if (CLSIDFromProgID(kProgID, &clsid) != S_OK || clsid != kClsid) return 10;
  std::string progID;
  if (ProgIDFromCLSID(kClsid, &progID) != S_OK || progID != kProgID) return 11;
  ComPtr<IDispatch> byProgID = CreateOleObject(kProgID);
  ComPtr<IVelkor49> byClsid;
  if (CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVelkor49, byClsid.PutVoid()) !=
      S_OK)
    return 12;
  for (IUnknown* object :
       {static_cast<IUnknown*>(byProgID.Get()), static_cast<IUnknown*>(byClsid.Get())}) {
    ComPtr<IUnknown> identity;
    if (object->QueryInterface(IID_IUnknown, identity.PutVoid()) != S_OK) return 20;
    void* newest = nullptr;
    if (object->QueryInterface(IID_IVelkor49, &newest) != S_OK) return 21;
    static_cast<IUnknown*>(newest)->Release();
    if (identity.Get() != newest) return 22;
    for (REFIID iid : kChain) {
      void* p = nullptr;
      if (object->QueryInterface(iid, &p) != S_OK) return 23;
      static_cast<IUnknown*>(p)->Release();
      if (p != newest) return 24;
    }
    if (object->QueryInterface(IID_IDispatch, &newest) != S_OK) return 25;
    static_cast<IUnknown*>(newest)->Release();
    for (REFIID iid :
         {IID_ITableWriter, IID_ILanguageExtender, IID_IInitDone, IID_ISupportErrorInfo}) {
      void* p = nullptr;
      if (object->QueryInterface(iid, &p) != S_OK) return 26;
      ComPtr<IUnknown> back;
      static_cast<IUnknown*>(p)->QueryInterface(IID_IUnknown, back.PutVoid());
      static_cast<IUnknown*>(p)->Release();
      if (back.Get() != identity.Get()) return 27;
    }
    for (REFIID iid : kControlInterfaces) {
      void* p = reinterpret_cast<void*>(1);
      if (object->QueryInterface(iid, &p) != E_NOINTERFACE || p != nullptr) return 28;
    }
    // Both are the class the factory names.
    ComPtr<ILanguageExtender> ext;
    object->QueryInterface(IID_ILanguageExtender, ext.PutVoid());
    std::string name;
    if (ext->RegisterExtensionAs(&name) != S_OK || name != "Velkor") return 29;
  }
  // A member through the vtable and through the table writer reach one state.
  if (byClsid->Set_TableNumber(7) != S_OK) return 30;
  ComPtr<ITableWriter> writer;
  byClsid->QueryInterface(IID_ITableWriter, writer.PutVoid());
  int32_t table = 0;
  if (writer->Get_TableNumber(&table) != S_OK || table != 7) return 31;
  return 0;
}

VELKOR_CHILD(CreateUnregistered) {
  CLSID clsid;
  if (CLSIDFromProgID(kProgID, &clsid) != CO_E_CLASSSTRING) return 1;
  void* p = nullptr;
  if (CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p) !=
      REGDB_E_CLASSNOTREG)
    return 2;
  return 0;
}

// Every key the registration writes, with its default value ("" for an
// empty key).
std::vector<std::pair<std::string, std::string>> ExpectedKeys() {
  const std::string lib = VELKOR_LIBRARY;
  return {
      {kClsidKey, "Korvath: Ostvel"},
      {kClsidKey + "\\InprocServer32", lib},
      {kClsidKey + "\\ProgID", kProgID},
      {kClsidKey + "\\Version", "5.20"},
      {kClsidKey + "\\TypeLib", "{21E5BD71-21FF-4E79-B435-0ACF1E382A93}"},
      {kClsidKey + "\\MiscStatus", "0"},
      {kClsidKey + "\\MiscStatus\\1", "132497"},
      {kClsidKey + "\\ToolboxBitmap32", lib + ",1"},
      {kClsidKey + "\\Control", "(no value)"},
      {kClsidKey + "\\Verb", "(no value)"},
      {kClsidKey + "\\Verb\\0", "Properties,0,2"},
      {std::string(kProgID), "Korvath: Ostvel"},
      {std::string(kProgID) + "\\Clsid", "{3DDE3967-CFEB-451E-A6EA-E42327678307}"},
  };
}

TEST(VelkorLibrary, RegisteredLibraryServesOneObjectToAnotherProcessAndUnregistersCleanly) {
  ASSERT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);
  ASSERT_EQ(Regsvr({}), 0);
  for (const auto& [key, value] : ExpectedKeys())
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key), value) << key;
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32", "ThreadingModel"),
            "Apartment");
  // The library's full path.
  EXPECT_EQ(std::string(VELKOR_LIBRARY).front(), '/');
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + kClsidKey));
  EXPECT_EQ(velkor::testing::RunChild("CreateVelkor"), 0);

  ASSERT_EQ(Regsvr({"/u"}), 0);
  for (const auto& [key, value] : ExpectedKeys())
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
  EXPECT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);
}

TEST(VelkorLibrary, PerUserInstallWritesOnlyUnderTheUsersClasses) {
  ASSERT_EQ(Regsvr({"/i:user"}), 0);
  for (const auto& [key, value] : ExpectedKeys()) {
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Classes\\" + key), value) << key;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
  }
  EXPECT_EQ(velkor::testing::RunChild("CreateVelkor"), 0);
  ASSERT_EQ(Regsvr({"/u", "/i:user"}), 0);
  for (const auto& [key, value] : ExpectedKeys())
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + key)) << key;
  EXPECT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);
}

// Registering the driver writes the storage type's file where none is, so
// that the first driver object reads it instead of logging its absence; a
// file there (the user's choice) stays as it is, also when unregistering.
TEST(VelkorLibrary, RegisteringWritesTheStorageTypeFileWhereNoneIs) {
  const std::string common = velkor::testing::Root() + "/data/common/Korvath/Ostvel/";
  const auto read = [](const std::string& Name) {
    std::ifstream in(Name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  ASSERT_FALSE(std::filesystem::exists(common + "Velkor.xml"));
  ASSERT_EQ(Regsvr({"/i:user"}), 0);
  EXPECT_NE(read(common + "Velkor.xml").find("<StorageType>1</StorageType>"), std::string::npos);
  EXPECT_EQ(velkor::testing::RunChild("CreateVelkor"), 0);
  EXPECT_EQ(read(common + "Logs/Ostvel.log").find("Velkor.xml"), std::string::npos)
      << read(common + "Logs/Ostvel.log");

  std::ofstream(common + "Velkor.xml")
      << "<?xml version=\"1.0\"?>\n<Root>\n  <StorageType>0</StorageType>\n</Root>\n";
  ASSERT_EQ(Regsvr({"/i:user"}), 0);
  ASSERT_EQ(Regsvr({"/u", "/i:user"}), 0);
  EXPECT_NE(read(common + "Velkor.xml").find("<StorageType>0</StorageType>"), std::string::npos);
}

}  // namespace
