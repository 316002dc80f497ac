/*
 * Turns device commands that have passed the driver into Cash Control 2.11 frames. AfterCommand
 * picks a frame by command code, fills a record from driver fields and the FReceipt tally, and
 * queues the encoded string. The device's identity is cached: a getter that finds its field empty
 * queries the device, and that query's own pass through AfterCommand stores the answer.
 * BeforeCommand has to run ahead of a closing command, because CloseReceipt reports the subtotal
 * it took.
 */
#include "services/CashControlProtocol211.h"

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"

namespace {

constexpr int32_t kCurrencyCode = 810;

}  // namespace

// A failed query leaves the field empty and returns an empty string, so the next frame asks again.
std::string TCashControlProtocol211::ModelID() {
  if (FModelID.empty()) {
    // The hook of the metrics command fills it.
    if (FDriver.GetDeviceMetrics() == 0 && FModelID.empty())
      FModelID = std::to_string(FDriver.FUModel);
  }
  return FModelID;
}

// The 0x11 case of AfterCommand stores a non-empty value even for a blank serial number, which
// ends the asking.
std::string TCashControlProtocol211::CashRegisterID() {
  if (FCashRegisterID.empty()) FDriver.GetECRStatus();
  return FCashRegisterID;
}

std::string TCashControlProtocol211::FiscalDeviceID() {
  if (FFiscalDeviceID.empty()) FDriver.GetECRStatus();
  return FFiscalDeviceID;
}

// Zero means not known yet, so a device that reports session 0 is asked again on each call.
int32_t TCashControlProtocol211::ShiftNumber() {
  if (FDayNumber == 0) FDriver.GetECRStatus();
  return FDayNumber;
}

int32_t TCashControlProtocol211::GetOperatorNumber() {
  const int32_t number = FDriver.OperatorNumber;
  if (number != FOperatorNumber) {
    // The logout is built while FOperatorNumber still holds the old cashier; Header(false) keeps
    // Header from calling back into this method without end. Going from 1 to 29 queues 1003 with
    // cashier "1", then 1001 with "29".
    if (FOperatorNumber != 0) Queue(FFrame.EncodeLogout(Header(false)));
    FOperatorNumber = number;
    Queue(FFrame.EncodeLogin(Header(false)));
  }
  return FOperatorNumber;
}

TCashHeaderRec TCashControlProtocol211::Header(bool CheckOperator) {
  TCashHeaderRec h;
  h.ModelID = ModelID();
  h.CashRegisterID = CashRegisterID();
  h.DateTime = GetDateTime();
  const int32_t cashier = CheckOperator ? GetOperatorNumber() : FOperatorNumber;
  h.CashierID = std::to_string(cashier);
  h.CashierName = GetOperatorName();
  h.CashierType = cashier == 29 || cashier == 30 ? 99 : 1;
  h.ErrorCode = FDriver.ResultCode;
  return h;
}

template <class R>
R TCashControlProtocol211::DocRecord() {
  R r;
  // The header goes first because its identity queries can refresh FECRMode through the 0x11 case.
  // The type comes from the upper four bits of the mode: 0x28 gives 2.
  r.Header = Header();
  r.DocumentType = CashDocumentType(static_cast<uint8_t>((FECRMode >> 4) & 0x0F));
  return r;
}

template <class R>
void TCashControlProtocol211::SetTally(R& Rec) const {
  Rec.CurrencyCode = kCurrencyCode;
  Rec.Amount = FReceipt.Total;
  Rec.DiscountAmount = FReceipt.DiscountAmount;
}

// 2000 and 2001.
void TCashControlProtocol211::SendDocFrame(
    std::string (TCashFrame211::*Encode)(const TCashDocRec&)) {
  auto r = DocRecord<TCashDocRec>();
  r.FiscalDeviceID = FiscalDeviceID();
  r.ShiftNumber = ShiftNumber();
  Queue((FFrame.*Encode)(r));
}

void TCashControlProtocol211::NewDocument() {
  StartDocumentClock();
  SendDocFrame(&TCashFrame211::EncodeBeginDoc);
}

// 2027: the tally after a discount or charge.
void TCashControlProtocol211::SendDiscountFrame() {
  auto r = DocRecord<TCashDiscountRec>();
  SetTally(r);
  Queue(FFrame.EncodeAddDocDsc(r));
}

void TCashControlProtocol211::PrintLine() {
  KeepPrintedLine();
  // Filled by hand, not through Header(), so a printed line never triggers the cashier check or
  // queues a login.
  TCashPrintTextRec r;
  r.ModelID = ModelID();
  r.CashRegisterID = CashRegisterID();
  r.DateTime = GetDateTime();
  r.Text = FDriver.StringForPrinting;
  r.ErrorCode = FDriver.ResultCode;
  Queue(FFrame.EncodePrintText(r));
}

// 2002 (item added) and 2006 (item cancelled).
void TCashControlProtocol211::AddItem(bool Added) {
  // Worked out before OpenReceipt, which can change the Opened flag that CashWareName is given.
  const std::string name =
      Added ? CashWareName(Params, FReceipt.Opened, FPrintedLines, FDriver.StringForPrinting)
            : FDriver.StringForPrinting;
  OpenReceipt();
  // Price and quantity are copied before DocRecord, whose queries can run other commands on the
  // same driver.
  const double price = CashSumm(FDriver, FDriver.Price);
  const double quantity = CashQuantity(FDriver);
  auto item = [&](auto r) {
    r.GoodsPosID = -1;
    r.GoodsName = name;
    r.GoodsPrice = price;
    r.GoodsQuant = quantity;
    r.GoodsAmount = CashSumm(FDriver, quantity * price);
    SetTally(r);
    return r;
  };
  if (Added) {
    Queue(FFrame.EncodeAddItem(item(DocRecord<TCashAddItemRec>())));
    // The collected lines are used up by the added item; a cancelled item leaves them for the next
    // one.
    FPrintedLines.clear();
  } else {
    Queue(FFrame.EncodeDelItem(item(DocRecord<TCashItemRec>())));
  }
}

// 3001 and 3002.
void TCashControlProtocol211::SendCashFrame(
    std::string (TCashFrame211::*Encode)(const TCashAmountRec&)) {
  auto r = DocRecord<TCashAmountRec>();
  r.FiscalDeviceID = FiscalDeviceID();
  // One above the driver's number: 41 there goes out as 42.
  r.FiscalDocNumber = FDriver.DocumentNumber + 1;
  r.CashRegisterMode = 1;
  r.CurrencyCode = kCurrencyCode;
  r.Amount = CurrencyToDouble(FDriver.Summ1);
  Queue((FFrame.*Encode)(r));
  FPrintedLines.clear();
}

void TCashControlProtocol211::CloseReceipt() {
  if (FDriver.ResultCode == 0) {
    // Read before any record is built, since building one can query the device.
    const double cash = CurrencyToDouble(FDriver.Summ1);
    FReceipt.Total = FCloseTotal;
    // The percentage has to reach the tally before the 2022 and 2024 frames copy it.
    if (FDriver.DiscountOnCheck > 0) {
      FReceipt.PercentDiscount(FDriver.DiscountOnCheck);
      SendDiscountFrame();
    }
    auto total = DocRecord<TCashTotalRec>();
    total.CashRegisterMode = 1;
    SetTally(total);
    Queue(FFrame.EncodeDocTotal(total));
    const double payments[] = {cash, CurrencyToDouble(FDriver.Summ2),
                               CurrencyToDouble(FDriver.Summ3), CurrencyToDouble(FDriver.Summ4)};
    for (int i = 0; i < 4; ++i) {
      // Unused payment types get no frame. With 100 in Summ1 and 50 in Summ3, two frames go out,
      // with PayType 1 and 3.
      if (payments[i] == 0) continue;
      auto r = DocRecord<TCashPaymentRec>();
      SetTally(r);
      r.PayType = i + 1;
      r.Payment = payments[i];
      Queue(FFrame.EncodePayment(r));
    }
    auto printed = DocRecord<TCashTextRec>();
    printed.CashRegisterMode = 1;
    Queue(FFrame.EncodePrintDoc(printed));
    FReceipt.Close();
  }
  // Sent after a failed close too, but then FReceipt stays as it was.
  SendDocFrame(&TCashFrame211::EncodeEndDoc);
  FPrintedLines.clear();
}

void TCashControlProtocol211::BeforeCommand(int32_t Code) {
  TCashReceiptProtocol::BeforeCommand(Code);
  if (!IsReceiptClose(Code)) return;
  // GetSubTotal answers in Summ1, which already holds the cash for the closing command. With cash
  // 500 and subtotal 420, FCloseTotal becomes 420 and Summ1 returns to 500; without the restore
  // the subtotal would be sent as cash.
  const Currency saved = FDriver.Summ1;
  GetSubTotal();
  FCloseTotal = CurrencyToDouble(FDriver.Summ1);
  FDriver.Summ1 = saved;
}

bool TCashControlProtocol211::TouchesDriver(bool Before, int32_t Code) const {
  if (Before) return IsReceiptClose(Code);
  // Mirrors the AfterCommand cases that can build frames, and so query the device; a new case
  // there belongs here too.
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
      // Only stores values. Building a frame here could call the getters that are waiting for this
      // very answer.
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
      auto r = DocRecord<TCashOpenDrawerRec>();
      r.FiscalDeviceID = FiscalDeviceID();
      Queue(FFrame.EncodeOpenDrawer(r));
      break;
    }
    case 0x41: {
      TCashDayRec r;
      r.Header = Header();
      // Read after Header(), whose queries can fill it; the day number itself is not asked for.
      r.ShiftNumber = FDayNumber;
      Queue(FFrame.EncodeCloseDay(r));
      break;
    }
    case 0x50:
      SendCashFrame(&TCashFrame211::EncodeCashIn);
      break;
    case 0x51:
      SendCashFrame(&TCashFrame211::EncodeCashOut);
      break;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0xFF46:
      AddItem(true);
      break;
    case 0x84:
      AddItem(false);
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
        // A charge enters the tally as a negative discount: 10.00 under 0x87 is passed as -10.00.
        const bool charge = Code == 0x87 || Code == 0x8A;
        FReceipt.Discount(charge ? -CurrencyToDouble(FDriver.Summ1)
                                 : CurrencyToDouble(FDriver.Summ1));
      }
      SendDiscountFrame();
      break;
    }
    case 0x88: {
      auto r = DocRecord<TVoidDocRec>();
      // Copied before FReceipt.Close() ends the receipt these amounts belong to.
      r.Amount = FReceipt.Total;
      r.DiscountAmount = FReceipt.DiscountAmount;
      Queue(FFrame.EncodeVoidDoc(r));
      FReceipt.Close();
      FPrintedLines.clear();
      break;
    }
    case 0x89: {
      auto r = DocRecord<TCashSubtotalRec>();
      SetTally(r);
      Queue(FFrame.EncodeDocSubtotal(r));
      break;
    }
    case 0x8D:
      OpenReceipt();
      break;
    default:
      break;
  }
}
