/*
 * Turns the buttons of a scrolling service page into writes to one settings table or into raw
 * commands for the device. Table writes go through WriteField, which switches the driver's
 * password for the time of the write; raw commands go through SendFixed, or through Query when the
 * answer's data is needed. Driver results are passed to Check. WriteField and MGMField leave their
 * table, row and field numbers set in the driver object, so each sets all three itself before
 * using them.
 */
#include "testapp/fmuExtendedService.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/TextEncoding.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untKeyUpdateGuard.h"

namespace {

using velkor::ui::OnEvent;

// The settings on this page are fields of row 1 in table 10; a button differs from another only in
// the field and the value it writes.
constexpr int kServiceTable = 10;
constexpr int kServiceRow = 1;
constexpr int kTapeField = 7;
constexpr int kFNTimeoutField = 10;
constexpr int kReceiptSensorField = 11;
constexpr int kWorkaroundField = 14;
constexpr int kLoggingField = 15;
// The two fields where the MGM setting may be. The first has the same number as kLoggingField, so
// the number alone does not tell the setting, and MGMField goes by the field's name.
constexpr int kMGMFirst = 15;
constexpr int kMGMSecond = 16;

constexpr uint8_t kLastFDDate = 0xE2;
// The click handlers keep pointers to some of these vectors, so they have to stay at namespace
// scope and outlive the page.
const std::vector<uint8_t> kDFU{0xFE, 0xED, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kFormatSD{0xFE, 0x04, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kEnable100Mbit{0xFE, 0x0E, 0x01, 0x01, 0x00, 0x00};
const std::vector<uint8_t> kDisable100Mbit{0xFE, 0x0E, 0x01, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kBoardVersion{0xFE, 0xEB, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kOSUSupport{0xFE, 0x0F, 0x02, 0x00, 0x00, 0x00};

// The code echo and the error byte come before the data.
constexpr size_t kAnswerHeader = 2;

QPushButton* ServiceButton(QWidget* Parent, const char* Name, const char* Text,
                           const char* Hint = nullptr) {
  QPushButton* b = FormButton(Parent, Name, Text);
  if (Hint != nullptr) b->setToolTip(ResText(Hint));
  return b;
}

QLineEdit* ServiceOutput(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(true);
  return e;
}

// Blanks, control characters and DEL are cut. The parameter is unsigned so that bytes from 0x80
// up, where code page 1251 has its Cyrillic letters, are not taken for negative numbers and cut
// too.
bool VersionTrimmed(unsigned char C) {
  return C <= 0x20 || C == 0x7F;
}

// Values without a text of their own are shown in decimal with a note: 2 gives "2, Неизвестное
// значение".
QString OSUText(uint64_t Value) {
  switch (Value) {
    case 0:
      return ResText("0x00, ФН поддерживает ОСУ, режим ОСУ не активен");
    case 1:
      return ResText("0x01, ФН поддерживает ОСУ и ОСУ активна");
    case 255:
      return ResText("0xFF, ФН не поддерживает ОСУ");
    default:
      return QString::number(Value) + ResText(", Неизвестное значение");
  }
}

}  // namespace

TfmExtendedService::TfmExtendedService(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmExtendedService");
  setWindowTitle(ResText("Расширенное"));

  // The panel scrolls: the window keeps the height the other pages need.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("sbButtons");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  pnlButtons = new QFrame(scroll);
  pnlButtons->setObjectName("pnlButtons");
  pnlButtons->setFrameShape(QFrame::StyledPanel);
  QWidget* p = pnlButtons;
  btnSetDFU = ServiceButton(p, "btnSetDFU", "Перейти в режим DFU");
  btnFormatSD = ServiceButton(p, "btnFormatSD", "Отформатировать карту SD");
  SetLastFDDate = ServiceButton(p, "SetLastFDDate", "Установить дату последнего ФД",
                                "Требуется прошивка 23.04.21 и новее");
  btnEnableWorkaroundBugFN =
      ServiceButton(p, "btnEnableWorkaroundBugFN", "Включить обход бага ФН 996044050x",
                    "Только для ФН с номерами 996044050x, если аппарат с ними зависает");
  DisableWorkaroundBugFN = ServiceButton(p, "DisableWorkaroundBugFN", "Выключить обход бага ФН");
  btnEnable100Mbit = ServiceButton(p, "btnEnable100Mbit", "Включить 100 Мбит",
                                   "Требуется прошивка 04.10.22 и новее");
  btnDisable100Mbit = ServiceButton(p, "btnDisable100Mbit", "Выключить 100 Мбит");
  btnSetNarrowTape = ServiceButton(p, "btnSetNarrowTape", "Включить узкую ленту");
  btnSetWideTape = ServiceButton(p, "btnSetWideTape", "Включить широкую ленту");
  btnSetFNTimeout2sec = ServiceButton(p, "btnSetFNTimeout2sec", "Установить таймаут ФН 2 сек",
                                      "Для быстрой работы аппарата без ФН");
  btnSetFNTimeout30sec = ServiceButton(p, "btnSetFNTimeout30sec", "Установить таймаут ФН 30 сек");
  btnSetLogging = ServiceButton(p, "btnSetLogging", "Записать настроойку логирования");
  cbLogSettings = new QComboBox(p);
  cbLogSettings->setObjectName("cbLogSettings");
  cbLogSettings->setEditable(true);
  // A typed text stays a text: it is no item (index -1), never a new one.
  cbLogSettings->setInsertPolicy(QComboBox::NoInsert);
  // An item's position is the value written for it: "2 - По сети " stands third, at index 2, and
  // writes 2. A new item must keep numbers and positions in step.
  for (const char* item : {"0 - Выключено ", "1 - COM порт ", "2 - По сети ", "3 - На SD"})
    cbLogSettings->addItem(ResText(item));
  cbLogSettings->setCurrentIndex(0);
  btnGetFwVersion = ServiceButton(p, "btnGetFwVersion", "Запрос версии прошивки платы",
                                  "Только для аппаратов с Устройством Модернизации");
  edtFwVersion = ServiceOutput(p, "edtFwVersion");
  btnDecreaseReceiptSensorSensitive = ServiceButton(p, "btnDecreaseReceiptSensorSensitive",
                                                    "Понизить чувств. датчика чековой ленты");
  btnResetReceiptSensorSensitive = ServiceButton(p, "btnResetReceiptSensorSensitive",
                                                 "Вернуть значение чувств. датчика чеков. ленты");
  btnFNOSUSupport = ServiceButton(p, "btnFNOSUSupport", "Поддержка ФН-ом ОСУ:");
  edtOSUSupport = ServiceOutput(p, "edtOSUSupport");
  btnCheckStatusMGM = ServiceButton(p, "btnCheckStatusMGM", "Включить проверку статуса МГМ ФН");
  btnDontCheckStatusMGM =
      ServiceButton(p, "btnDontCheckStatusMGM", "Выключить проверку статуса МГМ ФН");

  auto* grid = new QGridLayout(pnlButtons);
  // The next free grid row. Where a button has a field beside it, only the second addWidget call
  // moves the row on, so both land on one line.
  int row = 0;
  for (QPushButton* b :
       {btnSetDFU, btnFormatSD, SetLastFDDate, btnEnableWorkaroundBugFN, DisableWorkaroundBugFN,
        btnEnable100Mbit, btnDisable100Mbit, btnSetNarrowTape, btnSetWideTape, btnSetFNTimeout2sec,
        btnSetFNTimeout30sec})
    grid->addWidget(b, row++, 0);
  grid->addWidget(btnSetLogging, row, 0);
  grid->addWidget(cbLogSettings, row++, 1);
  grid->addWidget(btnGetFwVersion, row, 0);
  grid->addWidget(edtFwVersion, row++, 1);
  grid->addWidget(btnDecreaseReceiptSensorSensitive, row++, 0);
  grid->addWidget(btnResetReceiptSensorSensitive, row++, 0);
  grid->addWidget(btnFNOSUSupport, row, 0);
  grid->addWidget(edtOSUSupport, row++, 1);
  grid->addWidget(btnCheckStatusMGM, row++, 0);
  grid->addWidget(btnDontCheckStatusMGM, row++, 0);
  grid->setColumnStretch(1, 1);
  // The empty row below the last button takes the spare height, which keeps the buttons together
  // at the top.
  grid->setRowStretch(row, 1);
  // The panel must have its layout before it goes into the scroll area, or Qt would not show it.
  // The scroll area owns the panel from here on.
  scroll->setWidget(pnlButtons);
  auto* page = new QVBoxLayout(this);
  page->addWidget(scroll);

  // Each button with the field and the value it writes: btnSetFNTimeout30sec puts 30 into field
  // 10.
  const std::pair<QPushButton*, std::pair<int, int>> writes[] = {
      {btnSetNarrowTape, {kTapeField, 1}},
      {btnSetWideTape, {kTapeField, 0}},
      {btnSetFNTimeout2sec, {kFNTimeoutField, 2}},
      {btnSetFNTimeout30sec, {kFNTimeoutField, 30}},
      {btnDecreaseReceiptSensorSensitive, {kReceiptSensorField, 50}},
      {btnResetReceiptSensorSensitive, {kReceiptSensorField, 130}},
      {btnEnableWorkaroundBugFN, {kWorkaroundField, 1}},
      {DisableWorkaroundBugFN, {kWorkaroundField, 0}},
  };
  for (const auto& [button, write] : writes) {
    // The pair is copied into the handler because the array is gone when the constructor returns.
    // Naming the copy is needed as well: C++17 does not let a lambda capture a structured binding
    // directly.
    OnEvent(button, &QPushButton::clicked, this, [this, write = write] {
      TButtonsOff off(*this);
      WriteField(write.first, write.second);
    });
  }
  const std::pair<QPushButton*, const std::vector<uint8_t>*> commands[] = {
      {btnSetDFU, &kDFU},
      {btnFormatSD, &kFormatSD},
      {btnEnable100Mbit, &kEnable100Mbit},
      {btnDisable100Mbit, &kDisable100Mbit},
  };
  for (const auto& [button, bytes] : commands) {
    // Copies the pointer, not the bytes it points to.
    OnEvent(button, &QPushButton::clicked, this, [this, bytes = bytes] {
      TButtonsOff off(*this);
      SendFixed(*bytes);
    });
  }
  OnEvent(SetLastFDDate, &QPushButton::clicked, this, [this] { SetLastFDDateClick(); });
  OnEvent(btnSetLogging, &QPushButton::clicked, this, [this] { btnSetLoggingClick(); });
  OnEvent(btnGetFwVersion, &QPushButton::clicked, this, [this] { btnGetFwVersionClick(); });
  OnEvent(btnFNOSUSupport, &QPushButton::clicked, this, [this] { btnFNOSUSupportClick(); });
  OnEvent(btnCheckStatusMGM, &QPushButton::clicked, this, [this] { MGMClick(1); });
  OnEvent(btnDontCheckStatusMGM, &QPushButton::clicked, this, [this] { MGMClick(0); });
  // Gives the date button its first state.
  UpdatePage();
}

// The date command is built from the value that Read returns, so its button is enabled only while
// there is one.
void TfmExtendedService::UpdatePage() {
  SetLastFDDate->setEnabled(untKeyUpdateGuard::Read().has_value());
}

// Addresses the field, sets the value, asks for the field's structure, and only then writes. The
// structure is still requested with the user's password; just the write itself goes with zero.
void TfmExtendedService::WriteField(int Field, int Value) {
  TDriver& d = Driver();
  // The write goes with password zero; the user's password is back after
  // it, whichever step fails.
  struct TRestore {
    TDriver& D;
    // Read when restore is made, before the password is set to zero. The destructor puts it back
    // on a normal return and on an exception alike.
    const int32_t Password;
    ~TRestore() {
      // The destructor may run while an exception from a failed step is under way; a second one
      // leaving it would end the program.
      try {
        D.Set_Password(Password);
      } catch (const std::exception&) {
        // The object is gone: nothing is left to restore.
      }
    }
  } restore{d, d.Get_Password()};
  d.Set_TableNumber(kServiceTable);
  d.Set_RowNumber(kServiceRow);
  d.Set_FieldNumber(Field);
  d.Set_ValueOfFieldInteger(Value);
  Check(d.GetFieldStruct());
  d.Set_Password(0);
  Check(d.WriteTable());
}

// Finds the field by its name, since its number is not fixed: it asks for field 15, then 16, and
// returns the first whose name starts with the prefix. When neither does, it raises, and the
// caller writes nothing.
int TfmExtendedService::MGMField() {
  TDriver& d = Driver();
  const QString prefix = QStringLiteral("ПРОВЕРЯТЬ");
  for (int field : {kMGMFirst, kMGMSecond}) {
    d.Set_TableNumber(kServiceTable);
    d.Set_RowNumber(kServiceRow);
    d.Set_FieldNumber(field);
    Check(d.GetFieldStruct());
    // Both sides are QString, so the length counts letters, 9 here, and not UTF-8 bytes. A shorter
    // name is compared whole and does not match.
    if (QString::fromStdString(d.Get_FieldName()).left(prefix.size()) == prefix) return field;
  }
  throw std::runtime_error(ResText("Данный параметр не поддерживается прошивкой").toStdString());
}

void TfmExtendedService::SendFixed(const std::vector<uint8_t>& Bytes) {
  Check(Driver().SendCommand(Bytes));
}

// Returns the answer without its two leading bytes: an answer of 5 bytes gives 3 bytes of data.
std::vector<uint8_t> TfmExtendedService::Query(const std::vector<uint8_t>& Bytes) {
  std::vector<uint8_t> answer;
  Check(Driver().SendCommand(Bytes, answer));
  // An answer with no data gives an empty vector. The check also keeps the start of the range
  // below from lying past the end of a shorter answer.
  if (answer.size() <= kAnswerHeader) return {};
  return {answer.begin() + kAnswerHeader, answer.end()};
}

void TfmExtendedService::SetLastFDDateClick() {
  TButtonsOff off(*this);
  // Read again at the click, because the value may have changed since UpdatePage enabled the
  // button.
  const auto guard = untKeyUpdateGuard::Read();
  if (!guard) {
    // Taken away since the page was shown.
    SetLastFDDate->setEnabled(false);
    // Leaves without sending anything.
    return;
  }
  SendFixed(untKeyUpdateGuard::Command(kLastFDDate, *guard));
}

void TfmExtendedService::btnSetLoggingClick() {
  TButtonsOff off(*this);
  // A typed text that is no item writes -1.
  WriteField(kLoggingField, cbLogSettings->findText(cbLogSettings->currentText()));
}

void TfmExtendedService::btnGetFwVersionClick() {
  TButtonsOff off(*this);
  // Cleared before the query, so that a failure does not leave an earlier version on show.
  edtFwVersion->clear();
  const std::vector<uint8_t> data = Query(kBoardVersion);
  // The text kept is from first up to, not including, last. The bytes 20 31 2E 32 00 end with
  // first = 1 and last = 4, which is "1.2"; if every byte is cut, the two meet and the text is
  // empty.
  size_t first = 0;
  size_t last = data.size();
  while (first < last && VersionTrimmed(data[first])) ++first;
  while (last > first && VersionTrimmed(data[last - 1])) --last;
  const std::string text(data.begin() + static_cast<std::ptrdiff_t>(first),
                         data.begin() + static_cast<std::ptrdiff_t>(last));
  // The bytes are in code page 1251, while fromStdString expects UTF-8, so they are converted
  // first.
  edtFwVersion->setText(QString::fromStdString(AnsiToUnicode(text, 1251)));
  // Shows a long text from its beginning, not its end.
  edtFwVersion->setCursorPosition(0);
}

void TfmExtendedService::btnFNOSUSupportClick() {
  TButtonsOff off(*this);
  edtOSUSupport->clear();
  const std::vector<uint8_t> data = Query(kOSUSupport);
  uint64_t value = 0;
  // The lowest byte comes first in the data, so the loop runs from the last byte back: 2C 01 gives
  // 0x012C, which is 300, and a single FF gives 255.
  if (data.size() <= sizeof(value))
    for (size_t i = data.size(); i-- > 0;) value = value << 8 | data[i];
  edtOSUSupport->setText(OSUText(value));
  edtOSUSupport->setCursorPosition(0);
}

// Value is 1 to turn the check on and 0 to turn it off. MGMField runs before WriteField is
// entered, so its queries use the user's password and a field that is not found stops the write.
void TfmExtendedService::MGMClick(int Value) {
  TButtonsOff off(*this);
  WriteField(MGMField(), Value);
}
