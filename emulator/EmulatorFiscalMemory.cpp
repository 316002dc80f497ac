/*
 * Answers the fiscal memory commands from two lists in DeviceState, the closed sessions and the
 * fiscalisations. Most commands sit in a table and pass one shared check of length and password
 * before their body runs; 61h is registered without it. The session list grows when a Z report
 * passes through Recording, which wraps the earlier handlers of 41h and C6h, so those must be
 * registered first. Records are appended as sessions close, and the reports take the front and
 * back of a list as its first and last record.
 */
#include "emulator/EmulatorFiscalMemory.h"
#include "emulator/EmulatorBytes.h"

#include <cstdio>
#include <cstdlib>

#include "emulator/EmulatorCashRegister.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kModeSessionClosed = 4;
// InitFM sets the free count to this; Recording takes one away for each session it stores and
// refuses a Z report at zero.
constexpr size_t kFreeFmRecordsAfterInit = 2100;

// Reads three bytes unchecked, so the caller's minimum length must cover pos + 2: 66h reads a date
// at 9 and asks for 12 bytes.
FmDate DateAt(const std::string& c, size_t pos) {
  return {static_cast<uint8_t>(c[pos]), static_cast<uint8_t>(c[pos + 1]),
          static_cast<uint8_t>(c[pos + 2])};
}

FmDate Today(const DeviceState& s) {
  return {s.date[0], s.date[1], s.date[2]};
}

bool IsDate(const FmDate& d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it indexes the table.
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  if (d.day > kDays[d.month - 1]) return false;
  // The table lets February have 29 days, and this line takes the 29th back outside leap years:
  // 29.02.24 passes, 29.02.23 does not.
  return d.month != 2 || d.day < 29 || d.year % 4 == 0;
}

// Puts the year first so that plain integer comparison follows the calendar: 5 March 2024 becomes
// 240305, below 240401 for 1 April.
int DateKey(const FmDate& d) {
  return d.year * 10000 + d.month * 100 + d.day;
}

std::string DateBytes(const FmDate& d) {
  return std::string{static_cast<char>(d.day), static_cast<char>(d.month),
                     static_cast<char>(d.year)};
}

std::string DateText(const FmDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%02u", d.day, d.month, d.year);
  return buf;
}

// The value is in hundredths when a point is wanted. The sign is printed apart from the digits
// because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
std::string Money(int64_t v, bool point) {
  char buf[48];
  long long a = std::llabs(v);
  if (point)
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", a / 100, a % 100);
  else
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  return buf;
}

bool PointOn(const DeviceState& s) {
  return (s.flags & 0x10) != 0;
}

bool Fiscalised(const DeviceState& s) {
  return !s.fm.fiscalizations.empty();
}

// An operator password, or the tax inspector's once the device is fiscalised.
bool PasswordOk(const std::string& c, const DeviceState& s) {
  if (EmulatorDevice::PasswordOk(c, s)) return true;
  // taxPassword is 0 before the first fiscalisation, so without the Fiscalised test a password of
  // 0 would pass as the inspector's.
  return c.size() >= 5 && Fiscalised(s) && Le(c, 1, 4) == s.fm.taxPassword;
}

// The operator byte of the answers: the operator of the password, or the
// device's own operator for the tax inspector.
char OperatorByte(const std::string& c, const DeviceState& s) {
  return static_cast<char>(AnswerOperator(c, s));
}

using Body = std::string (*)(const std::string& c, DeviceState& s);

// Length first, then the password, as the device checks them.
EmulatorDevice::Handler Checked(size_t minLength, Body body) {
  // A body may read any byte below minLength without checking again. Longer commands are let
  // through.
  return [minLength, body](const std::string& c, DeviceState& s) {
    if (c.size() < minLength) return EmulatorDevice::Answer(c, kErrBadLength);
    if (!PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    return body(c, s);
  };
}

// First and last dates and session numbers of the records given.
std::string Range(const std::vector<const FmSessionRecord*>& found) {
  // Needs at least one record, which the callers make sure of. The result is two dates of three
  // bytes, then two session numbers given two bytes each.
  std::string d = DateBytes(found.front()->date) + DateBytes(found.back()->date);
  Put(d, found.front()->session, 2);
  Put(d, found.back()->session, 2);
  return d;
}

void PrintTotals(DeviceState& s, const int64_t (&t)[4]) {
  bool point = PointOn(s);
  auto& p = s.cash.paper;
  p.push_back("ПРИХОД =" + Money(t[0], point));
  p.push_back("РАСХОД =" + Money(t[1], point));
  p.push_back("ВОЗВРАТ ПРИХОДА =" + Money(t[2], point));
  p.push_back("ВОЗВРАТ РАСХОДА =" + Money(t[3], point));
}

// The report over the records found: the full one lists every session, the
// short one only the totals of the range.
std::string FiscalReport(const std::string& c, DeviceState& s,
                         const std::vector<const FmSessionRecord*>& found) {
  // Refused before anything is printed, and before front() and back() are used on an empty list.
  if (found.empty()) return EmulatorDevice::Answer(c, kErrNoData);
  // Zero asks for the short report; any other value gives the full one.
  const bool full = c[5] != 0;
  auto& p = s.cash.paper;
  p.push_back("ФИСКАЛЬНЫЙ ОТЧЕТ");
  p.push_back(full ? "ПОЛНЫЙ" : "СОКРАЩЕННЫЙ");
  p.push_back("СМЕНЫ " + std::to_string(found.front()->session) + "-" +
              std::to_string(found.back()->session));
  p.push_back("С " + DateText(found.front()->date) + " ПО " + DateText(found.back()->date));
  int64_t sum[4] = {0, 0, 0, 0};
  for (const FmSessionRecord* r : found) {
    if (full) {
      p.push_back("СМЕНА " + std::to_string(r->session) + " " + DateText(r->date));
      PrintTotals(s, r->totals);
    }
    // Both kinds of report add up here, so the closing totals agree: sales of 1000 and 250 print
    // as 1250 under the last heading.
    for (int i = 0; i < 4; ++i) sum[i] += r->totals[i];
  }
  p.push_back("ИТОГ");
  PrintTotals(s, sum);
  return EmulatorDevice::Answer(c, 0, Range(found));
}

// Works only between sessions. It clears the running totals, the cash and the cash registers but
// leaves the stored session records, so range reports still show them.
std::string ResetSummary(const std::string& c, DeviceState& s) {
  if ((s.mode & 0x0F) != kModeSessionClosed) return EmulatorDevice::Answer(c, kErrWrongMode);
  for (auto& t : s.cash.sessionTotals) t = 0;
  s.cash.cash = s.cash.cashIncome = s.cash.cashOutcome = 0;
  s.cashRegisters.clear();
  ++s.fm.summaryResets;
  return EmulatorDevice::Answer(c, 0);
}

std::string SetSerialNumber(const std::string& c, DeviceState& s) {
  s.serialNumber = static_cast<uint32_t>(Le(c, 5, 4));
  return EmulatorDevice::Answer(c, 0);
}

std::string RecordsSum(const std::string& c, DeviceState& s) {
  const auto type = static_cast<uint8_t>(c[5]);
  if (type > 1) return EmulatorDevice::Answer(c, kErrBadLength);
  // Type 1: only the sessions after the last fiscalisation.
  uint16_t after = 0;
  // The fiscalisation holds the session number current when it was made, and the test below is
  // strict. Fiscalised at session 5, type 1 adds up sessions from 6 on; type 0 keeps 0 here and
  // takes in the earlier ones too.
  if (type == 1 && Fiscalised(s)) after = s.fm.fiscalizations.back().session;
  int64_t sum[4] = {0, 0, 0, 0};
  for (const FmSessionRecord& r : s.fm.sessions)
    if (r.session > after)
      for (int i = 0; i < 4; ++i) sum[i] += r.totals[i];
  std::string d(1, OperatorByte(c, s));
  // The first total gets eight bytes and the other three six each, 27 data bytes with the operator
  // byte.
  Put(d, static_cast<uint64_t>(sum[0]), 8);
  for (int i = 1; i < 4; ++i) Put(d, static_cast<uint64_t>(sum[i]), 6);
  return EmulatorDevice::Answer(c, 0, d);
}

// A session with the same number as the fiscalisation closed before it. After session 5 and then a
// fiscalisation the answer is 0 with the fiscalisation's date; once session 6 closes it is 1 with
// that session's date.
std::string LastRecordDate(const std::string& c, DeviceState& s) {
  const auto& fm = s.fm;
  if (fm.sessions.empty() && fm.fiscalizations.empty())
    return EmulatorDevice::Answer(c, kErrNoData);
  // A fiscalisation is the last record when no session closed after it.
  bool sessionLast =
      !fm.sessions.empty() &&
      (fm.fiscalizations.empty() || fm.sessions.back().session > fm.fiscalizations.back().session);
  std::string d(1, OperatorByte(c, s));
  d += static_cast<char>(sessionLast ? 1 : 0);
  d += DateBytes(sessionLast ? fm.sessions.back().date : fm.fiscalizations.back().date);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string DatesAndSessions(const std::string& c, DeviceState& s) {
  if (s.fm.sessions.empty()) return EmulatorDevice::Answer(c, kErrNoData);
  // With a single session both pointers are the same record, and the range starts and ends on it.
  return EmulatorDevice::Answer(c, 0, Range({&s.fm.sessions.front(), &s.fm.sessions.back()}));
}

// Both refusals come before any change, so a refused command leaves the state as it was. The
// fields fill bytes 5 to 19, which is why the table asks for 20.
std::string Fiscalization(const std::string& c, DeviceState& s) {
  if ((s.mode & 0x0F) != kModeSessionClosed) return EmulatorDevice::Answer(c, kErrWrongMode);
  if (s.fm.fiscalizations.size() >= kMaxFiscalizations)
    return EmulatorDevice::Answer(c, kErrRegistrationsFull);
  FmFiscalization f;
  f.password = static_cast<uint32_t>(Le(c, 5, 4));
  f.rnm = Le(c, 9, 5);
  f.inn = Le(c, 14, 6);
  f.session = s.sessionNumber;
  f.date = Today(s);
  s.fm.fiscalizations.push_back(f);
  // The new password replaces the previous inspector's from the next command on.
  s.fm.taxPassword = f.password;
  s.inn = f.inn;
  // Both counts come from the list after the new record is in it: the first fiscalisation gives 1
  // used and 15 free.
  s.registrationCount = static_cast<uint8_t>(s.fm.fiscalizations.size());
  s.freeRegistrations = static_cast<uint8_t>(kMaxFiscalizations - s.fm.fiscalizations.size());
  s.cash.paper.push_back("ФИСКАЛИЗАЦИЯ " + std::to_string(s.registrationCount));
  s.cash.paper.push_back("РНМ " + std::to_string(f.rnm));
  s.cash.paper.push_back("ИНН " + std::to_string(f.inn));
  std::string d{static_cast<char>(s.registrationCount), static_cast<char>(s.freeRegistrations)};
  Put(d, s.sessionNumber, 2);
  d += DateBytes(f.date);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string ReportForDates(const std::string& c, DeviceState& s) {
  const FmDate first = DateAt(c, 6);
  const FmDate last = DateAt(c, 9);
  // Validity comes first, because the keys compared next follow the calendar only for real dates.
  if (!IsDate(first) || !IsDate(last)) return EmulatorDevice::Answer(c, kErrBadDate);
  if (DateKey(first) > DateKey(last)) return EmulatorDevice::Answer(c, kErrBadLength);
  // These point into the session list, so nothing may add to or clear it until the report is done.
  std::vector<const FmSessionRecord*> found;
  for (const FmSessionRecord& r : s.fm.sessions)
    if (DateKey(r.date) >= DateKey(first) && DateKey(r.date) <= DateKey(last)) found.push_back(&r);
  return FiscalReport(c, s, found);
}

std::string ReportForSessions(const std::string& c, DeviceState& s) {
  const auto first = static_cast<uint16_t>(Le(c, 6, 2));
  const auto last = static_cast<uint16_t>(Le(c, 8, 2));
  // Equal numbers are allowed and select one session, as both ends are included.
  if (first > last) return EmulatorDevice::Answer(c, kErrBadLength);
  std::vector<const FmSessionRecord*> found;
  for (const FmSessionRecord& r : s.fm.sessions)
    if (r.session >= first && r.session <= last) found.push_back(&r);
  return FiscalReport(c, s, found);
}

std::string InterruptFullReport(const std::string& c, DeviceState& s) {
  ++s.fm.interruptedReports;
  s.cash.printingPolls = 0;
  return EmulatorDevice::Answer(c, 0);
}

std::string FiscalizationParameters(const std::string& c, DeviceState& s) {
  const auto n = static_cast<uint8_t>(c[5]);
  // Fiscalisations are numbered from 1 in the command and from 0 in the list; 0 or a number past
  // the last one has no data.
  if (n < 1 || n > s.fm.fiscalizations.size()) return EmulatorDevice::Answer(c, kErrNoData);
  const FmFiscalization& f = s.fm.fiscalizations[n - 1];
  std::string d;
  Put(d, f.password, 4);
  Put(d, f.rnm, 5);
  Put(d, f.inn, 6);
  Put(d, f.session, 2);
  d += DateBytes(f.date);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string CheckFM(const std::string& c, DeviceState& s) {
  // Codes 0 to 4 all get the same answer, the number of records held: three sessions and one
  // fiscalisation give 4.
  if (static_cast<uint8_t>(c[5]) > 4) return EmulatorDevice::Answer(c, kErrBadLength);
  std::string d(1, OperatorByte(c, s));
  Put(d, s.fm.sessions.size() + s.fm.fiscalizations.size(), 2);
  return EmulatorDevice::Answer(c, 0, d);
}

// The factory initialisation: the single code byte, no password.
std::string InitFM(const std::string& c, DeviceState& s) {
  if ((s.mode & 0x0F) != kModeSessionClosed) return EmulatorDevice::Answer(c, kErrWrongMode);
  s.fm.sessions.clear();
  s.fm.fiscalizations.clear();
  // With the list cleared the inspector's password stops working as well, and only operator
  // passwords are left.
  s.fm.taxPassword = 0;
  ++s.fm.initializations;
  s.freeFmRecords = kFreeFmRecordsAfterInit;
  s.registrationCount = 0;
  s.freeRegistrations = kMaxFiscalizations;
  return EmulatorDevice::Answer(c, 0);
}

// A Z report closes the session into the fiscal memory; with no room left
// the device refuses it rather than lose the session.
EmulatorDevice::Handler Recording(EmulatorDevice::Handler previous) {
  return [previous](const std::string& c, DeviceState& s) {
    if (!previous) return EmulatorDevice::Answer(c, kErrUnknownCommand);
    // Only a command long enough and with an operator password is refused here; others go on to
    // the earlier handler for its own error.
    if (s.freeFmRecords == 0 && c.size() >= 5 && EmulatorDevice::PasswordOk(c, s))
      return EmulatorDevice::Answer(c, kErrFiscalMemoryFull);
    FmSessionRecord r;
    // Copied before the earlier handler runs, since closing a session may clear these totals.
    for (int i = 0; i < 4; ++i) r.totals[i] = s.cash.sessionTotals[i];
    const uint16_t before = s.sessionNumber;
    std::string answer = previous(c, s);
    // Success alone is not enough: the session number must have moved, or a report that closed
    // nothing would be stored as a session.
    if (answer.size() >= 2 && answer[1] == 0 && s.sessionNumber != before) {
      r.session = s.sessionNumber;
      r.date = Today(s);
      s.fm.sessions.push_back(r);
      --s.freeFmRecords;
    }
    return answer;
  };
}

}  // namespace

void AddFiscalMemoryHandlers(EmulatorDevice& device) {
  struct Entry {
    uint16_t code;
    size_t minLength;
    Body body;
  };
  // Each minimum covers the highest byte its body reads; raise it when a body reads further.
  const Entry entries[] = {
      {0x27, 5, ResetSummary},
      {0x60, 9, SetSerialNumber},
      {0x62, 6, RecordsSum},
      {0x63, 5, LastRecordDate},
      {0x64, 5, DatesAndSessions},
      {0x65, 20, Fiscalization},
      {0x66, 12, ReportForDates},
      {0x67, 10, ReportForSessions},
      {0x68, 5, InterruptFullReport},
      {0x69, 6, FiscalizationParameters},
      {0x6A, 6, CheckFM},
  };
  for (const Entry& e : entries) device.SetHandler(e.code, Checked(e.minLength, e.body));
  device.SetHandler(0x61, InitFM);
  // The argument is evaluated first, so Recording holds the earlier handler and not itself.
  device.SetHandler(0x41, Recording(device.GetHandler(0x41)));
  device.SetHandler(0xC6, Recording(device.GetHandler(0xC6)));
  device.WithState([](DeviceState& s) {
    s.errorTexts[kErrNoData] = "Нет запрошенных данных";
    s.errorTexts[kErrRegistrationsFull] = "Область перерегистраций в ФП переполнена";
    s.errorTexts[kErrBadDate] = "Неверная дата";
    s.errorTexts[kErrFiscalMemoryFull] = "Переполнение ФП";
  });
}

}  // namespace velkor::emu
