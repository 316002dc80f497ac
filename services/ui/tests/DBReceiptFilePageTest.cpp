// The receipt journal's settings page on real widgets, offscreen, found by
// control name; what it saves is read back with velkor-reg, as a user would.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "services/ui/fmuDBReceiptFile.h"

namespace {

using velkor::ui::testing::Control;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

// Gives what the command prints. The exit status is dropped, since pclose runs as the pointer's
// deleter. If popen fails the pointer is null, the loop does not start and the result is empty.
std::string Run(const std::string& Command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(Command.c_str(), "r"), ::pclose);
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

// The root depends on the storage type, so the clearing and the query ask for it instead of naming
// one.
HKEY Root() {
  return GetRegRootKey(GetStorageType());
}

std::string RootName() {
  return Root() == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// The single quotes keep the shell from touching the backslashes. Error output is joined to the
// rest, so a failed query can be seen in the test's message, and the empty input keeps the program
// from waiting for an answer.
std::string Query() {
  return Run(std::string(VELKOR_REG_PROGRAM) + " query '" + RootName() +
             "\\SOFTWARE\\Korvath\\Ostvel\\DBPlugin' 2>&1 </dev/null");
}

class DBReceiptFilePage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    TestApplication();
    // Without the key a page starts from the defaults, and nothing saved by an earlier test can be
    // mistaken for this one's.
    TRegistry(Root()).DeleteKey(kDBPluginKey);
  }
};

TEST_F(DBReceiptFilePage, TheBrowseButtonPicksAFolderAndMakesIt) {
  const std::string root = velkor::testing::MakeTempDir("pick");
  const std::string picked = root + "/Журнал";
  // The dialog accepts only a folder that exists, so it is there at first and removed during the
  // selection. The page makes it again, which also readies it for the second button.
  std::filesystem::create_directory(picked);
  TfmDBReceiptFile page;
  page.UpdatePage();
  for (const char* button : {"btnFilePathDB", "btnFilePathTxt"}) {
    SCOPED_TRACE(button);
    // Set up before the click, because the click does not return until the modal dialog has been
    // closed.
    WhenModal("dlgBrowseFolder", [&](QWidget& w) {
      auto& dialog = static_cast<QFileDialog&>(w);
      EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
      EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
      dialog.setDirectory(QString::fromStdString(root));
      // Typed, as a user does: the list of the folder fills in later.
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      // This leaves only the lambda, not the test.
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(picked));
      // Gone by the time the page looks: the page makes it again.
      QObject::connect(&dialog, &QFileDialog::fileSelected, &dialog,
                       [&] { std::filesystem::remove(picked); });
      // accept is protected in QFileDialog and public in QDialog, hence the cast. The call is
      // virtual, so the file dialog's own version still runs and emits fileSelected.
      static_cast<QDialog&>(dialog).accept();
    });
    QTest::mouseClick(Control<QPushButton>(page, button), Qt::LeftButton);
    // Each button has to fill its own box, though both use the same dialog.
    const char* edit = std::string(button) == "btnFilePathDB" ? "edtFilePathDB" : "edtFilePathTxt";
    EXPECT_EQ(Control<QLineEdit>(page, edit)->text().toStdString(), picked);
    EXPECT_TRUE(std::filesystem::is_directory(picked));
  }
}

// Follows the values from the controls to the registry and back into a second page.
TEST_F(DBReceiptFilePage, UpdateObjectWritesTheSixValues) {
  const std::string root = velkor::testing::MakeTempDir("page");
  TfmDBReceiptFile page;
  page.UpdatePage();
  // The key was deleted in SetUp, so these are the defaults and not saved values.
  EXPECT_TRUE(Control<QCheckBox>(page, "chkEnabledDB")->isChecked());
  EXPECT_EQ(Control<QLineEdit>(page, "edtCustomPrintWidth")->text(), "48");
  EXPECT_EQ(Control<QLineEdit>(page, "edtFilePathDB")->text().toStdString(),
            TDBReceiptFileParams::DefaultFilePathDB());

  Control<QCheckBox>(page, "chkEnabledDB")->setChecked(false);
  Control<QLineEdit>(page, "edtFilePathDB")->setText(QString::fromStdString(root + "/DB"));
  Control<QLineEdit>(page, "edtFilePathTxt")->setText(QString::fromStdString(root + "/TXT"));
  // Decimal 36 is 2 * 16 + 4, so the query below shows it as 0x24.
  Control<QLineEdit>(page, "edtCustomPrintWidth")->setText("36");
  Control<QCheckBox>(page, "chkAutoPrintWidth")->setChecked(false);
  page.UpdateObject();
  // velkor-reg lists the values by name.
  EXPECT_EQ(Query(), "\n" + RootName() +
                         "\\SOFTWARE\\Korvath\\Ostvel\\DBPlugin\n"
                         "    AutoPrintWidth    REG_DWORD    0x0\n"
                         "    CustomPrintWidth    REG_DWORD    0x24\n"
                         "    EnabledDB    REG_DWORD    0x0\n"
                         "    EnabledTxt    REG_DWORD    0x1\n"
                         "    FilePathDB    REG_SZ    " +
                         root +
                         "/DB\n"
                         "    FilePathTxt    REG_SZ    " +
                         root + "/TXT\n\n");
  // The database folder is made although its check box was cleared.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/DB"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/TXT"));

  // The defaults come back on the page only.
  page.SetDefaults();
  EXPECT_TRUE(Control<QCheckBox>(page, "chkEnabledDB")->isChecked());
  // The registry still has the saved 36, so SetDefaults has not written anything.
  EXPECT_NE(Query().find("CustomPrintWidth    REG_DWORD    0x24"), std::string::npos);
  // A new page loads its own settings, so what it shows can only come from the registry.
  TfmDBReceiptFile reloaded;
  reloaded.UpdatePage();
  EXPECT_EQ(Control<QLineEdit>(reloaded, "edtCustomPrintWidth")->text(), "36");
  EXPECT_FALSE(Control<QCheckBox>(reloaded, "chkEnabledDB")->isChecked());
}

TEST_F(DBReceiptFilePage, AWidthThatIsNoNumberWritesNothing) {
  TfmDBReceiptFile page;
  page.UpdatePage();
  // A valid change beside the bad width: it must reach neither the registry nor the settings
  // object.
  Control<QCheckBox>(page, "chkEnabledDB")->setChecked(false);
  Control<QLineEdit>(page, "edtCustomPrintWidth")->setText("4x");
  try {
    page.UpdateObject();
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'4x' is not a valid integer value");
  }
  // A cleared box would have been saved as EnabledDB 0x0, so the missing name shows that no value
  // was written at all.
  EXPECT_EQ(Query().find("EnabledDB"), std::string::npos) << Query();
  // The settings object still has the default true, because the width is converted before any
  // field is set.
  EXPECT_TRUE(page.Params().EnabledDB);
}

}  // namespace
