/*
 * Declares a parameter page whose public widgets are filled from the driver by UpdatePage and
 * written back by UpdateObject, so an edit stays in the widgets until then.
 */
#pragma once
// Waiting for the link, reconnection, TLS and idle disconnection.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLineEdit;

class TfmWaitConnectionParams : public TParamPage {
 public:
  explicit TfmWaitConnectionParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QLineEdit* edtConnectionTimeout;
  QCheckBox* chkReconnectPort;
  QLineEdit* edtTCPConnectionTimeout;
  QLineEdit* edtSyncTimeout;
  QLineEdit* edtDelayOnDisconnect;
  QCheckBox* chkUseTLS;
  QCheckBox* chkDisconnectOnIdle;
  QLineEdit* edtDisconnectOnIdleTimeout;
};
