// The firmware-update page and its source pages on real widgets, offscreen,
// against a real driver object, called as the additional-settings dialog
// will call them; a screenshot of each page lands in the build folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "firmware/FirmwareUpdateParams.h"
#include "firmware/tests/UpdateTestSupport.h"
#include "firmware/ui/fmuFirmwareUpdate.h"
#include "firmware/ui/fmuUpdateParamsLocalFolder.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FormatSettings.h"
#include "link/XmlDriverParams.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/UrlRecorder.h"
#include "settings/ui/tests/DriverObject.h"

namespace {

using velkor::ui::testing::Control;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;

// Read by the updater's own driver object.
void SetDriverParam(const std::string& Name, int Value) {
  // The root key follows the storage type in force, and true makes OpenKey create the key when a
  // fresh registry lacks it.
  TRegistry reg(GetRegRootKey(GetStorageType()));
  reg.OpenKey("\\SOFTWARE\\Korvath\\Ostvel\\Param", true);
  reg.WriteInteger(Name, Value);
}

// Loads a fresh copy on each call, so a test compares what was really saved and not what the
// page's controls hold.
TFirmwareUpdateParams Stored() {
  TFirmwareUpdateParams params;
  params.Load();
  return params;
}

// The driver and the test window that hosts the page as the dialog will.
class FirmwareUpdatePage : public ::testing::Test {
 protected:
  // Builds the fixture from the outside in: the application before any widget, a wiped settings
  // key before the driver, and the driver before the pages object that is given its pointer.
  void SetUp() override {
    if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "GUI: the normal build runs it";
    TestApplication();
    window = std::make_unique<QWidget>();
    // Dropping the key keeps settings saved by an earlier test out of this one, so Load starts
    // from the defaults.
    TRegistry(GetRegRootKey(GetStorageType())).DeleteKey(kFWUpdatePluginKey);
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver);
    pages = std::make_unique<TParamPages>(driver.Get());
  }
  // Released here while the window and the driver are both alive; left to the members' reverse
  // order, the window and its page would go first.
  void TearDown() override { pages.reset(); }

  // Made after the stored settings a test sets up; shown in the window.
  TfmFirmwareUpdate& Page() {
    // Created on first use and kept, so the page is built after a test has prepared the driver or
    // the stored settings, and later calls return the same widget.
    if (page == nullptr) {
      // The window is the Qt parent and deletes the page; the raw pointer in the fixture must not
      // be deleted.
      page = new TfmFirmwareUpdate(window.get());
      page->SetOwner(pages.get());
      window->resize(900, 700);
      page->resize(900, 700);
      window->show();
      page->show();
    }
    return *page;
  }
  // Finds a source page by its tag, the fws value, and not by its position; a page of another type
  // gives null through the dynamic_cast.
  template <class T>
  T* Source(int ATag) {
    return dynamic_cast<T*>(Page().Pages().Items(Page().Pages().PageIndexByTag(ATag)));
  }
  // The stored source and what Set changes, then the page filled.
  void Use(int Source, const std::function<void(TFirmwareUpdateParams&)>& Set = {}) {
    // Starts from what is stored, so fields the test does not name keep their values. Set runs
    // after the source is assigned and could override it. Save has to come before UpdatePage,
    // which fills the controls from storage.
    TFirmwareUpdateParams params = Stored();
    params.FWUpdateSource = Source;
    if (Set) Set(params);
    params.Save();
    Page().UpdatePage();
  }
  // Imitates a user's pick. Qt emits activated for user actions and not for setCurrentIndex, so
  // the signal is sent by hand. The fws value doubles as the row number in the list.
  void Choose(int Source) {
    QComboBox* box = Control<QComboBox>(Page(), "cbUpdateSource");
    box->setCurrentIndex(Source);
    Q_EMIT box->activated(Source);
  }

  ComPtr<IVelkor49> driver;
  std::unique_ptr<TParamPages> pages;
  std::unique_ptr<QWidget> window;
  // Owned by window; null until Page() is first called.
  TfmFirmwareUpdate* page = nullptr;
  // Collects the texts of the message boxes raised during a test, so a case can check both what
  // was said and how many boxes appeared.
  velkor::ui::testing::TBoxRecorder Boxes;
};

// Walks through all four sources in one page. Each switch must save the fields of the page being
// left, fill the one being entered and hide the former, while the chosen source itself stays
// unsaved until UpdateObject.
TEST_F(FirmwareUpdatePage, SwitchingTheSourceSavesThePageLeftAndFillsTheNewOne) {
  TFirmwareUpdateParams params;
  params.Load();
  params.FWUpdateSource = fwsLocalFolder;
  params.LocalPath = "/srv/firmware/";
  params.ServerUrl = "https://updates.example/check";
  params.Save();
  // Both the folder and the server address are already stored, so each source page has a value of
  // its own to show when its turn comes.
  Page().UpdatePage();
  ASSERT_NE(Page().GetPage(), nullptr);
  EXPECT_EQ(velkor::ui::Tag(Page().GetPage()), fwsLocalFolder);
  EXPECT_TRUE(Page().GetPage()->isVisible());
  QLineEdit* folder = Control<QLineEdit>(*Page().GetPage(), "edtFolder");
  EXPECT_EQ(folder->text(), "/srv/firmware/");
  SaveScreenshot(Page(), "FirmwareUpdateLocalFolder");

  // Typed and not saved by the test: the switch on the next line is what has to carry it to
  // storage.
  folder->setText("/srv/other/");
  Choose(fwsUpdateServer);
  EXPECT_EQ(Stored().LocalPath, "/srv/other/");
  // The source itself waits for the dialog's confirmation.
  EXPECT_EQ(Stored().FWUpdateSource, fwsLocalFolder);
  TParamPage* shown = Page().GetPage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(velkor::ui::Tag(shown), fwsUpdateServer);
  EXPECT_TRUE(shown->isVisible());
  // Looked up by tag because GetPage already returns the server page.
  EXPECT_FALSE(Source<QWidget>(fwsLocalFolder)->isVisible());
  EXPECT_EQ(Control<QLineEdit>(*shown, "edtServerUrl")->text(), "https://updates.example/check");
  EXPECT_EQ(Control<QLineEdit>(*shown, "edtSendStatus")->text(),
            TFirmwareUpdateParams::kDefaultServerStatusUrl);
  EXPECT_FALSE(Control<QLineEdit>(*shown, "edtSendStatus")->isEnabled());
  // An update becomes available after a successful check, and none has been made on this page.
  EXPECT_FALSE(Control<QPushButton>(*shown, "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Page(), "FirmwareUpdateServer");

  Choose(fwsQuenda);
  EXPECT_FALSE(Control<QPushButton>(*Page().GetPage(), "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Page(), "FirmwareUpdateQuenda");
  Choose(fwsLocalQuenda);
  EXPECT_FALSE(Control<QPushButton>(*Page().GetPage(), "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Page(), "FirmwareUpdateLocalQuenda");

  // Stands in for the dialog's confirmation. The folder typed before the first switch must also
  // survive it, although its page is no longer shown.
  Page().UpdateObject();
  EXPECT_EQ(Stored().FWUpdateSource, fwsLocalQuenda);
  EXPECT_EQ(Stored().LocalPath, "/srv/other/");
}

// The driver keeps delays in milliseconds and the page shows whole seconds, cut and not rounded:
// 15500 shows as 15 and 2999 as 2. Saving writes back what is shown, so even untouched fields lose
// their fraction and return as 15000 and 2000.
TEST_F(FirmwareUpdatePage, DriverValuesRoundTripInSecondsAndFourFFDBits) {
  ASSERT_EQ(driver->Set_FWUpdDelayBeforeWrite(15500), S_OK);
  ASSERT_EQ(driver->Set_FWUpdWriteTimeout(2999), S_OK);
  ASSERT_EQ(driver->Set_FWUpdDelayBeforeSearch(4000), S_OK);
  ASSERT_EQ(driver->Set_FWUpdDelayAfterReboot(60000), S_OK);
  // 0xF5 is 1111 0101 in binary. The low half gives the four check boxes, and the high half is set
  // to show that it is dropped on saving.
  ASSERT_EQ(driver->Set_FWUpdateFFDParams(0xF5), S_OK);
  ASSERT_EQ(driver->Set_FWUpdateFFDWaitInterval(7), S_OK);
  ASSERT_EQ(driver->Set_FWUpdPrintStatus(VARIANT_TRUE), S_OK);
  ASSERT_EQ(driver->Set_FWUpdateSaveCashCounter(VARIANT_FALSE), S_OK);
  Page().UpdatePage();
  EXPECT_EQ(Control<QSpinBox>(Page(), "udFWUpdDelayBeforeWrite")->value(), 15);
  EXPECT_EQ(Control<QLineEdit>(Page(), "edtFWUpdDelayBeforeWrite")->text(), "15");
  EXPECT_EQ(Control<QSpinBox>(Page(), "udFWUpdWriteTimeout")->value(), 2);
  EXPECT_EQ(Control<QSpinBox>(Page(), "udFWUpdDelayBeforeSearch")->value(), 4);
  EXPECT_EQ(Control<QSpinBox>(Page(), "udFWUpdDelayAfterReboot")->value(), 60);
  EXPECT_EQ(Control<QSpinBox>(Page(), "udFFDWaitInterval")->value(), 7);
  // Lowest bit first, in the order of the names below: 0101 reads as on, off, on, off.
  const std::vector<bool> bits = {true, false, true, false};
  int bit = 0;
  for (const char* name : {"chkFFDChangeEnabled", "chkMarking", "chkPawnShop", "chkAssurance"})
    EXPECT_EQ(Control<QCheckBox>(Page(), name)->isChecked(), bits[bit++]) << name;
  EXPECT_TRUE(Control<QCheckBox>(Page(), "chkFWUpdPrintStatus")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(Page(), "chkSaveCashCounter")->isChecked());

  // Turns on bit 3, so 0101 becomes 1101, which is the 0x0D expected after saving; the high bits
  // of 0xF5 are gone.
  Control<QCheckBox>(Page(), "chkAssurance")->setChecked(true);
  Control<QCheckBox>(Page(), "chkSaveCashCounter")->setChecked(true);
  Page().UpdateObject();
  int32_t value = 0;
  driver->Get_FWUpdDelayBeforeWrite(&value);
  EXPECT_EQ(value, 15000);
  driver->Get_FWUpdWriteTimeout(&value);
  EXPECT_EQ(value, 2000);
  driver->Get_FWUpdateFFDParams(&value);
  EXPECT_EQ(value, 0x0D);
  // Starts as the opposite of the expected value, so a getter that wrote nothing would fail the
  // check.
  VARIANT_BOOL flag = VARIANT_FALSE;
  driver->Get_FWUpdateSaveCashCounter(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
}

// Two halves: edited controls reach storage through UpdateObject, then SetDefaults changes the
// controls alone and storage keeps the old values until UpdateObject runs again.
TEST_F(FirmwareUpdatePage, SettingsAreSavedByTheDialogAndDefaultsOnlyShown) {
  Page().UpdatePage();
  Control<QCheckBox>(Page(), "chkEnabled")->setChecked(true);
  Control<QSpinBox>(Page(), "udPollInterval")->setValue(40);
  Control<QComboBox>(Page(), "cbUpdateMethod")->setCurrentIndex(2);
  // The method is read from the list as it stands, before anything is saved.
  EXPECT_EQ(Page().GetUpdateMethod(), 2);
  Page().UpdateObject();
  TFirmwareUpdateParams stored = Stored();
  EXPECT_TRUE(stored.Enabled);
  EXPECT_EQ(stored.PollInterval, 40);
  EXPECT_EQ(stored.FWUpdateMethod, 2);

  // Moves away from the default source first, so SetDefaults has to bring back the server page as
  // well as the list row.
  Choose(fwsLocalFolder);
  Page().SetDefaults();
  EXPECT_FALSE(Control<QCheckBox>(Page(), "chkEnabled")->isChecked());
  EXPECT_EQ(Control<QSpinBox>(Page(), "udPollInterval")->value(), 15);
  EXPECT_EQ(Control<QComboBox>(Page(), "cbUpdateSource")->currentIndex(), fwsUpdateServer);
  EXPECT_EQ(Control<QComboBox>(Page(), "cbUpdateMethod")->currentIndex(), 0);
  EXPECT_EQ(velkor::ui::Tag(Page().GetPage()), fwsUpdateServer);
  // The box on screen is already clear while the stored flag still holds the earlier value.
  EXPECT_TRUE(Stored().Enabled);
  Page().UpdateObject();
  stored = Stored();
  EXPECT_FALSE(stored.Enabled);
  EXPECT_EQ(stored.PollInterval, 15);
  EXPECT_EQ(stored.FWUpdateSource, fwsUpdateServer);
  EXPECT_EQ(stored.FWUpdateMethod, 0);
}

// The four sources take the rows of the list, so 7 selects no row and the index is -1. The server
// page is shown in its place, yet saving must not overwrite the stored 7 with the page's tag or
// with -1.
TEST_F(FirmwareUpdatePage, AStoredSourceOutsideTheListShowsTheServerPage) {
  TFirmwareUpdateParams params = Stored();
  params.FWUpdateSource = 7;
  params.Save();
  Page().UpdatePage();
  EXPECT_EQ(Control<QComboBox>(Page(), "cbUpdateSource")->currentIndex(), -1);
  ASSERT_NE(Page().GetPage(), nullptr);
  EXPECT_EQ(velkor::ui::Tag(Page().GetPage()), fwsUpdateServer);
  Page().UpdateObject();
  EXPECT_EQ(Stored().FWUpdateSource, 7);
}

// The port text is converted before any field is stored. If the address were saved first, the
// failed conversion would leave a new address beside the old port.
TEST_F(FirmwareUpdatePage, AnEmptyPortFailsBeforeThePageSavesAnything) {
  TFirmwareUpdateParams params = Stored();
  params.FWUpdateSource = fwsLocalQuenda;
  params.LocalQuendaServerAddress = "10.0.0.5";
  params.LocalQuendaServerPort = 4244;
  params.Save();
  Page().UpdatePage();
  TParamPage* local = Page().GetPage();
  EXPECT_EQ(Control<QLineEdit>(*local, "edtLocalQuendaPort")->text(), "4244");
  // A valid change beside the invalid port: it must stay unsaved as long as the port cannot be
  // converted.
  Control<QLineEdit>(*local, "edtLocalQuendaAddress")->setText("10.0.0.6");
  Control<QLineEdit>(*local, "edtLocalQuendaPort")->setText("");
  // Called directly, UpdateObject lets the exception out; the switch of source further down turns
  // the same error into a message box.
  EXPECT_THROW(Page().UpdateObject(), EConvertError);
  EXPECT_EQ(Stored().LocalQuendaServerAddress, "10.0.0.5");
  EXPECT_EQ(Stored().LocalQuendaServerPort, 4244);

  // Leaving it fails too: the page stays shown while the list moved on.
  Choose(fwsUpdateServer);
  ASSERT_EQ(Boxes.Texts.size(), 1u);
  EXPECT_EQ(Boxes.Texts[0], "'' is not a valid integer value");
  EXPECT_EQ(Page().GetPage(), local);
  EXPECT_EQ(Stored().LocalQuendaServerAddress, "10.0.0.5");

  // With a valid port the page that stayed on screen can be saved, and the address typed earlier
  // goes with it.
  Control<QLineEdit>(*local, "edtLocalQuendaPort")->setText("4245");
  Page().UpdateObject();
  EXPECT_EQ(Stored().LocalQuendaServerAddress, "10.0.0.6");
  EXPECT_EQ(Stored().LocalQuendaServerPort, 4245);
}

// Clicks the same button with the folder missing and then present: the first click gives a message
// and no URL, the second a URL and no further message.
TEST_F(FirmwareUpdatePage, TheTablesFolderIsOpenedOnlyWhenItExists) {
  Page().UpdatePage();
  // The folder may remain from an earlier run, so it is removed to make the first click meet a
  // missing one.
  std::filesystem::remove_all(GetBackupTablesPath());
  // Takes the "file" URLs the page opens, so the test can read them from the recorder.
  velkor::ui::testing::TUrlRecorder urls({"file"});
  QPushButton* open = Control<QPushButton>(Page(), "btnOpenFolder");
  open->click();
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>({"Папка еще не создана"}));
  EXPECT_TRUE(urls.Urls.isEmpty());
  std::filesystem::create_directories(GetBackupTablesPath());
  open->click();
  // Still the one box from the first click.
  EXPECT_EQ(Boxes.Texts.size(), 1u);
  EXPECT_EQ(
      urls.Urls,
      QStringList({QUrl::fromLocalFile(QString::fromStdString(GetBackupTablesPath())).toString()}));
}

TEST_F(FirmwareUpdatePage, TheFolderChooserReplacesTheTextOnlyWhenConfirmed) {
  const std::string picked = velkor::testing::MakeTempDir("chosen");
  Use(fwsLocalFolder);
  QLineEdit* folder = Control<QLineEdit>(*Page().GetPage(), "edtFolder");
  folder->setText("/srv/firmware/");
  auto choose = [&](bool Confirm) {
    // Registered before the click, because the click does not return until the modal dialog has
    // closed; the handler works inside the dialog's own event loop.
    velkor::ui::testing::WhenModal("dlgOpenFolder", [&](QWidget& w) {
      auto& dialog = static_cast<QFileDialog&>(w);
      EXPECT_EQ(dialog.windowTitle(), "Select Directory");
      EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
      // Leaves the handler at once, so the cancelled run never touches the dialog's directory or
      // name field.
      if (!Confirm) return static_cast<QDialog&>(dialog).reject();
      dialog.setDirectory(QString::fromStdString(picked));
      // The dialog takes its choice from the file name field on accept, so the full path is put
      // there too.
      dialog.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(picked));
      // QFileDialog makes accept() protected while QDialog has it public, hence the cast; the
      // virtual call still reaches the file dialog's own version.
      static_cast<QDialog&>(dialog).accept();
    });
    Control<QPushButton>(*Page().GetPage(), "btnOpenFolder")->click();
  };
  choose(false);
  EXPECT_EQ(folder->text(), "/srv/firmware/");
  choose(true);
  EXPECT_EQ(folder->text().toStdString(), picked);
  // A confirmed choice changes the text field alone. Storage still has the default path that Use
  // loaded and saved again.
  EXPECT_EQ(Stored().LocalPath, TFirmwareUpdateParams::DefaultLocalPath());
}

// The source pages against the emulated device: a check and an update now.
class FirmwareUpdateSources : public FirmwareUpdatePage {
 protected:
  // Adds to the page fixture an emulated device on a pseudo-terminal, short delays and the test
  // signing key.
  void SetUp() override {
    // Repeated from the base because a skip there returns from the base SetUp alone and is not a
    // fatal failure, so the code below would go on with a null driver.
    if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build runs it";
    FirmwareUpdatePage::SetUp();
    // A failed ASSERT in the base also leaves just that function; this stops before the null
    // driver is dereferenced.
    if (HasFatalFailure()) return;
    emu.Device().WithState(
        [](velkor::emu::DeviceState& s) { s.firmware.speedFollowsExchange = true; });
    // COM 7 is bound to the emulator's terminal before the driver is pointed at port 7.
    linktest::MapCom(7, emu.StartPty());
    settingstest::UseEmulator(*driver, 7);
    // The delays are set twice: in the registry for the updater's own driver object, and below
    // through the setters for the driver the page uses. With one of them left out, that side would
    // work with its usual delays.
    for (const char* name :
         {"FWUpdDelayBeforeWrite", "FWUpdDelayBeforeSearch", "FWUpdDelayAfterReboot"})
      SetDriverParam(name, 20);
    SetDriverParam("FWUpdWriteTimeout", 50);
    SetDriverParam("SearchTimeout", 100);
    driver->Set_FWUpdDelayBeforeWrite(20);
    driver->Set_FWUpdDelayBeforeSearch(20);
    driver->Set_FWUpdDelayAfterReboot(20);
    driver->Set_FWUpdWriteTimeout(50);
    updtest::TrustTestKey();
  }
  // Asked for anew on each call, since the page shown changes with the source.
  TParamPage& Shown() { return *Page().GetPage(); }
  // Splitting an empty text gives one empty string, so Memo()[0] exists even when nothing was
  // written.
  QStringList Memo() { return Control<QPlainTextEdit>(Shown(), "Memo")->toPlainText().split('\n'); }
  void Click(const char* Button) { Control<QPushButton>(Shown(), Button)->click(); }
  // Asks the device through the driver, so the expected "current firmware" line follows whatever
  // date the emulator reports.
  std::string FirmwareDate() {
    TDateTime date = 0;
    driver->Get_ECRSoftDate(&date);
    return DateToStr(date);
  }

  velkor::emu::Emulator emu{2};
};

// A repeatable 480 KiB image with a varying pattern, so a lost or misplaced block shows in the
// comparison. Byte 0 is 0, and byte 1 is 7919 >> 3 = 989, cut to 0xDD.
std::string Image() {
  std::string out(491520, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7919u) >> 3);
  return out;
}

// One page goes through a check, a refused update and a successful one. The folder is taken from
// the text field, not from storage, and the signature is tested again when the update starts, not
// just at the check.
TEST_F(FirmwareUpdateSources, TheLocalFolderIsCheckedAsTypedAndOnlyASignedImageIsFlashed) {
  const std::string root = velkor::testing::MakeTempDir("releases");
  // The folder's name is read as the release date: 20990101 appears as version 01.01.2099, later
  // than the device's firmware.
  std::filesystem::create_directories(root + "/20990101");
  const std::string file = root + "/20990101/upd_app.bin";
  const std::string image = Image();
  updtest::WriteAll(file, image);
  updtest::Keys().Sign(file);
  // The stored path leads nowhere, so a check that finds the file must have used the typed one.
  Use(fwsLocalFolder, [](TFirmwareUpdateParams& p) { p.LocalPath = "/nonexistent/"; });
  Control<QComboBox>(Page(), "cbUpdateMethod")->setCurrentIndex(2);
  Control<QLineEdit>(Shown(), "edtFolder")->setText(QString::fromStdString(root));
  Click("btnCheckConnection");
  EXPECT_EQ(Memo(), QStringList({QString::fromStdString("Текущая прошивка: " + FirmwareDate()),
                                 " Наличие обновления: Да", " Критическое обновление: Нет",
                                 " Версия прошивки: 01.01.2099",
                                 QString::fromStdString(" Путь к файлу: " + file)}));
  EXPECT_TRUE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Shown(), "FirmwareUpdateLocalFolderChecked");

  // Altered after signing: refused before the driver is asked.
  updtest::WriteAll(file, image + "x");
  // The refusal comes within the click itself, so no waiting is needed and the check button is
  // available straight afterwards.
  Click("btnUpdateFirmware");
  EXPECT_TRUE(Memo()[0].startsWith("Ошибка: Firmware signature check failed: "))
      << Memo()[0].toStdString();
  EXPECT_TRUE(Control<QPushButton>(Shown(), "btnCheckConnection")->isEnabled());

  // The very same bytes go back, so the signature made earlier fits again without a new one.
  updtest::WriteAll(file, image);
  Click("btnUpdateFirmware");
  // Both buttons stay off while the update runs, which prevents a second start.
  EXPECT_FALSE(Control<QPushButton>(Shown(), "btnCheckConnection")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled());
  // qWaitFor keeps the event loop turning, so the page's timer can follow the update; the check
  // button coming back marks the end, in success and failure alike.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Control<QPushButton>(Shown(), "btnCheckConnection")->isEnabled(); }, 60000))
      << Memo().join('\n').toStdString();
  EXPECT_EQ(Memo(), QStringList({"Статус обновления: 0, Обновление прошло успешно"}));
  // The finished update uses up the last check; another check is needed before updating again.
  EXPECT_FALSE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two images of 480 KiB.
  EXPECT_TRUE(emu.Device().State().firmware.installed == image);
  // Nothing was saved by the check or the update.
  EXPECT_EQ(Stored().LocalPath, "/nonexistent/");
}

// Three checks against a local server and the device: an answer with every field, an answer with
// no update, and a device that is silent. Each check replaces the memo and sets the update button
// anew.
TEST_F(FirmwareUpdateSources, AnHttpCheckListsTheAnswerAndEnablesTheUpdate) {
  updtest::TPeer server(updtest::kUpdateServer, {});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port) + "/check_firmware";
  // The file's first line is the HTTP status and the rest is the body; rewriting it changes the
  // next reply.
  updtest::WriteAll(server.Dir + "/answer",
                    "200\n{\"update_available\":true,\"critical\":true,\"version\":305,"
                    "\"description\":\"Новая\",\"url\":\"http://127.0.0.1/a\","
                    "\"url_old_frs\":\"http://127.0.0.1/b\"}");
  Use(fwsUpdateServer, [](TFirmwareUpdateParams&) {});
  // Typed after Use has saved, so the check must take the address from the field.
  Control<QLineEdit>(Shown(), "edtServerUrl")->setText(QString::fromStdString(url));
  Click("btnCheckConnection");
  EXPECT_EQ(Memo(), QStringList({QString::fromStdString("Текущая прошивка: " + FirmwareDate()),
                                 "Ответ сервера:", " Наличие обновления: Да",
                                 " Критическое обновление: Да", " Версия прошивки: 305",
                                 " Описание: Новая", " URL для скачивания: http://127.0.0.1/a",
                                 " URL для скачивания (без ключей): http://127.0.0.1/b"}));
  EXPECT_TRUE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Shown(), "FirmwareUpdateServerChecked");

  // Fields missing from the answer get no line, and the button enabled by the previous check must
  // go off again.
  updtest::WriteAll(server.Dir + "/answer", "200\n{\"update_available\":false}");
  Click("btnCheckConnection");
  // The first line, with the current firmware, is skipped.
  EXPECT_EQ(Memo().mid(1), QStringList({"Ответ сервера:", " Наличие обновления: Нет"}));
  EXPECT_FALSE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled());

  // A device that does not answer.
  emu.StopAnswering(true);
  Click("btnCheckConnection");
  // The error is the memo's single line: nothing of the previous answer is left.
  ASSERT_EQ(Memo().size(), 1);
  EXPECT_TRUE(Memo()[0].startsWith("Ошибка: Ошибка ККТ: ")) << Memo()[0].toStdString();
}

// The server offers two images and the device's table value decides which is fetched. Here the one
// under url_old_frs must be downloaded, checked and flashed.
TEST_F(FirmwareUpdateSources, UpdateNowFetchesTheImageForADeviceWithoutKeys) {
  emu.Device().WithState([](velkor::emu::DeviceState& s) { s.SetTableText(23, 1, 11, "-"); });
  updtest::TPeer server(updtest::kUpdateServer, {});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port);
  std::filesystem::create_directories(server.Dir + "/files");
  const std::string served = server.Dir + "/files/old.bin";
  const std::string image = Image();
  updtest::WriteAll(served, image);
  updtest::Keys().Sign(served);
  // Both addresses are offered but just old.bin was put on the server, so choosing the other would
  // fail the update.
  updtest::WriteAll(server.Dir + "/answer",
                    "200\n{\"update_available\":true,\"version\":1,\"url\":\"" + base +
                        "/files/new.bin\",\"url_old_frs\":\"" + base + "/files/old.bin\"}");
  Use(fwsUpdateServer, [&](TFirmwareUpdateParams& p) { p.ServerUrl = base + "/check_firmware"; });
  Control<QComboBox>(Page(), "cbUpdateMethod")->setCurrentIndex(2);
  Click("btnCheckConnection");
  ASSERT_TRUE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled())
      << Memo().join('\n').toStdString();
  Click("btnUpdateFirmware");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Control<QPushButton>(Shown(), "btnCheckConnection")->isEnabled(); }, 60000))
      << Memo().join('\n').toStdString();
  EXPECT_EQ(Memo(), QStringList({"Статус обновления: 0, Обновление прошло успешно"}));
  EXPECT_TRUE(emu.Device().State().firmware.installed == image);
  // The downloaded copy stays in the Temp folder under this name and matches the served image byte
  // for byte.
  EXPECT_EQ(updtest::ReadAll(GetUserBrenvikPath() + "Temp/upd_app_for_old_frs.bin"), image);
}

// The short file carries a valid signature, so the update starts and the updater itself fails it
// on its size.
TEST_F(FirmwareUpdateSources, AFailedUpdateStopsTheTimerWithTheUpdatersMessage) {
  const std::string root = velkor::testing::MakeTempDir("releases");
  std::filesystem::create_directories(root + "/20990101");
  const std::string file = root + "/20990101/upd_app.bin";
  updtest::WriteAll(file, "too short");
  updtest::Keys().Sign(file);
  Use(fwsLocalFolder, [&](TFirmwareUpdateParams& p) { p.LocalPath = root; });
  Control<QComboBox>(Page(), "cbUpdateMethod")->setCurrentIndex(2);
  Click("btnCheckConnection");
  // click() does nothing on a disabled button, so the message expected below also shows that the
  // check had enabled it.
  Click("btnUpdateFirmware");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Control<QPushButton>(Shown(), "btnCheckConnection")->isEnabled(); }, 60000))
      << Memo().join('\n').toStdString();
  EXPECT_EQ(Memo(), QStringList({"Статус обновления: 2, Ошибка обновления: Invalid file size"}));
  EXPECT_FALSE(Control<QPushButton>(Shown(), "btnUpdateFirmware")->isEnabled());
  // A timer left running would go on polling an update that has already ended.
  EXPECT_FALSE(Control<QTimer>(Shown(), "Timer")->isActive());
}

}  // namespace
