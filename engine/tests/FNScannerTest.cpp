// The scanner members over the engine's own serial scanner link: the scanner
// stand-in on a pty of its own mapped as a COM port, the register's emulator
// on another, and the marking status handed from one to the other.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorScanner.h"
#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "platform/serial/SerialLine.h"
#include "services/base/VMCScanner.h"

namespace {

using enginetest::Bytes;
using enginetest::Hex;
using enginetest::kPwHex;
using Fault = velkor::emu::ScannerEmulator::Fault;

// The link the engine starts with; other tests put fakes in its place.
const TMCScannerLink kSerialLink = GetMCScannerLink();

const std::string kCode = "0104601234567893";

// The scanner's status frame for these status bytes: STX, LEN, AA 01, the
// bytes, and the XOR of LEN and every data byte.
std::string StatusFrame(const std::string& Status) {
  const std::string data = std::string("\xAA\x01", 2) + Status;
  uint8_t chk = static_cast<uint8_t>(data.size());
  for (char c : data) chk ^= static_cast<uint8_t>(c);
  return Hex("\x02" + std::string(1, static_cast<char>(data.size())) + data +
             std::string(1, static_cast<char>(chk)));
}

// A mapped pty nobody answers on.
struct TSilentLine {
  TSilentLine() : pair(velkor::serial::OpenPty()) {}
  ~TSilentLine() { ::close(pair.master); }
  std::string Received() {
    char buf[64];
    ssize_t n = ::read(pair.master, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  velkor::serial::PtyPair pair;
};

class FNScannerTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override { SetMCScannerLink(kSerialLink); }
  // The register on COM7, the scanner on COM5.
  void ConnectBoth() {
    Connect();
    enginetest::MapCom(5, scanner.StartPty());
    P.MCScannerComNumber = 5;
  }
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received())
      if (c != "\x6B") out.push_back(Hex(c));
    return out;
  }
  std::string LastStatus() { return emu.Device().State().fn.marking.lastStatus; }

  velkor::emu::ScannerEmulator scanner;
};

INSTANTIATE_TEST_SUITE_P(Protocols, FNScannerTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(FNScannerTest, TheFNsStatusReachesTheScannerAfterEachCode) {
  ConnectBoth();
  P.MCScannerAutoSendMCStatus = true;
  P.BarCode = kCode;
  P.MCOSUSign = false;
  ASSERT_EQ(P.FNSendItemBarcode(), 0) << P.ResultCodeDescription;
  const std::string first = LastStatus();
  ASSERT_EQ(first.size(), 49u);
  EXPECT_EQ(Received(), (std::vector<std::string>{"FF 67 " + kPwHex + " 10 " + Hex(kCode),
                                                  "FE 0B 00 00 00 00"}));
  EXPECT_EQ(Hex(scanner.RawInput()), StatusFrame(first));
  EXPECT_EQ(P.MCScannerStatusHex, Hex(first));

  // A checked code hands its status over as well.
  emu.Device().ClearReceived();
  P.ItemStatus = 2;
  P.CheckItemMode = 0;
  P.TLVData.clear();
  ASSERT_EQ(P.FNCheckItemBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Received().back(), "FE 0B 00 00 00 00");
  EXPECT_EQ(scanner.Statuses(), (std::vector<std::string>{first, LastStatus()}));

  // A code the FN refused hands nothing over.
  emu.Device().ClearReceived();
  const std::string before = scanner.RawInput();
  emu.Device().WithState([](velkor::emu::DeviceState& s) { s.fn.faults[0xFF67].errorCount = 1; });
  EXPECT_EQ(P.FNSendItemBarcode(), 2);
  EXPECT_EQ(Received(), std::vector<std::string>{"FF 67 " + kPwHex + " 10 " + Hex(kCode)});
  EXPECT_EQ(scanner.RawInput(), before);

  // The scanner's failure is the call's result although the FN took the code.
  scanner.SetFault(Fault::BadCheck);
  EXPECT_EQ(P.FNSendItemBarcode(), -50);
  EXPECT_EQ(P.ResultCodeDescription, "VMC Scanner Error: CRC error");

  // So is a scanner port nobody mapped.
  P.MCScannerComNumber = 9;
  P.ItemStatus = 1;
  EXPECT_EQ(P.FNCheckItemBarcode2(), -50);
  EXPECT_EQ(
      P.ResultCodeDescription,
      "VMC Scanner Error: Serial port \"\\\\.\\COM9\" failed with code 8, OPEN_ERROR: No such "
      "file or directory");
}

class FNScannerMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMCScannerLink(kSerialLink);
    enginetest::ClearComMap();
  }
  TFiscalPrinter P;
  velkor::emu::ScannerEmulator scanner;
};

TEST_F(FNScannerMembers, IdentityKeyAndStatusInTheScannersFrames) {
  enginetest::MapCom(5, scanner.StartPty());
  P.MCScannerComNumber = 5;
  ASSERT_EQ(P.MCScannerReadDeviceStatus(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.MCScannerFirmwareVersion, 0x1234);
  EXPECT_EQ(P.MCScannerHardwareVersion, 2);
  EXPECT_EQ(P.MCScannerDeviceType, 151);
  const std::string key = Bytes("C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0 D1");
  scanner.SetKey(key);
  ASSERT_EQ(P.MCScannerReadKey(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.MCScannerKeyHex, Hex(key));  // all 17 bytes
  P.MCScannerStatusHex = "10 20";
  ASSERT_EQ(P.MCScannerSendMCStatus(), 0) << P.ResultCodeDescription;
  // An empty status goes as the command alone.
  P.MCScannerStatusHex.clear();
  ASSERT_EQ(P.MCScannerSendMCStatus(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Hex(scanner.RawInput()),
            "02 02 9E 01 9D 02 02 AB 00 A9 02 04 AA 01 10 20 9F 02 02 AA 01 A9");
  EXPECT_EQ(scanner.Statuses(), (std::vector<std::string>{Bytes("10 20"), ""}));
}

TEST_F(FNScannerMembers, AFailingScannerGivesMinus50AndLeavesTheValues) {
  enginetest::MapCom(5, scanner.StartPty());
  P.MCScannerComNumber = 5;
  ASSERT_EQ(P.MCScannerReadDeviceStatus(), 0) << P.ResultCodeDescription;
  struct TCase {
    Fault F;
    uint8_t Code;
    const char* Text;
  };
  const TCase cases[] = {
      {Fault::NoStx, 0, "Connect error: NO STX"},
      {Fault::BadCheck, 0, "CRC error"},
      {Fault::OneDataByte, 0, "answer length error"},
      {Fault::ErrorCode, 0x02, "Error: 0x02, Сканер занят"},
      {Fault::ErrorCode, 0x33, "Error: 0x33, Неизвестная ошибка"},
      {Fault::Silent, 0,
       "Serial port \"\\\\.\\COM5\" failed with code 10, READ_ERROR: Connection timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    scanner.SetFault(c.F);
    if (c.F == Fault::ErrorCode) scanner.SetErrorCode(c.Code);
    EXPECT_EQ(P.MCScannerReadDeviceStatus(), -50);
    EXPECT_EQ(P.ResultCode, -50);
    EXPECT_EQ(P.ResultCodeDescription, std::string("VMC Scanner Error: ") + c.Text);
    EXPECT_EQ(P.MCScannerDeviceType, 151);
    EXPECT_EQ(P.MCScannerFirmwareVersion, 0x1234);
  }
  // A short identity is the link's own length error, without the prefix.
  scanner.SetFault(Fault::None);
  scanner.SetIdentity(Bytes("34 12 02 00"));
  EXPECT_EQ(P.MCScannerReadDeviceStatus(), -50);
  EXPECT_EQ(P.ResultCodeDescription, "VMC Scanner: wrong answer length");
}

TEST_F(FNScannerMembers, TheSearchProbesTheMappedPortsSideBySide) {
  TSilentLine com3;
  enginetest::MapCom(3, com3.pair.slavePath);
  enginetest::MapCom(5, scanner.StartPty());
  // COM7 is mapped by nobody and so never probed.
  P.MCScannerComNumber = 1;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(P.MCScannerSearchDevice(), 0) << P.ResultCodeDescription;
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(P.MCScannerComNumber, 5);
  EXPECT_EQ(P.MCScannerDeviceName, "burstscan_hd");
  EXPECT_EQ(P.MCScannerFirmwareVersion, 0x1234);
  EXPECT_EQ(P.MCScannerHardwareVersion, 2);
  EXPECT_EQ(P.MCScannerDeviceType, 151);
  EXPECT_EQ(Hex(com3.Received()), "02 02 9E 01 9D");
  // The silent port's read time-out once, not one per port.
  EXPECT_LT(took, std::chrono::milliseconds(2 * TVMCScanner::kTimeout));
}

TEST_F(FNScannerMembers, NoMappedPortIsNoConnection) {
  P.MCScannerComNumber = 4;
  EXPECT_EQ(P.MCScannerSearchDevice(), -1);
  EXPECT_EQ(P.ResultCodeDescription, "Нет связи");
  EXPECT_EQ(P.MCScannerComNumber, 4);
}

}  // namespace
