/*
 * Gates the start of the wizard on the driver. Each time the page is shown it makes the driver's
 * object, reads the four parts of its version and opens or closes Next by the outcome. A failed
 * creation and a version below kMinDriverVersion each leave a red text in lblInfo and Next
 * disabled. The version test and both texts draw on the same constant, so the number shown to the
 * user is the number tested.
 */
#include "wizard/fmuConnectDevice.h"

#include <QLabel>

#include <fmt/format.h>

#include "foundation/LangUtils.h"
#include "foundation/untLogger.h"
#include "wizard/fmuSelectPortType.h"
#include "wizard/untController.h"
#include "wizard/untDriver.h"
#include "wizard/untSlip.h"

namespace {

std::string MinVersionText() {
  return fmt::format("{}.{}.{}.{}", kMinDriverVersion[0], kMinDriverVersion[1],
                     kMinDriverVersion[2], kMinDriverVersion[3]);
}

const TLogger& ConnectPageLog() {
  static const TLogger logger("TfmConnectDevice");
  return logger;
}

}  // namespace

QString NoDriverText() {
  return QString::fromStdString(
      GetRes("Внимание! Не установлен драйвер ФР\r\nДля корректной работы установите драйвер "
             "версии не ниже ") +
      MinVersionText() + GetRes(" и перезапустите приложение"));
}

bool DriverVersionAccepted(uint32_t Major, uint32_t Minor, uint32_t Release, uint32_t Build) {
  return CompareVersions(Major, Minor, Release, Build, kMinDriverVersion[0], kMinDriverVersion[1],
                         kMinDriverVersion[2], kMinDriverVersion[3]) >= 0;
}

QString OldDriverText() {
  return QString::fromStdString(
      GetRes("Внимание! Установленная версия драйвера ФР меньше минимальной\r\nДля корректной "
             "работы необходима версия не ниже ") +
      MinVersionText());
}

TfmConnectDevice::TfmConnectDevice(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmConnectDevice");
  setWindowTitle(ResText("Подключите устройство"));
  lbl1 = FormLabel(this, "lbl1",
                   "1. Подключите устройство к  ПК\n"
                   "2. Включите устройство, дождитесь звукового сигнала\n"
                   "3. Нажмите \"Далее\"");
  QFont big = lbl1->font();
  big.setPixelSize(15);
  lbl1->setFont(big);
  lbl1->setGeometry(40, 30, 650, 90);
  lblInfo = new QLabel(this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  lblInfo->setStyleSheet("color: red");
  lblInfo->setGeometry(40, 150, 650, 80);
  lblInfo->hide();
}

void TfmConnectDevice::FormShow() {
  lblInfo->hide();
  try {
    // The object has to exist before Driver() is used below. A failure arrives as an exception and
    // is turned into the page's text here, so it does not leave FormShow.
    InitDriver();
  } catch (const std::exception& e) {
    // The exception's own text goes to the log alone; the user sees the advice to install the
    // driver.
    ConnectPageLog().Error(std::string("The driver's object: ") + e.what());
    lblInfo->setText(NoDriverText());
    Controller().EnableNext(false);
    Controller().EnableSettings(false);
    lblInfo->show();
    return;
  }
  velkor::client::TVelkor& d = Driver();
  if (!DriverVersionAccepted(d.Get_DriverMajorVersion(), d.Get_DriverMinorVersion(),
                             d.Get_DriverRelease(), d.Get_DriverBuild())) {
    lblInfo->setText(OldDriverText());
    lblInfo->show();
    Controller().EnableNext(false);
    return;
  }
  lblInfo->hide();
  Controller().EnableNext(true);
}

void TfmConnectDevice::Next() {
  Controller().NextPageClass = PageClass<TfmSelectPortType>();
}
