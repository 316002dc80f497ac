/*
 * Reads the finished registration back from the device into the controller's RegParams and lays it
 * out as a slip in the memo. That text is the source for both printing and saving as plain text,
 * while the Q8 report is made from RegParams itself. ReadBack therefore has to run before any of
 * the buttons is used, and FormShow sees to that. Each stretch of work with the device sits in a
 * scope with its own TDisconnectAtEnd.
 */
#include "wizard/fmuFiscalizationInfo.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "foundation/untLogger.h"
#include "foundation/untUtil.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "wizard/Q8File.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"
#include "wizard/untRegParams.h"

using velkor::client::TVelkor;

namespace fiscalization_info {

// On this code and the next one btnPrintReceiptClick sends the line again; any other code ends the
// tries for that line.
constexpr int kPrinting = 80;
constexpr int kBufferFull = 75;
// Counts the first send too: five sends with four pauses of 50 ms between them, so at most 200 ms
// of pauses for one line.
constexpr int kPrintTries = 5;
constexpr int kPrintPauseMs = 50;
constexpr int kFeedLines = 8;
constexpr int kCutterParam = 35;  // mpCapCutterPresent
// Used when the device reports a character width of zero.
constexpr int kDefaultSlipWidth = 40;

const TLogger& Log() {
  static const TLogger logger("TfmFiscalizationInfo");
  return logger;
}

}  // namespace fiscalization_info

TfmFiscalizationInfo::TfmFiscalizationInfo(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFiscalizationInfo");
  setWindowTitle(ResText("Печать чека о фискализации"));
  lbl1 = new QLabel(this);
  lbl1->setObjectName("lbl1");
  lbl1->setGeometry(20, 8, 690, 20);
  lbl2 = FormLabel(this, "lbl2", "Необходимо зарегистрировать ККТ в личном кабинете ОФД");
  lbl2->setGeometry(20, 30, 690, 20);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setGeometry(20, 54, 380, 290);
  btnPrintReceipt = FormButton(this, "btnPrintReceipt", "Распечатать чек для регистрации в ЛК ОФД");
  btnPrintReceipt->setGeometry(414, 54, 296, 28);
  btnSave = FormButton(this, "btnSave", "Сохранить...");
  btnSave->setGeometry(414, 90, 296, 28);
  // The Q8 report file comes with the Q8 edition.
  btnSaveQ8 = FormButton(this, "btnSaveQ8", "Сохранить в формате Q8...");
  btnSaveQ8->setGeometry(414, 126, 296, 28);
  velkor::ui::OnEvent(btnPrintReceipt, &QPushButton::clicked, this,
                      [this] { btnPrintReceiptClick(); });
  velkor::ui::OnEvent(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  velkor::ui::OnEvent(btnSaveQ8, &QPushButton::clicked, this, [this] { btnSaveQ8Click(); });
}

void TfmFiscalizationInfo::FormShow() {
  // The report is formed: a way back would lead to a second one.
  Controller().EnablePrev(false);
  btnSaveQ8->setVisible(Controller().Q8Mode);
  ReadBack();
}

// Overwrites the entered values with those the device holds, so the slip and the Q8 report show
// what was really registered. FirstTime is not read back; it still tells a registration from a
// re-registration.
void TfmFiscalizationInfo::ReadBack() {
  using namespace fiscalization_info;
  TRegParams& p = Controller().RegParams;
  int width = kDefaultSlipWidth;
  {
    TDisconnectAtEnd disconnect;
    TVelkor& d = Driver();
    // Comes first because the device may still be busy printing the report.
    CheckResult(d.WaitForPrinting());
    CheckResult(d.FNGetSerial());
    // After FNGetSerial this property holds the FN's number. The device's own number is taken from
    // table 18 below, so the two do not mix.
    p.FNSerial = d.Get_SerialNumber();
    CheckResult(d.FNGetFiscalizationResult());
    p.DateTime = d.Get_Date() + d.Get_Time();
    p.INN = Trim2(d.Get_INN());
    p.RNM = Trim2(d.Get_KKTRegistrationNumber());
    p.TaxSystem = static_cast<uint8_t>(d.Get_TaxType());
    p.WorkMode = static_cast<uint8_t>(d.Get_WorkMode());
    p.ReasonCode = d.Get_RegistrationReasonCode();
    p.DocNumber = d.Get_DocumentNumber();
    p.FiscalSign = d.Get_FiscalSignAsString();
    // The texts from here on come from table 18, not from the answer of FNGetFiscalizationResult.
    p.KKTSerial = Trim2(ReadTableStr(18, 1, 1));
    p.Cashier = Trim2(ReadTableStr(18, 1, 8));
    p.User = Trim2(ReadTableStr(18, 1, 7));
    p.Address = Trim2(ReadTableStr(18, 1, 9));
    p.OFDName = Trim2(ReadTableStr(18, 1, 10));
    p.OFDUrl = Trim2(ReadTableStr(18, 1, 11));
    p.OFDINN = Trim2(ReadTableStr(18, 1, 12));
    p.VersionKKT = "001";
    // 1 for a first registration, 2 for a re-registration; btnSaveQ8Click builds the file name
    // from it.
    p.DocType = p.FirstTime ? 1 : 2;

    // The font has to be chosen before GetFontMetrics, and the slip's width follows from that
    // font.
    d.Set_FontType(1);
    CheckResult(d.GetFontMetrics());
    // The width in characters: a print width of 576 and a character width of 12 give 48. The test
    // also keeps a zero from being divided by.
    if (d.Get_CharWidth() != 0) width = d.Get_PrintWidth() / d.Get_CharWidth();
  }
  // The slip lives as long as the page, so lines of an earlier showing have to go first.
  FSlip.Clear();
  FSlip.SetWidth(width);
  FSlip.SetRightAligned(true);
  lbl1->setText(ResText(p.FirstTime
                            ? "Произведена фискализация ККТ со следующими параметрами:"
                            : "Произведена перерегистрация ККТ со следующими параметрами:"));
  RegParamsToSlip(FSlip, p, true);
  QStringList lines;
  for (const std::string& line : FSlip.Lines()) lines << QString::fromStdString(line);
  Memo->setPlainText(lines.join('\n'));
}

// Prints the memo line by line, then feeds the paper and cuts it if the device has a cutter.
// Failed lines and a failed cut are only logged, while the feed, the wait and the parameter's
// reading go through CheckResult.
void TfmFiscalizationInfo::btnPrintReceiptClick() {
  using namespace fiscalization_info;
  TDisconnectAtEnd disconnect;
  TVelkor& d = Driver();
  // split keeps empty parts by default, so blank lines of the slip are sent as well.
  const QStringList lines = Memo->toPlainText().split('\n');
  for (const QString& line : lines) {
    d.Set_StringForPrinting(line.toStdString());
    int code = d.PrintString();
    // tries counts the sends already made. With a buffer that stays full it runs from 1 to 4, each
    // time with a pause and one more send, and the fifth code is the one logged.
    for (int tries = 1; (code == kPrinting || code == kBufferFull) && tries < kPrintTries;
         ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPrintPauseMs));
      code = d.PrintString();
    }
    // A line that does not print does not stop the others; the log keeps it.
    if (code != 0)
      fiscalization_info::Log().Error("PrintString \"" + line.toStdString() + "\": " +
                                      std::to_string(code) + ", " + d.Get_ResultCodeDescription());
  }
  // The feed and the wait come before the cut, so the last printed lines are out and past it.
  d.Set_StringQuantity(kFeedLines);
  CheckResult(d.FeedDocument());
  CheckResult(d.WaitForPrinting());
  d.Set_CutType(VARIANT_TRUE);
  // Selects which parameter ReadModelParamValue reads; the value is then in ModelParamValue.
  d.Set_ModelParamNumber(kCutterParam);
  CheckResult(d.ReadModelParamValue());
  // The value comes as text ("False"): read as a Boolean, not compared.
  if (d.Get_ModelParamValue().AsBool()) {
    const int code = d.CutCheck();
    if (code != 0)
      fiscalization_info::Log().Error("CutCheck: " + std::to_string(code) + ", " +
                                      d.Get_ResultCodeDescription());
  }
}

// Saves the text as the memo shows it. When AskTextFileName gives no name, nothing is written.
void TfmFiscalizationInfo::btnSaveClick() {
  // The memo always holds the slip's lines: never empty here.
  if (const auto file = AskTextFileName(this))
    WriteAnsiLines(*file, Memo->toPlainText().toStdString());
}

// The suggested name uses the document type, serial number and date that ReadBack stored, so it
// matches the report the device formed.
void TfmFiscalizationInfo::btnSaveQ8Click() {
  const TRegParams& p = Controller().RegParams;
  const auto file =
      AskTextFileName(this, ReportFileName(p.DocType, p.KKTSerial, p.DateTime, p.Q8FactoryCode));
  if (file) SaveRegistrationReport(p, *file);
}

void TfmFiscalizationInfo::Next() {
  Controller().NextPageClass = PageClass<TfmFinalMessage>();
}
