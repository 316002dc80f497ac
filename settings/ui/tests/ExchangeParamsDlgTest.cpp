// The exchange-parameters dialog on real widgets over a real driver object
// and the emulator on a mapped pty: what each operation sends, what it
// shows, the order in which it lets the link go, and the driver's values it
// leaves behind.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowManager.h"
#include "settings/ui/fmuExchangeParams.h"
#include "settings/ui/tests/DriverObject.h"
#include "settings/ui/tests/PageTestSupport.h"

// Named: the folder's tests share one unity unit.
namespace exchangedlg {

using pagetest::Int;
using pagetest::Retype;
using pagetest::Str;
using velkor::emu::DeviceState;
using velkor::emu::Emulator;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TBoxRecorder;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

constexpr int kCom = 4;
constexpr int32_t kLinkTimeout = 500;
constexpr uint8_t kUSB = 2;
constexpr uint8_t kTCP = 0x80;

// The line as a user picks it from the closed list with the keyboard.
void Choose(QComboBox* Box, const char* Text) {
  const int target = Box->findText(QString::fromUtf8(Text));
  ASSERT_GE(target, 0) << Text;
  Box->setFocus();
  QTest::keyClick(Box, Qt::Key_Home);
  while (Box->currentIndex() < target) QTest::keyClick(Box, Qt::Key_Down);
}

void Click(QPushButton* Button) {
  QTest::mouseClick(Button, Qt::LeftButton);
}

std::string Utf8(const QString& Text) {
  return Text.toStdString();
}

class ExchangeParamsDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver);
    path = device.StartPty();
    linktest::MapCom(kCom, path);
    log = settingstest::UseEmulator(*driver, kCom);
    int32_t password = 0;
    driver->Get_Password(&password);
    velkor::emu::Put(pw, static_cast<uint32_t>(password), 4);
    dialog = std::make_unique<TfmExchangeParams>(nullptr, driver.Get());
    dialog->UpdatePage();
    dialog->show();
  }
  void TearDown() override { dialog.reset(); }

  // The commands the device got during Act.
  template <class F>
  std::vector<std::string> Sent(F Act) {
    device.Device().ClearReceived();
    Act();
    return device.Device().Received();
  }
  static bool Has(const std::vector<std::string>& Sent, const std::string& Command) {
    return std::find(Sent.begin(), Sent.end(), Command) != Sent.end();
  }
  std::string Command(uint8_t Code, const std::string& Data) {
    return std::string(1, static_cast<char>(Code)) + pw + Data;
  }

  // The link members the dialog called, in order, as the driver logs them
  // from Mark on.
  std::vector<std::string> LinkCalls(size_t Mark) {
    std::ifstream in(log, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> calls;
    std::istringstream lines(all.str().substr(std::min(Mark, all.str().size())));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (const char* call : {"LockPort", "UnlockPort", "Connect", "Disconnect"}) {
        const std::string tail = std::string(" TVelkor ") + call;
        if (line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
          calls.push_back(call);
      }
    }
    return calls;
  }
  size_t LogSize() {
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }
  // The last two link calls of the operation that began at Mark.
  std::vector<std::string> Closing(size_t Mark) {
    std::vector<std::string> calls = LinkCalls(Mark);
    if (calls.size() > 2) calls.erase(calls.begin(), calls.end() - 2);
    return calls;
  }

  bool ButtonsEnabled() {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (!b->isEnabled()) return false;
    return true;
  }

  Emulator device{2};
  std::string path;
  std::string log;
  std::string pw;
  ComPtr<IVelkor49> driver;
  std::unique_ptr<TfmExchangeParams> dialog;
  TBoxRecorder Boxes;
};

const std::vector<std::string> kDisconnectThenUnlock{"Disconnect", "UnlockPort"};
const std::vector<std::string> kUnlockThenDisconnect{"UnlockPort", "Disconnect"};

TEST_F(ExchangeParamsDlg, ReadsAndSetsAnInterfaceAndARefusalKeepsTheDriversValues) {
  TfmExchangeParams& d = *dialog;
  EXPECT_EQ(Utf8(d.windowTitle()), "Установка параметров обмена");
  EXPECT_EQ(Utf8(d.cbBaudRate->currentText()), "115200");
  EXPECT_EQ(Utf8(d.cbPortNumber->currentText()), "RS-232");
  EXPECT_EQ(Utf8(d.edtTimeout->text()), "500");
  EXPECT_EQ(Utf8(d.cbProtocolType->currentText()), "Протокол ККТ 2.0");
  // The USB interface at 19200 with a time-out code of 1650 ms.
  device.Device().WithState([](DeviceState& s) { s.exchangeParams[kUSB] = {3, 160}; });

  Choose(d.cbPortNumber, "USB");
  size_t mark = LogSize();
  std::vector<std::string> sent = Sent([&] { Click(d.btnReadExchangeParams); });
  EXPECT_TRUE(Has(sent, Command(0x15, std::string(1, kUSB)))) << sent.size();
  EXPECT_EQ(Utf8(d.edtResult->text()), "Результат: Успешно");
  EXPECT_EQ(Utf8(d.cbBaudRate->currentText()), "19200");
  EXPECT_EQ(Utf8(d.edtTimeout->text()), "1650");
  EXPECT_EQ(Utf8(d.cbPortNumber->currentText()), "USB");
  EXPECT_EQ(Closing(mark), kDisconnectThenUnlock);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), kLinkTimeout);
  EXPECT_TRUE(ButtonsEnabled());

  // USB, 115200, 1000 ms: code 06, time-out byte 9Ch.
  Choose(d.cbBaudRate, "115200");
  Retype(d.edtTimeout, "1000");
  mark = LogSize();
  sent = Sent([&] { Click(d.btnSetExchangeParams); });
  EXPECT_TRUE(Has(sent, Command(0x14, std::string("\x02\x06\x9C", 3)))) << sent.size();
  EXPECT_EQ(device.Device().State().exchangeParams.at(kUSB),
            (std::pair<uint8_t, uint8_t>{6, 0x9C}));
  EXPECT_EQ(Utf8(d.edtResult->text()), "Результат: Успешно");
  EXPECT_EQ(Closing(mark), kDisconnectThenUnlock);
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, *driver), 6);
  EXPECT_EQ(Int(&IVelkor49::Get_PortNumber, *driver), kUSB);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), kLinkTimeout);
  SaveScreenshot(d, "fmExchangeParams");

  // 999 ms is refused before anything is sent or written.
  Choose(d.cbBaudRate, "9600");
  Choose(d.cbPortNumber, "Bluetooth");
  Retype(d.edtTimeout, "999");
  sent = Sent([&] { Click(d.btnSetExchangeParams); });
  EXPECT_TRUE(sent.empty()) << sent.size();
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Некорректное значение таймаута (<1000)"});
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, *driver), 6);
  EXPECT_EQ(Int(&IVelkor49::Get_PortNumber, *driver), kUSB);
  EXPECT_TRUE(ButtonsEnabled());

  // A set the device refuses: the speed shown and the driver's values are
  // those from before the attempt.
  device.Device().SetHandler(0x14, [](const std::string& c, DeviceState&) {
    return velkor::emu::EmulatorDevice::Answer(c, 0x33);
  });
  Retype(d.edtTimeout, "2000");
  Retype(d.edtTCPPort, "4144");
  Click(d.btnSetExchangeParams);
  EXPECT_TRUE(d.edtResult->text().startsWith(QString::fromUtf8("Результат: Ошибка (51, ")))
      << Utf8(d.edtResult->text());
  EXPECT_EQ(Utf8(d.cbBaudRate->currentText()), "115200");
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, *driver), 6);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), kLinkTimeout);
  EXPECT_NE(Int(&IVelkor49::Get_TCPPort, *driver), 4144);
  EXPECT_EQ(Boxes.Texts.size(), 1u);
  EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(ExchangeParamsDlg, ChecksTheLinkAndSwitchesTheProtocol) {
  TfmExchangeParams& d = *dialog;
  // The check takes the dialog's values, the time-out checked first.
  std::vector<std::string> sent = Sent([&] { Click(d.btnCheckConnection); });
  EXPECT_TRUE(sent.empty()) << sent.size();
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Некорректное значение таймаута (<1000)"});
  Retype(d.edtTimeout, "1000");
  size_t mark = LogSize();
  Click(d.btnCheckConnection);
  const std::string serial = Str(&IVelkor49::Get_SerialNumber, *driver);
  EXPECT_FALSE(serial.empty());
  EXPECT_EQ(Utf8(d.edtResult->text()), "ККТ-ЭМУЛЯТОР № " + serial);
  EXPECT_EQ(Closing(mark), kUnlockThenDisconnect);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), kLinkTimeout);

  // A port another process holds: its result, and the link let go all the same.
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    mark = LogSize();
    sent = Sent([&] { Click(d.btnCheckConnection); });
    ::close(fd);
    EXPECT_EQ(Utf8(d.edtResult->text()),
              "Результат: Ошибка (-3, СOM порт занят другим приложением)");
    EXPECT_TRUE(sent.empty()) << sent.size();
    EXPECT_EQ(LinkCalls(mark).front(), "LockPort");
    EXPECT_EQ(Closing(mark), kUnlockThenDisconnect);
    EXPECT_TRUE(ButtonsEnabled());
  }

  // The switch to the standard protocol: the device follows the exchange
  // parameters it is given again, then answers in its new framing.
  const auto set = device.Device().GetHandler(0x14);
  device.Device().SetHandler(0x14, [&, set](const std::string& c, DeviceState& s) {
    const std::string answer = set(c, s);
    device.SetProtocol(1);
    return answer;
  });
  Choose(d.cbProtocolType, "Стандартный");
  mark = LogSize();
  Click(d.btnChangeProtocol);
  EXPECT_EQ(Utf8(d.edtResult->text()), "Результат: Успешно");
  EXPECT_EQ(Int(&IVelkor49::Get_ProtocolType, *driver), 0);
  EXPECT_EQ(Closing(mark), kDisconnectThenUnlock);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), kLinkTimeout);
  EXPECT_EQ(Boxes.Texts.size(), 1u);
}

TEST_F(ExchangeParamsDlg, TheTCPInterfaceTakesOnlyAPortChosenFromTheList) {
  TfmExchangeParams& d = *dialog;
  // Showing a stored TCP interface greys what TCP does not use.
  ASSERT_EQ(driver->Set_PortNumber(128), S_OK);
  d.UpdatePage();
  EXPECT_EQ(Utf8(d.cbPortNumber->currentText()), "TCP");
  EXPECT_FALSE(d.cbBaudRate->isEnabled());
  EXPECT_FALSE(d.edtTimeout->isEnabled());
  EXPECT_TRUE(d.edtTCPPort->isEnabled());
  Choose(d.cbPortNumber, "RS-232");
  Retype(d.edtTimeout, "1000");
  const auto enabled = [&] {
    return std::vector<bool>{d.cbBaudRate->isEnabled(), d.edtTimeout->isEnabled(),
                             d.edtTCPPort->isEnabled()};
  };
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false}));
  Choose(d.cbPortNumber, "TCP");
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));

  // The list of the ports a code carries; "Отмена" keeps the edit's port.
  Retype(d.edtTCPPort, "211");
  WhenModal("fmSelectTCPPortDlg", [](QWidget& w) {
    auto* list = w.findChild<QListWidget*>("lstPorts");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 256);
    EXPECT_EQ(Utf8(list->item(0)->text()), "48");
    EXPECT_EQ(Utf8(list->item(255)->text()), "61503");
    list->setCurrentItem(list->findItems("4144", Qt::MatchExactly).value(0));
    Click(w.findChild<QPushButton*>("btnCancel"));
  });
  Click(d.btnSelectPort);
  EXPECT_EQ(Utf8(d.edtTCPPort->text()), "4144");
  WhenModal("fmSelectTCPPortDlg", [](QWidget& w) {
    auto* list = w.findChild<QListWidget*>("lstPorts");
    list->setCurrentRow(3);
    Click(w.findChild<QPushButton*>("btnOk"));
  });
  Click(d.btnSelectPort);
  EXPECT_EQ(Utf8(d.edtTCPPort->text()), "4144");

  // Port 4144 goes as its code 10h with a zero time-out byte.
  std::vector<std::string> sent = Sent([&] { Click(d.btnSetExchangeParams); });
  EXPECT_TRUE(Has(sent, Command(0x14, std::string("\x80\x10\x00", 3)))) << sent.size();
  EXPECT_EQ(Utf8(d.edtResult->text()), "Результат: Успешно");
  EXPECT_EQ(Int(&IVelkor49::Get_TCPPort, *driver), 4144);
  EXPECT_EQ(device.Device().State().exchangeParams.at(kTCP).first, 0x10);

  // An interface the dialog does not know: no operation reaches the device.
  ASSERT_EQ(driver->Set_PortNumber(5), S_OK);
  ASSERT_EQ(driver->Set_Timeout(1000), S_OK);
  d.UpdatePage();
  EXPECT_EQ(d.cbPortNumber->currentIndex(), -1);
  sent = Sent([&] {
    for (QPushButton* b : {d.btnCheckConnection, d.btnReadExchangeParams, d.btnSetExchangeParams})
      Click(b);
  });
  EXPECT_TRUE(sent.empty()) << sent.size();
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>(3, "List index out of bounds (-1)"));
  EXPECT_TRUE(ButtonsEnabled());
}

// Under a real X server with a window manager the dialog, kept by its owner
// and shown again, stands centred over its owner by its frame, title bar
// included, at each showing alike. args: the display.
VELKOR_CHILD(ExchangeParamsOverItsOwner) {
  const velkor::ui::testing::TWindowManagerApplication app(args, "exchange");
  ComPtr<IVelkor49> driver = settingstest::MakeDriver();
  if (!driver) return 2;
  QWidget owner;
  owner.resize(700, 500);
  owner.show();
  if (!velkor::ui::testing::Framed(owner)) return 77;
  TfmExchangeParams dialog(&owner, driver.Get());
  QRect first;
  for (int showing = 0; showing < 2; ++showing) {
    dialog.show();
    if (!velkor::ui::testing::Framed(dialog)) return 77;
    const QPoint ownerCentre = velkor::ui::testing::LiveFrame(owner).center();
    const auto centred = [&] {
      const QPoint off = velkor::ui::testing::LiveFrame(dialog).center() - ownerCentre;
      return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
    };
    const bool placed = QTest::qWaitFor(centred, 5000);
    const QRect frame = velkor::ui::testing::LiveFrame(dialog);
    std::fprintf(stderr, "showing %d: frame %d,%d %dx%d, owner's centre %d,%d\n", showing + 1,
                 frame.x(), frame.y(), frame.width(), frame.height(), ownerCentre.x(),
                 ownerCentre.y());
    if (!placed) return 1;
    if (showing == 0) first = frame;
    if (frame != first) return 1;
    dialog.hide();
    QTest::qWait(50);
  }
  return 0;
}

TEST(ExchangeParamsFrame, ShownAgainItStandsCentredOverItsOwnerByItsFrame) {
  std::string skip;
  const int result = velkor::ui::testing::RunWithWindowManager("ExchangeParamsOverItsOwner", skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(result, 0);
}

}  // namespace exchangedlg
