/*
 * Checks how a COM class gets into the registry, is found there and is removed again. Most tests
 * run the registration tool on the test server, then read the keys directly and start child
 * processes that create the class from those entries alone. A child reports by its exit status, 0
 * meaning that every step went as expected. The fixture removes the class's machine and user
 * entries before each of its tests, so a test may leave some behind. Two tests go without the
 * server: one resolves ProgIDs from entries written by hand, the other lets a module's
 * registration fail halfway.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"
#include "platform/com/tests/ComTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::com::testing::ProgramResult;
using velkor::com::testing::RegisterTestServer;
using velkor::com::testing::RegsvrPath;
using velkor::com::testing::RunProgram;
using velkor::com::testing::TestServerPath;

// Relative to a classes root: used as it is under HKEY_CLASSES_ROOT, and behind
// "Software\\Classes\\" under HKEY_CURRENT_USER.
const std::string kClsidKey = "CLSID\\" + GUIDToString(CLSID_VelkorTest);

// Creates the class by ProgID and by class id and reads a property back.
// Exit status: 0 both worked; otherwise the low byte of the failure code of the
// ProgID lookup (10 + ...), of the creation by class id (20 + ...).
VELKOR_CHILD(CreateTestClass) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kTestProgID, &clsid);
  // Each step returns a fixed number of its own, so the status names the step: 11 for an unknown
  // ProgID, 12 for another failure or the wrong class.
  if (hr == CO_E_CLASSSTRING) return 11;
  if (FAILED(hr) || clsid != CLSID_VelkorTest) return 12;
  std::string progID;
  if (ProgIDFromCLSID(CLSID_VelkorTest, &progID) != S_OK || progID != kTestProgID) return 13;
  // CreateOleObject reports failure by an exception, so there is no status for it here.
  ComPtr<IDispatch> byProgID = CreateOleObject(kTestProgID);
  ComPtr<ITestObject> byClsid;
  hr = CoCreateInstance(CLSID_VelkorTest, nullptr, CLSCTX_INPROC_SERVER, ITestObject::iid,
                        byClsid.PutVoid());
  if (FAILED(hr)) return 20;
  int32_t sum = 0;
  // A real call shows that the library was loaded and works, not merely that some pointer came
  // back.
  if (byClsid->Add(2, 3, &sum) != S_OK || sum != 5) return 21;
  return 0;
}

// The codes of a failed creation, for the parent to compare.
VELKOR_CHILD(CreateUnregistered) {
  CLSID clsid;
  if (CLSIDFromProgID(kTestProgID, &clsid) != CO_E_CLASSSTRING) return 1;
  // CLSIDFromString accepts a ProgID as well as an id in braces, so an unknown one has to fail in
  // the same way.
  if (CLSIDFromString(kTestProgID, &clsid) != CO_E_CLASSSTRING) return 2;
  void* p = nullptr;
  // With a class id there is no name to resolve, so the code is that of a missing class and not
  // that of a bad class string.
  if (CoCreateInstance(CLSID_VelkorTest, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p) !=
      REGDB_E_CLASSNOTREG)
    return 3;
  std::string progID;
  if (ProgIDFromCLSID(CLSID_VelkorTest, &progID) != REGDB_E_CLASSNOTREG) return 4;
  try {
    CreateOleObject(kTestProgID);
    return 5;
  } catch (const EOleSysError& e) {
    // The look-up of the name fails first, so its code is the one raised, not REGDB_E_CLASSNOTREG.
    if (e.ErrorCode != CO_E_CLASSSTRING) return 6;
  }
  return 0;
}

bool KeyExists(HKEY root, const std::string& key) {
  TRegistry reg(root);
  return reg.KeyExists(key);
}

// An empty name reads the key's default value. An absent key gives "(missing)", which a failed
// comparison shows apart from an empty value.
std::string ReadValue(HKEY root, const std::string& key, const std::string& name = "") {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return "(missing)";
  return reg.ReadString(name);
}

// Each test starts with the class registered nowhere, also when the tests
// share one process and one registry. A fresh registry (a test in a process
// of its own) holds none of the class's keys, and unregistering it would
// start velkor-regsvr twice for nothing.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Machine and user entries are removed by separate runs, as each run of the tool works on one
    // of the two places.
    if (AnyClassKey(HKEY_CLASSES_ROOT, ""))
      RunProgram(RegsvrPath(), {"/s", "/u", TestServerPath()});
    if (AnyClassKey(HKEY_CURRENT_USER, "Software\\Classes\\"))
      RunProgram(RegsvrPath(), {"/s", "/u", "/i:user", TestServerPath()});
    // A fatal failure in SetUp keeps the test body from running on top of leftovers.
    ASSERT_FALSE(AnyClassKey(HKEY_CLASSES_ROOT, ""));
    ASSERT_FALSE(AnyClassKey(HKEY_CURRENT_USER, "Software\\Classes\\"));
  }

  // The keys the library's registration writes.
  static bool AnyClassKey(HKEY root, const std::string& base) {
    // One of the two keys is enough, so a registration removed only in part is noticed too.
    return KeyExists(root, base + kClsidKey) || KeyExists(root, base + kTestProgID);
  }
};

TEST_F(RegistrationTest, RegisteredClassIsCreatedInAnotherProcessAndGoneAfterUnregistering) {
  // Proves the starting point: the child that succeeds later owes it to the registration in
  // between.
  EXPECT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);

  RegisterTestServer();
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClsidKey), "Velkor test class");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32"), TestServerPath());
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClsidKey + "\\InprocServer32", "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClsidKey + "\\ProgID"), kTestProgID);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(kTestProgID) + "\\CLSID"),
            GUIDToString(CLSID_VelkorTest));
  // A machine registration must leave the user's branch alone.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + kClsidKey));
  EXPECT_EQ(velkor::testing::RunChild("CreateTestClass"), 0);

  RegisterTestServer({"/u"});
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTestProgID));
  EXPECT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);
}

TEST_F(RegistrationTest, PerUserInstallIsFoundWithoutMachineEntries) {
  RegisterTestServer({"/i:user"});
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + kClsidKey + "\\InprocServer32"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + kTestProgID));
  // A key opened through HKEY_CLASSES_ROOT shows the machine entries only, even though the
  // creation functions look in both places.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTestProgID));
  EXPECT_EQ(velkor::testing::RunChild("CreateTestClass"), 0);

  // The user's entry wins over a machine entry naming another library.
  {
    // Were this entry used, loading would fail and the child would return a status other than 0.
    // The scope ends reg before the child reads the registry.
    TRegistry reg(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(kClsidKey + "\\InprocServer32", true));
    reg.WriteString("", "/nonexistent/library.so");
  }
  EXPECT_EQ(velkor::testing::RunChild("CreateTestClass"), 0);
  {
    // Has to go before the last check, or CreateUnregistered would still find an entry for the
    // class id.
    TRegistry reg(HKEY_CLASSES_ROOT);
    reg.DeleteKey(kClsidKey);
  }

  // The upper case shows that the value of /i is compared without regard to case.
  RegisterTestServer({"/u", "/i:USER"});
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + kClsidKey));
  EXPECT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);
}

TEST_F(RegistrationTest, RegsvrReportsWhatFailedAsRegsvr32Does) {
  std::string missing = velkor::testing::Root() + "/missing.so";
  std::string notServer = velkor::com::testing::ScriptPath();  // a file that is no library
  // Status 0 is success, 1 a wrong number of libraries, 2 an unknown option, 3 a library that
  // cannot be loaded. The cases run in order on one registry: the third removes what the first two
  // registered.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;  // in the output
  } cases[] = {
      {{TestServerPath()}, 0, {"DllRegisterServer", "succeeded", TestServerPath()}},
      {{"/s", TestServerPath()}, 0, {}},
      {{"/u", TestServerPath()}, 0, {"DllUnregisterServer", "succeeded"}},
      {{"/i:user", TestServerPath()}, 0, {"DllInstall", "succeeded"}},
      {{missing}, 3, {"LoadLibrary", missing}},
      {{"/s", missing}, 3, {}},
      {{notServer}, 3, {"LoadLibrary", notServer}},
      {{"/x", TestServerPath()}, 2, {"velkor-regsvr: unknown option '/x' (see --help)"}},
      {{"--register", TestServerPath()}, 2, {"unknown option '--register'"}},
      {{}, 1, {"No library"}},
      {{TestServerPath(), TestServerPath()}, 1, {"Only one library"}},
  };
  for (const Case& c : cases) {
    ProgramResult r = RunProgram(RegsvrPath(), c.args);
    // Both streams are joined, so a case does not say which of them carries the text.
    std::string all = r.out + r.err;
    SCOPED_TRACE(all);
    EXPECT_EQ(r.status, c.status);
    // The cases without texts are the ones with /s, which must print nothing even when loading
    // fails with status 3.
    if (c.says.empty()) {
      EXPECT_EQ(all, "");
    }
    for (const std::string& s : c.says) EXPECT_NE(all.find(s), std::string::npos) << s;
  }
}

TEST_F(RegistrationTest, AHiveThatCannotBeWrittenFailsTheRegistration) {
  // The machine hives' folder is a regular file.
  const std::string machine = velkor::testing::Root() + "/machine";
  const std::string saved = machine + ".saved";
  // Set aside under another name, to be put back at the end of the test.
  std::rename(machine.c_str(), saved.c_str());
  std::ofstream(machine) << "not a folder";
  // A lone path goes through DllRegisterServer, "/i" through DllInstall; the number of arguments
  // tells below which name to expect.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{TestServerPath()}, {"/i", TestServerPath()}}) {
    ProgramResult r = RunProgram(RegsvrPath(), args);
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_NE(r.err.find(args.size() == 1 ? "DllRegisterServer failed" : "DllInstall failed"),
              std::string::npos)
        << r.err;
    // The number is E_FAIL as the tool prints it.
    EXPECT_NE(r.err.find("0x80004005"), std::string::npos) << r.err;
  }
  // The user's own registration does not need the machine hives.
  RegisterTestServer({"/s", "/i:user"});
  EXPECT_EQ(velkor::testing::RunChild("CreateTestClass"), 0);
  // The file is removed first because a folder cannot be renamed over a regular file.
  std::remove(machine.c_str());
  std::rename(saved.c_str(), machine.c_str());
}

TEST_F(RegistrationTest, ProgIDsAreReadFromTheMergedClassesView) {
  // A failed ASSERT in here leaves only the lambda; the test itself goes on.
  auto write = [](HKEY root, const std::string& key, const std::string& value) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("", value);
  };
  const std::string user = "Software\\Classes\\";
  write(HKEY_CLASSES_ROOT, "Addin.Thing.1\\CLSID", "{11111111-1111-1111-1111-111111111111}");
  // Addin.Thing has no class id of its own: CurVer leads to Addin.Thing.1, whose id is the answer.
  write(HKEY_CLASSES_ROOT, "Addin.Thing\\CurVer", "Addin.Thing.1");
  write(HKEY_CLASSES_ROOT, "Addin.Both\\CLSID", "{22222222-2222-2222-2222-222222222222}");
  // The same ProgID in both places with different ids: the user's, beginning with 3, must win.
  write(HKEY_CURRENT_USER, user + "Addin.Both\\CLSID", "{33333333-3333-3333-3333-333333333333}");
  write(HKEY_CLASSES_ROOT, "Addin.Broken\\CLSID", "not a class id");
  // Points to itself, so the search has to end with an error instead of following CurVer for ever.
  write(HKEY_CLASSES_ROOT, "Addin.Loop\\CurVer", "Addin.Loop");
  // A null clsid marks the cases that must fail. The last one names a key that does exist, yet a
  // path with a backslash is no ProgID.
  struct Case {
    const char* progID;
    HRESULT hr;
    const char* clsid;
  } cases[] = {
      {"Addin.Thing", S_OK, "{11111111-1111-1111-1111-111111111111}"},
      {"addin.thing.1", S_OK, "{11111111-1111-1111-1111-111111111111}"},
      {"Addin.Both", S_OK, "{33333333-3333-3333-3333-333333333333}"},
      {"Addin.Broken", CO_E_CLASSSTRING, nullptr},
      {"Addin.Loop", CO_E_CLASSSTRING, nullptr},
      {"Addin.None", CO_E_CLASSSTRING, nullptr},
      {"", CO_E_CLASSSTRING, nullptr},
      {"Addin.Thing.1\\CLSID", CO_E_CLASSSTRING, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progID);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(c.progID, &clsid), c.hr);
    if (c.clsid) {
      EXPECT_EQ(GUIDToString(clsid), c.clsid);
    }
  }
  CLSID clsid;
  // The last group has 11 digits instead of 12.
  EXPECT_EQ(CLSIDFromString("{11111111-1111-1111-1111-11111111111}", &clsid), CO_E_CLASSSTRING);
  // An id in braces is only parsed: no class with this one was written, and it still succeeds.
  EXPECT_EQ(CLSIDFromString("{44444444-4444-4444-4444-444444444444}", &clsid), S_OK);
  // Not in braces, so it is resolved as a ProgID, here again by way of CurVer.
  EXPECT_EQ(CLSIDFromString("Addin.Thing", &clsid), S_OK);
  EXPECT_EQ(GUIDToString(clsid), "{11111111-1111-1111-1111-111111111111}");
}

// Can be registered but creates nothing, which is enough for tests that stop at the registry
// entries.
class TNoObjectFactory : public velkor::com::TComClassFactory {
 public:
  using TComClassFactory::TComClassFactory;

 protected:
  HRESULT CreateObject(REFIID, void**) override { return E_NOTIMPL; }
};

// A class whose registration fails after it wrote its own entries.
class TFailingFactory : public TNoObjectFactory {
 public:
  using TNoObjectFactory::TNoObjectFactory;
  void UpdateRegistry(bool Register, velkor::com::TClassRegistrar& r) override {
    // The base class writes first, so there are entries to take back when the exception comes.
    // Unregistering does not throw.
    TNoObjectFactory::UpdateRegistry(Register, r);
    if (Register) throw ERegistryException("no room for the last entry");
  }
};

// Needs no fixture: the ids and ProgIDs are its own and not those of the test server.
TEST(ModuleRegistration, AFailedRegistrationLeavesNoEntryOfAnyClass) {
  const CLSID first = {0x5a1e0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
  const CLSID failing = {0x5a1e0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
  velkor::com::TComModule module(nullptr);
  // This class registers without trouble by itself; its entries must vanish all the same when the
  // other one fails.
  module.AddFactory(new TNoObjectFactory(
      module, {.Clsid = first, .ProgID = "Atomic.First", .Description = "first"}));
  module.AddFactory(new TFailingFactory(
      module, {.Clsid = failing, .ProgID = "Atomic.Failing", .Description = "failing"}));
  for (bool perUser : {false, true}) {
    SCOPED_TRACE(perUser);
    // The exception thrown by the factory ends inside the module and comes out as a result code.
    EXPECT_EQ(module.RegisterServer(perUser), E_FAIL);
    const HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
    const std::string base = perUser ? "Software\\Classes\\" : "";
    for (const std::string& key : {"CLSID\\" + GUIDToString(first), std::string("Atomic.First"),
                                   "CLSID\\" + GUIDToString(failing)})
      EXPECT_FALSE(KeyExists(root, base + key)) << key;
  }
}

TEST_F(RegistrationTest, RegsvrNamesAMissingEntryPoint) {
  // The layer's own library is a library without server entry points.
  std::string layer = TestServerPath();
  // Swaps the file name behind the last slash, so the library is expected in the same folder as
  // the test server.
  layer = layer.substr(0, layer.rfind('/')) + "/libvelkor-com.so";
  ProgramResult r = RunProgram(RegsvrPath(), {layer});
  // 4 and not 3: the library was loaded, but the function is not in it.
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("DllRegisterServer was not found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(layer), std::string::npos) << r.err;
  // With /i the tool looks for DllInstall, so that is the name to be reported.
  r = RunProgram(RegsvrPath(), {"/i", layer});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("DllInstall"), std::string::npos) << r.err;
}

}  // namespace
