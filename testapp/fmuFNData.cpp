/*
 * Lists the documents of the FN and shows, saves, prints or sends their data through the shared
 * driver object. A button handler puts parameters into the driver's properties, calls one driver
 * method and takes the result back out of properties, so the order of these steps matters. The
 * list is filled by a worker thread, which appends records to FDocuments and posts its progress as
 * events; ReadFinished then turns the records into rows. Selecting a row copies its number to the
 * number field and reads that document as text. The memo serves both as the output of the reading
 * commands and as the input of the TLV sending ones.
 */
#include "testapp/fmuFNData.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/DriverTypes.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/NotifyThread.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/dispatch/EventBus.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/fmuSelectFNDocumentRange.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

using velkor::ui::OnEvent;

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fndata {
namespace {

// Ties the worker that posts the number of the document just read to the subscription in the
// constructor that shows it; both sides must use the same name.
constexpr char kReadEvent[] = "ReadEvent";
// FNReadFiscalDocumentTLV: the document has no more data.
constexpr int kNoMoreData = 8;
// DocSum is an integer count of ten-thousandths, so 1234500 divided by this gives 123.45.
constexpr Currency kCurrencyScale = 10000;

// Besides the sum column, this decides whether DocumentTypeText adds the kind of operation. Type
// 41 is here and in WithoutDateAndSum too, so a caller that wants an actual sum must also test
// HasDate.
bool HasSum(uint32_t Type) {
  return Type == 3 || Type == 4 || Type == 31 || Type == 41;
}

// The driver gives neither date nor sum for these.
bool WithoutDateAndSum(uint32_t Type) {
  return Type == 7 || Type == 41;
}

// The texts double as keys for GetRes, so changing one here also changes what is looked up. An
// unlisted type gets the default text and does not stop the list from being built.
const char* TypeName(uint32_t Type) {
  switch (Type) {
    case 1:
      return "регистрация ФН";
    case 2:
      return "откр. смены";
    case 3:
      return "чек";
    case 4:
      return "БСО";
    case 5:
      return "закр. смены";
    case 6:
      return "закр. фн";
    case 7:
      return "подтв. оператора";
    case 11:
      return "изм. парам. регистрации";
    case 21:
      return "отч. о тек. сост. расч.";
    case 31:
      return "чек корр.";
    case 41:
      return "БСО корр.";
    default:
      return "неизв.";
  }
}

// Each text starts with a space because it is appended straight to the type name: type 3 with kind
// 1 gives "чек прихода". An unlisted kind adds nothing.
const char* CheckTypeName(uint32_t Kind) {
  switch (Kind) {
    case 1:
      return " прихода";
    case 2:
      return " возвр. прихода";
    case 3:
      return " расхода";
    case 4:
      return " возвр. расхода";
    default:
      return "";
  }
}

// The driver's text of one character a byte back to the bytes.
std::string TextBytes(const std::string& Text) {
  return UnicodeToAnsi(Text, CP_ACP);
}

QPushButton* WideButton(QWidget* Parent, const char* Name, const char* Text) {
  QPushButton* b = FormButton(Parent, Name, Text);
  b->setMinimumWidth(230);
  return b;
}

}  // namespace
}  // namespace fndata

// Builds the text from up to three parts: the type, the kind of operation for types with a sum,
// and the session number for types 2 and 5. Before translation, type 2 in session 15 reads "откр.
// смены №15".
std::string DocumentTypeText(const TDocumentRec& Doc) {
  std::string s = GetRes(fndata::TypeName(Doc.DocType));
  if (fndata::HasSum(Doc.DocType)) s += GetRes(fndata::CheckTypeName(Doc.CheckType));
  if (Doc.DocType == 2 || Doc.DocType == 5) s += GetRes(" №") + std::to_string(Doc.SessionNumber);
  return s;
}

TfmFNData::TfmFNData(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmFNData");
  setWindowTitle(ResText("Данные"));

  lblDocs = new QLabel(ResText("Документы ФН:"), this);
  lblDocs->setObjectName("lblDocs");
  btnUpdateDocuments = FormButton(this, "btnUpdateDocuments", "Обновить список");
  lvDocuments = new QTreeWidget(this);
  lvDocuments->setObjectName("lvDocuments");
  lvDocuments->setRootIsDecorated(false);
  lvDocuments->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDocuments->setSelectionMode(QAbstractItemView::SingleSelection);
  lvDocuments->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDocuments->setHeaderLabels(
      {ResText("№"), ResText("Дата"), ResText("Тип"), ResText("Сумма"), ResText("ФП")});
  // The date column as wide as a date and time in the list's font needs.
  const int dateWidth = lvDocuments->fontMetrics().horizontalAdvance("00.00.0000 00:00:00") +
                        3 * lvDocuments->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
  // Four widths for five columns: the last one takes the remaining space through
  // setStretchLastSection. The date column is at least 115 and grows with the font.
  const int widths[] = {45, std::max(115, dateWidth), 130, 70};
  for (int i = 0; i < 4; ++i) lvDocuments->setColumnWidth(i, widths[i]);
  lvDocuments->header()->setStretchLastSection(true);
  lvDocuments->setMinimumHeight(60);

  Memo = NewReportMemo(this, false);
  // The memo stays editable because SendTLV reads the hex to send from it.
  Memo->setReadOnly(false);
  btnSave = FormButton(this, "btnSave", "Сохранить в файл...");
  edtDocumentNumber = untPageControls::DigitsEdit(this, "edtDocumentNumber", 32767, "0");
  chbShowTag = new QCheckBox(ResText("Показ. номера тегов"), this);
  chbShowTag->setObjectName("chbShowTag");
  chbShowTag->setChecked(true);
  btnFNSendTLV = fndata::WideButton(this, "btnFNSendTLV", "Передать данные TLV");
  btnFNSendTLVOperation =
      fndata::WideButton(this, "btnFNSendTLVOperation", "ПередатьTLV прив. к операции");
  btnFNRequestFiscalDocumentTLV =
      fndata::WideButton(this, "btnFNRequestFiscalDocumentTLV", "Запросить фиск. документ в TLV ");
  btnReadFiscalDocumentTLV =
      fndata::WideButton(this, "btnReadFiscalDocumentTLV", "Прочитать весь фиск. док. в TLV");
  btnReadTLVDoc = fndata::WideButton(this, "btnReadTLVDoc", "Прочитать фиск. документ");
  btnPrintText = fndata::WideButton(this, "btnPrintText", "Прочитать и распечатать ФД");
  btnReadLastDocument =
      fndata::WideButton(this, "btnReadLastDocument", "Прочитать последний документ");
  btnReadAndPrintLastDocument =
      fndata::WideButton(this, "btnReadAndPrintLastDocument", "Распечатать последний документ");

  auto* top = new QHBoxLayout;
  top->addWidget(lblDocs, 1);
  top->addWidget(btnUpdateDocuments);
  auto* save = new QHBoxLayout;
  save->addStretch();
  save->addWidget(btnSave);
  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addWidget(lvDocuments, 1);
  left->addWidget(FormLabel(this, "lblTLV", "Данные TLV (HEX):", Memo));
  left->addWidget(Memo, 1);
  left->addLayout(save);
  // The buttons beside both the list and the memo: the page fits the
  // window's smallest height.
  auto* right = new QVBoxLayout;
  auto* number = new QHBoxLayout;
  number->addWidget(FormLabel(this, "lblDocumentNumber", "№Док.", edtDocumentNumber));
  number->addWidget(edtDocumentNumber, 1);
  right->addLayout(number);
  right->addWidget(chbShowTag);
  for (QPushButton* b : {btnFNSendTLV, btnFNSendTLVOperation, btnFNRequestFiscalDocumentTLV,
                         btnReadFiscalDocumentTLV, btnReadTLVDoc, btnPrintText, btnReadLastDocument,
                         btnReadAndPrintLastDocument})
    right->addWidget(b);
  right->addStretch();
  auto* page = new QHBoxLayout(this);
  page->addLayout(left, 1);
  page->addLayout(right);

  OnEvent(btnFNSendTLV, &QPushButton::clicked, this, [this] { SendTLV(false); });
  OnEvent(btnFNSendTLVOperation, &QPushButton::clicked, this, [this] { SendTLV(true); });
  OnEvent(btnFNRequestFiscalDocumentTLV, &QPushButton::clicked, this,
          [this] { btnFNRequestFiscalDocumentTLVClick(); });
  OnEvent(btnReadFiscalDocumentTLV, &QPushButton::clicked, this,
          [this] { btnReadFiscalDocumentTLVClick(); });
  // ReadDocumentAsText does not disable the buttons itself, so each caller holds a TButtonsOff
  // around it.
  OnEvent(btnReadTLVDoc, &QPushButton::clicked, this, [this] {
    TButtonsOff off(*this);
    ReadDocumentAsText();
  });
  OnEvent(btnPrintText, &QPushButton::clicked, this, [this] { btnPrintTextClick(); });
  OnEvent(btnReadLastDocument, &QPushButton::clicked, this, [this] { btnReadLastDocumentClick(); });
  OnEvent(btnReadAndPrintLastDocument, &QPushButton::clicked, this,
          [this] { btnReadAndPrintLastDocumentClick(); });
  OnEvent(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  OnEvent(btnUpdateDocuments, &QPushButton::clicked, this, [this] { btnUpdateDocumentsClick(); });
  OnEvent(lvDocuments, &QTreeWidget::itemSelectionChanged, this, [this] { DocumentSelected(); });

  // Posted on the reading thread: the label changes on the main thread.
  velkor::dispatch::Subscribe(this, fndata::kReadEvent, [this](const std::string& Text) {
    // The text is captured by copy because the lambda runs later, from the main thread's event
    // queue, when the event's own string may be gone.
    QMetaObject::invokeMethod(
        this,
        [this, Text] {
          // An update still queued when reading ends would overwrite the caption that ReadFinished
          // has restored, so it is dropped here.
          if (!FInReadingState) return;
          lblDocs->setText(ResText("Чтение ") + QString::fromStdString(Text) + "/" +
                           QString::number(FLastDocumentNumber));
        },
        Qt::QueuedConnection);
  });
}

// The subscription goes first, so that progress events no longer reach a page being destroyed.
// FDestroying is set before EndWorker because ReadFinished, handed to it, must then leave the
// buttons and the list alone. FStopFlag lets the reading loop end after the current document
// instead of running through the whole range.
TfmFNData::~TfmFNData() {
  velkor::dispatch::Unsubscribe(this, fndata::kReadEvent);
  FDestroying = true;
  FStopFlag = true;
  EndWorker(FThread, FInReadingState, [this] { ReadFinished(); });
}

int32_t TfmFNData::DocumentNumber() const {
  return StrToInt(edtDocumentNumber->text().toStdString());
}

// The memo's hex text is turned into bytes, then into the driver's line form, and must be in
// TLVData before the call. Operation chooses between sending the data with FNSendTLVOperation and
// with FNSendTLV.
void TfmFNData::SendTLV(bool Operation) {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_TLVData(untTestUtils::BytesToLineData(HexToStr(Memo->toPlainText().toStdString())));
  Check(Operation ? d.FNSendTLVOperation() : d.FNSendTLV());
}

void TfmFNData::btnFNRequestFiscalDocumentTLVClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  d.Set_DocumentNumber(DocumentNumber());
  // The type and length below are results of this call, so they are read only after it.
  Check(d.FNRequestFiscalDocumentTLV());
  Memo->appendPlainText(QString::fromStdString(
      fmt::sprintf("%s: %s", GetRes("Тип документа"), std::to_string(d.Get_DocumentType()))));
  Memo->appendPlainText(QString::fromStdString(
      fmt::sprintf("%s: %s", GetRes("Длина док-та"), std::to_string(d.Get_DataLength()))));
}

// Reads the document block by block until the driver reports no more data or returns an empty
// block. The memo is rewritten with all the text gathered so far after each block, so the blocks
// already read stay visible if a later one fails.
void TfmFNData::btnReadFiscalDocumentTLVClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  d.Set_DocumentNumber(DocumentNumber());
  QString text;
  for (;;) {
    const int result = d.FNReadFiscalDocumentTLV();
    // Tested before Check because this code is the normal end of the document, not an error.
    if (result == fndata::kNoMoreData) break;
    Check(result);
    const std::string block = fndata::TextBytes(d.Get_TLVData());
    if (block.empty()) break;
    text += QString::fromStdString(StrToHex(block)) + " ";
    Memo->setPlainText(text);
  }
}

// The document is the one in the number field, so a caller that wants another must write its
// number there first, as btnReadLastDocumentClick and DocumentSelected do.
void TfmFNData::ReadDocumentAsText() {
  Memo->clear();
  TDriver& d = Driver();
  d.Set_RequestDocumentType(0);
  d.Set_ShowTagNumber(chbShowTag->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.Set_DocumentNumber(DocumentNumber());
  d.FNGetDocumentAsString();
  Memo->setPlainText(QString::fromStdString(d.Get_StringForPrinting()));
}

// Prints whatever document the driver's properties describe: the caller sets RequestDocumentType
// and ShowTagNumber and makes sure DocumentNumber is right. Both callers clear the memo
// beforehand, so it stays empty when the call returns a non-zero code.
void TfmFNData::PrintDocument() {
  TDriver& d = Driver();
  if (d.FNPrintDocument() == 0)
    Memo->setPlainText(QString::fromStdString(d.Get_StringForPrinting()));
}

void TfmFNData::btnPrintTextClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  d.Set_RequestDocumentType(0);
  d.Set_ShowTagNumber(chbShowTag->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.Set_DocumentNumber(DocumentNumber());
  PrintDocument();
}

void TfmFNData::btnReadLastDocumentClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  Check(d.FNGetStatus());
  // FNGetStatus leaves the last document's number in DocumentNumber. It has to reach the field
  // before ReadDocumentAsText, which takes the number from there. The cast shows the value as
  // unsigned.
  edtDocumentNumber->setText(QString::number(static_cast<uint32_t>(d.Get_DocumentNumber())));
  ReadDocumentAsText();
}

void TfmFNData::btnReadAndPrintLastDocumentClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  // DocumentNumber is not set afterwards: the number this call leaves in the driver is the one
  // PrintDocument uses. The number field keeps its old value.
  Check(d.FNGetStatus());
  d.Set_RequestDocumentType(0);
  d.Set_ShowTagNumber(chbShowTag->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  PrintDocument();
}

void TfmFNData::btnSaveClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgSave";
  request.Save = true;
  request.Filter = ResText("Hex files (*.hex)|*.hex|Все файлы (*.*)|*.*");
  // The proposed name follows the number field, for example Doc15.hex, whatever the memo holds.
  // After the dialog the same member carries the chosen path.
  request.FileName = "Doc" + edtDocumentNumber->text() + ".hex";
  if (!velkor::ui::RunFileDialog(request)) return;
  SaveReportMemo(Memo, request.FileName.toStdString());
}

// One button both starts and stops the reading. A click during reading only raises FStopFlag,
// which the worker checks between documents; ReadFinished then resets the state. Otherwise the
// user picks a range, offered from 1 to the last document, and cancelling leaves the present list
// untouched.
void TfmFNData::btnUpdateDocumentsClick() {
  if (FInReadingState) {
    FStopFlag = true;
    return;
  }
  TDriver& d = Driver();
  Check(d.FNGetStatus());
  int first = 1;
  int last = static_cast<int>(static_cast<uint32_t>(d.Get_DocumentNumber()));
  if (!SelectFNDocumentRange(first, last)) return;
  FFirstDocumentNumber = static_cast<uint32_t>(first);
  FLastDocumentNumber = static_cast<uint32_t>(last);
  lvDocuments->clear();
  // Emptied before the worker starts, because from then on the worker appends to it and the page
  // does not read it until ReadFinished.
  FDocuments.clear();
  EnableButtons(false);
  FStopFlag = false;
  btnUpdateDocuments->setText(ResText("Прервать"));
  lblDocs->setText(ResText("Чтение ") + "/" + QString::number(FLastDocumentNumber));
  StartWorker(*this, FThread, FInReadingState, [this, &d] {
    RunWorker(
        this,
        [this, &d] {
          // The range includes both ends: 5 to 7 reads three documents. After a stop the records
          // gathered so far remain and are listed.
          for (uint32_t n = FFirstDocumentNumber; n <= FLastDocumentNumber && !FStopFlag; ++n) {
            d.Set_DocumentNumber(static_cast<int>(n));
            Check(d.FNFindDocument());
            TDocumentRec r;
            r.DocNumber = n;
            r.DocType = static_cast<uint32_t>(d.Get_DocumentType());
            // The driver decodes nothing else of these: its values are
            // still the previous document's.
            r.HasDate = !fndata::WithoutDateAndSum(r.DocType);
            if (r.HasDate) {
              // The date counts whole days and the time is a fraction of a day, so their sum is
              // one date-time value.
              r.DocDate = d.Get_Date() + d.Get_Time();
              r.CheckType = static_cast<uint32_t>(d.Get_OperationType());
              r.SessionNumber = static_cast<uint32_t>(d.Get_SessionNumber());
              if (fndata::HasSum(r.DocType)) r.DocSum = d.Get_Summ1();
              r.DocFS = d.Get_FiscalSignAsString();
            }
            FDocuments.push_back(r);
            velkor::dispatch::PostText(fndata::kReadEvent, std::to_string(n));
          }
        },
        [this] { ReadFinished(); }, FDestroying);
  });
  // EnableButtons(false) turned this button off with the others, but it must work during reading,
  // when it is the way to stop.
  btnUpdateDocuments->setEnabled(true);
}

// Can be reached both from the worker's completion and from the destructor; the flag test makes a
// second call do nothing. The flag is cleared before the rows are added because DocumentSelected
// ignores selections while it is set.
void TfmFNData::ReadFinished() {
  if (!FInReadingState) return;
  FInReadingState = false;
  FStopFlag = false;
  UnlockWindow(*this);
  btnUpdateDocuments->setText(ResText("Обновить список"));
  lblDocs->setText(ResText("Документы ФН:"));
  if (FDestroying) return;
  EnableButtons(true);
  for (const TDocumentRec& r : FDocuments) {
    auto* item = new QTreeWidgetItem(lvDocuments);
    // The number is kept as data so that DocumentSelected need not parse the displayed text.
    item->setData(0, Qt::UserRole, r.DocNumber);
    item->setText(0, QString::number(r.DocNumber));
    item->setText(1, r.HasDate
                         ? QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", r.DocDate))
                         : QStringLiteral("-"));
    item->setText(2, QString::fromStdString(DocumentTypeText(r)));
    // Both tests are needed: type 41 passes HasSum, but its sum was not read, so it shows a dash.
    item->setText(3, fndata::HasSum(r.DocType) && r.HasDate
                         ? QString::fromStdString(FormatFixed(
                               static_cast<double>(r.DocSum) / fndata::kCurrencyScale, 2))
                         : QStringLiteral("-"));
    item->setText(4, r.HasDate ? QString::fromStdString(r.DocFS) : QStringLiteral("-"));
  }
  // Making the first row current fires the selection signal, so its document is read into the memo
  // at once.
  if (lvDocuments->topLevelItemCount() > 0)
    lvDocuments->setCurrentItem(lvDocuments->topLevelItem(0));
}

// Does nothing during reading, when the worker is using the driver. Clearing the list can also
// change the selection, and then no item is left to read.
void TfmFNData::DocumentSelected() {
  if (FInReadingState) return;
  const QList<QTreeWidgetItem*> items = lvDocuments->selectedItems();
  if (items.isEmpty()) return;
  edtDocumentNumber->setText(QString::number(items.first()->data(0, Qt::UserRole).toUInt()));
  TButtonsOff off(*this);
  ReadDocumentAsText();
}
