#pragma once
// The page of the local folder of dated releases: the folder, a check of it
// and an update with the image it found.

#include <memory>
#include <string>

#include "firmware/FirmwareUpdateParams.h"
#include "firmware/ui/fmuUpdateSourcePage.h"

class QLineEdit;
class QPlainTextEdit;

class TfmUpdateParamsLocalFolder : public TfmUpdateSourcePage {
 public:
  explicit TfmUpdateParamsLocalFolder(QWidget* Parent = nullptr);
  ~TfmUpdateParamsLocalFolder() override;

  void UpdatePage() override;
  void UpdateObject() override;

  QLineEdit* edtFolder;
  QPushButton* btnOpenFolder;
  QPlainTextEdit* Memo1;

 protected:
  void CheckForUpdate() override;
  void UpdateFirmware() override;

 private:
  void btnOpenFolderClick();

  std::unique_ptr<TFirmwareUpdateParams> FParams;
  std::string FFileName;
};
