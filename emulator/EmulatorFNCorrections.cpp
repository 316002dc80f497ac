/*
 * Forms correction receipts and handles the classic annulment and discount-closing commands. A
 * correction is reached in two ways: FF35h marks one open in fn.openDocument and a building
 * command checks the sums and forms the document, or 8Dh with its high type bit opens an ordinary
 * receipt, sets classicOpen, and the closing turns the finished receipt document into a
 * correction. Both ways end in a record in fn.corrections.corrections. The command bodies run
 * behind a password check and finish their own checks before they change counters or cash. The
 * wrappers call the handler that was installed before them, so installation order matters.
 */
#include "emulator/EmulatorFNCorrections.h"

#include <cstdio>
#include <cstdlib>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorCashRegister.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNChecks.h"

namespace velkor::emu {
namespace {

// Values of the low four bits of DeviceState::mode; the checks below mask the upper bits off
// before comparing.
constexpr uint8_t kModeSessionOpen = 2;
constexpr uint8_t kModeSessionClosed = 4;
constexpr uint8_t kModeReceipt = 8;

// 8Dh's receipt type with this bit opens the receipt as a correction.
constexpr uint8_t kCorrectionBit = 0x80;

constexpr uint8_t kErrBadOperation = 0x5E;   // the document is annulled already
constexpr uint8_t kErrNegativeTotal = 0x5F;  // discounts take the total below zero

// 57h without and with the four tax discounts.
constexpr size_t kCloseLength = 37;
constexpr size_t kCloseWithTaxDiscounts = 57;

// Reads n little-endian bytes as two's complement: when the top bit of the field is set, the bits
// above it are filled with ones. FF FF with n = 2 gives 0xFFFF, then -1. n must stay between 1 and
// 7, since a shift by 64 bits is undefined; the callers use 2 and 5.
int64_t SignedLe(const std::string& s, size_t pos, int n) {
  uint64_t v = Le(s, pos, n);
  if ((v >> (8 * n - 1)) != 0) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// The sign is printed apart from the digits because integer division would lose it for small
// amounts: -5 with a point gives "-0.05", without one "-5".
std::string Money(int64_t v, bool point) {
  char buf[48];
  if (!point) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  } else {
    const long long a = std::llabs(v);
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", a / 100, a % 100);
  }
  return buf;
}

std::string Ok(const std::string& c, const std::string& data = {}) {
  return EmulatorDevice::Answer(c, 0, data);
}

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

// What stops a new fiscal document: the FN's life, the session, an open
// receipt.
uint8_t CannotBegin(const DeviceState& s) {
  const uint8_t mode = s.mode & 0x0F;
  if (s.fn.lifeState != kFNFiscal) return kErrFNState;
  if (mode == kModeSessionClosed) return kErrSessionClosed;
  // The mode and the receipt flag are both tested, so either one alone is enough to block a new
  // document.
  if (mode == kModeReceipt || s.cash.receiptOpen) return kErrReceiptOpen;
  if (mode != kModeSessionOpen) return kErrWrongMode;
  return 0;
}

// ---- FN corrections ----

std::string BeginCorrection(const std::string& c, DeviceState& s) {
  if (uint8_t e = CannotBegin(s)) return Refuse(c, e);
  if (s.fn.openDocument != 0) return Refuse(c, kErrFNState);
  // BuildCorrection accepts its command only while this value is set.
  s.fn.openDocument = kOpenCorrection;
  return Ok(c);
}

// The tags of the sums: the total, the five kinds of payment, the six tax
// amounts (FF77h's last four stay in the record only).
const uint16_t kSumTags[] = {1020, 1031, 1081, 1215, 1216, 1217,
                             1102, 1103, 1104, 1105, 1106, 1107};

// FF36h: sum, operation. FF4Ah, FF77h: correction type, operation, 12 or 16
// sums, tax system.
std::string BuildCorrection(const std::string& c, DeviceState& s) {
  const uint8_t sub = At(c, 1);
  const size_t count = sub == 0x36 ? 1 : sub == 0x4A ? 12 : 16;
  // After the common fields FF36h needs 6 bytes (a 5-byte sum and the operation), FF4Ah 2 + 60 + 1
  // = 63 and FF77h 2 + 80 + 1 = 83. Longer commands pass and the extra bytes are not read.
  const size_t length = kFNFields + (sub == 0x36 ? 6 : 2 + 5 * count + 1);
  if (c.size() < length) return Refuse(c, kErrFNBadFormat);
  FNState& fn = s.fn;
  if (fn.openDocument != kOpenCorrection) return Refuse(c, kErrFNState);
  FNCorrection k;
  k.command = static_cast<uint16_t>(0xFF00 | sub);
  size_t at = kFNFields;
  if (sub != 0x36) {
    k.correctionType = At(c, at);
    k.calculationSign = At(c, at + 1);
    at += 2;
  }
  // The loop leaves `at` on the byte after the last sum, which is the operation in FF36h and the
  // tax system in the other two.
  for (size_t i = 0; i < count; ++i, at += 5) k.sums.push_back(Le(c, at, 5));
  if (sub == 0x36) {
    k.calculationSign = At(c, at);
  } else {
    k.taxType = At(c, at);
  }
  // Stays 0 for FF36h, which carries no tax system; TaxSystemRefused takes 0 as none given.
  const uint8_t tax = k.taxType;
  if (k.calculationSign < 1 || k.calculationSign > 4 || k.correctionType > 1 ||
      (sub != 0x36 && !OneTaxSystem(tax)))
    return Refuse(c, kErrFNBadValue);
  if (uint8_t e = TaxSystemRefused(s, tax)) return Refuse(c, e);
  const uint64_t total = k.sums[0];
  // Sums 1 to 5 are the payments and must cover the total: 6000 and 3000 against a total of 10000
  // are refused, while more than the total is accepted. FF36h has no payments to compare. Up to
  // here only the local record was filled, so a refusal leaves the begun correction open.
  if (sub != 0x36) {
    uint64_t paid = 0;
    for (size_t i = 1; i <= 5; ++i) paid += k.sums[i];
    if (paid < total) return Refuse(c, kErrPaymentTooSmall);
  }

  std::string tags;
  if (sub != 0x36) tags += FNTlv(1173, std::string(1, static_cast<char>(k.correctionType)));
  tags += FNTlv(1054, std::string(1, static_cast<char>(k.calculationSign)));
  // Two limits apply: FF36h stops after its single sum, and the longer commands stop at the end of
  // the tag table.
  for (size_t i = 0; i < count && i < std::size(kSumTags); ++i)
    tags += FNTlv(kSumTags[i], Vln(k.sums[i]));
  if (sub != 0x36) tags += FNTlv(1055, std::string(1, static_cast<char>(tax)));
  // The fields are the operation byte and the 5-byte total, the same layout FormedAsCorrection
  // reads from a receipt. The number returned must be in k before k is copied into the list below.
  k.document = FormFNDocument(
      s, kDocCorrection, std::string(1, static_cast<char>(k.calculationSign)) + LeBytes(total, 5),
      tags);
  fn.corrections.corrections.push_back(k);
  // Counted before the answer is built, so the answer carries the number of this receipt.
  ++s.cash.receiptCount;
  ++s.documentNumber;
  CountFNCorrection(s, k.calculationSign);
  s.cash.paper.push_back("ЧЕК КОРРЕКЦИИ");
  s.cash.paper.push_back("ИТОГ =" + Money(static_cast<int64_t>(total), (s.flags & 0x10) != 0));
  return Ok(c, LeBytes(s.cash.receiptCount, 2) + LeBytes(k.document, 4) +
                   LeBytes(fn.documents.back().fiscalSign, 4));
}

EmulatorDevice::Handler WithPassword(std::string (*body)(const std::string&, DeviceState&)) {
  return [body](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
    return body(c, s);
  };
}

// ---- The receipt of the register opened as a correction ----

// The receipt document just formed becomes a correction receipt.
void FormedAsCorrection(DeviceState& s, size_t documentsBefore) {
  // documentsBefore is the document count taken before the closing ran. If the list has not grown,
  // the closing was refused or formed nothing, and the last document is an older one that must
  // keep its type.
  FNState& fn = s.fn;
  if (fn.documents.size() <= documentsBefore) return;
  FNDocument& d = fn.documents.back();
  if (d.type != kDocReceipt) return;
  d.type = kDocCorrection;
  FNCorrection k;
  k.command = 0x8D;
  // One operation byte and a 5-byte total; with shorter fields the record keeps operation 0 and no
  // sums.
  if (d.fields.size() >= 6) {
    k.calculationSign = At(d.fields, 0);
    k.sums.push_back(Le(d.fields, 1, 5));
  }
  k.document = d.number;
  fn.corrections.corrections.push_back(k);
}

EmulatorDevice::Handler OpenAsCorrection(EmulatorDevice::Handler base) {
  return [base](const std::string& c, DeviceState& s) {
    if (!base) return Refuse(c, kErrUnknownCommand);
    // Byte 5 follows the command code and the 4-byte password.
    const bool correction = c.size() >= 6 && (At(c, 5) & kCorrectionBit) != 0;
    if (correction && s.fn.openDocument != 0) return Refuse(c, kErrReceiptOpen);
    std::string command = c;
    // The wrapped handler gets the plain receipt type: 0x82 is passed on as 0x02.
    if (correction) command[5] = static_cast<char>(At(c, 5) & ~kCorrectionBit);
    std::string answer = base(command, s);
    // Byte 1 of an answer is its error code. A refused opening leaves classicOpen alone, so it
    // cannot change the kind of a receipt already open; a successful plain opening clears it.
    if (answer.size() >= 2 && answer[1] == 0) {
      s.fn.corrections.classicOpen = correction;
      if (correction) s.cash.paper.push_back("ЧЕК КОРРЕКЦИИ");
    }
    return answer;
  };
}

// A closing or cancelling command of the register: a correction receipt
// closed is formed as one; a receipt gone ends the correction.
EmulatorDevice::Handler ClosesCorrection(EmulatorDevice::Handler base) {
  return [base](const std::string& c, DeviceState& s) {
    // Read before the wrapped handler runs, because a successful closing clears receiptOpen.
    const bool correction = s.fn.corrections.classicOpen && s.cash.receiptOpen;
    const size_t before = s.fn.documents.size();
    std::string answer = base(c, s);
    if (correction) FormedAsCorrection(s, before);
    // A refused closing leaves the receipt open and the flag set, so the next attempt still forms
    // a correction.
    if (!s.cash.receiptOpen) s.fn.corrections.classicOpen = false;
    return answer;
  };
}

// ---- Classic annulment and closing ----

using Body = std::string (*)(const std::string& c, DeviceState& s, uint8_t op);

// Checks length, operator password and printing, in that order, before the body runs. minLength
// has to cover the bytes the body reads without a length check of its own.
EmulatorDevice::Handler Classic(size_t minLength, Body body) {
  return [minLength, body](const std::string& c, DeviceState& s) {
    if (c.size() < minLength) return Refuse(c, kErrBadLength);
    const uint8_t op = OperatorOf(c, s);
    if (op == 0) return Refuse(c, kErrBadPassword);
    uint8_t busy = 0;
    if (PrintBusy(s.cash, busy)) return Refuse(c, busy);
    return body(c, s, op);
  };
}

std::string OperatorAnd(const std::string& c, uint8_t op, const std::string& more = {}) {
  return Ok(c, std::string(1, static_cast<char>(op)) + more);
}

// 55h: document, one 6-byte sum; 56h: document, four.
std::string Annul(const std::string& c, DeviceState& s, uint8_t op) {
  const uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return Refuse(c, kErrSessionClosed);
  if (mode == kModeReceipt) return Refuse(c, kErrReceiptOpen);
  if (mode != kModeSessionOpen) return Refuse(c, kErrWrongMode);
  Annulment a;
  a.document = static_cast<uint32_t>(Le(c, 1 + 4, 4));
  // Only numbers from 1 to the last one issued can be annulled, and the loop below lets each
  // through once.
  if (a.document == 0 || a.document > s.documentNumber) return Refuse(c, kErrBadLength);
  for (const Annulment& done : s.fn.corrections.annulments)
    if (done.document == a.document) return Refuse(c, kErrBadOperation);
  const int count = At(c, 0) == 0x56 ? 4 : 1;
  // The sums start at byte 9, after the code, password and document number: 9 + 6 = 15 bytes for
  // 55h and 9 + 24 = 33 for 56h, the minimum lengths given at installation.
  for (int i = 0; i < count; ++i) a.sums.push_back(Le(c, 9 + 6 * static_cast<size_t>(i), 6));
  s.fn.corrections.annulments.push_back(a);
  s.cash.paper.push_back("АННУЛИРОВАНИЕ ДОК. " + std::to_string(a.document));
  return OperatorAnd(c, op);
}

// 57h: four payment sums, discount and charge amounts, a discount in
// hundredths of a percent, and after them, or not at all, four tax
// discounts. The answer carries the change.
std::string CloseWithDiscounts(const std::string& c, DeviceState& s, uint8_t op) {
  // Either exactly 37 bytes or at least 57; a length between them would cut the tax discounts
  // short.
  if (c.size() != kCloseLength && c.size() < kCloseWithTaxDiscounts)
    return Refuse(c, kErrBadLength);
  CashRegisterState& cash = s.cash;
  if ((s.mode & 0x0F) != kModeReceipt || !cash.receiptOpen) return Refuse(c, kErrReceiptClosed);
  if (cash.receiptOperator != op) return Refuse(c, kErrOtherOperator);
  int64_t paid = 0, cashPaid = 0, nonCash = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto v = static_cast<int64_t>(Le(c, 5 + 5 * i, 5));
    paid += v;
    (i == 0 ? cashPaid : nonCash) += v;
  }
  ClosingDiscounts d;
  d.discountValue = Le(c, 25, 5);
  d.chargeValue = Le(c, 30, 5);
  d.percent = static_cast<int16_t>(SignedLe(c, 35, 2));
  // The tax discounts are kept in the closing record and do not enter the total.
  if (c.size() >= kCloseWithTaxDiscounts)
    for (size_t i = 0; i < 4; ++i) d.taxDiscounts.push_back(SignedLe(c, 37 + 5 * i, 5));
  int64_t total = cash.receiptTotal - static_cast<int64_t>(d.discountValue) +
                  static_cast<int64_t>(d.chargeValue);
  // The percentage applies after the discount and charge, rounded to the nearest unit: 999 at 150
  // (1.5%) gives 154850 / 10000 = 15, so 984 remains. A negative percent adds: -150 gives 1014.
  // The 5000 takes the sign of the percent because division truncates toward zero.
  total -= (total * d.percent + (d.percent >= 0 ? 5000 : -5000)) / 10000;
  if (total < 0) return Refuse(c, kErrNegativeTotal);
  // Change comes from cash only. With non-cash capped at the total, the change cannot exceed the
  // cash handed over: for a total of 9500 paid with 5000 cash and 6000 by other means, the change
  // is 1500 and 3500 cash stays.
  if (nonCash > total) return Refuse(c, kErrNonCashTooLarge);
  if (paid < total) return Refuse(c, kErrPaymentTooSmall);
  const int64_t change = paid - total;
  const uint8_t type = cash.receiptType;
  // Types 0 and 3 bring money into the drawer; the others pay it out, so the drawer must hold the
  // cash part.
  const bool moneyIn = type == 0 || type == 3;
  const int64_t cashPart = cashPaid - change;
  if (!moneyIn && cashPart > cash.cash) return Refuse(c, kErrNoCash);
  cash.cash += moneyIn ? cashPart : -cashPart;
  s.cashRegisters[kCashInDrawerRegister] = static_cast<uint64_t>(cash.cash);
  cash.sessionTotals[type & 3] += total;
  ++cash.receiptCount;
  ++s.documentNumber;
  const bool point = (s.flags & 0x10) != 0;
  cash.paper.push_back("ИТОГ =" + Money(total, point));
  cash.paper.push_back("СДАЧА =" + Money(change, point));

  // Taken before the FN closes the receipt, so that FormedAsCorrection can tell a new document
  // from an old one.
  const size_t before = s.fn.documents.size();
  FNCloseReceipt(s, type, total);
  if (s.fn.corrections.classicOpen) FormedAsCorrection(s, before);
  // This command is not wrapped by ClosesCorrection, so it ends the correction itself.
  s.fn.corrections.classicOpen = false;
  s.fn.corrections.lastClosing = d;
  cash.receiptOpen = false;
  cash.receiptTotal = 0;
  cash.itemCount = 0;
  s.mode = kModeSessionOpen;
  cash.printingPolls = cash.printPollsPerDocument;
  cash.printingMode = 0;
  return OperatorAnd(c, op, LeBytes(static_cast<uint64_t>(change), 5));
}

}  // namespace

void AddFNCorrectionHandlers(EmulatorDevice& device) {
  device.SetHandler(0xFF35, WithPassword(BeginCorrection));
  for (uint16_t code : {0xFF36, 0xFF4A, 0xFF77})
    device.SetHandler(code, WithPassword(BuildCorrection));
  device.SetHandler(0x55, Classic(15, Annul));
  device.SetHandler(0x56, Classic(33, Annul));
  device.SetHandler(0x57, Classic(kCloseLength, CloseWithDiscounts));
  // The current 8Dh handler is fetched before it is replaced, and the wrapper keeps it as its
  // base.
  device.SetHandler(0x8D, OpenAsCorrection(device.GetHandler(0x8D)));
  // Codes with no handler yet are skipped. A closing installed after this call would replace its
  // wrapper, and a receipt opened as a correction would then be formed as an ordinary one.
  for (uint16_t code : {0x85, 0x8E, 0xCC, 0x88, 0xFF08, 0xFF45, 0xFF76})
    if (EmulatorDevice::Handler base = device.GetHandler(code))
      device.SetHandler(code, ClosesCorrection(base));
}

}  // namespace velkor::emu
