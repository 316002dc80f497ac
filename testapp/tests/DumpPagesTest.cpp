// The page "Дамп" and the dump viewer against the emulator: a unit read by
// hand and at once, stopped, refused midway and empty; the image saved, shown
// and compared with reference files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuDump.h"
#include "testapp/fmuReadDump.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace dumppagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::ui::testing::WhenModal;
using velprobetest::ChooseFile;

constexpr uint8_t kMemory = 4;    // "04h Энергонезависимая память"
constexpr uint8_t kPrograms = 6;  // "06h Память программ"
constexpr uint8_t kFiles = 8;     // "08h Образ файловой системы"

// Every byte value, the ones CP1251 lacks among them.
std::string Image(size_t Size) {
  std::string image;
  for (size_t i = 0; i < Size; ++i) image += static_cast<char>(i * 13 + 1);
  return image;
}

// A new file's path in the test's folder.
std::string NewPath(const std::string& Name) {
  const std::string dir = velkor::testing::Root() + "/dump";
  std::filesystem::create_directories(dir);
  return dir + "/" + Name;
}

std::string WriteFile(const std::string& Name, const std::string& Data) {
  const std::string path = NewPath(Name);
  std::ofstream(path, std::ios::binary) << Data;
  return path;
}

class DumpPages : public velprobetest::TPumpedVelprobeTest {
 protected:
  void SetImage(uint8_t Unit, const std::string& Data) {
    Device().Device().WithState([&](DeviceState& s) { s.dump.images[Unit] = Data; });
  }
  // The block answers go out slowly (a stop lands midway), and from the
  // Nth on refused (0: never).
  void BlockAnswers(int DelayMs, int RefuseFrom) {
    EmulatorDevice& dev = Device().Device();
    auto seen = std::make_shared<std::atomic<int>>(0);
    dev.SetHandler(0x02, [normal = Normal(0x02), seen, DelayMs, RefuseFrom](const std::string& c,
                                                                            DeviceState& s) {
      if (DelayMs > 0) QThread::msleep(static_cast<unsigned long>(DelayMs));
      if (RefuseFrom != 0 && ++*seen >= RefuseFrom) return EmulatorDevice::Answer(c, 0x33);
      return normal(c, s);
    });
  }
};

TEST_F(DumpPages, ReadByHandAtOnceStoppedRefusedAndEmpty) {
  StartMain();
  UseEmulator();
  const std::string image = Image(40 * 32);
  SetImage(kMemory, image);
  SetImage(kFiles, "");
  auto& page = ShowPage<TfmReadDump>();
  ASSERT_EQ(page.cbDeviceCode->count(), 12);
  EXPECT_EQ(Text("cbDeviceCode"), "00h Стационарная проверка ФП");
  EXPECT_EQ(page.cbDeviceCode->itemData(11).toInt(), 134);
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_FALSE(page.ProgressBar->isVisible());
  EXPECT_FALSE(page.lblCount->isVisible());
  Screenshot("fmReadDump");

  // By hand: the count, one block in lines of 16 bytes, the end.
  Pick("cbDeviceCode", "04h Энергонезависимая память");
  Click("btnDampRequest");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Text("edtBlockCount"), "40");
  Click("btnGetData");
  EXPECT_EQ(Text("edtBlockNumber"), "1");
  const QStringList lines = Text("Memo").split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "01 0E 1B 28 35 42 4F 5C 69 76 83 90 9D AA B7 C4 ");
  EXPECT_EQ(lines[1].size(), 48);
  Screenshot("fmReadDump_block");
  Click("btnInterruptDataStream");
  EXPECT_EQ(Device().Device().State().dump.interrupts, 1);
  EXPECT_FALSE(Device().Device().State().dump.streaming);
  // Refused: the edits are emptied, the buttons back.
  Pick("cbDeviceCode", "07h Оперативная память");
  Click("btnDampRequest");
  EXPECT_EQ(Text("edtBlockCount"), "");
  Click("btnGetData");
  EXPECT_EQ(Text("edtBlockNumber"), "");
  EXPECT_EQ(Text("Memo"), "");
  EXPECT_TRUE(page.btnDampRequest->isEnabled());
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());

  // At once: every block, the end of the stream, the image saved as read.
  Pick("cbDeviceCode", "04h Энергонезависимая память");
  Device().Device().ClearReceived();
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  EXPECT_EQ(page.Dump(), image);
  EXPECT_EQ(Count(0x02), 40);
  EXPECT_EQ(Count(0x03), 1);
  EXPECT_TRUE(page.btnViewData->isEnabled());
  EXPECT_FALSE(page.ProgressBar->isVisible());
  EXPECT_TRUE(Find<QListWidget>("ListBox")->isEnabled());
  const std::string saved = NewPath("saved.bin");
  ChooseFile("SaveDialog", saved);
  Click("btnSaveDump");
  EXPECT_EQ(linktest::ReadFile(saved), image);
  EXPECT_EQ(std::system(("cmp -s " + saved + " " + WriteFile("image.bin", image)).c_str()), 0);

  // Stopped midway: the blocks so far, then the end of the stream; the
  // image cannot be viewed or saved until the worker's end step.
  SetImage(kPrograms, Image(2000 * 32));
  BlockAnswers(15, 0);
  Pick("cbDeviceCode", "06h Память программ");
  Device().Device().ClearReceived();
  Click("btnStart");
  EXPECT_TRUE(page.btnStop->isEnabled());
  EXPECT_FALSE(page.btnStart->isEnabled());
  EXPECT_FALSE(page.btnViewData->isEnabled());
  EXPECT_FALSE(Find<QListWidget>("ListBox")->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return Text("lblCount") != "Получено блоков:"; }));
  EXPECT_TRUE(page.ProgressBar->isVisible());
  EXPECT_EQ(page.ProgressBar->maximum(), 2000);
  Screenshot("fmReadDump_reading");
  Click("btnStop");
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnStart->isEnabled());
  if (page.Reading()) {
    EXPECT_FALSE(page.btnViewData->isEnabled());
    EXPECT_FALSE(page.btnSaveDump->isEnabled());
    Screenshot("fmReadDump_stopping");
  }
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  EXPECT_TRUE(page.btnViewData->isEnabled());
  EXPECT_TRUE(page.btnSaveDump->isEnabled());
  EXPECT_FALSE(page.lblCount->isVisible());
  const int blocks = Count(0x02);
  EXPECT_GT(blocks, 0);
  EXPECT_LT(blocks, 2000);
  EXPECT_EQ(page.Dump(), Image(2000 * 32).substr(0, static_cast<size_t>(blocks) * 32));
  EXPECT_EQ(Count(0x03), 1);
  EXPECT_TRUE(TakeBoxes().empty());

  // Refused at the third block: two blocks kept, no end of the stream, the
  // error in a warning box.
  BlockAnswers(0, 3);
  Device().Device().ClearReceived();
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  EXPECT_EQ(page.Dump(), Image(2000 * 32).substr(0, 64));
  EXPECT_EQ(Count(0x03), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith("Ошибка 51: ")) << boxes[0].Text.toStdString();
  EXPECT_TRUE(boxes[0].Text.endsWith("\n\r"));
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Warning);
  EXPECT_TRUE(page.btnStart->isEnabled());

  // No block at all: the stream is ended at once, no box.
  Pick("cbDeviceCode", "08h Образ файловой системы");
  Device().Device().ClearReceived();
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  EXPECT_EQ(Count(0x02), 0);
  EXPECT_EQ(Count(0x03), 1);
  EXPECT_TRUE(page.Dump().empty());
  EXPECT_TRUE(TakeBoxes().empty());

  // A refused request starts nothing.
  Pick("cbDeviceCode", "09h Образ uLinux");
  Device().Device().ClearReceived();
  Click("btnStart");
  EXPECT_FALSE(page.Reading());
  EXPECT_EQ(Count(0x02), 0);
  EXPECT_TRUE(page.btnStart->isEnabled());
  EXPECT_FALSE(page.btnStop->isEnabled());

  // Leaving mid-read ends cleanly.
  BlockAnswers(15, 0);
  Pick("cbDeviceCode", "06h Память программ");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return Count(0x02) > 2; }));
  CloseMain();
  StartMain();
  EXPECT_TRUE(Find<QListWidget>("ListBox")->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(DumpPages, ViewerShowsSavesAndCompares) {
  // The table: a header row, a row per 16 bytes, at least one.
  const struct {
    size_t Size;
    int Rows;
    int LastRowBytes;
  } cases[] = {{0, 1, 0}, {17, 2, 1}, {32, 2, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    TfmDump viewer;
    viewer.SetDump(Image(c.Size), {kMemory, "Энергонезависимая память"});
    viewer.FillGrid();
    QTableWidget& g = *viewer.Grid;
    ASSERT_EQ(g.columnCount(), 17);
    ASSERT_EQ(g.rowCount(), c.Rows + 1);
    EXPECT_EQ(g.item(0, 1)->text(), "00");
    EXPECT_EQ(g.item(0, 16)->text(), "0F");
    EXPECT_EQ(g.columnWidth(0), 60);
    for (int r = 1; r <= c.Rows; ++r)
      EXPECT_EQ(g.item(r, 0)->text(), QString("%1").arg((r - 1) * 16, 6, 16, QChar('0')).toUpper());
    for (int col = 1; col <= 16; ++col)
      EXPECT_EQ(g.item(c.Rows, col)->text().isEmpty(), col > c.LastRowBytes) << col;
    if (c.Size == 17) {
      EXPECT_EQ(g.item(1, 1)->text(), "01");
      EXPECT_EQ(g.item(2, 1)->text(), "D1");
    }
  }

  // From the page, over the main window: save, and compare with the same
  // bytes, one byte more and one byte less.
  StartMain();
  UseEmulator();
  const std::string image = Image(40 * 32);
  SetImage(kMemory, image);
  auto& page = ShowPage<TfmReadDump>();
  Pick("cbDeviceCode", "04h Энергонезависимая память");
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return !page.Reading(); }));
  ASSERT_EQ(page.Dump(), image);

  // The owner is named while it lives.
  std::vector<std::pair<velkor::ui::TMessageRequest, QString>> boxes;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& r) {
    boxes.push_back({r, r.Parent ? r.Parent->objectName() : QString()});
    return velkor::ui::mrOk;
  });
  const std::string saved = NewPath("viewer.bin");
  const std::vector<std::pair<std::string, const char*>> references = {
      {image, "Прошивка совпадает с эталонной."},
      {image + 'x', "Прошивка не совпадает с эталонной."},
      {image.substr(1), "Прошивка не совпадает с эталонной."},
  };
  // Refused before a byte is read: a FIFO would hold the window, a device
  // would never end.
  const std::string fifo = NewPath("reference.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<std::string, QString>> refused = {
      {fifo, "Is a named pipe (FIFO)"}, {"/dev/zero", "Is a character device"}};
  bool shown = false;
  WhenModal("fmDump", [&](QWidget& w) {
    auto& viewer = static_cast<TfmDump&>(w);
    shown = true;
    EXPECT_EQ(viewer.Grid->rowCount(), 81);
    EXPECT_EQ(viewer.Grid->item(80, 0)->text(), "0004F0");
    EXPECT_EQ(viewer.windowTitle(), "Дамп");
    EXPECT_EQ(w.parentWidget()->window(), &Main());
    velkor::ui::testing::SaveScreenshot(w, "fmDump", "velprobe");
    ChooseFile("SaveDialog", saved);
    QTest::mouseClick(viewer.btnSave, Qt::LeftButton);
    for (size_t i = 0; i < references.size(); ++i) {
      ChooseFile("OpenDialog",
                 WriteFile("reference" + std::to_string(i) + ".bin", references[i].first));
      QTest::mouseClick(viewer.btnCompare, Qt::LeftButton);
    }
    for (const auto& [path, what] : refused) {
      ChooseFile("OpenDialog", path);
      QTest::mouseClick(viewer.btnCompare, Qt::LeftButton);
    }
    viewer.reject();
  });
  Click("btnViewData");
  EXPECT_TRUE(shown);
  EXPECT_EQ(linktest::ReadFile(saved), image);
  ASSERT_EQ(boxes.size(), references.size() + refused.size());
  for (size_t i = 0; i < references.size(); ++i) {
    EXPECT_EQ(boxes[i].first.Text, references[i].second) << i;
    EXPECT_EQ(boxes[i].first.Buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes[i].second, "fmDump");
  }
  for (size_t i = references.size(); i < boxes.size(); ++i)
    EXPECT_TRUE(boxes[i].first.Text.endsWith(refused[i - references.size()].second))
        << boxes[i].first.Text.toStdString();
}

}  // namespace
}  // namespace dumppagestest
