#pragma once
// The page "Архив ФН": the FN's documents read one by one and saved by the
// driver to a file, either a range of them (the archive for the marking
// operator, binary or text) or all of them (the reading report), with a
// progress bar and a stop button; and the FN's notifications about sold
// marked goods saved to the notification archive, then confirmed to the FN.

#include <string>

#include "testapp/untPages.h"

class TFNNotificationArchive;

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The percent shown after Done of Total steps, halves to the even neighbour.
int ArchivePercent(int Done, int Total);
// A file name proposed from the device's data: only [0-9A-Za-z_-] kept.
std::string SafeFileNamePart(const std::string& Text);
// "Arc_<serial, 16 digits>_<first>_<last>", the serial read as a 64-bit
// integer (EConvertError when it is none).
std::string ArchiveFileName(const std::string& Serial, int First, int Last);

class TfmFNArchive : public TPage {
 public:
  explicit TfmFNArchive(QWidget* Parent = nullptr);

  // "Прервать" stays off when the buttons come back: only an export running
  // turns it on.
  void EnableButtons(bool Value) override;

  QSpinBox* seFirstDocumentNumber;
  QSpinBox* seLastDocumentNumber;
  QCheckBox* chkIncludeMarkingOnly;
  QPushButton* btnReadFNArchive;
  QPushButton* btnReadLastDoc;
  QPushButton* btnReadFNArchive2;
  QProgressBar* Progress;
  QLabel* lblPercent;
  QPushButton* btnStop;
  QCheckBox* chkDownloadAll;
  QLineEdit* edtFirstNotification;
  QLineEdit* edtNotificationCount;
  QPushButton* btnSaveNotifications;
  QPushButton* btnGetNotificationCount;

 private:
  void btnReadFNArchiveClick();
  void btnReadLastDocClick();
  void btnReadFNArchive2Click();
  void btnGetNotificationCountClick();
  void btnSaveNotificationsClick();
  void chkDownloadAllClick();
  // Reads the notifications wanted into Archive; a CRC error ends the
  // action with its message.
  void ReadNotifications(TFNNotificationArchive& Archive, int First, int Count, bool All);
  // One more step of the notification export.
  void StepProgress();
  // Runs Action with the buttons and the other pages off, and puts the
  // buttons back and "Прервать" off however it ends.
  template <class F>
  void Export(F Action);
  void ShowPercent(int Done, int Total);
  // A finished job: the bar full, "100%".
  void ShowDone();
  void FileSaved();

  bool FStopFlag = false;
};
