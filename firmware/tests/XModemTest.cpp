#include "firmware/XModem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FWUpdateXModem.h"
#include "firmware/tests/FWUpdateTestSupport.h"
#include "platform/serial/SerialLine.h"

namespace {

using fwtest::DeviceState;
using fwtest::Emulator;

TEST(XModemCRC, IsCrc16Xmodem) {
  EXPECT_EQ(CRCCITT16("123456789", 0x1021, 0), 0x31C3);
  EXPECT_EQ(TXModem::CRC16(""), 0);
}

class XModemTransfer : public fwtest::FWUpdateFixture {
 protected:
  Emulator& Loader(const std::string& Junk = {}) {
    Emulator& emu = Device(1);
    emu.Device().WithState([&](DeviceState& s) {
      s.firmware.xmodemLoader = true;
      s.firmware.loaderJunk = Junk;
    });
    return emu;
  }
  // The sender reads no answer to EOT: the device installs after it returns.
  static bool Installed(Emulator& Emu, const std::string& Image) {
    return linktest::WaitUntil([&] { return Emu.Device().State().firmware.installed == Image; },
                               5000);
  }
  static void Send(const std::string& File) {
    TXModem sender;
    sender.SetPortNumber(1);
    sender.SendFile(File);
  }
};

// The restart frame, the blocks unpadded with the CRC high byte first, EOT.
TEST_F(XModemTransfer, SendsTheRestartFrameThenBlocksOfTheFile) {
  Emulator& emu = Loader("\x11\x22");
  std::string data(129, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Send(fwtest::WriteFile("fw.bin", data));
  const std::string in = emu.WaitRawInput(1 + 9 + 1 + 133 + 6 + 1);
  std::string expected = linktest::Bytes("05 02 06 FE F3 00 00 00 00 0B 06");
  for (int block = 0; block < 2; ++block) {
    const std::string part = data.substr(block * 128, 128);
    const uint16_t crc = TXModem::CRC16(part);
    expected += std::string{'\x01', static_cast<char>(block + 1), static_cast<char>(254 - block)} +
                part + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
  }
  expected += '\x04';
  EXPECT_EQ(linktest::Hex(in), linktest::Hex(expected));
  EXPECT_TRUE(Installed(emu, data));
  const DeviceState s = emu.Device().State();
  EXPECT_EQ(s.firmware.xmodemBlocks, (std::vector<std::pair<uint8_t, size_t>>{{1, 128}, {2, 1}}));
  EXPECT_NE(Log().find("Try to read sync char: 11"), std::string::npos);
  EXPECT_NE(Log().find("Got XModem Sync char"), std::string::npos);
}

TEST_F(XModemTransfer, BlockNumbersWrapAndRefusedBlocksEndTheTransfer) {
  Emulator& emu = Loader();
  const std::string data = fwtest::RandomImage(40000);
  Send(fwtest::WriteFile("fw.bin", data));
  EXPECT_TRUE(Installed(emu, data));
  DeviceState s = emu.Device().State();
  ASSERT_EQ(s.firmware.xmodemBlocks.size(), 313u);
  EXPECT_EQ(s.firmware.xmodemBlocks[254].first, 255);
  EXPECT_EQ(s.firmware.xmodemBlocks[255].first, 0);

  // Four refusals are taken; the fifth ends it.
  emu.Device().WithState([](DeviceState& st) { st.firmware.nakBlocks = 4; });
  EXPECT_NO_THROW(Send(fwtest::WriteFile("fw.bin", "short")));
  EXPECT_TRUE(Installed(emu, "short"));
  emu.Device().WithState([](DeviceState& st) { st.firmware.nakBlocks = 5; });
  try {
    Send(fwtest::WriteFile("fw.bin", "short"));
    ADD_FAILURE();
  } catch (const EFWUpdateError& e) {
    EXPECT_STREQ(e.what(), "Нет связи");
  }
}

// No regular file, or more than a device takes: refused at once, before the
// restart puts the device into its loader.
TEST_F(XModemTransfer, AFileItCannotTakeIsRefusedBeforeTheRestart) {
  Emulator& emu = Loader();
  const std::string dir = velkor::testing::MakeTempDir("special");
  const std::string fifo = dir + "/fw.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = fwtest::WriteFile("huge.bin", "x");
  ASSERT_EQ(truncate(huge.c_str(), off_t{4} << 30), 0);
  const struct {
    std::string File;
    std::string Text;
  } cases[] = {
      {"/dev/zero", "Cannot open file \"/dev/zero\". Is a character device"},
      {fifo, "Cannot open file \"" + fifo + "\". Is a named pipe (FIFO)"},
      {dir, "Cannot open file \"" + dir + "\". Is a directory"},
      {huge, "Invalid file size"},
      {fwtest::WriteFile("big.bin", std::string(size_t{65535} * 128 + 1, 'x')),
       "Invalid file size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(velkor::testing::Raised([&] { Send(c.File); }), c.Text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  EXPECT_EQ(emu.RawInput(), "");
}

// lrzsz's receiver takes a file sent to a device that already waits in its
// loader. It talks through pipes relayed to the pty master: on a tty it
// empties its input right after each start character, and a sender quicker
// than a device (a loaded machine's scheduling) lost its first block to that.
// The relay also outlives the sender's port, as a cable does, so the answer
// to EOT, which the sender does not read, has somewhere to go.
TEST_F(XModemTransfer, LrzszTakesTheFileByteForByte) {
  if (::access("/usr/bin/rx", X_OK) != 0) GTEST_SKIP() << "no lrzsz";
  velkor::serial::PtyPair pty = velkor::serial::OpenPty();
  linktest::MapCom(3, pty.slavePath);
  const std::string dir = velkor::testing::MakeTempDir("rx");
  const std::string data = fwtest::RandomImage(1024);
  int toRx[2], fromRx[2];
  ASSERT_EQ(::pipe2(toRx, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromRx, O_CLOEXEC), 0);
  // The port is open before the receiver's first "C" comes.
  TXModem sender;
  sender.SetPortNumber(3);
  // The receiver is a process of its own: a loaded machine may leave it
  // unscheduled for longer than a device would take.
  sender.SetSyncTimeout(15000);
  sender.SetTimeout(15000);
  const std::string file = fwtest::WriteFile("fw.bin", data);
  std::string error;
  std::thread send([&] {
    try {
      sender.SendFile2(file);
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toRx[0], 0);
    ::dup2(fromRx[1], 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl("/usr/bin/rx", "rx", "-c", "-q", "got.bin", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toRx[0]);
  ::close(fromRx[1]);
  // Until the receiver ends (its end of the pipe closes).
  std::thread relay([&] {
    bool lineOpen = true;
    char buffer[512];
    for (;;) {
      pollfd p[2] = {{fromRx[0], POLLIN, 0}, {lineOpen ? pty.master : -1, POLLIN, 0}};
      if (::poll(p, 2, 100) < 0 && errno != EINTR) break;
      if (p[0].revents != 0) {
        const ssize_t n = ::read(fromRx[0], buffer, sizeof buffer);
        if (n <= 0) break;
        if (lineOpen && ::write(pty.master, buffer, static_cast<size_t>(n)) != n) lineOpen = false;
      }
      if (lineOpen && p[1].revents != 0) {
        const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
        // EIO: the sender closed its port.
        if (n <= 0 || ::write(toRx[1], buffer, static_cast<size_t>(n)) != n) lineOpen = false;
      }
    }
  });
  send.join();
  int status = 0;
  for (int i = 0; i < 3000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  relay.join();
  ::close(toRx[1]);
  ::close(fromRx[0]);
  ::close(pty.master);
  EXPECT_EQ(error, "") << Log();
  EXPECT_TRUE(linktest::ReadFile(dir + "/got.bin") == data);
}

TEST_F(XModemTransfer, NeedsALocalConnection) {
  Device(1);
  TFWUpdateXModem updater;
  updater.Start(fwtest::WriteFile("fw.bin", "x"), 6, Params(1), false, false, {});
  ASSERT_TRUE(linktest::WaitUntil([&] { return !updater.GetStarted(); }, 2000));
  EXPECT_EQ(updater.GetStatusMessage(),
            "Ошибка обновления: Для прошивки по XModem необходим тип подключения \"Локально\"");
}

// The whole method: tables saved, the image through the loader, the
// device found again and its tables restored.
TEST_F(XModemTransfer, UpdatesThroughTheLoaderAndKeepsTheTables) {
  Emulator& emu = Loader();
  emu.Device().WithState([](DeviceState& s) { s.SetTableText(4, 6, 1, "Спасибо"); });
  const std::string data = fwtest::RandomImage(1000);
  // The loader waits a moment for a sender after the restart that follows
  // the table restore.
  FWUpdaterTimings().AfterRebootMs = 2500;
  TFWUpdateXModem updater;
  ASSERT_TRUE(RunToEnd(updater, fwtest::WriteFile("fw.bin", data), Params(1), true, false));
  EXPECT_EQ(updater.GetStatus(), 0) << updater.GetStatusMessage() << "\n" << Log();
  const DeviceState s = emu.Device().State();
  EXPECT_TRUE(s.firmware.installed == data);
}

}  // namespace
