/*
 * Asks whether the device is reached through a COM port or TCP and takes the system
 * administrator's password. FormShow fills the edit from the driver object, and Next converts the
 * text, gives the password to the driver object and branches to the device search or the TCP
 * settings. A double click on the list or on the page's free space acts as Next.
 */
#include "wizard/fmuSelectPortType.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpressionValidator>
#include <cstdint>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuSearchDevice.h"
#include "wizard/fmuTCPParams.h"
#include "wizard/untController.h"
#include "wizard/untDriver.h"

namespace {

constexpr int kPortTypeRowHeight = 30;

// A borderless list of big rows, a double click acting as Next.
QListWidget* PortTypeList(QWidget* Parent, const QStringList& Items) {
  auto* list = new QListWidget(Parent);
  list->setObjectName("listBox");
  list->setFrameShape(QFrame::NoFrame);
  list->setUniformItemSizes(true);
  QFont f = list->font();
  f.setPixelSize(15);
  list->setFont(f);
  for (const QString& text : Items) {
    auto* item = new QListWidgetItem(text, list);
    item->setSizeHint(QSize(0, kPortTypeRowHeight));
  }
  return list;
}

// The password as the driver takes it (four bytes). A conversion error never
// shows the digits: the edit masks them.
int32_t PasswordValue(const std::string& Text) {
  // An empty text has no digits to hide, so the ordinary conversion deals with it.
  if (Text.empty()) return StrToInt(Text);
  // Ten digits always fit in 64 bits, so the range can be tested after the conversion. A longer
  // text is turned into -1 and refused below without being converted.
  const int64_t value = Text.size() <= 10 ? StrToInt64(Text) : -1;
  if (value < 0 || value > 0xFFFFFFFFll)
    throw EConvertError("'" + std::string(Text.size(), '*') + "' is not a valid integer value");
  // The driver's field is signed, so the upper half of the range keeps its bits but turns
  // negative: 4294967295 is passed as -1, and 4294967296 has already been refused.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

TfmSelectPortType::TfmSelectPortType(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSelectPortType");
  setWindowTitle(ResText("Выберите тип подключения к ККТ"));
  listBox = PortTypeList(this, {ResText("COM-порт"), ResText("TCP (Ethernet, WiFi, RNDIS)")});
  listBox->setGeometry(200, 40, 330, 2 * kPortTypeRowHeight + 4);
  lbl1 = FormLabel(this, "lbl1", "Пароль системного администратора:");
  edtSysAdminPassword = new QLineEdit(this);
  edtSysAdminPassword->setObjectName("edtSysAdminPassword");
  edtSysAdminPassword->setEchoMode(QLineEdit::Password);
  // Digits typed or pasted alike.
  edtSysAdminPassword->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtSysAdminPassword));
  // The largest accepted value, 4294967295, has ten digits.
  edtSysAdminPassword->setMaxLength(10);
  lbl1->setBuddy(edtSysAdminPassword);
  // FormResize places the edit by the label's width, so the label gets its final size before that
  // call.
  lbl1->adjustSize();
  velkor::ui::OnEvent(listBox, &QListWidget::itemDoubleClicked, this, [] { Controller().Next(); });
  FormResize();
}

void TfmSelectPortType::FormShow() {
  listBox->setCurrentRow(0);
  listBox->setFocus();
  edtSysAdminPassword->setText(QString::number(Driver().Get_SysAdminPassword()));
}

void TfmSelectPortType::FormResize() {
  listBox->move((width() - listBox->width()) / 2, listBox->y());
  // The edit follows the list's lower edge: a list at y = 40 and 64 high has its bottom at 103,
  // which puts the edit at 133. The label sits 3 pixels lower to line up with the text.
  const int y = listBox->geometry().bottom() + 30;
  lbl1->move(listBox->x(), y + 3);
  edtSysAdminPassword->setGeometry(lbl1->x() + lbl1->width() + 10, y, 100, 24);
}

// Catches double clicks that reach the page itself; those on a row come through the list's own
// signal.
void TfmSelectPortType::mouseDoubleClickEvent(QMouseEvent* Event) {
  TWizardPage::mouseDoubleClickEvent(Event);
  velkor::ui::RunHandler([] { Controller().Next(); });
}

void TfmSelectPortType::Next() {
  velkor::client::TVelkor& d = Driver();
  // The conversion comes first, so a password that is refused changes neither the driver object
  // nor the choice of page.
  d.Set_SysAdminPassword(PasswordValue(edtSysAdminPassword->text().toStdString()));
  // The same password is also set as the one for ordinary commands, read back in the form the
  // driver object holds.
  d.Set_Password(d.Get_SysAdminPassword());
  if (listBox->currentRow() == 0) {
    Controller().IsComConnection = true;
    Controller().NextPageClass = PageClass<TfmSearchDevice>();
  } else {
    Controller().IsComConnection = false;
    Controller().NextPageClass = PageClass<TfmTCPParams>();
  }
}
