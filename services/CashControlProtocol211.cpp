#include "services/CashControlProtocol211.h"

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"

namespace {

constexpr int32_t kVersion = 211;
constexpr int32_t kCurrencyCode = 810;

}  // namespace

std::string TCashControlProtocol211::ModelID() {
  if (FModelID.empty()) {
    // The hook of the metrics command fills it.
    if (FDriver.GetDeviceMetrics() == 0 && FModelID.empty())
      FModelID = std::to_string(FDriver.FUModel);
  }
  return FModelID;
}

std::string TCashControlProtocol211::CashRegisterID() {
  if (FCashRegisterID.empty()) FDriver.GetECRStatus();
  return FCashRegisterID;
}

std::string TCashControlProtocol211::FiscalDeviceID() {
  if (FFiscalDeviceID.empty()) FDriver.GetECRStatus();
  return FFiscalDeviceID;
}

int32_t TCashControlProtocol211::ShiftNumber() {
  if (FDayNumber == 0) FDriver.GetECRStatus();
  return FDayNumber;
}

int32_t TCashControlProtocol211::GetOperatorNumber() {
  const int32_t number = FDriver.OperatorNumber;
  if (number != FOperatorNumber) {
    if (FOperatorNumber != 0) {
      TFrameText logout = Header(1003, false);
      Send(logout);
    }
    FOperatorNumber = number;
    TFrameText login = Header(1001, false);
    Send(login);
  }
  return FOperatorNumber;
}

TCashControlProtocol211::TFrameText TCashControlProtocol211::Header(int32_t Kind,
                                                                    bool CheckOperator) {
  TFrameText f;
  f.Frame.Add("#CREP");
  f.Frame.AddInt(kVersion);
  f.Frame.AddInt(Kind);
  f.Frame.AddStr("Korvath");
  f.Frame.Add(ModelID());
  f.Frame.Add("");
  f.Frame.Add(CashRegisterID());
  f.Frame.AddDate(GetDateTime());
  const int32_t cashier = CheckOperator ? GetOperatorNumber() : FOperatorNumber;
  f.Frame.AddInt(cashier);
  f.Frame.Add(GetOperatorName());
  f.Frame.AddInt(cashier == 29 || cashier == 30 ? 99 : 1);
  f.ErrorCode = FDriver.ResultCode;
  return f;
}

void TCashControlProtocol211::Send(TFrameText& F) {
  F.Frame.AddInt(F.ErrorCode);
  FPackets.push_back(F.Frame.Encode());
}

void TCashControlProtocol211::AddDocFields(TFrameText& F) {
  F.Frame.AddInt(CashDocumentType(static_cast<uint8_t>((FECRMode >> 4) & 0x0F)));
  F.Frame.Add("");  // DocumentID
  F.Frame.Add("");  // FODocumentNumber
}

// 2000 and 2001.
void TCashControlProtocol211::SendDocFrame(int32_t Kind) {
  TFrameText f = Header(Kind);
  AddDocFields(f);
  f.Frame.Add(FiscalDeviceID());
  f.Frame.AddInt(ShiftNumber());
  f.Frame.Add("");  // ExtraInfo
  Send(f);
}

// 2018 and 2022: the tally's amounts.
void TCashControlProtocol211::SendAmountFrame(int32_t Kind) {
  TFrameText f = Header(Kind);
  AddDocFields(f);
  f.Frame.AddInt(kCurrencyCode);
  f.Frame.AddSumm(FReceipt.Total);
  f.Frame.AddSumm(FReceipt.DiscountAmount);
  Send(f);
}

void TCashControlProtocol211::NewDocument() {
  StartDocumentClock();
  SendDocFrame(2000);
}

// 2027: the tally after a discount or charge.
void TCashControlProtocol211::SendDiscountFrame() {
  TFrameText f = Header(2027);
  AddDocFields(f);
  f.Frame.AddInt(kCurrencyCode);
  f.Frame.AddSumm(FReceipt.Total);
  f.Frame.AddInt(0);  // CardType
  f.Frame.Add("");    // CardNumber
  f.Frame.AddSumm(FReceipt.DiscountAmount);
  Send(f);
}

void TCashControlProtocol211::PrintLine() {
  KeepPrintedLine();
  TCashControlFrame f;
  f.Add("#CREP");
  f.AddInt(kVersion);
  f.AddInt(9001);
  f.AddStr("Korvath");
  f.Add(ModelID());
  f.Add("");
  f.Add(CashRegisterID());
  f.AddDate(GetDateTime());
  f.Add(FDriver.StringForPrinting);
  f.AddInt(FDriver.ResultCode);
  FPackets.push_back(f.Encode());
}

// 2002 (item added) and 2006 (item cancelled, without the price).
void TCashControlProtocol211::AddItem(int32_t Kind) {
  const bool added = Kind == 2002;
  const std::string name =
      added ? CashWareName(Params, FReceipt.Opened, FPrintedLines, FDriver.StringForPrinting)
            : FDriver.StringForPrinting;
  OpenReceipt();
  const double price = CashSumm(FDriver, FDriver.Price);
  const double quantity = CashQuantity(FDriver);
  TFrameText f = Header(Kind);
  AddDocFields(f);
  f.Frame.AddInt(-1);  // GoodsPosID
  f.Frame.Add("");     // BarCode
  f.Frame.Add("");     // GoodsItem
  f.Frame.Add(name);
  if (added) f.Frame.AddSumm(price);
  f.Frame.AddQuantity(quantity);
  f.Frame.AddSumm(CashSumm(FDriver, quantity * price));
  f.Frame.AddInt(kCurrencyCode);
  f.Frame.AddSumm(FReceipt.Total);
  if (added) f.Frame.AddInt(0);  // InputKind
  f.Frame.AddInt(0);             // CardType
  f.Frame.Add("");               // CardNumber
  f.Frame.AddSumm(0);            // GoodsPosDiscount
  f.Frame.AddSumm(FReceipt.DiscountAmount);
  Send(f);
  if (added) FPrintedLines.clear();
}

void TCashControlProtocol211::SendCashFrame(int32_t Kind) {
  TFrameText f = Header(Kind);
  AddDocFields(f);
  f.Frame.Add(FiscalDeviceID());
  f.Frame.AddInt(FDriver.DocumentNumber + 1);
  f.Frame.AddInt(1);
  f.Frame.AddInt(kCurrencyCode);
  f.Frame.AddSumm(CurrencyToDouble(FDriver.Summ1));
  Send(f);
  FPrintedLines.clear();
}

void TCashControlProtocol211::CloseReceipt() {
  if (FDriver.ResultCode == 0) {
    const double cash = CurrencyToDouble(FDriver.Summ1);
    FReceipt.Total = FCloseTotal;
    if (FDriver.DiscountOnCheck > 0) {
      FReceipt.PercentDiscount(FDriver.DiscountOnCheck);
      SendDiscountFrame();
    }
    SendAmountFrame(2022);
    const double payments[] = {cash, CurrencyToDouble(FDriver.Summ2),
                               CurrencyToDouble(FDriver.Summ3), CurrencyToDouble(FDriver.Summ4)};
    for (int i = 0; i < 4; ++i) {
      if (payments[i] == 0) continue;
      TFrameText f = Header(2024);
      AddDocFields(f);
      f.Frame.AddInt(kCurrencyCode);
      f.Frame.AddSumm(FReceipt.Total);
      f.Frame.AddSumm(FReceipt.DiscountAmount);
      f.Frame.AddInt(i + 1);  // PayType
      f.Frame.AddInt(0);      // CardType
      f.Frame.Add("");        // CardNumber
      f.Frame.Add("");        // CardSystemName
      f.Frame.AddInt(0);      // OperationType
      f.Frame.Add("");        // ContragentName
      f.Frame.Add("");        // CreditNumber
      f.Frame.AddSumm(payments[i]);
      Send(f);
    }
    TFrameText printed = Header(2025);
    AddDocFields(printed);
    printed.Frame.AddInt(1);
    printed.Frame.Add("");
    Send(printed);
    FReceipt.Close();
  }
  SendDocFrame(2001);
  FPrintedLines.clear();
}

void TCashControlProtocol211::BeforeCommand(int32_t Code) {
  TCashReceiptProtocol::BeforeCommand(Code);
  if (!IsReceiptClose(Code)) return;
  const Currency saved = FDriver.Summ1;
  GetSubTotal();
  FCloseTotal = CurrencyToDouble(FDriver.Summ1);
  FDriver.Summ1 = saved;
}

bool TCashControlProtocol211::TouchesDriver(bool Before, int32_t Code) const {
  if (Before) return IsReceiptClose(Code);
  switch (Code) {
    case 0x12:
    case 0x17:
    case 0x2F:
    case 0x28:
    case 0x41:
    case 0x50:
    case 0x51:
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0xFF46:
    case 0x84:
    case 0x85:
    case 0x8E:
    case 0xFF45:
    case 0xFF76:
    case 0x86:
    case 0x8B:
    case 0x87:
    case 0x8A:
    case 0x88:
    case 0x89:
    case 0x8D:
      return true;
    default:
      // The status commands only hand their values over.
      return false;
  }
}

void TCashControlProtocol211::AfterCommand(int32_t Code) {
  switch (Code) {
    case 0x10:
      FECRMode = FDriver.FullECRMode;
      break;
    case 0x11:
      FECRMode = FDriver.FullECRMode;
      FCashRegisterID = FDriver.SerialNumber.empty() ? "????????" : FDriver.SerialNumber;
      FFiscalDeviceID = FDriver.INN.empty() ? "????????????" : FDriver.INN;
      FDayNumber = FDriver.SessionNumber;
      break;
    case 0xFC:
      FModelID = std::to_string(FDriver.FUModel);
      break;
    case 0x12:
    case 0x17:
    case 0x2F:
      PrintLine();
      break;
    case 0x28: {
      TFrameText f = Header(3000);
      AddDocFields(f);
      f.Frame.Add(FiscalDeviceID());
      Send(f);
      break;
    }
    case 0x41: {
      TFrameText f = Header(1007);
      f.Frame.AddInt(FDayNumber);
      Send(f);
      break;
    }
    case 0x50:
      SendCashFrame(3002);
      break;
    case 0x51:
      SendCashFrame(3001);
      break;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0xFF46:
      AddItem(2002);
      break;
    case 0x84:
      AddItem(2006);
      break;
    case 0x85:
    case 0x8E:
    case 0xFF45:
    case 0xFF76:
      CloseReceipt();
      break;
    case 0x86:
    case 0x8B:
    case 0x87:
    case 0x8A: {
      if (FDriver.ResultCode == 0) {
        const bool charge = Code == 0x87 || Code == 0x8A;
        FReceipt.Discount(charge ? -CurrencyToDouble(FDriver.Summ1)
                                 : CurrencyToDouble(FDriver.Summ1));
      }
      SendDiscountFrame();
      break;
    }
    case 0x88: {
      TFrameText f = Header(2015);
      AddDocFields(f);
      f.Frame.AddSumm(FReceipt.Total);
      f.Frame.AddSumm(FReceipt.DiscountAmount);
      Send(f);
      FReceipt.Close();
      FPrintedLines.clear();
      break;
    }
    case 0x89:
      SendAmountFrame(2018);
      break;
    case 0x8D:
      OpenReceipt();
      break;
    default:
      break;
  }
}
