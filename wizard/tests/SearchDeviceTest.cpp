// The search of one port against the emulator and against a silent line:
// the real driver registered in the test's root, one search object a port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "wizard/untSearchDevice.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::Emulator;
using velkor::emu::EmulatorDevice;

// A pty nobody answers on.
class TSilentLine {
 public:
  TSilentLine() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) == 0) FPath = name;
  }
  ~TSilentLine() {
    if (FMaster >= 0) close(FMaster);
    if (FSlave >= 0) close(FSlave);
  }
  const std::string& Path() const { return FPath; }
  // Bytes arrived within TimeoutMs (read off the line).
  bool AwaitInput(int TimeoutMs) {
    pollfd p = {FMaster, POLLIN, 0};
    if (poll(&p, 1, TimeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[256];
    return read(FMaster, buf, sizeof buf) > 0;
  }
  // A driver holds the line (its exclusive lock on the opened port).
  bool Held() const {
    const int fd = open(FPath.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FPath;
};

class SearchDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(velkor::ui::testing::RegisterLibrary(VELKOR_LIBRARY));
    linktest::ClearComMap();
  }

  static ComPtr<ISearchDevice> NewSearch(int Port) {
    ComPtr<ISearchDevice> s(new TVelkorSearchDevice);
    s->SetParams({Port, 0, 300});
    return s;
  }

  // The state once the search has finished (a failure after TimeoutMs).
  static TSearchState Finished(ISearchDevice& S, int TimeoutMs = 90000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!S.GetState().Finished && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TSearchState st = S.GetState();
    EXPECT_TRUE(st.Finished) << "still searching: " << st.Text;
    return st;
  }
};

TEST_F(SearchDevice, TriesTheRatesInOrderUntilTheDeviceAnswers) {
  Emulator emu(1);
  emu.SetSpeed(19200);
  emu.Device().WithState(
      [](DeviceState& s) { velkor::emu::SetModelIdentity(s, {.model = 16, .cashCore = true}); });
  linktest::MapCom(7, emu.StartPty());
  ComPtr<ISearchDevice> s = NewSearch(7);
  EXPECT_EQ(s->GetParams().Timeout, 300);
  EXPECT_EQ(s->GetParams().Baudrate, 0);
  s->Search();
  // Every rate tried before the device's shows as the search goes on.
  std::vector<std::string> texts;
  while (!s->GetState().Finished) {
    std::string t = s->GetState().Text;
    if (texts.empty() || texts.back() != t) texts.push_back(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TSearchState st = s->GetState();
  EXPECT_TRUE(st.Succeded);
  EXPECT_FALSE(st.Added);
  EXPECT_EQ(st.Text, "ККТ-ЭМУЛЯТОР, COM7, 19200, ЗН: 0012345678");
  EXPECT_EQ(st.DeviceID, 16);
  EXPECT_EQ(s->GetName(), "ККТ-ЭМУЛЯТОР");
  EXPECT_EQ(s->GetSerial(), "0012345678");
  EXPECT_EQ(s->GetParams().Baudrate, 19200);
  EXPECT_EQ(s->GetParams().PortNumber, 7);
  const std::vector<uint32_t> tried = {115200, 4800, 230400, 460800, 921600, 57600, 19200};
  EXPECT_EQ(emu.SpeedsSeen(), tried);
  // (the last attempt answers too soon to be seen)
  for (const char* t : {"Поиск: 115200", "Поиск: 4800", "Поиск: 57600"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  s->Added();
  EXPECT_TRUE(s->GetState().Added);
  // Nothing more is sent once found: the port is free for the wizard.
  const size_t received = emu.Device().Received().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(emu.Device().Received().size(), received);
}

TEST_F(SearchDevice, ADeviceErrorOrAnUnreadSerialStillListsTheDevice) {
  struct Case {
    const char* name;
    uint16_t refused;  // the command the device refuses
    uint8_t error;
    const char* text;
  };
  const Case cases[] = {
      {"normal", 0, 0, "ККТ-ЭМУЛЯТОР, COM3, 115200, ЗН: 0012345678"},
      {"metrics refused", 0xFC, 0x37,
       ", COM3, 115200, ЗН: 0012345678: 55, Команда не поддерживается в данной реализации"},
      {"serial unread", 0x1F, 0x37,
       "ККТ-ЭМУЛЯТОР, COM3, 115200, ЗН: Команда не поддерживается в данной реализации ФР"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emulator emu(1);
    if (c.refused != 0)
      emu.Device().SetHandler(c.refused, [e = c.error](const std::string& C, DeviceState&) {
        return EmulatorDevice::Answer(C, e);
      });
    linktest::MapCom(3, emu.StartPty());
    ComPtr<ISearchDevice> s = NewSearch(3);
    s->Search();
    TSearchState st = Finished(*s, 10000);
    EXPECT_TRUE(st.Succeded);
    EXPECT_EQ(st.Text, c.text);
    EXPECT_EQ(s->GetParams().Baudrate, 115200);
  }
}

TEST_F(SearchDevice, NoDeviceNoPortAndAStopEndUnlisted) {
  TSilentLine silent;
  linktest::MapCom(4, silent.Path());
  // A port nobody mapped fails at once at every rate.
  ComPtr<ISearchDevice> unmapped = NewSearch(9);
  // The silent line: two rates, and a stop while the first is tried.
  ComPtr<ISearchDevice> stopped = NewSearch(4);
  stopped->GetBaudrates() = {115200, 9600, 4800};
  unmapped->Search();
  stopped->Search();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(stopped->GetState().Text, "Поиск: 115200");
  stopped->Stop();

  TSearchState st = Finished(*unmapped, 30000);
  EXPECT_FALSE(st.Succeded);
  EXPECT_EQ(st.Text, "Не найдено");
  st = Finished(*stopped, 30000);
  EXPECT_FALSE(st.Succeded);
  EXPECT_EQ(st.Text, "Поиск отменен");
  EXPECT_EQ(stopped->GetParams().Baudrate, 0);
  EXPECT_EQ(stopped->GetName(), "");

  // Searched again: the stop of the last run is forgotten; the silent line
  // is not found.
  stopped->GetBaudrates() = {9600};
  stopped->Search();
  EXPECT_FALSE(stopped->GetState().Finished);
  st = Finished(*stopped, 30000);
  EXPECT_FALSE(st.Succeded);
  EXPECT_EQ(st.Text, "Не найдено");

  // Nothing to try is nothing found, not a search that never ends.
  stopped->GetBaudrates().clear();
  stopped->Search();
  st = Finished(*stopped, 5000);
  EXPECT_EQ(st.Text, "Не найдено");
}

TEST_F(SearchDevice, AStopAskedAtTheStartIsKeptAndDroppingWaitsForTheWorker) {
  TSilentLine silent;
  linktest::MapCom(4, silent.Path());
  ComPtr<ISearchDevice> s = NewSearch(4);
  s->Search();
  s->Stop();
  // Stopped before its worker got going: one attempt, not all ten.
  TSearchState st = Finished(*s, 15000);
  EXPECT_EQ(st.Text, "Поиск отменен");
  // Dropped while its worker tries a rate: the worker ends first, then the
  // object and its driver go, so the port is closed once the drop returns.
  s->Search();
  const bool sent = silent.AwaitInput(30000);
  s->Stop();
  s = nullptr;
  ASSERT_TRUE(sent) << "the worker sent nothing";
  EXPECT_FALSE(silent.Held()) << "the port is still held after the drop";
}

}  // namespace
