#pragma once
// How the device is connected (serial port or TCP), and the system
// administrator's password the wizard works with.

#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;
class QListWidget;

class TfmSelectPortType : public TWizardPage {
 public:
  explicit TfmSelectPortType(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QListWidget* listBox = nullptr;
  QLabel* lbl1 = nullptr;
  QLineEdit* edtSysAdminPassword = nullptr;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
};
