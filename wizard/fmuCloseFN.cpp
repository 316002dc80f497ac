/*
 * Closes the FN archive when the page is shown, reports the outcome and, in Q8 mode, offers to
 * save a report of the closing. FormShow sends the command, ReadQ8Params then gathers the report's
 * fields into FQ8Params over the same link, and the save button writes them to a file. The Q8
 * controls stay hidden until those fields have been read.
 */
#include "wizard/fmuCloseFN.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDataPages.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

TfmCloseFN::TfmCloseFN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCloseFN");
  setWindowTitle(ResText("Закрытие архива ФН"));
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  QFont big = lblStatus->font();
  big.setPixelSize(15);
  lblStatus->setFont(big);
  lblStatus->setGeometry(40, 40, 650, 80);
  edtQ8FactoryCode = new QLineEdit(this);
  edtQ8FactoryCode->setObjectName("edtQ8FactoryCode");
  lblQ8FactoryCode = FormLabel(this, "lblQ8FactoryCode", "Код завода:", edtQ8FactoryCode);
  lblQ8FactoryCode->setGeometry(40, 142, 120, 22);
  edtQ8FactoryCode->setGeometry(170, 140, 200, 24);
  btnSaveQ8 = FormButton(this, "btnSaveQ8", "Сохранить в формате Q8...");
  btnSaveQ8->setGeometry(390, 138, 296, 28);
  velkor::ui::OnEvent(btnSaveQ8, &QPushButton::clicked, this, [this] { btnSaveQ8Click(); });
  ShowQ8Controls(false);
}

void TfmCloseFN::ShowQ8Controls(bool Visible) {
  lblQ8FactoryCode->setVisible(Visible);
  edtQ8FactoryCode->setVisible(Visible);
  btnSaveQ8->setVisible(Visible);
}

// Each call sends the closing command to the device, so this must not be used as a mere refresh of
// the page.
void TfmCloseFN::FormShow() {
  ShowQ8Controls(false);
  {
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    const int code = d.FNCloseFiscalMode();
    if (code != 0) {
      lblStatus->setText(ResText("Ошибка при закрытии архива ФН: ") + QString::number(code) + ", " +
                         QString::fromStdString(d.Get_ResultCodeDescription()));
      lblStatus->setStyleSheet("color: red");
      // The Q8 controls stay hidden on this path, and the guard still drops the link.
      return;
    }
    lblStatus->setText(ResText("Архив ФН успешно закрыт "));
    lblStatus->setStyleSheet("color: black");
    if (!Controller().Q8Mode) return;
    ReadQ8Params();
  }
  ShowQ8Controls(true);
}

void TfmCloseFN::ReadQ8Params() {
  velkor::client::TVelkor& d = Driver();
  TQ8CloseFNRec& q = FQ8Params;
  // Emptied first, so that nothing from an earlier reading remains if a call below fails.
  q = TQ8CloseFNRec();
  // The number and the sign are taken before any other driver call, since later commands may
  // replace what these properties hold.
  q.DocNumber = d.Get_DocumentNumber();
  q.FiscalSign = d.Get_FiscalSignAsString();
  // The texts from table 18 are trimmed, so padding reaches neither the report nor the proposed
  // file name.
  q.Address = TrimText(ReadTableStr(18, 1, 9));
  q.PayPlace = TrimText(ReadTableStr(18, 1, 14));
  q.UserName = TrimText(ReadTableStr(18, 1, 7));
  q.INN = TrimText(ReadTableStr(18, 1, 2));
  q.RNM = TrimText(ReadTableStr(18, 1, 3));
  q.KKTSerial = TrimText(ReadTableStr(18, 1, 1));
  q.FFD = GetFFDVersion();
  q.Cashier = TrimText(ReadTableStr(18, 1, 8));
  q.FNSerial = TrimText(ReadTableStr(18, 1, 4));
  CheckResult(d.FNGetStatus());
  // The document looked up is the closing just formed.
  d.Set_DocumentNumber(q.DocNumber);
  CheckResult(d.FNFindDocument());
  // The date and time are those of the document found, not the moment of reading.
  q.DateTime = d.Get_Date() + d.Get_Time();
  CheckResult(d.FNGetCurrentSessionParams());
  q.SessionNumber = d.Get_SessionNumber();
}

void TfmCloseFN::btnSaveQ8Click() {
  const auto file =
      AskTextFileName(this, ReportFileName(q8CloseFN, FQ8Params.KKTSerial, FQ8Params.DateTime,
                                           EditText(edtQ8FactoryCode)));
  // Without a chosen name nothing is written. FQ8Params is kept, so the report can be saved again;
  // the factory code enters only the proposed file name, not the report.
  if (file) SaveCloseFNReport(FQ8Params, *file);
}

void TfmCloseFN::Next() {
  // Leads back to the choice of work whether the closing succeeded or failed.
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
}
