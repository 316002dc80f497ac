#include "firmware/FWUpdateDFU.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/DFU.h"
#include "firmware/FWDriver.h"
#include "firmware/tests/FWUpdateTestSupport.h"
#include "link/untVelkor.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace {

using fwtest::DeviceState;

// Another program: it starts a DFU update of the device on COM1 from the file
// named, with the temporary folder named after it, and waits until it is
// killed.
VELKOR_CHILD(DFUUpdateUntilKilled) {
  if (args.size() != 2) return 2;
  ::setenv("TMPDIR", args[1].c_str(), 1);
  FWUpdaterTimings().ToolLimitMs = 10 * 60 * 1000;
  TConnectionParams p;
  p.ComNumber = 1;
  p.BaudRate = 6;
  p.Timeout = 1000;
  p.ProtocolType = 1;
  TFWUpdateDFU updater;
  updater.Start(args[0], 0, p, false, false, {});
  for (;;) ::pause();
}

using fwtest::FakeTool;
using fwtest::SetTool;

// The write step alone, without a device.
class TWriteOnly : public TFWUpdateDFU {
 public:
  using TFWUpdateDFU::DFU;
};

class DFUUpdate : public fwtest::FWUpdateFixture {
 protected:
  // The device in download mode takes what the fake tool writes.
  static void TakesWhatTheToolWrites(fwtest::Emulator& Emu) {
    const std::string drop = velkor::testing::MakeTempDir("dfu") + "/image";
    Emu.Device().WithState([&](DeviceState& s) { s.firmware.downloadImagePath = drop; });
    fwtest::ToolWritingTo(drop);
  }

  // The driver's own object, set to update the device on COM1 from File by
  // DFU; nullptr when it cannot be made.
  static std::unique_ptr<TFWDriver> DriverObject(const std::string& File) {
    ComPtr<IVelkor49> object;
    if (CoCreateInstance(kVelkorClassID, nullptr, CLSCTX_INPROC_SERVER, IVelkor49::iid,
                         object.PutVoid()) != S_OK) {
      ADD_FAILURE() << "no driver object";
      return nullptr;
    }
    auto d = std::make_unique<TFWDriver>(object);
    d->Set(&IVelkor49::Set_ComNumber, 1);
    d->Set(&IVelkor49::Set_BaudRate, 6);
    d->Set(&IVelkor49::Set_ProtocolType, 1);
    d->Set(&IVelkor49::Set_FileName, File);
    d->Set(&IVelkor49::Set_UpdateFirmwareMethod, 0);
    return d;
  }
};

TEST_F(DFUUpdate, TheToolsAnswerDecidesAndTheFileNameIsOneArgument) {
  const std::string dir = velkor::testing::MakeTempDir("args");
  const std::string file = fwtest::WriteFile("my \"new\" fw.bin", "image");
  TLogger logger("test");
  // "Done!" counts whatever the exit code says.
  FakeTool("echo 'Download done.'; echo 'Done!'; exit 1\n");
  EXPECT_NO_THROW(DFUUtil(file, logger));
  // Arguments reach the tool as they are, in the tool's folder.
  const std::string tool =
      FakeTool("printf '%s|%s|%s|%s' \"$#\" \"$1\" \"$2\" \"$(pwd)\" > " + dir + "/args\n");
  EXPECT_NO_THROW(DFUUtil(file, logger));
  EXPECT_EQ(linktest::ReadFile(dir + "/args"),
            "2|-D|" + file + "|" + std::filesystem::path(tool).parent_path().string());
  // A failure names the exit code and the last line; one line is no last line.
  FakeTool("echo first; echo 'dfu-util: no device'; exit 74\n");
  try {
    DFUUtil(file, logger);
    ADD_FAILURE();
  } catch (const EDFUException& e) {
    EXPECT_STREQ(e.what(), "DFU util error: 74 dfu-util: no device");
  }
  FakeTool("echo only; exit 3\n");
  try {
    DFUUtil(file, logger);
    ADD_FAILURE();
  } catch (const EDFUException& e) {
    EXPECT_STREQ(e.what(), "DFU util error: 3 ");
  }
  EXPECT_EQ(LastLineOf("a\nb\n"), "b");
  EXPECT_EQ(LastLineOf("a\r\nb"), "b");
  EXPECT_EQ(LastLineOf("a\n"), "");
}

// A tool that never ends is stopped at the limit with what it started.
TEST_F(DFUUpdate, AToolThatNeverEndsIsKilledWithItsChild) {
  const std::string dir = velkor::testing::MakeTempDir("hang");
  FWUpdaterTimings().ToolLimitMs = 300;
  FakeTool("echo starting; echo waiting for the device; sleep 30 & echo $! > " + dir +
           "/pid; wait\n");
  TLogger logger("test");
  const auto start = std::chrono::steady_clock::now();
  try {
    DFUUtil(fwtest::WriteFile("fw.bin", "x"), logger);
    ADD_FAILURE();
  } catch (const EDFUException& e) {
    EXPECT_STREQ(e.what(), "DFU util error: 143 waiting for the device");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  pid_t child = 0;
  std::ifstream(dir + "/pid") >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(linktest::WaitUntil([&] { return ::kill(child, 0) != 0; }, 2000));
}

// Debian's tool without a device: tried again and again until the limit,
// the file given by its name or as the tool's descriptor, as the update
// gives its copy.
TEST_F(DFUUpdate, TheRealToolWithoutADeviceIsRetriedUntilTheLimit) {
  if (!std::filesystem::exists(kDefaultDFUUtilPath)) GTEST_SKIP() << "no dfu-util";
  SetTool(kDefaultDFUUtilPath);
  const std::string file = fwtest::WriteFile("fw.bin", std::string(1024, 'x'));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const bool passed : {false, true}) {
    SCOPED_TRACE(passed ? "descriptor" : "name");
    const size_t before = linktest::Count(Log(), "Try DFU again");
    TWriteOnly updater;
    try {
      if (passed)
        updater.DFU(velkor::process::kPassedFdPath, 1500, fd);
      else
        updater.DFU(file, 1500);
      ADD_FAILURE();
    } catch (const EDFUException& e) {
      EXPECT_STREQ(e.what(), "DFU util error: 74 dfu-util: No DFU capable USB device available");
    }
    EXPECT_GE(linktest::Count(Log(), "Try DFU again") - before, 2u);
  }
  ::close(fd);
}

// The whole method: the device goes into download mode, the tool writes
// the image, the device is found again with its tables and its cash
// counter, whether its reset keeps its registers or clears them.
TEST_F(DFUUpdate, WritesTheImageThroughTheToolAndFindsTheDeviceAgain) {
  for (const bool clears : {false, true}) {
    SCOPED_TRACE(clears ? "the reset clears the registers" : "the registers are kept");
    auto& emu = Device();
    const std::string image = fwtest::RandomImage(4096);
    const std::string file = fwtest::WriteFile("fw.bin", image);
    const std::string drop = velkor::testing::MakeTempDir("dfu") + "/image";
    emu.Device().WithState([&](DeviceState& s) {
      s.firmware.downloadImagePath = drop;
      s.firmware.resetClearsRegisters = clears;
      s.SetTableText(4, 6, 1, "Спасибо");
      s.mode = 2;  // session open: cash can come in
      s.cash.cash = 12345;
      s.cashRegisters[241] = 12345;
    });
    fwtest::ToolWritingTo(drop);
    TFWUpdateDFU updater;
    ASSERT_TRUE(RunToEnd(updater, file, Params(), true, true));
    EXPECT_EQ(updater.GetStatus(), 0) << updater.GetStatusMessage();
    const DeviceState s = emu.Device().State();
    EXPECT_TRUE(s.firmware.installed == image);
    EXPECT_EQ(s.firmware.installs, 1);
    EXPECT_EQ(s.cashRegisters.at(241), 12345u);
  }
}

// The tool runs in its own folder: a relative FileName is the caller's and
// installs as its absolute form does.
TEST_F(DFUUpdate, ARelativeFileNameIsTakenFromTheCallersFolder) {
  const std::string image = fwtest::RandomImage(2048);
  const std::string dir = velkor::testing::MakeTempDir("caller");
  std::filesystem::create_directories(dir + "/sub");
  std::ofstream(dir + "/sub/fw.bin", std::ios::binary) << image;
  const std::filesystem::path before = std::filesystem::current_path();
  struct TBack {
    std::filesystem::path Folder;
    ~TBack() { std::filesystem::current_path(Folder); }
  } back{before};
  std::filesystem::current_path(dir);
  for (const std::string& name : std::vector<std::string>{"sub/fw.bin", dir + "/sub/fw.bin"}) {
    SCOPED_TRACE(name);
    auto& emu = Device();
    TakesWhatTheToolWrites(emu);
    const std::unique_ptr<TFWDriver> object = DriverObject(name);
    ASSERT_TRUE(object);
    TFWDriver& d = *object;
    ASSERT_EQ(d.Call(&IVelkor49::UpdateFirmware), 0)
        << d.Get(&IVelkor49::Get_ResultCodeDescription);
    ASSERT_TRUE(linktest::WaitUntil(
        [&] { return d.Get(&IVelkor49::Get_UpdateFirmwareStatus) != 1; }, 40000));
    EXPECT_EQ(d.Get(&IVelkor49::Get_UpdateFirmwareStatus), 0)
        << d.Get(&IVelkor49::Get_UpdateFirmwareStatusMessage);
    EXPECT_EQ(d.Get(&IVelkor49::Get_UpdateFirmwareStatusMessage), "Обновление прошло успешно");
    EXPECT_TRUE(emu.Device().State().firmware.installed == image);
  }
}

// Checked before the device is sent into download mode, which nothing here
// could bring it back from.
TEST_F(DFUUpdate, AMissingToolFailsBeforeAnythingIsSent) {
  auto& emu = Device();
  SetTool("/nonexistent/dfu-util");
  emu.Device().ClearReceived();
  TFWUpdateDFU updater;
  ASSERT_TRUE(RunToEnd(updater, fwtest::WriteFile("fw.bin", "x"), Params()));
  EXPECT_EQ(updater.GetStatus(), 2);
  EXPECT_EQ(updater.GetStatusMessage(), "Ошибка обновления: Не найден файл: /nonexistent/dfu-util");
  EXPECT_TRUE(emu.Device().Received().empty());
}

// Not found after the write, on no mapped port and not on the network.
TEST_F(DFUUpdate, ADeviceThatDoesNotComeBackIsReported) {
  auto& emu = Device();
  FakeTool("echo Done!\n");
  TFWUpdateDFU updater;
  ASSERT_TRUE(RunToEnd(updater, fwtest::WriteFile("fw.bin", "x"), Params(), false, false));
  EXPECT_EQ(updater.GetStatus(), 2);
  EXPECT_EQ(updater.GetStatusMessage(), "Ошибка обновления: Device 0012345678 not found");
  EXPECT_TRUE(emu.Device().State().service.downloadMode);
}

// The device comes back at 9600 baud on another port: the search after an
// update tries 115200 and 4800 only, and the network has no device either.
TEST_F(DFUUpdate, ADeviceBackAtASpeedTheSearchDoesNotTryIsNotFound) {
  auto& emu = Device();
  linktest::SetDriverParam("ProtocolType", 1);
  linktest::SetDriverParam("FWUpdDelayBeforeSearch", 300);
  const std::string drop = velkor::testing::MakeTempDir("dfu") + "/image";
  emu.Device().WithState([&](DeviceState& s) { s.firmware.downloadImagePath = drop; });
  fwtest::ToolWritingTo(drop);
  // The device moves as soon as the tool has written the image, before the
  // updater looks for it.
  fwtest::TDeviceMover mover(emu, 9600,
                             [&] { return std::filesystem::exists(drop) || Installs() > 0; });
  TFWUpdateDFU updater;
  const bool ended =
      RunToEnd(updater, fwtest::WriteFile("fw.bin", std::string(512, 'x')), Params(), false, false);
  mover.Join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(updater.GetStatus(), 2);
  EXPECT_EQ(updater.GetStatusMessage(), "Ошибка обновления: Device 0012345678 not found");
  EXPECT_EQ(emu.Device().State().firmware.installs, 1);
  EXPECT_NE(Log().find("(COM2)"), std::string::npos);  // searched there
  EXPECT_NE(Log().find("Try to find at 127.0.0.1"), std::string::npos);
}

// Started through the driver's own object: while the updater runs, every
// other command is refused with -48 and nothing reaches the device; the
// cancel ends the run.
TEST_F(DFUUpdate, OtherCommandsAreRefusedWhileTheUpdaterRuns) {
  auto& emu = Device();
  linktest::SetDriverParam("FWUpdDelayBeforeSearch", 60000);
  TakesWhatTheToolWrites(emu);
  const std::unique_ptr<TFWDriver> object =
      DriverObject(fwtest::WriteFile("fw.bin", std::string(512, 'x')));
  ASSERT_TRUE(object);
  TFWDriver& d = *object;
  ASSERT_EQ(d.Call(&IVelkor49::UpdateFirmware), 0) << d.Get(&IVelkor49::Get_ResultCodeDescription);
  ASSERT_TRUE(linktest::WaitUntil(
      [&] {
        return d.Get(&IVelkor49::Get_UpdateFirmwareStatusMessage) ==
               "Обновление прошивки: Перезагрузка";
      },
      20000))
      << d.Get(&IVelkor49::Get_UpdateFirmwareStatusMessage);
  EXPECT_EQ(d.Get(&IVelkor49::Get_UpdateFirmwareStatus), 1);

  emu.Device().ClearReceived();
  const std::vector<std::pair<const char*, HRESULT (IVelkor49::*)(int32_t*)>> calls = {
      {"Beep", &IVelkor49::Beep},
      {"GetECRStatus", &IVelkor49::GetECRStatus},
      {"ReadTable", &IVelkor49::ReadTable},
      {"PrintString", &IVelkor49::PrintString},
      {"FNGetStatus", &IVelkor49::FNGetStatus},
      {"Connect", &IVelkor49::Connect},
      {"UpdateFirmware", &IVelkor49::UpdateFirmware},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(d.Call(call), -48);
    EXPECT_EQ(d.Get(&IVelkor49::Get_ResultCodeDescription),
              "Идет обновление прошивки ККТ. Не отключайте питание и не закрывайте приложение");
  }
  EXPECT_TRUE(emu.Device().Received().empty());

  EXPECT_EQ(d.Call(&IVelkor49::CancelFirmwareUpdate), 0);
  EXPECT_EQ(d.Get(&IVelkor49::Get_UpdateFirmwareStatus), 2);
  EXPECT_EQ(d.Get(&IVelkor49::Get_UpdateFirmwareStatusMessage),
            "Ошибка обновления: Update aborted");
}

// A cancel ends the tool that waits for its device, with the run; the stop
// does not wait for the tool's own time limit.
TEST_F(DFUUpdate, ACancelEndsTheRunningTool) {
  Device();
  FWUpdaterTimings().ToolLimitMs = 10 * 60 * 1000;
  const std::string dir = velkor::testing::MakeTempDir("tool");
  fwtest::ToolThatWaits(dir);
  TFWUpdateDFU updater;
  updater.Start(fwtest::WriteFile("fw.bin", std::string(512, 'x')), 0, Params(), false, false, {});
  const pid_t tool = fwtest::WaitingToolPid(dir);
  ASSERT_GT(tool, 0) << updater.GetStatusMessage();
  auto stop = std::async(std::launch::async, [&] { updater.Stop(); });
  const bool stopped = stop.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!stopped) ::kill(tool, SIGKILL);  // lets the stop end
  stop.wait();
  EXPECT_TRUE(stopped) << "the stop waited for the tool";
  EXPECT_EQ(updater.GetStatus(), 2);
  EXPECT_EQ(updater.GetStatusMessage(), "Ошибка обновления: Update aborted");
  EXPECT_TRUE(fwtest::Ended(tool));
}

// The program that started the update is killed while the tool runs: the
// tool goes with it instead of writing on for a device nobody watches, and
// no copy of the image is left behind.
TEST_F(DFUUpdate, TheToolEndsWithTheProgramThatStartedIt) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    Device();
    const std::string dir = velkor::testing::MakeTempDir("tool");
    const std::string tmp = velkor::testing::MakeTempDir("tmp");
    fwtest::ToolThatWaits(dir);
    const pid_t program = velkor::testing::StartChild(
        "DFUUpdateUntilKilled", {fwtest::WriteFile("fw.bin", std::string(512, 'x')), tmp});
    const pid_t tool = fwtest::WaitingToolPid(dir);
    ::kill(program, signal);
    EXPECT_EQ(velkor::testing::WaitChild(program), 128 + signal);
    ASSERT_GT(tool, 0) << "the tool never ran";
    EXPECT_TRUE(linktest::WaitUntil([&] { return fwtest::Ended(tool); }, 10000));
    if (!fwtest::Ended(tool)) ::kill(tool, SIGKILL);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

}  // namespace
