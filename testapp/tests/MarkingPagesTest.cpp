// The marking-code pages against the emulator. "КТ": the item code of each
// kind as tag 1162 in the item's FF4Dh. "КТ 2": the group separator through
// every paste road (the offscreen clipboard rewritten with the marks), F8 and
// a typed 1Dh; the marks sent as 1Dh; the special-accounting sign with the
// item code taken out of the code; the check with the planned item data
// byte for byte and the two reason labels; the decisions, the marking work
// and the notifications read whole, one starting past 0 left unshown, and
// confirmed. (The middle button pastes from the selection clipboard, which
// the offscreen platform has not: Qt hands it to the same insertion.)

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNMarking.h"
#include "emulator/EmulatorFNNotifications.h"
#include "testapp/fmuFNKTN.h"
#include "testapp/fmuFNKTN2.h"
#include "testapp/tests/VelprobeTestSupport.h"

namespace markingpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::FNMarkingCheck;
using velprobetest::B;
using velprobetest::Join;
using velprobetest::MemoLines;

constexpr size_t kFNFields = 6;  // FFh, the sub-code and the password
const std::string GS = "\x1D";
const std::string kGTIN = "02000000000015";
const std::string kTail = "c2FtcGxlIGNvZGUgb2YgdGhlIHRlc3QgYmVuY2g0MDE=";
// AI 01, AI 21, AI 91 and AI 92, with real separators and as the memo shows them.
const std::string kCode = "01" + kGTIN + "215K7qZ3bN9xT2w" + GS + "91EE10" + GS + "92" + kTail;
const std::string kMarked = "01" + kGTIN + "215K7qZ3bN9xT2w<0x1D>91EE10<0x1D>92" + kTail;

std::string TLV(int Tag, const std::string& Value) {
  return velkor::emu::LeBytes(Tag, 2) + velkor::emu::LeBytes(Value.size(), 2) + Value;
}

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

// A notification's CRC-16 as its bytes 2-3 show it, least significant first.
std::string CrcHex(uint16_t Crc) {
  char text[6];
  std::snprintf(text, sizeof text, "%02X %02X", Crc & 0xFF, Crc >> 8);
  return text;
}

class MarkingPages : public velprobetest::TVelprobeTest {
 protected:
  TfmFNKTN2& Open2() { return *(FPage = &Page<TfmFNKTN2>()); }
  std::vector<std::string> Result2() { return MemoLines(FPage->memResult); }
  bool ResultEmpty() { return FPage->memResult->toPlainText().isEmpty(); }
  velkor::emu::FNMarkingState Marking() { return Dev().State().fn.marking; }
  // The clipboard holding Text, and the memo's whole text selected.
  void ClipboardHolds(const std::string& Text) {
    QGuiApplication::clipboard()->setText(Q(Text));
    FPage->memBarcode->setFocus();
    FPage->memBarcode->selectAll();
  }
  // After a paste of kCode: the memo and the clipboard hold the marked code.
  void Marked(const char* Road) {
    SCOPED_TRACE(Road);
    EXPECT_EQ(FPage->memBarcode->toPlainText().toStdString(), kMarked);
    const QString board = QGuiApplication::clipboard()->text();
    EXPECT_EQ(board.toStdString(), kMarked);
    EXPECT_FALSE(board.contains(QChar(0x1D)));
  }
  TfmFNKTN2* FPage = nullptr;
};

TEST_F(MarkingPages, ItemCodeOfEachKindGoesAsTag1162) {
  auto& page = Page<TfmFNKTN>();
  Screenshot("fmFNKTN");
  EXPECT_EQ(page.lblDataInfo->text().toStdString(),
            "Массив информации шк товара. Длина до 30 байт");
  EXPECT_FALSE(page.edtGTIN->isEnabled());
  State([](DeviceState& s) { s.fn.receiptItems.assign(1, ""); });
  const struct {
    const char* Entry;
    bool Hex;
    std::string Code, GTIN, Value;
  } cases[] = {
      // "DM", the GTIN as 6 bytes most significant first, the serial.
      {"Код GS1 Data Matrix (17485)", false, "5K7qZ3bN9xT2w", "2000000000015",
       "DM" + B({0x01, 0xD1, 0xA9, 0x4A, 0x20, 0x0F}) + "5K7qZ3bN9xT2w"},
      {"Код GS1 Data Matrix (17485)", true, "35 4B\n37", "2000000000015",
       "DM" + B({0x01, 0xD1, 0xA9, 0x4A, 0x20, 0x0F}) + "5K7"},
      {"Нераспознанный код (0)", true, "30 31 32", "", B({0, 0}) + "012"},
      {"Код EAN-13, UPC-A (17677)", false, "2000000000015", "",
       B({0x45, 0x0D, 0x01, 0xD1, 0xA9, 0x4A, 0x20, 0x0F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    Pick("cbMarkingType", c.Entry);
    const bool gs1 = std::string(c.Entry).find("GS1") != std::string::npos;
    EXPECT_EQ(page.edtGTIN->isEnabled(), gs1);
    if (gs1) {
      EXPECT_EQ(page.lblDataInfo->text().toStdString(), "Серийный номер (и GTIN)");
      Type("edtGTIN", Q(c.GTIN));
    }
    Click(c.Hex ? "rbHEX" : "rbASCII");
    page.memBarcode->setPlainText(Q(c.Code));
    State([](DeviceState& s) { s.fn.receiptItems.back().clear(); });
    const int sent = Count(0xFF4D);
    Click("btnFNSendItemCodeData");
    ASSERT_EQ(Count(0xFF4D), sent + 1) << Result().toStdString();
    EXPECT_EQ(Result().left(3).toStdString(), "(0)") << Result().toStdString();
    EXPECT_EQ(Dev().State().fn.receiptItems.back(), TLV(1162, c.Value));
  }
  Screenshot("fmFNKTN_sent");
  NoBoxes();
}

TEST_F(MarkingPages, SeparatorThroughEveryPasteRoadAndKey) {
  Open2();
  Screenshot("fmFNKTN2");
  TMarkingCodeMemo* memo = FPage->memBarcode;

  ClipboardHolds(kCode);
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  Marked("Ctrl+V");
  ClipboardHolds(kCode);
  QTest::keyClick(memo, Qt::Key_Insert, Qt::ShiftModifier);
  Marked("Shift+Insert");
  ClipboardHolds(kCode);
  {
    const std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
    auto* paste = menu->findChild<QAction*>("edit-paste");
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
  }
  Marked("menu");

  // A paste without a separator leaves the clipboard as it was.
  auto* rich = new QMimeData;
  rich->setText("0102000000000015");
  rich->setHtml("<b>0102000000000015</b>");
  QGuiApplication::clipboard()->setMimeData(rich);
  memo->selectAll();
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(memo->toPlainText().toStdString(), "0102000000000015");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData(), rich);
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasHtml());

  // F8 and a typed 1Dh put the mark in place of the selection, the caret
  // behind it.
  memo->setPlainText("01ABCDEF");
  QTextCursor cursor = memo->textCursor();
  cursor.setPosition(2);
  cursor.setPosition(4, QTextCursor::KeepAnchor);
  memo->setTextCursor(cursor);
  QTest::keyClick(memo, Qt::Key_F8);
  EXPECT_EQ(memo->toPlainText().toStdString(), "01<0x1D>CDEF");
  EXPECT_EQ(memo->textCursor().position(), 8);
  // Ctrl+] as the platform gives it: the key with the text 1Dh.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier,
                  QString(QChar(0x1D)));
  QApplication::sendEvent(memo, &press);
  EXPECT_EQ(memo->toPlainText().toStdString(), "01<0x1D><0x1D>CDEF");
  EXPECT_EQ(memo->textCursor().position(), 14);
  NoBoxes();
}

TEST_F(MarkingPages, CodesSentCheckedAndDecided) {
  Open2();
  // Marks in any letter case, a line break inside: one code with 1Dh.
  FPage->memBarcode->setPlainText(
      Q("01" + kGTIN + "215K7qZ3bN9xT2w<0x1d>91EE10<0X1D>\n92" + kTail));
  Click("btnFNSendItemBarcode");
  EXPECT_EQ(Marking().lastSent, kCode);
  EXPECT_FALSE(Marking().lastSentOSU);
  const std::vector<std::string> check = {
      "Статус локальной проверки    : 15",
      "  \"код маркировки проверен фискальным накопителем с использованием ключа проверки КП\"",
      "  \"результат проверки КП КМ фискальным накопителем с использованием ключа проверки КП "
      "положительный\"",
      "Результат локальной проверки : 0, КМ проверен в ФН",
      "Распознанный тип КМ          : 0, Тип КМ не идентифицирован",
      "Код ответа ФН на команду онлайн-проверки: 0, Ошибок нет",
      "Результат проверки КМ        : 15",
      "  \"код маркировки проверен\"",
      "  \"результат проверки КП КМ положительный\"",
      "  \"проверка статуса ОИСМ выполнена\"",
      "  \"от ОИСМ получены сведения, что планируемый статус товара корректен\"",
      "  \"результат проверки КП КМ и статуса товара сформирован ККТ, работающей в режиме "
      "передачи данных\"",
      "Реквизиты ответа сервера     : ",
  };
  EXPECT_EQ(
      Join(Result2()),
      Join(velprobetest::Concat({{"Распознанный тип КТ: Код GS1 Data Matrix: КМ-88"}, check})));
  Screenshot("fmFNKTN2_sent");

  // The server refused the code (32): the reason, under each page label.
  State([](DeviceState& s) {
    FNMarkingCheck k;
    k.localResult = 1;
    k.serverError = 32;
    k.status = 5;
    k.type2 = 4;
    s.fn.marking.checks[kCode] = k;
  });
  Click("btnFNSendItemBarcode");
  std::vector<std::string> lines = Result2();
  ASSERT_EQ(lines.size(), 8u) << Join(lines);
  EXPECT_EQ(lines[3],
            "  \"результат проверки КП КМ фискальным накопителем с использованием ключа "
            "проверки КП отрицательный\"");
  EXPECT_EQ(lines[7], "Причина ошибки" + std::string(15, ' ') + ": 5, Неверный CRC блока данных");
  Click("btnFNCheckItemBarcode");
  lines = Result2();
  ASSERT_EQ(lines.size(), 7u) << Join(lines);
  EXPECT_EQ(lines[0], "Статус локальной проверки    : 1");
  EXPECT_EQ(lines[6], "Причина ошибки" + std::string(13, ' ') + ": 5, Неверный CRC блока данных");
  // Status 1: no planned item data.
  ASSERT_EQ(Marking().buffer.size(), 1u);
  EXPECT_EQ(Marking().buffer.back().code, kCode);
  EXPECT_EQ(Marking().buffer.back().tlv, "");
  EXPECT_EQ(Marking().buffer.back().mode, 0);

  // Special accounting, the item code taken out: the 14 digits and FFh.
  Type("memBarcode", Q(kMarked));
  EXPECT_FALSE(FPage->chkSeparateKT->isEnabled());
  Click("chkOSUSign");
  ASSERT_TRUE(FPage->chkSeparateKT->isEnabled());
  Click("chkSeparateKT");
  Click("btnFNSendItemBarcode");
  EXPECT_EQ(Marking().lastSent, kGTIN);
  EXPECT_TRUE(Marking().lastSentOSU);
  EXPECT_EQ(CommandsOf(0xFF67).back(), std::string("\xFF\x67", 2) +
                                           CommandsOf(0xFF67).back().substr(2, 4) + "\x0E" + kGTIN +
                                           "\xFF");
  // A code the classifier cannot take apart goes as it is.
  Type("memBarcode", "hello world");
  Click("btnFNSendItemBarcode");
  EXPECT_EQ(Marking().lastSent, "hello world");
  // As HEX; the sign unticked takes "Выделять КТ из КМ" with it.
  Click("chkOSUSign");
  EXPECT_FALSE(FPage->chkSeparateKT->isEnabled());
  EXPECT_FALSE(FPage->chkSeparateKT->isChecked());
  Click("rbHEX");
  Type("memBarcode", "30 31 1D 32");
  Click("btnFNSendItemBarcode");
  EXPECT_EQ(Marking().lastSent, "01" + GS + "2");
  EXPECT_FALSE(Marking().lastSentOSU);
  Click("rbASCII");

  // Accepted, then declined: the saved result with the server's bits.
  Type("memBarcode", Q(kMarked));
  State([](DeviceState& s) { s.fn.marking.checks.clear(); });
  Click("btnFNCheckItemBarcode");
  Click("btnFNAcceptMakringCode");
  EXPECT_EQ(Join(Result2()), Join(velprobetest::Concat({{"Сохраненный результат проверки КМ: 15"},
                                                        {check.begin() + 7, check.end() - 1}})));
  EXPECT_EQ(Marking().accepted.size(), 1u);
  Click("btnFNCheckItemBarcode");
  Click("btnFNDeclineMarkingCode");
  EXPECT_EQ(Result2().size(), 6u);
  EXPECT_EQ(Marking().declined.size(), 1u);
  Click("btnFNCheckItemBarcode");
  Click("btnFNMarkingClearBuffer");
  EXPECT_TRUE(Marking().buffer.empty());
  EXPECT_TRUE(ResultEmpty());
  NoBoxes();
}

TEST_F(MarkingPages, PlannedItemDataByStatus) {
  Open2();
  Type("memBarcode", Q(kMarked));
  // Enabled by the status and the fraction box.
  Pick("cbItemStatus", "1. Штучный товар, реализован");
  EXPECT_FALSE(FPage->cbMeasureUnit->isEnabled());
  EXPECT_FALSE(FPage->edtQuantity->isEnabled());
  Pick("cbItemStatus", "6. Мерный товар, реализован");
  EXPECT_TRUE(FPage->cbMeasureUnit->isEnabled());
  EXPECT_TRUE(FPage->edtQuantity->isEnabled());
  EXPECT_FALSE(FPage->edtNumerator->isEnabled());
  // Status 6 with a quantity: none sent.
  Type("edtQuantity", "2,5");
  Click("btnFNCheckItemBarcode");
  ASSERT_FALSE(Marking().buffer.empty());
  EXPECT_EQ(Marking().buffer.back().itemStatus, 6);
  EXPECT_EQ(Marking().buffer.back().tlv, "");

  // Status 2, a quantity with the decimal comma.
  Pick("cbItemStatus", "2. Мерный товар, в стадии реализации");
  Pick("cbMeasureUnit", "11. Килограмм");
  Click("btnFNCheckItemBarcode");
  const std::string unit = TLV(2108, B({11}));
  EXPECT_EQ(Marking().buffer.back().tlv, unit + TLV(1023, B({1, 25, 0, 0, 0, 0, 0, 0})))
      << Result().toStdString();
  // A fraction: quantity 1 and 1291 {1293, 1294}, each 8 bytes.
  Click("chkDivisionalQuantity");
  EXPECT_FALSE(FPage->edtQuantity->isEnabled());
  EXPECT_TRUE(FPage->edtNumerator->isEnabled());
  Type("edtNumerator", "3");
  Type("edtDenominator", "260");
  Type("memBarcode", Q(kMarked));
  Click("btnFNCheckItemBarcode");
  const std::string fraction =
      TLV(1291, TLV(1293, B({3, 0, 0, 0, 0, 0, 0, 0})) + TLV(1294, B({4, 1, 0, 0, 0, 0, 0, 0})));
  EXPECT_EQ(Marking().buffer.back().tlv, unit + TLV(1023, B({0, 1, 0, 0, 0, 0, 0, 0})) + fraction)
      << Result().toStdString();
  EXPECT_EQ(Marking().buffer.back().itemStatus, 2);
  EXPECT_EQ(Marking().buffer.back().code, kCode);
  EXPECT_FALSE(ResultEmpty());
  Screenshot("fmFNKTN2_checked");

  // The wheel over the controls scrolls them a tenth of its turn (a
  // synthetic event goes to the viewport itself: Qt passes on only those of
  // the platform).
  QScrollBar* bar = FPage->scrlbx1->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 24);
  bar->setValue(0);
  auto wheel = [&](int Delta) {
    QWidget* over = FPage->scrlbx1->viewport();
    QWheelEvent e(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, Delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &e);
  };
  wheel(-240);
  EXPECT_EQ(bar->value(), 24);
  wheel(360);
  EXPECT_EQ(bar->value(), 0);

  // A quantity that is no number: the conversion's error, nothing asked.
  Click("chkDivisionalQuantity");
  Type("edtQuantity", "1.5");
  const int asked = Count(0xFF61);
  Click("btnFNCheckItemBarcode");
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "'1.5' is not a valid floating point value");
  EXPECT_EQ(Count(0xFF61), asked);
  EXPECT_TRUE(FPage->btnFNCheckItemBarcode->isEnabled());
  NoBoxes();
}

TEST_F(MarkingPages, WorkStatusAndNotifications) {
  Open2();
  State([](DeviceState& s) {
    auto& m = s.fn.marking;
    m.checkStatus = 2;
    m.notificationStatus = 1;
    m.commandFlags = 5;
    m.realizationCount = 7;
    m.storageSize = 3;
    m.messageCount = 4;
    std::fill(std::begin(m.firstMessage), std::end(m.firstMessage), 0);
  });
  Click("btnFNGetMarkingCodeWorkStatus");
  EXPECT_EQ(Join(Result2()),
            Join({
                "Состояние проверки КМ               : 2, передан КМ в команде B1h",
                "Сост. по форм. уведомления          : 1, начато формирование "
                "уведомления о реализации",
                "Флаги разрешения команд работы с КМ : 5",
                "Кол-во сохр. результатов проверки КМ: 0",
                "Кол-во КМ, вкл. в уведомление о реализации: 7",
                "Заполнение области хранения уведомлений   : 3, более чем 90%",
                "Количество уведомлений в очереди: 4",
            }));
  // No date from the FN: every notification has its ticket.
  Click("btnFNGetKMServerExchangeStatus");
  const std::vector<std::string> exchange = Result2();
  ASSERT_EQ(exchange.size(), 5u);
  EXPECT_EQ(exchange[3],
            "Дата и время текущего уведомления: на все уведомления получена квитанция");

  // Two notifications of 300 and 5 bytes; the first comes in two blocks.
  std::string content(300, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  uint32_t first = 0;
  uint32_t second = 0;
  State([&](DeviceState& s) {
    first = velkor::emu::AddFNNotification(s, content);
    second = velkor::emu::AddFNNotification(s, "\x01\x02\x03");
  });
  Click("btnFNBeginReadNotifications");
  EXPECT_EQ(Join(Result2()), Join({"Количество уведомлений    : 2",
                                   "Номер первого уведомления : " + std::to_string(first),
                                   "Размер первого уведомления: 302"}));
  Click("btnReadNotification");
  const uint16_t crc = velkor::emu::NotificationCrc(content);
  std::vector<std::string> lines = Result2();
  ASSERT_EQ(lines.size(), 4u) << Join(lines);
  EXPECT_EQ(lines[0], "Уведомление: " + std::to_string(first));
  EXPECT_EQ(lines[1], "CRC: " + std::to_string(crc));
  EXPECT_EQ(lines[2], "Данные:");
  EXPECT_EQ(lines[3].substr(0, 11), "00 07 " + CrcHex(crc));
  EXPECT_EQ(Text("edtNotificationNumber").toStdString(), std::to_string(first));
  EXPECT_EQ(Text("edtCheckSum").toStdString(), std::to_string(crc));
  Click("btnFNConfirmNotificationRead");
  EXPECT_EQ(Dev().State().fn.notifications.released, std::vector<uint32_t>{first});
  Screenshot("fmFNKTN2_notification");

  // A block read alone.
  Click("btnFNReadNotificationBlock");
  EXPECT_EQ(Join(Result2()),
            Join({"Номер текущего уведомления   : " + std::to_string(second),
                  "Смещение текущего уведомления: 0", "Размер текущего уведомления  : 5",
                  "Блок данных                  : ",
                  "01 02 " + CrcHex(velkor::emu::NotificationCrc("\x01\x02\x03")) + " 03"}));

  // A notification whose first block starts past 0 is not shown; the edits
  // keep the last one.
  State([](DeviceState& s) {
    s.fn.notifications.current = 0;
    s.fn.notifications.readAt = 2;
  });
  Click("btnReadNotification");
  EXPECT_TRUE(ResultEmpty());
  EXPECT_EQ(Text("edtNotificationNumber").toStdString(), std::to_string(first));
  // None left: nothing shown either.
  State([](DeviceState& s) { s.fn.notifications.current = 5; });
  Click("btnReadNotification");
  EXPECT_TRUE(ResultEmpty());
  NoBoxes();

  // A number that is none: the conversion's error, nothing sent.
  Type("edtNotificationNumber", "x1");
  const int confirms = Count(0xFF73);
  Click("btnFNConfirmNotificationRead");
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "'x1' is not a valid integer value");
  EXPECT_EQ(Count(0xFF73), confirms);
}

}  // namespace
}  // namespace markingpagestest
