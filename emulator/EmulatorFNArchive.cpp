/*
 * Builds a fiscal storage with a predictable past by replaying it through the real document
 * former. The shared device clock is set before each document, since FormFNDocument dates
 * documents from it. Registration comes first, then each session's opening, receipts and closing.
 * Tickets are stamped at the end, when all documents have their numbers and dates.
 */
#include "emulator/EmulatorFNArchive.h"

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// Blank-filled to 12 and 20 bytes, the widths that fix the offsets of the registration fields
// after them.
constexpr char kInn[] = "7701234567  ";
constexpr char kRnm[] = "0000000001012345    ";

std::string Oem(const std::string& text) {
  return UnicodeToAnsi(text, 866);
}

// The device clock: day, month, year - 2000; hours, minutes.
void SetClock(DeviceState& s, int day, int minute) {
  // Days stay within 1 to 28, so they exist in every month: day 30, minute 75 gives 3 April,
  // 10:15.
  s.date[0] = static_cast<uint8_t>(1 + day % 28);
  s.date[1] = static_cast<uint8_t>(3 + day / 28);
  s.date[2] = 24;
  s.time[0] = static_cast<uint8_t>(9 + minute / 60 % 14);
  s.time[1] = static_cast<uint8_t>(minute % 60);
  s.time[2] = 0;
}

void Ticket(FNDocument& d) {
  d.ticket = true;
  std::copy(d.date, d.date + 3, d.ticketDateTime);
  std::copy(d.time, d.time + 2, d.ticketDateTime + 3);
  d.ticketSign.clear();
  // The sign depends on the number alone: document 1 gets bytes A3h to B4h.
  for (int i = 0; i < 18; ++i) d.ticketSign += static_cast<char>(0xA0 + d.number * 3 + i);
}

// Reason 0 forms the first registration, any other a re-registration.
void Register(DeviceState& s, const FNArchiveHistory& h, uint8_t autonomous, uint8_t reason) {
  const bool re = reason != 0;
  FNRegistration r{0, kInn, kRnm, 1, static_cast<uint8_t>(autonomous ? 0x02 : 0), reason};
  // The history's re-registrations carry their reason as the extended
  // codes too (FF0Ah's and FF09h's alike).
  r.reasonEx = reason;
  std::string fields = r.inn + r.rnm;
  fields += static_cast<char>(r.taxType);
  fields += static_cast<char>(r.workMode);
  fields += '\0';
  fields += h.ofdInn.empty() ? std::string(12, ' ') : h.ofdInn;
  // The fields before it take 12 + 20 + 3 + 12 = 47 bytes, so the reason starts at offset 47,
  // provided ofdInn is empty or 12 bytes.
  if (re) Put(fields, reason, 4);
  std::string tags = FNTlv(1018, r.inn) + FNTlv(1037, r.rnm) + FNTlv(1062, OneByte(r.taxType));
  tags += FNTlv(1002, OneByte(autonomous));
  if (!h.ofdInn.empty()) tags += FNTlv(1017, h.ofdInn);
  tags += FNTlv(1209, OneByte(4));
  if (re) tags += FNTlv(1101, OneByte(reason));
  r.document = FormFNDocument(s, re ? kDocReregistration : kDocRegistration, fields, tags);
  s.fn.registrations.push_back(r);
  s.SetTableText(kFNTable, 1, 2, kInn);
  s.SetTableText(kFNTable, 1, 3, kRnm);
  s.SetTableText(kFNTable, 1, 12, h.ofdInn);
}

std::string Item(int index, uint64_t price) {
  std::string item = FNTlv(1030, Oem("Товар " + std::to_string(index + 1)));
  item += FNTlv(1079, Vln(price));
  item += FNTlv(1023, OneByte(0) + Vln(1));
  item += FNTlv(1043, Vln(price));
  item += FNTlv(1199, OneByte(1));
  item += FNTlv(1212, OneByte(1));
  item += FNTlv(1214, OneByte(4));
  // The length is given explicitly because the code begins with a zero byte, which would end a C
  // string at once.
  if (index == 0) item += FNTlv(1162, std::string(kArchiveMarkingCode, 16));
  return item;
}

void Receipt(DeviceState& s, int number) {
  std::string tags = FNTlv(1018, kInn) + FNTlv(1037, kRnm);
  tags += FNTlv(1021, Oem("Кассир Иванова"));
  tags += FNTlv(1054, OneByte(1)) + FNTlv(1055, OneByte(1));
  uint64_t total = 0;
  for (int i = 0; i < 3; ++i) {
    // The receipt number makes totals differ: receipt 1 has 1001 + 2001 + 3001 = 6003.
    const uint64_t price = 1000u * static_cast<uint64_t>(i + 1) + static_cast<uint64_t>(number);
    tags += FNTlv(1059, Item(i, price));
    total += price;
  }
  tags += FNTlv(1020, Vln(total)) + FNTlv(1031, Vln(total));
  FormFNDocument(s, kDocReceipt, OneByte(1) + LeBytes(total, 5), tags);
}

}  // namespace

void FillFNArchive(DeviceState& s, const FNArchiveHistory& h) {
  MakeFreshFN(s);
  FNState& fn = s.fn;
  int minute = 0;
  SetClock(s, 0, minute++);
  Register(s, h, h.autonomous, 0);
  fn.lifeState = kFNFiscal;
  int receipt = 0;
  for (int session = 1; session <= h.sessions; ++session) {
    const std::string number = LeBytes(static_cast<uint64_t>(session), 4);
    SetClock(s, session, minute++);
    // The fields carry the low two bytes of the session number, tag 1038 all four.
    FormFNDocument(s, kDocSessionOpen, number.substr(0, 2),
                   FNTlv(1038, number) + FNTlv(1021, Oem("Кассир Иванова")));
    for (int i = 0; i < h.receiptsPerSession; ++i) {
      SetClock(s, session, minute++);
      Receipt(s, ++receipt);
    }
    SetClock(s, session, minute++);
    FormFNDocument(s, kDocSessionClose, number.substr(0, 2),
                   FNTlv(1038, number) + FNTlv(1118, LeBytes(h.receiptsPerSession, 4)));
    if (session == h.reregisterAfterSession) {
      SetClock(s, session, minute++);
      Register(s, h, h.reregisteredAutonomous, 1);
    }
  }
  s.sessionNumber = static_cast<uint16_t>(h.sessions);
  // With the default history, documents 1 to 3 get tickets and the session closing, 4, stays
  // unsent.
  for (FNDocument& d : fn.documents)
    if (d.number <= static_cast<uint32_t>(h.tickets)) Ticket(d);
}

}  // namespace velkor::emu
