#pragma once
// The page of a local Quenda update server: its host and port.

#include <memory>

#include "firmware/FirmwareUpdateParams.h"
#include "firmware/ui/fmuUpdateSourcePage.h"

class QLineEdit;

class TfmUpdateParamsLocalQuenda : public TfmUpdateSourcePage {
 public:
  explicit TfmUpdateParamsLocalQuenda(QWidget* Parent = nullptr);
  ~TfmUpdateParamsLocalQuenda() override;

  void UpdatePage() override;
  // A port that is no decimal integer raises EConvertError before anything
  // is written.
  void UpdateObject() override;

  QLineEdit* edtLocalQuendaAddress;
  QLineEdit* edtLocalQuendaPort;

 protected:
  void CheckForUpdate() override;

 private:
  std::unique_ptr<TFirmwareUpdateParams> FParams;
};
