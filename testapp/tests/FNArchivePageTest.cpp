// The page "Архив ФН" against the emulator's FN archive: the proposed names,
// the percent after each document, the two formats the save dialog picks,
// the stop button, a reversed range, the last document number and the
// reading report of all documents.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNArchive.h"
#include "foundation/FileUtils.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFNArchive.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace fnarchivepagetest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

class FNArchivePage : public velprobetest::TVelprobeTest {
 protected:
  void Open() {
    FPage = &Page<TfmFNArchive>();
    // Documents 1 .. 9: the registration and two sessions of two receipts.
    State([](DeviceState& s) {
      velkor::emu::FNArchiveHistory h;
      h.sessions = 2;
      h.receiptsPerSession = 2;
      velkor::emu::FillFNArchive(s, h);
    });
    FFolder = velkor::testing::MakeTempDir("fnarchivepage");
  }
  // The save dialog, once it shows: its proposed name kept, the filter
  // entry picked (from 1) and Name typed in the test's folder.
  void Save(int Filter, const std::string& Name) {
    const std::string path = FFolder + "/" + Name;
    velkor::ui::testing::WhenModal("SaveDialog", [this, Filter, path](QWidget& w) {
      auto* name = w.findChild<QLineEdit*>("fileNameEdit");
      auto* types = w.findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(name, nullptr);
      ASSERT_NE(types, nullptr);
      FProposed = name->text().toStdString();
      types->setCurrentIndex(Filter - 1);
      name->setText(QString::fromStdString(path));
      static_cast<QDialog&>(w).accept();
    });
  }
  // The percent label's texts as the window sees them while it runs.
  void WatchPercent() {
    FPercents.clear();
    auto* timer = new QTimer(FPage);
    QObject::connect(timer, &QTimer::timeout, FPage, [this] {
      const std::string text = FPage->lblPercent->text().toStdString();
      if (FPercents.empty() || FPercents.back() != text) FPercents.push_back(text);
      if (FStopAt == text && FPage->btnStop->isEnabled()) {
        FStopAt.clear();
        Click("btnStop");
      }
    });
    timer->start(0);
  }
  std::vector<uint16_t> CodesSince(size_t From) {
    std::vector<uint16_t> codes;
    const std::vector<std::string> all = Dev().Received();
    for (size_t i = From; i < all.size(); ++i) codes.push_back(EmulatorDevice::CodeOf(all[i]));
    return codes;
  }
  void Saved() {
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.toStdString(), "Файл успешно сохранен");
  }
  // A finished job's bar: full, never the busy indicator of an empty range.
  void Full() {
    EXPECT_LT(FPage->Progress->minimum(), FPage->Progress->maximum());
    EXPECT_EQ(FPage->Progress->value(), FPage->Progress->maximum());
    EXPECT_EQ(FPage->lblPercent->text().toStdString(), "100%");
  }
  void Idle() {
    EXPECT_FALSE(FPage->btnStop->isEnabled());
    EXPECT_TRUE(FPage->btnReadFNArchive->isEnabled());
    EXPECT_TRUE(FPage->btnReadFNArchive2->isEnabled());
  }

  TfmFNArchive* FPage = nullptr;
  std::string FFolder;
  std::string FProposed;
  std::vector<std::string> FPercents;
  std::string FStopAt;
};

TEST_F(FNArchivePage, ArchiveOfARange) {
  Open();
  Screenshot("fmFNArchive");
  // Eight documents: each shows its percent, halves to the even neighbour.
  Type("seFirstDocumentNumber", "1");
  Type("seLastDocumentNumber", "8");
  WatchPercent();
  Save(1, "range");
  Click("btnReadFNArchive");
  EXPECT_EQ(FProposed, "Arc_9999078900012345_01_08");
  EXPECT_EQ(FPercents, (std::vector<std::string>{"0%", "12%", "25%", "38%", "50%", "62%", "75%",
                                                 "88%", "100%"}));
  Saved();
  Full();
  EXPECT_EQ(Driver().Get_FileName(), FFolder + "/range.crpt");
  EXPECT_EQ(Driver().Get_FNArchiveType(), 0);
  EXPECT_FALSE(ReadFileData(FFolder + "/range.crpt").empty());
  Idle();
  Screenshot("fmFNArchive_saved");

  // The text entry: ".txt" added, the text format, only marked receipts.
  Type("seFirstDocumentNumber", "5");
  Type("seLastDocumentNumber", "5");
  Click("chkIncludeMarkingOnly");
  Save(2, "a");
  Click("btnReadFNArchive");
  EXPECT_EQ(FProposed, "Arc_9999078900012345_05_05");
  Saved();
  EXPECT_EQ(Driver().Get_FileName(), FFolder + "/a.txt");
  EXPECT_EQ(Driver().Get_FNArchiveType(), 1);
  EXPECT_EQ(Driver().Get_MarkingOnly(), VARIANT_TRUE);
  EXPECT_FALSE(ReadFileData(FFolder + "/a.txt").empty());
  Full();

  // "Прервать" after the first document: no more read, nothing saved.
  Type("seFirstDocumentNumber", "1");
  Type("seLastDocumentNumber", "8");
  FStopAt = "12%";
  WatchPercent();
  Save(1, "stopped");
  Click("btnReadFNArchive");
  EXPECT_EQ(FPercents.back(), "12%");
  EXPECT_FALSE(FileExists(FFolder + "/stopped.crpt"));
  EXPECT_EQ(Driver().Get_FileName(), FFolder + "/a.txt");
  NoBoxes();
  Idle();

  // A reversed range: the error once the name is chosen, the device asked
  // for its FN status only.
  Type("seFirstDocumentNumber", "3");
  Type("seLastDocumentNumber", "2");
  const size_t before = Dev().Received().size();
  Save(1, "reversed");
  Click("btnReadFNArchive");
  EXPECT_EQ(CodesSince(before), std::vector<uint16_t>{0xFF01});
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Номер последнего документа не может быть меньше номера первого документа");
  EXPECT_FALSE(FileExists(FFolder + "/reversed.crpt"));
  Idle();
}

TEST_F(FNArchivePage, LastNumberAndReadingReport) {
  Open();
  Click("btnReadLastDoc");
  EXPECT_EQ(FPage->seLastDocumentNumber->value(), 9);
  Idle();

  // All nine documents in the tax-service format, under the name chosen.
  WatchPercent();
  Save(1, "report.fnc");
  Click("btnReadFNArchive2");
  EXPECT_EQ(FProposed, "9999078900012345.fnc");
  EXPECT_EQ(FPercents.back(), "100%");
  EXPECT_TRUE(velprobetest::Contains(FPercents, "11%"));  // 1 of 9
  Saved();
  EXPECT_EQ(Driver().Get_FileName(), FFolder + "/report.fnc");
  EXPECT_EQ(Driver().Get_FNArchiveType(), 2);
  EXPECT_FALSE(ReadFileData(FFolder + "/report.fnc").empty());
  Idle();

  // A refused document read ends the report silently, no file.
  Refuse(0xFF3A, 0x02);
  Save(1, "refused.fnc");
  Click("btnReadFNArchive2");
  EXPECT_FALSE(FileExists(FFolder + "/refused.fnc"));
  EXPECT_NE(Driver().Get_ResultCode(), 0);
  NoBoxes();
  Idle();
}

}  // namespace
}  // namespace fnarchivepagetest
