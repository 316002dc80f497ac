#pragma once
// The page "SD-карта / Flash": a loader or firmware file copied onto the
// device's SD card block by block, with a progress bar and a stop button,
// and the card formatted.

#include <cstdint>
#include <string>

#include "testapp/untPages.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfmSDCard : public TPage {
 public:
  explicit TfmSDCard(QWidget* Parent = nullptr);

  QPushButton* btnWriteLoader;
  QPushButton* btnWriteFirmware;
  QPushButton* btnStop;
  QProgressBar* Progress;
  QLabel* lblLoading;
  QLabel* lblSuccess;
  QPushButton* btnFormatSDCard;

  // The upload of one file, as the buttons run it once a file is chosen.
  void WriteFileToSDCard(const std::string& FileName, int32_t FileType);

 private:
  void ChooseAndWrite(int32_t FileType);
  void SendFile(const std::string& FileName, int32_t FileType);
  void btnFormatSDCardClick();

  bool FStopFlag = false;
};
