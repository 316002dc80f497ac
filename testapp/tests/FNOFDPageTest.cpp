// The page "ОФД" against the emulator: the exchange status as the FN gives
// it, the count, the ticket and a refused one, the notification transfer
// with and without a date, the memo saved and printed, and the extended
// report with the device's log, its network settings and the proxy service
// uninstalled, running, or left out on a cash-core device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/FileUtils.h"
#include "platform/service/Service.h"
#include "platform/testing/TestSupport.h"
#include "settings/ServerParams.h"
#include "testapp/fmuFNOFD.h"
#include "testapp/tests/VelprobeTestSupport.h"

namespace fnofdpagetest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::FNDocument;
using velkor::emu::LeBytes;
using velprobetest::Contains;
using velprobetest::Join;
using velprobetest::MemoLines;

// Drives the page by setting the emulator's state, clicking a button and comparing the memo's
// lines with the expected report. The first test covers the short reports one after another, so
// each step starts from the state and memo the step before left. The second grows the extended
// report from the common 14-line status block, then changes the log, the service's locks and the
// device's capability to see which lines follow. Handlers put over the emulator's own ones pass on
// to them, and error boxes are taken or ruled out between steps.
const std::string kRule = " " + std::string(40, '-');

// FPage is null until Open has run, so a test calls Open before it reads the memo.
class FNOFDPage : public velprobetest::TVelprobeTest {
 protected:
  // The service registration outlives the page, so it is removed here, which also happens when an
  // ASSERT ends the test early. It runs after the test that installs nothing as well.
  void TearDown() override {
    velkor::service::Uninstall(kVelrelayServiceName);
    TVelprobeTest::TearDown();
  }
  std::vector<std::string> Memo() { return MemoLines(FPage->Memo); }
  void Open() { FPage = &Page<TfmFNOFD>(); }
  TfmFNOFD* FPage = nullptr;
};

TEST_F(FNOFDPage, StatusCountTicketAndNotifications) {
  Open();
  Screenshot("fmFNOFD");
  State([](DeviceState& s) {
    // 21h has bits 0 and 5 set, and the six yes/no lines follow the bits from 0 up: the first and
    // the sixth read [да].
    s.fn.exchangeStatus = 0x21;
    s.fn.exchangeMessageState = 1;
    FNDocument d;
    d.number = 7;
    d.type = 3;
    d.date[0] = 26, d.date[1] = 12, d.date[2] = 15;
    d.time[0] = 10, d.time[1] = 30;
    s.fn.documents.push_back(d);
    // The same d is pushed again, so document 8 keeps the type and date of 7. With a ticket it no
    // longer counts as unconfirmed, which leaves a count of 1 and 7 as the first in the queue.
    d.number = 8;
    d.ticket = true;
    // Year, month, day, hour and minute; the hour is shown without a leading zero, as 9:05:00.
    const uint8_t stamp[5] = {26, 12, 16, 9, 5};
    std::copy(std::begin(stamp), std::end(stamp), d.ticketDateTime);
    // Three bytes are given, and the memo shows the sign at its full 18 bytes, the rest zeros.
    d.ticketSign = velprobetest::B({0x01, 0xA0, 0xFF});
    s.fn.documents.push_back(d);
  });
  Click("btnFNGetInfoExchangeStatus");
  const std::vector<std::string> status = {
      kRule,
      " Статус инф. обмена      : 21h",
      kRule,
      " Транспортное соединение установлено     : [да]",
      " Есть сообщение для передачи в ОФД       : [нет]",
      " Ожидание ответного сообщения от ОФД     : [нет]",
      " Есть команда от ОФД                     : [нет]",
      " Изменились настройки соединения с ОФД   : [нет]",
      " Ожидание ответа на команду от ОФД       : [да]",
      kRule,
      " Состояние чтения сообщения              : [да]",
      " Количество сообщений для ОФД: 1",
      " Номер документа для ОФД первого в очереди: 7",
      " Дата и время документа для ОФД первого в очереди: 15.12.2026 10:30:00",
  };
  EXPECT_EQ(Join(Memo()), Join(status));
  Screenshot("fmFNOFD_status");

  Click("btnFNGetUnconfirmedDocCount");
  EXPECT_EQ(Join(Memo()), " Кол-во неподтвержденных документов: 1");

  Type("edtDocumentNumber", "8");
  Click("btnFNGetOFDTicketByDocNumber");
  EXPECT_EQ(Join(Memo()),
            Join({kRule, "Квитанция", kRule, " Дата и время            : 16.12.2026 9:05:00",
                  " Фискальный признак ОФД  : 01 A0 FF 00 00 00 00 00 00 00 00 00 00 "
                  "00 00 00 00 00",
                  " Номер ФД                : 8"}));
  // The saved memo: its lines, CR LF ended.
  const std::string folder = velkor::testing::MakeTempDir("fnofd");
  // The name is chosen without an extension, and the page must add .txt, since the file is read
  // back under that name.
  velprobetest::ChooseFile("dlgSave", folder + "/ticket");
  Click("btnSaveAs");
  // The rule's 41 bytes, CR LF, nine letters in CP1251 and CR LF make 54.
  EXPECT_EQ(ReadFileData(folder + "/ticket.txt").substr(0, 54),
            kRule + "\r\n\xCA\xE2\xE8\xF2\xE0\xED\xF6\xE8\xFF\r\n");
  // Printed in font 5 (this device measures it as its font 1), the memo
  // stays.
  const auto metrics = Normal(0x26);
  // Only the font byte at index 5 is changed, in a copy of the command; the handler taken
  // beforehand then answers it, so other fonts are measured as usual.
  Dev().SetHandler(0x26, [metrics](const std::string& c, DeviceState& s) {
    std::string asked = c;
    if (asked.size() > 5 && asked[5] == 5) asked[5] = 1;
    return metrics(asked, s);
  });
  // Counted before the click, since only the difference tells the lines this print sent: six memo
  // lines and one more for the wrapped sign.
  const int printed = Count(0x2F);
  Click("btnPrint");
  // The sign's line takes two.
  EXPECT_EQ(Count(0x2F) - printed, 7) << Result().toStdString();
  EXPECT_EQ(Memo().size(), 6u);
  NoBoxes();

  // No ticket for document 7: the driver's error and an empty memo.
  Type("edtDocumentNumber", "7");
  Click("btnFNGetOFDTicketByDocNumber");
  EXPECT_EQ(Join(Memo()), "");
  EXPECT_TRUE(Result().startsWith("(8)")) << Result().toStdString();
  // A number that is none: the conversion's error, nothing asked.
  const int asked = Count(0xFF3C);
  Type("edtDocumentNumber", "7x");
  Click("btnFNGetOFDTicketByDocNumber");
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "'7x' is not a valid integer value");
  EXPECT_EQ(Count(0xFF3C), asked);
  // The conversion's error must not leave the button disabled.
  EXPECT_TRUE(Find<QPushButton>("btnFNGetOFDTicketByDocNumber")->isEnabled());
  // Another's confirmation printed: the memo as it was.
  Type("edtDocumentNumber", "7");
  // Puts a known line into the memo, which the failed ticket request had emptied, so that the
  // print can be seen to leave it alone.
  Click("btnFNGetUnconfirmedDocCount");
  Click("btnFNPrintOperatorConfirm");
  EXPECT_EQ(Join(Memo()), " Кол-во неподтвержденных документов: 1");

  State([](DeviceState& s) {
    s.fn.marking.messageState = 2;
    s.fn.marking.messageCount = 3;
    s.fn.marking.messageNumber = 41;
    s.fn.marking.freeMemory = 12;
  });
  Click("btnFNGetKMServerExchangeStatus");
  EXPECT_EQ(Join(Memo()),
            Join({
                "Состояние передачи уведомлений   : 2, ожидание квитанции на уведомление",
                "Количество уведомлений в очереди : 3",
                "Номер текущего уведомления       : 41",
                "Дата и время текущего уведомления: 15.12.2026 12:00:00",
                "Заполн. обл. хранения уведомлений  : 12%",
            }));
  // Every notification has its ticket: the FN gives no date.
  State([](DeviceState& s) {
    // 7 has no text of its own and checks the fallback wording, while the zeroed date checks the
    // phrase that replaces it; the report keeps its five lines.
    s.fn.marking.messageState = 7;
    std::fill(std::begin(s.fn.marking.firstMessage), std::end(s.fn.marking.firstMessage), 0);
  });
  Click("btnFNGetKMServerExchangeStatus");
  const std::vector<std::string> lines = Memo();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Состояние передачи уведомлений   : 7, неизвестное значение");
  EXPECT_EQ(lines[3], "Дата и время текущего уведомления: на все уведомления получена квитанция");
  Screenshot("fmFNOFD_notifications");
  NoBoxes();
}

TEST_F(FNOFDPage, ExtendedReportWithLogNetworkAndProxyService) {
  Open();
  State([](DeviceState& s) {
    s.fn.exchangeStatus = 0x03;
    // The keys are table, row and field. Field 6 at 1 makes the report show the code in field 7,
    // here 9; with field 6 at 0 further down, the same 9 is still stored but the report says 0.
    s.tableValues[{20, 1, 6}] = LeBytes(1, 1);
    s.tableValues[{20, 1, 7}] = LeBytes(9, 1);
    s.SetTableText(20, 1, 8, "connect 10.0.0.1");
    s.SetTableText(20, 1, 11, "no answer");
    // The address takes one field per byte: 3-6 hold the device's own and 20-23 the proxy's,
    // filled below with 10 to 13. The port is a single two-byte field.
    const uint8_t ip[4] = {192, 168, 1, 20};
    for (int k = 0; k < 4; ++k)
      s.tableValues[{16, 1, static_cast<uint8_t>(3 + k)}] = LeBytes(ip[k], 1);
    s.tableValues[{16, 1, 19}] = LeBytes(1, 1);
    for (int k = 0; k < 4; ++k)
      s.tableValues[{16, 1, static_cast<uint8_t>(20 + k)}] = LeBytes(10 + k, 1);
    s.tableValues[{16, 1, 24}] = LeBytes(1080, 2);
  });
  Click("btnFNGetInfoExchangeStatusEx");
  std::vector<std::string> lines = Memo();
  // Guards the iterator arithmetic below: begin() + 14 would pass the end of a shorter memo.
  ASSERT_GE(lines.size(), 14u) << Join(lines);
  EXPECT_EQ(lines[1], " Статус инф. обмена      : 3h");
  const std::vector<std::string> log(lines.begin() + 14, lines.end());
  // Six log lines, three of heading, three for the OFD and nine for the network and the service.
  ASSERT_EQ(log.size(), 21u) << Join(lines);
  EXPECT_EQ(Join({log.begin(), log.begin() + 6}),
            Join({kRule, " Лог обмена с ОФД", kRule, " Код ответа ОФД: 9, Неизвестный код ошибки",
                  " connect 10.0.0.1", " no answer"}));
  EXPECT_EQ(Join({log.begin() + 6, log.begin() + 9}),
            Join({kRule, " Параметры обмена с ОФД", kRule}));
  // Just the labels are compared, as this test sets no values for these three.
  EXPECT_EQ(log[9].rfind(" ИНН ОФД    : ", 0), 0u) << log[9];
  EXPECT_EQ(log[10].rfind(" Сервер ОФД : ", 0), 0u) << log[10];
  EXPECT_EQ(log[11].rfind(" Порт ОФД   : ", 0), 0u) << log[11];
  EXPECT_EQ(Join({log.begin() + 12, log.end()}),
            Join({"", " IP KKT     : Статический", " IP ККТ     : 192.168.1.20", "",
                  " Socks5 клиент: Включен", " IP Socks5  : 10.11.12.13", " Порт Socks5: 1080", "",
                  " Velrelay    : Служба не установлена"}));
  Screenshot("fmFNOFD_extended");

  // The service installed, its pid file held with a pid: it runs. No error
  // from the OFD: "0, Нет ошибок"; empty log lines are left out.
  const std::string pidFile = velkor::testing::MakeTempDir("fnofd-relay") + "/velrelay.pid";
  velkor::service::TServiceConfig config;
  config.ImagePath = "/bin/true";
  config.PidFile = pidFile;
  velkor::service::Install(kVelrelayServiceName, config);
  // No service process is started: the test holds the locks itself. flock belongs to the open
  // file, not the process, so a check that opens the file anew meets the lock even from this same
  // process. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and
  // holding the lock after the close.
  const int fd = ::open(pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The second lock, on the .lock file beside the pid file, is held as well and let go together
  // with the first.
  const int instance = ::open((pidFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(instance, 0);
  ASSERT_EQ(::flock(instance, LOCK_EX | LOCK_NB), 0);
  // The test's own pid is written, as it surely names a live process.
  const std::string pid = std::to_string(::getpid()) + "\n";
  ASSERT_EQ(::write(fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  State([](DeviceState& s) {
    s.tableValues[{20, 1, 6}] = LeBytes(0, 1);
    s.SetTableText(20, 1, 8, "");
    s.SetTableText(20, 1, 11, "");
  });
  Click("btnFNGetInfoExchangeStatusEx");
  // Read while both locks are still held; the descriptors are closed right after, which releases
  // them for the next click.
  lines = Memo();
  ::close(fd);
  ::close(instance);
  EXPECT_TRUE(Contains(lines, " Код ответа ОФД: 0, Нет ошибок")) << Join(lines);
  EXPECT_FALSE(Contains(lines, " connect 10.0.0.1"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " Velrelay    : Служба запущена");
  // The lock let go: stopped.
  Click("btnFNGetInfoExchangeStatusEx");
  EXPECT_EQ(Memo().back(), " Velrelay    : Служба остановлена");

  // A refused log read ends the report there, the lines so far kept.
  State([](DeviceState& s) { s.SetTableText(20, 1, 9, "kept"); });
  // The normal handler is kept both for passing on the other reads and for putting it back
  // afterwards.
  const velkor::emu::EmulatorDevice::Handler read = Normal(0x1F);
  Dev().SetHandler(0x1F, [read](const std::string& c, DeviceState& s) {
    // Byte 5 is the table and byte 8 the field, so just field 10 of table 20 is refused, with
    // error 33h. The size is checked first, so a short command is not read past its end.
    if (c.size() >= 9 && static_cast<uint8_t>(c[5]) == 20 && static_cast<uint8_t>(c[8]) == 10)
      return velkor::emu::EmulatorDevice::Answer(c, 0x33);
    return read(c, s);
  });
  Click("btnFNGetInfoExchangeStatusEx");
  lines = Memo();
  // 14 status lines, the log's three heading lines, the code and field 9's text. Field 8 is empty
  // and gives no line, and the network and service parts are not reached.
  ASSERT_EQ(lines.size(), 19u) << Join(lines);
  EXPECT_EQ(lines[17], " Код ответа ОФД: 0, Нет ошибок");
  EXPECT_EQ(lines[18], " kept");
  EXPECT_TRUE(Find<QPushButton>("btnFNGetInfoExchangeStatusEx")->isEnabled());
  NoBoxes();
  // Put back so that the missing log in the next step comes from the capability and not from the
  // refused read.
  Dev().SetHandler(0x1F, read);

  // The cash core: the status block alone.
  State([](DeviceState& s) { s.SetCapability("CapVazuRovo", true); });
  // Connects again after the capability is set, so the click below works on a connection made with
  // it.
  Reconnect();
  Click("btnFNGetInfoExchangeStatusEx");
  lines = Memo();
  // The same 14 lines as at the start of the full report, with no log, network or service part
  // after them.
  EXPECT_EQ(lines.size(), 14u) << Join(lines);
  EXPECT_EQ(lines[1], " Статус инф. обмена      : 3h");
  EXPECT_TRUE(Find<QPushButton>("btnFNGetInfoExchangeStatusEx")->isEnabled());
}

}  // namespace
}  // namespace fnofdpagetest
