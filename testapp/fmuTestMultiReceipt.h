#pragma once
// The page "Тестовые чеки": unattended series of fiscal receipts through the
// FN commands, over a number of shifts, each with a number of receipts of a
// number of items. Every value of a receipt or an item is fixed, random or
// cycled through a range, so that long runs cover many combinations.

#include <QString>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "foundation/DriverTypes.h"
#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDriver;

// How a value of the series is chosen: the value shown, a random one, or
// cycled up to the value shown over the receipts of a shift.
enum TApplyType { atExact = 0, atRandom = 1, atCycle = 2 };

// The run's parameters, frozen from the controls at its start.
struct TTestReceiptParams {
  int ReceiptType = 1;  // 1 sale … 4 return of a purchase
  int Department = 0;
  int DepartmentApplyType = atExact;
  double Quantity = 1;
  bool RandomQuantity = false;
  Currency Price = 0;
  bool RandomPrice = false;
  int OperationCount = 1;
  bool RandomOperationCount = false;
  int ReceiptCount = 1;
  bool RandomReceiptCount = false;
  bool CloseDay = false;
  int DayCount = 1;
  bool UnlimitedDayCount = false;
  int PaymentApplyType = atExact;
  int PaymentType = 1;  // 1 … 16
  uint8_t SNO = 1;      // one bit
  int SNOApplyType = atExact;
  std::string PositionName;
  bool PositionAddNumber = true;
  int Tax = 1;  // 1 … 6
  int TaxApplyType = atExact;
  int ReceiptTypeApplyType = atExact;
  int ItemType = 1;  // 1 … 7
  int ItemSign = 1;  // the code of the entry
  int ItemTypeApplyType = atExact;
  int ItemSignApplyType = atExact;
};

struct TReceiptTestState {
  int DayCount = 0;  // shifts completed
  int RecCount = 0;  // receipts completed in the whole run
  TDateTime StartTime = 0;
};

class TfmTestMultiReceipt : public TPage {
 public:
  explicit TfmTestMultiReceipt(QWidget* Parent = nullptr);

  QGroupBox* gbParams;
  QComboBox* cbReceiptType;
  QComboBox* cbReceipTypeApplyType;
  QComboBox* cbDepartment;
  QComboBox* cbDepartmentApplyType;
  QLineEdit* edtQuantity;
  QCheckBox* chbRandomQuantity;
  QLineEdit* edtPrice;
  QCheckBox* chbRandomPrice;
  QSpinBox* seOperationCount;
  QCheckBox* chbRandomOperationCount;
  QSpinBox* seReceiptCount;
  QCheckBox* chbRandomReceiptCount;
  QCheckBox* chbCloseDay;
  QSpinBox* seDayCount;
  QCheckBox* chbUnlimitedDayCount;
  QCheckBox* chkGetExchangeStatus;
  QComboBox* cbSNO;
  QComboBox* cbSNOApplyType;
  QComboBox* cbPaymentType;
  QComboBox* cbPaymentApplyType;
  QLineEdit* edtPositionName;
  QCheckBox* chkPositionAddNumber;
  QComboBox* cbTax;
  QComboBox* cbTaxApplyType;
  QComboBox* cbItemType;
  QComboBox* cbItemTypeApplyType;
  QComboBox* cbItemSign;
  QComboBox* cbItemSignApplyType;
  QLineEdit* edtDayCount;
  QLineEdit* edtRecCount;
  QLineEdit* edtTimeLeft;
  QPushButton* btnStart;
  QPushButton* btnStop;

  // The random values of a run come from this seed when it is set, else
  // from the clock at the start.
  std::optional<uint32_t> Seed;
  // How long a call is repeated while the device answers that it is busy.
  int BusyRepeatMs = kBusyRepeatMs;

  const TReceiptTestState& State() const { return FState; }
  const TTestReceiptParams& Params() const { return FParams; }

  void UpdatePage() override;

 private:
  void btnStartClick();
  void Run();
  // The end of every run: buttons back, "Прервать" off, the port unlocked.
  void EndRun();
  void ReadParams();
  void RunShift(TDriver& D);
  void RunReceipt(TDriver& D, int R, int T);
  void RunOperation(TDriver& D, int K, int R, int T);
  void UpdateProgress();
  void UpdateEnabled();
  // A call repeated while it answers Busy, within the page's bound and
  // not past a stop request.
  int Repeat(int (TDriver::*Call)(), TDriver& D, int Busy);

  // Values of the series.
  double Uniform();
  int Random(int M);
  int ChooseReceiptType(int R);
  int ChooseDepartment(int R);
  int ChooseTax(int R);
  int ChooseItemType(int R);
  int ChooseItemSign(int R);
  int ChooseTaxType(int R);
  int ChoosePayment(int R);

  bool FStopFlag = false;
  TReceiptTestState FState;
  TTestReceiptParams FParams;
  int FCurrentDocumentNumber = 0;
  std::mt19937 FRandom;
};
