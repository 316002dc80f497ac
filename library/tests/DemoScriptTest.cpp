// The demo's main job end to end: the registered driver, driven by
// velkor-script through IDispatch, talks frame protocol 2 over a real pty to
// the device emulator, and the device's record shows what was sent.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorGraphics.h"
#include "emulator/OFDServer.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;

// The data of every protocol 2 frame the host sent, in order; frame-number
// requests (no data) are left out.
std::vector<std::string> FramesSent(const std::string& raw) {
  std::vector<std::string> chunks;
  for (size_t i = 0; i < raw.size(); ++i) {
    auto b = static_cast<uint8_t>(raw[i]);
    if (b == 0x8F) {
      chunks.emplace_back();
    } else if (!chunks.empty()) {
      if (b == 0x9F && i + 1 < raw.size()) {
        auto n = static_cast<uint8_t>(raw[++i]);
        chunks.back() += static_cast<char>(n == 0x81 ? 0x8F : n == 0x83 ? 0x9F : n);
      } else {
        chunks.back() += static_cast<char>(b);
      }
    }
  }
  std::vector<std::string> frames;
  for (const std::string& c : chunks) {
    if (c.size() < 2) continue;
    size_t len = static_cast<uint8_t>(c[0]) | (static_cast<uint8_t>(c[1]) << 8);
    if (len < 2 || c.size() < 2 + len) continue;
    frames.push_back(c.substr(4, len - 2));
  }
  return frames;
}

std::vector<uint16_t> Codes(const std::vector<std::string>& commands) {
  std::vector<uint16_t> codes;
  for (const std::string& c : commands) codes.push_back(velkor::emu::EmulatorDevice::CodeOf(c));
  return codes;
}

// The connect, status, beep and disconnect lines of the demo script.
constexpr const char* kDemoScript =
    "ConnectionType = 0\n"
    "ProtocolType = 1\n"
    "ComNumber = 1\n"
    "BaudRate = 6\n"
    "Timeout = 500\n"
    "Password = 30\n"
    "Connect\n"
    "GetShortECRStatus\n"
    "ECRMode\n"
    "GetECRStatus\n"
    "Beep\n"
    "Disconnect\n";

TEST(DemoScript, RunsAgainstTheEmulatorOverAPtyWithEveryResultZero) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);

  velkor::emu::Emulator emulator(2);
  std::string slave = emulator.StartPty();
  linktest::MapCom(1, slave);
  std::string script = velkor::testing::MakeTempDir("demo") + "/demo.vks";
  std::ofstream(script) << kDemoScript;

  Outcome run = Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", script}, 120000);
  emulator.Stop();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");

  const std::vector<std::string> expected = {
      "Connect: 0 Ошибок нет", "GetShortECRStatus: 0 Ошибок нет",
      "ECRMode = 4",           "GetECRStatus: 0 Ошибок нет",
      "Beep: 0 Ошибок нет",    "Disconnect: 0 Ошибок нет",
  };
  EXPECT_EQ(Lines(run.out), expected);

  // What the device executed is what came over the line in frames.
  std::vector<std::string> received = emulator.Device().Received();
  EXPECT_EQ(FramesSent(emulator.RawInput()), received);

  // Connect's identity reads come first (the device's metrics among them),
  // then the script's own commands, each once, and Disconnect sends nothing.
  std::vector<uint16_t> codes = Codes(received);
  const std::vector<uint16_t> own = {0x10, 0x11, 0x13};
  ASSERT_GT(codes.size(), own.size());
  auto firstOwn = codes.end() - static_cast<long>(own.size());
  EXPECT_EQ(std::vector<uint16_t>(firstOwn, codes.end()), own);
  std::vector<uint16_t> identity(codes.begin(), firstOwn);
  EXPECT_NE(std::find(identity.begin(), identity.end(), 0xFC), identity.end());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x10), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x13), 1);
  // The script's Password is the operator password each of them carries.
  for (size_t i = received.size() - own.size(); i < received.size(); ++i) {
    ASSERT_GE(received[i].size(), 5u);
    EXPECT_EQ(received[i].substr(1, 4), std::string("\x1E\0\0\0", 4)) << std::hex << codes[i];
  }
}

// The whole demo script as ./scripts/demo runs it: kopecks on the wire and on
// the paper, the receipt's QR code read back from the paper's picture, and
// the declarative receipt after the X report.
TEST(DemoScript, TheWholeReceiptInKopecksWithItsQRCode) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  // As `velkor-emulator --ofd`: the OFD table points at the server stand-in.
  velkor::emu::OFDServer server;
  const uint16_t port = server.Start();
  velkor::emu::Emulator emulator(2);
  linktest::MapCom(1, emulator.StartPty());
  emulator.Device().WithState(
      [&](velkor::emu::DeviceState& s) { velkor::emu::PointOFDAt(s, port); });
  // In a folder of its own, as the demo runs it: the FN archive lands there.
  const std::string folder = velkor::testing::MakeTempDir("demo-run");
  Outcome run = Capture({"/bin/sh", "-c",
                         "cd '" + folder + "' && exec '" + VELKOR_SCRIPT +
                             "' --progid Addin.Velkor '" + std::string(VELKOR_DEMO_SCRIPT) + "'"},
                        120000);
  emulator.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& line : Lines(run.out)) {
    if (line.find(": ") != std::string::npos) {
      EXPECT_NE(line.find(": 0 "), std::string::npos) << line;
    }
  }
  EXPECT_NE(run.out.find("Change = 73.7"), std::string::npos) << run.out;
  // The receipt reached the OFD while the script slept.
  server.Stop();
  EXPECT_NE(run.out.find("OFDTicketReceived = true"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("MessageCount = 0"), std::string::npos) << run.out;
  EXPECT_FALSE(server.Lines().empty());
  // The tax-service archive and its summary beside it.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/fn-archive.fnd"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/fn-archive.txt"));

  // The receipt read back from the FN: its number and fiscal sign as the
  // search found them are the ones in its tags.
  std::string number, sign;
  for (const std::string& line : Lines(run.out)) {
    if (line.rfind("DocumentNumber = ", 0) == 0) number = line.substr(17);
    if (line.rfind("FiscalSignAsString = ", 0) == 0) sign = line.substr(21);
  }
  ASSERT_FALSE(number.empty());
  ASSERT_FALSE(sign.empty());
  std::vector<std::string> lines;
  for (std::string line : Lines(run.out)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("StringForPrinting = КАССОВЫЙ ЧЕК")) << run.out;
  EXPECT_TRUE(has("ФД:" + number)) << run.out;
  EXPECT_NE(run.out.find("\nФП:" + sign + " ("), std::string::npos) << run.out;
  EXPECT_TRUE(has("ИТОГ:226.30")) << run.out;
  EXPECT_TRUE(has("ТЕЛ. ИЛИ EMAIL ПОКУПАТЕЛЯ:buyer@example.ru")) << run.out;
  // The FN as the test bench's FN pages show it: in the fiscal mode, with its
  // registration's number (blank-filled to its 20 bytes).
  EXPECT_TRUE(has("FNLifeState = 3")) << run.out;
  EXPECT_NE(run.out.find("\nKKTRegistrationNumber = 0000000001036455 "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nNotificationCount = 0"), std::string::npos) << run.out;

  // The items went to the FN (FF46h), the price in kopecks after the
  // operation byte and the six-byte quantity.
  std::vector<std::string> items;
  for (const std::string& c : emulator.Device().Received())
    if (velkor::emu::EmulatorDevice::CodeOf(c) == 0xFF46) items.push_back(c);
  // The declarative receipt's two items follow (120.00 and 80.00).
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].substr(13, 5), std::string("\x2A\x12\0\0\0", 5));
  EXPECT_EQ(items[2].substr(13, 5), std::string("\xE0\x2E\0\0\0", 5));
  EXPECT_EQ(items[3].substr(13, 5), std::string("\x40\x1F\0\0\0", 5));
  const velkor::emu::DeviceState state = emulator.Device().State();
  const std::vector<std::string>& paper = state.cash.paper;
  EXPECT_NE(std::find(paper.begin(), paper.end(), "1 X 46.50 =46.50"), paper.end());
  EXPECT_NE(std::find(paper.begin(), paper.end(), "СДАЧА =73.70"), paper.end());
  // Its text line is printed between its items, and its answer names the
  // FN's newest document.
  const auto coffee = std::find(paper.begin(), paper.end(), "1 X 120.00 =120.00");
  ASSERT_NE(coffee, paper.end());
  ASSERT_NE(coffee + 1, paper.end());
  EXPECT_EQ(*(coffee + 1), "Приходите ещё!");
  EXPECT_NE(std::find(paper.begin(), paper.end(), "ИТОГ =200.00"), paper.end());
  EXPECT_NE(run.out.find("DeclarativeOutput = {\"status\":\"done\",\"result\":{\"number\":" +
                         std::to_string(state.fn.documents.back().number) + ","),
            std::string::npos)
      << run.out;
  const std::string png = velkor::testing::MakeTempDir("demo") + "/paper.png";
  ASSERT_TRUE(velkor::emu::WritePaperPng(state, png));
  const std::vector<std::string> read = velkor::emu::Zbar(png);
  // The receipt's QR code, then the two barcodes printed after the X report
  // (EAN-13 with its check digit).
  // The QR code is the receipt's own, as the FN gave it: its FN, document
  // number and fiscal sign.
  ASSERT_EQ(read.size(), 3u);
  std::string qr;
  for (const std::string& line : lines)
    if (line.rfind("BarCode = ", 0) == 0) qr = line.substr(10);
  EXPECT_NE(std::find(read.begin(), read.end(), qr), read.end()) << read[0];
  EXPECT_NE(qr.find("&s=226.30&fn=" + std::string(state.fn.serial) + "&i=" + number +
                    "&fp=" + sign + "&n=1"),
            std::string::npos)
      << qr;
  EXPECT_NE(std::find(read.begin(), read.end(), "VELKOR-128"), read.end());
  EXPECT_NE(std::find(read.begin(), read.end(), "4601234567893"), read.end());
}

}  // namespace
