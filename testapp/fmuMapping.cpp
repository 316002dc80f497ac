/*
 * Shows and changes one enumerated table field of the device through a group of radio buttons
 * whose ids are the values of that field. Both handlers first ask MappingField which field number
 * to use, then set table, row and field on the driver and run one table command. The read handler
 * unchecks the choices before it talks to the device, so a read that raises leaves none of them
 * checked and no older mode on show.
 */
#include "testapp/fmuMapping.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cstdint>
#include <stdexcept>

#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

namespace {

using velkor::ui::OnEvent;

constexpr int kTable = 17;
constexpr int kRow = 1;
constexpr int kField = 64;
constexpr int kOldField = 50;
// The highest mode; an older field that cannot hold it has no mapping.
constexpr uint32_t kLastMode = 5;

}  // namespace

TfmMapping::TfmMapping(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmMapping");
  setWindowTitle(ResText("Маппинг"));

  // The choices show the device's field: never stored, never restored.
  auto* modes = new QWidget(this);
  modes->setObjectName("pnlModes");
  velkor::ui::SetTag(modes, kNotStoredTag);
  auto* list = new QVBoxLayout(modes);
  list->setContentsMargins(0, 0, 0, 0);
  FGroup = new QButtonGroup(this);
  struct TMode {
    // A reference to the page's own pointer, so that the loop below fills the member itself and
    // not a copy.
    QRadioButton*& Button;
    const char* Name;
    const char* Caption;
  };
  // The order of the rows is the encoding: the loop numbers the buttons from 0, so "rbMapping_N_5"
  // gets id 3 and "rbMapping_N_20" gets id 5, which must stay equal to kLastMode. A row moved or
  // put in between changes the value that is written to the device.
  const TMode rows[] = {
      {rbMappingDisabled, "rbMappingDisabled", "Маппинг отключен"},
      {rbMapping_20_5, "rbMapping_20_5", "Формировать позиции вместо \"НДС 20%\" по \"НДС 5%\""},
      {rbMapping_20_7, "rbMapping_20_7", "Формировать позиции вместо \"НДС 20%\" по \"НДС 7%\""},
      {rbMapping_N_5, "rbMapping_N_5", "Формировать позиции вместо \"БЕЗ НДС\" по \"НДС 5%\""},
      {rbMapping_N_7, "rbMapping_N_7", "Формировать позиции вместо \"БЕЗ НДС\" по \"НДС 7%\""},
      {rbMapping_N_20, "rbMapping_N_20", "Формировать позиции вместо \"БЕЗ НДС\" по \"НДС 20%\""},
  };
  int value = 0;
  for (const TMode& m : rows) {
    m.Button = new QRadioButton(ResText(m.Caption), modes);
    m.Button->setObjectName(m.Name);
    FGroup->addButton(m.Button, value++);
    list->addWidget(m.Button, 0, Qt::AlignLeft);
  }
  list->addStretch();

  btnRead = FormButton(this, "btnRead", "Прочитать");
  btnWrite = FormButton(this, "btnWrite", "Записать");
  OnEvent(btnRead, &QPushButton::clicked, this, [this] { btnReadClick(); });
  OnEvent(btnWrite, &QPushButton::clicked, this, [this] { btnWriteClick(); });
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnRead);
  buttons->addWidget(btnWrite);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(modes, 1);
  layout->addLayout(buttons);
}

// Leaves the group without a choice, so that checkedId() gives -1 until a button is checked again;
// btnWriteClick tests for that.
void TfmMapping::UncheckAll() {
  // An exclusive group keeps one button checked.
  FGroup->setExclusive(false);
  for (QAbstractButton* b : FGroup->buttons()) {
    const QSignalBlocker blocker(b);
    b->setChecked(false);
  }
  FGroup->setExclusive(true);
}

// Finds the field by asking the device for the structure of each candidate. Zero for the newer
// field settles it, a negative result goes to Check, and a positive one counts as "no such field"
// and leads on to the older field. That one is taken only when its maximum reaches kLastMode: a
// maximum of 3 raises, a maximum of 5 is accepted.
int TfmMapping::MappingField() {
  TDriver& d = Driver();
  d.Set_TableNumber(kTable);
  d.Set_FieldNumber(kField);
  int r = d.GetFieldStruct();
  if (r == 0) return kField;
  if (r < 0) Check(r);
  d.Set_FieldNumber(kOldField);
  r = d.GetFieldStruct();
  if (r < 0) Check(r);
  if (r == 0 && static_cast<uint32_t>(d.Get_MAXValueOfField()) >= kLastMode) return kOldField;
  throw std::runtime_error(GetRes("Ошибка.") + "\r\n" + GetRes("Прошивка не поддерживает маппинг"));
}

void TfmMapping::btnReadClick() {
  TButtonsOff off(*this);
  UncheckAll();
  const int field = MappingField();
  TDriver& d = Driver();
  // Table and field are set anew because MappingField has left the driver on the field it probed
  // last.
  d.Set_TableNumber(kTable);
  d.Set_RowNumber(kRow);
  d.Set_FieldNumber(field);
  Check(d.ReadTable());
  // A value without a button gives null here, and the choices then stay unchecked.
  if (QAbstractButton* b = FGroup->button(d.Get_ValueOfFieldInteger())) {
    const QSignalBlocker blocker(b);
    b->setChecked(true);
  }
}

void TfmMapping::btnWriteClick() {
  TButtonsOff off(*this);
  const int field = MappingField();
  TDriver& d = Driver();
  // None checked: the driver keeps the value it holds.
  if (FGroup->checkedId() >= 0) d.Set_ValueOfFieldInteger(FGroup->checkedId());
  d.Set_TableNumber(kTable);
  d.Set_RowNumber(kRow);
  d.Set_FieldNumber(field);
  Check(d.WriteTable());
}
