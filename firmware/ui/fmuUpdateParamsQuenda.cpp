/*
 * Shows a note on the polling interval and runs the shared Quenda check against a fixed host and
 * port; with nothing to store and no UpdateFirmware of its own, its update button stays disabled.
 */
#include "firmware/ui/fmuUpdateParamsQuenda.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "firmware/QuendaClient.h"
#include "foundation/ui/BaseForm.h"

TfmUpdateParamsQuenda::TfmUpdateParamsQuenda(QWidget* Parent) : TfmUpdateSourcePage(Parent) {
  setObjectName("fmUpdateParamsQuenda");
  Memo1 = new QPlainTextEdit(
      ResText("Рекомендуемый интервал для обновления с сервера Квенда - не менее 15 мин."), this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setMaximumHeight(60);
  AddRow(Memo1);
}

void TfmUpdateParamsQuenda::CheckForUpdate() {
  QuendaCheck(GetQuendaServerHost(), kQuendaServerPort);
}
