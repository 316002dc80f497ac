/*
 * Lets the user choose the FFD version for the registration, starting from the one the device
 * reports. Nothing is written to the device here: the chosen code goes to RegParams.FFD for the
 * later registration. Next first questions a choice of 1.2 that the firmware may not support.
 */
#include "wizard/fmuFFD.h"

#include <QComboBox>
#include <QLabel>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuOFDParams.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"

namespace {

// Firmware that takes FFD 1.2: its version begins with "D" or is one of
// these.
bool FirmwareTakesFFD12(const std::string& Version) {
  return (!Version.empty() && Version[0] == 'D') || Version == "C.3" || Version == "E.3";
}

}  // namespace

TfmFFD::TfmFFD(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFFD");
  setWindowTitle(ResText("Версия ФФД"));
  pnlArea = PageArea(this);
  cbbFFD = new QComboBox(pnlArea);
  cbbFFD->setObjectName("cbbFFD");
  // The item's data, 2 or 4, is the code GetFFDVersion is matched against and the value Next
  // stores, so the order of the items can change freely except for the first, which is the
  // fallback.
  cbbFFD->addItem(ResText("ФФД 1.05"), 2);
  cbbFFD->addItem(ResText("ФФД 1.2"), 4);
  lblFFD = FormLabel(pnlArea, "lblFFD", "Версия ФФД:", cbbFFD);
  lblFFD->setGeometry(220, 62, 100, 22);
  cbbFFD->setGeometry(330, 60, 180, 26);
}

void TfmFFD::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmFFD::FormShow() {
  int code = 0;
  {
    TDisconnectAtEnd disconnect;
    code = GetFFDVersion();
  }
  // findData gives -1 for a code not in the list; the first item, 1.05, is then selected.
  const int index = cbbFFD->findData(code);
  cbbFFD->setCurrentIndex(index < 0 ? 0 : index);
  cbbFFD->setFocus();
}

void TfmFFD::Next() {
  TDisconnectAtEnd disconnect;
  const int code = cbbFFD->currentData().toInt();
  velkor::client::TVelkor& d = Driver();
  CheckResult(d.GetDeviceMetrics());
  if (d.Get_UModel() != 152 && !IsVazuRovo()) {
    CheckResult(d.GetECRStatus());
    // The question comes only for 1.2 on other firmware: "C.3" passes silently, "C.2" asks. A
    // refusal throws before RegParams.FFD and the next page are set, so both stay as they were.
    if (code == 4 && !FirmwareTakesFFD12(d.Get_ECRSoftVersion()) &&
        !AskOkCancel(this,
                     "Установленная в ККТ версия прошивки\r\nскорее всего несовместима ФФД "
                     "1.2\r\nВы уверены, что хотите продолжить?",
                     "Внимание!", QMessageBox::Cancel))
      throw velkor::ui::EAbort();
  }
  Controller().RegParams.FFD = code;
  Controller().NextPageClass = PageClass<TfmOFDParams>();
}
