// The first page with and without the driver, the driver's settings from the
// window, the port-type page and its password, the work-type page by the
// device's OFD table, the final page.

#include <dlfcn.h>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "wizard/fmuConnectDevice.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/fmuMain.h"
#include "wizard/fmuReasonCodes.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

// Drives the wizard's window from the first page to the choice of work and checks what the
// operator sees and what reaches the driver and the controller. The fixture tests share one
// process with the emulated device: they start the main window, walk the pages by Next and Back,
// change the device's state between shows and read the message boxes collected meanwhile. Cases
// that need another root or language run as child processes, which build the window themselves and
// report by exit status, 0 meaning success. A box left untaken would fail a later NoBoxes or a
// count, so tests take the boxes they expect.
class WizardConnectionPages : public TWizardTest {
 protected:
  std::string PageName() { return Current()->objectName().toStdString(); }
  QStringList Items() {
    QStringList items;
    auto* l = Find<QListWidget>("listBox");
    for (int i = 0; i < l->count(); ++i) items << l->item(i)->text();
    return items;
  }
  // To the work-type page over the serial road.
  void ToWorkTypes() {
    // Two steps of Next reach the search only while the port-type page keeps its first row, the
    // COM port, chosen; with the TCP row the second step would lead to fmTCPParams. A failed
    // ASSERT leaves this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    NextClick();
    NextClick();
    ASSERT_EQ(PageName(), "fmSearchDevice");
    PickFoundDevice();
    NextClick();
    ASSERT_EQ(PageName(), "fmSelectWorkType");
  }
};

// The program's window in a root where nothing is registered: 0 when the
// page says so and lets nobody on, 100 and more otherwise.
VELKOR_CHILD(NoDriver) {
  const std::string root = velkor::testing::MakeTempDir("empty-root");
  // Set before the window exists, so that the search for the driver already looks into the empty
  // root. The variable belongs to the whole process, which is why this runs in a child.
  setenv("VELKOR_ROOT", root.c_str(), 1);
  velkor::ui::testing::TestApplication();
  std::vector<velkor::ui::TMessageRequest> boxes;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& R) {
    boxes.push_back(R);
    return velkor::ui::mrOk;
  });
  // Later checks overwrite earlier ones, so the status names the last check that failed, not the
  // first.
  int status = 0;
  {
    // The inner scope destroys the window while the hook is still set, so a box raised during
    // closing is counted too.
    TfmMain m;
    m.show();
    if (!QTest::qWaitForWindowExposed(&m)) return 101;
    auto* page = dynamic_cast<TfmConnectDevice*>(m.Pages().GetItem(m.PageIndex()));
    if (page == nullptr) return 102;
    if (!page->lblInfo->isVisible()) status = 103;
    if (page->lblInfo->text().toStdString() !=
        "Внимание! Не установлен драйвер ФР\r\nДля корректной работы установите драйвер версии не "
        "ниже 4.13.0.594 и перезапустите приложение")
      status = 104;
    if (m.btnNext->isEnabled() || m.btnMenu->isEnabled() || m.btnPrev->isEnabled()) status = 105;
    if (!m.btnHome->isEnabled()) status = 106;
    if (DriverObject() != nullptr) status = 107;
    // Enter goes nowhere either.
    QTest::keyClick(&m, Qt::Key_Return);
    if (m.PageIndex() != 0) status = 108;
    velkor::ui::testing::SaveScreenshot(m, "wiz_connect_device_no_driver");
  }
  velkor::ui::SetMessageBoxHook({});
  // Boxes outrank the other statuses: one unexpected box gives 111, two give 112, whatever the
  // checks above found.
  if (!boxes.empty()) return 110 + static_cast<int>(boxes.size());
  return status;
}

TEST(WizardFirstPage, WithoutTheDriverSaysSoAndLetsNobodyOn) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  EXPECT_EQ(velkor::testing::RunChild("NoDriver"), 0);
}

// The window in English: the wizard's own catalogue beside the program, its
// domain before the driver's. 0 when every text checked is English.
VELKOR_CHILD(EnglishWindow) {
  const std::string root = velkor::testing::MakeTempDir("english-root");
  setenv("VELKOR_ROOT", root.c_str(), 1);
  // The language and the wizard's domain are chosen before TfmMain is built, since its constructor
  // and first show already set texts.
  SetLanguage("EN");
  AddTextDomain("Velwizard");
  velkor::ui::testing::TestApplication();
  velkor::ui::SetMessageBoxHook([](const velkor::ui::TMessageRequest&) { return 1; });
  int failures = 0;
  {
    TfmMain m;
    m.show();
    auto* page = dynamic_cast<TfmConnectDevice*>(m.Pages().GetItem(0));
    // The sample mixes the window's own buttons, a tooltip, the title of a page not yet shown and
    // the text about the missing driver, which appears here because this root is empty as well.
    const std::pair<QString, const char*> texts[] = {
        {m.pnlTop->text(), "Connect the device"},
        {m.btnNext->text(), "Next >"},
        {m.btnPrev->text(), "< Back"},
        {m.btnHome->toolTip(), "Back to the start"},
        {m.Pages().GetItem(18)->windowTitle(), "Choose the connection to the device"},
        {page->lblInfo->text(),
         "Attention! The fiscal printer driver is not installed\r\nInstall the driver of version "
         "4.13.0.594 or later and restart the program"},
    };
    for (const auto& [shown, english] : texts) {
      if (shown.toStdString() != english) {
        // The text actually shown is printed, so an untranslated string can be recognised in the
        // child's output; the exit status only counts the mismatches.
        std::fprintf(stderr, "%s\n", shown.toUtf8().data());
        ++failures;
      }
    }
    velkor::ui::testing::SaveScreenshot(m, "wiz_connect_device_english");
  }
  velkor::ui::SetMessageBoxHook({});
  return failures;
}

TEST(WizardFirstPage, SpeaksEnglishFromItsOwnCatalogue) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  EXPECT_EQ(velkor::testing::RunChild("EnglishWindow"), 0);
}

TEST_F(WizardConnectionPages,
       TheDriverAsBuiltPassesTheVersionCheckAndItsSettingsOpenOverTheWindow) {
  TfmMain& m = StartMain();
  velkor::client::TVelkor& d = *DriverObject();
  const uint32_t v[4] = {d.Get_DriverMajorVersion(), d.Get_DriverMinorVersion(),
                         d.Get_DriverRelease(), d.Get_DriverBuild()};
  EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{5, 20, 0, 0}));
  EXPECT_TRUE(DriverVersionAccepted(v[0], v[1], v[2], v[3]));
  EXPECT_FALSE(Visible("lblInfo"));
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_TRUE(Enabled("btnMenu"));
  EXPECT_EQ(Text("lbl1"),
            "1. Подключите устройство к  ПК\n2. Включите устройство, дождитесь звукового "
            "сигнала\n3. Нажмите \"Далее\"");
  EXPECT_EQ(Find<QWidget>("btnHome")->toolTip(), "Вернуться в начало");
  EXPECT_EQ(Find<QWidget>("btnMenu")->toolTip(), "Настройки драйвера");

  // The settings: the device let go first, the dialog owned by the window.
  UseEmulator();
  // The status request opens the connection. Without a connected device here, finding it
  // disconnected inside the dialog would prove nothing.
  ASSERT_EQ(d.GetECRStatus(), 0);
  ASSERT_EQ(d.Get_Connected(), VARIANT_TRUE);
  // The expectations in the handler run only if the dialog opens; this flag makes a dialog that
  // never came a failure.
  bool shown = false;
  // Registered before the click, because the click does not return while the modal dialog is open.
  // The handler must therefore also close it, which the Cancel button does.
  velkor::ui::testing::WhenModal("fmPropertyFrame", [&](QWidget& f) {
    shown = true;
    EXPECT_EQ(d.Get_Connected(), VARIANT_FALSE);
    EXPECT_EQ(f.parentWidget(), &m);
    EXPECT_EQ(d.Get_ParentWnd(), static_cast<int32_t>(m.winId()));
    velkor::ui::testing::SaveScreenshot(f, "wiz_main_settings");
    f.findChild<QPushButton*>("btnCancel")->click();
  });
  Click("btnMenu");
  EXPECT_TRUE(shown);
  EXPECT_EQ(Index(), 0);
  NoBoxes();
}

// Without the dialog library the settings button says why no dialog comes:
// the driver's error, not nothing. In a root of its own, where only the
// driver is registered (a library once loaded serves the whole process).
VELKOR_CHILD(SettingsWithoutDialogs) {
  const std::string root = velkor::testing::MakeTempDir("no-dialogs-root");
  setenv("VELKOR_ROOT", root.c_str(), 1);
  velkor::ui::testing::TestApplication();
  // Only the driver's library is registered, so the first page lets the settings button work and
  // the failure comes from opening the dialog.
  if (!velkor::ui::testing::RegisterLibrary(VELKOR_LIBRARY)) return 100;
  std::vector<std::string> boxes;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& R) {
    boxes.push_back(R.Text.toStdString());
    return 1;
  });
  int status = 0;
  {
    TfmMain m;
    m.show();
    // A way out if a dialog does open: the click below would then wait in the dialog's event loop,
    // where this timer fires after five seconds and closes it, so the child cannot hang.
    QTimer::singleShot(5000, qApp, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        status = 101;
        w->close();
      }
    });
    QTest::mouseClick(m.btnMenu, Qt::LeftButton);
    // The size is tested first, so boxes[0] exists when it is read. rfind from position 0 is a
    // test of the prefix: the code -16 is fixed, the wording after it is not.
    if (boxes.size() != 1 || boxes[0].rfind("Ошибка -16, ", 0) != 0) status = 102;
    for (const std::string& b : boxes) std::fprintf(stderr, "%s\n", b.c_str());
  }
  velkor::ui::SetMessageBoxHook({});
  return status;
}

TEST(WizardFirstPage, TheSettingsButtonWithoutTheDialogLibraryShowsTheDriversError) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  EXPECT_EQ(velkor::testing::RunChild("SettingsWithoutDialogs"), 0);
}

TEST_F(WizardConnectionPages, ThePasswordIsMaskedTakesDigitsOnlyAndIsWrittenToNoLog) {
  // The process log and the driver's log on, in the test's root.
  const std::string root = velkor::testing::Root();
  // The process log is on before the window is created, so the start-up is covered by the search
  // at the end as well.
  Logger()->SetFileName(root + "/velwizard.log");
  Logger()->SetEnabled(true);
  // The emulated device is taught this password, so the later steps can connect with it; its nine
  // digits are distinctive enough to be searched for in the logs.
  State([](DeviceState& s) { s.passwords.insert(918273645u); });
  StartMain();
  DriverObject()->Set_ComLogFile(root + "/driver.log");
  DriverObject()->Set_LogOn(VARIANT_TRUE);
  NextClick();
  ASSERT_EQ(PageName(), "fmSelectPortType");
  auto* list = Find<QListWidget>("listBox");
  EXPECT_EQ(Items(), (QStringList{"COM-порт", "TCP (Ethernet, WiFi, RNDIS)"}));
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(list->hasFocus());
  EXPECT_EQ(Text("lbl1"), "Пароль системного администратора:");
  auto* edit = Find<QLineEdit>("edtSysAdminPassword");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->text(), "30");  // the driver's
  EXPECT_GE(edit->x(), Find<QWidget>("lbl1")->geometry().right() + 10);
  SaveScreenshot("wiz_port_type_start");

  // Typed or pasted, only digits stay.
  Type("edtSysAdminPassword", "9a18-27 36x45");
  EXPECT_EQ(edit->text(), "918273645");
  edit->selectAll();
  // Inserted from code, a text with a letter is refused whole: the old password stays, rather than
  // 12 taking its place.
  edit->insert("12x");
  EXPECT_EQ(edit->text(), "918273645");

  // No password: the conversion error, and the wizard stays.
  edit->clear();
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "'' is not a valid integer value");
  EXPECT_EQ(PageName(), "fmSelectPortType");
  // Too large for four bytes: the error shows no digit.
  Type("edtSysAdminPassword", "9999999999");
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString().find('9'), std::string::npos)
      << boxes[0].Text.toStdString();
  EXPECT_EQ(PageName(), "fmSelectPortType");

  Type("edtSysAdminPassword", "918273645");
  PickRow("listBox", 1);
  NextClick();
  EXPECT_EQ(PageName(), "fmTCPParams");
  EXPECT_FALSE(Controller().IsComConnection);
  // One entry sets both of the driver's passwords, the system administrator's and the one used for
  // ordinary requests.
  EXPECT_EQ(DriverObject()->Get_SysAdminPassword(), 918273645);
  EXPECT_EQ(DriverObject()->Get_Password(), 918273645);
  // Going back and choosing the other row must turn the connection flag round again, not leave the
  // value of the first choice.
  PrevClick();
  PickRow("listBox", 0);
  NextClick();
  EXPECT_EQ(PageName(), "fmSearchDevice");
  EXPECT_TRUE(Controller().IsComConnection);
  // The device is worked with that password.
  PickFoundDevice();
  NextClick();
  EXPECT_EQ(PageName(), "fmSelectWorkType");
  NoBoxes();
  // The window is closed and the process log switched off before the files are read, so the search
  // does not run beside the wizard's work.
  CloseMain();
  Logger()->SetEnabled(false);

  size_t logs = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().string();
    // Matches the extension anywhere in the path, so a file named like driver.log.1 is searched
    // too.
    if (name.find(".log") == std::string::npos) continue;
    ++logs;
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("918273645"), std::string::npos) << name;
  }
  // Guards the loop above: with no log written it would find nothing and pass. The two expected
  // are the process log and the driver's.
  EXPECT_GE(logs, 2u);
}

TEST_F(WizardConnectionPages, TheWorkTypesFollowTheDevicesOFDTable) {
  StartMain();
  ASSERT_NO_FATAL_FAILURE(ToWorkTypes());
  const QStringList five = {"Регистрация новой ККТ", "Перерегистрация ККТ без замены ФН",
                            "Перерегистрация ККТ с заменой ФН",
                            "Отчет о текущем состоянии расчетов", "Закрытие архива ФН"};
  EXPECT_EQ(Items(), five + QStringList{"Настройка связи с ОФД"});
  EXPECT_TRUE(Controller().RegParams.OFDEnabled);
  EXPECT_EQ(Find<QListWidget>("listBox")->currentRow(), 0);
  EXPECT_EQ(Text("lblDevice"), "ККТ-ЭМУЛЯТОР, зав. номер 0012345678");
  // 255 marks a value not chosen yet, here and for the tax system below.
  EXPECT_EQ(Controller().RegParams.FFD, 255);
  SaveScreenshot("wiz_work_type_six");

  // Each show clears the collected data again.
  PickRow("listBox", 1);
  NextClick();
  // Written straight into the controller, standing for data collected on later pages, so that the
  // clearing on return can be seen.
  Controller().RegParams.INN = "7701234560";
  Controller().RegParams.TaxSystem = 1;
  PrevClick();
  ASSERT_EQ(PageName(), "fmSelectWorkType");
  EXPECT_EQ(Controller().RegParams.INN, "");
  EXPECT_EQ(Controller().RegParams.TaxSystem, 255);

  // A device without an OFD table.
  State([](DeviceState& s) { s.modelParams[32] = 0; });
  DriverObject()->Disconnect();
  HomeClick();
  ASSERT_NO_FATAL_FAILURE(ToWorkTypes());
  EXPECT_EQ(Items(), five);
  EXPECT_FALSE(Controller().RegParams.OFDEnabled);
  SaveScreenshot("wiz_work_type_five");

  // The model parameter unread (the device fell silent meanwhile): back on
  // the page, the error, five rows and none chosen, the earlier state kept.
  PickRow("listBox", 3);
  NextClick();
  ASSERT_EQ(PageName(), "fmCalculationStateReport");
  // Both values differ from what the page last showed or read: a label built anew would contain
  // 0099, and a failed reading taken as "no table" would turn the flag to false. The checks below
  // can thus tell kept state from state set again.
  Controller().KKTSN = "0099";
  Controller().RegParams.OFDEnabled = true;
  Device().StopAnswering(true);
  PrevClick();
  ASSERT_EQ(PageName(), "fmSelectWorkType");
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith("Ошибка ")) << boxes[0].Text.toStdString();
  EXPECT_EQ(Items(), five);
  EXPECT_TRUE(Find<QListWidget>("listBox")->selectedItems().isEmpty());
  EXPECT_TRUE(Controller().RegParams.OFDEnabled);
  EXPECT_EQ(Text("lblDevice"), "ККТ-ЭМУЛЯТОР, зав. номер 0012345678");
  SaveScreenshot("wiz_work_type_error");
}

TEST_F(WizardConnectionPages, TheFinalPageLeadsBackToTheFirst) {
  TfmMain& m = StartMain();
  TWizardPage* final = Controller().FindPageByClass(PageClass<TfmFinalMessage>());
  ASSERT_NE(final, nullptr);
  // The controller's page and the window's page are set together, as the test jumps here without
  // the steps between; Next then starts from the final page.
  Controller().CurrentPage = final;
  m.ShowPage(final->Index());
  EXPECT_EQ(Caption(), "Завершение");
  EXPECT_EQ(Text("lblInfo"), "Все шаги выполнены. \r\nНажмите \"Далее\" для возврата в начало");
  SaveScreenshot("wiz_final_message");
  NextClick();
  EXPECT_EQ(Index(), 0);
  // The first page remembers the final one as its predecessor, so the return goes through the
  // ordinary step forward and not through a reset.
  EXPECT_EQ(PageAt(0)->PrevPage, final);
  NoBoxes();
}

}  // namespace
}  // namespace wizardtest
