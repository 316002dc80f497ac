#include "firmware/FWUpdateSDCard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "firmware/tests/FWUpdateTestSupport.h"

namespace {

namespace fs = std::filesystem;
using fwtest::DeviceState;

constexpr uint16_t kSDBlock = 0xFF4E;

uint16_t CodeOf(const std::string& c) {
  if (c.empty()) return 0;
  if (static_cast<uint8_t>(c[0]) == 0xFF && c.size() > 1)
    return static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(c[1]));
  return static_cast<uint8_t>(c[0]);
}

bool IsSub(const std::string& c, uint8_t code, uint8_t sub) {
  return c.size() >= 2 && static_cast<uint8_t>(c[0]) == code && static_cast<uint8_t>(c[1]) == sub;
}

size_t IndexOf(const std::vector<std::string>& Commands,
               const std::function<bool(const std::string&)>& Is, size_t From = 0) {
  for (size_t i = From; i < Commands.size(); ++i)
    if (Is(Commands[i])) return i;
  return std::string::npos;
}

class SDCardUpdate : public fwtest::FWUpdateFixture {};

// The whole method against the device: tables and cash counter kept, the
// file on the card block by block, the device's own reset after the install
// and only the fields it changed written back. The counter holds what it
// held, on a device whose reset keeps its registers as on one that clears
// them.
TEST_F(SDCardUpdate, InstallsTheFileAndKeepsTablesAndCashCounter) {
  for (const bool clears : {false, true}) {
    // The whole update again for one branch: the normal build runs it.
    if (clears && velkor::testing::SanitizerBuild()) continue;
    SCOPED_TRACE(clears ? "the reset clears the registers" : "the registers are kept");
    auto& emu = Device();
    emu.Device().WithState([&](DeviceState& s) {
      s.SetTableText(4, 6, 1, "Спасибо за покупку");
      s.mode = 2;  // session open: cash can come in
      s.cash.cash = 123400;
      s.cashRegisters[241] = 123400;
      s.firmware.resetClearsRegisters = clears;
    });
    const std::string image = fwtest::RandomImage(491520);
    const std::string file = fwtest::WriteFile("fw.bin", image);
    emu.Device().ClearReceived();

    TFWUpdateSDCard updater;
    // Commands meanwhile would disturb the device: the engine refuses them
    // while this holds.
    updater.Start(file, 0, Params(), true, true, {});
    EXPECT_TRUE(updater.GetStarted());
    ASSERT_TRUE(linktest::WaitUntil([&] { return !updater.GetStarted(); }, 120000));
    ASSERT_EQ(updater.GetStatus(), 0) << updater.GetStatusMessage();
    EXPECT_EQ(updater.GetStatusMessage(), "Обновление прошло успешно");

    const DeviceState s = emu.Device().State();
    EXPECT_TRUE(s.firmware.installed == image) << s.firmware.installed.size();
    EXPECT_EQ(s.firmware.sdFormats, 1);
    const std::vector<std::string> c = emu.Device().Received();
    const size_t format = IndexOf(c, [](const std::string& x) { return IsSub(x, 0xFE, 0x04); });
    ASSERT_NE(format, std::string::npos);
    // The export read the tables before anything was written.
    EXPECT_NE(IndexOf(c, [](const std::string& x) { return CodeOf(x) == 0x1F; }),
              std::string::npos);
    EXPECT_LT(IndexOf(c, [](const std::string& x) { return CodeOf(x) == 0x1F; }), format);
    std::vector<uint16_t> numbers;
    size_t lastBlock = 0;
    for (size_t i = 0; i < c.size(); ++i)
      if (CodeOf(c[i]) == kSDBlock) {
        numbers.push_back(static_cast<uint16_t>(static_cast<uint8_t>(c[i][7]) |
                                                static_cast<uint8_t>(c[i][8]) << 8));
        lastBlock = i;
      }
    ASSERT_EQ(numbers.size(), 3841u);
    for (uint16_t n = 0; n < 3841; ++n) ASSERT_EQ(numbers[n], n);
    EXPECT_EQ(c[lastBlock].size(), 9u);  // the empty end block
    const size_t reboot = IndexOf(
        c, [](const std::string& x) { return IsSub(x, 0xFE, 0xF3); }, lastBlock);
    ASSERT_NE(reboot, std::string::npos);
    // The search met error 120 and reset the device, with date and time.
    const size_t reset = IndexOf(
        c, [](const std::string& x) { return CodeOf(x) == 0x16; }, reboot);
    ASSERT_NE(reset, std::string::npos);
    for (uint8_t code : {0x22, 0x23, 0x21})
      EXPECT_NE(IndexOf(
                    c, [code](const std::string& x) { return CodeOf(x) == code; }, reset),
                std::string::npos)
          << int(code);
    // The reset brought the defaults back: only the field that differed is
    // written again.
    std::vector<std::string> writes;
    for (size_t i = reset; i < c.size(); ++i)
      if (CodeOf(c[i]) == 0x1E) writes.push_back(c[i].substr(5, 4));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], std::string("\x04\x06\x00\x01", 4));
    EXPECT_EQ(s.cash.tables.count(4), 1u);
    // What the reset took comes in again, and only that.
    EXPECT_EQ(s.cashRegisters.at(241), 123400u);
    const size_t income = IndexOf(
        c, [](const std::string& x) { return CodeOf(x) == 0x50; }, reset);
    if (clears) {
      ASSERT_NE(income, std::string::npos);
      EXPECT_EQ(c[income].substr(5, 5), std::string("\x08\xE2\x01\x00\x00", 5));
    } else {
      EXPECT_EQ(income, std::string::npos);
    }
  }
}

// A closing step fails once the firmware is in: the run ends with status 0
// and the failure after the success text, and a caller polling meanwhile
// never reads 0 beside the plain success text.
TEST_F(SDCardUpdate, AClosingFailureIsInTheTextBeforeTheStatusSaysSuccess) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build runs it";
  auto& emu = Device();
  emu.Device().WithState([](DeviceState& s) {
    velkor::emu::SetFFDVersion(s, 2, 2);
    s.firmware.exchangeMessages = 1;  // never sent: the switch to FFD 1.2 fails
  });
  std::mutex lock;
  std::vector<std::pair<int, std::string>> seen;
  TFWUpdateSDCard updater;
  updater.SetOnPublished([&](int Status, const std::string& Text) {
    std::lock_guard<std::mutex> guard(lock);
    seen.emplace_back(Status, Text);
  });
  TFFDUpdateParams ffd;
  ffd.Enabled = true;
  ffd.WaitForDocumentSendingCompleteMin = 0;
  ASSERT_TRUE(RunToEnd(updater, fwtest::WriteFile("fw.bin", fwtest::RandomImage(491520)), Params(),
                       false, false, ffd));
  updater.Stop();  // the end notification has run too
  const std::string closing =
      "Обновление прошло успешно. Перерегистрация на ФФД 1.2 не может быть произведена. Есть "
      "неотправленные в ОФД документы";
  EXPECT_EQ(updater.GetStatus(), 0);
  EXPECT_EQ(updater.GetStatusMessage(), closing);
  std::lock_guard<std::mutex> guard(lock);
  const auto end =
      std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.first == 0; });
  ASSERT_NE(end, seen.end());
  // From the first 0 on, nothing but the whole text.
  for (auto r = end; r != seen.end(); ++r) EXPECT_EQ(*r, std::make_pair(0, closing));
}

// Too small, or more blocks than two bytes can number with the end block, or
// no regular file at all (a device without end, a FIFO nobody writes, a
// folder): refused before anything is sent to the device, and at once.
TEST_F(SDCardUpdate, RefusesAFileOfAnInvalidSize) {
  auto& emu = Device();
  const std::string fifo = velkor::testing::MakeTempDir("special") + "/fw.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Judged by its size before a byte is read.
  const std::string huge = fwtest::WriteFile("huge.bin", "x");
  ASSERT_EQ(truncate(huge.c_str(), off_t{4} << 30), 0);
  const struct {
    std::string File;
    std::string Text;
  } cases[] = {
      {fwtest::WriteFile("fw.bin", std::string(491519, '\x5A')),
       "Ошибка обновления: Invalid file size"},
      {fwtest::WriteFile("fw2.bin", std::string(size_t{65535} * 128 + 1, '\x5A')),
       "Ошибка обновления: Invalid file size"},
      {huge, "Ошибка обновления: Invalid file size"},
      {"/dev/zero", fwtest::NotRegularFileError("/dev/zero", "Is a character device")},
      {fifo, fwtest::NotRegularFileError(fifo, "Is a named pipe (FIFO)")},
      {fs::path(fifo).parent_path().string(),
       fwtest::NotRegularFileError(fs::path(fifo).parent_path().string(), "Is a directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    emu.Device().ClearReceived();
    TFWUpdateSDCard updater;
    ASSERT_TRUE(RunToEnd(updater, c.File, Params(), false, false));
    EXPECT_EQ(updater.GetStatus(), 2);
    EXPECT_EQ(updater.GetStatusMessage(), c.Text);
    // Judged before the device is touched: no backup, no format, no block.
    EXPECT_TRUE(emu.Device().Received().empty());
  }
}

// A stop request ends a wait at once; a second Start meanwhile changes
// nothing.
TEST_F(SDCardUpdate, StopInADelayAbortsAndStartDuringARunChangesNothing) {
  auto& emu = Device();
  linktest::SetDriverParam("FWUpdDelayBeforeSearch", 60000);
  const std::string file = fwtest::WriteFile("fw.bin", fwtest::RandomImage(491520));
  TFWUpdateSDCard updater;
  updater.Start(file, 0, Params(), false, false, {});
  ASSERT_TRUE(linktest::WaitUntil(
      [&] { return updater.GetStatusMessage() == "Обновление прошивки: Перезагрузка"; }, 120000));
  updater.Start("/nonexistent", 0, Params(), false, false, {});
  EXPECT_TRUE(updater.GetStarted());
  EXPECT_EQ(updater.GetStatusMessage(), "Обновление прошивки: Перезагрузка");
  const auto start = std::chrono::steady_clock::now();
  updater.Stop();
  // Far below the minute it was waiting (on a quiet machine a few ms; the
  // bound leaves room for a loaded sanitizer run).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(updater.GetStatus(), 2);
  EXPECT_EQ(updater.GetStatusMessage(), "Ошибка обновления: Update aborted");
  EXPECT_EQ(emu.Device().State().firmware.installs, 1);
}

// The device comes back on another mapped port at 4800 baud: found there
// and its tables restored there.
TEST_F(SDCardUpdate, FindsTheDeviceOnAnotherPortAfterTheInstall) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build runs it";
  auto& emu = Device();
  linktest::SetDriverParam("FWUpdDelayBeforeSearch", 300);
  // The search's own objects speak the device's protocol.
  linktest::SetDriverParam("ProtocolType", 1);
  emu.Device().WithState([](DeviceState& s) { s.SetTableText(4, 6, 1, "Спасибо"); });
  const std::string file = fwtest::WriteFile("fw.bin", fwtest::RandomImage(491520));
  fwtest::TDeviceMover mover(emu, 4800, [&] { return Installs() > 0; });
  TFWUpdateSDCard updater;
  const bool ended = RunToEnd(updater, file, Params(), true, false);
  mover.Join();
  ASSERT_TRUE(ended) << updater.GetStatusMessage();
  EXPECT_EQ(updater.GetStatus(), 0) << updater.GetStatusMessage();
  std::string text;
  emu.Device().WithState([&](DeviceState& s) { text = s.tableValues[{4, 6, 1}]; });
  EXPECT_EQ(text.substr(0, 7), UnicodeToAnsi("Спасибо", CP_ACP));
  EXPECT_NE(Log().find("Try to find on COM ports"), std::string::npos);
}

}  // namespace
