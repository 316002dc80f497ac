#pragma once
// The page of the HTTP update server: its check URL, the stored status URL
// shown only, a check against the URL as typed and an update from it.

#include <memory>
#include <string>

#include "firmware/FirmwareUpdateParams.h"
#include "firmware/ui/fmuUpdateSourcePage.h"

class QCheckBox;
class QLineEdit;

class TfmUpdateParamsServer : public TfmUpdateSourcePage {
 public:
  explicit TfmUpdateParamsServer(QWidget* Parent = nullptr);
  ~TfmUpdateParamsServer() override;

  void UpdatePage() override;
  void UpdateObject() override;

  QLineEdit* edtServerUrl;
  QLineEdit* edtSendStatus;
  // Hidden: saving writes the stored flag back as it was.
  QCheckBox* chkSendStatus;

 protected:
  void CheckForUpdate() override;
  void UpdateFirmware() override;

 private:
  std::unique_ptr<TFirmwareUpdateParams> FParams;
  std::string FUrl;
  std::string FUrlOld;
};
