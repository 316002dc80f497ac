#pragma once
// A group of exclusive choices: a framed box of radio buttons, one a line,
// whose checked one is the item index (-1 when none is checked). Stored as
// its index; its buttons are never stored on their own.

#include <QGroupBox>
#include <QString>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* Parent = nullptr);

  // A button at the end; its index is the count before.
  QRadioButton* AddItem(const QString& Caption);
  int Count() const;
  QRadioButton* Item(int Index) const;

  int ItemIndex() const;
  // An index below -1 counts as -1, one past the last item as the last.
  void SetItemIndex(int Index);

 Q_SIGNALS:
  // The item index changed, by the user or by SetItemIndex.
  void ItemIndexChanged(int Index);

 private:
  QButtonGroup* FGroup;
  QVBoxLayout* FLayout;
};
