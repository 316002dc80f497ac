// Receipt lines, closing and cancelling, cash in and out, and the other
// receipt commands of the classic command set.

#include <fmt/format.h>

#include <string>

#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

constexpr int32_t kErrOtherOperator = 89;  // the receipt was opened by another operator
constexpr int kOperatorRows = 29;          // operator rows of the password table

// Packs the four tax values as one raw byte each, in order 1 to 4. Item, adjustment and closing
// commands append this block, so its length and order are part of their layout. Separate
// statements keep the getters running in that order.
std::string Taxes(TFiscalPrinter& P) {
  std::string s;
  s += static_cast<char>(P.GetTax1());
  s += static_cast<char>(P.GetTax2());
  s += static_cast<char>(P.GetTax3());
  s += static_cast<char>(P.GetTax4());
  return s;
}

// Quantity, price, department, taxes: the head of every item command.
std::string ItemHead(TFiscalPrinter& P, uint8_t CommandCode) {
  // Read into locals first because the operands of + may be evaluated in any order. This way a bad
  // quantity is refused before a bad price, on each run alike.
  std::string quantity = P.GetQuantity();
  std::string price = P.GetPrice();
  return Code(CommandCode) + P.FPassw() + quantity + price + Code(P.GetDepartment()) + Taxes(P);
}

}  // namespace

// Common frame of the commands: the body returns a result code, and whatever it throws, such as a
// refusal from a property getter, becomes the code HandleException returns. Callers can therefore
// test for non-zero and need no try of their own.
int32_t TFiscalPrinter::Guarded(const std::function<int32_t()>& Body) {
  // The lines of the call go to the log together: before each wait and at the
  // end.
  TLogBatch batch;
  try {
    return Body();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

// HeaderLength differs by command: 14 for adjustments, 31 for closings, 40 for excisable
// operations, and the value in RuleOf for items. The conversion to the ANSI code page comes last,
// after GetStr has prepared the text.
std::string TFiscalPrinter::DeviceText(int HeaderLength) {
  return UnicodeToAnsi(GetStr(GetPrintString(), 40, HeaderLength), CP_ACP);
}

void TFiscalPrinter::UpdateStringForPrinting() {
  // Zero or a negative length means no limit. The cut text replaces the property itself, so with a
  // length of 24 a 30-character name stays at 24 characters after the call.
  if (ItemNameLength > 0)
    StringForPrinting = velkor::FirstChars(StringForPrinting, static_cast<size_t>(ItemNameLength));
}

int32_t TFiscalPrinter::MobilePaymentSale() {
  return NotSupported();
}

// --- Item registration ---

namespace {

// Each kind picks one row in RuleOf. A new kind needs its own case there, or it is sent with the
// sale's rule.
enum class TItemKind { Sale, Buy, ReturnSale, ReturnBuy, Storno };

struct TItemRule {
  uint8_t Code;
  // Used by SendItem alone; the ware-code form carries no text and ignores it.
  int HeaderLength;
  bool Notify;  // tells the connection driver a receipt is open
};

TItemRule RuleOf(TItemKind Kind) {
  switch (Kind) {
    case TItemKind::Sale:
      return {0x80, 20, true};
    case TItemKind::Buy:
      return {0x81, 24, true};
    case TItemKind::ReturnSale:
      return {0x82, 20, true};
    case TItemKind::ReturnBuy:
      return {0x83, 20, true};
    case TItemKind::Storno:
      return {0x84, 20, false};
  }
  // Reached only by a value outside the enumeration; it gives every path a result.
  return {0x80, 20, true};
}

// The ware-code form of an item command. It keeps the command byte of the kind, but 0xFF stands in
// the department's place and the ware code follows the taxes instead of a text.
int32_t SendByWare(TFiscalPrinter& P, TItemKind Kind) {
  TItemRule rule = RuleOf(Kind);
  return P.Guarded([&] {
    std::string quantity = P.GetQuantity();
    std::string price = P.GetPrice();
    std::string command = Code(rule.Code) + P.FPassw() + quantity + price + Code(0xFF) + Taxes(P) +
                          P.GetWareCodeStr();
    int32_t r = P.Send(command);
    // Runs whatever code Send returned; only an exception from the lines above skips it.
    if (rule.Notify) P.DrvOpenCheck();
    return r;
  });
}

// The item command itself, after any session opening.
int32_t SendItem(TFiscalPrinter& P, TItemKind Kind) {
  // The ware-code form needs both the model's capability and the caller's setting. With either one
  // missing the item goes out with department and text.
  if (P.GetPrinterModelRef().GetCapVazuRovo() && P.UseWareCode) return SendByWare(P, Kind);
  TItemRule rule = RuleOf(Kind);
  return P.Guarded([&] {
    // Must come before DeviceText, so that the length limit is applied to the text that is sent.
    P.UpdateStringForPrinting();
    std::string command = ItemHead(P, rule.Code) + P.DeviceText(rule.HeaderLength);
    int32_t r = P.Send(command);
    if (rule.Notify) P.DrvOpenCheck();
    return r;
  });
}

// The item's values before the session opening: a refused item sends
// nothing at all.
int32_t CheckItem(TFiscalPrinter& P) {
  // The values are read and dropped. A refusal arrives as an exception, which Guarded turns into a
  // non-zero code; reaching the end means the item can be built.
  return P.Guarded([&] {
    P.GetQuantity();
    P.GetPrice();
    P.CheckItemName();
    return 0;
  });
}

// Check, session, item: the order matters, because opening a session cannot be taken back if the
// item is then refused. The first non-zero code ends the chain.
int32_t OpenedItem(TFiscalPrinter& P, TItemKind Kind) {
  int32_t r = CheckItem(P);
  if (r != 0) return r;
  r = P.SafeOpenSession();
  if (r != 0) return r;
  return SendItem(P, Kind);
}

}  // namespace

int32_t TFiscalPrinter::Sale() {
  // The mobile payment department is tested before anything else, so such a sale neither checks
  // the item nor opens a session.
  if (MobilePayEnabled && Department == PayDepartment) return MobilePaymentSale();
  int32_t r = CheckItem(*this);
  if (r != 0) return r;
  r = SafeOpenSession();
  if (r != 0) return r;
  return Sale2();
}

// The sale without the early check and the session opening, for a caller that has already done
// both, as Sale has.
int32_t TFiscalPrinter::Sale2() {
  return SendItem(*this, TItemKind::Sale);
}
int32_t TFiscalPrinter::Buy() {
  return OpenedItem(*this, TItemKind::Buy);
}
int32_t TFiscalPrinter::ReturnSale() {
  return OpenedItem(*this, TItemKind::ReturnSale);
}
int32_t TFiscalPrinter::ReturnBuy() {
  return OpenedItem(*this, TItemKind::ReturnBuy);
}
// Goes straight to SendItem: no session is opened for a storno, and quantity and price are checked
// only while the command is being built.
int32_t TFiscalPrinter::Storno() {
  return SendItem(*this, TItemKind::Storno);
}

// The ByWare methods call SendByWare directly, so neither the model's capability nor UseWareCode
// is consulted, and no session is opened.
int32_t TFiscalPrinter::Sale2ByWare_VazuRovo() {
  return SendByWare(*this, TItemKind::Sale);
}
int32_t TFiscalPrinter::BuyByWare_VazuRovo() {
  return SendByWare(*this, TItemKind::Buy);
}
int32_t TFiscalPrinter::ReturnSaleByWare_VazuRovo() {
  return SendByWare(*this, TItemKind::ReturnSale);
}
int32_t TFiscalPrinter::ReturnBuyByWare_VazuRovo() {
  return SendByWare(*this, TItemKind::ReturnBuy);
}
int32_t TFiscalPrinter::StornoByWare_VazuRovo() {
  return SendByWare(*this, TItemKind::Storno);
}

// --- One-line forms ---

int32_t TFiscalPrinter::StoreParams() {
  // Folds name, quantity and price into one line and turns the item into a single piece at the
  // total price. For quantity 2.5, price 10.00 and width 40 the tail "2.500000 X 10.00" takes 16
  // characters, the name gets 40 - 16 - 1 = 23, and the line is exactly 40 long.
  return Guarded([&] {
    // Refused before the line's width is read.
    CheckItemName();
    int32_t r = GetCharLineLength();
    if (r != 0) return r;
    const int64_t width = Get_CharLineLength();
    const int32_t factor = GetSummFactor();
    std::string q = fmt::format("{:.6f}", Quantity);
    std::string p = factor == 100 ? fmt::format("{:.2f}", Price) : fmt::format("{:.0f}", Price);
    std::string tail = q + " X " + p;
    const int64_t b = static_cast<int64_t>(velkor::CharCount(tail));
    // A quantity and price that do not fit the line leave no room for the
    // name: refused rather than printed over the line's end.
    const int64_t nameWidth = width - b - 1;
    if (nameWidth < 0) return InvalidParam("Quantity");
    std::string name =
        velkor::FirstChars(StrToDevice(StringForPrinting), static_cast<size_t>(nameWidth));
    // Pads by characters, not bytes. The name was cut to nameWidth just before, so the unsigned
    // subtraction cannot wrap.
    name.append(static_cast<size_t>(nameWidth) - velkor::CharCount(name), ' ');
    // Saved only after the last refusal: a failed call leaves both the item and the earlier saved
    // values untouched.
    OldPrice = Price;
    OldString = StringForPrinting;
    OldQuantity = Quantity;
    StringForPrinting = name + " " + tail;
    Quantity = 1;
    const double f = factor;
    // Works in the smallest money unit, with the quantity rounded to the six decimals that are
    // printed. With factor 100, 1.5 at 10.10 gives 1.5 * 1010 = 1515, so the price becomes 15.15.
    Price = static_cast<double>(Round2(static_cast<double>(Round2(OldQuantity * 1000000)) /
                                       1000000 * static_cast<double>(Round2(OldPrice * f)))) /
            f;
    return ClearResult();
  });
}

// Valid only after a StoreParams that returned 0. It also undoes any cut UpdateStringForPrinting
// made to the composed line.
void TFiscalPrinter::RestoreParams() {
  Price = OldPrice;
  StringForPrinting = OldString;
  Quantity = OldQuantity;
}

namespace {

int32_t OneLine(TFiscalPrinter& P, int32_t (TFiscalPrinter::*Plain)(), bool Notify) {
  int32_t r = P.StoreParams();
  if (r != 0) return r;
  // The caller's item must come back on both ways out, or the next call would fold the composed
  // line a second time.
  try {
    r = (P.*Plain)();
  } catch (...) {
    P.RestoreParams();
    throw;
  }
  P.RestoreParams();
  if (Notify) P.DrvOpenCheck();
  return r;
}

}  // namespace

int32_t TFiscalPrinter::SaleEx() {
  return OneLine(*this, &TFiscalPrinter::Sale, true);
}
int32_t TFiscalPrinter::BuyEx() {
  return OneLine(*this, &TFiscalPrinter::Buy, true);
}
int32_t TFiscalPrinter::ReturnSaleEx() {
  return OneLine(*this, &TFiscalPrinter::ReturnSale, true);
}
int32_t TFiscalPrinter::ReturnBuyEx() {
  return OneLine(*this, &TFiscalPrinter::ReturnBuy, true);
}
int32_t TFiscalPrinter::StornoEx() {
  return OneLine(*this, &TFiscalPrinter::Storno, false);
}

// --- Amounts inside the receipt ---

namespace {

int32_t SendAdjustment(TFiscalPrinter& P, uint8_t CommandCode) {
  return P.Guarded([&] {
    std::string summ = P.GetSumm1();
    std::string taxes = Taxes(P);
    return P.Send(Code(CommandCode) + P.FPassw() + summ + taxes + P.DeviceText(14));
  });
}

}  // namespace

// Outside the unnamed namespace because the reports use it too. It serves commands that consist of
// the command byte and the password alone.
int32_t SendPlain(TFiscalPrinter& P, uint8_t CommandCode) {
  return P.Guarded([&] { return P.Send(Code(CommandCode) + P.FPassw()); });
}

int32_t TFiscalPrinter::Discount() {
  return SendAdjustment(*this, 0x86);
}
int32_t TFiscalPrinter::Charge() {
  return SendAdjustment(*this, 0x87);
}
int32_t TFiscalPrinter::StornoDiscount() {
  return SendAdjustment(*this, 0x8A);
}
int32_t TFiscalPrinter::StornoCharge() {
  return SendAdjustment(*this, 0x8B);
}
int32_t TFiscalPrinter::CheckSubTotal() {
  return SendPlain(*this, 0x89);
}

// --- Closing and cancelling ---

namespace {

int32_t SendClose(TFiscalPrinter& P, uint8_t CommandCode, int SummCount) {
  return P.Guarded([&] {
    std::string command = Code(CommandCode) + P.FPassw();
    // The sums go in order from 1 to SummCount: four for the plain closings, sixteen for the
    // extended one.
    for (int i = 1; i <= SummCount; ++i) command += P.GetSumm(i);
    command += P.GetDiscountOnCheck();
    command += Taxes(P);
    command += P.DeviceText(31);
    int32_t r = P.Send(command);
    P.DrvCloseCheck();
    return r;
  });
}

}  // namespace

int32_t TFiscalPrinter::CloseCheck() {
  return SendClose(*this, 0x85, 4);
}
int32_t TFiscalPrinter::CloseCheckEx() {
  return SendClose(*this, 0x8E, 16);
}
int32_t TFiscalPrinter::CloseCheckWithKPK() {
  return SendClose(*this, 0xCC, 4);
}
int32_t TFiscalPrinter::CancelCheck() {
  return Guarded([&] {
    int32_t r = Send(Code(0x88) + FPassw());
    // The receipt is gone: a sharing server's mark of it goes too, or it
    // would take another client's next receipt for this one.
    DrvCloseCheck();
    return r;
  });
}

// Tries the cancel as the current operator first, then with the password of each operator row
// until the device stops answering that the receipt belongs to another. TableNumber, FieldNumber
// and RowNumber keep the last values used here.
int32_t TFiscalPrinter::SysAdminCancelCheck() {
  int32_t r = CancelCheck();
  if (r != kErrOtherOperator) return r;
  TableNumber = 2;
  FieldNumber = 1;
  const int32_t saved = FPassword;
  try {
    for (int row = 1; row <= kOperatorRows; ++row) {
      RowNumber = row;
      // The previous pass left an operator's password here; the table has to be read with the
      // caller's own.
      FPassword = saved;
      // Only the row: the passwords of the table never reach the log.
      GetLogger().Debug(fmt::format("SysAdminCancelCheck: row {}", row));
      r = ReadTable();
      if (r != 0) break;
      FPassword = Get_ValueOfFieldInteger();
      r = CancelCheck();
      // Success and any other error both end the search. If all 29 rows fail, the last code 89 is
      // returned.
      if (r != kErrOtherOperator) break;
    }
  } catch (...) {
    FPassword = saved;
    throw;
  }
  FPassword = saved;
  return r;
}

// --- Other receipt commands ---

int32_t TFiscalPrinter::OpenCheck() {
  int32_t r = SafeOpenSession();
  if (r != 0) return r;
  return Guarded([&] {
    int32_t result = Send(Code(0x8D) + FPassw() + Code(GetCheckType()));
    DrvOpenCheck();
    return result;
  });
}

int32_t TFiscalPrinter::ExcisableOperation() {
  return Guarded([&] {
    // Accepts 0 to 3 and 16 to 19, so 4 to 15 are refused. The test precedes the cast to one byte,
    // which would otherwise turn 256 into 0.
    if (!((OperationType >= 0 && OperationType <= 3) ||
          (OperationType >= 16 && OperationType <= 19)))
      InvalidProp("OperationType");
    CheckItemName();
    UpdateStringForPrinting();
    std::string command = Code(0x8F) + FPassw() + Code(static_cast<uint8_t>(OperationType)) +
                          Code(GetExciseCode()) + Code(GetDepartment()) + GetPrice() + Taxes(*this);
    command += DeviceText(40);
    command += UnicodeToAnsi(velkor::FirstChars(BarCode, 73), CP_ACP);
    int32_t r = Send(command);
    DrvOpenCheck();
    return r;
  });
}

int32_t TFiscalPrinter::RepeatDocument() {
  return SendPlain(*this, 0x8C);
}
int32_t TFiscalPrinter::ContinuePrint() {
  return SendPlain(*this, 0xB0);
}

int32_t TFiscalPrinter::CashIncome() {
  return Guarded([&] { return Send(Code(0x50) + FPassw() + GetSumm1()); });
}

int32_t TFiscalPrinter::CashOutcome() {
  return Guarded([&] { return Send(Code(0x51) + FPassw() + GetSumm1()); });
}

int32_t TFiscalPrinter::OpenDrawer() {
  return Guarded([&] { return Send(Code(0x28) + FPassw() + Code(GetDrawerNumber())); });
}

int32_t TFiscalPrinter::FeedDocument() {
  return Guarded([&] {
    // Within 0 to 255 the cast to a byte below loses nothing.
    CheckIntProp(StringQuantity, 0, 255, "StringQuantity");
    return Send(Code(0x29) + FPassw() + Code(GetTapeType()) +
                Code(static_cast<uint8_t>(StringQuantity)));
  });
}

int32_t TFiscalPrinter::Correction() {
  return NotSupported();
}
