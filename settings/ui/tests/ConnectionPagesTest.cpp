// The connection pages and the TCP port choice on real widgets, offscreen,
// against a real driver object, called as the property page calls them:
// UpdatePage, the user's clicks and typing, UpdateObject.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "link/PPPServiceSettings.h"
#include "platform/service/Service.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "pppservice/tests/VellinkSupport.h"
#include "settings/ui/fmuDCOMParams.h"
#include "settings/ui/fmuPPPParams.h"
#include "settings/ui/fmuSelectTCPPortDlg.h"
#include "settings/ui/fmuSerialParams.h"
#include "settings/ui/fmuTCPParams.h"
#include "settings/ui/fmuTCPSocketParams.h"
#include "settings/ui/tests/PageTestSupport.h"

namespace connectionpagestest {

using pagetest::Bool;
using pagetest::Int;
using pagetest::Retype;
using pagetest::Str;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::WhenModal;

// Makes a QString of a UTF-8 literal, so that the Cyrillic captions can be compared with widget
// texts.
QString U(const char* Text) {
  return QString::fromUtf8(Text);
}

// Clicks one line of the list, or double-clicks it when Double is set. A failed ASSERT returns
// from here only, and the calling code goes on.
void ClickLine(QListWidget* List, int Line, bool Double = false) {
  QListWidgetItem* item = List->item(Line);
  ASSERT_NE(item, nullptr);
  List->scrollToItem(item);
  const QPoint at = List->visualItemRect(item).center();
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, at);
  // The second click of a double click, as the window system sends it.
  if (Double) QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, at);
}

// The message UpdateObject fails with; empty when it does not fail.
std::string WriteError(TParamPage& Page) {
  // Turns the exception into a text, so that a test can compare success and failure in one line.
  // Rows written before the failure stay written in the driver.
  try {
    Page.UpdateObject();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Adds nothing to the base, which supplies the driver, the page list and Add; it gives these tests
// a suite of their own.
class ConnectionPages : public pagetest::PagesTest {};

// Covers the range ends of each control: first and last port, slowest and fastest speed, and
// time-outs that are too long, too large or empty.
TEST_F(ConnectionPages, LocalPageShowsAndWritesTheSerialLine) {
  IVelkor49& d = *driver;
  auto& page = Add<TfmSerialParams>();
  // The tag names the kind of connection and PageIndexByTag turns it into a position in the page
  // list. Both are 0 here because this is the first page added; for the DCOM page they differ.
  EXPECT_EQ(velkor::ui::Tag(&page), 0);
  EXPECT_EQ(pages->PageIndexByTag(0), 0);
  EXPECT_EQ(page.Info(),
            "Тип подключения \"Локально\" используется\r\nдля локального подключения к ККТ через "
            "COM-порт");
  EXPECT_EQ(page.lblComNumber->text(), U("COM порт:"));
  EXPECT_EQ(page.lblBaudRate->text(), U("Скорость:"));
  EXPECT_EQ(page.lblTimeout->text(), U("Таймаут:"));
  // The text the form starts with, before UpdatePage loads the driver's value.
  EXPECT_EQ(page.edtTimeout->text(), "0");
  ASSERT_EQ(page.cbComNumber->count(), 256);
  EXPECT_EQ(page.cbComNumber->itemText(0), "COM 1");
  EXPECT_EQ(page.cbComNumber->itemText(255), "COM 256");
  // The line number of a speed is the driver's BaudRate code: 0 is 2400, 6 is 115200, 9 is 921600.
  // The order of this list must therefore not change.
  QStringList rates;
  for (int i = 0; i < page.cbBaudRate->count(); ++i) rates << page.cbBaudRate->itemText(i);
  EXPECT_EQ(rates, (QStringList{"2400", "4800", "9600", "19200", "38400", "57600", "115200",
                                "230400", "460800", "921600"}));

  // Port 1 is the first line, code 9 the fastest speed.
  ASSERT_EQ(d.Set_ComNumber(1), S_OK);
  ASSERT_EQ(d.Set_BaudRate(9), S_OK);
  ASSERT_EQ(d.Set_Timeout(150), S_OK);
  page.UpdatePage();
  EXPECT_EQ(page.cbComNumber->currentIndex(), 0);
  EXPECT_EQ(page.cbBaudRate->currentText(), "921600");
  EXPECT_EQ(page.edtTimeout->text(), "150");

  // The last port, the slowest speed; letters typed into the time-out go
  // nowhere, Backspace does.
  page.cbComNumber->setFocus();
  QTest::keyClick(page.cbComNumber, Qt::Key_End);
  page.cbBaudRate->setFocus();
  QTest::keyClick(page.cbBaudRate, Qt::Key_Home);
  // The letters are dropped, which leaves 1256, and Backspace takes the 6 away.
  Retype(page.edtTimeout, U("1ж2a5x6"));
  QTest::keyClick(page.edtTimeout, Qt::Key_Backspace);
  EXPECT_EQ(page.edtTimeout->text(), "125");
  EXPECT_EQ(WriteError(page), "");
  EXPECT_EQ(Int(&IVelkor49::Get_ComNumber, d), 256);
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, d), 0);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, d), 125);

  // A stored port the list does not have: no line, written back as 0.
  ASSERT_EQ(d.Set_ComNumber(300), S_OK);
  page.UpdatePage();
  // Port 300 is beyond the 256 lines, so nothing is selected. Line -1 plus 1 gives the 0 that is
  // written, and the stored 300 is lost.
  EXPECT_EQ(page.cbComNumber->currentIndex(), -1);
  EXPECT_EQ(WriteError(page), "");
  EXPECT_EQ(Int(&IVelkor49::Get_ComNumber, d), 0);

  // At most ten digits; a time-out that is no 32-bit integer, or none, is
  // refused with the conversion's text.
  Retype(page.edtTimeout, "99999999999");
  // The eleventh 9 is cut off. The remaining ten-digit number is above 2147483647, so the digit
  // limit alone does not keep it in range and the conversion has to refuse it.
  EXPECT_EQ(page.edtTimeout->text(), "9999999999");
  EXPECT_EQ(WriteError(page), "'9999999999' is not a valid integer value");
  Retype(page.edtTimeout, "");
  EXPECT_EQ(WriteError(page), "'' is not a valid integer value");
  // Neither refused write touched the time-out; it is still the 125 from the first write.
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, d), 125);
}

// A number edit takes the editing keys of any edit: select all, copy, paste;
// what is typed or pasted over a selection replaces it, less what is no
// digit; a stored value the program shows is kept as it is. What is written
// is what the edit shows.
TEST_F(ConnectionPages, NumberEditsTakeTheEditingKeysAndKeepOnlyTheirDigits) {
  // One page and one edit serve all cases of the table. Each case reloads the edit first, so the
  // order of the cases does not matter.
  IVelkor49& d = *driver;
  auto& page = Add<TfmSerialParams>();
  QLineEdit* edit = page.edtTimeout;
  // Sends real key events to the edit instead of calling its methods, so the keys take the same
  // way as the user's.
  const auto key = [edit](Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) {
    QTest::keyClick(edit, K, M);
  };
  const auto selectAll = [&] { key(Qt::Key_A, Qt::ControlModifier); };
  const auto paste = [&] { key(Qt::Key_V, Qt::ControlModifier); };
  struct TCase {
    const char* Name;
    // The driver's time-out that UpdatePage loads into the edit before the keys are sent.
    int32_t Stored;
    // What the clipboard holds before Act.
    const char* Clipboard;
    // The user's keys. They start with the focus in the edit, the cursor at the end and nothing
    // selected.
    std::function<void()> Act;
    // The text the edit must show after Act, which must also be what is written.
    const char* Shown;
    // What the clipboard holds after Act: the same as before, unless the case copies something. A
    // paste must not replace it with the cleaned digits.
    const char* Copied;
  };
  const TCase cases[] = {
      {"ctrl+a, then a typed value", 3000, "",
       [&] {
         // The minus is dropped and the 5 takes the place of the selected 3000.
         selectAll();
         velkor::ui::testing::TypeText(edit, "-5");
       },
       "5", ""},
      {"ctrl+a, ctrl+c, then a paste at the end", 3000, "",
       [&] {
         // End removes the selection, so the copied 3000 is appended, not put over itself. The
         // eight digits stay below the limit of ten.
         selectAll();
         key(Qt::Key_C, Qt::ControlModifier);
         key(Qt::Key_End);
         paste();
       },
       "30003000", "3000"},
      {"a paste over the selection keeps its digits", 3000, " 1 2a-3ж\t",
       [&] {
         // Of the pasted text only 1, 2 and 3 are digits; blanks, letters, the minus and the tab
         // go.
         selectAll();
         paste();
       },
       "123", " 1 2a-3ж\t"},
      {"a paste inside, the cursor after it", 3000, "x7",
       [&] {
         // The cursor stands after the 3, so "x7" makes 37000. The 9 typed next lands behind the
         // 7, which proves where the paste left the cursor.
         key(Qt::Key_Home);
         key(Qt::Key_Right);
         paste();
         velkor::ui::testing::TypeText(edit, "9");
       },
       "379000", "x7"},
      {"shift+Home, then a typed value", 3000, "",
       [&] {
         // The cursor goes before the last 0, Shift+Home selects the 300 in front of it, and 12
         // replaces that: 12 and 0 make 120.
         key(Qt::Key_End);
         key(Qt::Key_Left);
         key(Qt::Key_Home, Qt::ShiftModifier);
         velkor::ui::testing::TypeText(edit, "12");
       },
       "120", ""},
      {"a paste of blanks and ten digits keeps the ten", 3000, "1 000 000 000",
       [&] {
         // The text has thirteen characters but only ten digits. The limit has to count what is
         // left after the blanks are removed, or the number would be cut short.
         selectAll();
         paste();
       },
       "1000000000", "1 000 000 000"},
      {"a paste of eleven digits keeps ten", 3000, "12345678901",
       [&] {
         // The first ten digits are kept. 1234567890 still fits 32 bits, so the write succeeds.
         selectAll();
         paste();
       },
       "1234567890", "12345678901"},
      {"a stored value shown untouched", -1, "", [] {}, "-1", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case wrote its own result to the driver, so the starting value is set anew each
    // time.
    ASSERT_EQ(d.Set_Timeout(c.Stored), S_OK);
    page.UpdatePage();
    // Set even when the case has no text, so that nothing is left over from the case before.
    QApplication::clipboard()->setText(QString::fromUtf8(c.Clipboard));
    edit->setFocus();
    // Moves the cursor to the end without selecting, the common starting point of the cases.
    edit->end(false);
    c.Act();
    EXPECT_EQ(edit->text().toStdString(), c.Shown);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.Copied);
    EXPECT_EQ(WriteError(page), "");
    // The shown values all fit 32 bits, so toInt gives the number itself, including the -1 that
    // could not have been typed.
    EXPECT_EQ(Int(&IVelkor49::Get_Timeout, d), edit->text().toInt());
  }
}

// The TCP and DCOM pages edit the same driver properties, so what the first one writes is what the
// second one loads. The second half of the test depends on the values left by the first.
TEST_F(ConnectionPages, ServerPagesWriteTheServerBesideTheLine) {
  IVelkor49& d = *driver;
  ASSERT_EQ(d.Set_ComputerName("kassa-1"), S_OK);
  ASSERT_EQ(d.Set_UseIPAddress(VARIANT_FALSE), S_OK);
  ASSERT_EQ(d.Set_TCPPort(2111), S_OK);
  ASSERT_EQ(d.Set_IPAddress("10.0.0.7"), S_OK);
  ASSERT_EQ(d.Set_ComNumber(3), S_OK);
  ASSERT_EQ(d.Set_BaudRate(6), S_OK);
  ASSERT_EQ(d.Set_Timeout(100), S_OK);

  auto& tcp = Add<TfmTCPParams>();
  EXPECT_EQ(velkor::ui::Tag(&tcp), 1);
  EXPECT_EQ(tcp.Info(),
            "Тип подключения \"TCP\" используется\r\nдля удаленного подключения к ККТ через "
            "сервер ККТ");
  // The form's own starting text; the driver's 2111 replaces it on UpdatePage.
  EXPECT_EQ(tcp.edtTCPPort->text(), "211");
  EXPECT_EQ(tcp.rbComputer->text(), U("Компьютер:"));
  EXPECT_EQ(tcp.rbIPAddress->text(), U("IP адрес"));
  EXPECT_EQ(tcp.lblTCPPort->text(), U("Порт TCP:"));
  tcp.UpdatePage();
  EXPECT_EQ(tcp.edtComputerName->text(), "kassa-1");
  EXPECT_TRUE(tcp.rbComputer->isChecked());
  EXPECT_FALSE(tcp.rbIPAddress->isChecked());
  EXPECT_EQ(tcp.edtTCPPort->text(), "2111");
  EXPECT_EQ(tcp.edtIPAddress->text(), "10.0.0.7");
  EXPECT_EQ(tcp.cbComNumber->currentText(), "COM 3");
  EXPECT_EQ(tcp.cbBaudRate->currentText(), "115200");
  EXPECT_EQ(tcp.edtTimeout->text(), "100");

  // "IP адрес" turns "Компьютер:" off; both texts are still written.
  QTest::mouseClick(tcp.rbIPAddress, Qt::LeftButton);
  EXPECT_FALSE(tcp.rbComputer->isChecked());
  Retype(tcp.edtIPAddress, "192.168.0.5");
  Retype(tcp.edtComputerName, "kassa-2");
  // The q is dropped on typing, which leaves 7778.
  Retype(tcp.edtTCPPort, "77q78");
  EXPECT_EQ(WriteError(tcp), "");
  EXPECT_TRUE(Bool(&IVelkor49::Get_UseIPAddress, d));
  EXPECT_EQ(Str(&IVelkor49::Get_IPAddress, d), "192.168.0.5");
  EXPECT_EQ(Str(&IVelkor49::Get_ComputerName, d), "kassa-2");
  EXPECT_EQ(Int(&IVelkor49::Get_TCPPort, d), 7778);
  // The serial line was not edited, so the write puts back the same port, speed and time-out.
  EXPECT_EQ(Int(&IVelkor49::Get_ComNumber, d), 3);
  EXPECT_EQ(Int(&IVelkor49::Get_BaudRate, d), 6);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, d), 100);
  // Only the flag changes with this click; the address and the name keep their texts.
  QTest::mouseClick(tcp.rbComputer, Qt::LeftButton);
  EXPECT_EQ(WriteError(tcp), "");
  EXPECT_FALSE(Bool(&IVelkor49::Get_UseIPAddress, d));
  // An empty port is refused after the line is written.
  Retype(tcp.edtTCPPort, "");
  EXPECT_EQ(WriteError(tcp), "'' is not a valid integer value");
  // The driver keeps the port of the last write that went through.
  EXPECT_EQ(Int(&IVelkor49::Get_TCPPort, d), 7778);

  auto& dcom = Add<TfmDCOMParams>();
  EXPECT_EQ(velkor::ui::Tag(&dcom), 2);
  // The DCOM page has tag 2 but was added second, so its position is 1: tag and position are not
  // interchangeable.
  EXPECT_EQ(pages->PageIndexByTag(2), 1);
  EXPECT_EQ(dcom.Info(),
            "Тип подключения \"DCOM\" используется\r\nдля удаленного подключения к ККТ через "
            "сервер ККТ");
  EXPECT_EQ(dcom.lblComputerName->text(), U("Компьютер:"));
  dcom.UpdatePage();
  // This is the name the TCP page wrote, not the "kassa-1" from the start.
  EXPECT_EQ(dcom.edtComputerName->text(), "kassa-2");
  EXPECT_EQ(dcom.cbComNumber->currentText(), "COM 3");
  Retype(dcom.edtComputerName, "server-b");
  dcom.cbComNumber->setFocus();
  // One line down from COM 3, so the write gives port 4.
  QTest::keyClick(dcom.cbComNumber, Qt::Key_Down);
  EXPECT_EQ(WriteError(dcom), "");
  EXPECT_EQ(Str(&IVelkor49::Get_ComputerName, d), "server-b");
  EXPECT_EQ(Int(&IVelkor49::Get_ComNumber, d), 4);
}

TEST_F(ConnectionPages, SocketPageTakesAHostNameAndAPortFromTheList) {
  IVelkor49& d = *driver;
  // Address and name differ on purpose: the page has a single edit for both, and the check after
  // UpdatePage shows that it loads the address.
  ASSERT_EQ(d.Set_IPAddress("10.1.1.1"), S_OK);
  ASSERT_EQ(d.Set_ComputerName("other"), S_OK);
  // Starts as false so that the write, which turns it on, shows in the driver.
  ASSERT_EQ(d.Set_UseIPAddress(VARIANT_FALSE), S_OK);
  ASSERT_EQ(d.Set_TCPPort(7778), S_OK);
  ASSERT_EQ(d.Set_Timeout(3000), S_OK);
  ASSERT_EQ(d.Set_PlainTransferMode(1), S_OK);

  auto& page = Add<TfmTCPSocketParams>();
  EXPECT_EQ(velkor::ui::Tag(&page), 6);
  EXPECT_EQ(page.Info(),
            "Подключение TCP socket используется для\r\nподключения к ККТ, поддерживающим TCP "
            "интерфейс");
  EXPECT_EQ(page.lblComputer->text(), U("Адрес:"));
  EXPECT_EQ(page.lblTCPReal->text(), U("Порт TCP:"));
  EXPECT_EQ(page.edtTCPPort->text(), "12345");
  EXPECT_EQ(page.btnSelectPort->toolTip(), U("Выбрать из списка..."));
  EXPECT_EQ(page.chkUsePlainTransferMode->text(), U("Использовать простой режим обмена"));
  page.UpdatePage();
  EXPECT_EQ(page.edtComputerName->text(), "10.1.1.1");
  EXPECT_EQ(page.edtTCPPort->text(), "7778");
  EXPECT_EQ(page.edtTimeout->text(), "3000");
  EXPECT_TRUE(page.chkUsePlainTransferMode->isChecked());

  // The list of ports the device's code carries; "4144" taken with "ОК".
  WhenModal("fmSelectTCPPortDlg", [](QWidget& w) {
    // The cast relies on the object name given to WhenModal, which is that of this dialog class.
    auto& dialog = static_cast<TfmSelectTCPPortDlg&>(w);
    EXPECT_EQ(dialog.windowTitle(), U("TCP порт"));
    // The captions are the other way round from the member names: btnCancel reads "ОК" and takes
    // the line, btnOk reads "Отмена" and leaves the edit alone. The clicks below go by the
    // captions.
    EXPECT_EQ(dialog.btnCancel->text(), U("ОК"));
    EXPECT_EQ(dialog.btnOk->text(), U("Отмена"));
    // item() returns null for a line that does not exist, so the count is asserted before the
    // lines are read.
    ASSERT_EQ(dialog.lstPorts->count(), 256);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dialog.lstPorts->item(i)->text().toInt(), 48 + i);
    EXPECT_EQ(dialog.lstPorts->item(16)->text(), "4144");
    EXPECT_EQ(dialog.lstPorts->item(255)->text(), "61503");
    EXPECT_EQ(dialog.lstPorts->currentRow(), 0);
    EXPECT_TRUE(dialog.lstPorts->item(0)->isSelected());
    SaveScreenshot(dialog, "fmSelectTCPPortDlg");
    ClickLine(dialog.lstPorts, 16);
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
  });
  // The click opens the modal dialog and returns once it has closed, so the handler that works the
  // dialog must be registered before it.
  QTest::mouseClick(page.btnSelectPort, Qt::LeftButton);
  EXPECT_EQ(page.edtTCPPort->text(), "4144");

  // "ОК" without a line keeps the dialog open; "Отмена" leaves the edit.
  bool stayed = false;
  WhenModal("fmSelectTCPPortDlg", [&](QWidget& w) {
    auto& dialog = static_cast<TfmSelectTCPPortDlg&>(w);
    ClickLine(dialog.lstPorts, 20);
    dialog.lstPorts->clearSelection();
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    // Read before "Отмена" closes the dialog. The flag starts as false, so the test also fails if
    // the handler never runs.
    stayed = dialog.isVisible();
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  });
  QTest::mouseClick(page.btnSelectPort, Qt::LeftButton);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(page.edtTCPPort->text(), "4144");

  // A double click takes its line at once.
  WhenModal("fmSelectTCPPortDlg", [](QWidget& w) {
    ClickLine(static_cast<TfmSelectTCPPortDlg&>(w).lstPorts, 255, true);
  });
  QTest::mouseClick(page.btnSelectPort, Qt::LeftButton);
  EXPECT_EQ(page.edtTCPPort->text(), "61503");

  // A host name goes into both the name and the address, used as given.
  Retype(page.edtComputerName, "kkt.local");
  // The mode was loaded as 1 and shown as checked, so one click makes the write give 0.
  QTest::mouseClick(page.chkUsePlainTransferMode, Qt::LeftButton);
  Retype(page.edtTimeout, "2x500");
  EXPECT_EQ(WriteError(page), "");
  EXPECT_EQ(Str(&IVelkor49::Get_ComputerName, d), "kkt.local");
  EXPECT_EQ(Str(&IVelkor49::Get_IPAddress, d), "kkt.local");
  // The page offers no choice between name and address; its write turns the flag on even though it
  // was false.
  EXPECT_TRUE(Bool(&IVelkor49::Get_UseIPAddress, d));
  EXPECT_EQ(Int(&IVelkor49::Get_TCPPort, d), 61503);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, d), 2500);
  EXPECT_EQ(Int(&IVelkor49::Get_PlainTransferMode, d), 0);
}

TEST_F(ConnectionPages, PPPPageListsTheDevicesOfTheService) {
  // The page is taken through the states of the service in turn: not installed, installed without
  // settings, configured with two devices, and gone again. One page object is used throughout, so
  // each UpdatePage must replace what the state before left behind.
  IVelkor49& d = *driver;
  // Another test of this program may have installed it.
  velkor::service::Uninstall(kPPPServiceName);
  ASSERT_EQ(d.Set_Timeout(5000), S_OK);
  ASSERT_EQ(d.Set_PlainTransferMode(1), S_OK);
  ASSERT_EQ(d.Set_ComNumber(4), S_OK);

  auto& page = Add<TfmPPPParams>();
  EXPECT_EQ(velkor::ui::Tag(&page), 7);
  EXPECT_EQ(page.Info(), "Подключение PPP");
  // The form's own starting text, before the driver's 5000 is loaded.
  EXPECT_EQ(page.edtTimeout->text(), "10000");
  EXPECT_EQ(page.chkPlainTransferMode->text(), U("Простой протокол обмена"));
  EXPECT_EQ(page.lblInfo->text(), U("Настройки на вкладке \"доп. параметры\" - \"PPP\""));

  // No service: said so, no port; the write takes port 1.
  page.UpdatePage();
  EXPECT_EQ(page.lblMessage->text(), U("Не найдена служба vellinkservice"));
  // With an empty list the stored port 4 has nothing to be shown by, yet time-out and mode are
  // still loaded and can be written.
  EXPECT_EQ(page.cbbComNumber->count(), 0);
  EXPECT_EQ(page.edtTimeout->text(), "5000");
  EXPECT_TRUE(page.chkPlainTransferMode->isChecked());
  EXPECT_EQ(WriteError(page), "");
  EXPECT_EQ(Int(&IVelkor49::Get_ComNumber, d), 1);

  // Installed, no settings file yet.
  ASSERT_EQ(vellinktest::Install(), 0);
  page.UpdatePage();
  EXPECT_EQ(page.lblMessage->text(), U("Файл конфигурации еще не создан"));
  EXPECT_EQ(page.cbbComNumber->count(), 0);

  // Devices on COM 3 and 5: a stored port 4 shows the first, 5 its own
  // with the local port the service relays it on.
  vellinktest::Configure({{3, 7801}, {5, 7802}});
  // The write without a service left port 1 in the driver, so a port that matches neither device
  // is set again.
  ASSERT_EQ(d.Set_ComNumber(4), S_OK);
  page.UpdatePage();
  EXPECT_EQ(page.lblMessage->text(), "");
  ASSERT_EQ(page.cbbComNumber->count(), 2);
  EXPECT_EQ(page.cbbComNumber->itemText(0), "COM3");
  EXPECT_EQ(page.cbbComNumber->itemText(1), "COM5");
  // Port 4 lies between the two devices and matches neither, so the first line is taken.
  EXPECT_EQ(page.cbbComNumber->currentText(), "COM3");
  EXPECT_EQ(page.lblIPInfo->text(), "127.0.0.1:7801");
  ASSERT_EQ(d.Set_ComNumber(5), S_OK);
  page.UpdatePage();
  EXPECT_EQ(page.cbbComNumber->currentText(), "COM5");
  EXPECT_EQ(page.lblIPInfo->text(), "127.0.0.1:7802");

  // The user's choice moves the address; the write takes the device's port.
  page.cbbComNumber->setFocus();
  // One line up from COM5 to COM3. The address has to follow at once, without another UpdatePage.
  QTest::keyClick(page.cbbComNumber, Qt::Key_Up);
  EXPECT_EQ(page.lblIPInfo->text(), "127.0.0.1:7801");
  QTest::mouseClick(page.chkPlainTransferMode, Qt::LeftButton);
  // The letter is dropped, which leaves 750.
  Retype(page.edtTimeout, "7a50");
  EXPECT_EQ(page.edtTimeout->text(), "750");
  EXPECT_EQ(WriteError(page), "");
  EXPECT_EQ(Int(&IVelkor49::Get_ComNumber, d), 3);
  EXPECT_EQ(Int(&IVelkor49::Get_PlainTransferMode, d), 0);
  EXPECT_EQ(Int(&IVelkor49::Get_Timeout, d), 750);

  // The service gone again: the list empties, and with it the address.
  velkor::service::Uninstall(kPPPServiceName);
  // The page still shows two devices and an address from the last state, and both have to be
  // cleared.
  page.UpdatePage();
  EXPECT_EQ(page.lblMessage->text(), U("Не найдена служба vellinkservice"));
  EXPECT_EQ(page.lblIPInfo->text(), "");
}

}  // namespace connectionpagestest
