/*
 * Lets the user enter one tag by number, type and value and send it through the driver, either by
 * itself or tied to an operation. The chosen type decides which value controls are enabled, and
 * SetTag later reads just those, so the enabled state is what links the type to the value sent.
 * The description button works the other way: it sends the number and fills the type, length and
 * description from the driver's answer.
 */
#include "testapp/fmuFNTag.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

using velkor::ui::OnEvent;

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fntag {
namespace {

using untPageControls::Text;

struct TTypeItem {
  const char* Caption;
  int Code;
};

// Index and code agree except at index 4, whose code is 11. Code that selects or reads a type must
// therefore go through the item data and not the index.
const TTypeItem kTypes[] = {
    {"0. Тип Byte", 0},       {"1. Тип Uint16", 1},       {"2. Тип UInt32", 2},
    {"3. Тип VLN", 3},        {"11. Тип FVLN", 11},       {"5. Тип \"битовое поле\"", 5},
    {"6. Тип UnixTime\"", 6}, {"7. Тип \"строка\"\"", 7}, {"8. Тип STLV", 8},
    {"9. Тип ByteArray", 9},
};

// The parameter Text hides the Text helper of untPageControls inside this function.
QLineEdit* ValueEdit(QWidget* Parent, const char* Name, const char* Text) {
  auto* e = new QLineEdit(QString::fromUtf8(Text), Parent);
  e->setObjectName(Name);
  // Disabled, it is painted in the button face's colour.
  QPalette p = e->palette();
  p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Button));
  // palette() returned a copy, so the colour changes only when it is set back.
  e->setPalette(p);
  return e;
}

}  // namespace
}  // namespace fntag

TfmFNTag::TfmFNTag(QWidget* Parent) : TPage(Parent) {
  using namespace fntag;
  setObjectName("fmFNTag");
  setWindowTitle(ResText("Теги ОФД"));

  auto* pnl = new QWidget;
  pnl->setObjectName("pnlTag");
  edtTagNumber = ValueEdit(pnl, "edtTagNumber", "0");
  cbTagType = new QComboBox(pnl);
  cbTagType->setObjectName("cbTagType");
  for (const TTypeItem& t : kTypes) cbTagType->addItem(ResText(t.Caption), t.Code);
  cbTagType->setCurrentIndex(0);
  edtTagValueInt = ValueEdit(pnl, "edtTagValueInt", "0");
  edtTagValueStr = ValueEdit(pnl, "edtTagValueStr", " ");
  dtPickerDate = untPageControls::DatePicker(pnl, "dtPickerDate");
  dtPickerTime = untPageControls::TimePicker(pnl, "dtPickerTime");
  btnSetCurrent = FormButton(pnl, "btnSetCurrent", "Текущие дата и время");
  edtTagVAlueFVLN = ValueEdit(pnl, "edtTagVAlueFVLN", "0");
  edtTagValueBin = ValueEdit(pnl, "edtTagValueBin", "0");
  edtTagValueLength = ValueEdit(pnl, "edtTagValueLength", "0");
  edtTagDescription = new QLineEdit(pnl);
  edtTagDescription->setObjectName("edtTagDescription");
  edtTagDescription->setReadOnly(true);
  btnFNGetTagDescription = FormButton(pnl, "btnFNGetTagDescription", "Получить описание тега");
  btnFNSendTag = FormButton(pnl, "btnFNSendTag", "Отправить тег");
  btnSendTagOperation = FormButton(pnl, "btnSendTagOperation", "Отпр. тег привязанный к операции");

  auto* grid = new QGridLayout;
  int row = 0;
  // Both widgets share a row because row is advanced only in the second call; lines appear in the
  // order of the calls below.
  auto line = [&](const char* Name, const char* Caption, QWidget* Control) {
    grid->addWidget(FormLabel(pnl, Name, Caption, Control), row, 0);
    grid->addWidget(Control, row++, 1);
  };
  line("lblTagNumber", "Номер тега:", edtTagNumber);
  line("lblTagType", "Тип тега:", cbTagType);
  line("lblTagValueInt", "Значение тега целое:", edtTagValueInt);
  line("lblTagValueStr", "Значение тега строка:", edtTagValueStr);
  auto* stamp = new QHBoxLayout;
  stamp->addWidget(dtPickerDate, 1);
  stamp->addWidget(dtPickerTime, 1);
  stamp->addWidget(btnSetCurrent);
  // This row holds three controls, which the helper above cannot place, so it advances row itself.
  grid->addWidget(
      FormLabel(pnl, "lblTagValueDateTime", "Значение тега дата и время:", dtPickerDate), row, 0);
  grid->addLayout(stamp, row++, 1);
  line("lblTagValueFVLN", "Значение тега FVLN:", edtTagVAlueFVLN);
  line("lblTagValueBin", "Значение тега BIN:", edtTagValueBin);
  line("lblTagValueLength", "Длина значеня тега, байт:", edtTagValueLength);
  line("lblTagDescription", "Описание:", edtTagDescription);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnFNGetTagDescription);
  auto* send = new QHBoxLayout;
  send->addStretch();
  send->addWidget(btnFNSendTag);
  send->addWidget(btnSendTagOperation);
  auto* content = new QVBoxLayout(pnl);
  content->addLayout(grid);
  content->addLayout(buttons);
  content->addSpacing(8);
  content->addLayout(send);
  content->addStretch();

  scrlbx = untPageControls::ScrollBox(this, "scrlbx", pnl);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrlbx);

  OnEvent(cbTagType, &QComboBox::currentIndexChanged, this, [this] { UpdateValueControls(); });
  // currentIndexChanged is silent when the user picks the same item again, while activated is not.
  // A real change by the user runs the update twice, which does no harm as it depends on the
  // current type alone.
  OnEvent(cbTagType, &QComboBox::activated, this, [this] { UpdateValueControls(); });
  OnEvent(btnSetCurrent, &QPushButton::clicked, this, [this] { btnSetCurrentClick(); });
  OnEvent(btnFNGetTagDescription, &QPushButton::clicked, this,
          [this] { btnFNGetTagDescriptionClick(); });
  OnEvent(btnFNSendTag, &QPushButton::clicked, this, [this] { btnFNSendTagClick(); });
  OnEvent(btnSendTagOperation, &QPushButton::clicked, this, [this] { btnSendTagOperationClick(); });
  // The first type was selected before the signals were connected, so the starting state has to be
  // set here.
  UpdateValueControls();
}

void TfmFNTag::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  UpdateValueControls();
}

// Gives -1 when nothing is selected, which can happen after a description whose type is not in the
// list.
int TfmFNTag::TagTypeCode() const {
  return cbTagType->currentIndex() < 0 ? -1 : cbTagType->currentData().toInt();
}

// Type 3 enables the BIN value and the length, 11 the FVLN value and the length, 6 both pickers.
// Types 8 and 9, and -1 for no selection, match no condition, so every value control goes off and
// SetTag sends only the number and type.
void TfmFNTag::UpdateValueControls() {
  const int code = TagTypeCode();
  edtTagValueInt->setEnabled(code == 0 || code == 1 || code == 2);
  edtTagValueBin->setEnabled(code == 3 || code == 5);
  edtTagVAlueFVLN->setEnabled(code == 4 || code == 11);
  edtTagValueLength->setEnabled(code == 3 || code == 5 || code == 4 || code == 11);
  dtPickerDate->setEnabled(code == 6);
  dtPickerTime->setEnabled(code == 6);
  edtTagValueStr->setEnabled(code == 7);
}

// Fills the driver's tag properties for the send that follows. It trusts isEnabled(), which in Qt
// is also false when a parent widget is disabled, so the page and its panel must stay enabled
// while this runs.
void TfmFNTag::SetTag() {
  using fntag::Text;
  TDriver& d = Driver();
  d.Set_TagNumber(StrToInt(Text(edtTagNumber)));
  d.Set_TagType(TagTypeCode());
  // Parsing in 64 bits lets the whole unsigned 32-bit range in: 4294967295 becomes -1, which has
  // the same 32 bits. Higher bits are dropped by the cast.
  if (edtTagValueInt->isEnabled())
    d.Set_TagValueInt(static_cast<int32_t>(StrToInt64(Text(edtTagValueInt))));
  if (edtTagValueStr->isEnabled()) d.Set_TagValueStr(Text(edtTagValueStr));
  if (edtTagVAlueFVLN->isEnabled())
    d.Set_TagValueFVLND(
        untTestUtils::StrToNumber(Text(edtTagVAlueFVLN), GetRes("Значение тега FVLN:")));
  // For example, 258 with a length of 2 gives the bytes 02 01.
  if (edtTagValueBin->isEnabled()) {
    // Little-endian in the typed length; a length outside 1..8 gives no bytes.
    const std::string bytes =
        IntToBin(StrToInt64(Text(edtTagValueBin)), StrToInt(Text(edtTagValueLength)));
    d.Set_TagValueBin(untTestUtils::BytesToLineData(bytes));
  }
  // The two pickers are joined into one value by adding the time of day to the day.
  if (dtPickerDate->isEnabled())
    d.Set_TagValueDateTime(untPageControls::DayOf(dtPickerDate) +
                           untPageControls::TimeOf(dtPickerTime));
  // For types 3 and 5 this is the same edit that sized the bytes above, so the length and the data
  // agree.
  if (edtTagValueLength->isEnabled()) d.Set_TagValueLength(StrToInt(Text(edtTagValueLength)));
}

// Only fills the pickers, which works while they are disabled too; the driver gets the values when
// a tag is sent.
void TfmFNTag::btnSetCurrentClick() {
  dtPickerDate->setDate(QDate::currentDate());
  dtPickerTime->setTime(QTime::currentTime());
}

void TfmFNTag::btnFNGetTagDescriptionClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_TagNumber(StrToInt(fntag::Text(edtTagNumber)));
  d.FNGetTagDescription();
  // Type 11 selects index 4. For a code that is not listed findData gives -1, which clears the
  // selection.
  cbTagType->setCurrentIndex(cbTagType->findData(d.Get_TagType()));
  // Covers the case where the index stayed the same and no change signal came.
  UpdateValueControls();
  // Written even when the edit is disabled; SetTag then leaves it out for types without a length.
  edtTagValueLength->setText(QString::number(d.Get_TagValueLength()));
  edtTagDescription->setText(QString::fromStdString(d.Get_TagDescription()));
}

// A refused tag shows in the info panel only.
void TfmFNTag::btnFNSendTagClick() {
  TButtonsOff off(*this);
  // Must come before the send, which takes no arguments and works from the properties set here.
  SetTag();
  Driver().FNSendTag();
}

void TfmFNTag::btnSendTagOperationClick() {
  TButtonsOff off(*this);
  // The preparation is the same as for a plain tag; only the driver call after it ties the tag to
  // an operation.
  SetTag();
  Driver().FNSendTagOperation();
}
