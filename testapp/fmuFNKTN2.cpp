/*
 * Takes a marking code through its stages with the driver: recognition, a check with the planned
 * status and quantity, acceptance or refusal, and the reading and confirming of notifications.
 * Handlers put the inputs into the driver's properties, call the command and read the results back
 * from the same object, so a report must be written before another command runs. The click wrapper
 * made in the constructor clears the result memo and calls the handler. Group separators appear in
 * the code memo as a visible mark and, in ASCII mode, become the real character again just before
 * the code goes to the driver.
 */
#include "testapp/fmuFNKTN2.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/Notifications.h"
#include "testapp/fmuFNOFD.h"
#include "testapp/gs1_parser.h"
#include "testapp/untDriver.h"
#include "testapp/untMarkingCode.h"
#include "testapp/untNotificationReading.h"
#include "testapp/untPageControls.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnktn2 {
namespace {

// Tag value types (TagType).
constexpr int kTagByte = 0;
constexpr int kTagVLN = 3;
constexpr int kTagSTLV = 8;
constexpr int kTagFVLND = 11;
constexpr int kTagMeasureUnit = 2108;
constexpr int kTagQuantity = 1023;
constexpr int kTagFraction = 1291;
constexpr int kTagNumerator = 1293;
constexpr int kTagDenominator = 1294;
constexpr int kServerOk = 0;
constexpr int kServerRefused = 32;
// Stands for no result at all: as the local result it suppresses the check report, as the server's
// code it ends the report after the local part.
constexpr int kNotChecked = -1;
constexpr int kFractionLength = 25;
constexpr int kControlsWidth = 330;
constexpr int kListWidth = 12;  // characters a list shows at least

// An invented code: AI 01, AI 21 with its serial, AI 91, AI 92.
constexpr char kSampleCode[] =
    "0102000000000015215K7qZ3bN9xT2w<0x1D>91EE10<0x1D>92"
    "c2FtcGxlIGNvZGUgb2YgdGhlIHRlc3QgYmVuY2g0MDE=";

struct TEntry {
  int Number;
  const char* Text;
};

// The numbers have gaps, as 255 follows 6, so handlers read the number kept with the list item and
// not its index. UpdateEnabled and the check compare these numbers directly and must change with
// them.
const TEntry kItemStatuses[] = {
    {1, "1. Штучный товар, реализован"},          {2, "2. Мерный товар, в стадии реализации"},
    {3, "3. Штучный товар, возвращен"},           {4, "4. Часть товара, возвращена"},
    {5, "5. Штучный товар, в стадии реализации"}, {6, "6. Мерный товар, реализован"},
    {255, "255. Статус товара не изменился"},
};

const TEntry kMeasureUnits[] = {
    {0, "0. шт. или ед."},
    {10, "10. Грамм"},
    {11, "11. Килограмм"},
    {12, "12. Тонна"},
    {20, "20. Сантиметр"},
    {21, "21. Дециметр"},
    {22, "22. Метр"},
    {30, "30. Квадратный сантиметр"},
    {31, "31. Квадратный дециметр"},
    {32, "32. Квадратный метр"},
    {40, "40. Миллилитр"},
    {41, "41. Литр"},
    {42, "42. Кубический метр"},
    {50, "50. Киловатт час"},
    {51, "51. Гигакалория"},
    {70, "70. Сутки"},
    {71, "71. Час"},
    {72, "72. Минута"},
    {73, "73. Секунда"},
    {80, "80. Килобайт"},
    {81, "81. Мегабайт"},
    {82, "82. Гигабайт"},
    {83, "83. Терабайт"},
    {255, "255. Иное"},
};

// The text of Value in a table; Missing for a value not listed.
template <size_t N>
std::string TextOf(const TEntry (&Table)[N], int Value,
                   const char* Missing = "неизвестное значение") {
  for (const TEntry& e : Table)
    if (e.Number == Value) return GetRes(e.Text);
  // An empty Missing is returned as it is, without a resource lookup. For example, server code 32
  // is not in kServerErrors, so with an empty Missing it yields no text.
  return Missing[0] == '\0' ? std::string() : GetRes(Missing);
}

const TEntry kMarkingTypes[] = {
    {0, "Нераспознанный код"},      {17672, "Код EAN-8, UPC-E"},
    {17677, "Код EAN-13, UPC-A"},   {18702, "Код ITF-14"},
    {17485, "Код GS1 Data Matrix"}, {21062, "Код мехового изделия"},
    {50452, "Код EGAIS 2.0 PDF14"}, {50462, "Код EGAIS 3.0 Data Matrix"},
    {20232, "ОСУ EAN-8"},           {20237, "ОСУ EAN-13"},
    {20238, "ОСУ GTIN ITF14"},
};

const TEntry kMarkingTypesEx[] = {
    {0, "КМ-88"}, {1, "Симметричный"}, {2, "Табачный"}, {3, "КМ-44"}, {255, "GS-1 без маркировки"},
};

const TEntry kLocalErrors[] = {
    {0, "КМ проверен в ФН"},
    {1, "КМ данного типа не подлежит проверке в ФН"},
    {2, "ФН не содержит ключ проверки кода проверки этого КМ"},
    {3, "Проверка невозможна, так как отсутствуют теги 91 и / или 92 или их формат неверный"},
    {4, "Внутренняя ошибка в ФН при проверке этого КМ"},
};

const TEntry kMarkingTypes2[] = {
    {0, "Тип КМ не идентифицирован"},
    {1, "Короткий КМ"},
    {2, "КМ со значением кода проверки длиной 88 символов, подлежащим проверке в ФН"},
    {3, "КМ со значением кода проверки длиной 44 символа, не подлежащим проверке в ФН"},
    {4, "КМ со значением кода проверки длиной 44 символа, подлежащим проверке в ФН"},
    {5, "КМ со значением кода проверки длиной 4 символа, не подлежащим проверке в ФН"},
    {255, "КМ не подлежит проверке"},
};

const TEntry kServerErrors[] = {
    {0, "Ошибок нет"},
    {255, "Сервер не ответил в течение таймаута или онлайн-проверка не выполнялась"},
};

// Number 6 has no row, so TextOf answers it with its default text for an unknown value.
const TEntry kRefusalReasons[] = {
    {1, "Неверный фискальный признак"},     {2, "Неверный формат ответа"},
    {3, "Неверный номер запроса в ответе"}, {4, "Неверный номер ФН"},
    {5, "Неверный CRC блока данных"},       {7, "Неверная длина ответа"},
};

const TEntry kCheckStates[] = {
    {0, "работа с КМ временно заблокирована"},
    {1, "нет КМ на проверке"},
    {2, "передан КМ в команде B1h"},
    {3, "сформирован запрос о статусе КМ в команде B5h"},
    {4, "получен ответ на запрос о статусе КМ в команде B6h"},
};

const TEntry kNotificationStates[] = {
    {0, "уведомление о реализации не формируется"},
    {1, "начато формирование уведомления о реализации"},
};

const TEntry kStorageSizes[] = {
    {0, "менее чем 50%"},
    {1, "от 50 до 80%"},
    {2, "от 80 до 90%"},
    {3, "более чем 90%"},
};

// The server's five bits: the phrase for a set bit, then for a clear one.
const char* const kServerBits[5][2] = {
    {"код маркировки проверен", "код маркировки не был проверен ФН и (или) ОИСМ"},
    {"результат проверки КП КМ положительный",
     "результат проверки КП КМ отрицательный или код маркировки не был проверен"},
    {"проверка статуса ОИСМ выполнена", "сведения о статусе товара от ОИСМ не получены"},
    {"от ОИСМ получены сведения, что планируемый статус товара корректен",
     "от ОИСМ получены сведения, что планируемый статус товара некорректен или сведения о "
     "статусе товара от ОИСМ не получены"},
    {"результат проверки КП КМ сформирован ККТ, работающей в автономном режиме",
     "результат проверки КП КМ и статуса товара сформирован ККТ, работающей в режиме передачи "
     "данных"},
};

// Two blanks and the phrase in double quotes.
std::string Quoted(const char* Phrase) {
  return "  \"" + GetRes(Phrase) + "\"";
}

// Every bit gives one line, whether set or clear, so the result has five lines in a fixed order.
// Status 15 has bits 0 to 3 set: the first four lines take the first phrase of their pair and the
// fifth takes the second, the one for a device in data transfer mode.
void AddServerResult(TMemoReport& R, int Status) {
  for (int bit = 0; bit < 5; ++bit)
    R.AddRaw(Quoted(kServerBits[bit][TestBit(Status, bit) ? 0 : 1]));
}

// After a code accepted or declined: the check's result the FN keeps.
void ShowSavedResult(QPlainTextEdit* Memo) {
  // The status comes from the driver's property as the accept or decline command left it, so
  // nothing may call the driver between that command and this report.
  TMemoReport r(Memo);
  r.CaretToStart();
  const int status = Driver().Get_KMServerCheckingStatus();
  r.AddRaw(GetRes("Сохраненный результат проверки КМ: ") + std::to_string(status));
  AddServerResult(r, status);
}

std::string MarkingTypeName(int Type, int TypeEx) {
  std::string s = TextOf(kMarkingTypes, Type, "Неизвестный тип");
  if (Type == 17485) s += ": " + TextOf(kMarkingTypesEx, TypeEx, "");
  return s;
}

std::string Value(int V, const std::string& Text) {
  return std::to_string(V) + ", " + Text;
}

// A number as the user's format settings write it (the decimal comma).
double StrToFloat(const std::string& Text) {
  std::string s = Text;
  // A text of blanks alone has no first non-blank: min turns npos into the length, so the whole
  // text goes. The next search then finds nothing either, and npos + 1 wraps to 0, a valid
  // position in the empty string. With a decimal comma, " 1,5 " becomes "1,5" here and "1.5" after
  // the replacement.
  s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
  s.erase(s.find_last_not_of(' ') + 1);
  bool valid = s.find('.') == std::string::npos;
  std::replace(s.begin(), s.end(), FormatSettings.DecimalSeparator, '.');
  double value = 0;
  if (!valid || !TryStrToFloat(s, value))
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return value;
}

QComboBox* NumberList(QWidget* Parent, const char* Name, const TEntry* First, const TEntry* Last) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  for (const TEntry* e = First; e != Last; ++e) c->addItem(ResText(e->Text), e->Number);
  // The width follows the minimum length and not the longest text; the panel has a fixed width and
  // no horizontal scroll bar, so a list as wide as its longest row could be cut off.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(kListWidth);
  c->setCurrentIndex(0);
  return c;
}

QLineEdit* NumberEdit(QWidget* Parent, const char* Name, int MaxLength = 0) {
  auto* e = new QLineEdit(QStringLiteral("1"), Parent);
  e->setObjectName(Name);
  if (MaxLength > 0) e->setMaxLength(MaxLength);
  return e;
}

}  // namespace
}  // namespace fnktn2

// ---------------------------------------------------------------------------
// The code memo.

TMarkingCodeMemo::TMarkingCodeMemo(QWidget* Parent) : QPlainTextEdit(Parent) {}

// F8 and a typed 0x1D character, which would be hard to see in the memo, both insert the visible
// mark. The base class is not called for them, so the raw character does not get into the text.
// SetCodeText turns the marks back in ASCII mode.
void TMarkingCodeMemo::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F8 || Event->text() == QString(QChar(0x1D))) {
    insertPlainText(QString::fromLatin1(kGroupSeparatorMark));
    Event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
}

void TMarkingCodeMemo::insertFromMimeData(const QMimeData* Source) {
  // A paste (the shortcut, the menu, the middle button) comes from one of
  // the clipboards; a drop does not.
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QClipboard::Mode modes[] = {QClipboard::Clipboard, QClipboard::Selection};
  for (const QClipboard::Mode mode : modes) {
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) continue;
    if (Source == nullptr || clipboard->mimeData(mode) != Source || !Source->hasText()) continue;
    // The text is copied before the clipboard is changed, as Source is gone after that. A text
    // without 0x1D needs no marking and takes the plain path at the end; so does a second paste,
    // since the clipboard then holds the marked text.
    const QString text = Source->text();
    if (!text.contains(QChar(0x1D))) break;
    const QString marked = MarkGroupSeparators(text);
    // The clipboard frees Source when it takes the marked text.
    clipboard->setText(marked, mode);
    // A fresh object carries the marked text, and the return below keeps the freed Source from
    // reaching the last call.
    QMimeData pasted;
    pasted.setText(marked);
    QPlainTextEdit::insertFromMimeData(&pasted);
    return;
  }
  QPlainTextEdit::insertFromMimeData(Source);
}

// ---------------------------------------------------------------------------
// The page.

TfmFNKTN2::TfmFNKTN2(QWidget* Parent) : TPage(Parent) {
  using namespace untPageControls;
  using namespace fnktn2;
  setObjectName("fmFNKTN2");
  setWindowTitle(ResText("КТ 2"));

  memBarcode = new TMarkingCodeMemo(this);
  memBarcode->setObjectName("memBarcode");
  SetMarkingCodeFont(memBarcode);
  memBarcode->setPlainText(QString::fromLatin1(kSampleCode));
  memBarcode->setFixedHeight(64);
  lblBarcode = FormLabel(this, "lblBarcode",
                         "Данные штрихкода. Символ 0x1D следует записать как <0x1D>. При вставке в "
                         "поле ввода заменяется автоматически",
                         memBarcode);
  lblBarcode->setWordWrap(true);
  rbASCII = new QRadioButton(ResText("Интерпретировать как ASCII"), this);
  rbASCII->setObjectName("rbASCII");
  rbASCII->setChecked(true);
  rbHEX = new QRadioButton(ResText("Интерпретировать как HEX"), this);
  rbHEX->setObjectName("rbHEX");

  auto* panel = new QWidget;
  panel->setObjectName("pnlControls");
  chkOSUSign = Box(panel, "chkOSUSign", "Признак ОСУ", false, "MCOSUSign");
  chkSeparateKT = Box(panel, "chkSeparateKT", "Выделять КТ из КМ", false);
  cbItemStatus =
      NumberList(panel, "cbItemStatus", std::begin(kItemStatuses), std::end(kItemStatuses));
  cbMeasureUnit =
      NumberList(panel, "cbMeasureUnit", std::begin(kMeasureUnits), std::end(kMeasureUnits));
  edtQuantity = NumberEdit(panel, "edtQuantity");
  chkDivisionalQuantity = Box(panel, "chkDivisionalQuantity", "Дробное кол-во (ФФД 1.2):", false);
  edtNumerator = NumberEdit(panel, "edtNumerator", kFractionLength);
  edtDenominator = NumberEdit(panel, "edtDenominator", kFractionLength);
  edtNotificationNumber = NumberEdit(panel, "edtNotificationNumber");
  edtCheckSum = NumberEdit(panel, "edtCheckSum");
  btnFNSendItemBarcode =
      Button(panel, "btnFNSendItemBarcode", "Передать и распознать КТ", "FNSendItemBarcode");
  btnFNCheckItemBarcode =
      Button(panel, "btnFNCheckItemBarcode", "Проверить код маркировки", "FNCheckItemBarcode");
  btnFNAcceptMakringCode =
      Button(panel, "btnFNAcceptMakringCode", "Принять КМ", "FNAcceptMakringCode");
  btnFNDeclineMarkingCode =
      Button(panel, "btnFNDeclineMarkingCode", "Отвергнуть КМ", "FNDeclineMarkingCode");
  btnFNMarkingClearBuffer = Button(panel, "btnFNMarkingClearBuffer", "Очистить рез-ты проверок КМ",
                                   "FNMarkingClearBuffer");
  btnFNGetMarkingCodeWorkStatus =
      Button(panel, "btnFNGetMarkingCodeWorkStatus", "Запрос статуса по работе с КМ",
             "FNGetMarkingCodeWorkStatus");
  btnFNGetKMServerExchangeStatus =
      Button(panel, "btnFNGetKMServerExchangeStatus", "Получить сост. передачи увед.",
             "FNGetKMServerExchangeStatus");
  btnFNBeginReadNotifications = Button(panel, "btnFNBeginReadNotifications",
                                       "Начать чтение уведомлений", "FNBeginReadNotifications");
  btnFNReadNotificationBlock = Button(panel, "btnFNReadNotificationBlock",
                                      "Прочитать блок уведомления", "FNReadNotificationBlock");
  btnReadNotification =
      Button(panel, "btnReadNotification", "Прочитать уведомление", "FNReadNotificationBlock");
  btnFNConfirmNotificationRead = Button(panel, "btnFNConfirmNotificationRead",
                                        "Подтвердить выгрузку", "FNConfirmNotificationRead");
  lblNotifications = new QLabel(
      ResText("Выгрузка уведомлений на закладке ") + "\"" + ResText("Архив ФН") + "\"", panel);
  lblNotifications->setObjectName("lblNotifications");
  lblNotifications->setWordWrap(true);

  auto* grid = new QGridLayout(panel);
  // Both helpers below take row by reference and move it on, so the order of the calls is the
  // order on the screen.
  int row = 0;
  auto add = [&](const char* Name, const char* Caption, QWidget* Control) {
    grid->addWidget(FormLabel(panel, Name, Caption, Control), row, 0);
    grid->addWidget(Control, row++, 1);
  };
  // Check boxes keep their own width: a click beside the text is no click.
  auto wide = [&](QWidget* Control, Qt::Alignment Align = {}) {
    grid->addWidget(Control, row++, 0, 1, 2, Align);
  };
  wide(chkOSUSign, Qt::AlignLeft);
  wide(chkSeparateKT, Qt::AlignLeft);
  wide(btnFNSendItemBarcode);
  add("lblItemStatus", "Планируемый статус:", cbItemStatus);
  add("lblMeasureUnit", "Мера количества:", cbMeasureUnit);
  add("lblQuantity", "Количество:", edtQuantity);
  wide(chkDivisionalQuantity, Qt::AlignLeft);
  add("lblNumerator", "Числитель:", edtNumerator);
  add("lblDenominator", "Знаменатель:", edtDenominator);
  for (QPushButton* b :
       {btnFNCheckItemBarcode, btnFNAcceptMakringCode, btnFNDeclineMarkingCode,
        btnFNMarkingClearBuffer, btnFNGetMarkingCodeWorkStatus, btnFNGetKMServerExchangeStatus,
        btnFNBeginReadNotifications, btnFNReadNotificationBlock, btnReadNotification})
    wide(b);
  add("lblNotificationNumber", "Номер уведомления:", edtNotificationNumber);
  add("lblCheckSum", "Контрольная сумма:", edtCheckSum);
  wide(btnFNConfirmNotificationRead);
  wide(lblNotifications);
  // After the last call row is the index of the first unused row. Giving it all the stretch keeps
  // the controls together at the top when the panel is taller than they need.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  scrlbx1 = untPageControls::ScrollBox(this, "scrlbx1", panel);
  // The report needs the width: the controls scroll.
  scrlbx1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrlbx1->setFixedWidth(kControlsWidth);

  memResult = new QPlainTextEdit(this);
  memResult->setObjectName("memResult");
  memResult->setReadOnly(true);
  // Report labels are padded with blanks so that their colons line up; wrapped lines would break
  // that layout.
  memResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  SetReportFont(memResult);

  auto* mode = new QHBoxLayout;
  mode->addWidget(rbASCII);
  mode->addWidget(rbHEX);
  mode->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(scrlbx1);
  bottom->addWidget(memResult, 1);
  auto* page = new QVBoxLayout(this);
  page->addWidget(lblBarcode);
  page->addWidget(memBarcode);
  page->addLayout(mode);
  page->addLayout(bottom, 1);

  using velkor::ui::OnEvent;
  OnEvent(cbItemStatus, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
  OnEvent(chkDivisionalQuantity, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  OnEvent(chkOSUSign, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  const std::pair<QPushButton*, void (TfmFNKTN2::*)()> handlers[] = {
      {btnFNSendItemBarcode, &TfmFNKTN2::btnFNSendItemBarcodeClick},
      {btnFNCheckItemBarcode, &TfmFNKTN2::btnFNCheckItemBarcodeClick},
      {btnFNAcceptMakringCode, &TfmFNKTN2::btnFNAcceptMakringCodeClick},
      {btnFNDeclineMarkingCode, &TfmFNKTN2::btnFNDeclineMarkingCodeClick},
      {btnFNMarkingClearBuffer, &TfmFNKTN2::btnFNMarkingClearBufferClick},
      {btnFNGetMarkingCodeWorkStatus, &TfmFNKTN2::btnFNGetMarkingCodeWorkStatusClick},
      {btnFNGetKMServerExchangeStatus, &TfmFNKTN2::btnFNGetKMServerExchangeStatusClick},
      {btnFNBeginReadNotifications, &TfmFNKTN2::btnFNBeginReadNotificationsClick},
      {btnFNReadNotificationBlock, &TfmFNKTN2::btnFNReadNotificationBlockClick},
      {btnReadNotification, &TfmFNKTN2::btnReadNotificationClick},
      {btnFNConfirmNotificationRead, &TfmFNKTN2::btnFNConfirmNotificationReadClick},
  };
  // The capture copies the member pointer into the lambda, since the table is local to the
  // constructor and gone by the time of a click. Before C++20 a structured binding also needs this
  // named form to be captured.
  for (const auto& [button, handler] : handlers)
    OnEvent(button, &QPushButton::clicked, this, [this, handler = handler] {
      TButtonsOff off(*this);
      // Cleared before the handler runs, so after a failed command the memo does not show an older
      // report as if it were new. The object above lives until the handler returns or throws.
      memResult->clear();
      (this->*handler)();
    });
  UpdateEnabled();
}

void TfmFNKTN2::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  UpdateEnabled();
}

// Works out the state of the dependent controls afresh from the status, the fraction box and the
// OSU box, so one method serves a change of any of them. Status 2 opens the unit and the quantity;
// with the fraction box ticked the quantity closes and the numerator and denominator open. Status
// 1 closes all four.
void TfmFNKTN2::UpdateEnabled() {
  // With no item selected, currentData would be empty and read as 0. Selecting the first item
  // fires the change signal, which runs this method once more inside this call, now with index 0,
  // so it does not repeat.
  if (cbItemStatus->currentIndex() < 0) cbItemStatus->setCurrentIndex(0);
  const int s = cbItemStatus->currentData().toInt();
  const bool measured = s == 2 || s == 4 || s == 6;
  const bool fraction = chkDivisionalQuantity->isChecked();
  cbMeasureUnit->setEnabled(measured);
  edtQuantity->setEnabled(measured && !fraction);
  edtNumerator->setEnabled(measured && fraction);
  edtDenominator->setEnabled(measured && fraction);
  chkSeparateKT->setEnabled(chkOSUSign->isChecked());
  // The tick is dropped when the box closes, so separating does not come back by itself when the
  // OSU box is ticked again.
  if (!chkSeparateKT->isEnabled()) chkSeparateKT->setChecked(false);
}

// Sending and checking both go through here, so the code is taken from the memo at the click and
// is not cached. Hex text goes to its own property as typed; in ASCII mode each <0x1D> mark
// becomes the real separator character first.
void TfmFNKTN2::SetCodeText() {
  TDriver& d = Driver();
  const std::string t = MarkingCodeText(memBarcode);
  if (rbHEX->isChecked())
    d.Set_BarcodeHex(t);
  else
    d.Set_BarCode(UnmarkGroupSeparators(t));
}

void TfmFNKTN2::AddCheckReport(TMemoReport& R, const std::string& ReasonLabel) {
  using namespace fnktn2;
  TDriver& d = Driver();
  const int local = d.Get_CheckItemLocalResult();
  R.AddRaw(GetRes("Статус локальной проверки    : ") + std::to_string(local));
  if (TestBit(local, 0))
    R.AddRaw(Quoted(
        "код маркировки проверен фискальным накопителем с использованием ключа проверки КП"));
  else
    R.AddRaw(Quoted(
        "код маркировки не может быть проверен фискальным накопителем с использованием ключа "
        "проверки КП"));
  // A clear bit 1 means a negative result only if bit 0 says that the check took place. A result
  // of 3 gives checked and positive, 1 gives checked and negative, and 0 gives the single line
  // that the code cannot be checked.
  if (TestBit(local, 1))
    R.AddRaw(
        Quoted("результат проверки КП КМ фискальным накопителем с использованием ключа проверки КП "
               "положительный"));
  else if (TestBit(local, 0))
    R.AddRaw(
        Quoted("результат проверки КП КМ фискальным накопителем с использованием ключа проверки КП "
               "отрицательный"));
  const int error = d.Get_CheckItemLocalError();
  R.AddRaw(GetRes("Результат локальной проверки : ") + Value(error, TextOf(kLocalErrors, error)));
  const int type2 = d.Get_MarkingType2();
  R.AddRaw(GetRes("Распознанный тип КМ          : ") + Value(type2, TextOf(kMarkingTypes2, type2)));
  const int server = d.Get_KMServerErrorCode();
  // Without an online check the report ends with the local part, and the server's status and reply
  // are not read.
  if (server == kNotChecked) return;
  R.AddRaw(GetRes("Код ответа ФН на команду онлайн-проверки: ") +
           Value(server, TextOf(kServerErrors, server, "")));
  const int status = d.Get_KMServerCheckingStatus();
  // The same status is read in two ways. After code 0 it is a set of bits, so 4 means that only
  // bit 2 is set; after code 32 it is a reason number, so 4 means a wrong FN number. For other
  // codes, such as 255, the line above is all there is.
  if (server == kServerOk) {
    R.AddRaw(GetRes("Результат проверки КМ        : ") + std::to_string(status));
    AddServerResult(R, status);
    R.AddRaw(GetRes("Реквизиты ответа сервера     : ") + d.Get_TLVDataHex());
  } else if (server == kServerRefused) {
    R.AddRaw(ReasonLabel + Value(status, TextOf(kRefusalReasons, status)));
  }
}

void TfmFNKTN2::btnFNSendItemBarcodeClick() {
  TDriver& d = Driver();
  d.Set_MCOSUSign(chkOSUSign->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  SetCodeText();
  // The code is read back from the driver, where SetCodeText has just put it, so this step must
  // follow that call. An empty GTIN or an exception leaves the full code in place.
  if (chkOSUSign->isChecked() && chkSeparateKT->isChecked()) {
    // A code the classifier cannot take apart goes as it is.
    try {
      const std::string gtin = ExtractGTIN(d.Get_BarCode());
      if (!gtin.empty()) d.Set_BarCode(gtin);
    } catch (const std::exception&) {
    }
  }
  // A failed command ends here without a report, and the memo stays empty.
  if (d.FNSendItemBarcode() != 0) return;
  TMemoReport r(memResult);
  r.CaretToStart();
  r.AddRaw(GetRes("Распознанный тип КТ: ") +
           fnktn2::MarkingTypeName(d.Get_MarkingType(), d.Get_MarkingTypeEx()));
  if (d.Get_CheckItemLocalResult() != fnktn2::kNotChecked)
    AddCheckReport(r, GetRes("Причина ошибки               : "));
}

void TfmFNKTN2::btnFNCheckItemBarcodeClick() {
  using namespace fnktn2;
  TDriver& d = Driver();
  const int status = cbItemStatus->currentData().toInt();
  // Only these two statuses send the unit and quantity tags; for the others the tag data stays
  // empty.
  const bool planned = status == 2 || status == 4;
  const bool fraction = chkDivisionalQuantity->isChecked();
  // A wrong quantity stops the check before the driver is touched.
  const double quantity =
      planned && !fraction ? StrToFloat(edtQuantity->text().toStdString()) : 1.0;
  d.Set_ItemStatus(status);
  // The property may still hold the data of an earlier command, which would go out with this code
  // if it were not emptied.
  d.Set_TLVDataHex("");
  if (planned) {
    d.Set_TagNumber(kTagMeasureUnit);
    d.Set_TagType(kTagByte);
    d.Set_TagValueInt(cbMeasureUnit->currentData().toInt());
    Check(d.GetTagAsTLV());
    // GetTagAsTLV puts its result into the same property each time, so the tags are collected in
    // tlv and set together at the end. They join as hex text: unit 2108, quantity 1023, then the
    // fraction 1291 if there is one. With a fraction the quantity is 1.0.
    std::string tlv = d.Get_TLVDataHex();
    d.Set_TagNumber(kTagQuantity);
    d.Set_TagType(kTagFVLND);
    d.Set_TagValueFVLND(quantity);
    Check(d.GetTagAsTLV());
    tlv += d.Get_TLVDataHex();
    if (fraction) {
      // Tag 1291 is a container: it is opened by number and type, then each part is set and added,
      // numerator before denominator.
      d.Set_TagNumber(kTagFraction);
      d.Set_TagType(kTagSTLV);
      d.FNBeginSTLVTag();
      d.Set_TagNumber(kTagNumerator);
      d.Set_TagType(kTagVLN);
      // Passed as text and not converted here: the edit takes 25 characters, more digits than a
      // 64-bit integer can hold.
      d.Set_TagValueVLN(edtNumerator->text().toStdString());
      d.FNAddTag();
      d.Set_TagNumber(kTagDenominator);
      d.Set_TagType(kTagVLN);
      d.Set_TagValueVLN(edtDenominator->text().toStdString());
      d.FNAddTag();
      // The parts have overwritten the number and type, so both are set back to the container's
      // before it is encoded.
      d.Set_TagNumber(kTagFraction);
      d.Set_TagType(kTagSTLV);
      Check(d.GetTagAsTLV());
      tlv += d.Get_TLVDataHex();
    }
    d.Set_TLVDataHex(tlv);
  }
  d.Set_MCCheckWithOSU(chkOSUSign->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  SetCodeText();
  Check(d.FNCheckItemBarcode());
  if (d.Get_CheckItemLocalResult() == kNotChecked) return;
  TMemoReport r(memResult);
  r.CaretToStart();
  AddCheckReport(r, GetRes("Причина ошибки             : "));
}

void TfmFNKTN2::btnFNAcceptMakringCodeClick() {
  Check(Driver().FNAcceptMakringCode());
  fnktn2::ShowSavedResult(memResult);
}

void TfmFNKTN2::btnFNDeclineMarkingCodeClick() {
  Check(Driver().FNDeclineMarkingCode());
  fnktn2::ShowSavedResult(memResult);
}

void TfmFNKTN2::btnFNMarkingClearBufferClick() {
  Check(Driver().FNMarkingClearBuffer());
}

void TfmFNKTN2::btnFNGetMarkingCodeWorkStatusClick() {
  using namespace fnktn2;
  TDriver& d = Driver();
  // One command comes before all the properties read below. A state not in its table is shown as
  // its number and the unknown text; the flags are printed as a plain number.
  Check(d.FNGetMarkingCodeWorkStatus());
  TMemoReport r(memResult);
  r.CaretToStart();
  const int check = d.Get_MCCheckStatus();
  r.AddRaw(GetRes("Состояние проверки КМ               : ") +
           Value(check, TextOf(kCheckStates, check)));
  const int notification = d.Get_MCNotificationStatus();
  r.AddRaw(GetRes("Сост. по форм. уведомления          : ") +
           Value(notification, TextOf(kNotificationStates, notification)));
  r.AddRaw(GetRes("Флаги разрешения команд работы с КМ : ") +
           std::to_string(d.Get_MCCommandFlags()));
  r.AddRaw(GetRes("Кол-во сохр. результатов проверки КМ: ") +
           std::to_string(d.Get_MCCheckResultSavedCount()));
  r.AddRaw(GetRes("Кол-во КМ, вкл. в уведомление о реализации: ") +
           std::to_string(d.Get_MCRealizationCount()));
  const int storage = d.Get_MCStorageSize();
  r.AddRaw(GetRes("Заполнение области хранения уведомлений   : ") +
           Value(storage, TextOf(kStorageSizes, storage)));
  r.AddRaw(GetRes("Количество уведомлений в очереди: ") + std::to_string(d.Get_MessageCount()));
}

void TfmFNKTN2::btnFNGetKMServerExchangeStatusClick() {
  Check(Driver().FNGetKMServerExchangeStatus());
  TMemoReport r(memResult);
  r.CaretToStart();
  AddKMServerExchangeStatus(r);
}

void TfmFNKTN2::btnFNBeginReadNotificationsClick() {
  TDriver& d = Driver();
  Check(d.FNBeginReadNotifications());
  TMemoReport r(memResult);
  r.CaretToStart();
  r.AddRaw(GetRes("Количество уведомлений    : ") + std::to_string(d.Get_NotificationCount()));
  r.AddRaw(GetRes("Номер первого уведомления : ") + std::to_string(d.Get_NotificationNumber()));
  r.AddRaw(GetRes("Размер первого уведомления: ") + std::to_string(d.Get_NotificationSize()));
}

void TfmFNKTN2::btnFNReadNotificationBlockClick() {
  TDriver& d = Driver();
  Check(d.FNReadNotificationBlock());
  TMemoReport r(memResult);
  r.CaretToStart();
  r.AddRaw(GetRes("Номер текущего уведомления   : ") + std::to_string(d.Get_NotificationNumber()));
  r.AddRaw(GetRes("Смещение текущего уведомления: ") + std::to_string(d.Get_DataOffset()));
  r.AddRaw(GetRes("Размер текущего уведомления  : ") + std::to_string(d.Get_NotificationSize()));
  r.AddRaw(GetRes("Блок данных                  : "));
  // The driver gives the block as text. Converting it back to the ANSI code page first makes the
  // hex show the block's own bytes and not the bytes of the text's encoding.
  r.AddRaw(StrToHex(UnicodeToAnsi(d.Get_DataBlock(), CP_ACP)));
}

bool TfmFNKTN2::ReadNotification(int& Number, std::string& Data, int& CheckSum) {
  // The member has the same name as the free function and hides it, so the global scope must be
  // named here.
  const auto notification = ::ReadNotification(Driver());
  // When nothing was read the three outputs keep their former values, so a caller must look at the
  // return value first. The check sum is computed here from the data.
  if (!notification) return false;
  Number = notification->Number;
  Data = notification->Data;
  CheckSum = NotificationCRC(Data);
  return true;
}

void TfmFNKTN2::btnReadNotificationClick() {
  int number = 0;
  std::string data;
  int checkSum = 0;
  if (!ReadNotification(number, data, checkSum)) return;
  TMemoReport r(memResult);
  r.CaretToStart();
  r.AddRaw(GetRes("Уведомление: ") + std::to_string(number));
  r.AddRaw(GetRes("CRC: ") + std::to_string(checkSum));
  r.AddRaw(GetRes("Данные:"));
  r.AddRaw(StrToHex(data));
  // The confirm button takes its values from these two edits, so after this it can be pressed
  // without typing anything.
  edtNotificationNumber->setText(QString::number(number));
  edtCheckSum->setText(QString::number(checkSum));
}

void TfmFNKTN2::btnFNConfirmNotificationReadClick() {
  TDriver& d = Driver();
  // Both edits are converted before the first property is set, so an exception from either
  // conversion leaves the driver's properties as they were.
  const int number = StrToInt(edtNotificationNumber->text().toStdString());
  const int checkSum = StrToInt(edtCheckSum->text().toStdString());
  d.Set_NotificationNumber(number);
  d.Set_CheckSum(checkSum);
  Check(d.FNConfirmNotificationRead());
}
