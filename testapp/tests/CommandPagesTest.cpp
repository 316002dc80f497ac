// The pages "Команда", "VazuRovo" and "Тест" in the main window, driven as a
// user drives them against the emulator.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorDeviceSetup.h"
#include "testapp/fmuCommand.h"
#include "testapp/fmuTest.h"
#include "testapp/fmuVazuRovo.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace commandpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

constexpr uint8_t kNotSupported = 0x37;
// The driver prints a line with the font command.
constexpr uint16_t kPrintString = 0x2F;
constexpr uint16_t kCutCheck = 0x25;
constexpr uint16_t kGetCashReg = 0x1A;
constexpr uint16_t kOpenCheck = 0x8D;
constexpr uint16_t kCancelCheck = 0x88;
constexpr uint8_t kRefusal = 0x72;

class CommandPages : public velprobetest::TPumpedVelprobeTest {
 protected:
  // Before the device answers the Nth command of that code, Before runs;
  // from then on the device refuses it when Refuse is set.
  void OnNth(uint16_t Code, int N, std::function<void()> Before, bool Refuse) {
    EmulatorDevice& dev = Device().Device();
    EmulatorDevice::Handler normal = Normal(Code);
    auto seen = std::make_shared<std::atomic<int>>(0);
    dev.SetHandler(Code, [=](const std::string& c, DeviceState& s) {
      const int n = ++*seen;
      if (n == N && Before) Before();
      if (Refuse && n >= N) return EmulatorDevice::Answer(c, kRefusal);
      return normal(c, s);
    });
  }
};

TEST_F(CommandPages, RawCommandSurveyAndErrorText) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmCommand>();
  Screenshot("fmCommand");

  // The beep with its password, as typed; the answer frame comes back.
  EXPECT_EQ(Text("edtTxData"), "13 1E 00 00 00");
  Click("btnSend");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Text("edtRxData"), "13 00 1E");

  // Typed text that is no command gets the driver's own result, and the
  // answer edit repeats what was typed.
  for (const char* typed : {"1G 00", "", "zz"}) {
    SCOPED_TRACE(typed);
    Device().Device().ClearReceived();
    Type("edtTxData", typed);
    Click("btnSend");
    EXPECT_TRUE(Result().startsWith("(-")) << Result().toStdString();
    EXPECT_TRUE(Device().Device().Received().empty());
    EXPECT_TRUE(page.btnSend->isEnabled());
  }
  EXPECT_TRUE(TakeBoxes().empty());

  // A ping through the device: its result and time.
  Type("edtURL", "127.0.0.1");
  Click("TntBitBtn1");
  EXPECT_EQ(Driver().Get_URL(), "127.0.0.1");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Text("edtPingResult"), QString::number(Driver().Get_PingResult()));
  EXPECT_EQ(Text("edtPingTime"), QString::number(static_cast<uint32_t>(Driver().Get_PingTime())));
  EXPECT_TRUE(TakeBoxes().empty());

  // The survey lists exactly the codes the device refuses as unknown, and
  // never sends the technological reset.
  Device().Device().ClearReceived();
  Click("btnSupportedCommands");
  EXPECT_TRUE(page.btnSupportedCommands->isEnabled());
  EXPECT_TRUE(Find<QListWidget>("ListBox")->isEnabled());
  // The driver asks the device for the text of each refusal (6Bh) between
  // the codes: the survey's own codes are those in ascending order.
  const auto received = Device().Device().Received();
  QStringList expected{"Неподдерживаемые команды"};
  EmulatorDevice mirror;
  int next = 0;
  for (const std::string& c : received) {
    const std::string answer = mirror.Execute(c);
    if (c.size() == 1) {
      EXPECT_NE(static_cast<uint8_t>(c[0]), 0x16);
    }
    if (c.size() != 1 || static_cast<uint8_t>(c[0]) != next) continue;
    if (answer.size() >= 2 && static_cast<uint8_t>(answer[1]) == kNotSupported)
      expected << QString::asprintf("%.2X", next);
    next += next == 0x15 ? 2 : 1;
  }
  EXPECT_EQ(next, 0x100);
  EXPECT_GT(expected.size(), 2);
  EXPECT_EQ(page.memOut->toPlainText(), expected.join('\n'));
  Screenshot("fmCommand_survey");

  // A device that falls silent at 05h: the driver's failure in its 32-bit
  // hexadecimal form ends the survey.
  // A short wait for answers, as an engineer sets it for a quick survey.
  Driver().Set_UseCommandTimeout(VARIANT_TRUE);
  Driver().Set_CommandTimeout(200);
  Driver().Set_CommandRetryCount(1);
  velkor::emu::Emulator& emu = Device();
  Device().Device().SetHandler(0x05, [&emu](const std::string&, DeviceState&) {
    emu.StopAnswering(true);
    return std::string();
  });
  Click("btnSupportedCommands");
  const QStringList lines = page.memOut->toPlainText().split('\n');
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.back().contains(QRegularExpression("^Error: FFFFFF[0-9A-F]{2}$")))
      << lines.back().toStdString();
  EXPECT_EQ(lines.front(), "Неподдерживаемые команды");
  for (const QString& l : lines.mid(1, lines.size() - 2)) EXPECT_LT(l.toInt(nullptr, 16), 5);
  Screenshot("fmCommand_survey_failed");
  EXPECT_TRUE(TakeBoxes().empty());

  // The device's text of an error code; one it does not describe leaves
  // the last text in the edit.
  Device().StopAnswering(false);
  Device().Device().WithState([](DeviceState& s) { s.lastDescribedError = 0x50; });
  auto& vazu = ShowPage<TfmVazuRovo>();
  EXPECT_EQ(vazu.edtErrorCode->minimum(), std::numeric_limits<int>::min());
  Type("edtErrorCode", "55");
  Click("btnOpenDrawer");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Text("edtErrorDescription"), "Команда не поддерживается в данной реализации ФР");
  Type("edtErrorCode", "96");
  Click("btnOpenDrawer");
  EXPECT_NE(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Text("edtErrorDescription"), "Команда не поддерживается в данной реализации ФР");
  Screenshot("fmVazuRovo");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(CommandPages, EnduranceLoopRunsStopsAndEnds) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmTest>();
  auto* list = Find<QListWidget>("ListBox");
  const auto idle = [&] {
    return page.btnStart->isEnabled() && !page.btnStop->isEnabled() && !page.Timer->isActive() &&
           list->isEnabled() && !page.Running();
  };
  ASSERT_TRUE(idle());
  EXPECT_EQ(Text("edtCount"), "10");
  Screenshot("fmTest");

  // Two whole cycles, then the run ends by itself.
  Type("edtCount", "2");
  Click("btnStart");
  EXPECT_FALSE(list->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(Text("lblRepCount"), "2");
  EXPECT_EQ(Text("lblErrorCount"), "0");
  EXPECT_EQ(Text("lblError"), "");
  EXPECT_EQ(Count(kPrintString), 20);
  // The letters the device's font has: bytes C0h to D3h of its code page,
  // never a "?" for a character it lacks.
  size_t letters = 0;
  for (const std::string& c : CommandsOf(kPrintString)) {
    for (size_t i = 7; i < c.size(); ++i) {
      const auto b = static_cast<uint8_t>(c[i]);
      if (b == 0 || b == ' ') continue;  // the padding
      EXPECT_TRUE(b >= 0xC0 && b <= 0xD3) << std::hex << int(b);
      ++letters;
    }
  }
  EXPECT_GT(letters, 0u);
  EXPECT_EQ(Count(kCutCheck), 2);
  EXPECT_EQ(Count(kGetCashReg), 32);
  EXPECT_EQ(Count(kOpenCheck), 2);
  EXPECT_EQ(Count(kCancelCheck), 2);
  EXPECT_FALSE(Driver().Get_Connected());

  // Stop on error, the print refused in cycle 3: the run ends there with
  // the code and the driver's text.
  Device().Device().ClearReceived();
  OnNth(kPrintString, 21, {}, true);
  Type("edtCount", "5");
  Click("chkStopOnError");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(Text("lblRepCount"), "3");
  EXPECT_EQ(Text("lblErrorCount"), "1");
  EXPECT_EQ(Count(kPrintString), 21);
  EXPECT_EQ(Count(kCancelCheck), 2);
  const QString error = Text("lblError");
  EXPECT_TRUE(error.startsWith("Ошибка: 114, ")) << error.toStdString();
  EXPECT_GT(error.size(), QString("Ошибка: 114, ").size());
  Screenshot("fmTest_stopped_on_error");

  // Without stop on error the failures are counted and the run goes on.
  Click("chkStopOnError");
  OnNth(kPrintString, 1, {}, true);
  Type("edtCount", "1");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  EXPECT_EQ(Text("lblRepCount"), "1");
  EXPECT_EQ(Text("lblErrorCount"), "10");
  EXPECT_EQ(Text("lblError"), "");

  // "Прервать" while the third line prints: the cycle still cuts, skips
  // the registers and opens a receipt, but does not cancel it.
  Device().Device().ClearReceived();
  OnNth(
      kPrintString, 3,
      [&] { QMetaObject::invokeMethod(page.btnStop, "click", Qt::BlockingQueuedConnection); },
      false);
  Type("edtCount", "0");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Running(); }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(Count(kPrintString), 3);
  EXPECT_EQ(Count(kCutCheck), 1);
  EXPECT_EQ(Count(kGetCashReg), 0);
  EXPECT_EQ(Count(kOpenCheck), 1);
  EXPECT_EQ(Count(kCancelCheck), 0);
  EXPECT_EQ(Text("lblRepCount"), "1");
  Device().Device().Execute(std::string("\x88\x1E\0\0\0", 5));
  EXPECT_TRUE(TakeBoxes().empty());

  // A count that is no number starts nothing.
  Type("edtCount", "десять");
  Click("btnStart");
  EXPECT_TRUE(idle());
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "'десять' is not a valid integer value");

  // Closing the window mid-run ends cleanly; the next window is not locked.
  Type("edtCount", "0");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return Text("lblRepCount").toInt() > 0; }));
  Screenshot("fmTest_running");
  CloseMain();
  StartMain();
  EXPECT_TRUE(Find<QListWidget>("ListBox")->isEnabled());
  EXPECT_FALSE(ShowPage<TfmTest>().Running());
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
}  // namespace commandpagestest
