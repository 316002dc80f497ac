#pragma once
// The dialog that picks the COM port of a device the PPP service is to
// serve, and whether the device gets the service's SOCKS address.

#include <cstdint>

#include "foundation/ui/BaseForm.h"

class QCheckBox;
class QComboBox;
class QPushButton;

class TfmAddPPPDeviceDlg : public TBaseForm {
 public:
  explicit TfmAddPPPDeviceDlg(QWidget* Parent = nullptr);

  QComboBox* cbCOMPort;
  QCheckBox* chkSetupSocks;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  // "COM1" ... "COM255", each carrying its number.
  void FillPortNumbers();
};

// Preselects ComNumber (else COM1); on OK sets ComNumber and SetupSocks and
// answers true, otherwise leaves both as they were.
bool ShowAddPPPDeviceDlg(QWidget* Owner, int32_t& ComNumber, bool& SetupSocks);
