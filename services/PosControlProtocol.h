#pragma once
// Pos Control: the receipt's text as the device prints it, one packet a
// line, rebuilt from the device commands that pass the exporter.

#include <string>

#include "services/CashProtocol.h"

class TPosControlProtocol : public TCashProtocol {
 public:
  enum class TDocType { dtSell, dtBuy, dtRetSell, dtretBuy, dtUnknown };

  explicit TPosControlProtocol(TFiscalPrinter& ADriver) : TCashProtocol(ADriver) {}
  static std::string GetName() { return "Pos Control"; }

  void BeforeCommand(int32_t Code) override;
  void AfterCommand(int32_t Code) override;
  int PacketCodePage() const override { return 1251; }

 private:
  int32_t Width();
  // The line in CP1251, its last W characters when longer.
  void AddLine(const std::string& Text);
  void AddPair(const std::string& Left, const std::string& Right);
  std::string TaxData();
  int32_t ReadOperationRegister(int32_t Number);
  void PrintStamp();
  void OpenReceipt(TDocType Type);
  void PrintItem(TDocType Type);
  void CashDocument(const std::string& Title);
  void CloseCheck();

  bool FReceiptOpened = false;
  double FRecSumm = 0;
  int32_t FDocNumber = 0;
};
