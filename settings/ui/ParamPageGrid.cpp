/*
 * Lays out simple settings pages row by row and converts between driver values and what the
 * controls show. TParamPageGrid puts a grid layout on the page, each adding method fills the row
 * at FRow and moves it on, and End closes the page by giving the spare height to the row after the
 * last. Edits accept free text, and the check comes later, when EditInt reads them. End must
 * follow the last added row, since it measures the finished layout.
 */
#include "settings/ui/ParamPageGrid.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <algorithm>
#include <stdexcept>

#include "foundation/StringUtils.h"
#include "foundation/ui/BaseForm.h"

namespace {

constexpr int kGridEditWidth = 80;
constexpr int kGridMargin = 8;
// Captions longer than this wrap beside their box, so that no page grows
// wider than the dialog for one line of text.
constexpr int kLongCaption = 48;

// Toggles the box when its caption is clicked.
class TCaptionClick : public QObject {
 public:
  // The caption is the parent of this object, so the filter is deleted together with the label it
  // watches.
  TCaptionClick(QLabel* Caption, QCheckBox* Box) : QObject(Caption), FBox(Box) {
    Caption->installEventFilter(this);
  }

 protected:
  // Acts on the left button's release and consumes it. With the box disabled the event passes on
  // untouched, so the caption cannot change a box that the user could not change directly.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton && FBox->isEnabled()) {
      FBox->setFocus(Qt::MouseFocusReason);
      FBox->toggle();
      return true;
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  QCheckBox* FBox;
};

QLabel* GridCaption(QWidget* Page, const char* Text) {
  auto* label = new QLabel(ResText(Text), Page);
  // Wrapping makes the label's height depend on its width, which FitPageSize takes into account.
  label->setWordWrap(true);
  return label;
}

}  // namespace

int32_t EditInt(const QLineEdit* Edit) {
  return StrToInt(Edit->text().toStdString());
}

int32_t EditInt(QLineEdit* Edit, int32_t Min, int32_t Max) {
  const int32_t value = EditInt(Edit);
  if (value >= Min && value <= Max) return value;
  // Focus and selection are set before the throw, so that after the message the user can type over
  // the wrong value at once.
  Edit->setFocus();
  Edit->selectAll();
  throw std::runtime_error(ResText("Неверное значение %1. Допустимые значения: %2..%3")
                               .arg(Edit->text())
                               .arg(Min)
                               .arg(Max)
                               .toStdString());
}

void ShowInt(QLineEdit* Edit, int32_t Value) {
  Edit->setText(QString::number(Value));
}

void ShowBool(QCheckBox* Box, VARIANT_BOOL Value) {
  Box->setChecked(Value != VARIANT_FALSE);
}

VARIANT_BOOL BoxBool(const QCheckBox* Box) {
  return Box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
}

// The width must be settled first, because wrapped captions need more height on a narrower page.
// With Width 300 and a layout minimum of 340, the height is measured at 340.
void FitPageSize(QWidget* Page, int Width) {
  QLayout* layout = Page->layout();
  const int width = std::max(Width, layout->minimumSize().width());
  const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : layout->minimumSize().height();
  Page->setMinimumSize(width, std::max(height, layout->minimumSize().height()));
}

TParamPageGrid::TParamPageGrid(QWidget* Page) : FPage(Page), FGrid(new QGridLayout(Page)) {
  FGrid->setContentsMargins(kGridMargin, kGridMargin, kGridMargin, kGridMargin);
  FGrid->setColumnStretch(0, 1);
}

QLineEdit* TParamPageGrid::Edit(const char* Name, const char* Caption) {
  auto* edit = new QLineEdit(FPage);
  edit->setObjectName(Name);
  edit->setFixedWidth(kGridEditWidth);
  QLabel* label = GridCaption(FPage, Caption);
  label->setBuddy(edit);
  FGrid->addWidget(label, FRow, 0);
  // FRow is advanced with the second widget only, so the caption and the edit stay in the same
  // row.
  FGrid->addWidget(edit, FRow++, 1, Qt::AlignTop);
  return edit;
}

QSpinBox* TParamPageGrid::UpDown(const char* Name, const char* EditName, const char* Caption,
                                 int Min, int Max) {
  auto* box = new QSpinBox(FPage);
  box->setObjectName(Name);
  box->setRange(Min, Max);
  box->setFixedWidth(kGridEditWidth);
  box->findChild<QLineEdit*>()->setObjectName(EditName);
  QLabel* label = GridCaption(FPage, Caption);
  label->setBuddy(box);
  FGrid->addWidget(label, FRow, 0);
  FGrid->addWidget(box, FRow++, 1, Qt::AlignTop);
  return box;
}

QCheckBox* TParamPageGrid::CheckBox(const char* Name, const char* Caption) {
  const QString text = ResText(Caption);
  auto* box = new QCheckBox(FPage);
  box->setObjectName(Name);
  // The translated text is measured, so the same box can be laid out differently in another
  // language. 48 characters still fit the box's own text; 49 go to a separate label.
  if (text.size() <= kLongCaption) {
    box->setText(text);
    FGrid->addWidget(box, FRow++, 0, 1, 2);
    return box;
  }
  // The box has no text of its own in this form, so screen readers need the caption as its
  // accessible name.
  box->setAccessibleName(text);
  QLabel* label = GridCaption(FPage, Caption);
  label->setObjectName(QString::fromUtf8(Name) + "Caption");
  // Not stored, because the label owns it.
  new TCaptionClick(label, box);
  auto* row = new QHBoxLayout();
  row->addWidget(box, 0, Qt::AlignTop);
  row->addWidget(label, 1);
  FGrid->addLayout(row, FRow++, 0, 1, 2);
  return box;
}

void TParamPageGrid::Note(const char* Text) {
  FGrid->addWidget(GridCaption(FPage, Text), FRow++, 0, 1, 2);
}

void TParamPageGrid::Add(QWidget* Widget) {
  FGrid->addWidget(Widget, FRow++, 0, 1, 2);
}

void TParamPageGrid::End(int Width) {
  // FRow is already one past the last row, so the stretch falls on an empty row and the filled
  // ones keep their height.
  FGrid->setRowStretch(FRow, 1);
  FitPageSize(FPage, Width);
}
