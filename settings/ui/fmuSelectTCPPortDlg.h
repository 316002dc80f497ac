#pragma once
// The choice of a TCP port the device's one-byte port code can carry.

#include "foundation/ui/BaseForm.h"

class QListWidget;
class QPushButton;

class TfmSelectTCPPortDlg : public TBaseForm {
 public:
  explicit TfmSelectTCPPortDlg(QWidget* Parent = nullptr);

  int PortNumber() const { return FPortNumber; }

  QListWidget* lstPorts;
  // Named the other way round from their captions: "ОК" closes with OK and
  // "Отмена" with Cancel.
  QPushButton* btnCancel;
  QPushButton* btnOk;

 private:
  void FillPortNumbers();
  // The selected line's port, and the dialog closes with OK; nothing without
  // a selection.
  void Select();

  int FPortNumber = 0;
};

// True, with the chosen port in Port, when the user took one; otherwise Port
// stays as it was.
bool ShowSelectTCPPortDlg(int& Port);
