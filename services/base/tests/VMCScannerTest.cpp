// The scanner link against the scanner stand-in over pty pairs mapped to COM
// numbers.

#include "services/base/VMCScanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "emulator/EmulatorScanner.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/serial/SerialLine.h"

namespace {

using linktest::Bytes;
using linktest::Hex;
using Fault = velkor::emu::ScannerEmulator::Fault;

// The scanner error's message, or "" when nothing was raised; any other
// exception passes.
std::string RaisedScannerError(const std::function<void()>& f) {
  try {
    // Only EVMCScannerError is turned into text, so an expected "" means that f ran to its end.
    f();
  } catch (const EVMCScannerError& e) {
    return e.what();
  }
  return "";
}

// A pty nobody answers on.
struct SilentLine {
  SilentLine() : pair(velkor::serial::OpenPty()) {}
  // The master stays open for the object's life: once it is closed, the slave path a test has
  // mapped no longer leads to a usable line.
  ~SilentLine() { ::close(pair.master); }
  std::string Received() {
    char buf[64];
    ssize_t n = ::read(pair.master, buf, sizeof buf);
    // A failed or empty read becomes "", which then fails the comparison with the expected
    // request.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  velkor::serial::PtyPair pair;
};

class VMCScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first, so that COM5 is the only number mapped when a test starts.
    linktest::ClearComMap();
    linktest::MapCom(5, emu.StartPty());
  }
  velkor::emu::ScannerEmulator emu;
  // Built before SetUp maps COM5, so the port has to be opened by a request and not by the
  // constructor. Declared after emu, it is also destroyed before it.
  TVMCScanner scanner{5, 300};
};

TEST_F(VMCScannerTest, RequestFramesAndAnswers) {
  TVMCDeviceInfoRec info = scanner.GetDeviceInfo();
  // Numbers come low byte first: the identity 34 12 02 00 97 gives firmware 0x1234, hardware 2 and
  // type 0x97, which is 151.
  EXPECT_EQ(info.FirmwareVer, 0x1234);
  EXPECT_EQ(info.HardwareVer, 2);
  EXPECT_EQ(info.DeviceType, 151);
  EXPECT_EQ(info.DeviceName(), "burstscan_hd");
  // Twenty bytes, to show that a key longer than 16 comes back whole.
  std::string key = Bytes("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01 02 03 04");
  emu.SetKey(key);
  EXPECT_EQ(scanner.ReadKey(), key);
  scanner.SendMCStatus(Bytes("10 20"));
  // Each frame is 02, the count of data bytes, the data and the XOR of count and data. For the
  // first, 02 ^ 9E ^ 01 = 9D; the status bytes follow AA 01, so two of them make a count of 04.
  EXPECT_EQ(Hex(emu.RawInput()), "02 02 9E 01 9D 02 02 AB 00 A9 02 04 AA 01 10 20 9F");
  EXPECT_EQ(emu.Statuses(), std::vector<std::string>{Bytes("10 20")});
  EXPECT_EQ(scanner.Baudrate(), 6);
}

TEST_F(VMCScannerTest, PayloadLengths) {
  emu.SetIdentity(Bytes("34 12 02 00 98 77"));
  EXPECT_EQ(scanner.GetDeviceInfo().DeviceName(), "burstscan_2");  // the last byte ignored
  // Four bytes end before the device type, the fifth byte, so the answer is refused rather than
  // read in part.
  emu.SetIdentity(Bytes("34 12 02 00"));
  EXPECT_EQ(RaisedScannerError([&] { scanner.GetDeviceInfo(); }),
            "VMC Scanner: wrong answer length");
  // One byte short of 16, the shortest key these tests see accepted.
  emu.SetKey(std::string(15, 'k'));
  EXPECT_EQ(RaisedScannerError([&] { scanner.ReadKey(); }), "VMC Scanner: wrong answer length");
}

TEST_F(VMCScannerTest, FailuresCarryThePrefixAndTheirText) {
  struct Case {
    Fault fault;
    // Used with Fault::ErrorCode only; the other rows leave it 0.
    uint8_t code;
    std::string message;
  };
  const Case cases[] = {
      {Fault::NoStx, 0, "VMC Scanner Error: Connect error: NO STX"},
      {Fault::BadCheck, 0, "VMC Scanner Error: CRC error"},
      {Fault::OneDataByte, 0, "VMC Scanner Error: answer length error"},
      {Fault::ErrorCode, 0x02, "VMC Scanner Error: Error: 0x02, Сканер занят"},
      {Fault::ErrorCode, 0x33, "VMC Scanner Error: Error: 0x33, Неизвестная ошибка"},
      {Fault::ErrorCode, 0xC6,
       "VMC Scanner Error: Error: 0xC6, Не установлен ключ AES-128 CMAC для включения индикатора "
       "Честный ЗНАК"},
      {Fault::Silent, 0,
       "VMC Scanner Error: Serial port \"\\\\.\\COM5\" failed with code 10, READ_ERROR: "
       "Connection timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    emu.SetFault(c.fault);
    if (c.fault == Fault::ErrorCode) emu.SetErrorCode(c.code);
    // The fault stays set for both commands, and one scanner object serves all the rows, so a
    // failed exchange must not change the outcome of the next.
    EXPECT_EQ(RaisedScannerError([&] { scanner.SendMCStatus(Bytes("01")); }), c.message);
    EXPECT_EQ(RaisedScannerError([&] { scanner.GetDeviceInfo(); }), c.message);
  }
  // Construction stands outside the check because the missing port is reported by the first
  // request.
  TVMCScanner unmapped(9, 300);
  EXPECT_EQ(RaisedScannerError([&] { unmapped.GetDeviceInfo(); }),
            "VMC Scanner Error: Serial port \"\\\\.\\COM9\" failed with code 8, OPEN_ERROR: No "
            "such file or directory");
}

TEST_F(VMCScannerTest, ARequestOfMoreThan255DataBytesIsRefused) {
  std::string longest(253, '\x5A');  // with AA 01: 255 data bytes
  scanner.SendMCStatus(longest);
  // One more byte makes 256, which the single count byte cannot hold. Only the refusal is checked,
  // not its wording.
  EXPECT_NE(RaisedScannerError([&] { scanner.SendMCStatus(longest + "!"); }), "");
  EXPECT_EQ(emu.Statuses(), std::vector<std::string>{longest});
  // 258 is the 02, the count, 255 data bytes and the check byte.
  EXPECT_EQ(emu.RawInput().size(), 258u);  // nothing of the refused one went out
}

TEST_F(VMCScannerTest, TheKeyNeverReachesTheLog) {
  std::string log = linktest::StartLog();
  std::string key = Bytes("C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0");
  emu.SetKey(key);
  EXPECT_EQ(scanner.ReadKey(), key);
  scanner.GetDeviceInfo();
  Logger()->SetEnabled(false);
  std::string text = linktest::ReadFile(log);
  EXPECT_NE(text.find("-> 02 02 AB 00 A9"), std::string::npos) << text;
  // The count 12 is hexadecimal: 18 bytes, being AB, 00 and the 16 of the key.
  EXPECT_NE(text.find("<- 02 12 AB 00 ** **"), std::string::npos) << text;
  // The key's first and last pairs are both searched for, so a mask that misses either end fails.
  EXPECT_EQ(text.find("C1 C2"), std::string::npos) << text;
  EXPECT_EQ(text.find("CF D0"), std::string::npos) << text;
  // Other answers are shown whole.
  EXPECT_NE(text.find("<- 02 07 9E 00 34 12 02 00 97"), std::string::npos) << text;
}

TEST(VMCScannerTexts, ModelNamesAndErrorTexts) {
  const std::pair<int, const char*> names[] = {
      {100, "scanbat"},           {150, "burstscan_2"},        {152, "burstscan_2"},
      {158, "BurstScanX_HD"},     {207, "IronScan_plus_v3"},   {208, "MCC"},
      {99, "Неизвестная модель"}, {209, "Неизвестная модель"},
  };
  // 99 and 209 lie just outside the lowest and highest codes named here and must give the unknown
  // model's text.
  for (const auto& [code, name] : names) EXPECT_EQ(TVMCDeviceInfoRec::GetDeviceName(code), name);
  EXPECT_EQ(VMCErrorCodeToStr(0x00), "Ошибок нет");
  // The double space belongs to the expected text.
  EXPECT_EQ(VMCErrorCodeToStr(0x08), "Команда не поддерживается  данным устройством");
  EXPECT_EQ(VMCErrorCodeToStr(0x94), "Ошибка TWI интерфейса");
  EXPECT_EQ(VMCErrorCodeToStr(0xFF), "Неизвестная ошибка");
}

class SearchScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { linktest::ClearComMap(); }
};

TEST_F(SearchScannerTest, ProbesTheMappedPortsAtOnceAndReportsTheFirstScanner) {
  SilentLine com3, com4;
  velkor::emu::ScannerEmulator emu;
  linktest::MapCom(3, com3.pair.slavePath);
  linktest::MapCom(4, com4.pair.slavePath);
  linktest::MapCom(5, emu.StartPty());
  // COM7 is mapped by nobody and so never probed.
  TSearchScanner search(1000);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(search.Search());
  auto took = std::chrono::steady_clock::now() - t0;
  // The silent ports have lower numbers, so a port that does not answer must not win by its
  // number.
  EXPECT_EQ(search.ComNumber(), 5);
  EXPECT_EQ(search.DeviceInfo().DeviceName(), "burstscan_hd");
  // Both silent ports were asked, side by side: one read time-out, not two.
  EXPECT_EQ(Hex(com3.Received()), "02 02 9E 01 9D");
  EXPECT_EQ(Hex(com4.Received()), "02 02 9E 01 9D");
  // Two time-outs of 1000 ms in turn would take at least 2000 ms; side by side they leave about
  // 900 ms to spare.
  EXPECT_LT(took, std::chrono::milliseconds(1900));
}

TEST_F(SearchScannerTest, TwoScannersGiveTheLowerPort) {
  velkor::emu::ScannerEmulator first, second;
  // Type C8 is 200, "ironscan", while the other emulator keeps its default identity, so the name
  // shows whose answer was returned.
  first.SetIdentity(Bytes("01 00 01 00 C8"));
  // The higher number is mapped first, so the order of mapping cannot produce the expected 3.
  linktest::MapCom(5, second.StartPty());
  linktest::MapCom(3, first.StartPty());
  int32_t number = 0;
  TVMCDeviceInfoRec info;
  ASSERT_TRUE(SearchVMCScanner(number, info));
  EXPECT_EQ(number, 3);
  EXPECT_EQ(info.DeviceName(), "ironscan");
}

TEST_F(SearchScannerTest, NoMappedPortIsNoScanner) {
  TSearchScanner search;
  EXPECT_FALSE(search.Search());
  EXPECT_EQ(search.ComNumber(), 0);
  // A value other than 0, to show that a failed search leaves the caller's number alone.
  int32_t number = 7;
  TVMCDeviceInfoRec info;
  EXPECT_FALSE(SearchVMCScanner(number, info));
  EXPECT_EQ(number, 7);
}

}  // namespace
