/*
 * Edits the driver's paper feed around the cut, line wrapping and the length of item names. Two
 * check boxes each govern a line count, and UpdateControl greys out the count whose box is clear.
 * It runs after a click and at the end of UpdatePage, so the enabled state follows the boxes in
 * both cases.
 */
#include "settings/ui/fmuCutParams.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "platform/ui/Forms.h"
#include "settings/ui/PageControls.h"

namespace {

// Serves as the upper limit for both feed counts and for the name length. The feed counts start at
// 1, as their check boxes turn the feed off; the name length starts at 0, which means the whole
// name.
constexpr int kMaxCutLineCount = 255;

}  // namespace

TfmCutParams::TfmCutParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmCutParams");
  setWindowTitle(ResText("Печать и отрезка"));

  chkFeedAfterCut =
      PageCheckBox(this, "chkFeedAfterCut", "Проматывать чековую ленту после отрезки");
  udFeedLineCount = PageUpDown(this, "udFeedLineCount", "edtFeedLineCount", 1, kMaxCutLineCount);
  chkFeedBeforeCut =
      PageCheckBox(this, "chkFeedBeforeCut", "Проматывать чековую ленту перед отрезкой");
  udFeedLineCountBeforeCut = PageUpDown(this, "udFeedLineCountBeforeCut",
                                        "edtFeedLineCountBeforeCut", 1, kMaxCutLineCount);
  chkWrapStrings = PageCheckBox(this, "chkWrapStrings",
                                "Переносить строки по ширине печати  в методе PrintString");
  udItemNameLength = PageUpDown(this, "udItemNameLength", "edtItemNameLength", 0, kMaxCutLineCount);

  auto* note = PageLabel(this,
                         "Промотка чековой ленты после отрезки может помешать намотке ленты на "
                         "подмотчик в некоторых моделях, встраиваемых в терминалы.");
  note->setObjectName("lblFeedAfterCutNote");
  note->setWordWrap(true);
  auto* nameLength =
      PageLabel(this, "Кол-во используемых символов наименования товара (0 - использовать целиком)",
                udItemNameLength);
  nameLength->setWordWrap(true);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  // A label uses row as it is and the control beside it advances it, so the pair shares a row. The
  // rows run from 0 to 6, and row ends at 7, an empty row that takes the spare height. A new row
  // must keep this pattern, or widgets will overlap.
  int row = 0;
  grid->addWidget(chkFeedAfterCut, row++, 0, 1, 2);
  grid->addWidget(PageLabel(this, "Количество строк промотки:", udFeedLineCount), row, 0);
  grid->addWidget(udFeedLineCount, row++, 1);
  grid->addWidget(note, row++, 0, 1, 2);
  grid->addWidget(chkFeedBeforeCut, row++, 0, 1, 2);
  grid->addWidget(PageLabel(this, "Количество строк промотки:", udFeedLineCountBeforeCut), row, 0);
  grid->addWidget(udFeedLineCountBeforeCut, row++, 1);
  grid->addWidget(chkWrapStrings, row++, 0, 1, 2);
  grid->addWidget(nameLength, row, 0);
  grid->addWidget(udItemNameLength, row++, 1, Qt::AlignTop);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(0, 1);
  SetPageSize(this, 400, 300);

  using velkor::ui::OnEvent;
  // The clicked signal comes from the user's action and not from setChecked, so loading values
  // does not trigger it.
  for (QCheckBox* box : {chkFeedAfterCut, chkFeedBeforeCut, chkWrapStrings})
    OnEvent(box, &QCheckBox::clicked, this, [this] { UpdateControl(); });
}

// Disabling a spin box leaves its number in place, so ticking the box again brings back the
// earlier count.
void TfmCutParams::UpdateControl() {
  udFeedLineCount->setEnabled(chkFeedAfterCut->isChecked());
  udFeedLineCountBeforeCut->setEnabled(chkFeedBeforeCut->isChecked());
}

void TfmCutParams::UpdatePage() {
  IVelkor49& driver = *Driver();
  ReadBox(driver, &IVelkor49::Get_WrapStrings, chkWrapStrings);
  ReadBox(driver, &IVelkor49::Get_FeedAfterCut, chkFeedAfterCut);
  ReadBox(driver, &IVelkor49::Get_FeedBeforeCut, chkFeedBeforeCut);
  ReadUpDown(driver, &IVelkor49::Get_FeedLineCount, udFeedLineCount);
  ReadUpDown(driver, &IVelkor49::Get_FeedLineCountBeforeCut, udFeedLineCountBeforeCut);
  ReadUpDown(driver, &IVelkor49::Get_ItemNameLength, udItemNameLength);
  // Has to come after the boxes are loaded, since it reads their new state and no signal calls it
  // for them.
  UpdateControl();
}

// Writes both counts even when their box is clear: with the feed after the cut off and 5 in its
// field, the driver still gets 5 and can show it next time.
void TfmCutParams::UpdateObject() {
  IVelkor49& driver = *Driver();
  WriteBox(driver, &IVelkor49::Set_FeedAfterCut, chkFeedAfterCut);
  WriteUpDown(driver, &IVelkor49::Set_FeedLineCount, udFeedLineCount);
  WriteBox(driver, &IVelkor49::Set_FeedBeforeCut, chkFeedBeforeCut);
  WriteUpDown(driver, &IVelkor49::Set_FeedLineCountBeforeCut, udFeedLineCountBeforeCut);
  WriteBox(driver, &IVelkor49::Set_WrapStrings, chkWrapStrings);
  WriteUpDown(driver, &IVelkor49::Set_ItemNameLength, udItemNameLength);
}
