/*
 * Plays the cash register: sessions, receipts, cash moves, reports and text lines, each as a
 * function that changes DeviceState and returns the answer bytes. A command passes Guarded first
 * (length, operator password, printer busy), then its body checks the mode, changes the sums and
 * adds lines to s.cash.paper. The low half of s.mode steers what is allowed: a session opens,
 * receipts open and close within it, and the Z report closes it. Printing takes no real time; it
 * lasts for a number of status polls, counted down by the wrapped 10h and 11h handlers. The
 * handlers for 10h, 11h and 1Eh must be registered beforehand, as they are wrapped here.
 */
#include "emulator/EmulatorCashRegister.h"
#include "emulator/EmulatorBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// These are values of the low four bits of s.mode; inside a receipt the high four bits hold its
// type, so comparisons mask with 0x0F first.
constexpr uint8_t kModeSessionOpen = 2;
constexpr uint8_t kModeSessionClosed = 4;
constexpr uint8_t kModeReceipt = 8;
constexpr uint8_t kAdvancedPrinting = 5;
constexpr int kPasswordTable = 2;

int64_t SignedLe(const std::string& s, size_t pos, int n) {
  uint64_t v = Le(s, pos, n);
  // Fills the bytes above the field with ones when its top bit is set: two bytes FFh FFh read as
  // 0xFFFF and become -1. Eight bytes need no filling, and a shift by 64 would be undefined.
  if (n < 8 && (v >> (8 * n - 1)) != 0) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// Device text bytes up to the first zero byte, as UTF-8.
std::string PaperText(const std::string& bytes) {
  return AnsiToUnicode(bytes.substr(0, bytes.find('\0')), 1251);
}

// Amounts are whole numbers throughout; the point only changes the text: 12345 prints as 123.45 or
// as 12345. The sign is written apart from the digits, because -5 / 100 is 0 and -0.05 would lose
// its minus.
std::string Money(int64_t v, bool point) {
  char buf[48];
  if (!point) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  } else {
    long long a = std::llabs(v);
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", a / 100, a % 100);
  }
  return buf;
}

// Quantities count thousandths, so 1500 prints as 1.500.
std::string QuantityText(int64_t q) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(q / 1000),
                static_cast<long long>(q % 1000));
  return buf;
}

bool PointOn(const DeviceState& s) {
  return (s.flags & 0x10) != 0;
}

// Rebuilds the set from the table instead of adding to it, so a password that was overwritten
// stops being listed. Call it after each change of the table's first field.
void SyncPasswords(DeviceState& s) {
  s.passwords.clear();
  for (uint16_t row = 1; row <= 30; ++row) {
    auto v = s.tableValues.find({kPasswordTable, row, 1});
    if (v != s.tableValues.end()) s.passwords.insert(static_cast<uint32_t>(Le(v->second, 0, 4)));
  }
}

// The drawer's sum is held twice, as a signed amount and as a cash register the host can read;
// changing it only through here keeps the two equal.
void SetCash(DeviceState& s, int64_t cash) {
  s.cash.cash = cash;
  s.cashRegisters[kCashInDrawerRegister] = static_cast<uint64_t>(cash);
}

// With printPollsPerDocument at 0 a document is finished at once. A mode of 0 means that the
// status goes on showing the device's real mode while the document prints.
void StartPrinting(CashRegisterState& r, uint8_t mode = 0) {
  r.printingPolls = r.printPollsPerDocument;
  r.printingMode = r.printPollsPerDocument > 0 ? mode : 0;
}

using Body = std::string (*)(const std::string& c, DeviceState& s, uint8_t op);

// The common checks of the commands with an operator password: length,
// password, busy device; then the body.
EmulatorDevice::Handler Guarded(size_t minLength, bool printing, Body body) {
  return [minLength, printing, body](const std::string& c, DeviceState& s) {
    // The order matters: PrintBusy uses up a queued refusal, so a command that is too short or has
    // a wrong password must be turned away before it. A body can therefore rely on minLength bytes
    // and on an operator from 1 to 30.
    if (c.size() < minLength) return EmulatorDevice::Answer(c, kErrBadLength);
    uint8_t op = OperatorOf(c, s);
    if (op == 0) return EmulatorDevice::Answer(c, kErrBadPassword);
    uint8_t code = 0;
    if (printing && PrintBusy(s.cash, code)) return EmulatorDevice::Answer(c, code);
    return body(c, s, op);
  };
}

// Puts the operator's number right after the error byte, ahead of any other data.
std::string Ok(const std::string& c, uint8_t op, const std::string& more = {}) {
  return EmulatorDevice::Answer(c, 0, OneByte(op) + more);
}

// The mode check of the commands inside a receipt.
bool InReceipt(const std::string& c, DeviceState& s, uint8_t op, std::string& refusal) {
  // Fills refusal only when it returns false; the caller then returns that text unchanged. A
  // receipt belongs to the operator who opened it, so another valid password is refused as well.
  if ((s.mode & 0x0F) != kModeReceipt || !s.cash.receiptOpen) {
    refusal = EmulatorDevice::Answer(c, kErrReceiptClosed);
    return false;
  }
  if (s.cash.receiptOperator != op) {
    refusal = EmulatorDevice::Answer(c, kErrOtherOperator);
    return false;
  }
  return true;
}

void OpenReceipt(DeviceState& s, uint8_t type, uint8_t op) {
  s.cash.receiptOpen = true;
  s.cash.receiptType = type;
  s.cash.receiptOperator = op;
  s.cash.receiptTotal = 0;
  s.cash.itemCount = 0;
  // The type goes into the high half: a return of a sale, type 2, gives 28h, whose low half is
  // still 8.
  s.mode = static_cast<uint8_t>(kModeReceipt | (type << 4));
  static const char* const kTitles[] = {"ПРИХОД", "РАСХОД", "ВОЗВРАТ ПРИХОДА", "ВОЗВРАТ РАСХОДА"};
  s.cash.paper.push_back(kTitles[type & 3]);
}

// Falls back to the open session. The total is cleared here, so a caller that still needs it must
// have copied it before.
void CloseReceipt(DeviceState& s) {
  s.cash.receiptOpen = false;
  s.cash.receiptTotal = 0;
  s.cash.itemCount = 0;
  s.mode = kModeSessionOpen;
}

// Sale, buy, both returns (80h..83h) and storno (84h): quantity, price,
// department, four taxes, text.
std::string Item(const std::string& c, DeviceState& s, uint8_t op) {
  auto code = static_cast<uint8_t>(c[0]);
  bool storno = code == 0x84;
  // 80h to 83h map to types 0 to 3. A storno has no type of its own and applies to whichever
  // receipt is open.
  uint8_t type = storno ? 0 : static_cast<uint8_t>(code - 0x80);
  uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return EmulatorDevice::Answer(c, kErrSessionClosed);
  if (mode == kModeReceipt) {
    std::string refusal;
    if (!InReceipt(c, s, op, refusal)) return refusal;
    if (!storno && s.cash.receiptType != type) return EmulatorDevice::Answer(c, kErrWrongMode);
  } else if (mode == kModeSessionOpen) {
    // A storno needs a receipt to take from, whereas a sale, a buy or a return sent in an open
    // session opens its own receipt without a preceding 8Dh.
    if (storno) return EmulatorDevice::Answer(c, kErrReceiptClosed);
    OpenReceipt(s, type, op);
  } else {
    return EmulatorDevice::Answer(c, kErrWrongMode);
  }
  int64_t quantity = static_cast<int64_t>(Le(c, 5, 5));
  int64_t price = SignedLe(c, 10, 5);
  // Quantity is in thousandths, so the product is divided by 1000 with halves rounded away from
  // zero: 1500 x 333 = 499500, plus 500 gives 500000, hence 500. Integer division drops the
  // fraction towards zero, which is why a negative product gets -500 instead.
  int64_t line = (quantity * price + (quantity * price >= 0 ? 500 : -500)) / 1000;
  bool point = PointOn(s);
  // The text follows the code and password (5 bytes), quantity (5), price (5), department (1) and
  // taxes (4); with exactly 20 bytes it is empty and no text line is printed.
  std::string text = PaperText(c.substr(20));
  if (!text.empty()) s.cash.paper.push_back(text);
  s.cash.paper.push_back((storno ? "СТОРНО " : "") + QuantityText(quantity) + " X " +
                         Money(price, point) + " =" + Money(line, point));
  if (!storno) FNAddItem(s, text, price, quantity, line);
  s.cash.receiptTotal += storno ? -line : line;
  ++s.cash.itemCount;
  return Ok(c, op);
}

// Discount, charge and their stornos (86h, 87h, 8Ah, 8Bh): amount, taxes, text.
std::string Adjustment(const std::string& c, DeviceState& s, uint8_t op) {
  std::string refusal;
  if (!InReceipt(c, s, op, refusal)) return refusal;
  auto code = static_cast<uint8_t>(c[0]);
  int64_t amount = static_cast<int64_t>(Le(c, 5, 5));
  // A discount (86h) and the storno of a charge (8Bh) both lower the total; the other two raise
  // it.
  bool lowers = code == 0x86 || code == 0x8B;
  // Checked before the total changes, so an adjustment cannot take it below zero.
  if (lowers && amount > s.cash.receiptTotal) return EmulatorDevice::Answer(c, 0x5A);
  s.cash.receiptTotal += lowers ? -amount : amount;
  static const std::map<uint8_t, const char*> kNames = {
      {0x86, "СКИДКА"}, {0x87, "НАДБАВКА"}, {0x8A, "СТОРНО СКИДКИ"}, {0x8B, "СТОРНО НАДБАВКИ"}};
  std::string text = PaperText(c.substr(14));
  if (!text.empty()) s.cash.paper.push_back(text);
  s.cash.paper.push_back(std::string(kNames.at(code)) + " =" + Money(amount, PointOn(s)));
  return Ok(c, op);
}

// Closing with payment sums (85h: 4, 8Eh: 16), a discount in hundredths of
// a percent, taxes and text; the answer carries the change.
std::string Close(const std::string& c, DeviceState& s, uint8_t op) {
  std::string refusal;
  if (!InReceipt(c, s, op, refusal)) return refusal;
  int sums = static_cast<uint8_t>(c[0]) == 0x8E ? 16 : 4;
  // The offset moves along with the sums: after 4 of them it is 25, after 16 it is 85. Two
  // discount bytes and four tax bytes follow, so the text starts at 31 or 91, the minimum lengths
  // given in the command table.
  size_t at = 5;
  int64_t paid = 0, cashPaid = 0, nonCash = 0;
  for (int i = 0; i < sums; ++i, at += 5) {
    auto v = static_cast<int64_t>(Le(c, at, 5));
    paid += v;
    (i == 0 ? cashPaid : nonCash) += v;
  }
  int64_t discount = SignedLe(c, at, 2);
  int64_t total = s.cash.receiptTotal;
  // The discount is in hundredths of a percent, rounded to the nearest unit: for a total of 20000
  // and 250 (2.5%) it is 5005000 / 10000 = 500, leaving 19500. A negative value works as a charge:
  // -250 gives 20500.
  total -= (total * discount + (discount >= 0 ? 5000 : -5000)) / 10000;
  if (total < 0) return EmulatorDevice::Answer(c, 0x5F);
  // Only cash may be paid in excess. With the non-cash part held to the total, the change never
  // exceeds the cash handed over, so cashPart below cannot be negative.
  if (nonCash > total) return EmulatorDevice::Answer(c, kErrNonCashTooLarge);
  if (paid < total) return EmulatorDevice::Answer(c, kErrPaymentTooSmall);
  // For a total of 1000 paid with 700 in cash and 500 otherwise, paid is 1200, change 200 and
  // cashPart 500, the amount the drawer really gains.
  int64_t change = paid - total;
  uint8_t type = s.cash.receiptType;
  // Sales (0) and returns of a buy (3) bring money in; buys (1) and returns of a sale (2) pay it
  // out and so need enough in the drawer.
  bool moneyIn = type == 0 || type == 3;
  int64_t cashPart = cashPaid - change;
  // The last refusal, placed ahead of the first change: a refused closing leaves the receipt open
  // as it was, and the host can try again with other sums.
  if (!moneyIn && cashPart > s.cash.cash) return EmulatorDevice::Answer(c, kErrNoCash);
  SetCash(s, s.cash.cash + (moneyIn ? cashPart : -cashPart));
  s.cash.sessionTotals[type] += total;
  ++s.cash.receiptCount;
  ++s.documentNumber;
  bool point = PointOn(s);
  std::string text = PaperText(c.substr(at + 6));
  if (!text.empty()) s.cash.paper.push_back(text);
  s.cash.paper.push_back("ИТОГ =" + Money(total, point));
  if (cashPaid > 0) s.cash.paper.push_back("НАЛИЧНЫМИ =" + Money(cashPaid, point));
  if (nonCash > 0) s.cash.paper.push_back("БЕЗНАЛИЧНЫМИ =" + Money(nonCash, point));
  s.cash.paper.push_back("СДАЧА =" + Money(change, point));
  // Takes the total after the discount, which is also what the session totals received;
  // s.cash.receiptTotal still holds the sum without it.
  FNCloseReceipt(s, type, total);
  CloseReceipt(s);
  StartPrinting(s.cash);
  std::string more;
  Put(more, static_cast<uint64_t>(change), 5);
  return Ok(c, op, more);
}

std::string Cancel(const std::string& c, DeviceState& s, uint8_t op) {
  std::string refusal;
  if (!InReceipt(c, s, op, refusal)) return refusal;
  s.cash.paper.push_back("ЧЕК АННУЛИРОВАН");
  // Neither the drawer nor the session totals need undoing, as a receipt adds to them only when it
  // is closed.
  FNCancelReceipt(s);
  CloseReceipt(s);
  return Ok(c, op);
}

std::string SubTotal(const std::string& c, DeviceState& s, uint8_t op) {
  std::string refusal;
  if (!InReceipt(c, s, op, refusal)) return refusal;
  std::string more;
  // This is the sum before any discount given with the closing command, so the closing total may
  // differ from it.
  Put(more, static_cast<uint64_t>(s.cash.receiptTotal), 5);
  return Ok(c, op, more);
}

std::string OpenCheck(const std::string& c, DeviceState& s, uint8_t op) {
  uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return EmulatorDevice::Answer(c, kErrSessionClosed);
  if (mode == kModeReceipt) return EmulatorDevice::Answer(c, kErrReceiptOpen);
  if (mode != kModeSessionOpen) return EmulatorDevice::Answer(c, kErrWrongMode);
  auto type = static_cast<uint8_t>(c[5]);
  // The type later selects one of the four session totals, so a larger value must not get into the
  // receipt.
  if (type > 3) return EmulatorDevice::Answer(c, kErrBadLength);
  OpenReceipt(s, type, op);
  return Ok(c, op);
}

// Cash in (50h) and out (51h).
std::string CashMove(const std::string& c, DeviceState& s, uint8_t op) {
  uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return EmulatorDevice::Answer(c, kErrSessionClosed);
  if (mode == kModeReceipt) return EmulatorDevice::Answer(c, kErrReceiptOpen);
  if (mode != kModeSessionOpen) return EmulatorDevice::Answer(c, kErrWrongMode);
  auto amount = static_cast<int64_t>(Le(c, 5, 5));
  bool income = static_cast<uint8_t>(c[0]) == 0x50;
  // Only a payout is limited by the drawer; equal amounts are allowed and empty it.
  if (!income && amount > s.cash.cash) return EmulatorDevice::Answer(c, kErrNoCash);
  SetCash(s, s.cash.cash + (income ? amount : -amount));
  (income ? s.cash.cashIncome : s.cash.cashOutcome) += amount;
  ++s.documentNumber;
  s.cash.paper.push_back(std::string(income ? "ВНЕСЕНИЕ" : "ВЫПЛАТА") + " =" +
                         Money(amount, PointOn(s)));
  StartPrinting(s.cash);
  std::string more;
  Put(more, s.documentNumber, 2);
  return Ok(c, op, more);
}

std::string OpenSession(const std::string& c, DeviceState& s, uint8_t op) {
  if ((s.mode & 0x0F) != kModeSessionClosed) return EmulatorDevice::Answer(c, kErrWrongMode);
  // The FN forms its session-opening report first.
  if (uint8_t e = FNOpenSession(s)) return EmulatorDevice::Answer(c, e);
  s.mode = kModeSessionOpen;
  // sessionNumber is that of the last closed session and rises only in the Z report, so the open
  // session is one higher: after session 7 is closed, this prints 8.
  s.cash.paper.push_back("ОТКРЫТИЕ СМЕНЫ " + std::to_string(s.sessionNumber + 1));
  StartPrinting(s.cash);
  return Ok(c, op);
}

// Reads the totals as they stand, so a report that clears them must call this first.
void ReportLines(DeviceState& s, const char* title) {
  bool point = PointOn(s);
  auto& p = s.cash.paper;
  p.push_back(title);
  p.push_back("СМЕНА " + std::to_string(s.sessionNumber + 1));
  p.push_back("ПРИХОД =" + Money(s.cash.sessionTotals[0], point));
  p.push_back("РАСХОД =" + Money(s.cash.sessionTotals[1], point));
  p.push_back("ВОЗВРАТ ПРИХОДА =" + Money(s.cash.sessionTotals[2], point));
  p.push_back("ВОЗВРАТ РАСХОДА =" + Money(s.cash.sessionTotals[3], point));
  p.push_back("ВНЕСЕНИЙ =" + Money(s.cash.cashIncome, point));
  p.push_back("ВЫПЛАТ =" + Money(s.cash.cashOutcome, point));
  p.push_back("НАЛИЧНОСТЬ =" + Money(s.cash.cash, point));
}

std::string XReport(const std::string& c, DeviceState& s, uint8_t op) {
  uint8_t mode = s.mode & 0x0F;
  if (mode != kModeSessionOpen && mode != kModeSessionClosed)
    return EmulatorDevice::Answer(c, kErrWrongMode);
  // Clears nothing, so it can be repeated, and it is also allowed while the session is closed.
  ReportLines(s, "ОТЧЕТ БЕЗ ГАШЕНИЯ");
  ++s.cash.xReportCount;
  StartPrinting(s.cash);
  return Ok(c, op);
}

// Everything that can refuse comes before the first change in this function, so a refused report
// leaves the session open with its totals.
std::string ZReport(const std::string& c, DeviceState& s, uint8_t op) {
  uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return EmulatorDevice::Answer(c, kErrSessionClosed);
  if (mode != kModeSessionOpen) return EmulatorDevice::Answer(c, kErrWrongMode);
  if (s.cash.controlTapeRequired) return EmulatorDevice::Answer(c, kErrControlTape);
  // The FN forms its session-closing report first.
  if (uint8_t e = FNCloseSession(s)) return EmulatorDevice::Answer(c, e);
  // The lines go first, while the totals are still there and sessionNumber + 1 is still the
  // session being closed. The drawer's cash is not reset and carries over to the next session.
  ReportLines(s, "ОТЧЕТ С ГАШЕНИЕМ");
  ++s.sessionNumber;
  ++s.cash.zReportCount;
  for (auto& t : s.cash.sessionTotals) t = 0;
  s.cash.cashIncome = s.cash.cashOutcome = 0;
  s.cash.receiptCount = 0;
  s.mode = kModeSessionClosed;
  // Status polls show mode 11 while this report prints, although s.mode itself is already that of
  // a closed session.
  StartPrinting(s.cash, 11);
  return Ok(c, op);
}

// The control tape of one session (A6h).
std::string ControlTape(const std::string& c, DeviceState& s, uint8_t op) {
  auto session = static_cast<uint16_t>(Le(c, 5, 2));
  s.cash.paper.push_back("КОНТРОЛЬНАЯ ЛЕНТА СМЕНЫ " + std::to_string(session));
  // Only the tape of the current session lifts the block on the Z report: with sessionNumber at 7
  // that is session 8. Another number is printed too, but lifts nothing.
  if (session == s.sessionNumber + 1) s.cash.controlTapeRequired = false;
  StartPrinting(s.cash, 12);
  return Ok(c, op);
}

// Text lines: 17h and 12h (flags, text), 2Fh (flags, font, text).
std::string PrintLine(const std::string& c, DeviceState& s, uint8_t op) {
  // 2Fh has a font byte between the flags and the text, which moves the text one byte on.
  size_t at = static_cast<uint8_t>(c[0]) == 0x2F ? 7 : 6;
  std::string bytes = c.substr(at);
  s.cash.paper.push_back(PaperText(bytes));
  // The paper holds UTF-8 for reading by people and tests, while this buffer keeps the device's
  // own bytes, because C9h sends them back to the host unconverted.
  s.cash.printBuffer.push_back(bytes.substr(0, bytes.find('\0')));
  return Ok(c, op);
}

// The print buffer: clear (CAh), line count (C8h), one line (C9h).
std::string ClearPrintBuffer(const std::string& c, DeviceState& s, uint8_t op) {
  s.cash.printBuffer.clear();
  return Ok(c, op);
}

std::string PrintBufferLines(const std::string& c, DeviceState& s, uint8_t) {
  std::string d;
  Put(d, s.cash.printBuffer.size(), 2);
  Put(d, s.cash.printBuffer.size(), 2);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string PrintBufferLine(const std::string& c, DeviceState& s, uint8_t) {
  auto n = static_cast<size_t>(Le(c, 5, 2));
  // Lines are numbered from 1. Zero must be refused here, as n - 1 would wrap round to a huge
  // index.
  if (n < 1 || n > s.cash.printBuffer.size()) return EmulatorDevice::Answer(c, kErrBadLength);
  return EmulatorDevice::Answer(c, 0, s.cash.printBuffer[n - 1]);
}

std::string DocumentTitle(const std::string& c, DeviceState& s, uint8_t op) {
  // Prints the number that the host sent in bytes 35 and 36, after the 30 bytes of title.
  s.cash.paper.push_back(PaperText(c.substr(5, 30)) + " N" + std::to_string(Le(c, 35, 2)));
  // The answer carries the device's own through number of the document.
  ++s.documentNumber;
  std::string number;
  Put(number, s.documentNumber, 2);
  return Ok(c, op, number);
}

std::string Feed(const std::string& c, DeviceState& s, uint8_t op) {
  for (int i = 0; i < static_cast<uint8_t>(c[6]); ++i) s.cash.paper.emplace_back();
  return Ok(c, op);
}

// Serves commands whose only visible effect is the answer; the checks in Guarded still apply to
// them.
std::string JustOperator(const std::string& c, DeviceState&, uint8_t op) {
  return Ok(c, op);
}

std::string PaperLine(const std::string& c, DeviceState& s, uint8_t op) {
  static const std::map<uint8_t, const char*> kLines = {{0x52, "КЛИШЕ"},
                                                        {0x53, "КОНЕЦ ДОКУМЕНТА"},
                                                        {0x54, "РЕКЛАМНЫЙ ТЕКСТ"},
                                                        {0x8C, "ПОВТОР ДОКУМЕНТА"},
                                                        {0xE1, "ПОВТОР ДОКУМЕНТА"}};
  // at() throws for a code missing from the map, so a new command sent to this body needs its line
  // there too.
  s.cash.paper.push_back(kLines.at(static_cast<uint8_t>(c[0])));
  return Ok(c, op);
}

// Ends a held state that the command ends.
void EndHeld(CashRegisterState& r, bool Ends) {
  // Only a hold without a limit, a negative count, ends by command; a positive count runs out
  // through status polls.
  if (Ends && r.heldPolls < 0) r.heldPolls = 0;
}

std::string ContinuePrint(const std::string& c, DeviceState& s, uint8_t op) {
  // Advanced mode 3 may come from the idle state or from a hold, so both are released.
  if (s.cash.idleAdvancedMode == 3) s.cash.idleAdvancedMode = 0;
  EndHeld(s.cash, s.cash.heldAdvancedMode == 3);
  return Ok(c, op);
}

std::string InterruptDataStream(const std::string& c, DeviceState& s, uint8_t op) {
  EndHeld(s.cash, s.cash.heldMode == 1);
  return Ok(c, op);
}

std::string InterruptTest(const std::string& c, DeviceState& s, uint8_t op) {
  EndHeld(s.cash, s.cash.heldMode == 10);
  return Ok(c, op);
}

std::string FontMetrics(const std::string& c, DeviceState& s, uint8_t) {
  auto font = static_cast<uint8_t>(c[5]);
  if (font < 1 || font > 2) return EmulatorDevice::Answer(c, kErrBadLength);
  std::string d;
  Put(d, s.cash.printWidth, 2);
  // Font 2 is font 1 doubled in both directions: its height is 48 instead of 24.
  d += OneByte(static_cast<uint8_t>(s.cash.charWidth * font));
  d += OneByte(static_cast<uint8_t>(24 * font));
  d += OneByte(2);
  return EmulatorDevice::Answer(c, 0, d);
}

// Time (21h: hour, minute, second), date (22h, then confirmed by 23h: day,
// month, year of the century).
std::string SetTime(const std::string& c, DeviceState& s, uint8_t op) {
  for (int i = 0; i < 3; ++i) s.time[i] = static_cast<uint8_t>(c[5 + i]);
  return Ok(c, op);
}

// 20h: the decimal point of amounts, 0 whole units, 1 two decimals; only
// with the session closed, as amounts of an open session must keep their unit.
std::string PointPosition(const std::string& c, DeviceState& s, uint8_t op) {
  const auto position = static_cast<uint8_t>(c[5]);
  if (position > 1) return EmulatorDevice::Answer(c, kErrBadLength);
  if ((s.mode & 0x0F) != kModeSessionClosed) return EmulatorDevice::Answer(c, kErrWrongMode);
  // Changes only bit 4, the one PointOn reads, and keeps the other flags: 12h with position 0
  // becomes 02h.
  s.flags = static_cast<uint16_t>(position ? (s.flags | 0x10) : (s.flags & ~0x10));
  return Ok(c, op);
}

std::string SetDate(const std::string& c, DeviceState& s, uint8_t op) {
  for (int i = 0; i < 3; ++i) s.date[i] = static_cast<uint8_t>(c[5 + i]);
  return Ok(c, op);
}

std::string TableStruct(const std::string& c, DeviceState& s, uint8_t) {
  auto it = s.cash.tables.find(static_cast<uint8_t>(c[5]));
  if (it == s.cash.tables.end()) return EmulatorDevice::Answer(c, kErrBadTable);
  // Takes the highest field number, not the number of fields, so gaps count as well; a table
  // without fields answers 0.
  uint8_t count = 0;
  for (const auto& [key, field] : s.fields)
    if (key.first == it->first) count = std::max(count, key.second);
  std::string d = UnicodeToAnsi(it->second.first, 1251);
  // Done after the conversion to one byte per character, so the name always fills 40 bytes; a
  // shorter one is padded with zeros and a longer one is cut.
  d.resize(40, '\0');
  Put(d, it->second.second, 2);
  d += OneByte(count);
  return EmulatorDevice::Answer(c, 0, d);
}

// A write of the password table changes the passwords the device accepts.
EmulatorDevice::Handler SyncingWrite(EmulatorDevice::Handler base) {
  return [base](const std::string& c, DeviceState& s) {
    if (!base) return EmulatorDevice::Answer(c, kErrUnknownCommand);
    std::string answer = base(c, s);
    // Runs after the base handler has stored the value. If that handler refused the write, the
    // rebuild simply yields the same passwords.
    if (c.size() > 5 && static_cast<uint8_t>(c[5]) == kPasswordTable) SyncPasswords(s);
    return answer;
  };
}

// Password rows need a size of 4, since SyncPasswords and OperatorOf read four bytes from each.
std::string IntValue(uint64_t v, uint8_t size) {
  std::string s;
  Put(s, v, size);
  return s;
}

// Wraps a status handler: while a document prints, the status shows it.
EmulatorDevice::Handler PrintingStatus(EmulatorDevice::Handler base) {
  return [base](const std::string& c, DeviceState& s) {
    if (!base) return EmulatorDevice::Answer(c, kErrUnknownCommand);
    // The base handler builds its answer from s.mode and s.submode, so these are replaced for the
    // length of the call and put back afterwards; the commands' own mode checks never see the
    // displayed values.
    uint8_t mode = s.mode;
    uint8_t submode = s.submode;
    ++s.cash.statusPolls;
    bool printing = s.cash.printingPolls > 0;
    // A hold goes before printing and pauses it: printingPolls does not fall meanwhile. A negative
    // count is left alone and lasts until EndHeld.
    if (s.cash.heldPolls != 0) {
      s.mode = s.cash.heldMode;
      s.submode = s.cash.heldAdvancedMode;
      if (s.cash.heldPolls > 0) --s.cash.heldPolls;
      printing = false;
    } else if (printing) {
      s.submode = kAdvancedPrinting;
      if (s.cash.printingMode != 0) s.mode = s.cash.printingMode;
    } else {
      s.submode = s.cash.idleAdvancedMode;
    }
    std::string answer = base(c, s);
    // Only a status answered without an error uses up a poll, so one with a wrong password does
    // not finish the document. After a Z report with 2 polls per document, two good answers show
    // mode 11 and the third shows 4.
    if (printing && static_cast<uint8_t>(answer.size() > 1 ? answer[1] : 1) == 0)
      --s.cash.printingPolls;
    s.mode = mode;
    s.submode = submode;
    return answer;
  };
}

}  // namespace

// The operator whose password the command carries (row of table 2), 0 when
// none matches.
uint8_t OperatorOf(const std::string& c, const DeviceState& s) {
  // A code above FFh takes two bytes, which moves the password from offset 1 to offset 2.
  size_t at = EmulatorDevice::CodeOf(c) > 0xFF ? 2 : 1;
  if (c.size() < at + 4) return 0;
  auto pw = Le(c, at, 4);
  // The search goes upwards, so if two rows share a password, the lower row is the operator.
  for (uint16_t row = 1; row <= 30; ++row) {
    auto v = s.tableValues.find({kPasswordTable, row, 1});
    if (v != s.tableValues.end() && Le(v->second, 0, 4) == pw) return static_cast<uint8_t>(row);
  }
  return 0;
}

uint8_t AnswerOperator(const std::string& c, const DeviceState& s) {
  const uint8_t op = OperatorOf(c, s);
  // Falls back to the device's current operator when the command carries no known password.
  return op != 0 ? op : s.operatorNumber;
}

// Polls above 0 hold the mode for that many status requests, below 0 until a command ends it, and
// 0 holds nothing.
void HoldMode(CashRegisterState& r, uint8_t Mode, uint8_t AdvancedMode, int Polls) {
  r.heldMode = Mode;
  r.heldAdvancedMode = AdvancedMode;
  r.heldPolls = Polls;
}

// A printing command meets a busy device: the queued refusal, or the
// document still printing.
bool PrintBusy(CashRegisterState& r, uint8_t& code) {
  // Each call uses up one queued refusal, so it must run just once per command. Queued refusals
  // come before the printing check.
  if (r.busyCount > 0) {
    --r.busyCount;
    code = r.busyCode;
    return true;
  }
  // The count is not lowered here: a host that repeats its command without asking for the status
  // keeps getting this refusal.
  if (r.printingPolls > 0) {
    code = kErrPrinting;
    return true;
  }
  return false;
}

namespace {

// The settings tables of the cash register: operators and their passwords,
// the receipt header, the regional settings and the fiscal-storage table.
void AddTables(DeviceState& s) {
  using F = DeviceState::TableField;
  s.cash.tables[1] = {"Тип и режим кассы", 1};
  s.cash.tables[kPasswordTable] = {"Кассиры и администраторы", 30};
  s.fields[{kPasswordTable, 1}] = F{"Пароль", false, 4, 0, 99999999};
  s.fields[{kPasswordTable, 2}] = F{"Имя", true, 21, 0, 0};
  for (uint16_t row = 1; row <= 30; ++row) {
    // Each operator starts with the row number as password, so row 30, the system administrator,
    // has 30.
    s.tableValues[{kPasswordTable, row, 1}] = IntValue(row, 4);
    s.SetTableText(kPasswordTable, row, 2,
                   row == 29   ? "АДМИНИСТРАТОР"
                   : row == 30 ? "СИС. АДМИНИСТРАТОР"
                               : "КАССИР " + std::to_string(row));
  }
  s.cash.tables[4] = {"Текст в чеке", 14};
  s.fields[{4, 1}] = F{"Строка", true, 48, 0, 0};
  s.SetTableText(4, 4, 1, "ООО \"ЭМУЛЯТОР\"");
  s.SetTableText(4, 5, 1, "г. Москва, ул. Тестовая, 1");
  s.SetTableText(4, 6, 1, "Добро пожаловать!");
  s.cash.tables[17] = {"Региональные настройки", 1};
  for (uint8_t f = 1; f <= 62; ++f)
    s.fields[{17, f}] = F{"Поле " + std::to_string(f), false, 1, 0, 255};
  // Replaces the general entry the loop has just made for this field, so it must come after the
  // loop; field 25 of table 18 is handled the same way.
  s.fields[{17, 17}] = F{"Формат ФД", false, 1, 0, 4};
  s.tableValues[{17, 1, 17}] = IntValue(4, 1);
  s.cash.tables[18] = {"Фискальный накопитель", 1};
  for (uint8_t f = 1; f <= 25; ++f)
    if (s.fields.count({18, f}) == 0)
      s.fields[{18, f}] = F{"Поле " + std::to_string(f), false, 1, 0, 255};
  s.fields[{18, 25}] = F{"Часовая зона", false, 1, 1, 11};
  s.tableValues[{18, 1, 25}] = IntValue(2, 1);
  // Needed once the rows are filled, as these values were written directly and not through the 1Eh
  // handler that syncs by itself.
  SyncPasswords(s);
  SetCash(s, 0);
  const std::pair<uint8_t, const char*> texts[] = {
      {kErrSessionClosed, "Смена не открыта - операция невозможна"},
      {kErrPaymentTooSmall, "Cумма всех типов оплаты меньше итога чека"},
      {kErrNoCash, "Не хватает наличности в кассе"},
      {kErrReceiptOpen, "Открыт чек - операция невозможна"},
      {kErrBufferFull, "Буфер чека переполнен"},
      {kErrNonCashTooLarge, "Вносимая безналичной оплатой сумма больше суммы чека"},
      {kErrPrinting, "Идет печать предыдущей команды"},
      {kErrReceiptClosed, "Чек закрыт - операция невозможна"},
      {kErrOtherOperator, "Документ открыт другим оператором"},
      {kErrWrongMode, "Команда не поддерживается в данном режиме"},
      {kErrControlTape, "Не распечатана контрольная лента по смене из ЭКЛЗ"},
      {0x5A, "Скидка превышает накопления в чеке"},
      {0x5F, "Отрицательный итог чека"}};
  for (const auto& [code, text] : texts) s.errorTexts[code] = text;
}

// The section reports: printed as the X report is, their lines also kept
// in the report buffer.
std::string SectionReport(const std::string& c, DeviceState& s, uint8_t op) {
  static const std::map<uint8_t, const char*> kTitles = {
      {0x42, "ОТЧЕТ ПО СЕКЦИЯМ"}, {0x43, "ОТЧЕТ ПО НАЛОГАМ"}, {0x44, "ОТЧЕТ ПО КАССИРАМ"},
      {0x45, "ПОЧАСОВОЙ ОТЧЕТ"},  {0x46, "ОТЧЕТ ПО ТОВАРАМ"}, {0x2C, "ОПЕРАЦИОННЫЕ РЕГИСТРЫ"},
      {0xE8, "ОТЧЕТ ПО НАЛОГАМ"}};
  uint8_t mode = s.mode & 0x0F;
  if (mode != kModeSessionOpen && mode != kModeSessionClosed)
    return EmulatorDevice::Answer(c, kErrWrongMode);
  // Remembers where the paper ended, so that only this report's lines are copied. They are turned
  // back into device bytes because DBh sends them to the host; the buffer grows with each report
  // until DCh clears it.
  const size_t first = s.cash.paper.size();
  ReportLines(s, kTitles.at(static_cast<uint8_t>(c[0])));
  for (size_t i = first; i < s.cash.paper.size(); ++i)
    s.cash.reportBuffer.push_back(UnicodeToAnsi(s.cash.paper[i], 1251));
  StartPrinting(s.cash);
  return Ok(c, op);
}

std::string ReportBufferLine(const std::string& c, DeviceState& s, uint8_t op) {
  // The number is a single byte counted from 1, so 0 is refused before the subtraction.
  auto n = static_cast<size_t>(static_cast<uint8_t>(c[6]));
  if (n < 1 || n > s.cash.reportBuffer.size()) return EmulatorDevice::Answer(c, kErrBadLength);
  return Ok(c, op, s.cash.reportBuffer[n - 1]);
}

std::string ClearReportBuffer(const std::string& c, DeviceState& s, uint8_t op) {
  s.cash.reportBuffer.clear();
  return Ok(c, op);
}

std::string CloseWithKPK(const std::string& c, DeviceState& s, uint8_t op) {
  // Close tests for 8Eh only, so CCh is read with four sums, which fits its minimum length of 31.
  // A refused closing is returned as it is, without the line.
  std::string answer = Close(c, s, op);
  if (answer.size() < 2 || answer[1] != 0) return answer;
  // After the change, the KPK line of the control tape.
  return answer + "KPK 00000001" + std::string(4, '\0');
}

// An excisable item (8Fh): one piece at the price, in a receipt of the
// operation's type (16..19 are 0..3 with the excise mark).
std::string ExcisableItem(const std::string& c, DeviceState& s, uint8_t op) {
  // Keeps the low two bits: 18 (10010b) becomes 2, a return of a sale.
  const auto type = static_cast<uint8_t>(static_cast<uint8_t>(c[5]) & 0x03);
  const uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return EmulatorDevice::Answer(c, kErrSessionClosed);
  if (mode == kModeReceipt) {
    std::string refusal;
    if (!InReceipt(c, s, op, refusal)) return refusal;
    if (s.cash.receiptType != type) return EmulatorDevice::Answer(c, kErrWrongMode);
  } else if (mode == kModeSessionOpen) {
    OpenReceipt(s, type, op);
  } else {
    return EmulatorDevice::Answer(c, kErrWrongMode);
  }
  const int64_t price = SignedLe(c, 8, 5);
  const std::string text = PaperText(c.substr(17, 40));
  if (!text.empty()) s.cash.paper.push_back(text);
  s.cash.paper.push_back("АКЦИЗ =" + Money(price, PointOn(s)));
  // The quantity of 1000 thousandths is one piece, so the line's sum equals the price.
  FNAddItem(s, text, price, 1000, price);
  s.cash.receiptTotal += price;
  ++s.cash.itemCount;
  return Ok(c, op);
}

// The Z report into the buffer: the session closes, its lines wait there
// until C7h prints them.
std::string ZReportInBuffer(const std::string& c, DeviceState& s, uint8_t op) {
  // An index is kept and not an iterator, because ZReport adds to the paper and may move its
  // storage. A refusal from ZReport's own checks adds no lines, and then nothing is moved.
  const size_t first = s.cash.paper.size();
  std::string answer = ZReport(c, s, op);
  s.cash.zReports.insert(s.cash.zReports.end(), s.cash.paper.begin() + first, s.cash.paper.end());
  s.cash.paper.resize(first);
  return answer;
}

std::string ZReportsFromBuffer(const std::string& c, DeviceState& s, uint8_t op) {
  s.cash.paper.insert(s.cash.paper.end(), s.cash.zReports.begin(), s.cash.zReports.end());
  // Emptied after the copy, so a second C7h prints nothing again.
  s.cash.zReports.clear();
  StartPrinting(s.cash);
  return Ok(c, op);
}

std::string NonfiscalDocument(const std::string& c, DeviceState& s, uint8_t op) {
  const auto code = static_cast<uint8_t>(c[0]);
  if (code == 0xE2) {
    if (s.cash.receiptOpen || s.cash.nonfiscalOpen)
      return EmulatorDevice::Answer(c, kErrReceiptOpen);
    s.cash.nonfiscalOpen = true;
  } else if (code == 0xE3 || code == 0xE4) {
    // E4h needs an open document and leaves it open; only E3h closes it.
    if (!s.cash.nonfiscalOpen) return EmulatorDevice::Answer(c, kErrReceiptClosed);
    if (code == 0xE3) {
      s.cash.nonfiscalOpen = false;
      // The mask lets a held receipt mode of any type match: 28h & 0Fh is 8.
      EndHeld(s.cash, (s.cash.heldMode & 0x0F) == kModeReceipt);
    }
  }
  return Ok(c, op);
}

}  // namespace

void AddCashRegisterHandlers(EmulatorDevice& device) {
  struct Entry {
    uint16_t code;
    // Must cover each fixed byte the body reads, as the bodies index without checking again: 80h
    // needs 1 + 4 + 5 + 5 + 1 + 4 = 20.
    size_t minLength;
    // True refuses the command while PrintBusy reports a busy printer; queries and interrupting
    // commands have false, so they work during printing.
    bool printing;
    Body body;
  };
  const Entry entries[] = {
      {0x80, 20, true, Item},
      {0x81, 20, true, Item},
      {0x82, 20, true, Item},
      {0x83, 20, true, Item},
      {0x84, 20, true, Item},
      {0x85, 31, true, Close},
      {0x8E, 91, true, Close},
      {0x86, 14, true, Adjustment},
      {0x87, 14, true, Adjustment},
      {0x8A, 14, true, Adjustment},
      {0x8B, 14, true, Adjustment},
      {0x88, 5, true, Cancel},
      {0x89, 5, false, SubTotal},
      {0x8D, 6, true, OpenCheck},
      {0x8C, 5, true, PaperLine},
      {0xB0, 5, false, ContinuePrint},
      {0x50, 10, true, CashMove},
      {0x51, 10, true, CashMove},
      {0xE0, 5, true, OpenSession},
      {0x40, 5, true, XReport},
      {0x41, 5, true, ZReport},
      {0xA6, 7, true, ControlTape},
      {0x17, 6, true, PrintLine},
      {0x12, 6, true, PrintLine},
      {0x2F, 7, true, PrintLine},
      {0x18, 37, true, DocumentTitle},
      {0x29, 7, true, Feed},
      {0x25, 6, true, JustOperator},
      {0x28, 6, false, JustOperator},
      {0x2B, 5, false, InterruptTest},
      {0x03, 5, false, InterruptDataStream},
      {0x52, 5, true, PaperLine},
      {0x53, 6, true, PaperLine},
      {0x54, 5, true, PaperLine},
      {0x26, 6, false, FontMetrics},
      {0x20, 6, false, PointPosition},
      {0x21, 8, false, SetTime},
      {0x22, 8, false, SetDate},
      {0x23, 8, false, SetDate},
      {0x2D, 6, false, TableStruct},
      {0xCA, 5, false, ClearPrintBuffer},
      {0xC8, 5, false, PrintBufferLines},
      {0xC9, 7, false, PrintBufferLine},
      {0x42, 5, true, SectionReport},
      {0x43, 5, true, SectionReport},
      {0x44, 5, true, SectionReport},
      {0x45, 5, true, SectionReport},
      {0x46, 5, true, SectionReport},
      {0x2C, 5, true, SectionReport},
      {0xE8, 5, true, SectionReport},
      {0xDB, 7, false, ReportBufferLine},
      {0x8F, 57, true, ExcisableItem},
      {0xC6, 5, false, ZReportInBuffer},
      {0xC7, 5, true, ZReportsFromBuffer},
      {0xDC, 5, false, ClearReportBuffer},
      {0xCC, 31, true, CloseWithKPK},
      {0x7E, 11, false, JustOperator},
      {0xF1, 6, true, JustOperator},
      {0xE1, 5, true, PaperLine},
      {0xE2, 5, true, NonfiscalDocument},
      {0xE3, 5, true, NonfiscalDocument},
      {0xE4, 7, true, NonfiscalDocument},
  };
  for (const Entry& e : entries)
    device.SetHandler(e.code, Guarded(e.minLength, e.printing, e.body));
  // Each wrapper keeps the handler found at this moment. Without one it answers an unknown
  // command, and a handler set for the same code later would replace the wrapper.
  device.SetHandler(0x10, PrintingStatus(device.GetHandler(0x10)));
  device.SetHandler(0x11, PrintingStatus(device.GetHandler(0x11)));
  device.SetHandler(0x1E, SyncingWrite(device.GetHandler(0x1E)));
  device.WithState(AddTables);
}

}  // namespace velkor::emu
