// The serial device search against emulators on mapped ptys, each port
// searched by its own thread with its own private driver object; and the
// port enumeration over a sysfs tree of the test's own.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/Emulator.h"
#include "foundation/BinUtils.h"
#include "link/ComportUtils.h"
#include "link/DeviceSearch.h"
#include "link/tests/LinkTestSupport.h"
#include "link/tests/SearchTestSupport.h"
#include "platform/com/HResult.h"
#include "platform/serial/SerialDeviceInfo.h"

namespace {

using velkor::emu::Emulator;

// This limits how long a test waits for a search; a wait that runs out comes back as false and
// fails the test.
constexpr int kSearchWaitMs = 60000;
const std::string kSearching = "идет поиск...";
const std::string kNotFound = "не найдено";
// The device's own description, as the emulator names its model.
const std::string kDescription = "ККТ-ЭМУЛЯТОР";

// The speeds of the baud-rate codes in the order the search tries them.
const std::vector<uint32_t> kAllSpeeds = {115200, 4800,   19200,  9600,   38400,
                                          57600,  230400, 460800, 921600, 2400};

// Keeps a test's emulators alive to its end and starts each test from an empty COM map, because a
// search lists whatever is mapped when it is constructed.
class DeviceSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(linktest::RegisterDriverLibrary(), 0);
    linktest::ClearComMap();
    // Short attempts: a silent port costs ten of them.
    linktest::SetDriverParam("SearchTimeout", 100);
  }

  // An emulator answering at Speed (1200: at none the search tries) mapped
  // to COMn.
  Emulator& Device(int ComNumber, uint32_t Speed) {
    // Each emulator has its own allocation, so the reference returned here stays valid when later
    // calls grow the vector.
    auto& e = FDevices.emplace_back(std::make_unique<Emulator>(1));
    e->SetSpeed(Speed);
    std::string path = e->StartPty();
    // With ComNumber 0 the pty exists but no COM number leads to it; its path still goes into
    // FPaths, for tests that map it by hand.
    if (ComNumber > 0) linktest::MapCom(ComNumber, path);
    FPaths.push_back(path);
    return *e;
  }

  // Gives null for a port the search did not list, which is how a test checks that a port was left
  // out.
  static TSearchPort* Item(TDeviceSearch& Search, const std::string& PortName) {
    for (int i = 0; i < Search.GetPorts().GetCount(); ++i)
      if (Search.GetPorts().GetItem(i)->GetPortName() == PortName)
        return Search.GetPorts().GetItem(i);
    return nullptr;
  }

  // Start returns while the ports are still being searched, so the end has to be waited for. It
  // can be called again on the same search to run it once more.
  static bool RunToEnd(TDeviceSearch& Search) {
    Search.Start();
    return linktest::WaitUntil([&] { return Search.Completed(); }, kSearchWaitMs);
  }

  std::vector<std::unique_ptr<Emulator>> FDevices;
  // Slave paths in the order of the Device calls, so FPaths[i] belongs to FDevices[i].
  std::vector<std::string> FPaths;
};

TEST_F(DeviceSearchTest, SearchesEveryMappedPortAtOnceAtOneRateAfterAnother) {
  Emulator& slow = Device(1, 9600);
  Emulator& fast = Device(2, 115200);
  Emulator& silent = Device(3, 1200);
  Emulator& unmapped = Device(0, 0);
  // The fast device takes its time over its first answer, so that the
  // others are seen under way beside it.
  fast.DelayNextAnswer(1500);

  TDeviceSearch search(false, false);
  // The fourth pty is open but not in the map, so it does not count.
  ASSERT_EQ(search.GetPorts().GetCount(), 3);
  TSearchPort* com1 = Item(search, "COM1");
  TSearchPort* com2 = Item(search, "COM2");
  TSearchPort* com3 = Item(search, "COM3");
  ASSERT_TRUE(com1 && com2 && com3);
  // Until the search starts, an item shows its device path and COM number; after that the same
  // text carries the progress and then the result.
  EXPECT_EQ(com1->GetText(), FPaths[0] + " (COM1)");
  EXPECT_TRUE(com1->GetSelected());

  search.Start();
  // All three are under way at one moment: the ports are searched in parallel.
  bool together = linktest::WaitUntil(
      [&] {
        // The searching threads change these texts, so all three are read under one hold of the
        // list's lock; separate reads could mix different moments.
        TCriticalSection::Guard guard(search.GetPorts().GetLock());
        return com1->GetText() == kSearching && com2->GetText() == kSearching &&
               com3->GetText() == kSearching;
      },
      kSearchWaitMs);
  EXPECT_TRUE(together);
  ASSERT_TRUE(linktest::WaitUntil([&] { return search.Completed(); }, kSearchWaitMs));

  EXPECT_TRUE(com1->GetDeviceFound());
  EXPECT_EQ(com1->GetText(), kDescription);
  // This is the baud-rate code, not the place in the search order: codes start at 0 for 2400 and 1
  // for 4800, so 9600 is 2 although it is tried fourth.
  EXPECT_EQ(com1->GetBaudRate(), 2);
  EXPECT_EQ(com1->GetBaudRateText(), "9600");
  // The attempts stop at the speed that answers: 9600 is the fourth of kAllSpeeds, so exactly the
  // first four were seen.
  EXPECT_EQ(slow.SpeedsSeen(), (std::vector<uint32_t>{115200, 4800, 19200, 9600}));
  EXPECT_EQ(com1->GetDefSysPassword(), 30);

  EXPECT_TRUE(com2->GetDeviceFound());
  EXPECT_EQ(com2->GetText(), kDescription);
  EXPECT_EQ(com2->GetBaudRateText(), "115200");
  EXPECT_EQ(fast.SpeedsSeen(), std::vector<uint32_t>{115200});

  EXPECT_FALSE(com3->GetDeviceFound());
  EXPECT_EQ(com3->GetText(), kNotFound);
  // A port that never answers goes through all ten speeds, and the comparison checks their order
  // as well.
  EXPECT_EQ(silent.SpeedsSeen(), kAllSpeeds);

  EXPECT_TRUE(unmapped.RawInput().empty());
}

TEST_F(DeviceSearchTest, ShortSearchAndNoBaudrateCutTheAttempts) {
  struct Case {
    const char* name;
    bool shortSearch;
    bool noBaudrate;
    std::vector<uint32_t> speeds;
  };
  // A short search stops after the first two of kAllSpeeds; an item without baud rate gets the
  // first speed only.
  const Case cases[] = {
      {"short search", true, false, {115200, 4800}},
      {"no baud rate", false, true, {115200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's emulator lives on in FDevices, but with the map emptied only the new one
    // can be listed.
    linktest::ClearComMap();
    Emulator& silent = Device(4, 1200);
    TDeviceSearch search(false, c.shortSearch);
    ASSERT_EQ(search.GetPorts().GetCount(), 1);
    TSearchPort* item = search.GetPorts().GetItem(0);
    {
      TCriticalSection::Guard guard(search.GetPorts().GetLock());
      // Set between construction and Start, so that the port's thread finds it from its first
      // attempt on.
      item->SetNoBaudrate(c.noBaudrate);
    }
    ASSERT_TRUE(RunToEnd(search));
    EXPECT_EQ(item->GetText(), kNotFound);
    EXPECT_FALSE(item->GetDeviceFound());
    EXPECT_EQ(silent.SpeedsSeen(), c.speeds);
  }
}

TEST_F(DeviceSearchTest, APortHeldElsewhereEndsAfterOneAttemptUntilReleased) {
  Emulator& held = Device(5, 115200);
  // Another holder of the device: its lock on its own open of the line.
  int fd = ::open(FPaths.back().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file, not to the process, so this lock also shuts out the driver's
  // own open of the line within this same process.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  TDeviceSearch search(false, false);
  ASSERT_EQ(search.GetPorts().GetCount(), 1);
  ASSERT_TRUE(RunToEnd(search));
  TSearchPort* item = search.GetPorts().GetItem(0);
  // A port that cannot be opened shows the driver's error code and text instead of kNotFound. The
  // first letter of the port word is the Cyrillic one, as in the driver's message.
  EXPECT_EQ(item->GetText(), "-3: СOM порт занят другим приложением");
  EXPECT_FALSE(item->GetDeviceFound());
  // Code 6 is 115200, the first speed tried: a busy port ends its search there, without going
  // through the other nine.
  EXPECT_EQ(item->GetBaudRate(), 6);
  EXPECT_TRUE(held.RawInput().empty());

  // Once the holder lets go, the same search started again finds it.
  ::close(fd);
  // The item pointer taken after the first run is used again below, so a restart has to keep the
  // list's items.
  ASSERT_TRUE(RunToEnd(search));
  EXPECT_TRUE(item->GetDeviceFound());
  EXPECT_EQ(item->GetText(), kDescription);
}

// A fresh process without the driver's class: each port's search ends with
// the creation's error as its text. Exit status 0, or the step that failed.
VELKOR_CHILD(SearchWithoutTheDriver) {
  const std::string clsid = "CLSID\\{3DDE3967-CFEB-451E-A6EA-E42327678307}";
  // The class is deleted under both roots so that neither can still supply it. This runs in a
  // child process because the other tests need the registration.
  TRegistry(HKEY_CURRENT_USER).DeleteKey("\\Software\\Classes\\" + clsid);
  TRegistry(HKEY_CLASSES_ROOT).DeleteKey("\\" + clsid);
  Emulator device(1);
  linktest::MapCom(8, device.StartPty());
  TDeviceSearch search(false, false);
  if (search.GetPorts().GetCount() != 1) return 1;
  search.Start();
  if (!linktest::WaitUntil([&] { return search.Completed(); }, kSearchWaitMs)) return 2;
  TSearchPort* item = search.GetPorts().GetItem(0);
  if (item->GetDeviceFound()) return 3;
  if (item->GetText() != SysErrorMessage(REGDB_E_CLASSNOTREG)) return 4;
  // Status 5 means that bytes reached the device although no driver object could be created.
  return device.RawInput().empty() ? 0 : 5;
}

TEST_F(DeviceSearchTest, NoDriverObjectEndsThePortsSearchWithItsError) {
  EXPECT_EQ(velkor::testing::RunChild("SearchWithoutTheDriver"), 0);
}

TEST_F(DeviceSearchTest, ANumberMappedToTwoDevicesIsNotSearched) {
  std::string log = linktest::StartLog();
  Device(2, 115200);
  Device(0, 115200);
  Device(0, 115200);
  {
    // Written directly because MapCom first deletes every other mapping of its number and so could
    // never leave COM4 on two devices.
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey(velkor::serial::kSerialCommKey, true);
    reg.WriteString(FPaths[1], "COM4");
    reg.WriteString(FPaths[2], "COM4");
  }
  // The search is never started: the doubled number is dropped, and the log line written, while
  // the port list is built.
  TDeviceSearch search(false, true);
  EXPECT_NE(Item(search, "COM2"), nullptr);
  EXPECT_EQ(Item(search, "COM4"), nullptr);
  EXPECT_EQ(search.GetPorts().GetCount(), 1);
  // One line has to hold all four parts, so both device paths must be named together; their order
  // does not matter.
  EXPECT_EQ(linktest::LinesWith(linktest::ReadFile(log),
                                {"COM4 is mapped to ", FPaths[1], FPaths[2], ": not searched"}),
            1u);
  Logger()->SetEnabled(false);
}

// With nothing to search, the search counts as completed even before Start, so a caller waiting
// for the end is not left hanging.
TEST_F(DeviceSearchTest, CompletedForNoPorts) {
  TDeviceSearch search(true, true);
  EXPECT_EQ(search.GetPorts().GetCount(), 0);
  EXPECT_TRUE(search.Completed());
  search.Start();
  EXPECT_TRUE(search.Completed());
}

TEST_F(DeviceSearchTest, TheTechnologicalResetOnlyWhenAskedAndOnlyForItsFaults) {
  struct Case {
    const char* name;
    bool doTechReset;
    uint8_t serialError;  // answered to the serial-number read
    uint8_t firstReset;   // the first reset's answer
    int resets;
  };
  // Among these answers 116, 120 and 121 lead to a reset, and only if it was asked for; 115 does
  // not. A first reset answered with 147 is followed by a second, hence 2 for the clock fault.
  const Case cases[] = {
      {"not asked", false, 116, 0, 0},
      {"memory fault", true, 116, 0, 1},
      {"clock fault, memory restored", true, 121, 147, 2},
      {"firmware change", true, 120, 0, 1},
      {"another error", true, 115, 0, 0},
      {"no fault", true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linktest::ClearComMap();
    std::string log = linktest::StartLog();
    Emulator& faulty = Device(7, 115200);
    // The clock starts at 1 January 2020, so a later check can tell whether the search has set it.
    faulty.Device().WithState([&](velkor::emu::DeviceState& s) {
      s.search.serialReadError = c.serialError;
      s.date[0] = 1;
      s.date[1] = 1;
      s.date[2] = 20;
    });
    if (c.firstReset != 0) {
      auto reset = faulty.Device().GetHandler(0x16);
      // The wrapper runs the original handler first, so the reset takes effect and is counted, and
      // then overwrites the error byte of the first answer only. It captures by value because the
      // emulator outlives this pass of the loop.
      faulty.Device().SetHandler(0x16,
                                 [reset, c](const std::string& cmd, velkor::emu::DeviceState& s) {
                                   std::string answer = reset(cmd, s);
                                   if (s.resetCount == 1)
                                     answer[1] = static_cast<char>(c.firstReset);
                                   return answer;
                                 });
    }
    TDeviceSearch search(c.doTechReset, false);
    ASSERT_EQ(search.GetPorts().GetCount(), 1);
    ASSERT_TRUE(RunToEnd(search));
    TSearchPort* item = search.GetPorts().GetItem(0);
    // A found device counts as found whatever its reset did.
    EXPECT_TRUE(item->GetDeviceFound());
    EXPECT_EQ(item->GetText(), kDescription);

    velkor::emu::DeviceState state = faulty.Device().State();
    std::string text = linktest::ReadFile(log);
    EXPECT_EQ(state.resetCount, c.resets);
    EXPECT_EQ(linktest::Count(text, "Technological reset of COM7"), static_cast<size_t>(c.resets));
    if (c.resets > 0) {
      EXPECT_EQ(state.search.serialReadError, 0);
      // The clock was set to the computer's date and time.
      EXPECT_EQ(EncodeDate(2000 + state.date[2], state.date[1], state.date[0]), Date());
      // Now() - Date() is the elapsed part of the day, and 86400 turns it into seconds: 12:30:15
      // is 45015 on both sides. The 5 seconds allow for the time since the clock was set.
      double now = (Now() - Date()) * 86400;
      double set = state.time[0] * 3600 + state.time[1] * 60 + state.time[2];
      EXPECT_NEAR(set, now, 5);
      EXPECT_EQ(item->GetSerialNumber(), "0012345678");
    } else {
      EXPECT_EQ(state.date[2], 20);
      // Without a reset, only the "no fault" case yields a serial number; it stays empty when the
      // reset was not asked for or the read failed.
      EXPECT_EQ(item->GetSerialNumber(), c.doTechReset && c.serialError == 0 ? "0012345678" : "");
    }
    if (c.serialError == 115) {
      EXPECT_EQ(linktest::Count(text, "Error: 115, "), 1u);
    }
  }
}

// The sysfs tree of a USB serial function: the tty's device link points at
// the interface, whose parent is the USB device with its ids.
void FakeUsbTty(const std::filesystem::path& Root, const std::string& Tty, const std::string& Vid,
                const std::string& Pid, const std::string& Product) {
  namespace fs = std::filesystem;
  fs::path usb = Root / "devices" / ("usb-" + Tty);
  fs::create_directories(usb / "1-1:1.0");
  // The ids end with a newline, as sysfs attributes do, so the reader has to cope with it.
  std::ofstream(usb / "idVendor") << Vid << "\n";
  std::ofstream(usb / "idProduct") << Pid << "\n";
  // Without a product file the port's friendly name falls back to the device path, as the ttyK2
  // case expects.
  if (!Product.empty()) std::ofstream(usb / "product") << Product << "\n";
  fs::create_directories(Root / "class" / "tty" / Tty);
  fs::create_directory_symlink(usb / "1-1:1.0", Root / "class" / "tty" / Tty / "device");
}

TEST(ComportUtils, EnumerationAndTheSearchList) {
  struct Case {
    const char* tty;
    const char* port;  // the map's data
    const char* vid;   // empty: no USB device
    const char* pid;
    const char* product;
    bool listed;
    bool searched;
    const char* friendlyName;
    const char* hwStr;
  };
  // Vendor 0E8D and product 2012 are each listed but not searched. ttyK5 is not listed because the
  // first parentheses of its name hold LPT1, and the last two because their map data is not COM
  // with a number.
  const Case cases[] = {
      {"ttyK0", "COM11", "1fc9", "0083", "Касса USB", true, true, "Касса USB (COM11)",
       "USB\\VID_1FC9&PID_0083"},
      {"ttyK1", "COM12", "", "", "", true, true, "/dev/ttyK1 (COM12)", ""},
      {"ttyK2", "COM13", "1fc9", "0084", "", true, true, "/dev/ttyK2 (COM13)",
       "USB\\VID_1FC9&PID_0084"},
      {"ttyK3", "COM14", "0e8d", "0001", "Modem", true, false, "Modem (COM14)",
       "USB\\VID_0E8D&PID_0001"},
      {"ttyK4", "COM15", "1111", "2012", "Phone", true, false, "Phone (COM15)",
       "USB\\VID_1111&PID_2012"},
      {"ttyK5", "COM16", "1fc9", "0085", "Printer (LPT1)", false, false, "", ""},
      {"ttyK6", "PORT17", "", "", "", false, false, "", ""},
      {"ttyK7", "COMX", "", "", "", false, false, "", ""},
  };
  std::filesystem::path root = velkor::testing::MakeTempDir("sysfs");
  linktest::ClearComMap();
  for (const Case& c : cases) {
    if (*c.vid) FakeUsbTty(root, c.tty, c.vid, c.pid, c.product);
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey(velkor::serial::kSerialCommKey, true);
    reg.WriteString(std::string("/dev/") + c.tty, c.port);
  }
  // The root applies to the whole process, so it is set before both enumerations and put back
  // right after them; the search reads its ports in its constructor and no longer needs it.
  velkor::serial::SetSysfsRoot(root.string());
  TSerialPorts ports;
  EnumPorts(ports);
  TDeviceSearch search(false, false);
  velkor::serial::SetSysfsRoot("/sys");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.tty);
    const TSerialPortRec* rec = nullptr;
    // A port without a product name is recognised by its device path, the others by the full
    // expected name. For unlisted cases that name is empty and only the path is looked for.
    for (const auto& p : ports)
      if (p.FriendlyName.find(std::string("/dev/") + c.tty) != std::string::npos ||
          (*c.friendlyName && p.FriendlyName == c.friendlyName))
        rec = &p;
    ASSERT_EQ(rec != nullptr, c.listed);
    if (!rec) continue;
    EXPECT_EQ(rec->FriendlyName, c.friendlyName);
    EXPECT_EQ(rec->HWStr, c.hwStr);
    EXPECT_EQ(rec->Name, std::string("COM") + std::to_string(rec->ComNumber));
    bool searched = false;
    for (int i = 0; i < search.GetPorts().GetCount(); ++i)
      if (search.GetPorts().GetItem(i)->GetFriendlyName() == c.friendlyName) searched = true;
    EXPECT_EQ(searched, c.searched);
  }
  // Catches a port listed under a name the loop above does not look for, such as the printer's.
  EXPECT_EQ(ports.size(), 5u);
}

TEST(ComportUtils, PortNumberAndIdsFromTheirTexts) {
  // The first parentheses decide: "A (COM12) (COM4)" gives 12, and a leading (LPT1) gives -1
  // although (COM5) follows.
  const std::pair<const char*, int32_t> names[] = {
      {"USB Serial (COM3)", 3}, {"A (COM12) (COM4)", 12}, {"Printer (LPT1) (COM5)", -1},
      {"No number", -1},        {"Open (COM7", -1},       {"Bad (COMx)", -1},
      {"Empty (COM)", -1},
  };
  for (const auto& [name, number] : names)
    EXPECT_EQ(ComNumberFromFriendlyName(name), number) << name;

  struct Ids {
    const char* hw;
    uint16_t vid, pid;
  };
  // Case does not matter, and a product id without a vendor part is ignored. A vendor that is not
  // hexadecimal becomes 0 while the product beside it is still read.
  const Ids ids[] = {
      {"USB\\VID_0E8D&PID_2012", 0x0E8D, 0x2012},
      {"usb\\vid_1fc9&pid_0083", 0x1FC9, 0x0083},
      {"USB\\PID_2012", 0, 0},
      {"USB\\VID_XYZW&PID_0001", 0, 1},
      {"USB\\VID_12", 0, 0},
      {"", 0, 0},
  };
  for (const Ids& c : ids) {
    // Starting from 1 shows that the function writes both zeros itself when it finds no ids.
    uint16_t v = 1, p = 1;
    VidPidFromHWStr(c.hw, v, p);
    EXPECT_EQ(v, c.vid) << c.hw;
    EXPECT_EQ(p, c.pid) << c.hw;
  }
}

}  // namespace
