/*
 * Looks up one stored document by its number and shows it in read-only fields and a memo, or has
 * the driver print it again. Both buttons take the same path: old results are cleared, the page's
 * inputs go into the driver's properties, the driver is called, and its answer is read back from
 * other properties. The getters therefore belong to the document only after the call has
 * succeeded. The helpers at the top serve the control tape page as well, so a change to them shows
 * on both pages.
 */
#include "testapp/fmuDB.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace untDBPages {

// A label and its edit share a row, so Row advances only with the edit. The note then takes a
// third row across both columns: a Row of 0 comes back as 3, and the caller places its next widget
// there.
void AddFileInputs(QWidget* Parent, QGridLayout& Grid, int& Row, QLineEdit*& SerialNumber,
                   QLineEdit*& DBFilePath) {
  SerialNumber = untPageControls::Edit(Parent, "edtSerialNumber", 32767);
  DBFilePath = untPageControls::Edit(Parent, "edtDBFilePath", 32767);
  Grid.addWidget(FormLabel(Parent, "lblSerialNumber", "ЗН ФН*:", SerialNumber), Row, 0);
  Grid.addWidget(SerialNumber, Row++, 1);
  Grid.addWidget(FormLabel(Parent, "lblDBFilePath", "Путь к файлам БД*:", DBFilePath), Row, 0);
  Grid.addWidget(DBFilePath, Row++, 1);
  QLabel* note = FormLabel(Parent, "lblNote",
                           "* Если поле не заполнено, ЗН ФН читается из ККТ, а путь к файлам БД "
                           "берется из настройки драйвера \"Доп. параметры - БД чеков\"");
  note->setWordWrap(true);
  Grid.addWidget(note, Row++, 0, 1, 2);
}

void FileInputsToDriver(TDriver& D, const QLineEdit* SerialNumber, const QLineEdit* DBFilePath) {
  D.Set_DBFilePath(DBFilePath->text().toStdString());
  D.Set_SerialNumber(SerialNumber->text().toStdString());
}

// A TDateTime counts days, with the time of day as the fraction, so adding the two parts gives one
// moment: 45292 + 0.5 is noon of 1 January 2024.
std::string DateTimeText(TDateTime Date, TDateTime Time) {
  return DateTimeToStr(Date + Time);
}

}  // namespace untDBPages

namespace {

QLineEdit* Output(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(true);
  return e;
}

}  // namespace

TfmDB::TfmDB(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmDB");
  setWindowTitle(ResText("БД чеков"));

  auto* grid = new QGridLayout;
  int row = 0;
  untDBPages::AddFileInputs(this, *grid, row, edtSerialNumber, edtDBFilePath);
  edtDocumentNumber = untPageControls::DigitsEdit(this, "edtDocumentNumber", 10, "0");
  grid->addWidget(FormLabel(this, "lblDocumentNumber", "Номер ФД:", edtDocumentNumber), row, 0);
  grid->addWidget(edtDocumentNumber, row++, 1);
  btnDBFindDocument = untPageControls::Button(this, "btnDBFindDocument", "Найти документ");
  btnDBFindDocumentDBPrintDocument = untPageControls::Button(
      this, "btnDBFindDocumentDBPrintDocument", "Найти и распечатать документ");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDBFindDocument);
  buttons->addWidget(btnDBFindDocumentDBPrintDocument);
  buttons->addStretch();
  grid->addLayout(buttons, row++, 1);

  edtFiscalSign = Output(this, "edtFiscalSign");
  edtDateTime = Output(this, "edtDateTime");
  edtSessionNumber = Output(this, "edtSessionNumber");
  edtSumm = Output(this, "edtSumm");
  // The array copies the pointers, so the four edits must exist before it is built. Its order is
  // the order of the rows on the page.
  const struct {
    QLineEdit* Edit;
    const char* Label;
    const char* Caption;
  } outputs[] = {{edtFiscalSign, "lblFiscalSign", "ФП документа:"},
                 {edtDateTime, "lblDateTime", "Дата и время ФД:"},
                 {edtSessionNumber, "lblSessionNumber", "Номер смены:"},
                 {edtSumm, "lblSumm", "Сумма чека:"}};
  for (const auto& o : outputs) {
    grid->addWidget(FormLabel(this, o.Label, o.Caption, o.Edit), row, 0);
    grid->addWidget(o.Edit, row++, 1);
  }
  grid->setColumnStretch(1, 1);

  Memo = NewReportMemo(this, true);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addWidget(FormLabel(this, "lblMemo", "Текст документа:", Memo));
  page->addWidget(Memo, 1);

  using velkor::ui::OnEvent;
  OnEvent(btnDBFindDocument, &QPushButton::clicked, this, [this] { btnDBFindDocumentClick(); });
  OnEvent(btnDBFindDocumentDBPrintDocument, &QPushButton::clicked, this,
          [this] { btnDBFindDocumentDBPrintDocumentClick(); });
}

// Called before the driver is asked, so a failed lookup leaves the results empty and not those of
// the previous document.
void TfmDB::ClearFields() {
  for (QLineEdit* e : {edtFiscalSign, edtDateTime, edtSessionNumber, edtSumm}) e->clear();
  Memo->clear();
}

// Empty edits are handed over too, so a serial or folder set earlier by another page does not
// steer this lookup.
void TfmDB::SetInputs(TDriver& D) {
  D.Set_DocumentNumber(StrToInt(edtDocumentNumber->text().toStdString()));
  untDBPages::FileInputsToDriver(D, edtSerialNumber, edtDBFilePath);
}

void TfmDB::btnDBFindDocumentClick() {
  TButtonsOff off(*this);
  ClearFields();
  TDriver& d = Driver();
  SetInputs(d);
  // Check ends the handler on an error code; the getters below are reached only when the call
  // succeeded.
  Check(d.DBFindDocument());
  edtFiscalSign->setText(QString::fromStdString(d.Get_FiscalSignAsString()));
  edtDateTime->setText(
      QString::fromStdString(untDBPages::DateTimeText(d.Get_Date(), d.Get_Time())));
  edtSessionNumber->setText(QString::number(d.Get_SessionNumber()));
  edtSumm->setText(QString::fromStdString(FloatToStr(CurrencyToDouble(d.Get_Summ1()))));
  // The stored lines end with CR LF.
  std::string text;
  // The text is rebuilt with a bare line feed after each line: the lines A and B become "A\nB\n",
  // and the last feed is then dropped so that the memo gets no empty line at its end.
  for (const std::string& line : SplitLines(d.Get_StringForPrinting())) text += line + '\n';
  // The test is needed because pop_back on an empty string is undefined behaviour; a document
  // without lines leaves the text empty.
  if (!text.empty()) text.pop_back();
  Memo->setPlainText(QString::fromStdString(text));
}

void TfmDB::btnDBFindDocumentDBPrintDocumentClick() {
  TButtonsOff off(*this);
  ClearFields();
  TDriver& d = Driver();
  SetInputs(d);
  Check(d.DBPrintDocument());
  // This action fills just the sign and the date. The session number, the sum and the memo stay
  // empty from ClearFields.
  edtFiscalSign->setText(QString::fromStdString(d.Get_FiscalSignAsString()));
  edtDateTime->setText(
      QString::fromStdString(untDBPages::DateTimeText(d.Get_Date(), d.Get_Time())));
}
