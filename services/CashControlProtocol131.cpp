/*
 * Reports successful device commands as text frames, and reads such frames back. AfterCommand maps
 * a command code to one or more event kinds; SendFrame adds operator-change frames where needed,
 * QueueFrame fills the shared FFrame from the driver and the receipt, and ParamsToFrame lays out
 * the fields by kind. FFrame is reused, so document and payment fields keep their values until a
 * method sets them again. BeforeCommand fetches the receipt total ahead of a closing command, for
 * the frames sent after it.
 */
#include "services/CashControlProtocol131.h"

#include <cmath>
#include <stdexcept>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "services/Amounts.h"

namespace {

constexpr const char* kMaker = "Korvath";

[[noreturn]] void UnknownKind() {
  throw std::runtime_error("Неизвестный тип кадра");
}

}  // namespace

// --- Codec ---

void TCashFrame_1_31::ParamsToHeader(int32_t Kind) {
  // The header takes positions 0 to 9, so the fields of a kind start at 10. FrameToHeader and
  // FrameToParams read by these positions, so adding or dropping a field here shifts them all.
  FFrame.Clear();
  FFrame.Add("#CREP");
  FFrame.AddInt(Kind);
  FFrame.AddStr(kMaker);
  FFrame.Add(UModel);
  FFrame.Add("");
  FFrame.Add(Serial);
  FFrame.AddDate(ECRDateTime);
  FFrame.AddInt(OperatorNumber);
  FFrame.AddStr(OperatorName);
  // Operators 29 and 30 are written as 99, any other as 1; FrameToHeader reads this position back
  // as OperatorType.
  FFrame.AddInt(OperatorNumber == 29 || OperatorNumber == 30 ? 99 : 1);
}

std::string TCashFrame_1_31::ParamsToFrame() {
  auto docFields = [&] {
    FFrame.Add(DocumentType);
    FFrame.Add(DocumentNumber);
  };
  auto empties = [&](int n) {
    for (int i = 0; i < n; ++i) FFrame.Add("");
  };
  // This kind is built apart because its fields differ after the date: the text's length, the text
  // and the result code stand at 7 to 9, where ParamsToHeader would put the operator.
  if (EventID == 9001) {
    FFrame.Clear();
    FFrame.Add("#CREP");
    FFrame.AddInt(9001);
    FFrame.AddStr(kMaker);
    FFrame.Add(UModel);
    FFrame.Add("");
    FFrame.Add(Serial);
    FFrame.AddDate(ECRDateTime);
    FFrame.AddInt(static_cast<int64_t>(CodeUnitLength(StringForPrinting)));
    FFrame.Add(StringForPrinting);
    FFrame.AddInt(ResultCode);
    return FFrame.Encode();
  }
  switch (EventID) {
    case 1001:
      ParamsToHeader(EventID);
      FFrame.AddInt(0);
      break;
    case 1003:
      ParamsToHeader(EventID);
      FFrame.AddInt(ResultCode);
      break;
    case 2000:
      ParamsToHeader(EventID);
      docFields();
      empties(1);
      FFrame.AddInt(ResultCode);
      break;
    case 2001:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddStr(StringForPrinting);
      FFrame.AddInt(ResultCode);
      break;
    // Both kinds share one layout. 2006 writes an empty field at 18 in place of the goods sum,
    // which keeps RecSumm at 19, DiscSumm at 24 and the result code at 25.
    case 2002:
    case 2006:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddInt(-1);
      empties(2);
      FFrame.AddStr(StringForPrinting);
      FFrame.AddSumm(CurrencyToDouble(Price));
      FFrame.AddQuantity(Quantity);
      if (EventID == 2002)
        FFrame.AddSumm(CurrencyToDouble(GoodsSumm));
      else
        empties(1);
      FFrame.AddSumm(CurrencyToDouble(RecSumm));
      empties(4);
      FFrame.AddSumm(CurrencyToDouble(DiscSumm));
      FFrame.AddInt(ResultCode);
      break;
    case 2015:
    case 2018:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddSumm(CurrencyToDouble(RecSumm));
      FFrame.AddSumm(CurrencyToDouble(DiscSumm));
      FFrame.AddInt(ResultCode);
      break;
    case 2022:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddInt(1);
      FFrame.AddSumm(CurrencyToDouble(RecSumm));
      FFrame.AddSumm(CurrencyToDouble(DiscSumm));
      empties(3);
      FFrame.AddInt(ResultCode);
      break;
    case 2024:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddSumm(CurrencyToDouble(RecSumm));
      FFrame.AddSumm(CurrencyToDouble(DiscSumm));
      FFrame.AddInt(PayType);
      // These are positions 15 and 16, read back as CardType and CardNumber; left empty, they keep
      // PaySumm at 17.
      empties(2);
      FFrame.AddSumm(PaySumm);
      FFrame.AddSumm(ChangeSumm);
      FFrame.AddInt(ResultCode);
      break;
    case 2025:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddInt(1);
      empties(2);
      FFrame.AddInt(ResultCode);
      break;
    case 2027:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddSumm(CurrencyToDouble(RecSumm));
      empties(2);
      FFrame.AddSumm(CurrencyToDouble(DiscSumm));
      FFrame.AddInt(ResultCode);
      break;
    case 3000:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddInt(ResultCode);
      break;
    case 3001:
    case 3002:
      ParamsToHeader(EventID);
      docFields();
      FFrame.AddInt(1);
      FFrame.AddSumm(Summ);
      FFrame.AddInt(ResultCode);
      break;
    default:
      // Throws before anything is encoded, so QueueFrame adds no packet for an unknown kind.
      UnknownKind();
  }
  return FFrame.Encode();
}

void TCashFrame_1_31::FrameToHeader() {
  Manufactured = FFrame.GetParam(2);
  UModel = FFrame.GetParam(3);
  RetailerName = FFrame.GetParam(4);
  Serial = FFrame.GetParam(5);
  ECRDateTime = TCashControlFrame::CashToDate(FFrame.GetParam(6));
  // std::stoi throws on an empty or non-numeric field, leaving the fields assigned so far changed.
  OperatorNumber = std::stoi(FFrame.GetParam(7));
  OperatorName = FFrame.GetParam(8);
  OperatorType = std::stoi(FFrame.GetParam(9));
}

void TCashFrame_1_31::FrameToParams(const std::string& Frame) {
  FFrame.Decode(Frame);
  ProtocolID = FFrame.GetParam(0);
  const int32_t kind = std::stoi(FFrame.GetParam(1));
  auto num = [&](size_t i) { return TCashControlFrame::StrToDbl(FFrame.GetParam(i)); };
  auto cur = [&](size_t i) { return AmountToCurrency(num(i)); };
  auto integer = [&](size_t i) { return std::stoi(FFrame.GetParam(i)); };
  switch (kind) {
    case 1001:
      FrameToHeader();
      break;
    case 1003:
      FrameToHeader();
      ResultCode = integer(10);
      break;
    case 2002:
      FrameToHeader();
      DocumentType = FFrame.GetParam(10);
      DocumentNumber = FFrame.GetParam(11);
      GoodsPosID = integer(12);
      BarCode = FFrame.GetParam(13);
      GoodsItem = FFrame.GetParam(14);
      StringForPrinting = FFrame.GetParam(15);
      Price = cur(16);
      Quantity = num(17);
      // Position 18, the goods sum, is passed over, so GoodsSumm keeps its earlier value.
      RecSumm = cur(19);
      DiscSumm = cur(24);
      ResultCode = integer(25);
      break;
    case 2022:
      FrameToHeader();
      DocumentType = FFrame.GetParam(10);
      DocumentNumber = FFrame.GetParam(11);
      CashRegisterMode = integer(12);
      Summ = num(13);
      DiscSumm = cur(14);
      ResultCode = integer(18);
      break;
    case 2024:
      FrameToHeader();
      DocumentType = FFrame.GetParam(10);
      DocumentNumber = FFrame.GetParam(11);
      RecSumm = cur(12);
      DiscSumm = cur(13);
      PayType = integer(14);
      CardType = FFrame.GetParam(15);
      CardNumber = FFrame.GetParam(16);
      PaySumm = num(17);
      ChangeSumm = num(18);
      ResultCode = integer(19);
      break;
    // These kinds are accepted but not unpacked: only ProtocolID is updated, and the other fields
    // keep what an earlier frame left.
    case 2000:
    case 2001:
    case 2006:
    case 2015:
    case 2018:
    case 2025:
    case 2027:
    case 3000:
    case 3001:
    case 3002:
    case 9001:
      break;
    default:
      UnknownKind();
  }
}

// --- Protocol ---

void TCashControlProtocol_1_31::SendFrame(int32_t Kind) {
  const int32_t number = FDriver.OperatorNumber;
  // A change from operator 1 to 2 during a sale queues 1003 for operator 1, 1001 for operator 2,
  // then the sale. FOperatorNumber has to change between the two calls, since QueueFrame writes it
  // into the header. While it is 0 there is no operator to sign off, so 1003 is left out.
  if (number != FOperatorNumber) {
    if (FOperatorNumber != 0) QueueFrame(1003);
    FOperatorNumber = number;
    QueueFrame(1001);
  }
  QueueFrame(Kind);
}

void TCashControlProtocol_1_31::QueueFrame(int32_t Kind) {
  FFrame.Price = AmountToCurrency(CashSumm(FDriver, FDriver.Price));
  FFrame.Quantity = CashQuantity(FDriver);
  // Uses the quantity and the already rounded price from the lines above, so it has to follow
  // them.
  FFrame.GoodsSumm =
      AmountToCurrency(CashSumm(FDriver, FFrame.Quantity * CurrencyToDouble(FFrame.Price)));
  // The model and the serial number are asked for once and then kept. A serial number that comes
  // back empty is asked for again at the next frame.
  if (FUModel.empty()) {
    FDriver.GetDeviceMetrics();
    FUModel = std::to_string(FDriver.FUModel);
  }
  FFrame.UModel = FUModel;
  if (FSerialNumber.empty()) {
    FDriver.GetECRStatus();
    FSerialNumber = FDriver.SerialNumber;
  }
  FFrame.Serial = FSerialNumber;
  FFrame.RecSumm = AmountToCurrency(FReceipt.Total);
  FFrame.DiscSumm = AmountToCurrency(FReceipt.DiscountAmount);
  FFrame.Summ = CurrencyToDouble(FDriver.Summ1);
  FFrame.ECRDateTime = GetDateTime();
  FFrame.OperatorName = GetOperatorName();
  FFrame.ResultCode = FDriver.ResultCode;
  FFrame.OperatorNumber = FOperatorNumber;
  FFrame.StringForPrinting = FDriver.StringForPrinting;
  FFrame.EventID = Kind;
  // The frame is encoded at once, so later changes to the shared FFrame do not alter queued
  // packets.
  FPackets.push_back(FFrame.ParamsToFrame());
}

void TCashControlProtocol_1_31::NewDocument() {
  if (FDriver.GetECRStatus() == 0) {
    FFrame.DocumentType = std::to_string(CashDocumentType(FDriver.FECRMode8Status));
    // The document being started is one past the number the status reports: 41 gives 42.
    FFrame.DocumentNumber = std::to_string(FDriver.DocumentNumber + 1);
    StartDocumentClock();
  } else {
    // Without a status the fields are emptied, so that the 2000 frame and those after it do not
    // carry the previous document's type and number.
    FFrame.DocumentType.clear();
    FFrame.DocumentNumber.clear();
  }
  SendFrame(2000);
}

void TCashControlProtocol_1_31::PrintLine() {
  // The line is kept as well as sent, because AddItem may take the ware name from the printed
  // lines.
  KeepPrintedLine();
  SendFrame(9001);
}

void TCashControlProtocol_1_31::AddItem() {
  const std::string saved = FDriver.StringForPrinting;
  try {
    // QueueFrame takes its text from the driver, so the ware name is put there for the time of the
    // sale and the old text restored on both ways out. CashWareName has to see FReceipt.Opened as
    // it was before OpenReceipt runs.
    FDriver.StringForPrinting = CashWareName(Params, FReceipt.Opened, FPrintedLines, saved);
    OpenReceipt();
    SendFrame(2002);
    // Cleared only after the sale is queued, so the next item starts with no lines from this one.
    FPrintedLines.clear();
  } catch (...) {
    FDriver.StringForPrinting = saved;
    throw;
  }
  FDriver.StringForPrinting = saved;
}

void TCashControlProtocol_1_31::Payment(int32_t Type, double Amount, double Change) {
  FFrame.PayType = Type;
  FFrame.PaySumm = Amount;
  FFrame.ChangeSumm = Change;
  SendFrame(2024);
}

void TCashControlProtocol_1_31::CloseReceipt() {
  const double cash = CurrencyToDouble(FDriver.Summ1);
  if (FDriver.DiscountOnCheck > 0) {
    // The receipt's discount is updated first, because the 2027 frame and the later ones report
    // it.
    FReceipt.PercentDiscount(FDriver.DiscountOnCheck);
    SendFrame(2027);
  }
  // Change is reported with payment type 1 only; the other types send 0.
  if (cash != 0) Payment(1, cash, CurrencyToDouble(FDriver.Change));
  const Currency others[] = {FDriver.Summ2, FDriver.Summ3, FDriver.Summ4};
  // Types 2 to 4 stand for Summ2 to Summ4, and zero amounts are skipped: Summ1 = 100 and Summ3 =
  // 50 give frames of type 1 and type 3.
  for (int i = 0; i < 3; ++i)
    if (others[i] != 0) Payment(i + 2, CurrencyToDouble(others[i]), 0);
  SendFrame(2022);
  SendFrame(2025);
  SendFrame(2001);
  // Has to follow the closing frames, which still read the receipt's total and discount.
  FReceipt.Close();
  FPrintedLines.clear();
}

void TCashControlProtocol_1_31::BeforeCommand(int32_t Code) {
  TCashReceiptProtocol::BeforeCommand(Code);
  if (!IsReceiptClose(Code)) return;
  // GetSubTotal leaves its answer in Summ1, which already holds the cash amount for the closing
  // command about to run. Without the restore the command would take the subtotal as the cash
  // paid.
  const Currency saved = FDriver.Summ1;
  try {
    GetSubTotal();
    FReceipt.Total = CurrencyToDouble(FDriver.Summ1);
  } catch (...) {
    FDriver.Summ1 = saved;
    throw;
  }
  FDriver.Summ1 = saved;
}

// RunHook saves and restores the driver only when this returns true. The codes have to match those
// AfterCommand handles, so a case added there belongs here too; otherwise the caller could see
// properties changed by the hook's own queries.
bool TCashControlProtocol_1_31::TouchesDriver(bool Before, int32_t Code) const {
  if (Before) return IsReceiptClose(Code);
  if (FDriver.ResultCode != 0) return false;
  switch (Code) {
    case 0x12:
    case 0x17:
    case 0x2F:
    case 0x28:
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
      return false;
  }
}

void TCashControlProtocol_1_31::AfterCommand(int32_t Code) {
  TCashReceiptProtocol::AfterCommand(Code);
  // The base class sees failed commands as well, but no frame is sent for them.
  if (FDriver.ResultCode != 0) return;
  switch (Code) {
    case 0x12:
    case 0x17:
    case 0x2F:
      PrintLine();
      break;
    case 0x28:
      SendFrame(3000);
      break;
    case 0x50:
      // 0x50 goes out as 3002 and 0x51 as 3001. Lines printed before either are dropped, so they
      // can't name a later ware.
      SendFrame(3002);
      FPrintedLines.clear();
      break;
    case 0x51:
      SendFrame(3001);
      FPrintedLines.clear();
      break;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0xFF46:
      AddItem();
      break;
    case 0x84:
      OpenReceipt();
      SendFrame(2006);
      break;
    case 0x85:
    case 0x8E:
    case 0xFF45:
    case 0xFF76:
      CloseReceipt();
      break;
    case 0x86:
    case 0x8B:
      // Summ1 counts as a discount for these two codes and with a minus for 0x87 and 0x8A: 5 is
      // passed as 5 here and as -5 there. The receipt is updated before the frame that reports it.
      FReceipt.Discount(CurrencyToDouble(FDriver.Summ1));
      SendFrame(2027);
      break;
    case 0x87:
    case 0x8A:
      FReceipt.Discount(-CurrencyToDouble(FDriver.Summ1));
      SendFrame(2027);
      break;
    case 0x88:
      // Sent before Close, because the frame carries the total and discount of the receipt being
      // ended.
      SendFrame(2015);
      FReceipt.Close();
      FPrintedLines.clear();
      break;
    case 0x89:
      SendFrame(2018);
      break;
    case 0x8D:
      OpenReceipt();
      break;
    default:
      break;
  }
}
