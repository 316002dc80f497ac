#pragma once
// The page "Полное состояние": one long text report of everything the device
// tells about itself (long and short status, metrics, every table field by
// field, all cash and operation registers), built while the user watches and
// stoppable; the memo can be saved to a text file.

#include <string>

#include "testapp/untListing.h"
#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;
class TDriver;

class TfmFullStatus : public TPage {
 public:
  explicit TfmFullStatus(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  QPushButton* btnFullEcrStatus;
  QPushButton* btnInterrupt;
  QPushButton* btnSaveToFile;

 private:
  void btnFullEcrStatusClick();
  void btnInterruptClick();
  void btnSaveToFileClick();

  void AddLongStatus(TMemoReport& R, TDriver& D);
  void AddShortStatus(TMemoReport& R, TDriver& D);
  void AddDeviceMetrics(TMemoReport& R, TDriver& D);
  void AddTables(TMemoReport& R, TDriver& D);
  // The dump of one table; the first non-zero result code ends it.
  int AddTable(TMemoReport& R, TDriver& D, int Number);
  void AddCashRegisters(TMemoReport& R, TDriver& D);
  void AddOperationRegisters(TMemoReport& R, TDriver& D);

  TListing FListing;
};
