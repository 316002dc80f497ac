// The pages "Связь", "Поиск устройства" and "Проверка связи" in the main
// window, driven as a user drives them against the emulator.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/EmulatorDevice.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/ui/Forms.h"
#include "testapp/fmuConnection.h"
#include "testapp/fmuConnectionTest.h"
#include "testapp/fmuFindDevice.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

QT_BEGIN_NAMESPACE
// Readable failures.
inline void PrintTo(const QString& S, std::ostream* Os) {
  *Os << '"' << S.toStdString() << '"';
}
QT_END_NAMESPACE

namespace connectionpagestest {
namespace {

using velkor::emu::Emulator;
using velkor::emu::EmulatorDevice;

constexpr uint16_t kGetShortStatus = 0x10;
// The driver prints a line with the font command.
constexpr uint16_t kPrintString = 0x2F;
constexpr uint16_t kCutCheck = 0x25;
constexpr uint8_t kRefusal = 0x72;

class ConnectionPages : public velprobetest::TPumpedVelprobeTest {
 protected:
  // The device refuses the command from its Nth time on (0: never); the
  // count of commands seen is kept.
  std::shared_ptr<std::atomic<int>> RefuseFrom(uint16_t Code, int N) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    EmulatorDevice& dev = Device().Device();
    EmulatorDevice::Handler normal = Normal(Code);
    dev.SetHandler(Code, [seen, normal, N](const std::string& c, velkor::emu::DeviceState& s) {
      const int n = ++*seen;
      if (N != 0 && n >= N) return EmulatorDevice::Answer(c, kRefusal);
      return normal(c, s);
    });
    return seen;
  }
};

TEST_F(ConnectionPages, ConnectionPageSetsAndReadsTheExchangeParameters) {
  StartMain();
  untDriver::FreeDriver();
  auto& page = ShowPage<TfmConnection>();
  EXPECT_FALSE(untDriver::DriverCreated()) << "showing the page made the driver object";
  EXPECT_EQ(page.cbCOMNumber->count(), 256);
  EXPECT_EQ(page.cbCOMNumber->itemText(255), "COM256");
  EXPECT_EQ(velkor::ui::Tag(page.chkConnected), kNotStoredTag);

  // The TCP controls follow the interface.
  for (const auto& [entry, tcp] : {std::pair{"Bluetooth", false}, std::pair{"TCP socket", true},
                                   std::pair{"RS-232", false}, std::pair{"TCP socket", true}}) {
    SCOPED_TRACE(entry);
    Pick("cbPortNumber", entry);
    EXPECT_EQ(page.seTCPPortCode->isEnabled(), tcp);
    EXPECT_EQ(page.edtTCPPortReal->isEnabled(), tcp);
    EXPECT_EQ(page.lblTCPPortCode->isEnabled(), tcp);
    EXPECT_EQ(page.lblTCPPortReal->isEnabled(), tcp);
  }
  Screenshot("fmConnection_tcp");

  // A device with the cash core reports its TCP port in the exchange
  // parameters.
  Device().Device().WithState(
      [](velkor::emu::DeviceState& S) { S.SetCapability("CapVazuRovo", true); });
  UseEmulator();
  // Code 18 goes to the device in the speed byte of the TCP socket.
  Type("seTimeout", "1000");
  Pick("cbBaudRate", "115200");
  Type("seTCPPortCode", "18");
  Click("btnSetExchangeParam");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  const auto params = Device().Device().State().exchangeParams;
  ASSERT_EQ(params.count(128), 1u);
  EXPECT_EQ(params.at(128).first, 18);
  EXPECT_EQ(Driver().Get_TCPPort(), 4146);

  // The device reports 4146: code 18, and the port itself once shown again.
  Type("seTCPPortCode", "0");
  Pick("cbBaudRate", "2400");
  Click("btnGetExchangeParam");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(page.seTCPPortCode->value(), 18);
  EXPECT_EQ(Text("cbBaudRate"), "115200");
  ShowPage<TfmFindDevice>();
  ShowPage<TfmConnection>();
  EXPECT_EQ(Text("edtTCPPortReal"), "4146");
  EXPECT_EQ(page.seTCPPortCode->value(), 18);

  // Refused by the driver: the info panel says why, no box.
  for (const auto& b : TakeBoxes()) ADD_FAILURE() << b.Text.toStdString();
  Type("seTimeout", "999");
  Click("btnSetExchangeParam");
  EXPECT_EQ(Result(), "(-9) Неверное значение свойства Timeout.");
  for (const auto& b : TakeBoxes()) ADD_FAILURE() << b.Text.toStdString();
  EXPECT_TRUE(page.btnSetExchangeParam->isEnabled());

  // Connect, the check box, disconnect.
  Pick("cbCOMNumber", "COM5");
  Type("seTimeout", "500");
  Type("seTCPPortCode", "0");
  Click("btnConnect");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(page.chkConnected->isChecked());
  Screenshot("fmConnection_connected");
  Click("chkConnected");
  EXPECT_FALSE(Driver().Get_Connected());
  EXPECT_FALSE(page.chkConnected->isChecked());
  Click("chkConnected");
  EXPECT_TRUE(Driver().Get_Connected());
  Click("btnDisconnect");
  EXPECT_FALSE(page.chkConnected->isChecked());
  Type("seConnectionTimeout", "300");
  Click("btnWaitConnection");
  EXPECT_EQ(Driver().Get_ConnectionTimeout(), 300);
  EXPECT_EQ(Result(), "(0) Ошибок нет");

  // Driver values outside the lists leave them without a selection.
  Driver().Set_ComNumber(300);
  ShowPage<TfmFindDevice>();
  ShowPage<TfmConnection>();
  EXPECT_EQ(page.cbCOMNumber->currentIndex(), -1);
  Driver().Set_ComNumber(velprobetest::kCom);
  ShowPage<TfmFindDevice>();
  ShowPage<TfmConnection>();
  EXPECT_EQ(Text("cbCOMNumber"), "COM5");
  Screenshot("fmConnection");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ConnectionPages, SearchPassesASilentPortAndFindsTheDevice) {
  Emulator silent(2);
  silent.StopAnswering(true);
  linktest::MapCom(3, silent.StartPty());
  Device().SetSpeed(115200);
  StartMain();
  UseEmulator();
  Driver().Set_ComNumber(1);
  Driver().Set_BaudRate(1);
  auto& page = ShowPage<TfmFindDevice>();
  page.Memo->setPlainText("the last search");
  Click("btnRead");
  EXPECT_EQ(Text("Memo"), "Устройство найдено.\nПорт: COM5, Скорость: 115200");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(page.btnRead->isEnabled());
  EXPECT_FALSE(silent.RawInput().empty()) << "the silent port was not tried";
  Screenshot("fmFindDevice");
  EXPECT_TRUE(TakeBoxes().empty());
}

// Raises from the given command on, as a failing automation call would.
class TRaisingConnectionTest : public TfmConnectionTest {
 public:
  using TfmConnectionTest::TfmConnectionTest;
  int RaiseFrom = 3;
  int Calls = 0;

 protected:
  int SendCommand(TDriver& ADriver) override {
    if (++Calls >= RaiseFrom) throw std::runtime_error("the call failed");
    return TfmConnectionTest::SendCommand(ADriver);
  }
};

TEST_F(ConnectionPages, ConnectionTestRunsEndsAndPrints) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmConnectionTest>();
  auto* list = Find<QListWidget>("ListBox");
  const auto idle = [&] {
    return page.btnStart->isEnabled() && !page.btnStop->isEnabled() &&
           page.chkCheckFM->isEnabled() && page.chbStopOnError->isEnabled() &&
           !page.Timer->isActive() && list->isEnabled();
  };
  ASSERT_TRUE(idle());

  // Stop on error: ends at the first refusal, the driver disconnected.
  auto seen = RefuseFrom(kGetShortStatus, 5);
  Click("chkUseShortStatus");
  Click("chbStopOnError");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  EXPECT_EQ(*seen, 5);
  EXPECT_EQ(Text("lblRepCount"), "5");
  EXPECT_EQ(Text("lblErrCount"), "1");
  EXPECT_EQ(Text("lblErrRate"), "20,00");
  EXPECT_TRUE(idle());
  EXPECT_FALSE(Driver().Get_Connected());
  Screenshot("fmConnectionTest_stopped_on_error");

  // Until stopped: the window is locked meanwhile, errors are counted.
  RefuseFrom(kGetShortStatus, 3);
  Click("chbStopOnError");
  const auto started = std::chrono::steady_clock::now();
  Click("btnStart");
  EXPECT_FALSE(page.btnStart->isEnabled());
  EXPECT_TRUE(page.btnStop->isEnabled());
  EXPECT_FALSE(page.chkCheckFM->isEnabled());
  EXPECT_FALSE(list->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return Text("lblErrCount").toInt() >= 2; }));
  Screenshot("fmConnectionTest_running");
  Click("btnStop");
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  // The run took at most this long (a millisecond more for the page's
  // whole-millisecond ticks).
  const int64_t ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count() +
                        1;
  EXPECT_TRUE(idle());
  const int reps = Text("lblRepCount").toInt();
  const int errs = Text("lblErrCount").toInt();
  EXPECT_EQ(errs, reps - 2);
  // Speed, test time and command time come from the same count and time.
  bool numbers[3] = {};
  const int64_t speed = Text("lblTxSpeed").toInt(&numbers[0]);
  const int64_t seconds = Text("lblTimeLeft").toInt(&numbers[1]);
  const int64_t commandMs = Text("lblCommandTime").toInt(&numbers[2]);
  EXPECT_TRUE(numbers[0] && numbers[1] && numbers[2]);
  EXPECT_GE(speed, reps * 1000 / ranMs);
  EXPECT_LE(seconds * 1000, ranMs);
  EXPECT_LE(speed * commandMs, 1000);
  EXPECT_GT((speed + 1) * (commandMs + 1), 1000) << speed << " commands/s, " << commandMs << " ms";
  EXPECT_FALSE(Driver().Get_Connected());
  EXPECT_TRUE(TakeBoxes().empty());

  // The print test: 100 lines and a cut; a refusal ends the lines only.
  RefuseFrom(kGetShortStatus, 0);
  for (const auto& [refuseFrom, lines] : {std::pair{0, 100}, std::pair{3, 3}}) {
    SCOPED_TRACE(refuseFrom);
    Device().Device().ClearReceived();
    RefuseFrom(kPrintString, refuseFrom);
    Click("btnTestConnect");
    EXPECT_EQ(Count(kPrintString), lines);
    EXPECT_EQ(Count(kCutCheck), 1);
    bool number = false;
    Text("edtTime").toUInt(&number);
    EXPECT_TRUE(number) << Text("edtTime").toStdString();
    EXPECT_TRUE(page.btnTestConnect->isEnabled());
  }
  Screenshot("fmConnectionTest");

  // A call that raises on the worker: the end step still runs, the error
  // reaches the box afterwards.
  {
    TRaisingConnectionTest raising;
    raising.show();
    QTest::mouseClick(raising.btnStart, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !raising.Running(); }));
    EXPECT_EQ(raising.Calls, 3);
    EXPECT_TRUE(raising.btnStart->isEnabled());
    EXPECT_FALSE(raising.btnStop->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "the call failed");
  }

  // Closing the window mid-run ends cleanly, and the next window is not
  // left locked.
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return Text("lblRepCount").toInt() > 0; }));
  CloseMain();
  StartMain();
  EXPECT_TRUE(Find<QListWidget>("ListBox")->isEnabled());
  EXPECT_FALSE(ShowPage<TfmConnectionTest>().Running());
  EXPECT_TRUE(TakeBoxes().empty());
}

// The sequence that froze the program: the loop started, the print test and
// the standard flow of a button run meanwhile, then a start. What starts work
// stays off while the loop runs; a start that still comes (any path that
// enables the button) ends the old loop first instead of joining it forever.
TEST_F(ConnectionPages, ConnectionTestNeverStartsASecondLoopOverTheFirst) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmConnectionTest>();
  auto* list = Find<QListWidget>("ListBox");
  const auto running = [&] {
    return !page.btnStart->isEnabled() && !page.btnTestConnect->isEnabled() &&
           page.btnStop->isEnabled() && !page.chkCheckFM->isEnabled() && !list->isEnabled();
  };
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return Text("lblRepCount").toInt() > 0; }));
  EXPECT_TRUE(running());
  for (QPushButton* b : {page.btnTestConnect, page.btnStart}) QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(Count(kPrintString), 0);
  page.EnableButtons(false);
  page.EnableButtons(true);
  EXPECT_TRUE(running());

  page.btnStart->setEnabled(true);
  Click("btnStart");
  EXPECT_TRUE(page.Running());
  EXPECT_TRUE(running());
  ASSERT_TRUE(PumpUntil([&] { return Text("lblRepCount").toInt() > 0; }));
  Click("btnStop");
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  // One lock for the one loop: the window is free again.
  EXPECT_TRUE(list->isEnabled());
  EXPECT_TRUE(page.btnStart->isEnabled());
  EXPECT_TRUE(page.btnTestConnect->isEnabled());
  EXPECT_FALSE(page.btnStop->isEnabled());

  // The print test idle: its stop button stays off afterwards.
  Click("btnTestConnect");
  EXPECT_EQ(Count(kPrintString), 100);
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnStart->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
}  // namespace connectionpagestest
