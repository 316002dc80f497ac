#pragma once
// Cash Control 2.11: like 1.31, with cashier login and logout frames, the
// command's result in every frame, the Z report, and the device's identity
// taken from the status commands that pass the exporter.

#include <string>
#include <utility>
#include <vector>

#include "services/CashFrame211.h"
#include "services/CashProtocol.h"

class TCashControlProtocol211 : public TCashReceiptProtocol {
 public:
  explicit TCashControlProtocol211(TFiscalPrinter& ADriver) : TCashReceiptProtocol(ADriver) {}
  static std::string GetName() { return "Cash Control 2.11"; }

  void AfterCommand(int32_t Code) override;
  // Asks the subtotal of a receipt about to close, while it is still open.
  void BeforeCommand(int32_t Code) override;
  bool TouchesDriver(bool Before, int32_t Code) const override;
  bool DayOpened() const { return FDayOpened; }

 private:
  // Filled in the order the fields go out: the fetches of the identity
  // can send device commands, and the cashier can queue a login first.
  TCashHeaderRec Header(bool CheckOperator = true);
  // The header, then the document type of the mode last seen.
  template <class R>
  R DocRecord();
  // The receipt tally's amounts.
  template <class R>
  void SetTally(R& Rec) const;
  void Queue(std::string Frame) { FPackets.push_back(std::move(Frame)); }
  int32_t GetOperatorNumber();
  std::string ModelID();
  std::string CashRegisterID();
  std::string FiscalDeviceID();
  int32_t ShiftNumber();
  void SendDocFrame(std::string (TCashFrame211::*Encode)(const TCashDocRec&));
  void SendDiscountFrame();
  void NewDocument() override;
  void PrintLine();
  void AddItem(bool Added);
  void CloseReceipt();
  void SendCashFrame(std::string (TCashFrame211::*Encode)(const TCashAmountRec&));

  std::string FModelID;
  int32_t FECRMode = 0;
  bool FDayOpened = false;
  int32_t FDayNumber = 0;
  std::string FCashRegisterID;
  std::string FFiscalDeviceID;
  TCashFrame211 FFrame;
  // The subtotal asked before the closing command.
  double FCloseTotal = 0;
};
