#pragma once
// The dialog "Коды причин изменения сведений о ККТ": the extended reason
// codes of a re-registration ticked as a bit mask. One instance lives from
// the program's start to its end; its boxes are kept between runs.

#include <QScrollArea>
#include <cstdint>
#include <vector>

#include "foundation/ui/BaseForm.h"

class QCheckBox;
class QPushButton;
class QWheelEvent;

// The dialog's scroll box: the wheel moves a bar by the whole delta, the
// horizontal one with Shift held.
class TReasonCodesScrollBox : public QScrollArea {
 public:
  explicit TReasonCodesScrollBox(QWidget* Parent = nullptr) : QScrollArea(Parent) {}
  // The bar's position minus the delta.
  void Scroll(const QWheelEvent& Event);

 protected:
  void wheelEvent(QWheelEvent* Event) override;
};

class TfmReasonCodes : public TBaseForm {
 public:
  // Its boxes restored from the stored settings.
  explicit TfmReasonCodes(QWidget* Parent = nullptr);
  // Its boxes stored.
  ~TfmReasonCodes() override;

  // The box of every bit 0 to 31 that has one ticked as that bit of Value.
  void SetCode(uint32_t Value);
  // The bits of the ticked boxes.
  uint32_t GetCode() const;

  TReasonCodesScrollBox* scrlbx;
  std::vector<QCheckBox*> Boxes;  // chk0 … chk22, each with its bit in its tag
  QPushButton* btnOK;

 protected:
  void showEvent(QShowEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void LoadBoxes();
  void SaveBoxes();
};

// The program's one dialog: made at its start, freed (and saved) at its end.
void CreateReasonCodes();
void FreeReasonCodes();
// Made on first use when the start did not make it.
TfmReasonCodes& ReasonCodes();
