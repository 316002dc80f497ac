/*
 * Builds a form for registering a KKT in its FN, sends the form's data through the driver and
 * shows what the FN holds about a registration. Tick boxes are the source of the tax and mode
 * masks: each toggle rewrites the read-only code edits, which Register later parses. Data travels
 * through the driver's properties, so a handler sets them first, makes the call, and then reads
 * the results from the same object. ShowResult goes the other way, from those properties to the
 * memo, the edits and the boxes. The boxes are also reached by position, so the order of the
 * tables below matters.
 */
#include "testapp/fmuFNFiscalization.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FiscalBits.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/com/OleVariant.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/fmuReasonCodes.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnfiscalization {
namespace {

using fnreport::Flag;
using fnreport::Pair;
using fnreport::Separator;
using fnreport::Unsigned;
using untPageControls::Text;
using velkor::ui::OnEvent;

// A floor, not a fixed value: Register raises a shorter driver timeout to this for the report call
// alone and leaves a longer one as it is.
constexpr int kMinReportTimeout = 10000;
// The model parameter naming the table that holds the automatic device's
// number, and the FN table's fields of the extended modes and reasons.
constexpr int kEmbeddedTableParam = 75;
// Both fields lie in row 1 of the table whose number FSTableNumber gives. Register writes them,
// and the request for the fiscalization result reads the mode field back when the driver reports
// 0.
constexpr int kWorkModeExField = 21;
constexpr int kReasonCodeExField = 22;
// Table 17, row 1, field 17: the FFD version; above 2 the FN keeps the
// extended reason codes.
constexpr int kFFDTable = 17;
constexpr int kFFDField = 17;
constexpr int kSerialTag = 1013;
// Serves as an index into WorkModeBoxes too, which holds only while that table lists its bits from
// 0 upwards without a gap.
constexpr int kAutomaticModeBit = 2;
// The TLV header before a tag's value, and the longest value shown.
constexpr size_t kTagHeader = 4;
constexpr size_t kSerialChars = 100;
// The device does not know the OSU query.
constexpr int kUnknownCommand = 55;
// Compared with the return code of the OSU query, with the same meaning as the code above.
constexpr int kUnknownCommand2 = 51;
// Compared with the status property that the query fills, not with its return code.
constexpr int kNoOSUSupport = 255;

const char* const kOSUHint = "Требуется ФФД 1.2 и ФН с поддержкой ОСУ";
const char* const kReasonCodeExName = "Коды причин изм. сведений о ККТ (ФФД 1.2)";

// The boxes' captions; the result blocks show FiscalBits' texts.
struct TBoxDef {
  // Becomes the box's tag and the end of its object name, so it must be unique within one table.
  int Bit;
  const char* Caption;
  bool OSU;  // needs FFD 1.2 and an FN with OSU support
};

// Bit 3 has no box, so position and bit part ways after the third row: the box at index 3 stands
// for bit 4. Go by the tag here, never by the index. With all boxes ticked the code is 1 + 2 + 4 +
// 16 + 32 = 55.
constexpr TBoxDef kTaxBoxes[] = {{0, "ОСН", false},
                                 {1, "УСН доход", false},
                                 {2, "УСН доход минус расход", false},
                                 {4, "ЕСХН", false},
                                 {5, "ПСН", false}};

// Row number and bit must stay equal: UpdateControls takes the box at index 2, and ConfirmOSUModes
// those at 6 and 7. A new row in the middle would make them test the wrong boxes.
constexpr TBoxDef kWorkModeBoxes[] = {{0, "Шифрование", false},
                                      {1, "Автономный режим", false},
                                      {2, "Автоматический режим", false},
                                      {3, "Применение в сфере услуг", false},
                                      {4, "Режим БСО", false},
                                      {5, "Применение в Интернет ", false},
                                      {6, "ККТ в обществ. питании*", true},
                                      {7, "Опт. торговля с организациями и ИП*", true}};

// ConfirmOSUModes takes the last row by its index 7, so this order is fixed as well.
constexpr TBoxDef kWorkModeExBoxes[] = {{0, "Продажа подакцизн. товара", false},
                                        {1, "Проведение азартных игр", false},
                                        {2, "Проведение лотереи", false},
                                        {3, "Призн. устан. принтера в автомате", false},
                                        {4, "Торговля маркиров. товарами (1.2)", false},
                                        {5, "Ломбардная деятельность (1.2)", false},
                                        {6, "Страховая деятельность (1.2)", false},
                                        {7, "ККТ с торговым автоматом (1.2) *", true}};

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name, const char* Text, bool ReadOnly = false) {
  auto* e = new QLineEdit(QString::fromUtf8(Text), Parent);
  e->setObjectName(Name);
  e->setReadOnly(ReadOnly);
  return e;
}

// A template because the page needs both plain combos and TWideComboBox, and the caller keeps the
// exact type.
template <class TCombo>
TCombo* NewCombo(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items,
                 int Index = 0) {
  auto* c = new TCombo(Parent);
  c->setObjectName(Name);
  for (const char* item : Items) c->addItem(ResText(item));
  // No handler is connected yet at this point, so choosing the first item sets off nothing.
  c->setCurrentIndex(Index);
  // As wide as the layout gives: the list opens wider when it needs to.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(20);
  return c;
}

// The boxes of one bit set in a panel under its code edit.
QFrame* BoxPanel(QWidget* Parent, const char* Name, QLineEdit* Code, const char* CodeLabel,
                 const char* BoxPrefix, const TBoxDef* Defs, size_t Count,
                 std::vector<QCheckBox*>& Boxes) {
  auto* panel = new QFrame(Parent);
  panel->setObjectName(Name);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(panel);
  auto* code = new QHBoxLayout;
  code->addWidget(FormLabel(panel, (std::string("lbl") + Name).c_str(), CodeLabel, Code));
  code->addWidget(Code);
  code->addStretch();
  // The caller made the edit on the common holder. A layout manages children of its own widget, so
  // the edit has to move under the panel.
  Code->setParent(panel);
  Code->setMaximumWidth(60);
  column->addLayout(code);
  for (size_t i = 0; i < Count; ++i) {
    // For the prefix "chkTax" and bit 4 the name is "chkTax4".
    const std::string name = BoxPrefix + std::to_string(Defs[i].Bit);
    QCheckBox* box = untPageControls::Box(panel, name.c_str(), Defs[i].Caption, false);
    if (Defs[i].OSU) box->setToolTip(ResText(kOSUHint));
    // The tag is the only link from a box back to its bit; BitsOf and SetBoxes both rely on it.
    velkor::ui::SetTag(box, Defs[i].Bit);
    column->addWidget(box, 0, Qt::AlignLeft);
    // Boxes are appended in table order, which is what makes access by index possible.
    Boxes.push_back(box);
  }
  column->addStretch();
  return panel;
}

// The byte of the ticked boxes, each at its bit.
int BitsOf(const std::vector<QCheckBox*>& Boxes) {
  // Boxes with tags 0, 2 and 4 ticked give 1 + 4 + 16 = 21; with none ticked the result is 0.
  int value = 0;
  for (const QCheckBox* box : Boxes)
    if (box->isChecked()) value |= 1 << velkor::ui::Tag(box);
  return value;
}

// Every box ticked as its bit of Value.
void SetBoxes(const std::vector<QCheckBox*>& Boxes, int Value) {
  // setChecked emits toggled only when the state really changes. Each such change runs the page's
  // handler, which recomputes the code edits from the boxes as they stand at that moment.
  for (QCheckBox* box : Boxes)
    box->setChecked(untTestUtils::IsBitSet(static_cast<uint32_t>(Value), velkor::ui::Tag(box)));
}

// The numbers are those that Register sends, the combo's index plus one. Code 0 has an empty name,
// and a code beyond 4 still gets a text, so a report line can be built for whatever the device
// returns.
std::string ReasonName(int Code) {
  switch (Code) {
    case 0:
      return "";
    case 1:
      return GetRes("Замена ФН");
    case 2:
      return GetRes("Замена ОФД");
    case 3:
      return GetRes("Изменение реквизитов");
    case 4:
      return GetRes("Изменение настроек ККТ");
    default:
      return GetRes("Неизвестный код");
  }
}

// One flag line a bit of Table, the label with two leading blanks.
void Flags(TMemoReport& R, std::span<const FiscalBits::TBitText> Table, uint32_t Value) {
  // Clear bits get a line as well, so the reader sees the whole set and not just what is on.
  for (const FiscalBits::TBitText& b : Table)
    Flag(R, "  " + GetRes(b.Text), untTestUtils::IsBitSet(Value, b.Bit));
}

bool AllDigits(const std::string& Text) {
  // An empty text passes, so the length has to be checked separately. Only the ASCII digits count:
  // the bytes of any other UTF-8 character fall outside the range.
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The driver's text of one character a byte back to the bytes.
std::string TextBytes(const std::string& Text) {
  return UnicodeToAnsi(Text, CP_ACP);
}

}  // namespace
}  // namespace fnfiscalization

// Widens the list to its longest item before the base class opens it, since the closed combo may
// be narrower than its texts. The width is measured anew at each opening, so changed items or a
// changed font need no further care. The 10 extra pixels keep the longest text off the edge.
void TWideComboBox::showPopup() {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
  view()->setMinimumWidth(widest + 10);
  QComboBox::showPopup();
}

TfmFNFiscalization::TfmFNFiscalization(QWidget* Parent) : TPage(Parent) {
  using namespace fnfiscalization;
  setObjectName("fmFNFiscalization");
  setWindowTitle(ResText("Фискализация ФН"));

  // The controls lie in the scroll box itself: their holder is the scroll
  // area's own part and adds no segment to their stored names.
  auto* site = new QWidget;
  site->setObjectName("qt_scrollarea_contents");
  QWidget* p = site;

  cbReportTypeInt =
      NewCombo<TWideComboBox>(p, "cbReportTypeInt",
                              {"Отчет о регистрации ККТ",
                               "Отчет об изменении параметров регистрации ККТ в связи с заменой ФН",
                               "Отчет об изменении параметров регистрации ККТ без замены ФН"},
                              0);
  edtINN = NewEdit(p, "edtINN", "123456789012");
  cbINNType = NewCombo<QComboBox>(p, "cbINNType", {"ИП (12 цифр)", "ЮР. лицо (10 цифр)"}, 0);
  edtKKTRegistrationNumber = NewEdit(p, "edtKKTRegistrationNumber", "");
  // The user cannot type into the three code edits; their text comes from the boxes or from
  // ShowResult as a plain decimal number, which Register can parse.
  edtTaxType = NewEdit(p, "edtTaxType", "0", true);
  edtWorkMode = NewEdit(p, "edtWorkMode", "0", true);
  edtWorkModeEx = NewEdit(p, "edtWorkModeEx", "0", true);
  edtAutomatNumber = NewEdit(p, "edtAutomatNumber", "");
  cbReasonCode = NewCombo<TWideComboBox>(
      p, "cbReasonCode",
      {"1. Замена ФН", "2. Замена ОФД", "3. Изменение реквизитов", "4. Изменение настроек ККТ"});
  SetDefaultItem(cbReasonCode, 1);
  edtReasonCodeEx = NewEdit(p, "edtReasonCodeEx", "0");
  btn1 = FormButton(p, "btn1", "...");
  btn1->setMaximumWidth(30);
  edtRegistrationNumber = NewEdit(p, "edtRegistrationNumber", "1");
  edtTagNumber = NewEdit(p, "edtTagNumber", "0");
  for (QLineEdit* e : {edtINN, edtTaxType, edtWorkMode, edtWorkModeEx}) {
    untPageControls::NumberKeysOnly(e);
    // The page's own filter limits the length of edtINN alone; for the other edits it passes the
    // event on.
    e->installEventFilter(this);
  }

  QFrame* pnlTax = BoxPanel(p, "pnlTaxType", edtTaxType, "Код налогообложения:", "chkTax",
                            kTaxBoxes, std::size(kTaxBoxes), TaxBoxes);
  // This call fills WorkModeBoxes, which UpdateControls indexes, so the panel must exist before
  // the constructor's closing call.
  QFrame* pnlWorkMode = BoxPanel(p, "pnlWorkMode", edtWorkMode, "Режим работы:", "chkWorkMode",
                                 kWorkModeBoxes, std::size(kWorkModeBoxes), WorkModeBoxes);
  QFrame* pnlWorkModeEx =
      BoxPanel(p, "pnlWorkModeEx", edtWorkModeEx, "Расш. режим работы:", "chkWorkModeEx",
               kWorkModeExBoxes, std::size(kWorkModeExBoxes), WorkModeExBoxes);
  lblOSUNote = FormLabel(p, "lblOSUNote", "* Требуется ФФД 1.2 и ФН с поддержкой ОСУ");

  btnFNBeginFiscalization =
      FormButton(p, "btnFNBeginFiscalization", "Начать отчет о регистрации ККТ");
  btnFNFiscalization = FormButton(p, "btnFNFiscalization", "Сформировать отчет о регистрации ККТ");
  btnFNBuildReregistrationReport =
      FormButton(p, "btnFNBuildReregistrationReport", "Сформ. отчет о перерегистрации ККТ");
  btnFNGetFiscalizationResult =
      FormButton(p, "btnFNGetFiscalizationResult", "Запрос итогов фискализации");
  btnFNGetFiscalizationResultByNumber =
      FormButton(p, "btnFNGetFiscalizationResultByNumber", "Запрос итогов фискализ. по номеру");
  btnReadRegistrationDoc =
      FormButton(p, "btnReadRegistrationDoc", "Запрос документа о регистрации");
  btnReadRegistrationTag =
      FormButton(p, "btnReadRegistrationTag", "Запрос тега документа о регистрации");
  btnReadFNSerial = FormButton(p, "btnReadFNSerial", "Запрос зав. номера из док. о регистр.");

  Memo = NewReportMemo(p, true);
  Memo->setMinimumHeight(220);

  auto* fields = new QGridLayout;
  int row = 0;
  auto field = [&](const char* Label, QWidget* Control, const char* Name) {
    // Label and control share one row: the row counter moves on only when the control is added.
    fields->addWidget(FormLabel(p, Name, Label, Control), row, 0);
    fields->addWidget(Control, row++, 1);
  };
  field("Тип отчета:", cbReportTypeInt, "lblReportTypeInt");
  field("ИНН:", edtINN, "lblINN");
  field("Тип ИНН:", cbINNType, "lblINNType");
  field("РНМ ККТ:", edtKKTRegistrationNumber, "lblKKTRegistrationNumber");
  field("Номер автомата:", edtAutomatNumber, "lblAutomatNumber");
  field("Код причины перерегистрации:", cbReasonCode, "lblReasonCode");
  auto* reasons = new QHBoxLayout;
  reasons->addWidget(edtReasonCodeEx, 1);
  reasons->addWidget(btn1);
  fields->addWidget(FormLabel(p, "lblReasonCodeEx",
                              "Коды причин изм. сведений о ККТ (ФФД 1.2):", edtReasonCodeEx),
                    row, 0);
  fields->addLayout(reasons, row++, 1);
  field("Номер фискализации:", edtRegistrationNumber, "lblRegistrationNumber");
  field("Номер тега:", edtTagNumber, "lblTagNumber");
  fields->setColumnStretch(1, 1);

  auto* buttons = new QGridLayout;
  int at = 0;
  for (QPushButton* b : {btnFNBeginFiscalization, btnFNGetFiscalizationResult, btnFNFiscalization,
                         btnFNGetFiscalizationResultByNumber, btnFNBuildReregistrationReport,
                         btnReadRegistrationDoc, btnReadRegistrationTag, btnReadFNSerial}) {
    // Fills two columns from left to right: button 0 goes to row 0, column 0, button 1 to row 0,
    // column 1, and button 2 to row 1, column 0.
    buttons->addWidget(b, at / 2, at % 2);
    ++at;
  }

  auto* panels = new QGridLayout;
  panels->addWidget(pnlTax, 0, 0);
  panels->addWidget(pnlWorkMode, 0, 1);
  panels->addWidget(pnlWorkModeEx, 1, 0, 1, 2);
  auto* column = new QVBoxLayout(site);
  column->addLayout(fields);
  column->addLayout(buttons);
  column->addLayout(panels);
  column->addWidget(lblOSUNote);
  column->addWidget(Memo, 1);
  // The holder was created without a parent, and goes into the scroll box once its layout is
  // complete.
  scrlbx1 = untPageControls::ScrollBox(this, "scrlbx1", site);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(scrlbx1);

  // Set by a click or by the program: the code edits follow every change.
  for (QCheckBox* box : TaxBoxes)
    OnEvent(box, &QCheckBox::toggled, this, [this] { TaxSystemClick(); });
  for (auto* list : {&WorkModeBoxes, &WorkModeExBoxes})
    for (QCheckBox* box : *list)
      OnEvent(box, &QCheckBox::toggled, this, [this] { WorkModeClick(); });
  OnEvent(cbINNType, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  OnEvent(btnFNBeginFiscalization, &QPushButton::clicked, this,
          [this] { btnFNBeginFiscalizationClick(); });
  // Both report buttons share one routine, so checks and table writes cannot drift apart; the flag
  // picks the reason code, the heading and the driver call.
  OnEvent(btnFNFiscalization, &QPushButton::clicked, this, [this] { Register(false); });
  OnEvent(btnFNBuildReregistrationReport, &QPushButton::clicked, this, [this] { Register(true); });
  OnEvent(btnFNGetFiscalizationResult, &QPushButton::clicked, this,
          [this] { btnFNGetFiscalizationResultClick(); });
  OnEvent(btnFNGetFiscalizationResultByNumber, &QPushButton::clicked, this,
          [this] { btnFNGetFiscalizationResultByNumberClick(); });
  OnEvent(btnReadRegistrationDoc, &QPushButton::clicked, this,
          [this] { btnReadRegistrationDocClick(); });
  OnEvent(btnReadRegistrationTag, &QPushButton::clicked, this,
          [this] { btnReadRegistrationTagClick(); });
  OnEvent(btnReadFNSerial, &QPushButton::clicked, this, [this] { btnReadFNSerialClick(); });
  OnEvent(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
  // No signal has fired for the initial state, so the INN length and the state of the automatic
  // device's number are set here by hand.
  UpdateControls();
}

void TfmFNFiscalization::UpdatePage() {
  UpdateControls();
}

// Returning true swallows the key. Only keys that carry text from 0x20 upwards are held back, so
// Backspace, whose text is 0x08, still works in a full edit. Selected characters are subtracted
// because typing replaces them: with 12 digits of which 3 are selected, 12 - 3 = 9 is below the
// limit and the key passes. Pasted text is not measured here; CheckINN has the last word.
bool TfmFNFiscalization::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    const auto& key = *static_cast<QKeyEvent*>(Event);
    // The INN's length bounds what is typed; a longer text already there
    // stays (for the length check to refuse), never cut.
    if (Watched == edtINN && !key.text().isEmpty() && key.text().at(0).unicode() >= 0x20 &&
        edtINN->text().size() - edtINN->selectedText().size() >= FINNLength)
      return true;
  }
  return TPage::eventFilter(Watched, Event);
}

void TfmFNFiscalization::TaxSystemClick() {
  using namespace fnfiscalization;
  edtTaxType->setText(QString::number(BitsOf(TaxBoxes)));
}

void TfmFNFiscalization::WorkModeClick() {
  using namespace fnfiscalization;
  edtWorkMode->setText(QString::number(BitsOf(WorkModeBoxes)));
  edtWorkModeEx->setText(QString::number(BitsOf(WorkModeExBoxes)));
  // The automatic mode box may be the one that changed, and it decides whether edtAutomatNumber
  // can be edited.
  UpdateControls();
}

void TfmFNFiscalization::UpdateControls() {
  using namespace fnfiscalization;
  const bool automatic = WorkModeBoxes[kAutomaticModeBit]->isChecked();
  edtAutomatNumber->setEnabled(automatic);
  QPalette palette = edtAutomatNumber->palette();
  // The colour comes from the page's palette, not the edit's: the edit's own Base was overwritten
  // by an earlier call and no longer tells the normal colour.
  palette.setColor(QPalette::Base,
                   this->palette().color(automatic ? QPalette::Base : QPalette::Button));
  edtAutomatNumber->setPalette(palette);
  // The index follows the item order of cbINNType, and CheckINN tests the same index. Change all
  // three together.
  FINNLength = cbINNType->currentIndex() == 0 ? 12 : 10;
}

// Returns true when the report may go on. The device is asked only if a box that needs OSU is
// ticked; the user is asked only if the firmware does not know the query or the FN reports no
// support. Callers leave on false before they send any of the form's data.
bool TfmFNFiscalization::ConfirmOSUModes() {
  using namespace fnfiscalization;
  if (!WorkModeBoxes[6]->isChecked() && !WorkModeBoxes[7]->isChecked() &&
      !WorkModeExBoxes[7]->isChecked())
    return true;
  TDriver& d = Driver();
  // The result is kept and not passed to Check, because "unknown command" is an expected answer
  // here that leads to its own message.
  const int result = d.FNGetOSUSupportStatus();
  const std::string modes =
      GetRes(" ККТ в обществ. питании,") + "\r\n" + GetRes(" Опт. торговля с организациями и ИП,") +
      "\r\n" + GetRes(" ККТ с торговым автоматом.") + "\r\n" + GetRes("Продолжить в любом случае?");
  std::string text;
  if (result == kUnknownCommand || result == kUnknownCommand2)
    text = GetRes("Текущая прошивка ККТ ") + "\r\n" +
           GetRes("не поддерживает следующие параметры: ") + "\r\n" + modes;
  else if (d.Get_FNOSUSupportStatus() == kNoOSUSupport)
    text = GetRes("ФН не поддерживает ОСУ.") + "\r\n" +
           GetRes("Следующие параметры не поддерживаются:") + "\r\n" + modes;
  else
    return true;
  velkor::ui::TMessageRequest request;
  request.Parent = this;
  request.Text = Q(text);
  request.Caption = ResText("Внимание");
  request.Icon = QMessageBox::Warning;
  request.Buttons = QMessageBox::Ok | QMessageBox::Cancel;
  // Cancel is the default, so pressing Enter without reading does not start the report.
  request.DefaultButton = QMessageBox::Cancel;
  return velkor::ui::MessageBox(request) == velkor::ui::mrOk;
}

// Throws on a bad number and returns quietly otherwise. The length is tested first, which also
// rules out an empty text. For a 10-digit INN, "1234.67890" has the right length and is refused
// only by the digit test.
void TfmFNFiscalization::CheckINN() const {
  using namespace fnfiscalization;
  const QString inn = edtINN->text();
  if (cbINNType->currentIndex() == 0) {
    if (inn.size() != 12) throw std::runtime_error(GetRes("Длина ИНН должна быть 12 символов"));
  } else if (inn.size() != 10) {
    throw std::runtime_error(GetRes("Длина ИНН должна быть 10 символов"));
  }
  // The filter lets "." through; the FN would keep such a number for good.
  if (!AllDigits(inn.toStdString())) untTestUtils::RaiseFieldError(GetRes("ИНН"));
}

// Sends the form to the device and builds the report. The order matters: confirmation and INN
// check come before any driver property is set, then the properties, then the table fields, and
// the report last, so that it is built after the tables hold the new values.
void TfmFNFiscalization::Register(bool Reregistration) {
  using namespace fnfiscalization;
  if (!ConfirmOSUModes()) return;
  CheckINN();
  // A local object, so its destructor runs on every way out of the function, an exception from one
  // of the steps below included.
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  r.AddLine(GetRes(Reregistration ? "Сформировать отчет о перерегистрации"
                                  : "Сформировать отчет о регистрации ККТ"));
  Separator(r);
  TDriver& d = Driver();
  // The combo counts from 0 and the reason codes from 1: the item "2. Замена ОФД" has index 1 and
  // is sent as 2.
  if (Reregistration) d.Set_RegistrationReasonCode(cbReasonCode->currentIndex() + 1);
  d.Set_INN(Text(edtINN));
  d.Set_KKTRegistrationNumber(edtKKTRegistrationNumber->text().trimmed().toStdString());
  d.Set_TaxType(StrToInt(Text(edtTaxType)));
  d.Set_WorkMode(StrToInt(Text(edtWorkMode)));

  // What goes into the FN table is settled first: a reason mask out of range
  // stops the report before anything is written.
  const int fsTable = d.FSTableNumber();
  const bool type2 = d.IsModelType2();
  bool writeReasons = false;
  uint32_t reasons = 0;
  // The model test comes first, so the FFD table is not read on a type 2 model.
  if (!type2 && d.ReadTableInt(kFFDTable, 1, kFFDField) > 2) {
    reasons = untTestUtils::StrToUInt32(Text(edtReasonCodeEx), GetRes(kReasonCodeExName));
    writeReasons = true;
  }

  if (WorkModeBoxes[kAutomaticModeBit]->isChecked()) {
    d.Set_ModelParamNumber(kEmbeddedTableParam);
    Check(d.ReadModelParamValue());
    // The parameter's value is itself a table number. It arrives as a variant and goes through
    // text to an integer, then addresses row 1, field 1 of that table.
    d.Set_TableNumber(StrToInt(VarToStr(d.Get_ModelParamValue())));
    d.Set_RowNumber(1);
    d.Set_FieldNumber(1);
    d.Set_ValueOfFieldString(Text(edtAutomatNumber));
    Check(d.WriteTable());
  }
  if (!type2) {
    // Written even when no box is ticked: the 0 clears modes left from an earlier registration.
    d.WriteTableInt(fsTable, 1, kWorkModeExField, BitsOf(WorkModeExBoxes));
    // The mask is unsigned and the table call gets an int. The cast keeps the bit pattern, so
    // 4294967295 is passed as -1.
    if (writeReasons) d.WriteTableInt(fsTable, 1, kReasonCodeExField, static_cast<int>(reasons));
  }

  const int timeout = d.Get_Timeout();
  // A timeout of 5000 becomes 10000 for the report, while 30000 stays. The second lambda below
  // sets the saved value again in either case.
  if (timeout < kMinReportTimeout) d.Set_Timeout(kMinReportTimeout);
  RunThenEnd(
      [&] {
        Check(Reregistration ? d.FNBuildReregistrationReport() : d.FNBuildRegistrationReport());
      },
      [&] { d.Set_Timeout(timeout); });
  Pair(r, "Номер ФД", Unsigned(d.Get_DocumentNumber()));
  Pair(r, "Фискальный признак", Unsigned(d.Get_FiscalSign()));
}

// Makes no query of its own: it shows what the caller's last request left in the driver's
// properties, so it must follow a successful one. INNOFD and WorkModeEx come as arguments because
// one caller may have taken them from the device's table instead.
void TfmFNFiscalization::ShowResult(TMemoReport& R, const std::string& INNOFD, int WorkModeEx,
                                    bool TrimINN) {
  using namespace fnfiscalization;
  TDriver& d = Driver();
  const std::string inn = d.Get_INN();
  Pair(R, "ИНН", inn);
  // Trimming affects the edit alone; the report line shows the number just as the driver gave it.
  edtINN->setText(TrimINN ? Q(inn).trimmed() : Q(inn));
  Pair(R, "ИНН ОФД", INNOFD);
  const std::string rnm = d.Get_KKTRegistrationNumber();
  Pair(R, "Рег. номер ККТ", rnm);
  edtKKTRegistrationNumber->setText(Q(rnm).trimmed());

  const int tax = d.Get_TaxType();
  edtTaxType->setText(QString::number(tax));
  Pair(R, "Код сист. налогообложения", std::to_string(tax));
  Flags(R, FiscalBits::TaxSystems(), static_cast<uint32_t>(tax));
  // Toggling the boxes rewrites edtTaxType on the way. For 5 with all boxes clear the edit goes
  // from "5" to "1" when bit 0 is ticked and back to "5" with bit 2.
  SetBoxes(TaxBoxes, tax);

  const int mode = d.Get_WorkMode();
  edtWorkMode->setText(QString::number(mode));
  Pair(R, "Режим работы", std::to_string(mode));
  Flags(R, FiscalBits::WorkModes(), static_cast<uint32_t>(mode));
  // Through WorkModeClick this also enables or disables the automatic device's number to match the
  // mode just read.
  SetBoxes(WorkModeBoxes, mode);

  Pair(R, "Расширенные признаки работы ККТ", std::to_string(WorkModeEx));
  Flags(R, FiscalBits::WorkModesEx(), static_cast<uint32_t>(WorkModeEx));
  // edtWorkModeEx is not set directly: a box that changes makes WorkModeClick write it, and if
  // none changes the edit already agrees with the boxes.
  SetBoxes(WorkModeExBoxes, WorkModeEx);

  Pair(R, "Дата", DateToStr(d.Get_Date()));
  Pair(R, "Время", TimeToStr(d.Get_Time()));
  const int reason = d.Get_RegistrationReasonCode();
  Pair(R, "Код причины перерегистрации", std::to_string(reason) + ", " + ReasonName(reason));
  // Taken as unsigned so that the top bit counts as a flag like the others. Unlike the mode lists
  // above, only the reasons that are set get a line.
  const auto reasons = static_cast<uint32_t>(d.Get_RegistrationReasonCodeEx());
  Pair(R, "Код причины изменения сведений о ККТ", std::to_string(reasons));
  for (const FiscalBits::TBitText& b : FiscalBits::ReasonCodes())
    if (untTestUtils::IsBitSet(reasons, b.Bit)) Flag(R, "  " + GetRes(b.Text), true);
  Pair(R, "Номер ФД", Unsigned(d.Get_DocumentNumber()));
  Pair(R, "Фискальный признак", Unsigned(d.Get_FiscalSign()));
}

void TfmFNFiscalization::btnFNBeginFiscalizationClick() {
  using namespace fnfiscalization;
  if (!ConfirmOSUModes()) return;
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  // The index is sent as it is, from 0 to 2, unlike the reason code in Register, which is one
  // higher than its index.
  d.Set_ReportTypeInt(cbReportTypeInt->currentIndex());
  Check(d.FNBeginRegistrationReport());
}

void TfmFNFiscalization::btnFNGetFiscalizationResultClick() {
  using namespace fnfiscalization;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  const int fsTable = d.FSTableNumber();
  Check(d.FNGetFiscalizationResult());
  std::string innOFD = d.Get_INNOFD();
  // An empty INN of the OFD is looked up in the device's own table, except on type 2 models, where
  // that table is not consulted.
  if (innOFD.empty() && !d.IsModelType2()) innOFD = d.ReadTableStr(fsTable, 1, 12);
  // A 0 may mean "no modes" or "not supplied", and the two cannot be told apart here, so the table
  // is asked in both cases.
  int workModeEx = d.Get_WorkModeEx();
  if (workModeEx == 0 && !d.IsModelType2())
    workModeEx = d.ReadTableDef(fsTable, 1, kWorkModeExField, 0);
  r.AddLine(GetRes("Запрос итогов фискализации ФН"));
  Separator(r);
  ShowResult(r, innOFD, workModeEx, false);
}

void TfmFNFiscalization::btnFNGetFiscalizationResultByNumberClick() {
  using namespace fnfiscalization;
  TButtonsOff off(*this);
  TMemoReport r(Memo);
  TDriver& d = Driver();
  d.Set_RegistrationNumber(StrToInt(Text(edtRegistrationNumber)));
  Check(d.FNGetFiscalizationResultByNumber());
  r.AddLine(GetRes("Запрос итогов фискализации ФН по номеру"));
  Separator(r);
  // No fallback to the table here: Register overwrites the same row each time, so it cannot tell
  // what an earlier, numbered report contained.
  ShowResult(r, d.Get_INNOFD(), d.Get_WorkModeEx(), true);
}

void TfmFNFiscalization::btnReadRegistrationDocClick() {
  using namespace fnfiscalization;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The call below takes no arguments: the kind of document, the tag display and the number go in
  // as properties, and the text comes back in StringForPrinting.
  d.Set_RequestDocumentType(1);
  d.Set_ShowTagNumber(VARIANT_TRUE);
  d.Set_RegistrationNumber(StrToInt(Text(edtRegistrationNumber)));
  d.FNGetDocumentAsString();
  Memo->setPlainText(Q(d.Get_StringForPrinting()));
}

void TfmFNFiscalization::btnReadRegistrationTagClick() {
  using namespace fnfiscalization;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_TagNumber(StrToInt(Text(edtTagNumber)));
  d.Set_RegistrationNumber(StrToInt(Text(edtRegistrationNumber)));
  d.FNRequestRegistrationTLV();
  // The TLV block is shown raw, header included, as hex digits; nothing is decoded.
  Memo->setPlainText(Q(StrToHex(TextBytes(d.Get_TLVData()))));
}

void TfmFNFiscalization::btnReadFNSerialClick() {
  using namespace fnfiscalization;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_TagNumber(kSerialTag);
  d.Set_RegistrationNumber(StrToInt(Text(edtRegistrationNumber)));
  d.FNRequestRegistrationTLV();
  const std::string tlv = HexToStr(d.Get_TLVDataHex());
  // The length test also guards substr, which throws when the start lies beyond the end, as with a
  // 3-byte answer. A 20-byte answer gives the 16 bytes after the header; one of 4 bytes or fewer
  // gives an empty memo.
  const std::string value = tlv.size() > kTagHeader ? tlv.substr(kTagHeader, kSerialChars) : "";
  // The value is text in the system's ANSI code page and must be converted, since Q expects UTF-8.
  Memo->setPlainText(Q(AnsiToUnicode(value, CP_ACP)));
}

void TfmFNFiscalization::btn1Click() {
  using namespace fnfiscalization;
  TfmReasonCodes& dialog = ReasonCodes();
  // The dialog is obtained by reference and not created here, so it is loaded from the edit at
  // each opening. The edit changes only on OK; any other way of closing leaves its text alone.
  dialog.SetCode(untTestUtils::StrToUInt32(Text(edtReasonCodeEx), GetRes(kReasonCodeExName)));
  if (velkor::ui::ShowModal(dialog) == velkor::ui::mrOk)
    edtReasonCodeEx->setText(QString::number(dialog.GetCode()));
}
