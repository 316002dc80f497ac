// The firmware-update page and its source pages on real widgets, offscreen,
// against a real driver object, called as the additional-settings dialog
// will call them; a screenshot of each page lands in the build folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/FirmwareUpdateParams.h"
#include "firmware/ui/fmuFirmwareUpdate.h"
#include "firmware/ui/fmuUpdateParamsLocalFolder.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/UrlRecorder.h"
#include "settings/ui/tests/DriverObject.h"

namespace {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;

template <class T>
T* Control(QWidget& Page, const char* Name) {
  T* control = Page.findChild<T*>(Name);
  EXPECT_NE(control, nullptr) << Name;
  return control;
}

TFirmwareUpdateParams Stored() {
  TFirmwareUpdateParams params;
  params.Load();
  return params;
}

// The driver and the test window that hosts the page as the dialog will.
class FirmwareUpdatePage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    window = std::make_unique<QWidget>();
    TRegistry(GetRegRootKey(GetStorageType())).DeleteKey(kFWUpdatePluginKey);
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver);
    pages = std::make_unique<TParamPages>(driver.Get());
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& r) {
      Boxes.push_back(r.Text.toStdString());
      return velkor::ui::mrOk;
    });
  }
  void TearDown() override {
    pages.reset();
    velkor::ui::SetMessageBoxHook({});
  }

  // Made after the stored settings a test sets up; shown in the window.
  TfmFirmwareUpdate& Page() {
    if (page == nullptr) {
      page = new TfmFirmwareUpdate(window.get());
      page->SetOwner(pages.get());
      window->resize(900, 700);
      page->resize(900, 700);
      window->show();
      page->show();
    }
    return *page;
  }
  template <class T>
  T* Source(int ATag) {
    return dynamic_cast<T*>(Page().Pages().Items(Page().Pages().PageIndexByTag(ATag)));
  }
  void Choose(int Source) {
    QComboBox* box = Control<QComboBox>(Page(), "cbUpdateSource");
    box->setCurrentIndex(Source);
    Q_EMIT box->activated(Source);
  }

  ComPtr<IVelkor49> driver;
  std::unique_ptr<TParamPages> pages;
  std::unique_ptr<QWidget> window;
  TfmFirmwareUpdate* page = nullptr;
  std::vector<std::string> Boxes;
};

TEST_F(FirmwareUpdatePage, SwitchingTheSourceSavesThePageLeftAndFillsTheNewOne) {
  TFirmwareUpdateParams params;
  params.Load();
  params.FWUpdateSource = fwsLocalFolder;
  params.LocalPath = "/srv/firmware/";
  params.ServerUrl = "https://updates.example/check";
  params.Save();
  Page().UpdatePage();
  ASSERT_NE(Page().GetPage(), nullptr);
  EXPECT_EQ(velkor::ui::Tag(Page().GetPage()), fwsLocalFolder);
  EXPECT_TRUE(Page().GetPage()->isVisible());
  QLineEdit* folder = Control<QLineEdit>(*Page().GetPage(), "edtFolder");
  EXPECT_EQ(folder->text(), "/srv/firmware/");
  SaveScreenshot(Page(), "FirmwareUpdateLocalFolder");

  folder->setText("/srv/other/");
  Choose(fwsUpdateServer);
  EXPECT_EQ(Stored().LocalPath, "/srv/other/");
  // The source itself waits for the dialog's confirmation.
  EXPECT_EQ(Stored().FWUpdateSource, fwsLocalFolder);
  TParamPage* shown = Page().GetPage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(velkor::ui::Tag(shown), fwsUpdateServer);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_FALSE(Source<QWidget>(fwsLocalFolder)->isVisible());
  EXPECT_EQ(Control<QLineEdit>(*shown, "edtServerUrl")->text(), "https://updates.example/check");
  EXPECT_EQ(Control<QLineEdit>(*shown, "edtSendStatus")->text(),
            TFirmwareUpdateParams::kDefaultServerStatusUrl);
  EXPECT_FALSE(Control<QLineEdit>(*shown, "edtSendStatus")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>(*shown, "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Page(), "FirmwareUpdateServer");

  Choose(fwsQuenda);
  EXPECT_FALSE(Control<QPushButton>(*Page().GetPage(), "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Page(), "FirmwareUpdateQuenda");
  Choose(fwsLocalQuenda);
  EXPECT_FALSE(Control<QPushButton>(*Page().GetPage(), "btnUpdateFirmware")->isEnabled());
  SaveScreenshot(Page(), "FirmwareUpdateLocalQuenda");

  Page().UpdateObject();
  EXPECT_EQ(Stored().FWUpdateSource, fwsLocalQuenda);
  EXPECT_EQ(Stored().LocalPath, "/srv/other/");
}

TEST_F(FirmwareUpdatePage, DriverValuesRoundTripInSecondsAndFourFFDBits) {
  ASSERT_EQ(driver->Set_FWUpdDelayBeforeWrite(15500), S_OK);
  ASSERT_EQ(driver->Set_FWUpdWriteTimeout(2999), S_OK);
  ASSERT_EQ(driver->Set_FWUpdDelayBeforeSearch(4000), S_OK);
  ASSERT_EQ(driver->Set_FWUpdDelayAfterReboot(60000), S_OK);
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
  const std::vector<bool> bits = {true, false, true, false};
  int bit = 0;
  for (const char* name : {"chkFFDChangeEnabled", "chkMarking", "chkPawnShop", "chkAssurance"})
    EXPECT_EQ(Control<QCheckBox>(Page(), name)->isChecked(), bits[bit++]) << name;
  EXPECT_TRUE(Control<QCheckBox>(Page(), "chkFWUpdPrintStatus")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(Page(), "chkSaveCashCounter")->isChecked());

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
  VARIANT_BOOL flag = VARIANT_FALSE;
  driver->Get_FWUpdateSaveCashCounter(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(FirmwareUpdatePage, SettingsAreSavedByTheDialogAndDefaultsOnlyShown) {
  Page().UpdatePage();
  Control<QCheckBox>(Page(), "chkEnabled")->setChecked(true);
  Control<QSpinBox>(Page(), "udPollInterval")->setValue(40);
  Control<QComboBox>(Page(), "cbUpdateMethod")->setCurrentIndex(2);
  EXPECT_EQ(Page().GetUpdateMethod(), 2);
  Page().UpdateObject();
  TFirmwareUpdateParams stored = Stored();
  EXPECT_TRUE(stored.Enabled);
  EXPECT_EQ(stored.PollInterval, 40);
  EXPECT_EQ(stored.FWUpdateMethod, 2);

  Choose(fwsLocalFolder);
  Page().SetDefaults();
  EXPECT_FALSE(Control<QCheckBox>(Page(), "chkEnabled")->isChecked());
  EXPECT_EQ(Control<QSpinBox>(Page(), "udPollInterval")->value(), 15);
  EXPECT_EQ(Control<QComboBox>(Page(), "cbUpdateSource")->currentIndex(), fwsUpdateServer);
  EXPECT_EQ(Control<QComboBox>(Page(), "cbUpdateMethod")->currentIndex(), 0);
  EXPECT_EQ(velkor::ui::Tag(Page().GetPage()), fwsUpdateServer);
  EXPECT_TRUE(Stored().Enabled);
  Page().UpdateObject();
  stored = Stored();
  EXPECT_FALSE(stored.Enabled);
  EXPECT_EQ(stored.PollInterval, 15);
  EXPECT_EQ(stored.FWUpdateSource, fwsUpdateServer);
  EXPECT_EQ(stored.FWUpdateMethod, 0);
}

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

TEST_F(FirmwareUpdatePage, AnEmptyPortFailsBeforeThePageSavesAnything) {
  TFirmwareUpdateParams params = Stored();
  params.FWUpdateSource = fwsLocalQuenda;
  params.LocalQuendaServerAddress = "10.0.0.5";
  params.LocalQuendaServerPort = 4244;
  params.Save();
  Page().UpdatePage();
  TParamPage* local = Page().GetPage();
  EXPECT_EQ(Control<QLineEdit>(*local, "edtLocalQuendaPort")->text(), "4244");
  Control<QLineEdit>(*local, "edtLocalQuendaAddress")->setText("10.0.0.6");
  Control<QLineEdit>(*local, "edtLocalQuendaPort")->setText("");
  EXPECT_THROW(Page().UpdateObject(), EConvertError);
  EXPECT_EQ(Stored().LocalQuendaServerAddress, "10.0.0.5");
  EXPECT_EQ(Stored().LocalQuendaServerPort, 4244);

  // Leaving it fails too: the page stays shown while the list moved on.
  Choose(fwsUpdateServer);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "'' is not a valid integer value");
  EXPECT_EQ(Page().GetPage(), local);
  EXPECT_EQ(Stored().LocalQuendaServerAddress, "10.0.0.5");

  Control<QLineEdit>(*local, "edtLocalQuendaPort")->setText("4245");
  Page().UpdateObject();
  EXPECT_EQ(Stored().LocalQuendaServerAddress, "10.0.0.6");
  EXPECT_EQ(Stored().LocalQuendaServerPort, 4245);
}

TEST_F(FirmwareUpdatePage, TheTablesFolderIsOpenedOnlyWhenItExists) {
  Page().UpdatePage();
  std::filesystem::remove_all(GetBackupTablesPath());
  velkor::ui::testing::TUrlRecorder urls({"file"});
  QPushButton* open = Control<QPushButton>(Page(), "btnOpenFolder");
  open->click();
  EXPECT_EQ(Boxes, std::vector<std::string>({"Папка еще не создана"}));
  EXPECT_TRUE(urls.Urls.isEmpty());
  std::filesystem::create_directories(GetBackupTablesPath());
  open->click();
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(
      urls.Urls,
      QStringList({QUrl::fromLocalFile(QString::fromStdString(GetBackupTablesPath())).toString()}));
}

}  // namespace
