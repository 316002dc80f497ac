// The pages "Тесты" and "Тестовый чек" in the main window against the real
// driver: the speed and font tests and a failing repeat of the lock test on
// the emulator's port; the test receipt with an open document, a device busy
// for a while and one busy for ever; and the port-locking test in two
// processes through a running sharing server, whose port is the emulator's.

#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "automation/VelkorClient.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/WindowTests.h"
#include "testapp/fmuPrintTest.h"
#include "testapp/fmuTestReceipt.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace printtestpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velprobetest::AimAtServer;
using velprobetest::Contains;

const QString kNoErrors = "(0) Ошибок нет";
constexpr uint8_t kBusy = 0x50;  // the previous command still printing
// Out of receipt paper: a failure the driver does not repeat.
constexpr uint8_t kNoPaper = 0x6B;
// A line of text: the driver wraps lines, in the font chosen.
constexpr uint16_t kLine = 0x2F;

std::string LockedLine(int K, int Pid) {
  return std::to_string(K) + ": Строка для печати(ID:" + std::to_string(Pid) + ")";
}

bool FileExists(const std::string& Path) {
  return std::ifstream(Path).good();
}

// Another program sharing the port: locks it through its own driver, says
// so in a file, holds it until the file "release" appears, then gives it
// back and ends.
VELKOR_CHILD(PrintTestPortHolder) {
  velkor::client::TVelkor d;
  AimAtServer(d, std::stoi(args[0]));
  const std::string dir = args[1];
  if (d.LockPort() != 0) return 2;
  std::ofstream(dir + "/locked") << getpid();
  for (int i = 0; i < 3000 && !FileExists(dir + "/release"); ++i) usleep(10000);
  const int unlocked = d.UnlockPort();
  d.Disconnect();
  return unlocked == 0 ? 0 : 3;
}

class PrintTests : public velprobetest::TVelprobeTest {
 protected:
  std::vector<std::string> Paper() { return Device().Device().State().cash.paper; }
  // The paper printed since Mark.
  std::vector<std::string> PaperSince(size_t Mark) {
    const auto all = Paper();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(Mark, all.size())), all.end()};
  }

  // The page's loops run inside the click: Step runs every 10 ms meanwhile
  // until it returns true; a loop still running after TimeoutMs fails the
  // test and Stop is clicked.
  void ClickWhile(const QString& Button, const std::function<bool()>& Step, const QString& Stop,
                  int TimeoutMs = 20000) {
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    bool stopped = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!done && Step()) done = true;
      if (stopped || clock.elapsed() <= TimeoutMs) return;
      ADD_FAILURE() << (done ? "the loop did not end" : "the loop did not reach the awaited state");
      stopped = true;
      // The window may be closed already.
      if (auto* b = Find<QAbstractButton>(Stop)) b->click();
    });
    timer.start(10);
    Click(Button);
    timer.stop();
    EXPECT_TRUE(done) << "the click ended before the awaited state";
  }
};

TEST_F(PrintTests, SpeedFontsAndAFailingLockRepeatOnTheDevicesOwnPort) {
  auto& page = Page<TfmPrintTest>();
  EXPECT_EQ(page.sePrintCount->value(), 1);
  for (const char* counter :
       {"lblRepCount", "lblErrCount", "lblTxSpeed", "lblErrRate", "lblTimeLeft", "lblCommandTime"})
    EXPECT_EQ(Text(counter), "0") << counter;
  EXPECT_FALSE(page.btnStopPrintWithLock->isEnabled());
  EXPECT_FALSE(page.btnStopSpeedPrintTest->isEnabled());
  EXPECT_FALSE(page.chbStopOnError->isChecked());
  Screenshot("fmPrintTest");

  // Speed: no lines print nothing and leave the speed empty.
  size_t mark = Paper().size();
  Type("sePrintCount", "0");
  Click("btnStartSpeedPrintTest");
  EXPECT_EQ(Paper().size(), mark);
  EXPECT_EQ(Count(kLine), 0);
  EXPECT_EQ(Text("lblSpeedPrinting"), "");

  // A long run stopped after three lines: only its "Прервать" works
  // meanwhile; the lines go to the receipt ribbon alone.
  Type("sePrintCount", "1000");
  bool othersOff = false;
  ClickWhile(
      "btnStartSpeedPrintTest",
      [&] {
        if (Count(kLine) < 3) return false;
        othersOff = page.btnStopSpeedPrintTest->isEnabled() &&
                    !page.btnStartSpeedPrintTest->isEnabled() && !page.btnFonts->isEnabled() &&
                    !page.btnStartPrintWithLock->isEnabled();
        Screenshot("fmPrintTest_speed_running");
        Click("btnStopSpeedPrintTest");
        return true;
      },
      "btnStopSpeedPrintTest");
  EXPECT_TRUE(othersOff);
  const auto lines = CommandsOf(kLine);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LT(lines.size(), 100u) << "the stop was not seen";
  const auto printed = PaperSince(mark);
  ASSERT_EQ(printed.size(), lines.size());
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i], "Строка  " + std::to_string(i + 1));
    EXPECT_EQ(static_cast<uint8_t>(lines[i][5]), 0x02) << "receipt ribbon only";
    EXPECT_EQ(static_cast<uint8_t>(lines[i][6]), 1) << "font 1";
  }
  EXPECT_TRUE(QRegularExpression("^\\d+,\\d{3}$").match(Text("lblSpeedPrinting")).hasMatch())
      << Text("lblSpeedPrinting").toStdString();
  EXPECT_FALSE(page.btnStopSpeedPrintTest->isEnabled());
  EXPECT_TRUE(page.btnStartSpeedPrintTest->isEnabled());
  EXPECT_TRUE(page.btnStartPrintWithLock->isEnabled());
  EXPECT_FALSE(page.btnStopPrintWithLock->isEnabled());

  // Fonts: the digits fill each font's line; a font that reports no
  // character width gets 40.
  const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123";
  for (const auto& [charWidth, font1, font2] : {std::tuple{12, 48, 24}, std::tuple{0, 40, 40}}) {
    SCOPED_TRACE(charWidth);
    State([cw = charWidth](DeviceState& S) { S.cash.charWidth = static_cast<uint8_t>(cw); });
    mark = Paper().size();
    Device().Device().ClearReceived();
    Click("btnFonts");
    EXPECT_EQ(Result(), kNoErrors);
    EXPECT_EQ(PaperSince(mark), (std::vector<std::string>{"Шрифт 1", digits.substr(0, font1),
                                                          "Шрифт 2", digits.substr(0, font2)}));
    const auto withFont = CommandsOf(kLine);
    ASSERT_EQ(withFont.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t>(withFont[i][6]), i < 2 ? 1 : 2);
    // The buttons come back, the speed test's "Прервать" not: it runs no more.
    EXPECT_TRUE(page.btnStartSpeedPrintTest->isEnabled());
    EXPECT_FALSE(page.btnStopSpeedPrintTest->isEnabled());
  }
  Screenshot("fmPrintTest_fonts");

  // The lock test on a port of this computer (the lock always granted) with
  // the lines refused: the first failed line skips the rest, the paper is
  // still fed and cut, one error is counted and the loop stops there.
  Device().Device().ClearReceived();
  Refuse(kLine, kNoPaper);
  Click("chbStopOnError");
  Click("btnStartPrintWithLock");
  EXPECT_EQ(Count(kLine), 2) << "the separator and the first line";
  EXPECT_EQ(Count(0x29), 1);
  EXPECT_EQ(Count(0x25), 1);
  EXPECT_EQ(Text("lblRepCount"), "1");
  EXPECT_EQ(Text("lblErrCount"), "1");
  EXPECT_EQ(Text("lblErrRate"), "100,00");
  EXPECT_GE(Text("lblCommandTime").toInt(), 500) << "the pause after the unlock";
  EXPECT_EQ(Text("lblTimeLeft"), QString::number(Text("lblCommandTime").toInt() / 1000));
  EXPECT_TRUE(page.btnStartPrintWithLock->isEnabled());
  EXPECT_FALSE(page.btnStopPrintWithLock->isEnabled());
  EXPECT_EQ(Driver().Get_Connected(), VARIANT_FALSE) << "the end step disconnects";
  Screenshot("fmPrintTest_stopped_on_error");
  Restore(kLine);
  EXPECT_TRUE(TakeBoxes().empty());

  // Closing the window stops a running lock test too.
  Click("chbStopOnError");
  ClickWhile(
      "btnStartPrintWithLock",
      [&] {
        if (Count(kLine) < 11) return false;
        Main().close();
        return true;
      },
      "btnStopPrintWithLock");
  EXPECT_TRUE(page.StopFlag());
  EXPECT_EQ(Text("lblErrCount"), "0");
}

// A second click made 0.8 s after the first, while the device has stopped
// answering and the window is blocked, waits in the queue: it prints no
// second receipt when the call returns. The button is off during the call.
TEST_F(PrintTests, TestReceiptClickedAgainWhileTheDeviceIsSlowPrintsOneReceipt) {
  auto& page = Page<TfmTestReceipt>();
  QPushButton* button = page.btnTestReceipt;
  Driver().Set_Timeout(10000);
  const auto lastDocument = [] {
    EXPECT_EQ(Driver().FNGetStatus(), 0);
    return Driver().Get_DocumentNumber();
  };
  // The first receipt opens the shift too: a document of its own.
  Click("btnTestReceipt");
  const int before = lastDocument();
  Device().Device().ClearReceived();
  // The device stops at the receipt's first command until the second click
  // has been made.
  std::promise<void> stopped, clicked;
  std::shared_future<void> made = clicked.get_future().share();
  bool held = false;
  Dev().SetHandler(0x11, [&, normal = Normal(0x11)](const std::string& C, DeviceState& S) {
    if (!held) {
      held = true;
      stopped.set_value();
      made.wait_for(std::chrono::seconds(10));
    }
    return normal(C, S);
  });
  QTest::mousePress(button, Qt::LeftButton);
  const int pressed = QTest::lastMouseTimestamp;
  const QPointF at = QRectF(button->rect()).center();
  const QPointF global = button->mapToGlobal(at);
  // The second click arrives while the first one's call waits for the device.
  std::thread second([&] {
    stopped.get_future().wait();
    for (const auto& [type, ms] :
         {std::pair{QEvent::MouseButtonPress, 800}, std::pair{QEvent::MouseButtonRelease, 850}}) {
      auto* e = new QMouseEvent(type, at, global, Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier);
      e->setTimestamp(static_cast<quint64>(pressed + ms));
      QCoreApplication::postEvent(button, e);
    }
    clicked.set_value();
  });
  // The info panel repaints at the start: the button is off by then.
  bool offWhenRepainted = false;
  const TPageNotifyEvent panel = PageNotifier().OnChange;
  PageNotifier().OnChange = [&](QObject* Sender, TChangeType Type) {
    if (Type == ctStart) offWhenRepainted = !button->isEnabled();
    panel(Sender, Type);
  };
  QTest::mouseRelease(button, Qt::LeftButton);
  second.join();
  QCoreApplication::sendPostedEvents();
  PumpUntil([] { return false; }, 100);
  PageNotifier().OnChange = panel;
  Restore(0x11);
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Count(0x85), 1) << "one receipt closed";
  EXPECT_EQ(lastDocument(), before + 1);
  EXPECT_TRUE(offWhenRepainted);
  EXPECT_TRUE(button->isEnabled());
}

// Two presses of the focused button, the device answering at once: the
// second comes after the first one's receipt is done. Within the
// double-click interval of the first it prints no second receipt, whether
// each is a tap of Space or a click; a press after the interval prints one.
TEST_F(PrintTests, TwoPressesOfTheTestReceiptWithinTheIntervalPrintOneReceipt) {
  using velkor::ui::testing::ClickAndTap;
  using velkor::ui::testing::TapTwice;
  auto& page = Page<TfmTestReceipt>();
  QPushButton* button = page.btnTestReceipt;
  const auto lastDocument = [] {
    EXPECT_EQ(Driver().FNGetStatus(), 0);
    return Driver().Get_DocumentNumber();
  };
  // The first receipt opens the shift too: a document of its own.
  Click("btnTestReceipt");
  const int before = lastDocument();
  struct TCase {
    const char* Name;
    std::function<void()> Press;
    int Receipts;
  };
  const TCase cases[] = {
      {"Space twice 90 ms apart", [&] { TapTwice(button, Qt::Key_Space, 90); }, 1},
      {"Space twice 600 ms apart", [&] { TapTwice(button, Qt::Key_Space, 600); }, 2},
      {"a click, Space 50 ms later", [&] { ClickAndTap(button, Qt::Key_Space, 50, true); }, 1},
      {"Space, a click 50 ms later", [&] { ClickAndTap(button, Qt::Key_Space, 50, false); }, 1},
      {"a click, Space 600 ms later", [&] { ClickAndTap(button, Qt::Key_Space, 600, true); }, 2},
  };
  int receipts = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int start = lastDocument();
    Device().Device().ClearReceived();
    button->setFocus();
    c.Press();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Result(), kNoErrors);
    EXPECT_EQ(Count(0x85), c.Receipts) << "receipts closed";
    EXPECT_EQ(lastDocument(), start + c.Receipts);
    EXPECT_TRUE(button->isEnabled());
    receipts += c.Receipts;
  }
  EXPECT_EQ(lastDocument(), before + receipts);
}

// The press that closes the driver's settings ("Файл → Свойства драйвера...")
// holds Velprobe as the receipt's press does: Space on the focused "Тестовый
// чек" 50 ms after a click on the frame's OK, or after the window manager
// closed the frame (its title bar's X, no press Velprobe sees), prints
// nothing; 600 ms after it, one receipt.
TEST_F(PrintTests, SpaceAfterTheSettingsClosedByOKPrintsNoReceiptWithinTheInterval) {
  using velkor::ui::testing::PressAt;
  auto& page = Page<TfmTestReceipt>();
  QPushButton* button = page.btnTestReceipt;
  // The first receipt opens the shift too: a document of its own.
  Click("btnTestReceipt");
  const std::function<void(QWidget&)> byOK = [](QWidget& F) {
    PressAt(F.findChild<QPushButton*>("btnOK"), Qt::Key_unknown, 0);
  };
  const std::function<void(QWidget&)> byWindowManager = [](QWidget& F) {
    velkor::ui::testing::CloseByTheWindowManager(F);
  };
  const std::tuple<const char*, std::function<void(QWidget&)>, int, int> cases[] = {
      {"OK, Space 50 ms later", byOK, 50, 0},
      {"OK, Space 600 ms later", byOK, 600, 1},
      {"the window manager's close, Space 50 ms later", byWindowManager, 50, 0},
      {"the window manager's close, Space 600 ms later", byWindowManager, 600, 1},
  };
  for (const auto& [name, close, ms, receipts] : cases) {
    SCOPED_TRACE(name);
    Device().Device().ClearReceived();
    velkor::ui::testing::PressesAcrossABox(
        "fmPropertyFrame", [this] { Main().miShowProperties->trigger(); }, close, Main(),
        [&] {
          button->setFocus();
          PressAt(button, Qt::Key_Space, ms, true);
        });
    PumpUntil([] { return false; }, 100);
    NoBoxes();
    EXPECT_EQ(Result(), kNoErrors);
    EXPECT_EQ(Count(0x85), receipts) << "receipts closed";
  }
}

TEST_F(PrintTests, TestReceiptCancelsAnOpenDocumentAndWaitsForABusyDeviceToABound) {
  auto& page = Page<TfmTestReceipt>();
  EXPECT_EQ(page.seSaleCount->value(), 3);
  EXPECT_EQ(page.seLineCount->value(), 5);
  Screenshot("fmTestReceipt");

  // What the receipt prints of its own: three sales of five lines each.
  std::vector<std::string> own;
  for (int i = 1; i <= 3; ++i) {
    own.push_back("Продажа № " + std::to_string(i));
    for (int j = 1; j <= 5; ++j)
      own.push_back("Продажа № " + std::to_string(i) + ", строка " + std::to_string(j));
  }
  const auto ownLines = [](const std::vector<std::string>& Paper) {
    std::vector<std::string> lines;
    for (const auto& l : Paper)
      if (l.rfind("Продажа", 0) == 0) lines.push_back(l);
    return lines;
  };
  const auto sales = [&] {
    std::vector<std::string> texts;
    for (const auto& c : CommandsOf(0x80)) texts.push_back(c.substr(20, c.find('\0', 20) - 20));
    return texts;
  };

  // A receipt left open: cancelled first.
  Driver().Set_CheckType(0);
  ASSERT_EQ(Driver().OpenCheck(), 0);
  Device().Device().ClearReceived();
  size_t mark = Paper().size();
  Click("btnTestReceipt");
  EXPECT_EQ(Result(), kNoErrors);
  auto printed = PaperSince(mark);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.front(), "ЧЕК АННУЛИРОВАН");
  EXPECT_EQ(ownLines(printed), own);
  EXPECT_TRUE(Contains(printed, "ИТОГ =0.00")) << velprobetest::Join(printed);
  EXPECT_EQ(Count(0x88), 1);
  EXPECT_EQ(Count(0x80), 3);
  EXPECT_EQ(Count(0x85), 1);
  const auto first = CommandsOf(0x80).at(0);
  EXPECT_EQ(first.substr(5, 5), velprobetest::B({1, 0, 0, 0, 0})) << "a thousandth";
  EXPECT_EQ(first.substr(10, 5), velprobetest::B({1, 0, 0, 0, 0})) << "a kopeck";
  EXPECT_EQ(first.substr(15, 5), velprobetest::B({1, 0, 0, 0, 0})) << "department 1, no taxes";
  EXPECT_EQ(sales(), (std::vector<std::string>{UnicodeToAnsi("Продажа № 1", 1251),
                                               UnicodeToAnsi("Продажа № 2", 1251),
                                               UnicodeToAnsi("Продажа № 3", 1251)}));
  EXPECT_FALSE(Device().Device().State().cash.receiptOpen);
  Screenshot("fmTestReceipt_printed");

  // A device still printing: the first sale and the closing are repeated
  // until it takes them, and the receipt is the same.
  int closeRefusals = 2;
  Device().Device().SetHandler(
      0x85, [&, normal = Normal(0x85)](const std::string& C, DeviceState& S) {
        return closeRefusals-- > 0 ? EmulatorDevice::Answer(C, kBusy) : normal(C, S);
      });
  State([](DeviceState& S) { S.cash.busyCount = 2; });
  Device().Device().ClearReceived();
  mark = Paper().size();
  Click("btnTestReceipt");
  EXPECT_EQ(Result(), kNoErrors);
  printed = PaperSince(mark);
  EXPECT_EQ(ownLines(printed), own);
  EXPECT_EQ(Count(0x88), 0) << "nothing was open";
  EXPECT_EQ(Count(0x80), 5);
  EXPECT_EQ(Count(0x85), 3);
  Restore(0x85);

  // A device printing for ever: the sale is given up at the bound and the
  // info panel shows the device's answer; nothing else is sent.
  page.BusyRepeatMs = 300;
  Refuse(0x80, kBusy);
  Device().Device().ClearReceived();
  QElapsedTimer clock;
  clock.start();
  Click("btnTestReceipt");
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_TRUE(Result().startsWith("(80) ")) << Result().toStdString();
  EXPECT_GE(Count(0x80), 3);
  EXPECT_LE(Count(0x80), 8);
  EXPECT_EQ(Count(kLine), 0);
  EXPECT_EQ(Count(0x85), 0);
  EXPECT_TRUE(page.btnTestReceipt->isEnabled());
  Screenshot("fmTestReceipt_busy_for_ever");
  Restore(0x80);
  EXPECT_TRUE(TakeBoxes().empty());
}

class PortLocking : public PrintTests {
 protected:
  void SetUp() override {
    PrintTests::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FServer.Start();
  }
  void TearDown() override {
    PrintTests::TearDown();
    FServer.Stop();
  }

  velprobetest::TSharingServer FServer;
};

TEST_F(PortLocking, TwoProgramsShareThePortThroughTheServer) {
  StartMain();
  AimAtServer(Driver(), FServer.Port());
  auto& page = ShowPage<TfmPrintTest>();
  const int pid = static_cast<int>(getpid());

  // The other program holds the port when the test starts.
  const std::string dir = velkor::testing::MakeTempDir("holder");
  FServer.Holder =
      velkor::testing::StartChild("PrintTestPortHolder", {std::to_string(FServer.Port()), dir});
  for (int i = 0; i < 500 && !FileExists(dir + "/locked"); ++i) usleep(20000);
  ASSERT_TRUE(FileExists(dir + "/locked")) << "the other program did not lock the port";

  // Refused locks count repeats, no errors, and print nothing; once the
  // other program lets go, a strip of this program's lines comes out.
  const size_t mark = Paper().size();
  int phase = 0;
  QString refusedErrors;
  size_t printedWhileRefused = 1;
  bool runningButtons = false;
  ClickWhile(
      "btnStartPrintWithLock",
      [&] {
        if (phase == 0) {
          if (Text("lblRepCount").toInt() < 3) return false;
          refusedErrors = Text("lblErrCount");
          printedWhileRefused = PaperSince(mark).size();
          runningButtons = page.btnStopPrintWithLock->isEnabled() &&
                           !page.btnStartPrintWithLock->isEnabled() &&
                           page.btnStartSpeedPrintTest->isEnabled();
          Screenshot("fmPrintTest_lock_refused");
          std::ofstream(dir + "/release") << 1;
          phase = 1;
          return false;
        }
        if (!Contains(Paper(), LockedLine(10, pid))) return false;
        Click("btnStopPrintWithLock");
        return true;
      },
      "btnStopPrintWithLock");
  EXPECT_EQ(refusedErrors, "0");
  EXPECT_EQ(printedWhileRefused, 0u);
  EXPECT_TRUE(runningButtons);
  EXPECT_EQ(velkor::testing::WaitChild(FServer.Holder), 0) << "the other program's unlock failed";
  FServer.Holder = -1;
  EXPECT_EQ(Text("lblErrCount"), "0");
  EXPECT_GE(Text("lblRepCount").toInt(), 4);
  EXPECT_EQ(Text("lblErrRate"), "0,00");
  const auto printed = PaperSince(mark);
  std::vector<std::string> strip{std::string(31, '-')};
  for (int k = 1; k <= 10; ++k) strip.push_back(LockedLine(k, pid));
  ASSERT_GE(printed.size(), strip.size());
  EXPECT_EQ(std::vector<std::string>(printed.begin(), printed.begin() + 11), strip);
  EXPECT_TRUE(page.btnStartPrintWithLock->isEnabled());
  EXPECT_FALSE(page.btnStopPrintWithLock->isEnabled());
  Screenshot("fmPrintTest_lock_stopped");

  // Another client of the server gets the port now: the page let it go.
  velkor::client::TVelkor other;
  AimAtServer(other, FServer.Port());
  const auto otherLocks = [&] {
    const int r = other.LockPort();
    if (r == 0) other.UnlockPort();
    return r;
  };
  EXPECT_EQ(otherLocks(), 0);

  // The test receipt holds the port and gives it back, also when a Check
  // ends it; the receipt then stays open on the device.
  AimAtServer(Driver(), FServer.Port());
  ShowPage<TfmTestReceipt>();
  Type("seSaleCount", "1");
  Type("seLineCount", "2");
  Device().Device().ClearReceived();
  Click("btnTestReceipt");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Count(0x85), 1);
  EXPECT_EQ(otherLocks(), 0);
  Refuse(kLine, kNoPaper);
  Click("btnTestReceipt");
  EXPECT_TRUE(Result().startsWith("(107) ")) << Result().toStdString();

  EXPECT_TRUE(Device().Device().State().cash.receiptOpen);
  EXPECT_EQ(otherLocks(), 0) << "the port stayed locked after the failed line";
  Restore(kLine);

  // A port another program holds ends the receipt before anything is sent.
  ASSERT_EQ(other.LockPort(), 0);
  Device().Device().ClearReceived();
  Click("btnTestReceipt");
  EXPECT_TRUE(Result().startsWith("(-18) ")) << Result().toStdString();
  EXPECT_TRUE(Device().Device().Received().empty());
  EXPECT_EQ(other.UnlockPort(), 0);
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
}  // namespace printtestpagestest
