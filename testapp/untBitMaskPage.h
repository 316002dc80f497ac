#pragma once
// A page of one bit-mask field of the device tables: a check box for each
// bit it shows (its Tag is the bit), the field's value in a read-only edit,
// read and written as a whole.

#include <QList>
#include <cstdint>

#include "testapp/untPages.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class TBitMaskPage : public TPage {
 public:
  TBitMaskPage(QWidget* Parent, int ATable, int ARow, int AField);

  QLineEdit* edtValue;
  QPushButton* btnReadValue;
  QPushButton* btnWriteValue;

  // The sum of 2 to the power of Tag (modulo 32) over the checked boxes.
  uint32_t BoxesValue() const;
  // The edit shows Value; each box shows its bit, the click handler left out.
  void SetValue(uint32_t Value);

 protected:
  // The edit's label, the buttons and the frame of the boxes; call once the
  // page has its name.
  void CreateControls(const char* ValueCaption);
  QCheckBox* AddBox(const char* Name, int Bit, const char* Caption, const char* Hint);

 private:
  void btnReadValueClick();
  void btnWriteValueClick();
  void BoxClick();

  const int FTable, FRow, FField;
  QWidget* FBoxes = nullptr;
  QVBoxLayout* FBoxLayout = nullptr;
  QList<QCheckBox*> FBoxList;
};
