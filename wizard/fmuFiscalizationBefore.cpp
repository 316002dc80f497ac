#include "wizard/fmuFiscalizationBefore.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuFiscalizationInfo.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"
#include "wizard/untRegParams.h"
#include "wizard/untRegistration.h"

namespace fiscalization_before {

constexpr int kMargin = 20;

}  // namespace fiscalization_before

TfmFiscalizationBefore::TfmFiscalizationBefore(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFiscalizationBefore");
  setWindowTitle(ResText("Регистрация ККТ"));
  lbl1 = new QLabel(this);
  lbl1->setObjectName("lbl1");
  lbl1->setGeometry(fiscalization_before::kMargin, 8, 690, 20);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setGeometry(fiscalization_before::kMargin, 32, 690, 310);
}

void TfmFiscalizationBefore::FormShow() {
  Memo->setGeometry(Memo->x(), Memo->y(), width() - 2 * Memo->x(), height() - Memo->y() - 8);
  TRegParams& p = Controller().RegParams;
  lbl1->setText(ResText(p.FirstTime
                            ? "Будет произведена регистрация ККТ со следующими параметрами:"
                            : "Будет произведена перерегистрация ККТ со следующими параметрами:"));
  {
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    CheckResult(d.ReadSerialNumber());
    p.KKTSerial = d.Get_SerialNumber();
    CheckResult(d.FNGetSerial());
    p.FNSerial = d.Get_SerialNumber();
  }
  FSlip.SetWidth(80);
  FSlip.SetWidth2(24);
  FSlip.SetRightAligned(false);
  FSlip.Clear();
  RegParamsToSlip(FSlip, p, false);
  QStringList lines;
  for (const std::string& line : FSlip.Lines()) lines << QString::fromStdString(line);
  Memo->setPlainText(lines.join('\n'));
}

void TfmFiscalizationBefore::Next() {
  {
    TDisconnectAtEnd disconnect;
    WriteRegistration(Controller().RegParams);
  }
  Controller().NextPageClass = PageClass<TfmFiscalizationInfo>();
}
