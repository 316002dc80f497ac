#pragma once
// The page "Теги ОФД": one fiscal-data tag of any type typed in by number,
// type and value and sent into the open document or bound to its last item,
// and a tag's description looked up in the driver's tag dictionary.

#include "testapp/untPages.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimeEdit;
class TWheelScrollBox;

class TfmFNTag : public TPage {
 public:
  explicit TfmFNTag(QWidget* Parent = nullptr);

  // The type code of the selected list entry; -1 when none is selected.
  int TagTypeCode() const;
  // Enables the value controls the selected type has.
  void UpdateValueControls();

  TWheelScrollBox* scrlbx;
  QLineEdit* edtTagNumber;
  QComboBox* cbTagType;
  QLineEdit* edtTagValueInt;
  QLineEdit* edtTagValueStr;
  QDateEdit* dtPickerDate;
  QTimeEdit* dtPickerTime;
  QPushButton* btnSetCurrent;
  QLineEdit* edtTagVAlueFVLN;
  QLineEdit* edtTagValueBin;
  QLineEdit* edtTagValueLength;
  QLineEdit* edtTagDescription;
  QPushButton* btnFNGetTagDescription;
  QPushButton* btnFNSendTag;
  QPushButton* btnSendTagOperation;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // The driver's tag properties from the controls whose type uses them.
  void SetTag();
  void btnSetCurrentClick();
  void btnFNGetTagDescriptionClick();
  void btnFNSendTagClick();
  void btnSendTagOperationClick();
};
