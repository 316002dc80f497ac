// The test bench's driver object against the real, registered driver library
// and the emulator on a pty: table numbers corrected from the model's own,
// tags as the driver builds them, amounts, print widths and printing in a
// font with its retries, a fresh object after FreeDriver, the driver's error
// text, and the program's end when the driver is not installed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ErrorInfo.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/tests/EmulatorLine.h"
#include "testapp/untDriver.h"

namespace drivertest {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::ui::EAbort;

constexpr int kCom = 5;
// A table of the emulator's own that model parameter 72 names in place of 18.
constexpr uint8_t kOwnFSTable = 30;
constexpr size_t kFSTableByte = 31;     // of the model-parameter record
constexpr uint8_t kErrPrinting = 0x50;  // 80: the previous command still prints

// Hundredths of a unit as the driver's currency.
constexpr Currency Money(int64_t Hundredths) {
  return Hundredths * (kCurrencyScale / 100);
}

// The driver object of the process, freed after every test.
class DriverObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(velkor::ui::testing::RegisterLibrary(VELKOR_LIBRARY));
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& r) {
      Boxes.push_back(r.Text.toStdString());
      return velkor::ui::mrOk;
    });
  }
  void TearDown() override {
    untDriver::FreeDriver();
    velkor::ui::SetMessageBoxHook({});
  }
  std::vector<std::string> Boxes;
};

// The same with the emulator (protocol 2, 115200) on COM5 and the driver
// connected to it.
class DriverDevice : public DriverObject {
 protected:
  void SetUp() override {
    DriverObject::SetUp();
    linktest::ClearComMap();
    linktest::MapCom(kCom, Emu.StartPty());
  }
  TDriver& Connected() {
    TDriver& d = Driver();
    velprobetest::AimAtEmulator(d, kCom);
    EXPECT_EQ(d.Connect(), 0) << d.Get_ResultCodeDescription();
    return d;
  }
  // The commands of one code the device received since the last call.
  std::vector<std::string> Take(uint8_t Code) {
    std::vector<std::string> out;
    for (const std::string& c : Emu.Device().Received())
      if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) out.push_back(c);
    Emu.Device().ClearReceived();
    return out;
  }
  velkor::emu::Emulator Emu{2};
};

// The text of a 2Fh command (after code, password, flags and font), without
// the padding the driver may add.
std::string FontLineText(const std::string& Command) {
  std::string text = Command.size() > 7 ? Command.substr(7) : std::string();
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

uint32_t PasswordOf(const std::string& Command) {
  uint32_t v = 0;
  for (int i = 4; i >= 1; --i) v = (v << 8) | static_cast<uint8_t>(Command[static_cast<size_t>(i)]);
  return v;
}

TEST_F(DriverObject, AmountsTagsAndErrorsAsTheDriverHoldsThem) {
  TDriver& d = Driver();
  ASSERT_TRUE(untDriver::DriverCreated());
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(&Driver(), &d);

  struct TAmount {
    Currency Value;
    bool Point;
    const char* Text;
  };
  const TAmount amounts[] = {
      {Money(1299), true, "12,99"},
      {Money(1299), false, "12"},
      {-Money(1299), false, "-12"},
      {-Money(1299), true, "-12,99"},
      {Money(1299) + 50, false, "12"},
      {123450, true, "12,35"},
      {-123450, true, "-12,35"},
      {49, true, "0,00"},
      {-49, true, "0,00"},
      {0, false, "0"},
      {Money(100000000), true, "1000000,00"},
  };
  for (const TAmount& a : amounts) {
    d.Set_PointPosition(a.Point ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(d.AmountToStr(a.Value), a.Text) << a.Value << " " << a.Point;
  }

  // A composite tag: the byte keeps its low byte, the amount its whole
  // kopecks; the structure is what the driver would send.
  d.BeginSTLVTag(1224);
  d.AddTagByte(1, 300);
  EXPECT_EQ(d.Get_TagValueInt(), 44);
  d.AddTagCurrency(2, 123450);  // 12.345
  EXPECT_EQ(d.Get_TagValueVLN(), "1234");
  EXPECT_EQ(d.Get_TagValueLength(), 6);
  d.AddTagStr(3, "ab");
  d.Set_TagNumber(1224);
  d.Set_TagType(ttSTLV);
  ASSERT_EQ(d.GetTagAsTLV(), 0) << d.Get_ResultCodeDescription();
  EXPECT_EQ(d.Get_TLVDataHex(),
            "C8 04 15 00 01 00 01 00 2C 02 00 06 00 D2 04 00 00 00 00 03 00 02 00 61 62");
  // Outside a composite the driver refuses: the silent abort.
  EXPECT_THROW(d.AddTagByte(1, 1), EAbort);
  EXPECT_NE(d.Get_ResultCode(), 0);

  // A failed call raises with the driver's own text.
  d.Set_BaudRate(20);
  try {
    (void)d.Get_BaudRate();
    ADD_FAILURE() << "no error";
  } catch (const EOleSysError& e) {
    EXPECT_NE(std::string(e.what()).find("BaudRate"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()), SysErrorMessage(e.ErrorCode));
  }

  // After FreeDriver the next call makes a new object with the defaults.
  d.Set_StringForPrinting("этот объект");
  untDriver::FreeDriver();
  EXPECT_FALSE(untDriver::DriverCreated());
  EXPECT_EQ(Driver().Get_StringForPrinting(), "");
  EXPECT_TRUE(untDriver::DriverCreated());
  EXPECT_TRUE(Boxes.empty());
  EXPECT_FALSE(untDriver::DriverMissing());
}

TEST_F(DriverDevice, TablesFollowTheModelsOwnNumberButReadTableDefAndRawCommandsGoAsGiven) {
  Emu.Device().WithState([](DeviceState& s) {
    s.modelParams[kFSTableByte] = static_cast<char>(kOwnFSTable);
    for (uint8_t table : {uint8_t{18}, kOwnFSTable}) {
      s.fields[{table, 4}] = {"Поле 4", false, 2, 0, 65535};
      s.tableValues[{table, 1, 4}] = table == 18 ? std::string("\x57\x04", 2)   // 1111
                                                 : std::string("\xAE\x08", 2);  // 2222
    }
  });
  TDriver& d = Connected();
  EXPECT_EQ(d.FSTableNumber(), kOwnFSTable);
  EXPECT_EQ(d.CorrectTableNumber(18), kOwnFSTable);
  EXPECT_EQ(d.CorrectTableNumber(19), 19);
  EXPECT_EQ(d.CorrectTableNumber(4), 4);
  EXPECT_TRUE(d.CapFN());
  EXPECT_EQ(d.Font1Width(), 12);

  Take(0x1F);
  EXPECT_EQ(d.ReadTableInt(18, 1, 4), 2222);
  std::vector<std::string> reads = Take(0x1F);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(reads[0][5]), kOwnFSTable);

  EXPECT_EQ(d.ReadTableDef(18, 1, 4, 7), 1111);
  reads = Take(0x1F);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(reads[0][5]), 18);
  // A field the device lacks: the default, no abort.
  EXPECT_EQ(d.ReadTableDef(18, 1, 250, 7), 7);
  EXPECT_NE(d.Get_ResultCode(), 0);
  // The checking read aborts silently there.
  EXPECT_THROW(d.ReadTableInt(4, 1, 250), EAbort);

  // Raw commands go as given, the answer comes back as bytes, and the
  // driver is left converting hexadecimal text.
  Take(0x13);
  const std::vector<uint8_t> beep = {0x13, 0x1E, 0x00, 0x00, 0x00};
  std::vector<uint8_t> answer;
  EXPECT_EQ(d.SendCommand(beep, answer), 0);
  EXPECT_EQ(answer, (std::vector<uint8_t>{0x13, 0x00, 0x1E}));
  EXPECT_EQ(d.SendCommand(std::string("\x13\x1E\x00\x00\x00", 5)), 0);
  EXPECT_EQ(Take(0x13), (std::vector<std::string>(2, std::string(beep.begin(), beep.end()))));
  // The device's refusal is the result, unchecked.
  EXPECT_EQ(d.SendCommand(std::vector<uint8_t>{0x13, 0x63, 0x00, 0x00, 0x00}), 0x4F);
  EXPECT_EQ(d.Get_BinaryConversion(), BINARY_CONVERSION_HEX);
}

TEST_F(DriverDevice, PrintWidthsAndPrintingInAFontWithItsRetries) {
  TDriver& d = Connected();
  d.Set_Password(1);
  struct TWidth {
    int PrintWidth, CharWidth, Font, Chars;
  };
  // The device doubles the character width for font 2.
  const TWidth widths[] = {{576, 0, 1, 40}, {576, 12, 1, 48}, {576, 6, 2, 48}, {384, 7, 1, 54}};
  for (const TWidth& w : widths) {
    Emu.Device().WithState([&](DeviceState& s) {
      s.cash.printWidth = static_cast<uint16_t>(w.PrintWidth);
      s.cash.charWidth = static_cast<uint8_t>(w.CharWidth);
    });
    EXPECT_EQ(d.GetPrintStringWidth(w.Font), w.Chars) << w.PrintWidth << "/" << w.CharWidth;
    // Asked with the administrator's password, the caller's one kept.
    const std::vector<std::string> asked = Take(0x26);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(PasswordOf(asked[0]), 30u);
    EXPECT_EQ(d.Get_Password(), 1);
  }

  // 48 characters a line in font 2: 100 characters go in pieces of 48, 48
  // and 4; every line of the text is printed, an empty one as itself.
  Emu.Device().WithState([](DeviceState& s) {
    s.cash.printWidth = 576;
    s.cash.charWidth = 6;
  });
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  d.PrintText(hundred + "\r\n\nend", 2);
  std::vector<std::string> texts;
  for (const std::string& c : Take(0x2F)) {
    EXPECT_EQ(static_cast<uint8_t>(c[6]), 2);
    texts.push_back(FontLineText(c));
  }
  const std::vector<std::string> pieces = {hundred.substr(0, 48), hundred.substr(48, 48),
                                           hundred.substr(96), "", "end"};
  EXPECT_EQ(texts, pieces);

  // A device still printing is asked again, five times at most.
  auto refusals = std::make_shared<std::atomic<int>>(2);
  Emu.Device().SetHandler(0x2F, [refusals, print = Emu.Device().GetHandler(0x2F)](
                                    const std::string& c, DeviceState& s) {
    if (refusals->fetch_sub(1) > 0) return EmulatorDevice::Answer(c, kErrPrinting);
    return print(c, s);
  });
  d.PrintText("abc", 2);
  EXPECT_EQ(Take(0x2F).size(), 3u);
  *refusals = 1000;
  EXPECT_THROW(d.PrintText("abc", 2), EAbort);
  EXPECT_EQ(Take(0x2F).size(), 5u);
  EXPECT_EQ(d.Get_ResultCode(), 80);

  // The password comes back also when the metrics are refused.
  Emu.Device().SetHandler(
      0x26, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x33); });
  EXPECT_THROW(d.GetPrintStringWidth(1), EAbort);
  EXPECT_EQ(d.Get_Password(), 1);
}

// The driver asked for under a root where nothing is registered. Writes
// what the user saw to the file args[1].
VELKOR_CHILD(DriverNotInstalled) {
  setenv("VELKOR_ROOT", args[0].c_str(), 1);
  static int argc = 1;
  static char name[] = "velprobe";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::ofstream out(args[1]);
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& r) {
    out << "box|" << r.Caption.toStdString() << "|" << r.Text.toStdString() << "|"
        << static_cast<int>(r.Icon) << "|" << static_cast<int>(r.Buttons) << "\n";
    return velkor::ui::mrOk;
  });
  try {
    velkor::client::TVelkor object;
    out << "made\n";
  } catch (const EOleSysError& e) {
    out << "raised|" << (e.ErrorCode == REGDB_E_CLASSNOTREG)
        << (e.what() == SysErrorMessage(e.ErrorCode)) << "\n";
  }
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 2; ++i) {
      try {
        Driver();
        out << "driver\n";
      } catch (const EAbort&) {
        out << "abort|" << untDriver::DriverMissing() << untDriver::DriverCreated() << "\n";
      }
    }
  });
  // Nobody asking the program to end would fail here, not hang.
  QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
  return app.exec();
}

TEST(DriverMissing, TheUserIsToldOnceAndTheProgramEndsWithStatusOne) {
  const std::string empty = velkor::testing::MakeTempDir("empty");
  const std::string seen = velkor::testing::MakeTempDir("seen") + "/seen.txt";
  EXPECT_EQ(velkor::testing::RunChild("DriverNotInstalled", {empty, seen}), 1);
  const std::string box =
      "box|Ошибка|Драйвер не установлен.\nУстановите \"Mirelda: Ostvel 64-bit\"|" +
      std::to_string(static_cast<int>(QMessageBox::Critical)) + "|" +
      std::to_string(static_cast<int>(QMessageBox::Ok)) + "\n";
  EXPECT_EQ(linktest::ReadFile(seen), "raised|11\n" + box + "abort|10\nabort|10\n");
}

}  // namespace drivertest
