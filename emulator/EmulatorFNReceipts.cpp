#include "emulator/EmulatorFNReceipts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNChecks.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kModeSessionOpen = 2;
constexpr uint8_t kModeSessionClosed = 4;
constexpr uint8_t kModeReceipt = 8;
constexpr uint8_t kErrDiscountTooLarge = 0x5A;
constexpr uint64_t kNoValue = 0xFFFFFFFFFFull;  // five FFh bytes
// Quantities of FF0Dh and FF44h in thousandths, of FF46h in millionths.
constexpr int64_t kQuantityScale5 = 1000;
constexpr int64_t kQuantityScale6 = 1000000;

// A quantity with `decimals` decimals as FVLN, trailing zero decimals dropped.
std::string Fvln(uint64_t v, uint8_t decimals) {
  while (decimals > 0 && v % 10 == 0 && v != 0) {
    v /= 10;
    --decimals;
  }
  if (v == 0) decimals = 0;
  return OneByte(decimals) + Vln(v);
}

int64_t SignedLe(const std::string& s, size_t pos, int n) {
  uint64_t v = Le(s, pos, n);
  if ((v >> (8 * n - 1)) != 0) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// Device text (CP1251) up to its first zero byte, as UTF-8.
std::string Text(const std::string& bytes) {
  return AnsiToUnicode(bytes.substr(0, bytes.find('\0')), 1251);
}

std::string Money(int64_t v) {
  char buf[48];
  const long long a = v < 0 ? -v : v;
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", a / 100, a % 100);
  return buf;
}

// A quantity with its decimals, trailing zero decimals dropped.
std::string QuantityText(uint64_t v, uint8_t decimals) {
  std::string digits = std::to_string(v);
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(digits.size() - decimals);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

// FFD operation types 1..4 (sale, return of a sale, buy, return of a buy)
// as the cash register's receipt types.
uint8_t ReceiptTypeOf(uint8_t operation) {
  static const uint8_t kTypes[] = {0, 2, 1, 3};
  return kTypes[(operation - 1) & 3];
}

// The tax rate (1199) of a tax byte: bits 0..5 are rates 1..6; with bit 7
// set, bits 0..3 are rates 7..10. 0 for none.
uint8_t RateOf(uint8_t tax, bool extended) {
  const bool high = extended && (tax & 0x80) != 0;
  const uint8_t bits = high ? tax & 0x0F : tax & 0x3F;
  for (uint8_t i = 0; i < 6; ++i)
    if ((bits >> i) & 1) return static_cast<uint8_t>(i + 1 + (high ? 6 : 0));
  return 0;
}

struct Item {
  uint8_t operation = 0;
  std::string name;  // UTF-8
  int64_t price = 0;
  uint64_t quantity = 0;
  uint8_t decimals = 0;  // of the quantity
  int64_t sum = 0;
  uint8_t tax = 0;  // the rate, 0 for none
  bool taxGiven = false;
  uint64_t taxValue = 0;
  int paymentType = -1;  // the signs of FF46h only
  int paymentItem = -1;
};

// The checks of an item against the FN and the receipt; opens the receipt
// for the first item. An error byte, 0 when the item may be added.
uint8_t OpenFor(DeviceState& s, const std::string& c, uint8_t operation) {
  if (s.fn.lifeState != kFNFiscal) return kErrFNState;
  if (operation < 1 || operation > 4) return kErrBadLength;
  const uint8_t mode = s.mode & 0x0F;
  if (mode == kModeSessionClosed) return kErrSessionClosed;
  const uint8_t type = ReceiptTypeOf(operation);
  if (s.cash.receiptOpen) return s.cash.receiptType == type ? 0 : kErrReceiptOpen;
  if (mode != kModeSessionOpen) return kErrWrongMode;
  s.cash.receiptOpen = true;
  s.cash.receiptType = type;
  s.cash.receiptOperator = OperatorOf(c, s);
  s.cash.receiptTotal = 0;
  s.cash.itemCount = 0;
  s.mode = static_cast<uint8_t>(kModeReceipt | (type << 4));
  static const char* const kTitles[] = {"ПРИХОД", "РАСХОД", "ВОЗВРАТ ПРИХОДА", "ВОЗВРАТ РАСХОДА"};
  s.cash.paper.push_back(kTitles[type]);
  return 0;
}

// The item as a 1059's content, with the tags sent before it.
void AddItem(DeviceState& s, const Item& it) {
  std::string v = FNTlv(1030, UnicodeToAnsi(it.name, 866));
  v += FNTlv(1079, Vln(static_cast<uint64_t>(std::max<int64_t>(it.price, 0))));
  v += FNTlv(1023, Fvln(it.quantity, it.decimals));
  v += FNTlv(1043, Vln(static_cast<uint64_t>(it.sum)));
  if (it.tax != 0) v += FNTlv(1199, OneByte(it.tax));
  if (it.taxGiven) v += FNTlv(1200, Vln(it.taxValue));
  if (it.paymentType >= 0) v += FNTlv(1214, OneByte(static_cast<uint8_t>(it.paymentType)));
  if (it.paymentItem >= 0) v += FNTlv(1212, OneByte(static_cast<uint8_t>(it.paymentItem)));
  v += s.fn.receipt.tagsBefore;
  s.fn.receipt.tagsBefore.clear();
  s.fn.receiptItems.push_back(v);
  s.cash.receiptTotal += it.sum;
  ++s.cash.itemCount;
  if (!it.name.empty()) s.cash.paper.push_back(it.name);
  s.cash.paper.push_back(QuantityText(it.quantity, it.decimals) + " X " + Money(it.price) + " =" +
                         Money(it.sum));
}

int64_t Times(uint64_t quantity, int64_t price, int64_t scale) {
  const long double p = static_cast<long double>(quantity) * static_cast<long double>(price);
  return static_cast<int64_t>(std::llround(p / static_cast<long double>(scale)));
}

// FF46h: operation, quantity (6), price, sum, tax amount, tax byte,
// department, payment type and item signs, text.
std::string ItemFF46(const std::string& c, DeviceState& s) {
  if (c.size() < 32) return Refuse(c, kErrBadLength);
  Item it;
  it.operation = At(c, 6);
  it.quantity = Le(c, 7, 6);
  it.decimals = 6;
  it.price = SignedLe(c, 13, 5);
  const uint64_t sum = Le(c, 18, 5);
  it.sum =
      sum == kNoValue ? Times(it.quantity, it.price, kQuantityScale6) : static_cast<int64_t>(sum);
  it.taxValue = Le(c, 23, 5);
  it.taxGiven = it.taxValue != kNoValue;
  it.tax = RateOf(At(c, 28), true);
  it.paymentType = At(c, 30);
  it.paymentItem = At(c, 31);
  it.name = Text(c.substr(32));
  // An item's VAT rate (1199) is required: a tax byte naming none is
  // refused; so is an item of no quantity.
  if (it.price < 0 || it.sum < 0 || it.tax == 0 || it.quantity == 0)
    return Refuse(c, kErrFNBadValue);
  if (!PaymentSignsValid(At(c, 30), At(c, 31))) return Refuse(c, kErrFNBadValue);
  // The item's name (1030) is required.
  if (it.name.empty()) return Refuse(c, kErrFNMissingData);
  if (uint8_t e = OpenFor(s, c, it.operation)) return Refuse(c, e);
  AddItem(s, it);
  return EmulatorDevice::Answer(c, 0);
}

// FF0Dh and FF44h: operation, quantity (5), price, discount, charge[, tax
// amount], department, tax byte, barcode, text.
std::string ItemWithDiscount(const std::string& c, DeviceState& s) {
  const bool withTax = At(c, 1) == 0x44;
  const size_t head = withTax ? 39 : 34;
  if (c.size() < head) return Refuse(c, kErrBadLength);
  Item it;
  it.operation = At(c, 6);
  it.quantity = Le(c, 7, 5);
  it.decimals = 3;
  it.price = SignedLe(c, 12, 5);
  const auto discount = static_cast<int64_t>(Le(c, 17, 5));
  const auto charge = static_cast<int64_t>(Le(c, 22, 5));
  it.sum = Times(it.quantity, it.price, kQuantityScale5) - discount + charge;
  if (withTax) {
    it.taxGiven = true;
    it.taxValue = Le(c, 27, 5);
  }
  it.tax = RateOf(At(c, withTax ? 33 : 28), false);
  it.name = Text(c.substr(head));
  // As with FF46h: no VAT rate, or no quantity, is refused.
  if (it.price < 0 || it.sum < 0 || it.tax == 0 || it.quantity == 0)
    return Refuse(c, kErrFNBadValue);
  if (it.name.empty()) return Refuse(c, kErrFNMissingData);
  if (uint8_t e = OpenFor(s, c, it.operation)) return Refuse(c, e);
  AddItem(s, it);
  return EmulatorDevice::Answer(c, 0);
}

// FF4Bh: discount, charge, tax byte, text, on the open receipt.
std::string ReceiptAdjustment(const std::string& c, DeviceState& s) {
  if (c.size() < 17) return Refuse(c, kErrBadLength);
  if (!s.cash.receiptOpen) return Refuse(c, kErrReceiptClosed);
  const auto discount = static_cast<int64_t>(Le(c, 6, 5));
  const auto charge = static_cast<int64_t>(Le(c, 11, 5));
  if (discount > s.cash.receiptTotal + charge) return Refuse(c, kErrDiscountTooLarge);
  s.cash.receiptTotal += charge - discount;
  const std::string text = Text(c.substr(17));
  if (!text.empty()) s.cash.paper.push_back(text);
  if (discount > 0) s.cash.paper.push_back("СКИДКА =" + Money(discount));
  if (charge > 0) s.cash.paper.push_back("НАДБАВКА =" + Money(charge));
  return EmulatorDevice::Answer(c, 0);
}

// FF45h (six tax amounts) and FF76h (ten): payments (16), rounding, tax
// amounts, tax type, text. Answers change, number, sign, date and time.
std::string CloseReceipt(const std::string& c, DeviceState& s) {
  const int taxCount = At(c, 1) == 0x76 ? 10 : 6;
  const size_t head = kFNFields + 80 + 1 + 5 * static_cast<size_t>(taxCount) + 1;
  if (c.size() < head) return Refuse(c, kErrBadLength);
  FNState& fn = s.fn;
  if (!s.cash.receiptOpen) return Refuse(c, kErrReceiptClosed);
  if (fn.lifeState != kFNFiscal) return Refuse(c, kErrFNState);
  FNReceiptState& r = fn.receipt;
  // Payment 1 is cash, 2 to 13 electronic, 14 the prepayment (1215), 15 the
  // postpayment (1216), 16 the counter provision (1217); change comes only
  // out of cash.
  uint64_t payments[16];
  uint64_t paid = 0, nonCash = 0, electronic = 0;
  for (int i = 0; i < 16; ++i) {
    payments[i] = Le(c, kFNFields + 5 * static_cast<size_t>(i), 5);
    paid += payments[i];
    if (i > 0) nonCash += payments[i];
    if (i > 0 && i < 13) electronic += payments[i];
  }
  // The tax system, when given, is one of them.
  const uint8_t taxType = At(c, head - 1);
  if (taxType != 0 && !OneTaxSystem(taxType)) return Refuse(c, kErrFNBadValue);
  if (uint8_t e = TaxSystemRefused(s, taxType)) return Refuse(c, e);
  const uint8_t rounding = At(c, kFNFields + 80);
  const auto total = static_cast<uint64_t>(std::max<int64_t>(s.cash.receiptTotal - rounding, 0));
  if (nonCash > total) return Refuse(c, kErrNonCashTooLarge);
  if (paid < total) return Refuse(c, kErrPaymentTooSmall);
  const uint64_t change = paid - total;
  const uint8_t type = s.cash.receiptType;
  const bool moneyIn = type == 0 || type == 3;
  const auto cashPart = static_cast<int64_t>(payments[0] - change);
  if (!moneyIn && cashPart > s.cash.cash) return Refuse(c, kErrNoCash);

  r.closings++;
  std::copy(payments, payments + 16, r.payments);
  r.rounding = rounding;
  r.taxCount = taxCount;
  std::fill(r.taxes, r.taxes + 10, 0);
  for (int i = 0; i < taxCount; ++i)
    r.taxes[i] = Le(c, kFNFields + 81 + 5 * static_cast<size_t>(i), 5);
  r.taxType = taxType;
  r.closeText = c.substr(head);

  static const uint8_t kOperation[] = {1, 3, 2, 4};
  const uint8_t operation = kOperation[type & 3];
  std::string tags = FNTlv(1054, OneByte(operation));
  for (const std::string& item : fn.receiptItems) tags += FNTlv(1059, item);
  tags += FNTlv(1020, Vln(total));
  tags += FNTlv(1031, Vln(total - nonCash));
  tags += FNTlv(1081, Vln(electronic));
  for (int i = 13; i < 16; ++i)
    if (payments[i] != 0) tags += FNTlv(static_cast<uint16_t>(1215 + i - 13), Vln(payments[i]));
  for (int i = 0; i < 6; ++i)
    if (r.taxes[i] != 0) tags += FNTlv(static_cast<uint16_t>(1102 + i), Vln(r.taxes[i]));
  if (r.taxType != 0) tags += FNTlv(1055, OneByte(r.taxType));
  fn.receiptItems.clear();
  r.tagsBefore.clear();
  const uint32_t number =
      FormFNDocument(s, kDocReceipt, OneByte(operation) + LeBytes(total, 5), tags);

  s.cash.cash += moneyIn ? cashPart : -cashPart;
  s.cashRegisters[kCashInDrawerRegister] = static_cast<uint64_t>(s.cash.cash);
  s.cash.sessionTotals[type] += static_cast<int64_t>(total);
  ++s.cash.receiptCount;
  ++s.documentNumber;
  CountFNReceipt(s, type);
  const std::string text = Text(r.closeText);
  if (!text.empty()) s.cash.paper.push_back(text);
  s.cash.paper.push_back("ИТОГ =" + Money(static_cast<int64_t>(total)));
  s.cash.paper.push_back("СДАЧА =" + Money(static_cast<int64_t>(change)));
  s.cash.receiptOpen = false;
  s.cash.receiptTotal = 0;
  s.cash.itemCount = 0;
  s.mode = kModeSessionOpen;

  const FNDocument& d = fn.documents.back();
  std::string a = LeBytes(change, 5) + LeBytes(number, 4) + LeBytes(d.fiscalSign, 4);
  a.append(reinterpret_cast<const char*>(d.date), 3);
  a.append(reinterpret_cast<const char*>(d.time), 2);
  return EmulatorDevice::Answer(c, 0, a);
}

using Body = std::string (*)(const std::string& c, DeviceState& s);

EmulatorDevice::Handler WithPassword(Body body) {
  return [body](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
    return body(c, s);
  };
}

void Count(DeviceState& s, uint8_t number) {
  ++s.operationRegisters[number];
}

}  // namespace

void CountFNReceipt(DeviceState& s, uint8_t receiptType) {
  const uint8_t kind = receiptType & 3;
  Count(s, static_cast<uint8_t>(kShiftReceiptsRegister + kind));
  Count(s, static_cast<uint8_t>(kReceiptNumberRegister + kind));
}

void CountFNCorrection(DeviceState& s, uint8_t calculationSign) {
  // By operation 1..4: the total's register and the shift's.
  static const uint8_t kRegisters[4][2] = {{200, 202}, {204, 206}, {201, 203}, {205, 207}};
  if (calculationSign < 1 || calculationSign > 4) return;
  for (uint8_t number : kRegisters[calculationSign - 1]) Count(s, number);
}

void ClearShiftCounts(DeviceState& s) {
  for (uint8_t kind = 0; kind < 4; ++kind)
    s.operationRegisters.erase(static_cast<uint8_t>(kShiftReceiptsRegister + kind));
  for (uint8_t number : {202, 203, 206, 207}) s.operationRegisters.erase(number);
}

void AddFNReceiptHandlers(EmulatorDevice& device) {
  device.SetHandler(0xFF46, WithPassword(ItemFF46));
  device.SetHandler(0xFF0D, WithPassword(ItemWithDiscount));
  device.SetHandler(0xFF44, WithPassword(ItemWithDiscount));
  device.SetHandler(0xFF4B, WithPassword(ReceiptAdjustment));
  device.SetHandler(0xFF45, WithPassword(CloseReceipt));
  device.SetHandler(0xFF76, WithPassword(CloseReceipt));
  // A cash-core model takes an item's tags before the item.
  EmulatorDevice::Handler itemTags = device.GetHandler(0xFF4D);
  device.SetHandler(0xFF4D, [itemTags](const std::string& c, DeviceState& s) {
    if (!s.ModelFlag(kCashCoreBit)) return itemTags(c, s);
    if (!EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
    if (c.size() <= kFNFields) return Refuse(c, kErrFNBadFormat);
    if (uint8_t e =
            TagsRefused(s, s.fn.receipt.tagsBefore, c.substr(kFNFields), OpenReceiptKind(s)))
      return Refuse(c, e);
    if (uint8_t e = FractionRefused(s.fn.receipt.tagsBefore + c.substr(kFNFields)))
      return Refuse(c, e);
    s.fn.receipt.tagsBefore += c.substr(kFNFields);
    return EmulatorDevice::Answer(c, 0);
  });
}

}  // namespace velkor::emu
