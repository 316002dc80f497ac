#pragma once
// The page "Тестовый чек": one sales receipt with a chosen number of sales
// and text lines under each, an open document cancelled first, the port held
// through the sharing server's lock for the whole receipt.

#include "testapp/untPages.h"

class QPushButton;
class QSpinBox;

class TfmTestReceipt : public TPage {
 public:
  explicit TfmTestReceipt(QWidget* Parent = nullptr);

  QSpinBox* seSaleCount;
  QSpinBox* seLineCount;
  QPushButton* btnTestReceipt;

  // How long a sale or the closing is repeated while the device is still
  // printing.
  int BusyRepeatMs = kBusyRepeatMs;

 private:
  void btnTestReceiptClick();
  void PrintReceipt();
};
