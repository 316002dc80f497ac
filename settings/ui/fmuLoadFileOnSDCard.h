#pragma once
// The service page that copies a loader or firmware file onto the device's
// SD card block by block.

#include <QString>

#include "settings/ui/ParamPage.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfmLoadFileOnSDCard : public TParamPage {
 public:
  explicit TfmLoadFileOnSDCard(QWidget* Parent = nullptr);

  // Sends the file as FileType (0 loader, 1 firmware); every error ends up
  // on the page and in a message box.
  void WriteFile(const QString& FileName, int32_t FileType);

  QPushButton* btnWriteFirmware;
  QPushButton* btnWriteLoader;
  QLabel* lblLoading;
  QProgressBar* Progress;
  QPushButton* btnStop;
  QLabel* lblSuccess;

 private:
  void ChooseAndWrite(int32_t FileType);
  void SendFile(const QString& FileName, int32_t FileType);

  bool FStopFlag = false;
};
