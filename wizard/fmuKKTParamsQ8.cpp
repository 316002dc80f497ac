/*
 * Gathers a factory code, a vending-machine number and an FN model from the user, adds the serial
 * numbers and model that the device reports, and saves it all as a report file. The constructor
 * only lays out the controls; Next goes through edits, device, file dialog and saving in one pass.
 * The two edits' values are also left in the controller's shared RegParams.
 */
#include "wizard/fmuKKTParamsQ8.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "wizard/Q8File.h"
#include "wizard/fmuOpenRegParamsQ8.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"

namespace {

// Next joins this with one entry of kFNModels, so list index 1 gives a name ending in "ФН-1.05".
constexpr char kFNModelPrefix[] =
    "ФН Шифровальное (криптографическое) средство защиты фискальных данных фискальный "
    "накопитель ФН-";
// The model names of the list's items.
constexpr const char* kFNModels[] = {"1", "1.05", "1.1"};

}  // namespace

TfmKKTParamsQ8::TfmKKTParamsQ8(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmKKTParamsQ8");
  setWindowTitle(ResText("Сохранить параметры ФР (Q8)"));
  pnlArea = PageArea(this);
  edtFactoryCode = new QLineEdit(pnlArea);
  edtFactoryCode->setObjectName("edtFactoryCode");
  edtAutomatNumber = new QLineEdit(pnlArea);
  edtAutomatNumber->setObjectName("edtAutomatNumber");
  edtAutomatNumber->setMaxLength(20);
  cbbModelFN = new QComboBox(pnlArea);
  cbbModelFN->setObjectName("cbbModelFN");
  // Keep the order of kFNModels: Next goes by the index, not the text, so the item shown as "1.0"
  // is saved as "1".
  cbbModelFN->addItems({"1.0", "1.05", "1.1"});
  cbbModelFN->setCurrentIndex(0);
  // The captions end at their edits and have room to the left for a
  // longer translation.
  const struct {
    const char* Name;
    const char* Caption;
    QWidget* Buddy;
  } rows[] = {{"lblFactoryCode", "Код завода:", edtFactoryCode},
              {"lblAutomatNumber", "Номер автомата:", edtAutomatNumber},
              {"lblModelFN", "Модель ФН:", cbbModelFN}};
  int y = 50;
  for (const auto& row : rows) {
    QLabel* label = FormLabel(pnlArea, row.Name, row.Caption, row.Buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(60, y + 2, 240, 22);
    row.Buddy->setGeometry(310, y, 250, 24);
    y += 40;
  }
  lblInfo = FormLabel(pnlArea, "lblInfo", "Нажмите \"Далее\", чтобы сохранить параметры ФР");
  lblInfo->setGeometry(160, 190, 450, 22);
}

void TfmKKTParamsQ8::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmKKTParamsQ8::Next() {
  TController& c = Controller();
  TQ8KKTParamsRec rec;
  rec.FactoryCode = EditText(edtFactoryCode);
  rec.AutomatNumber = EditText(edtAutomatNumber);
  c.RegParams.AutomatNumber = rec.AutomatNumber;
  {
    // The inner block ends this object's life before the file dialog opens, so the device is not
    // kept connected while the user chooses a name.
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    CheckResult(d.ReadSerialNumber());
    rec.KKTSerial = d.Get_SerialNumber();
    CheckResult(d.GetDeviceMetrics());
    rec.KKTModel = d.Get_UDescription();
    rec.KKTModelNumber = std::to_string(d.Get_UModel());
    // FNGetSerial answers through Get_SerialNumber too, so the device's own serial number has to
    // be copied before this call.
    CheckResult(d.FNGetSerial());
    rec.FNSerial = d.Get_SerialNumber();
  }
  c.RegParams.Q8FactoryCode = rec.FactoryCode;
  const int model = cbbModelFN->currentIndex();
  // With nothing selected the index is -1, and the first model is taken.
  rec.FNModel = std::string(kFNModelPrefix) + kFNModels[model >= 0 && model < 3 ? model : 0];

  const auto file = AskTextFileName(
      this, ReportFileName(q8KKTParams, rec.KKTSerial, Now(), c.RegParams.Q8FactoryCode));
  // Cancelled: the wizard stays here, nothing written.
  if (!file) throw velkor::ui::EAbort();
  SaveKKTParamsReport(rec, *file);
  c.NextPageClass = PageClass<TfmOpenRegParamsQ8>();
}
