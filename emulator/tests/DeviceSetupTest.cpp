// The device settings the 3.x add-in's tests give: table fields, the
// firmware version, a running clock, marking-server answers and silence.

#include "emulator/EmulatorDeviceSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/tests/FNTestSupport.h"

namespace velkor::emu {
namespace {

// Puts a device into a chosen state with the setup helpers, inside WithState, then checks through
// ordinary commands that a host sees that state. Most checks go through three table commands: 2Eh
// gives a field's structure, 1Eh writes the field and ReadField reads it. The clock and firmware
// tests use the full status held here instead. Devices are made fresh for a test or a case, except
// where a test changes a setting on purpose and reads again.
const std::string kStatus = B({0x11}) + kPw;

// The row is fixed at 1, sent as two bytes, low byte first. A good answer is the code echo, a zero
// error byte and the field's raw value; a refused one ends at the error byte.
std::string ReadField(EmulatorDevice& Dev, int Table, int Field) {
  return Dev.Execute(B({0x1F}) + kPw + B({Table, 1, 0, Field}));
}

TEST(DeviceSetup, TableSettings) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    SetTaxModeField(s, 14, 1);
    SetPrintSetting(s, 2);
  });
  EXPECT_EQ(ReadField(dev, 1, 14), B({0x1F, 0, 1}));
  EXPECT_EQ(ReadField(dev, 17, 7), B({0x1F, 0, 2}));
  // An integer field of one byte, 0 or 1.
  const std::string field = dev.Execute(B({0x2E}) + kPw + B({1, 14}));
  // The structure follows two head bytes and a 40-byte name: type 0 for an integer, size 1, then
  // the least value 0 and the greatest 1.
  EXPECT_EQ(field.substr(42), B({0, 1, 0, 1}));
  // The host writes the settings and reads them back.
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({17, 1, 0, 7, 1})).substr(0, 2), B({0x1E, 0}));
  EXPECT_EQ(ReadField(dev, 17, 7), B({0x1F, 0, 1}));
  // The second model family keeps its taxation mode in field 6.
  dev.WithState([](DeviceState& s) { SetTaxModeField(s, 6, 0); });
  EXPECT_EQ(ReadField(dev, 1, 6), B({0x1F, 0, 0}));
}

// The PPP link's settings: the mode in table 21 and the SOCKS proxy in
// table 16, by the device's own field structures.
TEST(DeviceSetup, PPPModeAndSocksProxyFields) {
  EmulatorDevice dev;
  struct Field {
    int table, field, size;
    uint32_t max;
  };
  for (const Field& f : {Field{21, 1, 1, 3}, Field{16, 19, 1, 1}, Field{16, 20, 1, 255},
                         Field{16, 23, 1, 255}, Field{16, 24, 2, 65535}}) {
    SCOPED_TRACE(::testing::Message() << f.table << "." << f.field);
    const std::string a = dev.Execute(B({0x2E}) + kPw + B({f.table, f.field}));
    // The least and greatest values are each as wide as the field, so the answer's length depends
    // on its size: 46 bytes for a one-byte field, 48 for 16.24.
    ASSERT_EQ(a.size(), 2u + 40 + 2 + 2u * f.size);
    EXPECT_EQ(a.substr(42, 2), B({0, f.size}));
    // The greatest value lies behind the least one: for 16.24 that is offset 44 + 2 = 46, where
    // 65535 is read from two bytes.
    EXPECT_EQ(Le(a, 44 + f.size, f.size), f.max);
    // A fresh device holds zero in all of these fields.
    EXPECT_EQ(ReadField(dev, f.table, f.field), B({0x1F, 0}) + std::string(f.size, '\0'));
  }
  // USB VCOM is 3; no mode above it.
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({21, 1, 0, 1, 3})), B({0x1E, 0}));
  EXPECT_EQ(ReadField(dev, 21, 1), B({0x1F, 0, 3}));
  EXPECT_NE(dev.Execute(B({0x1E}) + kPw + B({21, 1, 0, 1, 4})), B({0x1E, 0}));
  // The port goes low byte first: 38h, 04h is 0438h, or 1080.
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({16, 1, 0, 24, 0x38, 0x04})), B({0x1E, 0}));
  EXPECT_EQ(ReadField(dev, 16, 24), B({0x1F, 0, 0x38, 0x04}));
}

// The network interface: DHCP state 10 after the option's reads, the
// address then 127.0.0.1; never by option; a static address keeps its state.
TEST(DeviceSetup, NetworkTablesAndTheDHCPAddress) {
  struct TCase {
    const char* name;
    int staticIP;
    // Counts the reads of field 2 that still give state 1 before the address comes; with 2, the
    // third read gives 10. A negative count keeps the address away.
    int readsBefore;
    std::vector<int> states;
    bool loopback;
  };
  const TCase cases[] = {
      {"at once", 0, 0, {10, 10}, true},
      {"after two", 0, 2, {1, 1, 10, 10}, true},
      {"never", 0, -1, {1, 1, 1, 1, 1}, false},
      {"static", 1, 0, {0, 0}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatorDevice dev;
    dev.WithState([&](DeviceState& s) { s.network.dhcpReadsBeforeAddress = c.readsBefore; });
    ASSERT_EQ(dev.Execute(B({0x1E}) + kPw + B({16, 1, 0, 1, c.staticIP})), B({0x1E, 0}));
    // The four address bytes are set to 9 beforehand, so that a 127 or a 1 read later can only
    // come from the device, and a 9 shows that it left the address alone.
    for (int f = 3; f <= 6; ++f)
      ASSERT_EQ(dev.Execute(B({0x1E}) + kPw + B({16, 1, 0, f, 9})), B({0x1E, 0}));
    // These reads drive the change themselves, so they have to come before the address is checked.
    for (int want : c.states) EXPECT_EQ(ReadField(dev, 16, 2), B({0x1F, 0, want}));
    const int first = c.loopback ? 127 : 9;
    EXPECT_EQ(ReadField(dev, 16, 3), B({0x1F, 0, first}));
    EXPECT_EQ(ReadField(dev, 16, 6), B({0x1F, 0, c.loopback ? 1 : 9}));
  }
  // The texts: WiFi name and password, the WiFi address settings.
  EmulatorDevice dev;
  for (const auto& [table, field, size] : {std::tuple{21, 7, 32}, std::tuple{21, 8, 64},
                                           std::tuple{22, 2, 16}, std::tuple{22, 5, 16}}) {
    const std::string a = dev.Execute(B({0x2E}) + kPw + B({table, field}));
    // substr throws when it starts past the end, so a short refusal must stop the test here.
    ASSERT_GE(a.size(), 44u) << table << "." << field;
    EXPECT_EQ(a.substr(42, 2), B({1, size})) << table << "." << field;
  }
  EXPECT_EQ(ReadField(dev, 21, 4), B({0x1F, 0}) + LeBytes(7778, 2));
}

TEST(DeviceSetup, FirmwareVersionText) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) { SetSoftVersion(s, "B.3"); });
  // The version's two characters follow the code echo, the error byte and the operator; the dot is
  // not sent.
  EXPECT_EQ(dev.Execute(kStatus).substr(3, 2), "B3");
  dev.WithState([](DeviceState& s) { SetSoftVersion(s, "D.2"); });
  EXPECT_EQ(dev.Execute(kStatus).substr(3, 2), "D2");
}

// Gives how many seconds the device's clock is ahead of the computer's, negative when behind. The
// status holds local time as day, month, two-digit year, hour, minute and second from offset 25
// on. tm counts months from 0 and years from 1900, hence the - 1 and the + 100: year 25 becomes
// 125.
int64_t StatusSeconds(EmulatorDevice& Dev) {
  const std::string a = Dev.Execute(kStatus);
  std::tm t{};
  t.tm_mday = At(a, 25);
  t.tm_mon = At(a, 26) - 1;
  t.tm_year = At(a, 27) + 100;
  t.tm_hour = At(a, 28);
  t.tm_min = At(a, 29);
  t.tm_sec = At(a, 30);
  // Leaves it to mktime to find out whether summer time applies on that date.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) - static_cast<int64_t>(std::time(nullptr));
}

TEST(DeviceSetup, ClockRunsOffTheComputersClock) {
  EmulatorDevice dev;
  for (int64_t offset : {59, 60, -60, 86400}) {
    SCOPED_TRACE(offset);
    dev.WithState([&](DeviceState& s) { SetClockOffset(s, offset); });
    // Both clocks give whole seconds and are read one after the other, so a second may turn
    // between the readings.
    EXPECT_LE(std::llabs(StatusSeconds(dev) - offset), 1);
  }
  // Setting the time to the computer's moves the offset to about 0.
  const std::time_t now = std::time(nullptr) + 1;
  std::tm t{};
  localtime_r(&now, &t);
  dev.Execute(B({0x22}) + kPw + B({t.tm_mday, t.tm_mon + 1, t.tm_year - 100}));
  dev.Execute(B({0x23}) + kPw + B({t.tm_mday, t.tm_mon + 1, t.tm_year - 100}));
  dev.Execute(B({0x21}) + kPw + B({t.tm_hour, t.tm_min, t.tm_sec}));
  EXPECT_LE(std::llabs(StatusSeconds(dev)), 2);
}

TEST(DeviceSetup, FFDVersionWhereTheModelKeepsIt) {
  const struct {
    uint8_t Model;
    int Table, Field;
  } cases[] = {{0, 17, 17}, {19, 10, 4}, {16, 10, 29}, {152, 17, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Model);
    EmulatorDevice dev;
    dev.WithState([&c](DeviceState& s) {
      // The version is set before the model on purpose: the 3 must turn up in the field the new
      // model uses, not stay in the old one.
      SetFFDVersion(s, 3, 4);
      SetModelIdentity(s, {c.Model, true, true, c.Model == 16});
    });
    // The version the device had moves with the model.
    EXPECT_EQ(ReadField(dev, c.Table, c.Field), B({0x1F, 0, 3}));
    // This setter has to find the field by the model already set; reading 2 from the same place
    // shows that it does.
    dev.WithState([](DeviceState& s) { SetModelFFDVersion(s, 2); });
    EXPECT_EQ(ReadField(dev, c.Table, c.Field), B({0x1F, 0, 2}));
  }
}

TEST(DeviceSetup, CashCoreKeepsItsRegistrationSettingsInItsOwnFields) {
  struct Field {
    int Table, Field;
    bool Text;
    int Size;
  };
  const Field fields[] = {{10, 29, false, 1},
                          {10, 32, false, 1},
                          {13, 21, false, 1},
                          {13, 22, false, 4},
                          {16, 1, true, 20}};
  EmulatorDevice dev;
  // An ordinary device: the static-address switch in 16/1, no fields 21 and 22 in
  // table 13.
  EXPECT_EQ(dev.Execute(B({0x2E}) + kPw + B({16, 1})).substr(42, 2), B({0, 1}));
  // 5Dh is the refusal for a field the table does not have.
  EXPECT_EQ(ReadField(dev, 13, 22), B({0x1F, 0x5D}));
  dev.WithState([](DeviceState& s) { SetModelIdentity(s, {0, true, true, true}); });
  for (const Field& f : fields) {
    SCOPED_TRACE(::testing::Message() << f.Table << "." << f.Field);
    const std::string a = dev.Execute(B({0x2E}) + kPw + B({f.Table, f.Field}));
    ASSERT_GE(a.size(), 44u);
    EXPECT_EQ(a.substr(42, 2), B({f.Text ? 1 : 0, f.Size}));
    // The host writes each and reads it back.
    std::string value = f.Text ? std::string("A-17") : B({1});
    // Values travel at the field's full width: the text is filled up with zeros to 20 bytes, and 1
    // in the four-byte field becomes 1, 0, 0, 0.
    value.resize(static_cast<size_t>(f.Size), '\0');
    EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({f.Table, 1, 0, f.Field}) + value), B({0x1E, 0}));
    EXPECT_EQ(ReadField(dev, f.Table, f.Field), B({0x1F, 0}) + value);
  }
  // The FFD version the device had, and the fields before 21 in table 13.
  EXPECT_EQ(ReadField(dev, 13, 20).substr(0, 2), B({0x1F, 0}));
  // A second device is needed because the loop wrote 1 into 10.29 of the first, which would hide
  // the version carried over.
  EmulatorDevice core;
  core.WithState([](DeviceState& s) {
    SetFFDVersion(s, 2, 4);
    SetModelIdentity(s, {0, true, true, true});
  });
  EXPECT_EQ(ReadField(core, 10, 29), B({0x1F, 0, 2}));
}

TEST(DeviceSetup, MarkingServerAnswers) {
  struct {
    int Status;
    bool With2109;
    std::string Answer;
  } cases[] = {
      {0x0F, true, B({0xFF, 0x61, 0, 3, 0, 0, 7, 0, 0x0F}) + B({0x3D, 0x08, 1, 0, 1})},
      {0x0F, false, B({0xFF, 0x61, 0, 3, 0, 0, 2, 0, 0x0F})},
      {-1, true, B({0xFF, 0x61, 0, 3, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    EmulatorDevice dev;
    dev.WithState([&](DeviceState& s) {
      s.fn.marking.defaultCheck = MarkingServerAnswer(c.Status, c.With2109);
    });
    EXPECT_EQ(dev.Execute(Fn(0x61, B({1, 0, 3, 0}) + "AAA")), c.Answer);
  }
}

TEST(DeviceSetup, FallsSilentAfterTheNthCommand) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) { FallSilentAfter(s, 2); });
  EXPECT_FALSE(dev.Execute(kStatus).empty());
  EXPECT_FALSE(dev.Execute(kStatus).empty());
  EXPECT_TRUE(dev.Execute(kStatus).empty());
  EXPECT_TRUE(dev.Execute(kStatus).empty());
  // Commands met with silence are still recorded, so all four count.
  EXPECT_EQ(dev.Received().size(), 4u);
  // A negative count lifts the silence, and the same device answers again.
  dev.WithState([](DeviceState& s) { FallSilentAfter(s, -1); });
  EXPECT_FALSE(dev.Execute(kStatus).empty());
}

}  // namespace
}  // namespace velkor::emu
