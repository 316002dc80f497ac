// The driver's settings window end to end: the driver and the dialog library
// registered in the test's root, ShowProperties called through IDispatch, the
// emulator on a mapped pty, the page worked as a user would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "emulator/Emulator.h"
#include "foundation/VersionInfo.h"
#include "library/ui/tests/LibraryUiTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/LateBound.h"
#include "platform/com/RemoteClient.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/testing/BlockedHives.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/EnglishTexts.h"
#include "platform/ui/testing/UiTesting.h"
#include "server/tests/VelhostProcess.h"
#include "settings/ui/tests/DriverObject.h"

namespace propertypagetest {

using velkor::emu::DeviceState;
using velkor::emu::Emulator;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TBoxAnswerer;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TypeText;
using velkor::ui::testing::WhenModal;

QString U(const char* S) {
  return QString::fromUtf8(S);
}

constexpr int kCom = 9;
constexpr uint8_t kFNTable = 18;
constexpr uint8_t kZoneField = 25;

// Replaces the edit's text as a user does: select all, delete, type.
void Retype(QLineEdit* Edit, const QString& Text) {
  Edit->setFocus();
  Edit->selectAll();
  QTest::keyClick(Edit, Qt::Key_Delete);
  TypeText(Edit, Text);
}

// The driver's stored connection type and zone are args[0] and args[1].
VELKOR_CHILD(StoredConnection) {
  ComPtr<IVelkor49> driver = settingstest::MakeDriver();
  if (!driver) return 2;
  int32_t type = -1, zone = -2;
  driver->Get_ConnectionType(&type);
  driver->Get_TimeZoneAutoSetupValue(&zone);
  return type == std::stoi(args.at(0)) && zone == std::stoi(args.at(1)) ? 0 : 1;
}

// The driver's stored time-out is args[0].
VELKOR_CHILD(StoredTimeout) {
  ComPtr<IVelkor49> driver = settingstest::MakeDriver();
  if (!driver) return 2;
  int32_t timeout = -1;
  driver->Get_Timeout(&timeout);
  return timeout == std::stoi(args.at(0)) ? 0 : 1;
}

class PropertyPage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    ASSERT_TRUE(libraryuitest::RegisteredDriver(disp, driver));
    linktest::MapCom(kCom, path = emu.StartPty());
    log = settingstest::UseEmulator(*driver, kCom);
    host = std::make_unique<QWidget>();
    host->setObjectName("host");
    host->setGeometry(60, 40, 300, 200);
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get(), 5000));
  }

  // ShowProperties through IDispatch with Act run on the frame; the OFD
  // exchange is back as it was afterwards.
  int32_t Show(const std::function<void(QWidget&)>& Act) {
    bool acted = false;
    WhenModal("fmPropertyFrame", [&](QWidget& f) {
      Act(f);
      acted = true;
    });
    VARIANT_BOOL before = VARIANT_FALSE, after = 5;
    driver->Get_OFDExchangeSuspended(&before);
    velkor::com::TLateBound object(disp);
    const auto res = static_cast<int32_t>(object.Call("ShowProperties").AsInt64());
    driver->Get_OFDExchangeSuspended(&after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(acted);
    return res;
  }

  template <class T = QWidget>
  static T& C(QWidget& F, const char* Name) {
    T* c = F.findChild<T*>(Name);
    if (c == nullptr) throw std::runtime_error(std::string("no control ") + Name);
    return *c;
  }
  static void Click(QWidget& F, const char* Name) {
    QTest::mouseClick(&C<QPushButton>(F, Name), Qt::LeftButton);
  }
  static void Choose(QComboBox& Box, int Index) {
    Box.setCurrentIndex(Index);
    Q_EMIT Box.activated(Index);
  }
  static QString Result(QWidget& F) { return C<QLineEdit>(F, "edtResult").text(); }
  QString LastBox() const { return boxes.Boxes.empty() ? QString() : boxes.Boxes.back().Text; }

  int32_t Int(HRESULT (IVelkor49::*Get)(int32_t*)) {
    int32_t v = -12345;
    (driver.Get()->*Get)(&v);
    return v;
  }
  // The commands of Code the device received, whole.
  std::vector<std::string> Sent(uint8_t Code) {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received())
      if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) out.push_back(c);
    return out;
  }
  std::string LogText() const {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Emulator emu{2};
  std::string path;
  std::unique_ptr<QWidget> host;
  ComPtr<IDispatch> disp;
  ComPtr<IVelkor49> driver;
  std::string log;
  TBoxAnswerer boxes;
};

// The title, the password edits, Apply and its refusal, Cancel.
TEST_F(PropertyPage, TitledPasswordsMaskedDigitsOnlyAWrongNumberRefusedCancelWritesNothing) {
  ASSERT_EQ(driver->Set_Password(30), S_OK);
  const QString title =
      U("Корват: Ostvel v") + QString::fromStdString(ModuleVersion().ToString()) + " 64-bit";
  EXPECT_EQ(Show([&](QWidget& f) {
              EXPECT_EQ(f.windowTitle(), title);
              auto& pw = C<QLineEdit>(f, "edtPassword");
              auto& admin = C<QLineEdit>(f, "edtSysAdminPassword");
              EXPECT_EQ(pw.echoMode(), QLineEdit::Password);
              EXPECT_EQ(admin.echoMode(), QLineEdit::Password);
              EXPECT_EQ(pw.text(), "30");
              QPushButton& apply = C<QPushButton>(f, "btnApply");
              EXPECT_FALSE(apply.isEnabled());
              SaveScreenshot(f, "fmPropertyFrame_0");

              // A letter is dropped and changes nothing.
              pw.setFocus();
              pw.end(false);
              TypeText(&pw, "x");
              EXPECT_EQ(pw.text(), "30");
              EXPECT_FALSE(apply.isEnabled());

              Retype(&pw, "9999999999");
              ASSERT_TRUE(apply.isEnabled());
              admin.setFocus();
              QTest::mouseClick(&apply, Qt::LeftButton);
              ASSERT_EQ(boxes.Boxes.size(), 1u);
              EXPECT_EQ(LastBox(), U("Неверное значение поля 'Пароль'.\r\n\"9999999999\" не "
                                     "является целым числом."));
              EXPECT_EQ(boxes.Boxes.back().Caption, "Ostvel");
              EXPECT_EQ(f.focusWidget(), &pw);
              EXPECT_TRUE(f.isVisible());

              // A password typed in goes nowhere but into the driver.
              Retype(&pw, "4711");
              Retype(&admin, "8642");
              QTest::mouseClick(&apply, Qt::LeftButton);
              EXPECT_EQ(boxes.Boxes.size(), 1u);
              EXPECT_EQ(Int(&IVelkor49::Get_Password), 4711);
              Retype(&pw, "5822");
              Click(f, "btnCancel");
            }),
            0);
  EXPECT_EQ(Int(&IVelkor49::Get_Password), 4711);
  const std::string text = LogText();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("4711"), std::string::npos);
  EXPECT_EQ(text.find("5822"), std::string::npos);
  EXPECT_EQ(Int(&IVelkor49::Get_SysAdminPassword), 8642);
  EXPECT_EQ(text.find("8642"), std::string::npos);
}

// ctrl+a and a value typed over the time-out replace it; OK stores what the
// edit shows, and a new process reads it.
TEST_F(PropertyPage, ATimeoutTypedOverASelectionIsWhatOKStores) {
  ASSERT_EQ(driver->Set_ConnectionType(0), S_OK);
  ASSERT_EQ(driver->Set_Timeout(3000), S_OK);
  EXPECT_EQ(Show([&](QWidget& f) {
              auto& timeout = C<QLineEdit>(f, "edtTimeout");
              EXPECT_EQ(timeout.text().toStdString(), "3000");
              timeout.setFocus();
              QTest::keyClick(&timeout, Qt::Key_A, Qt::ControlModifier);
              TypeText(&timeout, "-5");
              EXPECT_EQ(timeout.text().toStdString(), "5");
              Click(f, "btnOK");
            }),
            0);
  EXPECT_TRUE(boxes.Boxes.empty()) << LastBox().toStdString();
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout), 5);
  EXPECT_EQ(velkor::testing::RunChild("StoredTimeout", {"5"}), 0);
}

// A time-out typed and not yet confirmed outlasts "Дополнит. параметры...",
// closed by its OK or by Escape, and is what the frame's OK stores.
TEST_F(PropertyPage, ATimeoutTypedBeforeTheAdditionalSettingsOutlastsThem) {
  ASSERT_EQ(driver->Set_ConnectionType(0), S_OK);
  ASSERT_EQ(driver->Set_Timeout(3000), S_OK);
  EXPECT_EQ(Show([&](QWidget& f) {
              auto& timeout = C<QLineEdit>(f, "edtTimeout");
              const std::pair<const char*, std::function<void(QWidget&)>> closes[] = {
                  {"5555", [](QWidget& d) { Click(d, "btnOK"); }},
                  {"4444", [](QWidget& d) { velkor::ui::testing::TypeKey(d, Qt::Key_Escape); }},
              };
              for (const auto& [typed, close] : closes) {
                SCOPED_TRACE(typed);
                Retype(&timeout, typed);
                bool shown = false;
                WhenModal("fmParams", [&, close = close](QWidget& d) {
                  shown = true;
                  close(d);
                });
                Click(f, "btnExtended");
                EXPECT_TRUE(shown);
                EXPECT_EQ(timeout.text().toStdString(), typed);
              }
              Click(f, "btnOK");
            }),
            0);
  EXPECT_TRUE(boxes.Boxes.empty()) << LastBox().toStdString();
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout), 4444);
  EXPECT_EQ(velkor::testing::RunChild("StoredTimeout", {"4444"}), 0);
}

// The wheel over an unfocused "Подключение" or "Протокол обмена" changes
// neither, so Отмена leaves the driver's values as they were.
TEST_F(PropertyPage, TheWheelOverAnUnfocusedDropDownChangesNothing) {
  const int32_t protocol = Int(&IVelkor49::Get_ProtocolType);
  const int32_t connection = Int(&IVelkor49::Get_ConnectionType);
  EXPECT_EQ(Show([&](QWidget& f) {
              for (const char* name : {"cbProtocolType", "cbConnectionType"}) {
                SCOPED_TRACE(name);
                auto& combo = C<QComboBox>(f, name);
                C<QLineEdit>(f, "edtPassword").setFocus();
                const int index = combo.currentIndex();
                for (int delta : {-120, 120, -120}) velkor::ui::testing::RealWheel(&combo, delta);
                EXPECT_EQ(combo.currentIndex(), index);
                EXPECT_FALSE(combo.hasFocus());
              }
              Click(f, "btnCancel");
            }),
            0);
  EXPECT_EQ(Int(&IVelkor49::Get_ProtocolType), protocol);
  EXPECT_EQ(Int(&IVelkor49::Get_ConnectionType), connection);
}

// "Проверка связи" over the device: its name and zone, a busy port, firmware
// without the zone field; the zone written from the computer's clock.
TEST_F(PropertyPage, CheckConnectionShowsDeviceAndZoneAndTheZoneIsWrittenFromTheClock) {
  ASSERT_EQ(setenv("TZ", "Asia/Yekaterinburg", 1), 0);
  tzset();
  ASSERT_EQ(driver->Set_TimeZoneAutoSetupValue(-1), S_OK);
  EXPECT_EQ(
      Show([&](QWidget& f) {
        auto& label = C<QLabel>(f, "lblCurrentTimeZone");
        auto& setZone = C<QPushButton>(f, "btnSetTimeZone");
        EXPECT_FALSE(label.isVisible());
        EXPECT_FALSE(setZone.isEnabled());
        EXPECT_EQ(C<QComboBox>(f, "cbTimeZone").currentIndex(), 0);
        EXPECT_EQ(C<QComboBox>(f, "cbTimeZone").itemText(0),
                  U("(Авто) - Часовая зона из ОС (МСК+2)"));

        Click(f, "btnConnect");
        EXPECT_EQ(Result(f), U("ККТ-ЭМУЛЯТОР № 0012345678"));
        EXPECT_TRUE(label.isVisible());
        EXPECT_EQ(label.text(), U("Текущ. часов. зона в ККТ: 2. (МСК)"));
        EXPECT_TRUE(setZone.isEnabled());
        EXPECT_TRUE(C<QPushButton>(f, "btnConnect").isEnabled());

        emu.Device().ClearReceived();
        Click(f, "btnSetTimeZone");
        EXPECT_EQ(LastBox(), U("Настройки часовой зоны успешно записаны"));
        const auto received = emu.Device().Received();
        int tableAt = -1, fieldAt = -1, writeAt = -1;
        for (int i = 0; i < static_cast<int>(received.size()); ++i) {
          const std::string& c = received[i];
          const auto code = static_cast<uint8_t>(c[0]);
          if (code == 0x2D && c.size() >= 6 && c[5] == kFNTable && tableAt < 0) tableAt = i;
          if (code == 0x2E && c.size() >= 7 && c.substr(5, 2) == "\x12\x19" && fieldAt < 0)
            fieldAt = i;
          if (code == 0x1E) {
            writeAt = i;
            EXPECT_EQ(c.substr(5), std::string("\x12\x01\x00\x19\x04", 5));
          }
        }
        EXPECT_GE(tableAt, 0);
        EXPECT_GT(fieldAt, tableAt);
        EXPECT_GT(writeAt, fieldAt);
        EXPECT_EQ(label.text(), U("Текущ. часов. зона в ККТ: 4. (МСК+2)"));

        // A port another holder keeps.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        Click(f, "btnConnect");
        EXPECT_EQ(Result(f), U("-3: СOM порт занят другим приложением"));
        ::close(fd);
        // Unlocked and disconnected all the same: the next check gets the port.
        Click(f, "btnConnect");
        EXPECT_EQ(Result(f), U("ККТ-ЭМУЛЯТОР № 0012345678"));

        // A field 25 kept in reserve: the button refuses.
        emu.Device().WithState([](DeviceState& s) {
          s.fields[{kFNTable, kZoneField}].name = "ЗАРЕЗЕРВИРОВАНО";
        });
        emu.Device().ClearReceived();
        Click(f, "btnSetTimeZone");
        EXPECT_EQ(LastBox(), U("Прошивка ККТ не поддерживает установку часовой зоны\r\n"
                               "Обновите прошивку ККТ"));
        EXPECT_TRUE(Sent(0x1E).empty());
        // Firmware without the field.
        emu.Device().WithState([](DeviceState& s) { s.fields.erase({kFNTable, kZoneField}); });
        Click(f, "btnConnect");
        EXPECT_EQ(label.text(), U("Уст. часов. зоны не поддерж. прошивкой"));
        EXPECT_TRUE(label.isVisible());
        EXPECT_FALSE(setZone.isEnabled());
        SaveScreenshot(f, "fmPropertyPage_noZone");
        Click(f, "btnOK");
      }),
      0);
}

// The same check through the sharing server, by TCP and by DCOM.
TEST_F(PropertyPage, CheckConnectionThroughTheSharingServerByTCPAndDCOM) {
  const int port = linktest::FreeTcpPort();
  velhosttest::TVelhostProcess server;
  server.Start({"-t" + std::to_string(port)});
  ASSERT_TRUE(
      velhosttest::TVelhostProcess::WaitEndpoint(velkor::com::LocalEndpointPath("velhost")));
  // DCOM creates the server's class as a local server; the one running answers.
  TRegistry reg(HKEY_CURRENT_USER);
  reg.OpenKey("Software\\Classes\\CLSID\\{60383B93-C2C1-40B3-98CC-FE2E188FC544}\\LocalServer32",
              true);
  reg.WriteString("", VELKOR_VELHOST);
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(driver->Set_ConnectionType(type), S_OK);
    ASSERT_EQ(driver->Set_UseIPAddress(type == 1 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(driver->Set_IPAddress("127.0.0.1"), S_OK);
    ASSERT_EQ(driver->Set_ComputerName(""), S_OK);
    ASSERT_EQ(driver->Set_TCPPort(port), S_OK);
    EXPECT_EQ(Show([&](QWidget& f) {
                EXPECT_EQ(C<QComboBox>(f, "cbConnectionType").currentData().toInt(), type);
                Click(f, "btnConnect");
                EXPECT_EQ(Result(f), U("ККТ-ЭМУЛЯТОР № 0012345678"));
                EXPECT_EQ(C<QLabel>(f, "lblCurrentTimeZone").text(),
                          U("Текущ. часов. зона в ККТ: 2. (МСК)"));
                Click(f, "btnOK");
              }),
              0);
  }
  EXPECT_EQ(server.Stop(), 0);
}

// What the page shows of stored values, and what every refresh saves: a new
// object reads it.
TEST_F(PropertyPage, StoredValuesAreShownNormalisedAndSavedAtEveryRefresh) {
  struct TCase {
    int32_t Type, Zone;
    int ShownType, ShownZone;
    int32_t SavedType, SavedZone;
    bool Find;
  };
  const TCase cases[] = {{3, -1, 0, 0, 0, -1, true},  {0, 0, 0, 0, 0, -1, true},
                         {7, 12, 3, 0, 7, -1, false}, {6, 5, 4, 5, 6, 5, true},
                         {1, 11, 1, 11, 1, 11, true}, {2, 1, 2, 1, 2, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type);
    ASSERT_EQ(driver->Set_ConnectionType(c.Type), S_OK);
    ASSERT_EQ(driver->Set_TimeZoneAutoSetupValue(c.Zone), S_OK);
    ASSERT_EQ(driver->Set_TimeZoneAutoSetup(c.Type % 2), S_OK);
    EXPECT_EQ(Show([&](QWidget& f) {
                auto& type = C<QComboBox>(f, "cbConnectionType");
                EXPECT_EQ(type.currentIndex(), c.ShownType);
                EXPECT_EQ(C<QComboBox>(f, "cbTimeZone").currentIndex(), c.ShownZone);
                EXPECT_EQ(C<QCheckBox>(f, "chkSetTimeZoneOnOpenSession").isChecked(),
                          c.Type % 2 != 0);
                EXPECT_EQ(C<QPushButton>(f, "btnFind").isEnabled(), c.Find);
                EXPECT_TRUE(C<QPushButton>(f, "btnSetExchangeParams").isEnabled());
                if (c.Type == 3) {
                  QStringList items;
                  for (int i = 0; i < type.count(); ++i) items << type.itemText(i);
                  EXPECT_EQ(items, QStringList({U("Локально"), U("TCP (сервер ККТ)"),
                                                U("DCOM (сервер ККТ)"), "PPP", U("TCP сокет")}));
                }
                if (c.Type != 3)
                  SaveScreenshot(f, "fmPropertyFrame_" + std::to_string(c.SavedType));
                Click(f, "btnCancel");
              }),
              0);
    // Saved on opening, though the frame was cancelled: a new process reads it.
    EXPECT_EQ(velkor::testing::RunChild("StoredConnection",
                                        {std::to_string(c.SavedType), std::to_string(c.SavedZone)}),
              0);
  }
}

// The buttons that open the driver's other dialogs, owned by the frame.
TEST_F(PropertyPage, TablesAdditionalSettingsAndAboutOpenOverTheFrame) {
  EXPECT_EQ(Show([&](QWidget& f) {
              bool tables = false, params = false, about = false;
              WhenModal("fmTables", [&](QWidget& d) {
                EXPECT_EQ(d.parentWidget() ? d.parentWidget()->window() : nullptr, &f);
                tables = true;
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnShowTable");
              EXPECT_TRUE(tables);
              EXPECT_TRUE(Result(f).startsWith("0: "));

              WhenModal("fmParams", [&](QWidget& d) {
                EXPECT_EQ(d.parentWidget() ? d.parentWidget()->window() : nullptr, &f);
                // The driver's values the dialog's OK saves come back to the page.
                driver->Set_Password(2468);
                driver->Set_TimeZoneAutoSetupValue(7);
                params = true;
                Click(d, "btnOK");
              });
              Click(f, "btnExtended");
              EXPECT_TRUE(params);
              EXPECT_EQ(C<QLineEdit>(f, "edtPassword").text(), "2468");
              EXPECT_EQ(C<QComboBox>(f, "cbTimeZone").currentIndex(), 7);

              WhenModal("fmAboutKorvath", [&](QWidget& d) {
                about = true;
                const QString memo = d.findChild<QPlainTextEdit*>("memVersion") != nullptr
                                         ? d.findChild<QPlainTextEdit*>("memVersion")->toPlainText()
                                         : QString();
                EXPECT_TRUE(memo.contains(U("Версия драйвера: ") +
                                          QString::fromStdString(ModuleVersion().ToString()) +
                                          " (64-bit)"))
                    << memo.toStdString();
                EXPECT_TRUE(memo.contains(U("Версия сервера : недоступна")));
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnAbout");
              EXPECT_TRUE(about);
              Click(f, "btnCancel");
            }),
            0);
}

// The buttons of the connection's own dialogs: the logical devices, the
// search by the connection type, the exchange parameters and the service.
TEST_F(PropertyPage, DevicesSearchExchangeAndServiceOpenAndThePageFollowsThem) {
  EXPECT_EQ(Show([&](QWidget& f) {
              auto& devices = C<QComboBox>(f, "cbDevices");
              EXPECT_EQ(devices.count(), 1);
              EXPECT_FALSE(devices.isEnabled());
              bool opened = false;
              WhenModal("fmLogicDevice", [&](QWidget& d) {
                Click(d, "btnAdd");
                opened = true;
                Click(d, "btnClose");
              });
              Click(f, "btnDevices");
              ASSERT_TRUE(opened);
              ASSERT_EQ(devices.count(), 2);
              EXPECT_TRUE(devices.isEnabled());
              EXPECT_EQ(devices.currentIndex(), Int(&IVelkor49::Get_LDIndex));
              EXPECT_EQ(devices.currentText().left(3),
                        U("№ ") + QString::number(Int(&IVelkor49::Get_LDNumber)));

              // Back to the first device: it is the active one, the page shows it.
              const int32_t added = Int(&IVelkor49::Get_LDNumber);
              Choose(devices, 1 - devices.currentIndex());
              EXPECT_NE(Int(&IVelkor49::Get_LDNumber), added);
              EXPECT_EQ(devices.currentIndex(), Int(&IVelkor49::Get_LDIndex));

              // The exchange dialog's time-out never outlives it.
              const int32_t timeout = Int(&IVelkor49::Get_Timeout);
              opened = false;
              WhenModal("fmExchangeParams", [&](QWidget& d) {
                driver->Set_Timeout(7777);
                opened = true;
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnSetExchangeParams");
              EXPECT_TRUE(opened);
              EXPECT_EQ(Int(&IVelkor49::Get_Timeout), timeout);

              opened = false;
              WhenModal("fmService", [&](QWidget& d) {
                opened = true;
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnService");
              EXPECT_TRUE(opened);

              opened = false;
              WhenModal("fmDeviceSearch", [&](QWidget& d) {
                opened = true;
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnFind");
              EXPECT_TRUE(opened);

              // The TCP socket searches the network; PPP has no search.
              auto& type = C<QComboBox>(f, "cbConnectionType");
              Choose(type, type.findData(6));
              opened = false;
              WhenModal("fmDeviceSearchTCP", [&](QWidget& d) {
                opened = true;
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnFind");
              EXPECT_TRUE(opened);
              Choose(type, type.findData(7));
              EXPECT_FALSE(C<QPushButton>(f, "btnFind").isEnabled());
              EXPECT_TRUE(C<QPushButton>(f, "btnSetExchangeParams").isEnabled());
              EXPECT_TRUE(boxes.Boxes.empty()) << LastBox().toStdString();
              Click(f, "btnCancel");
            }),
            0);
}

// The page's refresh saves the settings: a store that cannot be written
// opens nothing, and the result and the log say why: the save's own code and
// text, never a connection error.
TEST_F(PropertyPage, AStoreThatCannotBeWrittenIsTheResultsReason) {
  std::string reason;
  int32_t saved = 0, res = 0;
  {
    velkor::testing::TBlockedHives blocked({"config"});
    driver->SaveParams(&saved);
    ASSERT_NE(saved, 0);
    driver->Get_ResultCodeDescription(&reason);
    velkor::com::TLateBound object(disp);
    res = static_cast<int32_t>(object.Call("ShowProperties").AsInt64());
  }
  std::string description;
  driver->Get_ResultCodeDescription(&description);
  EXPECT_EQ(saved, -8);
  EXPECT_EQ(reason.rfind("Ошибка записи параметров: ", 0), 0u) << reason;
  EXPECT_EQ(res, saved);
  EXPECT_EQ(description, reason);
  EXPECT_EQ(description.find("Catastrophic"), std::string::npos) << description;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(description), std::string::npos);
}

// While a dialog of the page is open, the page's buttons are off; the
// connection-type list shows no hint.
TEST_F(PropertyPage, TheButtonsAreOffWhileTheExchangeServiceAndAboutDialogsRun) {
  EXPECT_EQ(Show([&](QWidget& f) {
              EXPECT_TRUE(C<QComboBox>(f, "cbConnectionType").toolTip().isEmpty());
              struct Case {
                const char* button;
                const char* dialog;
              };
              const Case cases[] = {{"btnSetExchangeParams", "fmExchangeParams"},
                                    {"btnService", "fmService"},
                                    {"btnAbout", "fmAboutKorvath"}};
              for (const Case& c : cases) {
                SCOPED_TRACE(c.button);
                bool off = false;
                WhenModal(c.dialog, [&](QWidget& d) {
                  off = !C<QPushButton>(f, "btnConnect").isEnabled() &&
                        !C<QPushButton>(f, c.button).isEnabled();
                  static_cast<QDialog&>(d).reject();
                });
                Click(f, c.button);
                EXPECT_TRUE(off);
                EXPECT_TRUE(C<QPushButton>(f, "btnConnect").isEnabled());
              }
              Click(f, "btnCancel");
            }),
            0);
}

// The frame's dialogs open centred over the frame; the service dialog, wider
// than the frame, centred on the screen, never pushed against its edge by a
// frame near the screen's left edge.
TEST_F(PropertyPage, TheFramesDialogsOpenCentredOverTheFrameOrTheScreen) {
  QStringList misplaced;
  EXPECT_EQ(Show([&](QWidget& f) {
              f.move(20, f.y());
              const std::pair<const char*, const char*> dialogs[] = {
                  {"btnSetExchangeParams", "fmExchangeParams"},
                  {"btnService", "fmService"},
                  {"btnAbout", "fmAboutKorvath"}};
              for (const auto& [button, dialog] : dialogs) {
                WhenModal(dialog, [&, name = dialog](QWidget& d) {
                  const QRect area = d.screen()->availableGeometry();
                  QRect over(QPoint(0, 0), d.frameGeometry().size());
                  over.moveCenter(f.frameGeometry().center());
                  const QPoint centre = d.frameGeometry().center();
                  // Qt's own placement allows for frames it guesses.
                  const bool onScreen = std::string_view(name) == "fmService";
                  const bool centred =
                      !onScreen && area.contains(over)
                          ? (centre - f.frameGeometry().center()).manhattanLength() <= 12
                          : (centre - area.center()).manhattanLength() <= 12;
                  if (!centred || !area.contains(d.frameGeometry()))
                    misplaced << QString("%1 at %2,%3 %4x%5 (frame %6,%7 %8x%9)")
                                     .arg(name)
                                     .arg(d.frameGeometry().x())
                                     .arg(d.frameGeometry().y())
                                     .arg(d.frameGeometry().width())
                                     .arg(d.frameGeometry().height())
                                     .arg(f.frameGeometry().x())
                                     .arg(f.frameGeometry().y())
                                     .arg(f.frameGeometry().width())
                                     .arg(f.frameGeometry().height());
                  static_cast<QDialog&>(d).reject();
                });
                Click(f, button);
              }
              Click(f, "btnCancel");
            }),
            0);
  EXPECT_TRUE(misplaced.isEmpty()) << misplaced.join("; ").toStdString();
}

// TCP has no timeout of its own: a stored one below 1000 stops nothing
// there, and each showing greys what the interface shown does not use.
TEST_F(PropertyPage, TheExchangeTimeoutCountsOnlyWhereItAppliesAndEachShowingGreysByTheInterface) {
  driver->Set_Timeout(500);
  EXPECT_EQ(Show([&](QWidget& f) {
              bool tcpGreyed = false;
              WhenModal("fmExchangeParams", [&](QWidget& d) {
                auto& port = C<QComboBox>(d, "cbPortNumber");
                Choose(port, port.findData(128));
                tcpGreyed = !C<QLineEdit>(d, "edtTimeout").isEnabled();
                Click(d, "btnCheckConnection");
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnSetExchangeParams");
              EXPECT_TRUE(tcpGreyed);
              for (const auto& b : boxes.Boxes)
                EXPECT_FALSE(b.Text.contains(U("Некорректное значение таймаута")))
                    << b.Text.toStdString();
              // Reopened on a serial interface: its timeout editable, the TCP port not.
              driver->Set_PortNumber(0);
              bool serialShown = false;
              WhenModal("fmExchangeParams", [&](QWidget& d) {
                serialShown = C<QLineEdit>(d, "edtTimeout").isEnabled() &&
                              !C<QLineEdit>(d, "edtTCPPort").isEnabled();
                static_cast<QDialog&>(d).reject();
              });
              Click(f, "btnSetExchangeParams");
              EXPECT_TRUE(serialShown);
              Click(f, "btnCancel");
            }),
            0);
}

// Lang=EN before the driver is made, as a user's choice is there before
// the program starts: what the driver names itself is English too.
class PropertyPageInEnglish : public PropertyPage {
 protected:
  void SetUp() override {
    libraryuitest::ChooseLanguage("EN");
    // Stored by an earlier session in Russian: the default name of device 1,
    // and a name the user gave device 2.
    for (const auto& [number, name] :
         {std::pair<int, const char*>{1, "Устройство №1"}, {2, "Till by the door"}}) {
      TRegistry reg(HKEY_CURRENT_USER);
      ASSERT_TRUE(reg.OpenKey(
          "\\SOFTWARE\\Korvath\\Ostvel\\Logical Devices\\" + std::to_string(number), true));
      reg.WriteString("Name", name);
      reg.WriteInteger("Number", number);
    }
    PropertyPage::SetUp();
  }
};

// With Lang=EN the frame, its page and the dialogs the page opens read
// English, and no text is cut by its control.
TEST_F(PropertyPageInEnglish, InEnglishThePageAndItsDialogsReadEnglishAndWhole) {
  // The libraries read the language once, with the first text they give.
  if (velkor::testing::RunAloneUnlessFirst()) return;
  QStringList faults;
  auto walk = [&](const char* Dialog) {
    WhenModal(Dialog, [&](QWidget& d) {
      faults << velkor::ui::testing::EnglishTextFaults(d);
      // A dialog of a page list: each page in turn.
      if (auto* list = d.findChild<QListWidget*>("ListBox"))
        for (int i = 0; i < list->count(); ++i) {
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                            list->visualItemRect(list->item(i)).center());
          faults << velkor::ui::testing::EnglishTextFaults(d);
        }
      static_cast<QDialog&>(d).reject();
    });
  };
  EXPECT_EQ(Show([&](QWidget& f) {
              faults << velkor::ui::testing::EnglishTextFaults(f);
              QWidget& page = C(f, "fmPropertyPage");
              faults << velkor::ui::testing::EnglishTextFaults(page);
              auto& type = C<QComboBox>(f, "cbConnectionType");
              for (int i = 0; i < type.count(); ++i) {
                Choose(type, i);
                faults << velkor::ui::testing::EnglishTextFaults(page);
              }
              Choose(type, 0);
              const std::pair<const char*, const char*> dialogs[] = {
                  {"btnSetExchangeParams", "fmExchangeParams"},
                  {"btnService", "fmService"},
                  {"btnDevices", "fmLogicDevice"},
                  {"btnFind", "fmDeviceSearch"},
                  {"btnAbout", "fmAboutKorvath"}};
              for (const auto& [button, dialog] : dialogs) {
                walk(dialog);
                Click(f, button);
              }
              Click(f, "btnCancel");
            }),
            0);
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join("\n").toStdString();
  // The default name follows the language; the user's stays as given.
  std::vector<std::string> names;
  for (int32_t i = 0; i < 2; ++i) {
    int32_t res = 0;
    std::string name;
    driver->Set_LDIndex(i);
    driver->EnumLD(&res);
    driver->Get_LDName(&name);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Device #1", "Till by the door"}));
}

}  // namespace propertypagetest
