/*
 * Lets the user pick a text file of registration parameters, loads it into the controller's
 * RegParams, adds the serial numbers read from the connected device and checks the INN and RNM
 * values. Next does all of this in one pass and names the following page last, after the checks.
 */
#include "wizard/fmuOpenRegParamsQ8.h"

#include <QLabel>
#include <string>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "wizard/Q8File.h"
#include "wizard/fmuRegParamsQ8.h"
#include "wizard/untController.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"
#include "wizard/untSlip.h"

TfmOpenRegParamsQ8::TfmOpenRegParamsQ8(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmOpenRegParamsQ8");
  setWindowTitle(ResText("Открыть файл с парметрами (Q8)"));
  lblInfo =
      FormLabel(this, "lblInfo", "Нажмите \"Далее\", чтобы выбрать файл с параметрами регистрации");
  lblInfo->setGeometry(40, 60, 650, 22);
}

void TfmOpenRegParamsQ8::Next() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "OpenDialog";
  request.Filter = "*.txt|*.txt";
  // With no file chosen the step ends by EAbort here, before RegParams is touched.
  if (!velkor::ui::RunFileDialog(request)) throw velkor::ui::EAbort();
  TRegParams& r = Controller().RegParams;
  LoadRegParamsFile(request.FileName.toStdString(), r);
  {
    // The guard's block closes before the checks, so the device is not held while ConfirmRNM runs.
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    CheckResult(d.FNGetSerial());
    // Both queries answer through Get_SerialNumber, so the first number is stored before
    // ReadSerialNumber is called.
    r.FNSerial = d.Get_SerialNumber();
    CheckResult(d.ReadSerialNumber());
    r.KKTSerial = d.Get_SerialNumber();
  }
  // The file's data go to the device as they are: the checks the INN page
  // makes of typed data hold for them too.
  const std::string inn = TrimText(r.INN);
  const std::string rnm = TrimText(r.RNM);
  CheckINNAndRNM(inn, rnm);
  ConfirmRNM(this, rnm, inn, TrimText(r.KKTSerial));
  const std::string ofdINN = TrimText(r.OFDINN);
  if (!CheckINN(ofdINN)) RaiseMessage("ИНН ОФД не валидный!");
  // Until here RegParams holds these fields as loaded; the trimmed texts that were checked now
  // replace them.
  r.INN = inn;
  r.RNM = rnm;
  r.OFDINN = ofdINN;
  Controller().NextPageClass = PageClass<TfmRegParamsQ8>();
}
