// The pages "Прошивка", "SD-карта / Flash" and "Загрузчик" against the
// emulator: the warnings before an update by a method that does not suit the
// connection or the model, the SD card's blocks, stop and refusals, and the
// loader's version.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorDeviceSetup.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFirmwareUpdate.h"
#include "testapp/fmuLoader.h"
#include "testapp/fmuSDCard.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace firmwarepagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::ui::TMessageRequest;
using velkor::ui::testing::WhenModal;
using velprobetest::ChooseFile;

// Expected box texts. They are compared whole with what the page asked, so a changed space or line
// break in the page's wording fails the case. This one belongs to DFU with port 0.
const char* const kDFUOnSerial =
    "Данный тип подключения не поддерживает прошивку по dfu.\r\nВыберите xmodem или подключите "
    "аппарат по USB.\r\nВсе равно продолжить?";
// Asked for DFU on port 3 when field 1 of table 14 holds 1; the next text is asked when it holds
// 0.
const char* const kDFUThroughBoardWithCard =
    "Данный тип подключения не поддерживает прошивку по dfu.\r\nСледует подключиться к УМ "
    "напрямую по MicroUSB\r\nили установите карту памяти\r\nи прошейте через меню \"10. Сервис - "
    "SD-Карта\".\r\nВсе равно продолжить?";
const char* const kDFUThroughBoard =
    "Данный тип подключения не поддерживает прошивку по dfu.\r\nПрошейте через меню \"10. Сервис "
    "- SD-Карта\r\nили подключите напрямую к УМ кабель MicroUSB\r\nВсе равно продолжить?";
const char* const kXModemNotSerial =
    "Данный тип подключения не поддерживает прошивку по XMODEM.\r\nНеобходимо подключение по "
    "RS-232.\r\nВсе равно продолжить?";
// Asked ahead of the connection question: model 1 by DFU on port 0 gets this box and, once it is
// accepted, kDFUOnSerial as well.
const char* const kFlashModel =
    "Данная модель прошивается через Flash.\r\nВыберите другой способ прошивки\r\nВсе равно "
    "продолжить?";
const char* const kSessionOpen = "Смена не закрыта. Продолжить?";

// Writes Data to a file of that name in one shared folder and returns its path. An existing file
// of the same name is overwritten, which the size rows rely on when they reuse "loader.bin". The
// stream is a temporary, so it is flushed and closed before the path is handed out.
std::string File(const std::string& Name, const std::string& Data) {
  const std::string dir = velkor::testing::Root() + "/firmware";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + Name;
  std::ofstream(path, std::ios::binary) << Data;
  return path;
}

// Test data that shows misplaced blocks. The values step by 7 modulo 256 and repeat after 256
// bytes, so two neighbouring 128-byte blocks differ: the first starts with 5, the second with 128
// * 7 + 5 = 901, which is 133 as a byte.
std::string Bytes(size_t Size) {
  std::string data;
  for (size_t i = 0; i < Size; ++i) data += static_cast<char>(i * 7 + 5);
  return data;
}

// Turns a box's default button into the modal result the hook has to return. Any button but Cancel
// counts as OK, which is enough for the OK/Cancel boxes here.
int ResultOf(QMessageBox::StandardButton Button) {
  return Button == QMessageBox::Cancel ? velkor::ui::mrCancel : velkor::ui::mrOk;
}

class FirmwarePages : public velprobetest::TVelprobeTest {
 protected:
  // The boxes as asked; each is answered from Answers in turn, and once
  // they run out by its default button, as Enter answers it.
  void RecordBoxes() {
    // The hook keeps a pointer to the fixture and only appends to Boxes, so a test clears Boxes
    // before each click it wants to judge. An answer is taken off the front as it is used, which
    // lets one click go through several questions in order.
    velkor::ui::SetMessageBoxHook([this](const TMessageRequest& r) {
      Boxes.push_back(r);
      if (Answers.empty()) return ResultOf(r.DefaultButton);
      const int a = Answers.front();
      Answers.erase(Answers.begin());
      return a;
    });
  }
  std::vector<TMessageRequest> Boxes;
  std::vector<int> Answers;
};

// Runs each method against a device state, compares the questions asked, and takes the polling
// timer as the sign that the update was started. Declined cases must leave the timer idle and the
// driver's result at 0.
TEST_F(FirmwarePages, UpdateAsksBeforeAMethodThatDoesNotSuit) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmFirmwareUpdate>();
  EXPECT_EQ(Text("cbUpdateMethod"), "DFU (подключение по USB)");
  Screenshot("fmFirmwareUpdate");
  RecordBoxes();
  // Only the path is made up; the file is not created. A case that gets past the questions
  // therefore ends in a negative driver result instead of a real upload.
  const std::string missing = velkor::testing::MakeTempDir("fw") + "/upd_app.bin";
  Type("edtFileName", QString::fromStdString(missing));

  const int OK = velkor::ui::mrOk;
  struct TCase {
    const char* What;
    const char* Method;
    std::function<void(DeviceState&)> Device;
    std::vector<int> Answers;  // then Enter
    std::vector<const char*> Asked;
    bool Started;
  };
  // Builds a state setter for a row. Mode 4 raises no session question in these rows, while mode 2
  // does for the SD card method. The values are captured by copy because the setter runs long
  // after this call has returned.
  const auto port = [](uint8_t Port, uint8_t Mode = 4, uint8_t Model = 0) {
    return [=](DeviceState& s) {
      s.portNumber = Port;
      s.mode = Mode;
      s.model = Model;
    };
  };
  // The same for port 3, with field 1 of table 14 defined and set to Value, which decides between
  // the two "through the board" texts. Mode and model are written too, so nothing of them is left
  // over from the row before.
  const auto board = [](uint8_t Value) {
    return [=](DeviceState& s) {
      s.portNumber = 3;
      s.mode = 4;
      s.model = 0;
      s.fields[{14, 1}] = {"ПРИЗНАК КАРТЫ", false, 1, 0, 255};
      s.tableValues[{14, 1, 1}] = std::string(1, static_cast<char>(Value));
    };
  };
  const std::string dfu = "DFU (подключение по USB)";
  // Answers holds only the replies given before Enter takes over. In "flash model by DFU on
  // serial" the single OK accepts kFlashModel, then kDFUOnSerial finds the list empty and gets its
  // default, Cancel, so the update does not start.
  const std::vector<TCase> cases = {
      {"DFU on serial, Enter", "DFU (подключение по USB)", port(0), {}, {kDFUOnSerial}, false},
      {"DFU on serial, OK", "DFU (подключение по USB)", port(0), {OK}, {kDFUOnSerial}, true},
      {"DFU on USB", "DFU (подключение по USB)", port(1), {}, {}, true},
      {"DFU through the board, card",
       "DFU (подключение по USB)",
       board(1),
       {},
       {kDFUThroughBoardWithCard},
       false},
      {"DFU through the board",
       "DFU (подключение по USB)",
       board(0),
       {OK},
       {kDFUThroughBoard},
       true},
      {"XMODEM on USB", "XMODEM (подключение по RS-232)", port(1), {}, {kXModemNotSerial}, false},
      {"XMODEM on serial", "XMODEM (подключение по RS-232)", port(0), {}, {}, true},
      {"flash model, then serial",
       "XMODEM (подключение по RS-232)",
       port(0, 4, 152),
       {OK},
       {kFlashModel},
       true},
      {"flash model by DFU on serial",
       "DFU (подключение по USB)",
       port(0, 4, 1),
       {OK},
       {kFlashModel, kDFUOnSerial},
       false},
      {"SD card, session open", "SD Card/Flash", port(1, 2), {}, {kSessionOpen}, false},
      {"SD card, session open, OK", "SD Card/Flash", port(1, 2, 152), {OK}, {kSessionOpen}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The device is shared by all rows and keeps its state between them, so every setter writes
    // port, mode and model again.
    Device().Device().WithState(c.Device);
    Pick("cbUpdateMethod", c.Method);
    Boxes.clear();
    Answers = c.Answers;
    Click("btnUpdateFirmware");
    // Has to be an ASSERT: the loop below indexes c.Asked by the number of boxes that came up.
    ASSERT_EQ(Boxes.size(), c.Asked.size());
    for (size_t i = 0; i < Boxes.size(); ++i) {
      EXPECT_EQ(Boxes[i].Text, QString::fromUtf8(c.Asked[i])) << i;
      EXPECT_EQ(Boxes[i].Caption, "Внимание!");
      EXPECT_EQ(Boxes[i].Icon, QMessageBox::Warning);
      EXPECT_EQ(Boxes[i].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
      EXPECT_EQ(Boxes[i].DefaultButton, QMessageBox::Cancel);
    }
    // Checked before any pumping below, because the first tick stops the timer again.
    EXPECT_EQ(page.Timer->isActive(), c.Started);
    EXPECT_TRUE(page.btnUpdateFirmware->isEnabled());
    if (c.Started) {
      // The update was asked for: the driver has the method and the file,
      // and the missing file is its answer.
      EXPECT_EQ(Driver().Get_UpdateFirmwareMethod(), page.cbUpdateMethod->currentIndex());
      EXPECT_TRUE(Result().startsWith("(-")) << Result().toStdString();
      // Nothing is running: the first tick shows it and ends the polling.
      ASSERT_TRUE(PumpUntil([&] { return !page.Timer->isActive(); }));
      EXPECT_TRUE(Text("edtFWUpdateStatus").startsWith("0, "))
          << Text("edtFWUpdateStatus").toStdString();
    } else {
      EXPECT_EQ(Result(), "(0) Ошибок нет");
    }
    if (c.What == std::string("DFU on serial, Enter")) Screenshot("fmFirmwareUpdate_cancelled");
  }
  Screenshot("fmFirmwareUpdate_started");

  // A device error of the status skips the connection questions.
  EmulatorDevice::Handler status = Device().Device().GetHandler(0x11);
  // Command 0x11 now answers with error 0x33. The old handler is kept and put back afterwards, so
  // the failure does not reach the later steps.
  Device().Device().SetHandler(
      0x11, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x33); });
  // DFU on port 0 is the pair that raised kDFUOnSerial in the first row, so an empty Boxes here
  // comes from the failed status. The call also replaces the model and mode left by the last row.
  Device().Device().WithState(port(0));
  Pick("cbUpdateMethod", dfu.c_str());
  Boxes.clear();
  Click("btnUpdateFirmware");
  EXPECT_TRUE(Boxes.empty());
  EXPECT_TRUE(page.Timer->isActive());
  Device().Device().SetHandler(0x11, status);

  // "Прервать обновление прошивки" reaches the driver.
  Click("btnCancelFirmwareUpdate");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
}

// Drives the SD card page through whole uploads, refused files, a stop midway and a block refused
// by the device, then formatting and the loader page. The steps share one device, so each clears
// the received commands before counting its own.
TEST_F(FirmwarePages, SDCardBlocksClosingBlockStopAndRefusals) {
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmSDCard>();
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_FALSE(page.lblSuccess->isVisible());
  EXPECT_EQ(Text("lblLoading"), "Загрузка: 0%");
  Screenshot("fmSDCard");

  // The loader at its least size goes without the closing block; one byte
  // more adds it, unless the firmware is a "D.3" one.
  const struct {
    // Blocks carry 128 bytes: 0x7000 is 28672 bytes, exactly 224 blocks, and 0x7001 needs a 225th
    // for its last byte. Closing tells whether an empty block is expected after those.
    const char* What;
    const char* Version;
    size_t Size;
    size_t Blocks;
    bool Closing;
  } sizes[] = {
      {"least loader", "A.4", 0x7000, 224, false},
      {"loader and a byte", "A.4", 0x7001, 225, true},
      {"loader and a byte on D.3", "D.3", 0x7001, 225, false},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.What);
    Device().Device().WithState([&](DeviceState& s) { velkor::emu::SetSoftVersion(s, c.Version); });
    Device().Device().ClearReceived();
    const std::string data = Bytes(c.Size);
    ChooseFile("dlgOpen", File("loader.bin", data));
    Click("btnWriteLoader");
    const std::vector<std::string> blocks = CommandsOf(0xFF4E);
    // Stops the row if the count is wrong, since the loop below indexes blocks up to c.Blocks.
    ASSERT_EQ(blocks.size(), c.Blocks + (c.Closing ? 1 : 0));
    std::string arrived;
    for (size_t k = 0; k < c.Blocks; ++k) {
      // Code, password, file type, the block's two-byte number.
      EXPECT_EQ(blocks[k].substr(6, 3), std::string(1, '\0') + char(k & 0xFF) + char(k >> 8));
      arrived += blocks[k].substr(9);
    }
    // Also shows that the last block is not padded: with 0x7001 bytes it carries a single one.
    EXPECT_EQ(arrived, data);
    if (c.Closing) {
      // Nine bytes are the header alone: code, password, type and number.
      EXPECT_EQ(blocks.back().size(), 9u) << "the closing block is empty";
    }
    EXPECT_EQ(Text("lblSuccess"), "Запись прошла успешно");
    EXPECT_TRUE(page.lblSuccess->isVisible());
    EXPECT_EQ(Text("lblLoading"), "Загрузка: 100%");
    EXPECT_FALSE(page.btnStop->isEnabled());
    EXPECT_TRUE(page.btnWriteLoader->isEnabled());
    EXPECT_TRUE(TakeBoxes().empty());
  }
  Screenshot("fmSDCard_written");

  // Files the card cannot take, or that cannot be read: the page's own
  // message, nothing sent, no success shown.
  const std::string huge = File("huge.bin", "");
  // One byte past 65536 blocks of 128, which would need a block number that two bytes cannot hold.
  // Resizing extends the file without the test having to build 8 MB of data.
  std::filesystem::resize_file(huge, 65536ull * 128 + 1);
  const std::string missing = velkor::testing::MakeTempDir("sd") + "/missing.bin";
  // Would hold the window: refused before a byte is read.
  const std::string fifo = velkor::testing::MakeTempDir("sdfifo") + "/fifo.bin";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a page
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The size limit depends on the type: 0x7001 bytes went through as a loader, type 0, but are
  // refused as firmware, type 1. For a loader 0x6FFF is one byte below the least size.
  const struct {
    const char* What;
    std::string Path;
    int32_t Type;
    const char* Message;  // its beginning
  } refused[] = {
      {"short loader", File("short.bin", Bytes(0x6FFF)), 0, "Invalid file size"},
      {"short firmware", File("shortfw.bin", Bytes(0x7001)), 1, "Invalid file size"},
      {"past 65,536 blocks", huge, 1, "Invalid file size"},
      {"missing", missing, 0, "Cannot open file"},
      {"a folder", velkor::testing::MakeTempDir("sdfolder"), 0, "Cannot"},
      {"a FIFO", fifo, 1, "Cannot open file"},
      {"a device", "/dev/zero", 1, "Cannot open file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.What);
    Device().Device().ClearReceived();
    // Calls the page's method directly, so path and type can be chosen freely without the file
    // dialog.
    velkor::ui::RunHandler([&] { page.WriteFileToSDCard(c.Path, c.Type); });
    EXPECT_TRUE(CommandsOf(0xFF4E).empty());
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.startsWith(c.Message)) << boxes[0].Text.toStdString();
    // The last upload above left this label visible, so the first refusal also proves that it gets
    // hidden.
    EXPECT_FALSE(page.lblSuccess->isVisible());
    EXPECT_FALSE(page.btnStop->isEnabled());
    EXPECT_TRUE(page.btnWriteFirmware->isEnabled());
  }

  // "Прервать" midway: the block in progress still goes, then the upload
  // ends, without the success text.
  Device().Device().ClearReceived();
  // -1 until progress reaches 50, 0 while the click on Stop is queued, then the number of blocks
  // sent when it happened.
  int sentAtClick = -1;
  auto connection =
      QObject::connect(page.Progress, &QProgressBar::valueChanged, &page, [&](int Value) {
        // Progress goes on changing after the mark, and without the second condition each change
        // would queue another click.
        if (Value < 50 || sentAtClick >= 0) return;
        sentAtClick = 0;
        // Queued so that Stop is clicked from the event loop, as a user would do it, and not from
        // inside the progress bar's own signal. It depends on the upload processing events while
        // it runs.
        QMetaObject::invokeMethod(
            &page,
            [&] {
              sentAtClick = static_cast<int>(CommandsOf(0xFF4E).size());
              EXPECT_TRUE(page.btnStop->isEnabled());
              EXPECT_FALSE(page.btnWriteLoader->isEnabled());
              Screenshot("fmSDCard_writing");
              Click("btnStop");
            },
            Qt::QueuedConnection);
      });
  // The firmware version is still D.3 from the last size row, so a full upload would be 225 blocks
  // with no closing one.
  ChooseFile("dlgOpen", File("stopped.bin", Bytes(0x7001)));
  Click("btnWriteLoader");
  // The slot refers to locals of this test and must not fire during the next upload.
  QObject::disconnect(connection);
  // Proves that the queued click really ran; otherwise the limits below would say nothing about
  // stopping.
  ASSERT_GT(sentAtClick, 0);
  EXPECT_LE(CommandsOf(0xFF4E).size(), static_cast<size_t>(sentAtClick) + 1);
  EXPECT_LT(CommandsOf(0xFF4E).size(), 225u);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Операция отменена");
  EXPECT_FALSE(page.lblSuccess->isVisible());
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnWriteLoader->isEnabled());
  Screenshot("fmSDCard_stopped");

  // A block the device refuses ends the upload there, silently, with the
  // driver's description.
  Device().Device().ClearReceived();
  EmulatorDevice::Handler normal = Device().Device().GetHandler(0xFF4E);
  // Byte 7 is the low byte of the block number. Blocks 0 to 2 pass to the normal handler and block
  // 3 gets error 0x33, so four commands arrive and the result shows 51, the same code in decimal.
  Device().Device().SetHandler(0xFF4E, [normal](const std::string& c, DeviceState& s) {
    return c[7] == 3 ? EmulatorDevice::Answer(c, 0x33) : normal(c, s);
  });
  ChooseFile("dlgOpen", File("refused.bin", Bytes(0x7001)));
  Click("btnWriteLoader");
  EXPECT_EQ(CommandsOf(0xFF4E).size(), 4u);
  // The label that reports success carries the error here, and no box appears, unlike after a
  // stop.
  EXPECT_EQ(Text("lblSuccess"),
            "Ошибка: " + QString::fromStdString(Driver().Get_ResultCodeDescription()));
  EXPECT_TRUE(Result().startsWith("(51) ")) << Result().toStdString();
  EXPECT_TRUE(page.lblSuccess->isVisible());
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmSDCard_refused");
  Device().Device().SetHandler(0xFF4E, normal);

  // Formatting sends its command as it is.
  Device().Device().ClearReceived();
  Click("btnFormatSDCard");
  ASSERT_EQ(CommandsOf(0xFE).size(), 1u);
  // The length is given because the command contains zero bytes, and a plain literal would end at
  // the first of them.
  EXPECT_EQ(CommandsOf(0xFE)[0], std::string("\xFE\x04\x00\x00\x00\x00", 6));
  EXPECT_EQ(Device().Device().State().firmware.sdFormats, 1);
  EXPECT_EQ(Result(), "(0) Ошибок нет");

  // The loader's version.
  Device().Device().WithState([](DeviceState& s) { s.fn.loaderVersion = 305; });
  ShowPage<TfmLoader>();
  Click("btnReadLoaderVersion");
  EXPECT_EQ(Text("edtLoaderVersion"), "305");
  Screenshot("fmLoader");
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
}  // namespace firmwarepagestest
