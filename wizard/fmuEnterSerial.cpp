/*
 * Finds out whether the device already has a factory serial number and either shows it in a locked
 * field or lets the user type or scan one. SerialEntered asks the device, both when the page is
 * shown and again just before a write, and FSerialEntered keeps the first answer for Next.
 * SerialPart picks the serial out of a scanned code, on Enter and once more on Next. Whether or
 * not something was written, Next ends by choosing the following page from the controller's
 * Q8Mode.
 */
#include "wizard/fmuEnterSerial.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <stdexcept>

#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuKKTParamsQ8.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

namespace enter_serial {

constexpr int kMaxLength = 20;
// The driver's FE F5h sends sixteen digits: a longer number would be cut.
constexpr size_t kMaxSerialDigits = 16;

// Accepts 1 to 16 characters, digits only. A text that still holds ";" fails here, for instance a
// code with just two parts, which SerialPart returns whole.
bool ValidSerial(const std::string& Serial) {
  return !Serial.empty() && Serial.size() <= kMaxSerialDigits &&
         Serial.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace enter_serial

std::string SerialPart(const std::string& Text) {
  std::string part;
  // Parts count from 1: "11;22;0012345" gives "0012345", while "0012345" has no third part and
  // comes back unchanged.
  return GetSubString(Text, part, 3, ";") ? part : Text;
}

TfmEnterSerial::TfmEnterSerial(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmEnterSerial");
  setWindowTitle(ResText("Введите заводской номер"));
  edtSerial = new QLineEdit(this);
  edtSerial->setObjectName("edtSerial");
  // The 20 characters include the separators of a scanned code. The limit of 16 digits is applied
  // later by ValidSerial, to the extracted part.
  edtSerial->setMaxLength(enter_serial::kMaxLength);
  // Digits and the separators of a scanned code, typed or pasted.
  edtSerial->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9;]*"), edtSerial));
  // The filter sees key presses before the edit does, which is what lets eventFilter take Enter
  // for itself.
  edtSerial->installEventFilter(this);
  // Kept before any recolouring, so FormShow can start from the original colours each time.
  FEditPalette = edtSerial->palette();
  edtSerial->setGeometry(200, 40, 250, 24);
  lblSerial = FormLabel(this, "lblSerial", "Заводской номер:", edtSerial);
  lblSerial->setGeometry(40, 42, 150, 20);
  lblSerialEntered =
      FormLabel(this, "lblSerialEntered", "Заводской номер уже введен. Нажмите \"Далее\"");
  lblSerialEntered->setGeometry(40, 80, 650, 20);
  lblSerialEntered->hide();
}

// Serial is filled whatever the result. An empty string and "0000" both have no character other
// than "0" and give false; "0012" gives true.
bool TfmEnterSerial::SerialEntered(std::string& Serial) {
  TDisconnectAtEnd disconnect;
  velkor::client::TVelkor& d = Driver();
  CheckResult(d.ReadSerialNumber());
  Serial = d.Get_SerialNumber();
  return Serial.find_first_not_of('0') != std::string::npos;
}

void TfmEnterSerial::FormShow() {
  std::string serial;
  FSerialEntered = SerialEntered(serial);
  lblSerialEntered->setVisible(FSerialEntered);
  edtSerial->setEnabled(!FSerialEntered);
  // Button face while it cannot be edited, the window colour of an edit
  // otherwise.
  QPalette palette = FEditPalette;
  // A disabled edit is drawn from the Disabled group, so setting the active colours alone would
  // not show.
  if (FSerialEntered)
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
  edtSerial->setPalette(palette);
  // Each device starts with an empty field: an earlier device's number
  // would be written into this one on Next.
  edtSerial->setText(FSerialEntered ? QString::fromStdString(serial) : QString());
}

bool TfmEnterSerial::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edtSerial && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter takes the serial out of a scanned code; it is not Next here.
      edtSerial->setText(QString::fromStdString(SerialPart(edtSerial->text().toStdString())));
      edtSerial->setCursorPosition(static_cast<int>(edtSerial->text().size()));
      // True ends the handling of the key here: neither the edit nor the base class gets it.
      return true;
    }
  }
  return TWizardPage::eventFilter(Watched, Event);
}

void TfmEnterSerial::Next() {
  // An empty field is no error: the page goes on with nothing written to the device.
  if (!FSerialEntered && !edtSerial->text().isEmpty()) {
    // The serial is extracted again because Next can be pressed on a scanned code without Enter
    // before it.
    const std::string serial = SerialPart(edtSerial->text().toStdString());
    if (!enter_serial::ValidSerial(serial))
      throw std::runtime_error(GetRes("Введите заводской номер (до 16 цифр)"));
    std::string current;
    // The device is asked anew, as FSerialEntered dates from when the page was shown. A number it
    // has gained since then is not overwritten but shown in the message of the other branch.
    if (!SerialEntered(current)) {
      TDisconnectAtEnd disconnect;
      velkor::client::TVelkor& d = Driver();
      // The number goes into the driver's property first; SetSerialNumber has no argument and
      // works from that property.
      d.Set_SerialNumber(serial);
      CheckResult(d.SetSerialNumber());
      velkor::ui::TMessageRequest request;
      request.Parent = this;
      request.Text = ResText("Заводской номер успешно введен!\r\nПерезагрузите устройство");
      request.Caption = window()->windowTitle();
      request.Icon = QMessageBox::Information;
      velkor::ui::MessageBox(request);
    } else {
      velkor::ui::TMessageRequest request;
      request.Parent = this;
      request.Text = ResText("Заводской номер уже введен!\r\n") + QString::fromStdString(current);
      request.Caption = ResText("Внимание");
      request.Icon = QMessageBox::Critical;
      velkor::ui::MessageBox(request);
    }
  }
  if (Controller().Q8Mode)
    Controller().NextPageClass = PageClass<TfmKKTParamsQ8>();
  else
    Controller().NextPageClass = PageClass<TfmSelectClientType>();
}
