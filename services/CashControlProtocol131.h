#pragma once
// Cash Control 1.31: receipts, cash movements and printed lines as event
// frames, rebuilt from the device commands that pass the exporter.

#include <string>
#include <vector>

#include "services/CashProtocol.h"

class TCashFrame_1_31 {
 public:
  // The frame of EventID; "Неизвестный тип кадра" for a kind it lacks.
  std::string ParamsToFrame();
  // Reads a received frame into the values.
  void FrameToParams(const std::string& Frame);

  TCashControlFrame FFrame;
  double Summ = 0;
  std::string UModel;
  std::string Serial;
  double PaySumm = 0;
  std::string BarCode;
  std::string CardType;
  std::string GoodsItem;
  std::string CardNumber;
  Currency Price = 0;
  int32_t PayType = 0;
  double Quantity = 0;
  int32_t GoodsPosID = 0;
  Currency RecSumm = 0;
  Currency GoodsSumm = 0;
  Currency DiscSumm = 0;
  double ChangeSumm = 0;
  std::string ProtocolID;
  int32_t OperatorType = 0;
  int32_t ResultCode = 0;
  std::string RetailerName;
  std::string OperatorName;
  std::string DocumentType;
  std::string Manufactured;
  std::string DocumentNumber;
  int32_t CashRegisterMode = 0;
  TDateTime ECRDateTime = 0;
  int32_t OperatorNumber = 0;
  int32_t EventID = 0;
  std::string StringForPrinting;

 private:
  void ParamsToHeader(int32_t Kind);
  void FrameToHeader();
};

class TCashControlProtocol_1_31 : public TCashReceiptProtocol {
 public:
  explicit TCashControlProtocol_1_31(TFiscalPrinter& ADriver) : TCashReceiptProtocol(ADriver) {}
  static std::string GetName() { return "Cash Control 1.31"; }

  void AfterCommand(int32_t Code) override;
  void BeforeCommand(int32_t Code) override;
  bool TouchesDriver(bool Before, int32_t Code) const override;

 private:
  // Announces a change of operator first (1003 for the old one, 1001).
  void SendFrame(int32_t Kind);
  void QueueFrame(int32_t Kind);
  void NewDocument() override;
  void PrintLine();
  void AddItem();
  void CloseReceipt();
  void Payment(int32_t Type, double Amount, double Change);

  std::string FUModel;
  std::string FSerialNumber;
  TCashFrame_1_31 FFrame;
};
