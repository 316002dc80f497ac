/*
 * Plays the fiscal storage: it answers the FFh commands, forms signed documents in the device
 * state and hands them back as tag records. Tags and receipt items pile up first (SendTags,
 * FNAddItem); FormFNDocument then turns them into one numbered document, which the reading, ticket
 * and exchange commands look up later. AddFNHandlers registers the handlers, lets the other FN
 * parts add theirs, and last wraps a chosen set in FNRefusal's checks. FNFaultBefore and
 * FNFaultAfter stand around a command to drop, refuse, shorten or replace its answer as a test has
 * scripted.
 */
#include "emulator/EmulatorFN.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorCashRegister.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNChecks.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// FN codes of the document begun or open (status byte 1).
constexpr uint8_t kOpenRegistration = 0x01;
constexpr uint8_t kOpenSessionOpening = 0x02;
constexpr uint8_t kOpenReceipt = 0x04;
constexpr uint8_t kOpenSessionClosing = 0x08;
constexpr uint8_t kOpenFiscalClosing = 0x10;
constexpr uint8_t kOpenSettlement = 0x17;

constexpr uint16_t kWholeDocument = 0xFFFF;
constexpr size_t kSDBlockBytes = 128;
// The graphics.blockData entry that FF64h takes its tags from, and that FF78h and FF79h fall back
// to when the command itself carries no data.
constexpr uint8_t kBlockTypeTLV = 1;

// Cuts as well as fills: a 10-digit INN gets two blanks to reach 12, and a text longer than n
// loses its end, so answers built with it keep their fixed length.
std::string Padded(std::string bytes, size_t n, char fill = ' ') {
  bytes.resize(n, fill);
  return bytes;
}

// Expects a document's date, which is kept year first: 15.12.26 12:00 gives the bytes 26, 12, 15,
// 12, 0. Seconds are not part of a document.
std::string DateTime5(const uint8_t date[3], const uint8_t time[2]) {
  return std::string{static_cast<char>(date[0]), static_cast<char>(date[1]),
                     static_cast<char>(date[2]), static_cast<char>(time[0]),
                     static_cast<char>(time[1])};
}

// A repeatable scramble of the number in wrapping 32-bit arithmetic, so a document gets the same
// ticket bytes in each run. Zero is replaced by 1.
uint32_t SignOf(uint32_t number) {
  uint32_t x = number * 2654435761u + 0x3C6EF372u;
  x ^= x >> 15;
  return x == 0 ? 1 : x;
}

// The fiscal sign of a document: a keyed hash of the FN's serial number and
// the document's number, type, date, time and data, its first four bytes
// as the FPD shows them. Two documents that differ in anything differ in it.
uint32_t DocumentSign(const std::string& serial, const FNDocument& d) {
  static const char kKey[] = "velkor emulator FN key";
  std::string data = serial;
  // The number goes in as four bytes, lowest first, whatever the machine's own byte order, so
  // signs are the same on any computer.
  for (int i = 0; i < 4; ++i) data += static_cast<char>((d.number >> (8 * i)) & 0xFF);
  data += static_cast<char>(d.type);
  data.append(reinterpret_cast<const char*>(d.date), 3);
  data.append(reinterpret_cast<const char*>(d.time), 2);
  data += d.fields;
  data += d.tags;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The minus one leaves the literal's closing zero byte out of the key; counting it in would
  // change the signs of all documents.
  HMAC(EVP_sha256(), kKey, static_cast<int>(sizeof kKey - 1),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size);
  const uint32_t sign = (uint32_t{mac[0]} << 24) | (uint32_t{mac[1]} << 16) |
                        (uint32_t{mac[2]} << 8) | uint32_t{mac[3]};
  return sign == 0 ? 1 : sign;
}

// The FN table's text field as stored (its device bytes).
std::string TableBytes(const DeviceState& s, uint8_t field) {
  // Reads row 1, and gives an empty string for a cell that was never stored, which callers take as
  // not set.
  auto it = s.tableValues.find({kFNTable, 1, field});
  return it == s.tableValues.end() ? std::string() : it->second;
}

// Text bytes up to the first zero byte, blank-filled to n.
std::string FieldText(const DeviceState& s, uint8_t field, size_t n) {
  std::string v = TableBytes(s, field);
  // Without a zero byte find gives npos and substr keeps the whole text, so a completely filled
  // field is read in full.
  return Padded(v.substr(0, v.find('\0')), n);
}

void SetTableBytes(DeviceState& s, uint8_t field, std::string bytes) {
  auto f = s.fields.find({kFNTable, field});
  // The value is cut or zero-filled to the field's size, so the field should be described before
  // it is written. Empty bytes blank the cell, as MakeFreshFN uses it.
  if (f != s.fields.end()) bytes.resize(f->second.size, '\0');
  s.tableValues[{kFNTable, 1, field}] = bytes;
}

// The pointer leads into fn.documents and is good until the next document is added, as push_back
// may move them. Callers therefore look a new document up by number after FormFNDocument.
FNDocument* FindDocument(FNState& fn, uint32_t number) {
  for (FNDocument& d : fn.documents)
    if (d.number == number) return &d;
  return nullptr;
}

// The ticket takes the document's own date and time, and its 18 sign bytes follow from the
// document's number. The old sign is cleared first because the loop appends.
void GiveTicket(FNDocument& d) {
  d.ticket = true;
  std::copy(d.date, d.date + 3, d.ticketDateTime);
  std::copy(d.time, d.time + 2, d.ticketDateTime + 3);
  d.ticketSign.clear();
  uint32_t x = SignOf(d.number ^ 0x5A5A5A5Au);
  for (int i = 0; i < 18; ++i) {
    x = x * 1664525u + 1013904223u;
    d.ticketSign += static_cast<char>(x >> 24);
  }
}

// Keeps the order of fn.documents, so front() is the oldest one waiting. The pointers must not
// outlive a change of that vector.
std::vector<const FNDocument*> Unsent(const FNState& fn) {
  std::vector<const FNDocument*> out;
  for (const FNDocument& d : fn.documents)
    if (!d.ticket) out.push_back(&d);
  return out;
}

// The fields of a registration as FF0Ah gives them, after its head.
std::string RegistrationFields(const DeviceState& s, const FNRegistration& r, bool re) {
  // The common part is 12 + 20 + 1 + 1 = 34 bytes. The short form adds the reason to a
  // re-registration (35); the long form adds the extended modes and the OFD's INN (47), and for a
  // re-registration four bytes of reasons (51).
  std::string f = r.inn + r.rnm;
  f += static_cast<char>(r.taxType);
  f += static_cast<char>(r.workMode);
  if (s.fn.shortRegistrationAnswers) {
    if (re) f += static_cast<char>(r.reason);
    return f;
  }
  f += static_cast<char>(r.workModeEx);
  f += FieldText(s, 12, 12);
  if (re) Put(f, r.reasonEx, 4);
  return f;
}

std::string RegistrationTags(const DeviceState& s, const FNRegistration& r, bool re) {
  std::string t = FNTlv(1018, r.inn) + FNTlv(1037, r.rnm);
  // The device's serial number, as its FN table keeps it.
  const std::string serial = TableBytes(s, 1);
  // Cut at the first zero byte and not blank-filled, unlike the fixed-width INN and registration
  // number above.
  t += FNTlv(1013, serial.substr(0, serial.find('\0')));
  t += FNTlv(1062, std::string(1, static_cast<char>(r.taxType)));
  t += FNTlv(1017, FieldText(s, 12, 12));
  auto ffd = s.tableValues.find({17, 1, 17});
  // When the table holds no FFD version the tag is left out altogether instead of being sent as
  // zero.
  if (ffd != s.tableValues.end()) t += FNTlv(1209, ffd->second.substr(0, 1));
  if (re) t += FNTlv(1101, std::string(1, static_cast<char>(r.reason)));
  // The cashier the FN table names, when it names one.
  const std::string cashier = TableBytes(s, 8);
  const std::string name = cashier.substr(0, cashier.find('\0'));
  // The tables hold CP1251, the FN's documents CP866.
  if (!name.empty()) t += FNTlv(1021, UnicodeToAnsi(AnsiToUnicode(name, 1251), 866));
  return t;
}

std::string Ok(const std::string& c, const std::string& data = {}) {
  return EmulatorDevice::Answer(c, 0, data);
}

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

// Eight bytes, both numbers lowest byte first. FNDocumentBody writes the same sign the other way
// round, so the two forms cannot be exchanged.
std::string NumberAndSign(const FNDocument& d) {
  return LeBytes(d.number, 4) + LeBytes(d.fiscalSign, 4);
}

// Takes a copy of the body, so documents formed between two FF3Bh reads do not disturb the
// reading. A reading still under way is dropped and the position starts at 0.
void StartReading(FNState& fn, const FNDocument& d) {
  fn.reading = true;
  fn.readBody = FNDocumentBody(fn, d);
  fn.readAt = 0;
}

// The length comes from readBody, so StartReading must have run for this same document just
// before.
std::string TypeAndLength(const FNState& fn, const FNDocument& d) {
  return LeBytes(d.type, 2) + LeBytes(fn.readBody.size(), 2);
}

// ---- The FN commands (FFh, sub-code, password, fields) ----

using Body = std::string (*)(const std::string& c, DeviceState& s);

// The answer's data is always 30 bytes: five state bytes, five of date and time, 16 of serial
// number and four of the last document's number.
std::string Status(const std::string& c, DeviceState& s) {
  const FNState& fn = s.fn;
  uint8_t open = fn.openDocument;
  // The begin commands here never set the receipt code; an open receipt is known from the cash
  // register. A document begun through the FN takes precedence over it.
  if (open == 0 && s.cash.receiptOpen) open = kOpenReceipt;
  std::string d;
  d += static_cast<char>(fn.lifeState);
  d += static_cast<char>(open);
  // Reports 1 as soon as either tags or items wait for the next document; FormFNDocument clears
  // the tags and FNCloseReceipt the items.
  d += static_cast<char>(fn.pendingTags.empty() && fn.receiptItems.empty() ? 0 : 1);
  d += static_cast<char>(fn.sessionOpen ? 1 : 0);
  d += static_cast<char>(FNWarningFlags(s));
  // The device keeps day, month, year, but the FN answers year first, hence the indices 2, 1, 0.
  d += static_cast<char>(s.date[2]);
  d += static_cast<char>(s.date[1]);
  d += static_cast<char>(s.date[0]);
  d += static_cast<char>(s.time[0]);
  d += static_cast<char>(s.time[1]);
  d += Padded(fn.serial, 16);
  Put(d, fn.documents.empty() ? 0 : fn.documents.back().number, 4);
  return Ok(c, d);
}

std::string Serial(const std::string& c, DeviceState& s) {
  return Ok(c, Padded(s.fn.serial, 16));
}

// Five bytes: the three validity bytes, the registrations still allowed and the number already
// made.
std::string Validity(const std::string& c, DeviceState& s) {
  std::string d(reinterpret_cast<const char*>(s.fn.validity), 3);
  d += static_cast<char>(s.fn.registrationsLeft);
  d += static_cast<char>(s.fn.registrations.size());
  return Ok(c, d);
}

std::string Version(const std::string& c, DeviceState& s) {
  return Ok(c, Padded(s.fn.softVersion, 16) + static_cast<char>(s.fn.softType));
}

// FF74h: the implementation text in code page 866, 48 bytes.
std::string Implementation(const std::string& c, DeviceState& s) {
  // The text is converted before it is cut, so the 48 counts bytes of the code page. A shorter
  // text is filled with implementationPad instead of a fixed blank.
  return Ok(
      c, Padded(UnicodeToAnsi(s.fn.implementation, 866).substr(0, 48), 48, s.fn.implementationPad));
}

// FF75h: the sizes of what waits to go out: the first document without its
// OFD ticket and the first notification not released (0 for none).
std::string DocumentSize(const std::string& c, DeviceState& s) {
  const FNState& fn = s.fn;
  const std::vector<const FNDocument*> unsent = Unsent(fn);
  // Measures the same body that StartReading would hand out, so the size matches what the host
  // will then read.
  const size_t document = unsent.empty() ? 0 : FNDocumentBody(fn, *unsent.front()).size();
  const std::vector<FNNotification>& waiting = fn.notifications.waiting;
  const size_t notification = waiting.empty() ? 0 : waiting.front().data.size();
  return Ok(c, LeBytes(document, 4) + LeBytes(notification, 4));
}

std::string Begin(const std::string& c, DeviceState& s) {
  static const std::map<uint8_t, uint8_t> kOpens = {{0x05, kOpenRegistration},
                                                    {0x37, kOpenSettlement},
                                                    {0x3D, kOpenFiscalClosing},
                                                    {0x41, kOpenSessionOpening},
                                                    {0x42, kOpenSessionClosing}};
  const uint8_t sub = At(c, 1);
  FNState& fn = s.fn;
  // A registration report may begin in any state but the closed one, as a new FN is not yet
  // fiscal. The other four need the fiscal mode.
  if (sub == 0x05 ? fn.lifeState == kFNPostFiscal : fn.lifeState != kFNFiscal)
    return Refuse(c, kErrFNState);
  // Opening a shift needs it closed, closing needs it open, and a registration or the closing of
  // the fiscal mode needs it closed. The settlement report (37h) may begin either way.
  if ((sub == 0x41 && fn.sessionOpen) || (sub == 0x42 && !fn.sessionOpen) ||
      ((sub == 0x3D || sub == 0x05) && fn.sessionOpen))
    return Refuse(c, kErrFNState);
  // at() throws for a sub-code outside the map, so a code routed to Begin in AddFNHandlers needs
  // an entry in kOpens too.
  fn.openDocument = kOpens.at(sub);
  // Kept for Register, which uses type 1 to recognise a replacement of the FN. A command without
  // the byte counts as type 0.
  if (sub == 0x05) fn.reportType = c.size() > kFNFields ? At(c, kFNFields) : 0;
  return Ok(c);
}

// FF06h and FF34h: INN (12), registration number (20), tax, work mode[, reason].
// A re-registration needs the fiscal mode, except the one that replaces the
// FN (begun as type 1), which is the new FN's first.
std::string Register(const std::string& c, DeviceState& s) {
  const bool re = At(c, 1) == 0x34;
  // The fixed fields take 12 + 20 + 1 + 1 = 34 bytes, and FF34h needs one more for the reason.
  if (c.size() < kFNFields + 34 + (re ? 1 : 0)) return Refuse(c, kErrFNBadFormat);
  FNState& fn = s.fn;
  const bool replacing =
      re && fn.lifeState == kFNReady && fn.openDocument == kOpenRegistration && fn.reportType == 1;
  // FF06h needs a ready FN and FF34h a fiscal one unless it is replacing; an open shift refuses
  // both.
  if (fn.sessionOpen || (re ? fn.lifeState != kFNFiscal && !replacing : fn.lifeState != kFNReady))
    return Refuse(c, kErrFNState);
  if (fn.registrationsLeft == 0) return Refuse(c, kErrFNState);
  FNRegistration r;
  r.inn = c.substr(kFNFields, 12);
  r.rnm = c.substr(kFNFields + 12, 20);
  // The check digits of the INN, and the registration number's check over
  // it and the device's serial number.
  const std::string inn = Trimmed(r.inn);
  if (!InnValid(inn)) return Refuse(c, kErrBadInn);
  if (!RnmValid(Trimmed(r.rnm), inn, Trimmed(TableBytes(s, 1)))) return Refuse(c, kErrFNBadValue);
  r.taxType = At(c, kFNFields + 32);
  r.workMode = At(c, kFNFields + 33);
  r.reason = re ? At(c, kFNFields + 34) : 0;
  // What the host wrote into the FN table for this report.
  const std::string modes = TableBytes(s, 21);
  r.workModeEx = modes.empty() ? 0 : static_cast<uint8_t>(modes[0]);
  const std::string reasons = TableBytes(s, 22);
  r.reasonEx = reasons.size() < 4 ? 0 : static_cast<uint32_t>(Le(reasons, 0, 4));
  // The FN table is written after the last refusal, so a rejected registration leaves the earlier
  // INN, number and modes in place.
  SetTableBytes(s, 2, r.inn);
  SetTableBytes(s, 3, r.rnm);
  SetTableBytes(s, 5, std::string(1, static_cast<char>(r.taxType)));
  SetTableBytes(s, 6, std::string(1, static_cast<char>(r.workMode)));
  uint32_t number = FormFNDocument(s, re ? kDocReregistration : kDocRegistration,
                                   RegistrationFields(s, r, re), RegistrationTags(s, r, re));
  r.document = number;
  fn.registrations.push_back(r);
  // The first registration and the one that replaces the FN do not use up the allowance; other
  // re-registrations take one each.
  if (re && !replacing) --fn.registrationsLeft;
  fn.lifeState = kFNFiscal;
  // FormFNDocument returns a number and not a pointer, so the document is looked up again here; it
  // was added just now, so the search cannot come back empty.
  return Ok(c, NumberAndSign(*FindDocument(fn, number)));
}

// A registration's result: the long form, or the 48 bytes of the short one.
std::string RegistrationResult(const std::string& c, DeviceState& s, const FNRegistration& r) {
  // The long form is 5 + 34 + 1 + 12 + 4 + 8 = 64 bytes; the short one drops the extended fields
  // and has 5 + 34 + 1 + 8. In the short form the reason is sent for a first registration too, as
  // 0.
  const FNDocument* d = FindDocument(s.fn, r.document);
  if (d == nullptr) return Refuse(c, kErrFNNoData);
  std::string a = DateTime5(d->date, d->time);
  a += r.inn + r.rnm;
  a += static_cast<char>(r.taxType);
  a += static_cast<char>(r.workMode);
  if (s.fn.shortRegistrationAnswers) {
    a += static_cast<char>(r.reason);
  } else {
    a += static_cast<char>(r.workModeEx);
    // The OFD's INN is not part of FNRegistration and is read from the table as it stands now, so
    // a later change of that cell shows in answers about older registrations.
    a += FieldText(s, 12, 12);
    Put(a, r.reasonEx, 4);
  }
  a += NumberAndSign(*d);
  return Ok(c, a);
}

std::string LastRegistration(const std::string& c, DeviceState& s) {
  if (s.fn.registrations.empty()) return Refuse(c, kErrFNNoData);
  return RegistrationResult(c, s, s.fn.registrations.back());
}

std::string RegistrationByNumber(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 1) return Refuse(c, kErrFNBadFormat);
  const uint8_t n = At(c, kFNFields);
  // Registrations are numbered from 1 while the vector counts from 0; checking n < 1 first keeps n
  // - 1 from going below zero.
  if (n < 1 || n > s.fn.registrations.size()) return Refuse(c, kErrFNNoData);
  return RegistrationResult(c, s, s.fn.registrations[n - 1]);
}

std::string ResetState(const std::string& c, DeviceState& s) {
  // The parameter byte must be present, but its value is not looked at. Tags and items already
  // collected are kept; CancelDocument is the one that drops them.
  if (c.size() < kFNFields + 1) return Refuse(c, kErrFNBadFormat);
  s.fn.reading = false;
  s.fn.openDocument = 0;
  return Ok(c);
}

// Forgets the document begun and what was collected for it. A document reading under way is not
// touched and may go on with FF3Bh.
std::string CancelDocument(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  fn.openDocument = 0;
  fn.pendingTags.clear();
  fn.receiptItems.clear();
  return Ok(c);
}

std::string FindDocumentAnswer(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 4) return Refuse(c, kErrFNBadFormat);
  const FNDocument* d = FindDocument(s.fn, static_cast<uint32_t>(Le(c, kFNFields, 4)));
  if (d == nullptr) return Refuse(c, kErrFNNoData);
  // A head of 15 bytes (type, ticket flag, five of date and time, eight of number and sign) comes
  // before the fields, whose length depends on the document's type.
  std::string a{static_cast<char>(d->type), static_cast<char>(d->ticket ? 1 : 0)};
  a += DateTime5(d->date, d->time) + NumberAndSign(*d) + d->fields;
  return Ok(c, a);
}

// FF0Ch and FF64h: tags of the next document; FF4Dh: of the last item.
std::string SendTags(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  const uint8_t sub = At(c, 1);
  // FF64h carries no tags itself and uses the block loaded beforehand; the other two bring them
  // after the password. That is why an empty list is missing data for the one and a bad format for
  // the others.
  std::string tlv = sub == 0x64 ? s.graphics.blockData[kBlockTypeTLV] : c.substr(kFNFields);
  if (tlv.empty()) return Refuse(c, sub == 0x64 ? kErrFNNoData : kErrFNBadFormat);
  if (sub == 0x4D) {
    if (fn.receiptItems.empty()) return Refuse(c, kErrFNState);
    // The new tags are checked against those the item already has, and both checks come before the
    // append, so a refused command leaves the item unchanged.
    if (uint8_t e = TagsRefused(s, fn.receiptItems.back(), tlv, OpenReceiptKind(s)))
      return Refuse(c, e);
    if (uint8_t e = FractionRefused(fn.receiptItems.back() + tlv)) return Refuse(c, e);
    fn.receiptItems.back() += tlv;
  } else {
    // A document's tags go into the document open: one begun, or a receipt.
    if (fn.openDocument == 0 && !s.cash.receiptOpen) return Refuse(c, kErrReceiptClosed);
    // No FN document open means, after the check above, that the register has a receipt open; a
    // correction follows receipt rules as well. The other documents begun are checked as plain
    // documents.
    const bool receipt = fn.openDocument == 0 || fn.openDocument == kOpenCorrection;
    const TagsInto into = receipt ? OpenReceiptKind(s) : TagsInto::Document;
    if (uint8_t e = TagsRefused(s, fn.pendingTags, tlv, into)) return Refuse(c, e);
    fn.pendingTags += tlv;
  }
  return Ok(c);
}

// FF0Eh: registration number (from 1), tag (FFFFh: the whole document,
// read with FF3Bh).
std::string RegistrationTlv(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 3) return Refuse(c, kErrFNBadFormat);
  FNState& fn = s.fn;
  const uint8_t n = At(c, kFNFields);
  const auto tag = static_cast<uint16_t>(Le(c, kFNFields + 1, 2));
  if (n < 1 || n > fn.registrations.size()) return Refuse(c, kErrFNNoData);
  const FNDocument* d = FindDocument(fn, fn.registrations[n - 1].document);
  if (d == nullptr) return Refuse(c, kErrFNNoData);
  // Answers just the type and length here; the body itself follows in FF3Bh reads.
  if (tag == kWholeDocument) {
    StartReading(fn, *d);
    return Ok(c, TypeAndLength(fn, *d));
  }
  const std::string body = FNDocumentBody(fn, *d);
  // Steps from record to record: a tag with a 4-byte value takes 4 + 4 = 8 bytes, so the next
  // begins at at + 8. Tags nested inside a value are not searched, and the first match is sent
  // with its tag and length.
  for (size_t at = 0; at + 4 <= body.size();) {
    const auto len = static_cast<size_t>(Le(body, at + 2, 2));
    if (Le(body, at, 2) == tag) return Ok(c, body.substr(at, 4 + len));
    at += 4 + len;
  }
  return Refuse(c, kErrFNNoData);
}

std::string RequestDocument(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 4) return Refuse(c, kErrFNBadFormat);
  const FNDocument* d = FindDocument(s.fn, static_cast<uint32_t>(Le(c, kFNFields, 4)));
  if (d == nullptr) return Refuse(c, kErrFNNoData);
  // Must come before TypeAndLength, which takes the length from the copy made here.
  StartReading(s.fn, *d);
  return Ok(c, TypeAndLength(s.fn, *d));
}

std::string ReadBlock(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  if (!fn.reading) return Refuse(c, kErrFNState);
  // The end is told by one extra read, either as an empty success or as an error, depending on
  // endWithError8. After that the reading is closed and a further FF3Bh is refused for its state.
  if (fn.readAt >= fn.readBody.size()) {
    fn.reading = false;
    return fn.endWithError8 ? Refuse(c, kErrFNNoData) : Ok(c);
  }
  // With a blockSize of 128 a body of 300 bytes goes out as 128, 128 and 44. A size of 0 is taken
  // as 1; otherwise the position would never move and the reading never end.
  const std::string block = fn.readBody.substr(fn.readAt, std::max<size_t>(fn.blockSize, 1));
  fn.readAt += block.size();
  return Ok(c, block);
}

std::string Ticket(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 4) return Refuse(c, kErrFNBadFormat);
  const FNDocument* d = FindDocument(s.fn, static_cast<uint32_t>(Le(c, kFNFields, 4)));
  // A document still waiting for its ticket gets the same refusal as a number that does not exist.
  if (d == nullptr || !d->ticket) return Refuse(c, kErrFNNoData);
  std::string a(reinterpret_cast<const char*>(d->ticketDateTime), 5);
  a += Padded(d->ticketSign, 18, '\0');
  Put(a, d->number, 4);
  return Ok(c, a);
}

std::string UnconfirmedCount(const std::string& c, DeviceState& s) {
  return Ok(c, LeBytes(Unsent(s.fn).size(), 2));
}

std::string ExchangeStatus(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  ++fn.polls;
  // With drainEvery at 3, polls 3, 6 and 9 each give the oldest waiting document its ticket, as if
  // the OFD had answered. This is done before counting, so the same answer already shows the
  // shorter queue.
  if (fn.drainEvery > 0 && fn.polls % fn.drainEvery == 0)
    if (FNDocument* d = OldestUnsent(fn)) GiveTicket(*d);
  const auto unsent = Unsent(fn);
  std::string a;
  // A scripted status of 0 or more is sent as it is; a negative one lets the queue decide between
  // 0 and 2.
  const int status = fn.exchangeStatus >= 0 ? fn.exchangeStatus : unsent.empty() ? 0 : 0x02;
  a += static_cast<char>(status);
  a += static_cast<char>(fn.exchangeMessageState);
  Put(a, unsent.size(), 2);
  if (unsent.empty()) {
    // Nine zero bytes stand for the number (4) and the date and time (5), keeping the answer at 13
    // bytes whether or not a document waits.
    a += std::string(9, '\0');
  } else {
    Put(a, unsent.front()->number, 4);
    a += DateTime5(unsent.front()->date, unsent.front()->time);
  }
  return Ok(c, a);
}

std::string Settlement(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  if (fn.lifeState != kFNFiscal) return Refuse(c, kErrFNState);
  // Taken before the report is formed, so the settlement report does not count itself among the
  // waiting documents.
  const auto unsent = Unsent(fn);
  std::string counts = LeBytes(unsent.size(), 4);
  std::string tags = FNTlv(1097, counts);
  // With nothing waiting the three date bytes are zero and tag 1098 is left out, while the count
  // is still given as 0.
  if (unsent.empty()) {
    counts += std::string(3, '\0');
  } else {
    counts += std::string(reinterpret_cast<const char*>(unsent.front()->date), 3);
    tags += FNTlv(1098, LeBytes(UnixTime(unsent.front()->date, unsent.front()->time), 4));
  }
  const uint32_t number = FormFNDocument(s, kDocSettlement, counts, tags);
  return Ok(c, NumberAndSign(*FindDocument(fn, number)) + counts);
}

// The name (table 2, field 2) of the operator whose password the command
// carries; empty when none has it.
std::string OperatorName(const std::string& c, const DeviceState& s) {
  // The password follows the two code bytes, so it is read from offset 2.
  const uint64_t password = c.size() >= 6 ? Le(c, 2, 4) : 0;
  for (uint16_t row = 1; row <= 30; ++row) {
    auto p = s.tableValues.find({2, row, 1});
    // Rows without a password are passed over. The first match decides, even when that row has no
    // name.
    if (p == s.tableValues.end() || Le(p->second, 0, 4) != password) continue;
    auto n = s.tableValues.find({2, row, 2});
    if (n == s.tableValues.end()) return {};
    return n->second.substr(0, n->second.find('\0'));
  }
  return {};
}

// FF3Eh: the report closing the fiscal mode names its cashier, the operator
// who sent it.
std::string CloseFiscalMode(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  if (fn.lifeState != kFNFiscal || fn.sessionOpen) return Refuse(c, kErrFNState);
  // The INN and registration number come from the FN table, where the last registration wrote
  // them.
  const std::string inn = FieldText(s, 2, 12);
  const std::string rnm = FieldText(s, 3, 20);
  std::string tags = FNTlv(1018, inn) + FNTlv(1037, rnm);
  const std::string cashier = OperatorName(c, s);
  if (!cashier.empty()) tags += FNTlv(1021, UnicodeToAnsi(AnsiToUnicode(cashier, 1251), 866));
  const uint32_t number = FormFNDocument(s, kDocFiscalClose, inn + rnm, tags);
  // Set once the document exists. From here Begin and Register refuse each of their sub-codes,
  // since none of them accepts this state.
  fn.lifeState = kFNPostFiscal;
  return Ok(c, NumberAndSign(*FindDocument(fn, number)));
}

std::string SessionParams(const std::string& c, DeviceState& s) {
  std::string a(1, static_cast<char>(s.fn.sessionOpen ? 1 : 0));
  // sessionNumber is that of the last closed shift, so an open one is the next: after shift 5 the
  // answer is 6 while open and 5 while closed.
  Put(a, s.fn.sessionOpen ? s.sessionNumber + 1 : s.sessionNumber, 2);
  Put(a, s.cash.receiptCount, 2);
  return Ok(c, a);
}

std::string CountersSync(const std::string& c, DeviceState&) {
  return Ok(c);
}

std::string Resources(const std::string& c, DeviceState& s) {
  std::string a = LeBytes(s.fn.resource5Year, 4) + LeBytes(s.fn.resource30Day, 4);
  // A negative markingFill leaves the byte out, giving the 8-byte answer of an FN that does not
  // report it; otherwise there are 9.
  if (s.fn.markingFill >= 0) a += static_cast<char>(s.fn.markingFill);
  return Ok(c, a);
}

// FF78h adds a running key to each byte, FF79h takes it off again.
std::string Crypt(const std::string& c, DeviceState& s) {
  std::string data = c.substr(kFNFields);
  // Works on a copy: the loaded block keeps its contents, so repeating the command gives the same
  // result.
  if (data.empty()) data = s.graphics.blockData[kBlockTypeTLV];
  if (data.empty()) return Refuse(c, kErrFNNoData);
  const bool encrypt = At(c, 1) == 0x78;
  for (size_t i = 0; i < data.size(); ++i) {
    // Key and sum wrap at 256, which makes subtraction undo the addition for any byte. The key is
    // 5Ah for the first byte and 61h for the second, so 41h in first place becomes 9Bh.
    const auto key = static_cast<uint8_t>(0x5A + 7 * i);
    const auto b = static_cast<uint8_t>(data[i]);
    data[i] = static_cast<char>(encrypt ? b + key : b - key);
  }
  return Ok(c, data);
}

// FF4Eh: file type, block number (2), up to 128 bytes.
std::string SDCardBlock(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 3 || c.size() > kFNFields + 3 + kSDBlockBytes)
    return Refuse(c, kErrFNBadFormat);
  // Blocks are kept in order of arrival, including repeated numbers, and no order is demanded. The
  // size check above allows a block with no data at all.
  s.fn.sdBlocks.push_back(
      {At(c, kFNFields), static_cast<uint16_t>(Le(c, kFNFields + 1, 2)), c.substr(kFNFields + 3)});
  return Ok(c);
}

// ---- Online payment: no password ----

// FF50h: system, transaction type, input type, amount (5), identifier, 00h.
std::string OnlinePay(const std::string& c, DeviceState& s) {
  // Ten bytes are the two of the code, three single-byte fields and five of the amount, so an
  // empty identifier is accepted. The input type at offset 4 is not kept.
  if (c.size() < 10) return Refuse(c, kErrFNBadFormat);
  FNState& fn = s.fn;
  fn.paymentSystem = At(c, 2);
  fn.paymentType = At(c, 3);
  fn.paymentAmount = Le(c, 5, 5);
  std::string id = c.substr(10);
  fn.paymentId = id.substr(0, id.find('\0'));
  fn.paymentStatus = 0;
  // The identifier also becomes requisite 1, so FF52h can return it without further setup.
  fn.paymentRequisites[1] = fn.paymentId;
  return Ok(c);
}

std::string PaymentStatus(const std::string& c, DeviceState& s) {
  const FNState& fn = s.fn;
  std::string a{static_cast<char>(fn.paymentSystem), static_cast<char>(fn.paymentType)};
  Put(a, fn.paymentAmount, 5);
  // The identifier comes last and without a closing zero byte, so its length follows from the
  // answer's length.
  a += static_cast<char>(fn.paymentStatus);
  return Ok(c, a + fn.paymentId);
}

std::string PaymentRequisite(const std::string& c, DeviceState& s) {
  if (c.size() < 3) return Refuse(c, kErrFNBadFormat);
  auto it = s.fn.paymentRequisites.find(At(c, 2));
  if (it == s.fn.paymentRequisites.end()) return Refuse(c, kErrFNNoData);
  return Ok(c, it->second);
}

std::string Token(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  // The counter is raised first, so successive tokens start from different values, yet a fresh
  // device gives the same series in each run.
  uint32_t x = 0x2545F491u ^ ++fn.tokenCounter;
  fn.lastToken.clear();
  for (int i = 0; i < 10; ++i) {
    x = x * 1103515245u + 12345u;
    fn.lastToken += static_cast<char>(x >> 16);
  }
  return Ok(c, fn.lastToken);
}

// Commands without a password have their data in its place, so checking them would read fields as
// a password. The check comes before the body, which can then take its fields from kFNFields.
EmulatorDevice::Handler Guarded(bool password, Body body) {
  return [password, body](const std::string& c, DeviceState& s) {
    if (password && !EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
    return body(c, s);
  };
}

// What the FN checks before a command of the register or its own runs.
enum FNCheck : uint8_t {
  kDated = 1,    // forms a document: not dated before the last one
  kSelling = 2,  // opens a shift or makes a receipt: the FN's validity, a message's 30 days
  kInShift = 4,  // works in the open shift: its 24 hours
  kClosing = 8,  // closes a receipt: an item in it
};

// The FN's refusal of a command, 0 when it may run. An FN checks in its
// fiscal mode only, the register's commands on a device with an FN only;
// its own documents' dates in any mode (a registration ends the one before
// it). A correction receipt of the register closes with no item.
uint8_t FNRefusal(const DeviceState& s, uint16_t code, uint8_t checks) {
  // One-byte codes belong to the register, FFxxh codes to the FN itself; the difference decides
  // both which checks apply and which error is given.
  const bool registerCommand = code < 0x100;
  const bool fiscal = s.fn.lifeState == kFNFiscal;
  const bool checked = fiscal && (!registerCommand || s.ModelFlag(kCapFNBit));
  if (checked && (checks & kSelling) != 0) {
    if (FNExpired(s)) return kErrFNExpired;
    if (MessageWaitingOver30Days(s)) return kErrFNMessageWait;
  }
  // The same overrun is told in two ways: a register command gets the register's own error, an FN
  // command that of the FN.
  if (checked && (checks & kInShift) != 0 && ShiftOver24Hours(s))
    return registerCommand ? kErrShiftOver24Hours : kErrFNShiftOver;
  // Asks for an open receipt first, so closing without one passes through and the command's own
  // handler answers it.
  if (checked && (checks & kClosing) != 0 && s.cash.receiptOpen && s.fn.receiptItems.empty() &&
      !s.fn.corrections.classicOpen)
    return kErrFNMissingData;
  // Last in order, so an expired FN or an overlong shift is reported in preference to a wrong
  // date.
  if ((checks & kDated) != 0 && (!registerCommand || fiscal) && ClockBeforeLastDocument(s))
    return kErrFNDateTime;
  return 0;
}

EmulatorDevice::Handler FNChecked(EmulatorDevice::Handler base, uint16_t code, uint8_t checks) {
  return [base, code, checks](const std::string& c, DeviceState& s) {
    // A code with no handler still answers as unknown; the wrapper must not make it look
    // supported.
    if (!base) return EmulatorDevice::Answer(c, kErrUnknownCommand);
    // Runs ahead of the wrapped handler, and so ahead of its password check. The state is examined
    // at each call, not when the handler was registered.
    if (uint8_t e = FNRefusal(s, code, checks)) return EmulatorDevice::Answer(c, e);
    return base(c, s);
  };
}

// ---- The service sub-commands of FEh (four bytes or their data in place
// of a password) ----

std::string Service(const std::string& c, DeviceState& s, bool& known) {
  // The flag tells an unknown sub-code from an answer, so the caller can pass the command on to
  // the handler it replaced.
  known = true;
  FNState& fn = s.fn;
  switch (At(c, 1)) {
    case 0xEC:
      return Ok(c, LeBytes(fn.loaderVersion, 4));
    case 0xF2:
      fn.lastPingUrl = c.substr(2);
      return Ok(c, std::string(1, static_cast<char>(fn.pingResult)) + LeBytes(fn.pingTime, 4));
    case 0xF3:
      // Counted whether or not the FN was lost; the recovery below runs for a lost one.
      ++fn.reboots;
      if (fn.loss.lost) {
        fn.loss.lost = false;
        // When dropReceipt is set, both sides must forget the receipt together: the FN its items
        // and tags, the register its open flag, total and count. Clearing one alone would let old
        // items into the next receipt.
        if (fn.loss.dropReceipt && s.cash.receiptOpen) {
          FNCancelReceipt(s);
          s.cash.receiptOpen = false;
          s.cash.receiptTotal = 0;
          s.cash.itemCount = 0;
          s.mode = 2;  // the session open, no receipt
        }
      }
      return Ok(c);
    default:
      known = false;
      return {};
  }
}

// ---- The tables: the FN's settings kept in fields of the FN table and of
// table 17 ----

// 2Dh and 2Eh of the FN table: no more fields than the FN reports.
EmulatorDevice::Handler WithFNTableFields(EmulatorDevice::Handler base) {
  return [base](const std::string& c, DeviceState& s) {
    if (!base) return EmulatorDevice::Answer(c, kErrUnknownCommand);
    const bool fnTable = c.size() >= 6 && At(c, 5) == kFNTable;
    // A field above the reported count is refused without asking the base handler, even if the
    // field is described in the tables.
    if (At(c, 0) == 0x2E && fnTable && c.size() >= 7 && At(c, 6) > s.fn.tableFields)
      return EmulatorDevice::Answer(c, kErrBadTable);
    // The answer is code, error, 40 bytes of name at 2 and two of rows at 42, which puts the count
    // at 44. It is lowered to tableFields but never raised, and a refusal passes unchanged.
    std::string answer = base(c, s);
    // 2Dh: name (40), rows (2), field count.
    if (At(c, 0) == 0x2D && fnTable && answer.size() >= 45 && answer[1] == 0)
      answer[44] = static_cast<char>(std::min(At(answer, 44), s.fn.tableFields));
    return answer;
  };
}

// Order matters here: fields are described before SetTableBytes needs their sizes, and the serial
// numbers and OFD INN are in place before the first registration reads them.
void AddTables(DeviceState& s) {
  using F = DeviceState::TableField;
  s.fields[{kFNTable, 1}] = F{"Заводской номер ККТ", true, 20, 0, 0};
  s.fields[{kFNTable, 2}] = F{"ИНН", true, 12, 0, 0};
  s.fields[{kFNTable, 3}] = F{"Регистрационный номер ККТ", true, 20, 0, 0};
  s.fields[{kFNTable, 4}] = F{"Заводской номер ФН", true, 16, 0, 0};
  s.fields[{kFNTable, 5}] = F{"Система налогообложения", false, 1, 0, 255};
  s.fields[{kFNTable, 6}] = F{"Режим работы", false, 1, 0, 255};
  s.fields[{kFNTable, 12}] = F{"ИНН ОФД", true, 12, 0, 0};
  // The cashier, the OFD's name and site, the receipt sender and the agent
  // signs (the other registration texts come with the journal's tables).
  const std::pair<uint8_t, F> more[] = {
      {8, F{"Кассир", true, 64, 0, 0}},
      {10, F{"Наименование ОФД", true, 64, 0, 0}},
      {11, F{"Адрес сайта ОФД", true, 64, 0, 0}},
      {15, F{"Адрес электронной почты отправителя чека", true, 64, 0, 0}},
      {16, F{"Признак агента", false, 1, 0, 255}}};
  for (const auto& [field, f] : more) {
    // A number-only stand-in of a text field is replaced.
    auto it = s.fields.find({kFNTable, field});
    // A text or number field already of the right kind stays with its value; a replaced one starts
    // as zero bytes.
    if (it != s.fields.end() && it->second.isString == f.isString) continue;
    s.fields[{kFNTable, field}] = f;
    s.tableValues[{kFNTable, 1, field}] = std::string(f.size, '\0');
  }
  s.fields[{kFNTable, 21}] = F{"Признаки ККТ", false, 1, 0, 255};
  s.fields[{kFNTable, 22}] = F{"Дополнительные признаки ККТ", false, 4, 0, 0xFFFFFFFFu};
  s.SetTableText(kFNTable, 1, 4, s.fn.serial);
  // An OFD INN that passes the checksum, as a registration checks it.
  s.SetTableText(kFNTable, 1, 12, "7709876545");
  s.tableValues[{kFNTable, 1, 21}] = std::string(1, '\0');
  s.tableValues[{kFNTable, 1, 22}] = std::string(4, '\0');

  s.cash.tables[kOFDTable] = {"Параметры ОФД", 1};
  s.fields[{kOFDTable, 1}] = F{"Сервер", true, 64, 0, 0};
  s.fields[{kOFDTable, 2}] = F{"Порт", false, 2, 0, 65535};
  s.fields[{kOFDTable, 3}] = F{"Таймаут чтения ответа", false, 1, 0, 255};
  s.fields[{kOFDTable, 4}] = F{"Интервал опроса", false, 1, 0, 255};
  s.fields[{kOFDTable, 5}] = F{"Сервер КМ", true, 64, 0, 0};
  s.fields[{kOFDTable, 6}] = F{"Порт сервера КМ", false, 2, 0, 65535};
  s.SetTableText(kOFDTable, 1, 1, "ofd.example.ru");
  s.tableValues[{kOFDTable, 1, 2}] = LeBytes(7790, 2);
  s.tableValues[{kOFDTable, 1, 3}] = std::string(1, '\x1E');
  s.tableValues[{kOFDTable, 1, 4}] = std::string(1, '\x05');
  s.tableValues[{kOFDTable, 1, 5}] = std::string(64, '\0');
  s.tableValues[{kOFDTable, 1, 6}] = std::string(2, '\0');

  const std::pair<uint8_t, const char*> texts[] = {
      {kErrFNBadFormat, "Неизвестная команда, неверный формат посылки или неизвестные параметры"},
      {kErrFNState, "Другое состояние ФН"},
      {kErrFNNoData, "Нет запрошенных данных"},
      {kErrFNDateTime, "Неверные дата и/или время"},
      {kErrFNUnpermitted, "Неразрешенные реквизиты"},
      {kErrFNBadValue, "Некорректное значение параметров команды"},
      {kErrFNDuplicate, "Дублирование данных"},
      {kErrFNMissingData, "Отсутствуют данные, необходимые для корректного учета в ФН"},
      {kErrFNExpired, "Исчерпан ресурс ФН"},
      {kErrFNMessageWait, "Исчерпан ресурс Ожидания передачи сообщения"},
      {kErrFNShiftOver, "Продолжительность смены более 24 часов"},
      {kErrShiftOver24Hours, "Смена превысила 24 часа"},
      {kErrFNBadRequisite, "Некорректный реквизит, переданный ККТ в ФН"},
      {kErrFNNotRegistered, "Реквизит не соответствует установкам при регистрации"},
      {kErrBadInn, "Некорректно указан ИНН"}};
  for (const auto& [code, text] : texts) s.errorTexts[code] = text;

  // Registered once: document 1, with its ticket.
  // The INN's check digit and the registration number's check (over the
  // INN and the serial number 0012345678) hold, as on a device registered
  // through its own checks.
  SetTableBytes(s, 2, Padded("7701234560", 12));
  SetTableBytes(s, 3, Padded("0000000001036455", 20));
  SetTableBytes(s, 5, std::string(1, '\x3F'));
  SetTableBytes(s, 6, std::string(1, '\0'));
  FNRegistration r{0, Padded("7701234560", 12), Padded("0000000001036455", 20), 0x3F, 0, 0};
  // The document list is still empty, so this one gets number 1. The register's own checks are
  // bypassed and registrationsLeft is not lowered.
  r.document = FormFNDocument(s, kDocRegistration, RegistrationFields(s, r, false),
                              RegistrationTags(s, r, false));
  s.fn.registrations.push_back(r);
  // With its ticket given, the device starts with nothing waiting for the OFD.
  GiveTicket(s.fn.documents.back());
}

}  // namespace

// Tag and length take two bytes each, lowest first: tag 1012 with a 4-byte value begins F4 03 04
// 00 and is 8 bytes long. The two length bytes limit a value to 65535.
std::string FNTlv(uint16_t tag, const std::string& value) {
  return LeBytes(tag, 2) + LeBytes(value.size(), 2) + value;
}

std::string FNDocumentBody(const FNState& fn, const FNDocument& d) {
  // The sign is six bytes, two zeros and then the number highest byte first. The four leading
  // records take 8 + 8 + 20 + 10 = 46 bytes ahead of the document's own tags.
  std::string sign(2, '\0');
  for (int i = 3; i >= 0; --i) sign += static_cast<char>((d.fiscalSign >> (8 * i)) & 0xFF);
  return FNTlv(1012, LeBytes(UnixTime(d.date, d.time), 4)) + FNTlv(1040, LeBytes(d.number, 4)) +
         FNTlv(1041, Padded(fn.serial, 16)) + FNTlv(1077, sign) + d.tags;
}

// The one place where documents are made. It does not check the FN's state, so callers do that
// first; it ends the document begun and returns its number, since adding it may move the earlier
// ones.
uint32_t FormFNDocument(DeviceState& s, uint8_t type, const std::string& fields,
                        const std::string& tags) {
  FNState& fn = s.fn;
  FNDocument d;
  // Counts on from the last number, not from the list's size, so numbering continues after
  // SetFNLastDocumentNumber.
  d.number = fn.documents.empty() ? 1 : fn.documents.back().number + 1;
  d.type = type;
  // The device keeps day, month, year and a document year, month, day, so the outer two change
  // places.
  d.date[0] = s.date[2];
  d.date[1] = s.date[1];
  d.date[2] = s.date[0];
  d.time[0] = s.time[0];
  d.time[1] = s.time[1];
  d.fields = fields;
  // Tags the host sent beforehand follow the document's own. They must be in before the sign is
  // computed, which covers them.
  d.tags = tags + fn.pendingTags;
  d.fiscalSign = DocumentSign(fn.serial, d);
  // A sign set by the test replaces the computed one for a single receipt and is then used up.
  // Other document types leave it waiting.
  if (type == kDocReceipt && fn.nextReceiptSign) {
    d.fiscalSign = *fn.nextReceiptSign;
    fn.nextReceiptSign.reset();
  }
  // Without this the next document would repeat these tags.
  fn.pendingTags.clear();
  fn.openDocument = 0;
  fn.documents.push_back(d);
  return d.number;
}

void SetFNBacklog(DeviceState& s, size_t Count) {
  std::vector<FNDocument>& docs = s.fn.documents;
  // Of five documents with Count 2, the first three have tickets and the last two wait. A Count
  // above the number of documents leaves them all waiting.
  const size_t sent = docs.size() > Count ? docs.size() - Count : 0;
  for (size_t i = 0; i < docs.size(); ++i) {
    if (i < sent) {
      // A ticket already there is kept as it was, including one with a sign of its own.
      if (!docs[i].ticket) GiveTicket(docs[i]);
    } else {
      docs[i].ticket = false;
      docs[i].ticketSign.clear();
    }
  }
}

// Three documents with Last at 100 become 98, 99 and 100. Last should be at least the number of
// documents, so that the first gets 1 or more. Fiscal signs stay as they were formed.
void SetFNLastDocumentNumber(DeviceState& s, uint32_t Last) {
  FNState& fn = s.fn;
  std::map<uint32_t, uint32_t> renumbered;
  for (size_t i = 0; i < fn.documents.size(); ++i) {
    FNDocument& d = fn.documents[i];
    const auto number = static_cast<uint32_t>(Last - (fn.documents.size() - 1 - i));
    // The old number is noted before it is overwritten; the references below are still in old
    // numbers and are moved through this map.
    renumbered[d.number] = number;
    d.number = number;
  }
  // A reference to no known document is left alone.
  const auto follow = [&renumbered](uint32_t& number) {
    auto it = renumbered.find(number);
    if (it != renumbered.end()) number = it->second;
  };
  for (FNRegistration& r : fn.registrations) follow(r.document);
  for (FNCorrection& k : fn.corrections.corrections) follow(k.document);
}

void SetFFDVersion(DeviceState& s, uint8_t version, uint8_t maximum) {
  // Changes the maximum of the field as described; a field not yet there is created with default
  // settings. The version is not compared with the maximum.
  s.fields[{17, 17}].max = maximum;
  s.tableValues[{17, 1, 17}] = std::string(1, static_cast<char>(version));
}

// Leaves an FN that takes a first registration (FF06h): with the list empty the next document is
// number 1. The serial number and the OFD's INN in the table stay, as they do not come from a
// registration.
void MakeFreshFN(DeviceState& s) {
  FNState& fn = s.fn;
  fn.lifeState = kFNReady;
  fn.openDocument = 0;
  fn.sessionOpen = false;
  fn.documents.clear();
  fn.registrations.clear();
  fn.pendingTags.clear();
  fn.receiptItems.clear();
  fn.reading = false;
  SetTableBytes(s, 2, {});
  SetTableBytes(s, 3, {});
  SetTableBytes(s, 5, {});
  SetTableBytes(s, 6, {});
}

// The report carries the number of the shift being opened, one above the last closed. Whether a
// shift is already open is for the caller to know.
uint8_t FNOpenSession(DeviceState& s) {
  FNState& fn = s.fn;
  if (fn.lifeState != kFNFiscal) return kErrFNState;
  FormFNDocument(s, kDocSessionOpen, LeBytes(s.sessionNumber + 1u, 2),
                 FNTlv(1038, LeBytes(s.sessionNumber + 1u, 4)));
  fn.sessionOpen = true;
  return 0;
}

uint8_t FNCloseSession(DeviceState& s) {
  FNState& fn = s.fn;
  if (fn.lifeState != kFNFiscal) return kErrFNState;
  // Uses sessionNumber + 1 as the opening report did, so it must run before the register raises
  // sessionNumber; otherwise the two reports of one shift would differ.
  FormFNDocument(s, kDocSessionClose, LeBytes(s.sessionNumber + 1u, 2),
                 FNTlv(1038, LeBytes(s.sessionNumber + 1u, 4)));
  fn.sessionOpen = false;
  ClearShiftCounts(s);
  return 0;
}

// The item becomes the last in the list, where FF4Dh adds its tags. A negative price or sum is
// written as 0; quantity must come in as zero or more.
void FNAddItem(DeviceState& s, const std::string& name, int64_t price, int64_t quantity,
               int64_t sum) {
  std::string item = FNTlv(1030, UnicodeToAnsi(name, 866));
  item += FNTlv(1079, Vln(static_cast<uint64_t>(std::max<int64_t>(price, 0))));
  item += FNTlv(1023, std::string(1, '\x03') + Vln(static_cast<uint64_t>(quantity)));
  item += FNTlv(1043, Vln(static_cast<uint64_t>(std::max<int64_t>(sum, 0))));
  s.fn.receiptItems.push_back(item);
}

void FNCloseReceipt(DeviceState& s, uint8_t receiptType, int64_t total) {
  FNState& fn = s.fn;
  // Sale, buy, return of a sale, of a buy: the FFD's operation types.
  static const uint8_t kOperation[] = {1, 3, 2, 4};
  // The register counts buy as 1 and return of a sale as 2, the FFD the other way round with 3 and
  // 2, so type 1 gives 3 and type 2 gives 2. Masking with 3 keeps the index inside the table.
  const uint8_t operation = kOperation[receiptType & 3];
  if (fn.lifeState != kFNFiscal) {
    // Outside the fiscal mode no document is formed, but the collected items and tags must still
    // go, or the next receipt would inherit them.
    FNCancelReceipt(s);
    return;
  }
  const auto amount = static_cast<uint64_t>(std::max<int64_t>(total, 0));
  std::string tags = FNTlv(1054, std::string(1, static_cast<char>(operation)));
  // Each item's records are wrapped whole as the value of one tag 1059, in the order they were
  // added.
  for (const std::string& item : fn.receiptItems) tags += FNTlv(1059, item);
  tags += FNTlv(1020, Vln(amount));
  // Items are cleared here because FormFNDocument clears just the pending tags; by now they are
  // copied into the receipt's own.
  fn.receiptItems.clear();
  FormFNDocument(s, kDocReceipt, std::string(1, static_cast<char>(operation)) + LeBytes(amount, 5),
                 tags);
}

void FNCancelReceipt(DeviceState& s) {
  s.fn.receiptItems.clear();
  s.fn.pendingTags.clear();
}

namespace {

// FF 45 gives FF45h and FE F3 gives FEF3h, while other commands go by their first byte, whatever
// follows. A lone FFh or FEh has no second byte and stays a one-byte code.
uint16_t FaultCode(const std::string& c) {
  if (c.size() >= 2 && (At(c, 0) == 0xFF || At(c, 0) == 0xFE))
    return static_cast<uint16_t>(At(c, 0) << 8 | At(c, 1));
  return At(c, 0);
}

// The FN lost: every command but the reboot is answered 2Fh.
bool FNLossBefore(DeviceState& s, const std::string& c, std::string& answer) {
  FNState::FNLoss& loss = s.fn.loss;
  const uint16_t code = FaultCode(c);
  if (loss.lost) {
    if (code == 0xFEF3) return false;
    answer = EmulatorDevice::Answer(c, kErrFNLost);
    return true;
  }
  // Counts down on the chosen command alone: with at = 2 the first one passes (2 to 1) and the
  // second loses the FN. Zero or less means no loss is planned.
  if (loss.at <= 0 || code != loss.code || --loss.at > 0) return false;
  loss.lost = true;
  // Here the command is allowed to run and have its effect, and FNFaultAfter then replaces its
  // answer. The host sees an error for work that was done.
  if (loss.afterRun) {
    loss.answerLost = true;
    return false;
  }
  answer = EmulatorDevice::Answer(c, kErrFNLost);
  return true;
}

}  // namespace

// True means the command must not run and answer is final; an empty answer stands for silence.
bool FNFaultBefore(DeviceState& s, const std::string& c, bool resent, std::string& answer) {
  FNState& fn = s.fn;
  // A repeat of a dropped frame belongs to the same fault, so it is swallowed here without using
  // another drop or advancing the loss countdown.
  if (resent && fn.dropRepeatsLeft > 0 && c == fn.droppedCommand) {
    --fn.dropRepeatsLeft;
    answer.clear();
    return true;
  }
  // Any other command ends the series, so the same bytes sent later as a new command are treated
  // afresh.
  fn.dropRepeatsLeft = 0;
  if (FNLossBefore(s, c, answer)) return true;
  auto it = fn.faults.find(FaultCode(c));
  if (it == fn.faults.end()) return false;
  FNFault& f = it->second;
  // Drops are used up before errors: with dropCount 2 and errorCount 1, two commands go
  // unanswered, the third gets the error and the fourth runs.
  if (f.dropCount > 0) {
    --f.dropCount;
    fn.droppedCommand = c;
    // With three tries the frame itself and two repeats are lost, so the host runs out of tries.
    // The lower bound keeps a setting of 0 from going negative.
    fn.dropRepeatsLeft = std::max(fn.hostFrameTries - 1, 0);
    answer.clear();
    return true;
  }
  if (f.errorCount > 0) {
    --f.errorCount;
    answer = EmulatorDevice::Answer(c, f.error);
    return true;
  }
  return false;
}

void FNFaultAfter(DeviceState& s, const std::string& c, std::string& answer) {
  // Used once: the flag is cleared with the answer it replaces, and later commands are refused by
  // FNLossBefore instead.
  if (s.fn.loss.answerLost) {
    s.fn.loss.answerLost = false;
    answer = EmulatorDevice::Answer(c, kErrFNLost);
    return;
  }
  auto it = s.fn.faults.find(FaultCode(c));
  if (it == s.fn.faults.end() || it->second.shortBy == 0) return;
  // Only a success loses bytes, never its code echo and error byte.
  const size_t head = At(c, 0) == 0xFF ? 3 : 2;
  if (answer.size() <= head || answer[head - 1] != 0) return;
  // A 33-byte answer with shortBy 4 becomes 29. With shortBy 50 the inner min takes 33, leaving 0
  // rather than wrapping below zero, and the outer max restores the three head bytes.
  answer.resize(std::max(head, answer.size() - std::min(answer.size(), it->second.shortBy)));
}

// The order of the steps counts, because wrappers take the handler present at that moment. The
// handlers for FEh, 2Dh and 2Eh that should be extended must be registered before this is called.
void AddFNHandlers(EmulatorDevice& device) {
  struct Entry {
    uint8_t sub;
    bool password;
    Body body;
  };
  const Entry entries[] = {
      {0x01, true, Status},
      {0x02, true, Serial},
      {0x03, true, Validity},
      {0x04, true, Version},
      {0x05, true, Begin},
      {0x06, true, Register},
      {0x07, true, ResetState},
      {0x08, true, CancelDocument},
      {0x09, true, LastRegistration},
      {0x0A, true, FindDocumentAnswer},
      {0x0C, true, SendTags},
      {0x0E, true, RegistrationTlv},
      {0x34, true, Register},
      {0x37, true, Begin},
      {0x38, true, Settlement},
      {0x39, true, ExchangeStatus},
      {0x3A, true, RequestDocument},
      {0x3B, true, ReadBlock},
      {0x3C, true, Ticket},
      {0x3D, true, Begin},
      {0x3E, true, CloseFiscalMode},
      {0x3F, true, UnconfirmedCount},
      {0x40, true, SessionParams},
      {0x41, true, Begin},
      {0x42, true, Begin},
      {0x4C, true, RegistrationByNumber},
      {0x4D, true, SendTags},
      {0x4E, true, SDCardBlock},
      {0x50, false, OnlinePay},
      {0x51, false, PaymentStatus},
      {0x52, false, PaymentRequisite},
      {0x53, false, Token},
      {0x62, true, CountersSync},
      {0x63, true, Resources},
      {0x64, true, SendTags},
      {0x74, true, Implementation},
      {0x75, true, DocumentSize},
      {0x78, true, Crypt},
      {0x79, true, Crypt},
  };
  for (const Entry& e : entries)
    device.SetHandler(static_cast<uint16_t>(0xFF00 | e.sub), Guarded(e.password, e.body));
  EmulatorDevice::Handler previous = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [previous](const std::string& c, DeviceState& s) {
    bool known = false;
    // A bare FEh has no sub-code to read, so it goes straight to the earlier handler.
    std::string answer = c.size() >= 2 ? Service(c, s, known) : std::string();
    if (known) return answer;
    return previous ? previous(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
  });
  for (uint16_t code : {0x2D, 0x2E})
    device.SetHandler(code, WithFNTableFields(device.GetHandler(code)));
  // Runs under the device's lock. It adds to the tables already there and forms the first
  // registration document.
  device.WithState(AddTables);
  AddFNMarkingHandlers(device);
  AddFNReceiptHandlers(device);
  AddFNCorrectionHandlers(device);
  AddFNNotificationHandlers(device);
  AddFNExchangeHandlers(device);
  AddPrintSwitchHandlers(device);
  // The FN forms no document dated before its last one; after its validity
  // date or while a message has waited over 30 days it opens no shift and
  // makes no receipt; of a shift over 24 hours it only closes it; and it
  // closes no receipt without an item.
  const std::pair<uint16_t, uint8_t> checked[] = {
      // Registrations, the settlement and fiscal-mode reports.
      {0xFF06, kDated},
      {0xFF34, kDated},
      {0xFF38, kDated},
      {0xFF3E, kDated},
      // The FN's shift opening, items, receipt closings and corrections.
      {0xFF41, kSelling},
      {0xFF46, kSelling | kInShift},
      {0xFF0D, kSelling | kInShift},
      {0xFF44, kSelling | kInShift},
      {0xFF45, kDated | kSelling | kInShift | kClosing},
      {0xFF76, kDated | kSelling | kInShift | kClosing},
      {0xFF35, kSelling | kInShift},
      {0xFF36, kDated | kSelling | kInShift},
      {0xFF4A, kDated | kSelling | kInShift},
      {0xFF77, kDated | kSelling | kInShift},
      // The register's shift opening and closings, its receipt opening,
      // items and closings.
      {0xE0, kDated | kSelling},
      {0x41, kDated},
      {0xC6, kDated},
      {0x8D, kSelling | kInShift},
      {0x80, kSelling | kInShift},
      {0x81, kSelling | kInShift},
      {0x82, kSelling | kInShift},
      {0x83, kSelling | kInShift},
      {0x84, kSelling | kInShift},
      {0x8F, kSelling | kInShift},
      {0x85, kDated | kSelling | kInShift | kClosing},
      {0x8E, kDated | kSelling | kInShift | kClosing},
      {0xCC, kDated | kSelling | kInShift | kClosing},
      {0x57, kDated | kSelling | kInShift | kClosing},
  };
  // Comes after the other FN parts have set their handlers, so the checks stand in front of the
  // final ones. A handler set for one of these codes later replaces the check as well.
  for (const auto& [code, checks] : checked)
    device.SetHandler(code, FNChecked(device.GetHandler(code), code, checks));
}

// Documents are kept in the order they were formed, so the first without a ticket is the oldest.
// It is null when nothing waits, and writable so that a ticket can be given through it.
FNDocument* OldestUnsent(FNState& fn) {
  for (FNDocument& d : fn.documents)
    if (!d.ticket) return &d;
  return nullptr;
}

const FNDocument* OldestUnsent(const FNState& fn) {
  // Casting const away changes nothing here, as the other overload only searches; the result is
  // const again.
  return OldestUnsent(const_cast<FNState&>(fn));
}

}  // namespace velkor::emu
