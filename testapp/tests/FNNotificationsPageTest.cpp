// The notification export of the page "Архив ФН" against the emulator's FN:
// the notifications wanted read block by block, the archive file written
// and proposed by the FN's serial and the numbers, each notification then
// confirmed by its CRC-16; and the faults that must leave no file and
// confirm nothing.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNNotifications.h"
#include "foundation/FileUtils.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFNArchive.h"
#include "testapp/tests/VelprobeTestSupport.h"

namespace fnnotificationspagetest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::FNNotification;
using velkor::emu::kFNFields;
using velkor::emu::Le;

// A record of the archive file.
struct TRecord {
  uint32_t Number;
  std::string Data;
};

uint32_t At(const std::string& Data, size_t Pos, int Size) {
  return static_cast<uint32_t>(Le(Data, Pos, Size));
}

class FNNotificationsPage : public velprobetest::TVelprobeTest {
 protected:
  // Notifications 10 .. 14 of 40 .. 80 bytes, every byte value among them,
  // unloaded in blocks of 16.
  void Open() {
    FPage = &Page<TfmFNArchive>();
    State([](DeviceState& s) {
      s.fn.notifications.nextNumber = 10;
      for (int i = 0; i < 5; ++i) {
        std::string content;
        for (int b = 0; b < 40 + 10 * i; ++b)
          content += static_cast<char>((b * 37 + i * 51) & 0xFF);
        velkor::emu::AddFNNotification(s, content);
      }
      s.fn.notifications.blockSize = 16;
      s.SetTableText(velkor::emu::kFNTable, 1, 3, "0000000001052787");
    });
    FFolder = velkor::testing::MakeTempDir("fnnotifications");
  }
  // The save dialog, once it shows: the proposed name kept, Name typed in
  // the test's folder (or a full path).
  void Save(const std::string& Name, bool Shot = false) {
    const std::string path = Name[0] == '/' ? Name : FFolder + "/" + Name;
    velkor::ui::testing::WhenModal("dlgSaveNotifications", [this, path, Shot](QWidget& w) {
      auto* name = w.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      FProposed = name->text().toStdString();
      if (Shot)
        velkor::ui::testing::SaveScreenshot(w, "fmFNArchive_dlgSaveNotifications", "velprobe");
      name->setText(QString::fromStdString(path));
      static_cast<QDialog&>(w).accept();
    });
  }
  // Clicks the export that must end before any save dialog; one that shows
  // is turned down and fails the test.
  void ClickWithoutDialog() {
    bool shown = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->objectName() == "dlgSaveNotifications") {
        shown = true;
        static_cast<QDialog*>(modal)->reject();
      }
    });
    guard.start(10);
    Click("btnSaveNotifications");
    EXPECT_FALSE(shown) << "a save dialog";
  }
  std::vector<uint16_t> Waiting() {
    std::vector<uint16_t> numbers;
    State([&](DeviceState& s) {
      for (const FNNotification& n : s.fn.notifications.waiting)
        numbers.push_back(static_cast<uint16_t>(n.number));
    });
    return numbers;
  }
  std::vector<uint32_t> Released() {
    std::vector<uint32_t> numbers;
    State([&](DeviceState& s) { numbers = s.fn.notifications.released; });
    return numbers;
  }
  // The notifications as the FN keeps them, by number.
  std::string Stored(uint32_t Number) {
    std::string data;
    State([&](DeviceState& s) {
      for (const FNNotification& n : s.fn.notifications.waiting)
        if (n.number == Number) data = n.data;
    });
    return data;
  }
  // Number and checksum of each FF73h since From.
  std::vector<std::pair<uint32_t, uint16_t>> Confirmed(size_t From = 0) {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    const std::vector<std::string> all = CommandsOf(0xFF73);
    for (size_t i = From; i < all.size(); ++i)
      out.emplace_back(At(all[i], kFNFields, 4),
                       static_cast<uint16_t>(At(all[i], kFNFields + 4, 2)));
    return out;
  }
  // The file's records after its header checked: title, device fields,
  // numbers, count and its CRC-32 (zlib's over all but bytes 371-374).
  std::vector<TRecord> Records(const std::string& Path,
                               const std::string& Serial = "9999078900012345") {
    const std::string f = ReadFileData(Path);
    std::vector<TRecord> records;
    EXPECT_GE(f.size(), 375u);
    if (f.size() < 375) return records;
    // "Отчет о реализации маркированного товара" in CP866, 26 blanks.
    EXPECT_EQ(f.substr(0, 66),
              "\x8E\xE2\xE7\xA5\xE2 \xAE \xE0\xA5\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xA8 "
              "\xAC\xA0\xE0\xAA\xA8\xE0\xAE\xA2\xA0\xAD\xAD\xAE\xA3\xAE \xE2\xAE\xA2\xA0\xE0\xA0" +
                  std::string(26, ' '));
    EXPECT_EQ(f.substr(66, 16), "Korvath: Ostvel ");
    EXPECT_EQ(f.substr(322, 36), "0000000001052787    " + Serial);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(f.data()), 371);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(f.data()) + 375,
                static_cast<uInt>(f.size() - 375));
    EXPECT_EQ(At(f, 371, 4), crc);
    for (size_t at = 375; at + 4 <= f.size();) {
      EXPECT_EQ(At(f, at, 2), 201u);
      const size_t n = At(f, at + 2, 2);
      records.push_back({0, f.substr(at + 4, n)});
      at += 4 + n;
    }
    EXPECT_EQ(At(f, 367, 4), records.size());
    if (!records.empty()) {
      records.front().Number = At(f, 359, 4);
      records.back().Number = At(f, 363, 4);
    }
    return records;
  }
  void Saved() {
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.toStdString(), "Файл успешно сохранен");
  }
  std::string OneBox() {
    const auto boxes = TakeBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? std::string() : boxes[0].Text.toStdString();
  }
  // A finished export's bar: full, never the busy indicator of an empty range.
  void Full() {
    EXPECT_LT(FPage->Progress->minimum(), FPage->Progress->maximum());
    EXPECT_EQ(FPage->Progress->value(), FPage->Progress->maximum());
    EXPECT_EQ(FPage->lblPercent->text().toStdString(), "100%");
  }
  void Idle() {
    EXPECT_FALSE(FPage->btnStop->isEnabled());
    EXPECT_TRUE(FPage->btnSaveNotifications->isEnabled());
    EXPECT_TRUE(FPage->btnGetNotificationCount->isEnabled());
  }
  std::string Files() {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(FFolder))
      names += e.path().filename().string() + " ";
    return names;
  }

  TfmFNArchive* FPage = nullptr;
  std::string FFolder;
  std::string FProposed;
};

TEST_F(FNNotificationsPage, SavedThenConfirmed) {
  Open();
  // "All" ticked: the range is off until it is unticked.
  EXPECT_TRUE(FPage->chkDownloadAll->isChecked());
  EXPECT_FALSE(FPage->edtFirstNotification->isEnabled());
  EXPECT_FALSE(FPage->edtNotificationCount->isEnabled());
  Click("btnGetNotificationCount");
  EXPECT_EQ(Text("edtFirstNotification").toStdString(), "10");
  EXPECT_EQ(Text("edtNotificationCount").toStdString(), "5");
  Click("chkDownloadAll");
  EXPECT_TRUE(FPage->edtFirstNotification->isEnabled());
  EXPECT_TRUE(FPage->edtNotificationCount->isEnabled());
  Screenshot("fmFNArchive_notifications");

  // From 8, five asked: 8 and 9 are not there, so three: 10, 11, 12.
  Type("edtFirstNotification", "8");
  Type("edtNotificationCount", "5");
  const std::vector<std::string> stored = {Stored(10), Stored(11), Stored(12)};
  Save("first", true);
  Click("btnSaveNotifications");
  EXPECT_EQ(FProposed, "9999078900012345_10_12");
  Saved();
  const std::vector<TRecord> records = Records(FFolder + "/first.crpt2");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Number, 10u);
  EXPECT_EQ(records[2].Number, 12u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i].Data, stored[i]) << i;
  // Confirmed with the CRC-16 each carries, and so released.
  const std::vector<std::pair<uint32_t, uint16_t>> expected = {
      {10, At(stored[0], 2, 2)}, {11, At(stored[1], 2, 2)}, {12, At(stored[2], 2, 2)}};
  EXPECT_EQ(Confirmed(), expected);
  EXPECT_EQ(Released(), (std::vector<uint32_t>{10, 11, 12}));
  Full();
  EXPECT_EQ(Files(), "first.crpt2 ");
  Idle();
  Screenshot("fmFNArchive_notifications_saved");

  // All that are left, from the first again.
  Click("chkDownloadAll");
  Save("rest");
  Click("btnSaveNotifications");
  EXPECT_EQ(FProposed, "9999078900012345_13_14");
  Saved();
  EXPECT_EQ(Records(FFolder + "/rest.crpt2").size(), 2u);
  EXPECT_EQ(Released(), (std::vector<uint32_t>{10, 11, 12, 13, 14}));

  // None left: the export ends silently.
  const size_t before = CommandsOf(0xFF73).size();
  ClickWithoutDialog();
  NoBoxes();
  Full();
  EXPECT_EQ(CommandsOf(0xFF73).size(), before);
  Click("btnGetNotificationCount");
  EXPECT_EQ(Text("edtNotificationCount").toStdString(), "0");
  Idle();
}

TEST_F(FNNotificationsPage, FaultsLeaveNoFileAndConfirmNothing) {
  Open();
  const std::vector<uint16_t> all = {10, 11, 12, 13, 14};
  // An FN whose blocks bring no byte, without end.
  State([](DeviceState& s) { s.fn.notifications.blockSize = 0; });
  ClickWithoutDialog();
  NoBoxes();
  EXPECT_EQ(Count(0xFF72), 1);

  // The first block past the notification's start; a size told other than
  // its bytes: the reading ends there.
  State([](DeviceState& s) {
    s.fn.notifications.blockSize = 16;
    s.fn.notifications.waiting[0].startAt = 16;
  });
  ClickWithoutDialog();
  NoBoxes();
  State([](DeviceState& s) {
    s.fn.notifications.waiting[0].startAt = 0;
    s.fn.notifications.waiting[0].declaredSize = 39;
  });
  ClickWithoutDialog();
  NoBoxes();
  State([](DeviceState& s) { s.fn.notifications.waiting[0].declaredSize.reset(); });

  // A content byte of 11 changed in the store: its CRC-16 no longer fits.
  State([](DeviceState& s) { s.fn.notifications.waiting[1].data.back() ^= 0x01; });
  ClickWithoutDialog();
  EXPECT_EQ(OneBox(), "Notification 11: Invalid CRC");
  State([](DeviceState& s) { s.fn.notifications.waiting[1].data.back() ^= 0x01; });

  // A folder that is a regular file: no file, nothing confirmed.
  WriteFileData(FFolder + "/file", "x");
  Save(FFolder + "/file/n");
  Click("btnSaveNotifications");
  EXPECT_NE(OneBox().find(FFolder + "/file/n"), std::string::npos);
  EXPECT_EQ(Files(), "file ");
  EXPECT_EQ(Count(0xFF73), 0);
  EXPECT_EQ(Waiting(), all);
  Idle();

  // A range wholly before the FN's first, 10: none of those is in the FN,
  // so none is read (not all from the first asked on, as a count of 0
  // asks); the one that ends right before 10 as well.
  Click("chkDownloadAll");
  const std::pair<const char*, const char*> before[] = {{"1", "1"}, {"5", "5"}, {"9", "1"}};
  for (const auto& [first, count] : before) {
    SCOPED_TRACE(std::string(first) + " " + count);
    Type("edtFirstNotification", first);
    Type("edtNotificationCount", count);
    const int blocks = Count(0xFF72);
    ClickWithoutDialog();
    NoBoxes();
    Full();
    EXPECT_EQ(Count(0xFF72), blocks);
  }
  // Text that is no number.
  Type("edtNotificationCount", "x");
  ClickWithoutDialog();
  EXPECT_EQ(OneBox(), "'x' is not a valid integer value");
  EXPECT_EQ(Count(0xFF73), 0);

  // From 12, two: 10 and 11 read and passed over, 12 and 13 saved. The
  // FN's serial makes no path of the proposed name; the file keeps it.
  State([](DeviceState& s) { s.SetTableText(velkor::emu::kFNTable, 1, 4, "../9999/ 12"); });
  Type("edtFirstNotification", "12");
  Type("edtNotificationCount", "2");
  Save("twelve");
  Click("btnSaveNotifications");
  EXPECT_EQ(FProposed, "999912_12_13");
  Saved();
  const std::vector<TRecord> records = Records(FFolder + "/twelve.crpt2", "../9999/ 12     ");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Number, 12u);
  EXPECT_EQ(records[1].Number, 13u);
  EXPECT_EQ(Released(), (std::vector<uint32_t>{12, 13}));
  EXPECT_EQ(Waiting(), (std::vector<uint16_t>{10, 11, 14}));
  Idle();
}

}  // namespace
}  // namespace fnnotificationspagetest
