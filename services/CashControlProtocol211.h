#pragma once
// Cash Control 2.11: like 1.31, with cashier login and logout frames, the
// command's result in every frame, the Z report, and the device's identity
// taken from the status commands that pass the exporter.

#include <string>
#include <vector>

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
  struct TFrameText {
    TCashControlFrame Frame;
    int32_t ErrorCode = 0;
  };
  TFrameText Header(int32_t Kind, bool CheckOperator = true);
  void Send(TFrameText& F);
  int32_t GetOperatorNumber();
  std::string ModelID();
  std::string CashRegisterID();
  std::string FiscalDeviceID();
  int32_t ShiftNumber();
  void AddDocFields(TFrameText& F);
  void SendDocFrame(int32_t Kind);
  void SendAmountFrame(int32_t Kind);
  void SendDiscountFrame();
  void NewDocument() override;
  void PrintLine();
  void AddItem(int32_t Kind);
  void CloseReceipt();
  void SendCashFrame(int32_t Kind);

  std::string FModelID;
  int32_t FECRMode = 0;
  bool FDayOpened = false;
  int32_t FDayNumber = 0;
  std::string FCashRegisterID;
  std::string FFiscalDeviceID;
  // The subtotal asked before the closing command.
  double FCloseTotal = 0;
};
