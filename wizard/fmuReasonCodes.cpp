#include "wizard/fmuReasonCodes.h"

namespace {

TfmReasonCodes* gDialog = nullptr;

}  // namespace

TfmReasonCodes::TfmReasonCodes(QWidget* Parent) : TBaseForm(Parent) {
  setObjectName("fmReasonCodes");
  setWindowTitle(ResText("Коды причин изменения сведений о ККТ"));
}

TfmReasonCodes* fmReasonCodes() {
  return gDialog;
}

void SetReasonCodesDialog(TfmReasonCodes* Dialog) {
  gDialog = Dialog;
}
