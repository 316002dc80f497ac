#include "emulator/EmulatorFNChecks.h"

#include <algorithm>
#include <array>
#include <set>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"

namespace velkor::emu {
namespace {

bool AllDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// The check digit at position n (10, 11 or 12) over the digits before it.
int InnCheckDigit(const std::string& Inn, size_t n) {
  static const int kWeights[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
  int sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) sum += (Inn[i] - '0') * kWeights[i + 12 - n];
  return sum % 11 % 10;
}

std::string ZeroFilled(const std::string& s, size_t n) {
  return s.size() >= n ? s : std::string(n - s.size(), '0') + s;
}

// Year, month, day, hour, minute: comparable as a whole.
using Stamp = std::array<uint8_t, 5>;

// Days from 1970-01-01 to a civil date.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The device's clock, to the second.
int64_t ClockSeconds(const DeviceState& s) {
  const uint8_t date[3] = {s.date[2], s.date[1], s.date[0]};
  return int64_t{UnixTime(date, s.time)} + s.time[2];
}

constexpr int64_t kDay = 86400;

// The top-level items of TLV data, up to one whose length runs past its end.
template <typename Visit>
void ForEachTlv(const std::string& Tlv, Visit visit) {
  for (size_t at = 0; at + 4 <= Tlv.size();) {
    const auto tag = static_cast<uint16_t>(Le(Tlv, at, 2));
    const auto len = static_cast<size_t>(Le(Tlv, at + 2, 2));
    if (at + 4 + len > Tlv.size()) break;
    visit(tag, Tlv.substr(at + 4, len));
    at += 4 + len;
  }
}

// TLV data that is items from its first byte to its last: no header cut
// short, no length running past the end.
bool TlvWhole(const std::string& Tlv) {
  size_t used = 0;
  ForEachTlv(Tlv, [&](uint16_t, const std::string& value) { used += 4 + value.size(); });
  return used == Tlv.size();
}

// The requisites the FN checks as a cash register sends them: how long
// each may be, what it holds, whether a document takes it once only.
enum class TagValue {
  Text,
  Inn,
  Digits,
  ThreeDigits,
  OneTaxSystem,
  AgentSign,
  Measure,
  UserRequisite,
  NotInReceipt,    // the FN puts it there, or another document carries it
  FormedByFN,      // the FN forms it in every document
  CorrectionOnly,  // a correction receipt's own
};
struct TagRule {
  uint16_t tag;
  size_t maxLength;
  TagValue value;
  bool once = false;
};
constexpr size_t kAnyLength = 0xFFFF;
constexpr TagRule kTagRules[] = {
    {1008, 64, TagValue::Text, true},              // the buyer's phone or e-mail
    {1012, kAnyLength, TagValue::FormedByFN},      // the document's date and time
    {1018, kAnyLength, TagValue::NotInReceipt},    // the user's INN
    {1021, 64, TagValue::Text},                    // the cashier
    {1037, kAnyLength, TagValue::NotInReceipt},    // the registration number
    {1040, kAnyLength, TagValue::FormedByFN},      // the document's number
    {1055, 1, TagValue::OneTaxSystem},             // the tax system
    {1057, 1, TagValue::AgentSign},                // the agent signs
    {1084, kAnyLength, TagValue::UserRequisite},   // the user's requisite
    {1085, 64, TagValue::Text},                    // its name
    {1086, 256, TagValue::Text},                   // its value
    {1162, 32, TagValue::Text},                    // the item's code
    {1173, kAnyLength, TagValue::CorrectionOnly},  // the correction's kind
    {1191, 64, TagValue::Text},                    // the item's additional requisite
    {1192, 16, TagValue::Text, true},              // the receipt's additional requisite
    {1203, 12, TagValue::Inn},                     // the cashier's INN
    {1205, kAnyLength, TagValue::NotInReceipt},    // the re-registration's reasons
    {1222, 1, TagValue::AgentSign},                // the item's agent signs
    {1226, 12, TagValue::Digits},                  // the supplier's INN
    {1227, 256, TagValue::Text},                   // the buyer
    {1228, 12, TagValue::Digits},                  // the buyer's INN
    {1230, 3, TagValue::ThreeDigits},              // the country of origin
    {2108, 1, TagValue::Measure},                  // the item's measure of quantity
};

// The buyer's data: its items are checked as the receipt's own.
constexpr uint16_t kBuyerTag = 1256;

// The measures of quantity: pieces, mass, length, area, volume, energy,
// time, data, and "other".
constexpr uint8_t kMeasures[] = {0,  10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41,
                                 42, 50, 51, 70, 71, 72, 73, 80, 81, 82, 83, 255};

const TagRule* RuleOf(uint16_t tag) {
  for (const TagRule& r : kTagRules)
    if (r.tag == tag) return &r;
  return nullptr;
}

// The user's requisite holds its name (1085) and value (1086) alone, each
// once and within its length, and nothing after them.
bool UserRequisiteHolds(const std::string& v) {
  size_t used = 0;
  bool holds = true;
  std::set<uint16_t> seen;
  ForEachTlv(v, [&](uint16_t tag, const std::string& item) {
    used += 4 + item.size();
    holds = holds && (tag == 1085 || tag == 1086) && seen.insert(tag).second &&
            item.size() <= RuleOf(tag)->maxLength;
  });
  return holds && used == v.size();
}

bool ValueHolds(TagValue kind, const std::string& v) {
  switch (kind) {
    case TagValue::Text:
      return true;
    case TagValue::Inn: {
      // Ten or twelve digits, a ten-digit one blank-filled to twelve.
      const std::string inn = Trimmed(v);
      return AllDigits(inn) && (inn.size() == 10 || inn.size() == 12);
    }
    case TagValue::Digits:
      return AllDigits(Trimmed(v));
    case TagValue::ThreeDigits:
      return v.size() == 3 && AllDigits(v);
    case TagValue::OneTaxSystem:
      return !v.empty() && OneTaxSystem(static_cast<uint8_t>(v[0]));
    case TagValue::AgentSign:
      // The seven kinds of agent.
      return !v.empty() && static_cast<uint8_t>(v[0]) < 0x80;
    case TagValue::Measure:
      return !v.empty() && std::find(std::begin(kMeasures), std::end(kMeasures),
                                     static_cast<uint8_t>(v[0])) != std::end(kMeasures);
    case TagValue::UserRequisite:
      return UserRequisiteHolds(v);
    case TagValue::NotInReceipt:
    case TagValue::FormedByFN:
    case TagValue::CorrectionOnly:
      return true;
  }
  return false;
}

// The tax systems of the last registration (1062), 0 when there is none.
uint8_t RegisteredTaxSystems(const DeviceState& s) {
  return s.fn.registrations.empty() ? 0 : s.fn.registrations.back().taxType;
}

// A tax system given that the registration has none of.
bool NotRegistered(const DeviceState& s, uint8_t TaxSystem) {
  const uint8_t registered = RegisteredTaxSystems(s);
  return TaxSystem != 0 && registered != 0 && (TaxSystem & registered) == 0;
}

// One requisite against its rule (none: taken); 0 when it is taken.
uint8_t RequisiteRefused(const DeviceState& s, uint16_t tag, const std::string& value,
                         TagsInto Into) {
  const TagRule* rule = RuleOf(tag);
  if (rule == nullptr) return 0;
  const bool receipt = Into != TagsInto::Document;
  switch (rule->value) {
    case TagValue::FormedByFN:
      return kErrFNUnpermitted;
    case TagValue::NotInReceipt:
      return receipt ? kErrFNUnpermitted : 0;
    case TagValue::CorrectionOnly:
      return Into == TagsInto::Receipt ? kErrFNUnpermitted : 0;
    default:
      break;
  }
  if (value.size() > rule->maxLength || !ValueHolds(rule->value, value)) return kErrFNBadRequisite;
  if (receipt && tag == 1055 && NotRegistered(s, static_cast<uint8_t>(value[0])))
    return kErrFNNotRegistered;
  return 0;
}

}  // namespace

uint32_t UnixTime(const uint8_t date[3], const uint8_t time[2]) {
  int64_t days =
      DaysFromCivil(2000 + date[0], date[1] == 0 ? 1 : date[1], date[2] == 0 ? 1 : date[2]);
  return static_cast<uint32_t>(days * 86400 + time[0] * 3600 + time[1] * 60);
}

std::string Trimmed(const std::string& Bytes) {
  const size_t first = Bytes.find_first_not_of(std::string(" \0", 2));
  if (first == std::string::npos) return {};
  const size_t last = Bytes.find_last_not_of(std::string(" \0", 2));
  return Bytes.substr(first, last - first + 1);
}

bool InnValid(const std::string& Inn) {
  if (!AllDigits(Inn)) return false;
  if (Inn.size() == 10) return Inn[9] - '0' == InnCheckDigit(Inn, 10);
  if (Inn.size() == 12)
    return Inn[10] - '0' == InnCheckDigit(Inn, 11) && Inn[11] - '0' == InnCheckDigit(Inn, 12);
  return false;
}

bool RnmValid(const std::string& Rnm, const std::string& Inn, const std::string& Serial) {
  if (Rnm.size() != 16 || !AllDigits(Rnm)) return false;
  const std::string first = Rnm.substr(0, 10);
  const uint16_t crc = Crc16(first + ZeroFilled(Inn, 12) + ZeroFilled(Serial, 20));
  return Rnm.substr(10) == ZeroFilled(std::to_string(crc), 6);
}

bool ClockBeforeLastDocument(const DeviceState& s) {
  if (s.fn.documents.empty()) return false;
  const FNDocument& d = s.fn.documents.back();
  const Stamp last = {d.date[0], d.date[1], d.date[2], d.time[0], d.time[1]};
  const Stamp now = {s.date[2], s.date[1], s.date[0], s.time[0], s.time[1]};
  return now < last;
}

bool FNExpired(const DeviceState& s) {
  const std::array<uint8_t, 3> today = {s.date[2], s.date[1], s.date[0]};
  const std::array<uint8_t, 3> last = {s.fn.validity[0], s.fn.validity[1], s.fn.validity[2]};
  return today > last;
}

bool MessageWaitingOver30Days(const DeviceState& s) {
  const FNDocument* d = OldestUnsent(s.fn);
  return d && ClockSeconds(s) - UnixTime(d->date, d->time) > 30 * kDay;
}

uint8_t FNWarningFlags(const DeviceState& s) {
  constexpr uint8_t kOFDConfirmationOverdue = 0x08;
  const FNDocument* d = OldestUnsent(s.fn);
  const bool overdue = d && ClockSeconds(s) - UnixTime(d->date, d->time) >= 28 * kDay;
  return static_cast<uint8_t>(s.fn.warningFlags | (overdue ? kOFDConfirmationOverdue : 0));
}

bool ShiftOver24Hours(const DeviceState& s) {
  if (!s.fn.sessionOpen) return false;
  for (auto d = s.fn.documents.rbegin(); d != s.fn.documents.rend(); ++d) {
    if (d->type == kDocSessionClose) return false;
    if (d->type == kDocSessionOpen) return ClockSeconds(s) - UnixTime(d->date, d->time) > kDay;
  }
  return false;
}

TagsInto OpenReceiptKind(const DeviceState& s) {
  return s.fn.openDocument == kOpenCorrection || s.fn.corrections.classicOpen ? TagsInto::Correction
                                                                              : TagsInto::Receipt;
}

uint8_t TagsRefused(const DeviceState& s, const std::string& Kept, const std::string& Sent,
                    TagsInto Into) {
  if (!TlvWhole(Sent)) return kErrFNBadRequisite;
  std::set<uint16_t> seen;
  ForEachTlv(Kept, [&](uint16_t tag, const std::string&) { seen.insert(tag); });
  uint8_t error = 0;
  ForEachTlv(Sent, [&](uint16_t tag, const std::string& value) {
    if (error != 0) return;
    if (tag == kBuyerTag) {
      if (!TlvWhole(value)) error = kErrFNBadRequisite;
      ForEachTlv(value, [&](uint16_t item, const std::string& v) {
        if (error == 0) error = RequisiteRefused(s, item, v, Into);
      });
      return;
    }
    const TagRule* rule = RuleOf(tag);
    if (rule != nullptr && !seen.insert(tag).second && rule->once)
      error = kErrFNDuplicate;
    else
      error = RequisiteRefused(s, tag, value, Into);
  });
  return error;
}

uint8_t TaxSystemRefused(const DeviceState& s, uint8_t TaxSystem) {
  return NotRegistered(s, TaxSystem) ? kErrFNNotRegistered : 0;
}

uint8_t FractionRefused(const std::string& ItemTlv) {
  uint64_t numerator = 0, denominator = 0;
  bool haveNumerator = false, haveDenominator = false;
  ForEachTlv(ItemTlv, [&](uint16_t tag, const std::string& value) {
    const int n = static_cast<int>(std::min<size_t>(value.size(), 8));
    if (tag == 1293) {
      numerator = Le(value, 0, n);
      haveNumerator = true;
    } else if (tag == 1294) {
      denominator = Le(value, 0, n);
      haveDenominator = true;
    }
  });
  if (!haveNumerator || !haveDenominator) return 0;
  // A part of one whole: above zero and below the denominator.
  return numerator == 0 || numerator >= denominator ? kErrFNBadRequisite : 0;
}

bool OneTaxSystem(uint8_t Bits) {
  return Bits != 0 && (Bits & (Bits - 1)) == 0 && Bits < 0x40;
}

bool PaymentSignsValid(uint8_t PaymentType, uint8_t PaymentItem) {
  return PaymentType <= 7 && (PaymentItem <= 27 || (PaymentItem >= 30 && PaymentItem <= 33));
}

}  // namespace velkor::emu
