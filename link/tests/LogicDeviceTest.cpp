/*
 * Exercises a list of connection profiles kept in the registry, one subkey per device under a
 * common key. The list object carries its own copy of one device's fields: tests set those fields,
 * choose a device through LDNumber, call AddLD, SetParamLD or DeleteLD, and then Save. Load goes
 * the other way and fills both the list and those fields. Records are also written and read
 * straight through TRegistry, so that the stored form is checked apart from the list's own
 * reading. The fixture empties the devices key under both roots before a test begins, because a
 * leftover device would change counts and numbers.
 */
#include "link/LogicDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "firmware/cipher/AESUtils.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/PrinterModels.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"
#include "link/tests/LinkTestSupport.h"

namespace {

const std::string kKey = kLogicalDevicesKey;
// Selects the store for Load and Save. With 1 the data lands under HKEY_CURRENT_USER, which the
// raw registry checks rely on; 0 is a separate store.
constexpr int32_t kUser = 1;
constexpr int32_t kMachine = 0;

class LogicDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      TRegistry reg(root);
      reg.DeleteKey(kKey);
    }
  }

  // Writes a stored device subkey with Fill's values.
  static void StoreDevice(const std::string& Name, const std::function<void(TRegistry&)>& Fill,
                          HKEY Root = HKEY_CURRENT_USER) {
    TRegistry reg(Root);
    // Passing true creates the key, and a Name such as "7\\inner" creates a nested one. A failed
    // ASSERT leaves just this helper, so the calling test goes on.
    ASSERT_TRUE(reg.OpenKey(kKey + "\\" + Name, true));
    Fill(reg);
  }

  // Gives the names of the subkeys, or an empty vector when the list's key does not exist. Sorting
  // frees the expectations from the registry's enumeration order; it is by text, so "10" would
  // come before "2".
  static std::vector<std::string> StoredKeys(HKEY Root = HKEY_CURRENT_USER) {
    std::vector<std::string> names;
    TRegistry reg(Root);
    if (reg.OpenKeyReadOnly(kKey)) reg.GetKeyNames(names);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Keeps the list's own order, so comparing the result checks both which devices are present and
  // how they are sorted.
  static std::vector<std::string> Names(const TLogicDevices& List) {
    std::vector<std::string> names;
    for (int i = 0; i < List.GetCount(); ++i) names.push_back(List.Items(i)->LDName);
    return names;
  }

  // Adds devices named Names (numbers 1, 2, ...) to a loaded empty list and
  // saves it; the list's one default device is replaced.
  static void StoreNamed(TLogicDevices& List, const std::vector<std::string>& Names) {
    // The empty store gives one default device numbered 1, so the added names get 2, 3, 4 and keep
    // those numbers after the default is deleted.
    List.Load(kUser);
    for (const auto& n : Names) {
      List.LDName = n;
      List.AddLD();
    }
    // AddLD leaves LDNumber on the device just added, so it has to be set back to 1 or the last
    // named device would be deleted instead.
    List.LDNumber = 1;
    List.DeleteLD();
    List.Save(kUser);
  }

  // Runs Op and expects an EDriverError with code -9 and exactly this text. An exception of
  // another type is not caught here and fails the test; a missing one is reported without stopping
  // the caller.
  static void ExpectInvalid(const std::function<void()>& Op, const std::string& Text) {
    try {
      Op();
      ADD_FAILURE() << "no error for " << Text;
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -9);
      EXPECT_EQ(std::string(e.what()), Text);
    }
  }
};

TEST_F(LogicDeviceTest, LoadWithoutKeyGivesOneDefaultDevice) {
  TLogicDevices list;
  EXPECT_EQ(list.GetCount(), 0);
  // Before a load the list's fields have defaults of their own: the port is 7778 here but 1002 in
  // the default device, so the later check for 1002 proves that Load copied the device into the
  // list.
  EXPECT_EQ(list.LDTCPPort, 7778);
  EXPECT_EQ(list.LDBaudRate, 1);
  EXPECT_EQ(list.LDComNumber, 1);
  EXPECT_EQ(list.LDName, "");

  list.Load(kUser);
  ASSERT_EQ(list.GetCount(), 1);
  const TLogicDevice& d = *list.Items(0);
  EXPECT_EQ(d.LDNumber, 1);
  EXPECT_EQ(d.LDName, "Устройство №1");
  EXPECT_EQ(d.LDTCPPort, 1002);
  EXPECT_EQ(d.LDEscapeIP, "127.0.0.1");
  EXPECT_EQ(d.LDTimeout, 300);
  EXPECT_EQ(d.LDBaudRate, 1);
  EXPECT_EQ(d.LDIPAddress, "");
  EXPECT_EQ(d.LDComNumber, 1);
  EXPECT_EQ(d.LDEscapePort, 1000);
  EXPECT_EQ(d.LDComputerName, GetCompName());
  EXPECT_FALSE(d.LDUseIPAddress);
  EXPECT_EQ(d.LDEscapeTimeout, 1000);
  EXPECT_EQ(d.LDConnectionType, 0);
  EXPECT_EQ(d.LD1CUserPassword, VELKOR_DEFAULT_OPERATOR_PASSWORD);
  EXPECT_EQ(d.LD1CAdminPassword, VELKOR_DEFAULT_SYS_PASSWORD);
  EXPECT_EQ(d.LD1CNonFiscalCheckNumber, 1);
  EXPECT_EQ(d.LD1CLineLength, 40);
  EXPECT_EQ(d.LD1CPayNames[0], "ПЛАТ. КАРТОЙ");
  EXPECT_EQ(d.LD1CPayNames[1], "КРЕДИТОМ");
  EXPECT_EQ(d.LD1CPayNames[2], "");
  EXPECT_EQ(d.LDTaxPassword, VELKOR_DEFAULT_TAX_PASSWORD);
  EXPECT_EQ(d.LDSysAdminPassword, VELKOR_DEFAULT_SYS_PASSWORD);
  EXPECT_EQ(d.LDProtocolType, 0);
  // An empty key name marks a device that has no place in the registry yet; deleting such a device
  // removes no key.
  EXPECT_EQ(d.KeyName(), "");
  // Current and active.
  EXPECT_EQ(list.LDNumber, 1);
  EXPECT_EQ(list.LDIndex(), 0);
  EXPECT_EQ(list.ActiveLDNumber(), 1);
  EXPECT_EQ(list.LDName, "Устройство №1");
  EXPECT_EQ(list.LDTCPPort, 1002);
  // Loading writes nothing.
  EXPECT_TRUE(StoredKeys().empty());
}

TEST_F(LogicDeviceTest, SaveAndLoadGiveBackEveryStoredValue) {
  TLogicDevices list;
  list.Load(kUser);
  list.LDName = "Касса 2";
  list.LDTCPPort = 7000;
  list.LDIPAddress = "192.0.2.10";
  list.LDTimeout = 1500;
  list.LDBaudRate = 6;
  list.LDComputerName = "server";
  list.LDComNumber = 12;
  list.LDConnectionType = 6;
  list.LDUseIPAddress = true;
  list.LDEscapeIP = "10.0.0.1";
  list.LDEscapePort = 1001;
  list.LDEscapeTimeout = 2500;
  list.LDSysAdminPassword = 12345;
  list.LDProtocolType = 1;
  list.LDTLSCAPath = "/etc/velkor/ca.pem";
  // In memory only.
  list.LD1CLineLength = 48;
  list.LDTaxPassword = 777;
  list.LD1CTax = {1, 2, 3, 4};
  // Builds the new device from the list's current fields, gives it the free number 2 and makes it
  // current, which is why LDNumber changes.
  list.AddLD();
  ASSERT_EQ(list.LDNumber, 2);
  list.Save(kUser);

  // The stored password is its encrypted decimal text, never the text.
  TRegistry raw(HKEY_CURRENT_USER);
  // Subkeys are named by position from 0, not by device number: device 2 is second in the list and
  // so lives in "1".
  ASSERT_TRUE(raw.OpenKeyReadOnly(kKey + "\\1"));
  EXPECT_EQ(raw.GetDataType("SysAdminPassword"), rdString);
  const std::string stored = raw.ReadString("SysAdminPassword");
  // Five characters are padded to one 16-byte AES block, and two hex digits per byte make 32. The
  // next checks rule out the plain digits as well as their mere hex form.
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find("12345"), std::string::npos);
  EXPECT_EQ(stored.find(StrToHex2("12345")), std::string::npos);
  EXPECT_EQ(DecryptPass(stored), "12345");
  EXPECT_EQ(raw.ReadInteger("Number"), 2);
  EXPECT_EQ(raw.ReadInteger("UseIPAddress"), 1);  // a Boolean is the integer 0 or 1
  // The list's own key has a Number too. It is the number that Load takes as current and active,
  // unlike the Number inside a subkey, which belongs to that device.
  TRegistry top(HKEY_CURRENT_USER);
  ASSERT_TRUE(top.OpenKeyReadOnly(kKey));
  EXPECT_EQ(top.ReadInteger("Number"), 2);

  TLogicDevices again;
  again.Load(kUser);
  ASSERT_EQ(again.GetCount(), 2);
  EXPECT_EQ(again.LDNumber, 2);
  EXPECT_EQ(again.LDIndex(), 1);
  EXPECT_EQ(again.ActiveLDNumber(), 2);
  const TLogicDevice& d = *again.Items(1);
  EXPECT_EQ(d.LDName, "Касса 2");
  EXPECT_EQ(d.LDTCPPort, 7000);
  EXPECT_EQ(d.LDIPAddress, "192.0.2.10");
  EXPECT_EQ(d.LDTimeout, 1500);
  EXPECT_EQ(d.LDBaudRate, 6);
  EXPECT_EQ(d.LDComputerName, "server");
  EXPECT_EQ(d.LDComNumber, 12);
  EXPECT_EQ(d.LDConnectionType, 6);
  EXPECT_TRUE(d.LDUseIPAddress);
  EXPECT_EQ(d.LDEscapeIP, "10.0.0.1");
  EXPECT_EQ(d.LDEscapePort, 1001);
  EXPECT_EQ(d.LDEscapeTimeout, 2500);
  EXPECT_EQ(d.LDSysAdminPassword, 12345);
  EXPECT_EQ(d.LDProtocolType, 1);
  EXPECT_EQ(d.LDTLSCAPath, "/etc/velkor/ca.pem");
  // The values set in memory come back as defaults: 48 has become 40 again, and the tax password
  // and LD1CTax are reset as well.
  EXPECT_EQ(d.LD1CLineLength, 40);
  EXPECT_EQ(d.LDTaxPassword, VELKOR_DEFAULT_TAX_PASSWORD);
  EXPECT_EQ(d.LD1CTax, (std::array<int32_t, 4>{}));
  EXPECT_EQ(again.LDTLSCAPath, "/etc/velkor/ca.pem");

  // The machine's store is another store.
  TLogicDevices machine;
  machine.Load(kMachine);
  EXPECT_EQ(machine.GetCount(), 1);
  again.Save(kMachine);
  // Loading into a list that already has a device replaces its content: the one default device
  // gives way to the two saved ones.
  machine.Load(kMachine);
  EXPECT_EQ(Names(machine), Names(again));
}

// The line length belongs to the device connected, not to the profile: it is
// never saved, and one an earlier version stored is neither read nor kept.
TEST_F(LogicDeviceTest, LineLengthIsNeverStored) {
  TLogicDevices list;
  list.Load(kUser);
  list.LDCharLineLength = 48;
  // Copies the list's fields into the device that LDNumber names, here the default device 1.
  // Without this call Save would have no changed device to write.
  list.SetParamLD();
  list.Save(kUser);
  {
    TRegistry raw(HKEY_CURRENT_USER);
    ASSERT_TRUE(raw.OpenKeyReadOnly(kKey + "\\0"));
    EXPECT_FALSE(raw.ValueExists("CharLineLength"));
  }
  {
    TRegistry old(HKEY_CURRENT_USER);
    ASSERT_TRUE(old.OpenKey(kKey + "\\0", false));
    // Plants the value by hand, so that both the load that ignores it and the save that drops it
    // are tested.
    old.WriteInteger("CharLineLength", 32);
  }
  TLogicDevices again;
  again.Load(kUser);
  ASSERT_EQ(again.GetCount(), 1);
  EXPECT_EQ(again.LDCharLineLength, 0);
  EXPECT_EQ(again.Items(0)->LDCharLineLength, 0);
  // Saving has to remove a value it does not write itself; overwriting the known values in place
  // would leave the 32 behind. The check of Name afterwards shows that the key was written again
  // and not just deleted.
  again.Save(kUser);
  TRegistry raw(HKEY_CURRENT_USER);
  ASSERT_TRUE(raw.OpenKeyReadOnly(kKey + "\\0"));
  EXPECT_FALSE(raw.ValueExists("CharLineLength"));
  EXPECT_EQ(raw.ReadString("Name"), "Устройство №1");
}

TEST_F(LogicDeviceTest, LoadedInNumericOrderOfKeyNames) {
  // The registry lists "10" before "2"; the first loaded keeps a disputed number.
  StoreDevice("10", [](TRegistry& r) {
    r.WriteString("Name", "ten");
    r.WriteInteger("Number", 5);
  });
  StoreDevice("2", [](TRegistry& r) {
    r.WriteString("Name", "two");
    r.WriteInteger("Number", 5);
  });
  StoreDevice("1", [](TRegistry& r) { r.WriteString("Name", "one"); });
  TLogicDevices list;
  list.Load(kUser);
  // Keys are taken as 1, 2, 10 and the result is then sorted by device number: "one" 1, "ten" 2,
  // "two" 5. Taking the names as text would let "10" claim number 5 before "2".
  ASSERT_EQ(list.GetCount(), 3);
  // "1" got the free number 1, "2" its 5, "10" the next free number 2.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"one", "ten", "two"}));
  EXPECT_EQ(list.ItemByNumber(5)->LDName, "two");
  EXPECT_EQ(list.ItemByNumber(2)->LDName, "ten");
  // No stored current number: the first device is current and active.
  EXPECT_EQ(list.LDIndex(), 0);
  EXPECT_EQ(list.LDNumber, 1);
  EXPECT_EQ(list.ActiveLDNumber(), 1);
  EXPECT_EQ(list.LDName, "one");
}

TEST_F(LogicDeviceTest, StoredCurrentNumber) {
  StoreDevice("0", [](TRegistry& r) { r.WriteInteger("Number", 3); });
  StoreDevice("1", [](TRegistry& r) { r.WriteInteger("Number", 7); });
  // Stored goes into the list key's Number; the other two are what Load must make of it. 7 is the
  // second device, so index 1; 9 belongs to no device, so the first one, number 3, is used.
  const struct {
    int32_t Stored;
    int32_t Number, Index;
  } Cases[] = {{7, 7, 1}, {3, 3, 0}, {9, 3, 0}};
  for (const auto& c : Cases) {
    {
      TRegistry reg(HKEY_CURRENT_USER);
      ASSERT_TRUE(reg.OpenKey(kKey, false));
      reg.WriteInteger("Number", c.Stored);
    }
    TLogicDevices list;
    list.Load(kUser);
    EXPECT_EQ(list.LDNumber, c.Number) << c.Stored;
    EXPECT_EQ(list.LDIndex(), c.Index) << c.Stored;
    EXPECT_EQ(list.ActiveLDNumber(), c.Number) << c.Stored;
  }
}

TEST_F(LogicDeviceTest, AddRenameEnumerate) {
  TLogicDevices list;
  list.Load(kUser);  // device 1
  list.LDName = "b";
  list.AddLD();  // 2
  list.LDName = "c";
  list.AddLD();  // 3
  list.LDName = "four";
  list.AddLD();  // 4
  list.LDNumber = 3;
  // Leaves a gap at 3. The next AddLD fills the lowest free number instead of going on to 5, and
  // the device is inserted between 2 and 4.
  list.DeleteLD();
  // Devices 1, 2, 4: the next one is 3, at position 2 of the sorted list.
  list.LDName = "three";
  list.AddLD();
  EXPECT_EQ(list.LDNumber, 3);
  EXPECT_EQ(list.LDIndex(), 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Устройство №1", "b", "three", "four"}));
  EXPECT_EQ(list.Items(2)->LDCharLineLength, 0);

  // Enumeration copies each device, its number included.
  std::vector<int32_t> numbers;
  for (int i = 0; i < list.GetCount(); ++i) {
    // Only picks a position; the fields are copied by EnumLD. The setter accepts a bad index
    // without complaint, so 4, one past the end, and -1 are reported by EnumLD.
    list.SetLDIndex(i);
    list.EnumLD();
    numbers.push_back(list.LDNumber);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4}));
  list.SetLDIndex(4);
  ExpectInvalid([&] { list.EnumLD(); }, "Неверное значение свойства LDIndex.");
  list.SetLDIndex(-1);
  ExpectInvalid([&] { list.EnumLD(); }, "Неверное значение свойства LDIndex.");

  // Rename is kept across save and load.
  list.LDNumber = 2;
  // Looks the device up by LDNumber and moves LDIndex along with it, here from the invalid -1 to
  // 1.
  list.GetParamLD();
  EXPECT_EQ(list.LDIndex(), 1);
  list.LDName = "renamed";
  list.SetParamLD();
  EXPECT_EQ(list.Items(1)->LDNumber, 2);
  list.Save(kUser);
  TLogicDevices again;
  again.Load(kUser);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"Устройство №1", "renamed", "three", "four"}));

  list.LDNumber = 99;
  ExpectInvalid([&] { list.GetParamLD(); }, "Неверное значение свойства LDNumber.");
  ExpectInvalid([&] { list.SetParamLD(); }, "Неверное значение свойства LDNumber.");
  ExpectInvalid([&] { list.DeleteLD(); }, "Неверное значение свойства LDNumber.");
  // An unknown active number is accepted when set and refused when used. With an existing number
  // GetActiveLD also makes that device current, so LDNumber and LDIndex follow it.
  list.SetActiveLDNumber(99);
  ExpectInvalid([&] { list.GetActiveLD(); }, "Неверное значение свойства ActiveLDNumber.");
  list.SetActiveLDNumber(3);
  list.GetActiveLD();
  EXPECT_EQ(list.LDNumber, 3);
  EXPECT_EQ(list.LDIndex(), 2);
}

TEST_F(LogicDeviceTest, InvalidParametersChangeNothing) {
  TLogicDevices list;
  list.Load(kUser);
  // Each row spoils the fields and names the property expected in the error text. In the last row
  // both the port and the baud rate are wrong, and the baud rate is the one reported because it is
  // checked first.
  const struct {
    std::function<void(TLogicDevices&)> Set;
    const char* Property;
  } Cases[] = {
      {[](TLogicDevices& l) { l.LDBaudRate = 10; }, "LDBaudRate"},
      {[](TLogicDevices& l) { l.LDBaudRate = -1; }, "LDBaudRate"},
      {[](TLogicDevices& l) { l.LDComNumber = 0; }, "LDComNumber"},
      {[](TLogicDevices& l) { l.LDComNumber = 257; }, "LDComNumber"},
      {[](TLogicDevices& l) { l.LDConnectionType = 8; }, "LDConnectionType"},
      {[](TLogicDevices& l) { l.LDConnectionType = -1; }, "LDConnectionType"},
      {[](TLogicDevices& l) { l.LDTCPPort = -1; }, "LDTCPPort"},
      // The first check that fails names its property.
      {[](TLogicDevices& l) {
         l.LDTCPPort = -1;
         l.LDBaudRate = 12;
       },
       "LDBaudRate"},
  };
  for (const auto& c : Cases) {
    // Reads the valid values of device 1 back into the list, so that a bad value from the previous
    // row cannot cause the error in this one.
    list.LDNumber = 1;
    list.GetParamLD();
    c.Set(list);
    list.LDName = "changed";
    const std::string text = std::string("Неверное значение свойства ") + c.Property + ".";
    ExpectInvalid([&] { list.AddLD(); }, text);
    ExpectInvalid([&] { list.SetParamLD(); }, text);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Items(0)->LDName, "Устройство №1");
    EXPECT_EQ(list.LDName, "changed");  // the current parameters stay as they were
  }
  // The edges are valid.
  list.LDBaudRate = 9;
  list.LDComNumber = 256;
  list.LDConnectionType = 7;
  list.LDTCPPort = 0;
  list.SetParamLD();
  EXPECT_EQ(list.Items(0)->LDComNumber, 256);
}

TEST_F(LogicDeviceTest, AtMost256Devices) {
  TLogicDevices list;
  list.Load(kUser);
  // Load has already made one device, so the loop adds 255 to reach 256.
  for (int i = 1; i < kMaxLogicDevices; ++i) list.AddLD();
  ASSERT_EQ(list.GetCount(), 256);
  try {
    list.AddLD();
    FAIL();
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    EXPECT_STREQ(e.what(), "Количество логических устройств не может быть больше 256.");
  }
  EXPECT_EQ(list.GetCount(), 256);
  // The limit applies to adding. Numbers run from 1 to 256 here, so device 200 exists and can
  // still be changed.
  list.LDNumber = 200;
  list.LDName = "still editable";
  list.SetParamLD();
  EXPECT_EQ(list.ItemByNumber(200)->LDName, "still editable");
}

TEST_F(LogicDeviceTest, DeleteMovesTheIndexAndClearsTheActiveDevice) {
  TLogicDevices list;
  StoreNamed(list, {"a", "b", "c"});  // numbers 2, 3, 4
  list.Load(kUser);
  list.SetActiveLDNumber(4);
  list.SetLDIndex(2);
  list.LDNumber = 4;
  // Number 4 is both the active device and the last one, at index 2. Deleting it sets the active
  // number to 0, and the index, now past the end, falls back to 1.
  list.DeleteLD();
  EXPECT_EQ(list.ActiveLDNumber(), 0);
  EXPECT_EQ(list.LDIndex(), 1);
  EXPECT_EQ(list.LDName, "b");  // the new last device became current
  EXPECT_EQ(list.LDNumber, 3);

  // Deleting a device that is not active leaves the active number.
  list.SetActiveLDNumber(3);
  list.SetLDIndex(0);
  list.LDNumber = 2;
  // Device 2 was at index 0. The index stays 0, which now means device 3.
  list.DeleteLD();
  EXPECT_EQ(list.ActiveLDNumber(), 3);
  EXPECT_EQ(list.LDIndex(), 0);
}

TEST_F(LogicDeviceTest, DeletedDeviceDoesNotComeBack) {
  TLogicDevices list;
  StoreNamed(list, {"a", "b", "c"});
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"0", "1", "2"}));
  list.Load(kUser);
  list.LDNumber = list.Items(1)->LDNumber;
  // Removes the device's key at once, without waiting for a save. The save then closes the gap:
  // "c" moves from "2" to "1" and the old key "2" goes, or a later load would find "c" twice.
  list.DeleteLD();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"0", "2"}));
  list.Save(kUser);
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"0", "1"}));
  TLogicDevices again;
  again.Load(kUser);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"a", "c"}));
}

TEST_F(LogicDeviceTest, DeleteTouchesOnlyTheDevicesOwnKey) {
  // Keys paths follow the renumbering of a save: deleting after it must not
  // hit the key that now holds another device.
  TLogicDevices list;
  StoreNamed(list, {"a", "b", "c"});
  list.Load(kUser);
  list.LDNumber = list.Items(0)->LDNumber;
  list.DeleteLD();   // key "0"
  list.Save(kUser);  // b -> "0", c -> "1"
  // Save has to update the path each remaining device remembers. With its old path "1", deleting
  // "b" would remove the key that now holds "c".
  EXPECT_EQ(list.Items(0)->KeyName(), kKey + "\\0");
  EXPECT_EQ(list.Items(1)->KeyName(), kKey + "\\1");
  list.LDNumber = list.Items(0)->LDNumber;
  list.DeleteLD();  // b, now at "0"
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"1"}));
  TLogicDevices after;
  after.Load(kUser);
  EXPECT_EQ(Names(after), (std::vector<std::string>{"c"}));

  // A device that was never stored deletes no key at all.
  list.LDName = "new";
  list.AddLD();
  EXPECT_EQ(list.Items(list.LDIndex())->KeyName(), "");
  // AddLD left LDNumber on the new device, so that is the one deleted; "c" in key "1" must not be
  // touched.
  list.DeleteLD();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"1"}));

  // A device's own subkeys go with it; its neighbours, the list's key and the
  // product key stay.
  StoreDevice("7\\inner", [](TRegistry& r) { r.WriteString("x", "y"); });
  StoreDevice("7", [](TRegistry& r) { r.WriteString("Name", "seven"); });
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Korvath\\Ostvel\\Param", true));
    reg.WriteInteger("Timeout", 100);
  }
  TLogicDevices nested;
  nested.Load(kUser);
  // "seven" has no stored number and gets 1, before "c" (4).
  ASSERT_EQ(Names(nested), (std::vector<std::string>{"seven", "c"}));
  nested.LDNumber = nested.Items(0)->LDNumber;
  nested.DeleteLD();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"1"}));
  TRegistry reg(HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.KeyExists(kKey));
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Korvath\\Ostvel\\Param"));

  // Deleting twice deletes nothing the second time: the key is forgotten.
  TLogicDevice* c = nested.Items(0);
  // Removes key "1" and clears the remembered path. The test then stores another device under the
  // same name, and a second call that still knew the path would delete it.
  c->DeleteKey();
  EXPECT_EQ(c->KeyName(), "");
  StoreDevice("1", [](TRegistry& r) { r.WriteString("Name", "other"); });
  c->DeleteKey();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"1"}));
}

TEST_F(LogicDeviceTest, PasswordThatDoesNotDecryptIsSkipped) {
  const std::string log = linktest::StartLog();
  // Three ways for decryption to fail: text that is not hex, 30 digits or 15 bytes where a block
  // needs 16, and a valid cipher text made with a different key.
  const std::string Damaged[] = {
      "ZZ",                                     // no hex at all
      EncryptPass("12345").substr(0, 30),       // not whole blocks
      StrToHex2(AESEncrypt("12345", "other")),  // another key: no number comes out
  };
  StoreDevice("0", [&](TRegistry& r) {
    r.WriteString("Name", "damaged");
    r.WriteString("SysAdminPassword", Damaged[0]);
    r.WriteInteger("ProtocolType", 1);
    r.WriteString("TLSCAPath", "/ca");
  });
  StoreDevice("1", [&](TRegistry& r) {
    r.WriteString("SysAdminPassword", Damaged[1]);
    r.WriteInteger("Number", 9);
  });
  StoreDevice("2", [&](TRegistry& r) { r.WriteString("SysAdminPassword", Damaged[2]); });
  StoreDevice("3", [&](TRegistry& r) {
    r.WriteString("Name", "good");
    r.WriteString("SysAdminPassword", EncryptPass("-42"));
  });
  StoreDevice("4", [&](TRegistry& r) { r.WriteInteger("SysAdminPassword", 29); });
  TLogicDevices list;
  list.Load(kUser);
  // A bad password costs neither the device nor its other values. Keys "0", "2", "3" and "4" have
  // no Number and get 1, 2, 3 and 4, while "1" keeps its stored 9.
  ASSERT_EQ(list.GetCount(), 5);
  const TLogicDevice* first = list.ItemByNumber(1);
  EXPECT_EQ(first->LDName, "damaged");
  EXPECT_EQ(first->LDSysAdminPassword, VELKOR_DEFAULT_SYS_PASSWORD);
  EXPECT_EQ(first->LDProtocolType, 1);  // the values after it loaded
  EXPECT_EQ(first->LDTLSCAPath, "/ca");
  EXPECT_EQ(list.ItemByNumber(9)->LDSysAdminPassword, VELKOR_DEFAULT_SYS_PASSWORD);
  EXPECT_EQ(list.ItemByNumber(2)->LDSysAdminPassword, VELKOR_DEFAULT_SYS_PASSWORD);
  EXPECT_EQ(list.ItemByNumber(3)->LDSysAdminPassword, -42);
  EXPECT_EQ(list.ItemByNumber(4)->LDSysAdminPassword, 29);  // stored as an integer

  const std::string text = AnsiToUnicode(linktest::ReadFile(log), LogFileCodePage());
  const std::string line = "[ERROR] TLogicDevice Ошибка чтения устройств из реестра: ";
  // One error line for each damaged password; the good one and the integer add none. The line
  // names the registry path, and the stored text itself must not appear in the log.
  EXPECT_EQ(linktest::Count(text, line), 3u) << text;
  EXPECT_NE(text.find(line + kKey + "\\0\\SysAdminPassword"), std::string::npos);
  for (const auto& d : Damaged) EXPECT_EQ(text.find(d), std::string::npos);
  Logger()->SetEnabled(false);

  // A save writes every password encrypted again.
  list.Save(kUser);
  TRegistry raw(HKEY_CURRENT_USER);
  ASSERT_TRUE(raw.OpenKeyReadOnly(kKey + "\\3"));  // device 4, fourth by number
  // The password that was stored as a plain integer is turned into an encrypted string by the
  // save.
  EXPECT_EQ(raw.GetDataType("SysAdminPassword"), rdString);
  EXPECT_EQ(DecryptPass(raw.ReadString("SysAdminPassword")), "29");
}

TEST_F(LogicDeviceTest, WrongTypeStopsTheLoadButLeavesADevice) {
  StoreDevice("0", [](TRegistry& r) {
    r.WriteString("Name", "first");
    r.WriteInteger("Number", 4);
  });
  StoreDevice("1", [](TRegistry& r) {
    r.WriteString("Name", "bad");
    r.WriteString("TCPPort", "7778");  // text where an integer belongs
    r.WriteInteger("Timeout", 5000);
  });
  StoreDevice("2", [](TRegistry& r) { r.WriteString("Name", "never"); });
  TLogicDevices list;
  // The exception reaches the caller, yet the list stays usable. "bad" is kept with what was read
  // before TCPPort, so its Timeout is still the default 300, and key "2" is not reached.
  EXPECT_THROW(list.Load(kUser), ERegistryException);
  // The devices read so far are sorted and the first becomes current.
  ASSERT_EQ(Names(list), (std::vector<std::string>{"bad", "first"}));
  EXPECT_EQ(list.Items(0)->LDTimeout, 300);
  EXPECT_EQ(list.LDNumber, 1);
  EXPECT_EQ(list.ActiveLDNumber(), 1);

  // A wrong type in the first device still leaves one device.
  StoreDevice("0", [](TRegistry& r) { r.WriteString("Number", "4"); });
  TLogicDevices other;
  EXPECT_THROW(other.Load(kUser), ERegistryException);
  EXPECT_GE(other.GetCount(), 1);
}

}  // namespace
