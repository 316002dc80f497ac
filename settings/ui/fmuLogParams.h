#pragma once
// The log page: whether the driver writes its log, the file, its size and
// count limits, and the folder of the file (one of the system's, a check that
// it can be written, the file manager on it).

#include <string>

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmLogParams : public TParamPage {
 public:
  explicit TfmLogParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  // Written to the driver at once.
  void SetDefaults() override;
  void UpdateObject() override;

  // The edit := Folder/Korvath/Logs/ and the edit's file name ("Ostvel.log"
  // when it has none).
  void ApplyPath(const std::string& Folder);

  QCheckBox* chbComLog;
  QLineEdit* edtLogFileName;
  QPushButton* btnLogFileName;
  QSpinBox* udMaxFileSize;
  QSpinBox* udMaxFileCount;
  QPushButton* btnUseCommonAppData;
  QPushButton* btnUseTemp;
  QPushButton* btnUseDefault;
  QPushButton* btnCheckLog;
  QPushButton* btnOpenFolder;

 private:
  void btnLogFileNameClick();
  void btnCheckLogClick();
  void btnOpenFolderClick();
  // The folder part of the edit's text, with its trailing '/'.
  std::string LogFolder() const;
};
