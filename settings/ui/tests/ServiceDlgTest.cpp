// The service dialog on real widgets, offscreen, over a real driver object
// and the emulator on a mapped pty: what each page's buttons send and show.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/fmuLoadFileOnSDCard.h"
#include "settings/ui/fmuLoadFont.h"
#include "settings/ui/fmuParams.h"
#include "settings/ui/fmuPicture.h"
#include "settings/ui/fmuService.h"
#include "settings/ui/fmuServiceInitialize.h"
#include "settings/ui/tests/DriverObject.h"

namespace servicedlg {

using velkor::emu::Emulator;
using velkor::emu::EmulatorDevice;
using velkor::ui::testing::Control;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

constexpr int kCom = 5;
// The driver's operator password, as it heads the commands.
const std::string kPassword("\x1E\0\0\0", 4);

std::string File(const std::string& Name, const std::string& Data) {
  const std::string path = velkor::testing::MakeTempDir("service") + "/" + Name;
  std::ofstream(path, std::ios::binary) << Data;
  return path;
}

int32_t Int(HRESULT (IVelkor49::*Get)(int32_t*), IVelkor49& Driver) {
  int32_t value = 0;
  EXPECT_EQ((Driver.*Get)(&value), S_OK);
  return value;
}

// The open dialog the click brings takes Path, as a user picks it.
void Choose(const char* DialogName, QPushButton* Button, const std::string& Path) {
  WhenModal(DialogName, [Path](QWidget& w) {
    auto& dialog = static_cast<QFileDialog&>(w);
    // Typed into the name edit, as a user does.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(Path));
    static_cast<QDialog&>(dialog).accept();
  });
  QTest::mouseClick(Button, Qt::LeftButton);
}

class ServiceDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver) << "the driver object was not made";
    linktest::MapCom(kCom, emu.StartPty());
    settingstest::UseEmulator(*driver, kCom);
    driver->Set_LogOn(VARIANT_FALSE);
    driver->Set_Password(30);
    dlg = std::make_unique<TfmService>(nullptr, driver.Get());
    dlg->show();
  }
  void TearDown() override { dlg.reset(); }

  // The commands the device got with this code (FFxxh: two-byte codes).
  std::vector<std::string> Sent(uint16_t Code) {
    std::vector<std::string> sent;
    for (const std::string& c : emu.Device().Received())
      if (EmulatorDevice::CodeOf(c) == Code) sent.push_back(c);
    return sent;
  }
  void Click(QPushButton* Button) {
    ASSERT_TRUE(Button->isEnabled()) << Button->objectName().toStdString();
    QTest::mouseClick(Button, Qt::LeftButton);
  }
  template <class T>
  T& Page(int Index) {
    QListWidget* list = dlg->pnlList->ListBox;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(Index)).center());
    // The pages carry no meta-object of their own: found by position.
    T* page = dynamic_cast<T*>(dlg->Pages().Items(Index));
    EXPECT_TRUE(page != nullptr && page->isVisible());
    return *page;
  }

  Emulator emu{2};
  ComPtr<IVelkor49> driver;
  std::unique_ptr<TfmService> dlg;
  velkor::ui::testing::TBoxRecorder Boxes;
};

TEST_F(ServiceDlg, ListsFourPagesResetsTheDeviceAndSetsItsTopSpeed) {
  EXPECT_EQ(dlg->windowTitle(), "Сервис");
  EXPECT_EQ(Control<QPushButton>(*dlg, "btnOK")->text(), "Закрыть");
  QListWidget* list = dlg->pnlList->ListBox;
  std::vector<QString> lines;
  for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text());
  EXPECT_EQ(lines, (std::vector<QString>{"01. Инициализация ФР", "02. Загрузка изображения",
                                         "03. Загрузка шрифта", "04. Загрузка на SD карту"}));
  EXPECT_EQ(list->currentRow(), 0);
  // The choice is not stored with the settings: it always opens on the first.
  ASSERT_EQ(driver->Set_ParamsPageIndex(0), S_OK);
  Page<TfmPicture>(1);
  EXPECT_EQ(Int(&IVelkor49::Get_ParamsPageIndex, *driver), 0);
  auto& page = Page<TfmServiceInitialize>(0);
  EXPECT_FALSE(dlg->Pages().Items(1)->isVisible());
  EXPECT_EQ(page.edtPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page.edtPassword->text(), "30");
  EXPECT_EQ(page.memState->toPlainText(), "Состояние ФР:");

  // The technological reset goes without a password.
  Click(page.btnTechInit);
  EXPECT_EQ(Sent(0x16), std::vector<std::string>{"\x16"});
  EXPECT_EQ(page.edtResult->text(), "Результат: 0, Ошибок нет ");
  EXPECT_TRUE(page.memState->toPlainText().startsWith("Состояние ККТ:\nРежим:\n  "));

  // From 19200 to the top speed on port 0: the device follows, the driver
  // keeps its byte time-out and stores the new speed.
  emu.SetSpeed(19200);
  emu.Device().WithState([](velkor::emu::DeviceState& s) {
    s.firmware.speedFollowsExchange = true;
    s.exchangeParams[0] = {3, 156};
  });
  driver->Set_BaudRate(3);
  Click(page.btnSetMaxBaudrate);
  ASSERT_EQ(Sent(0x14).size(), 1u);
  EXPECT_EQ(Sent(0x14)[0].substr(0, 7), "\x14" + kPassword + std::string("\x00\x06", 2));
  EXPECT_EQ(page.lblMaxSpeed->text(), "Уст. 115200");
  EXPECT_EQ(page.edtResult->text(), "Результат: 0, Ошибок нет ");
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, *driver), 6);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), 500);
  ComPtr<IVelkor49> second = settingstest::MakeDriver();
  ASSERT_TRUE(second);
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, *second), 6);
  SaveScreenshot(*dlg, "fmService_01");

  // A refused set keeps the old speed, a failed read shows the driver's
  // error; the time-out comes back on both.
  emu.Device().SetHandler(0x14, [](const std::string& c, velkor::emu::DeviceState&) {
    return EmulatorDevice::Answer(c, 0x33);
  });
  Click(page.btnSetMaxBaudrate);
  EXPECT_TRUE(page.edtResult->text().startsWith("Результат: 51, "))
      << page.edtResult->text().toStdString();
  EXPECT_EQ(page.lblMaxSpeed->text(), "");
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, *driver), 6);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), 500);
  emu.Device().SetHandler(0x15, [](const std::string& c, velkor::emu::DeviceState&) {
    return EmulatorDevice::Answer(c, 0x33);
  });
  Click(page.btnSetMaxBaudrate);
  ASSERT_EQ(Boxes.Texts.size(), 1u);
  EXPECT_EQ(Boxes.Texts[0].rfind("(51) ", 0), 0u) << Boxes.Texts[0];
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, *driver), 500);
  EXPECT_TRUE(page.btnTechInit->isEnabled());

  // The computer's date, confirmed, then its time; a password that is no
  // number ends it before anything is sent.
  emu.Device().ClearReceived();
  Click(page.btnSetDateTime);
  std::vector<uint8_t> codes;
  for (const std::string& c : emu.Device().Received())
    if (c[0] >= 0x21 && c[0] <= 0x23) codes.push_back(static_cast<uint8_t>(c[0]));
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x22, 0x23, 0x21}));
  EXPECT_EQ(page.edtResult->text(), "Результат: 0, Ошибок нет ");
  emu.Device().ClearReceived();
  page.edtPassword->setText("3a");
  Click(page.btnSetDateTime);
  EXPECT_EQ(Boxes.Texts.back(), "'3a' is not a valid integer value");
  EXPECT_TRUE(emu.Device().Received().empty());

  // Other connections cannot set the speed.
  driver->Set_ConnectionType(1);
  dlg->UpdatePage();
  EXPECT_FALSE(page.btnSetMaxBaudrate->isEnabled());
}

TEST_F(ServiceDlg, PictureGoesLineByLineAndTestPrints) {
  auto& page = Page<TfmPicture>(1);
  EXPECT_FALSE(page.btnDownload->isEnabled());
  EXPECT_FALSE(page.btnTestPrint->isEnabled());
  // 400 x 300: black on the left 200 dots, light grey and yellow (white by
  // the threshold) on the right, one dark blue dot at (319, 5).
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(QColor(200, 200, 200));
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 200; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  for (int x = 208; x < 216; ++x) image.setPixel(x, 7, qRgb(255, 255, 0));
  image.setPixel(319, 5, qRgb(0, 0, 90));
  const std::string path = velkor::testing::MakeTempDir("picture") + "/big.bmp";
  ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
  Choose("PictureDialog", page.btnOpen, path);
  ASSERT_FALSE(page.Picture().isNull());
  EXPECT_EQ(page.Picture().format(), QImage::Format_Mono);
  SaveScreenshot(*dlg, "fmService_02");

  Click(page.btnDownload);
  const std::vector<std::string> lines = Sent(0xC4);
  ASSERT_EQ(lines.size(), 200u);
  const std::string left = std::string(25, '\xFF') + std::string(15, '\0');
  for (size_t r = 0; r < lines.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(lines[r].size(), 1u + 4 + 2 + 40);
    EXPECT_EQ(lines[r].substr(0, 7), "\xC4" + kPassword + char(r) + char(r >> 8));
    std::string expected = left;
    if (r == 5) expected[39] = '\x80';
    EXPECT_EQ(lines[r].substr(7), expected);
  }
  EXPECT_EQ(page.ProgressBar->value(), 0);
  Click(page.btnTestPrint);
  EXPECT_EQ(Sent(0xC1), std::vector<std::string>{"\xC1" + kPassword + "\x01\xC8"});

  // 100 dots wide: 13 line bytes, the last with its four low bits only.
  emu.Device().ClearReceived();
  QImage narrow(100, 2, QImage::Format_RGB32);
  narrow.fill(Qt::black);
  const std::string narrowPath = velkor::testing::MakeTempDir("picture") + "/narrow.bmp";
  ASSERT_TRUE(narrow.save(QString::fromStdString(narrowPath), "BMP"));
  Choose("PictureDialog", page.btnOpen, narrowPath);
  Click(page.btnDownload);
  ASSERT_EQ(Sent(0xC4).size(), 2u);
  EXPECT_EQ(Sent(0xC4)[1].substr(7), std::string(12, '\xFF') + "\x0F" + std::string(27, '\0'));
  EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(ServiceDlg, FontTestPrintsEveryCodeInFontNine) {
  auto& page = Page<TfmLoadFont>(2);
  Click(page.btnTestPrint);
  const std::vector<std::string> lines = Sent(0x2F);
  ASSERT_EQ(lines.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Password, the tape byte, the font, the text.
    EXPECT_EQ(lines[i].substr(0, 5), "\x2F" + kPassword);
    EXPECT_EQ(lines[i][6], 9);
    std::string codes;
    for (int c = i * 16; c < i * 16 + 16; ++c) codes += static_cast<char>(c);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "0x%.2x ", i * 16);
    EXPECT_EQ(lines[i].substr(7, 21), prefix + codes);
  }
  const std::vector<std::string> feed = Sent(0x29);
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(feed[0].back()), 15);
  EXPECT_GT(emu.Device().Received().size(), 17u);  // the link's own reads
  SaveScreenshot(*dlg, "fmService_03");

  // A file that is no font: the driver's error, "(code) text".
  Choose("dlgOpen", page.btnOpen, File("bad.spf", "XYZ\x01"));
  ASSERT_EQ(Boxes.Texts.size(), 1u);
  EXPECT_NE(Boxes.Texts[0].find(") Invalid SPF file format"), std::string::npos) << Boxes.Texts[0];
  EXPECT_TRUE(Sent(0xFE).empty());
}

TEST_F(ServiceDlg, SDCardTakesWholeFilesRefusesBadSizesAndStops) {
  auto& page = Page<TfmLoadFileOnSDCard>(3);
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_FALSE(page.lblSuccess->isVisible());
  std::vector<velkor::ui::TMessageRequest> boxes;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& r) {
    boxes.push_back(r);
    return velkor::ui::mrOk;
  });
  auto refused = [&](QPushButton* Button, const std::string& Path) {
    SCOPED_TRACE(Path);
    boxes.clear();
    Choose("dlgOpen", Button, Path);
    EXPECT_EQ(page.lblSuccess->text(), "Ошибка: Invalid file size");
    EXPECT_TRUE(page.lblSuccess->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Ошибка: Invalid file size");
    EXPECT_EQ(boxes[0].Caption, "Ошибка");
    EXPECT_TRUE(Sent(0xFF4E).empty());
  };
  refused(page.btnWriteLoader, File("short.bin", std::string(28671, 'L')));
  // Past 65,536 blocks the numbers would wrap: refused unread.
  const std::string huge = File("huge.bin", "");
  std::filesystem::resize_file(huge, 65536ull * 128 + 1);
  refused(page.btnWriteFirmware, huge);
  // A FIFO would hold the window until a writer came: refused unopened.
  const std::string fifo = File("pipe.bin", "");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  boxes.clear();
  Choose("dlgOpen", page.btnWriteFirmware, fifo);
  EXPECT_TRUE(page.lblSuccess->text().contains("Is a named pipe (FIFO)"))
      << page.lblSuccess->text().toStdString();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Sent(0xFF4E).empty());

  // Every byte value arrives as it is in the file; the last block holds one.
  std::string data;
  for (int i = 0; i < 28673; ++i) data += static_cast<char>(i);
  boxes.clear();
  Choose("dlgOpen", page.btnWriteLoader, File("loader.bin", data));
  EXPECT_TRUE(boxes.empty());
  const std::vector<std::string> blocks = Sent(0xFF4E);
  ASSERT_EQ(blocks.size(), 225u);
  std::string arrived;
  for (size_t k = 0; k < blocks.size(); ++k) {
    ASSERT_EQ(blocks[k].substr(0, 9), "\xFF\x4E" + kPassword + '\0' + char(k) + char(k >> 8));
    arrived += blocks[k].substr(9);
  }
  EXPECT_EQ(blocks.back().size(), 10u);
  EXPECT_EQ(arrived, data);
  std::string card;
  for (const auto& [key, block] : emu.Device().State().firmware.sdCard) card += block;
  EXPECT_EQ(card, data);
  EXPECT_EQ(page.lblSuccess->text(), "Запись прошла успешно");
  EXPECT_EQ(page.lblLoading->text(), "Загрузка: 100%");
  EXPECT_FALSE(page.btnStop->isEnabled());
  SaveScreenshot(*dlg, "fmService_04");

  // "Прервать" midway, as a user clicks it while the blocks go: the block
  // after the click still goes, then the upload ends.
  emu.Device().ClearReceived();
  int32_t sentAtClick = -1;
  QObject::connect(page.Progress, &QProgressBar::valueChanged, &page, [&](int Value) {
    if (Value < 50 || sentAtClick >= 0) return;
    sentAtClick = 0;
    QMetaObject::invokeMethod(
        &page,
        [&] {
          sentAtClick = Int(&IVelkor49::Get_BlockNumber, *driver);
          EXPECT_TRUE(page.btnStop->isEnabled());
          QTest::mouseClick(page.btnStop, Qt::LeftButton);
        },
        Qt::QueuedConnection);
  });
  boxes.clear();
  Choose("dlgOpen", page.btnWriteLoader, File("stopped.bin", data));
  ASSERT_GT(sentAtClick, 0);
  EXPECT_EQ(Sent(0xFF4E).size(), static_cast<size_t>(sentAtClick) + 1);
  EXPECT_EQ(page.lblSuccess->text(), "Ошибка: Операция отменена");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Ошибка: Операция отменена");
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnWriteLoader->isEnabled());

  // A block the device refuses ends the upload there, with its result.
  emu.Device().ClearReceived();
  emu.Device().SetHandler(0xFF4E, [](const std::string& c, velkor::emu::DeviceState&) {
    return EmulatorDevice::Answer(c, c[7] == 3 ? 0x33 : 0);
  });
  boxes.clear();
  Choose("dlgOpen", page.btnWriteLoader, File("refused.bin", data));
  EXPECT_EQ(Sent(0xFF4E).size(), 4u);
  EXPECT_TRUE(page.lblSuccess->text().startsWith("Ошибка: (51) "))
      << page.lblSuccess->text().toStdString();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, page.lblSuccess->text());
}

}  // namespace servicedlg
