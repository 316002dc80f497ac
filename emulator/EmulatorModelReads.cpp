/*
 * Answers a group of device commands from the values kept in s.reads, with session totals, dates
 * and registration data taken from the rest of DeviceState. AddModelReadsHandlers binds a command
 * code to a body; for the commands that carry a password the body is wrapped in WithPassword,
 * which checks password and length first, so the bodies index the command without further checks.
 * A body builds its data with Put and Op and hands it to EmulatorDevice::Answer. The write
 * commands store what later reads, or the check code over the text blocks, take from the same
 * state.
 */
#include "emulator/EmulatorModelReads.h"

#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

// Also the full length of a command without parameters; the first parameter byte stands at this
// index.
constexpr size_t kPasswordEnd = 5;  // code and four password bytes
constexpr size_t kMaxTextBlock = 255;

// Appends the low n bytes of v, lowest first: 0x01020304 with n = 4 goes out as 04 03 02 01.
// Higher bytes are dropped.
void Put(std::string& d, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) d += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Walks from the last byte back to the first, so bytes 34 12 give 0x1234. The caller must have
// checked that c reaches at + n.
uint64_t Get(const std::string& c, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(c[at + static_cast<size_t>(i)]);
  return v;
}

// The operator number as a one-byte string, so that the answer's other data can be appended to it.
std::string Op(const std::string& c, const DeviceState& s) {
  return std::string(1, static_cast<char>(AnswerOperator(c, s)));
}

using Body = std::string (*)(const std::string& c, DeviceState& s);

// A command with the operator password and exactly Length bytes (or at
// least MinLength when Length is 0).
EmulatorDevice::Handler WithPassword(size_t Length, size_t MinLength, Body body) {
  // The captures are copies because the handler outlives this call. The password is checked before
  // the length, so a command wrong in both gets the password error.
  return [=](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    // WithPassword(6, 0, ...) takes exactly 6 bytes; WithPassword(0, 6, ...) takes 6 or more, for
    // commands that end in data of free length.
    if (Length != 0 ? c.size() != Length : c.size() < MinLength)
      return EmulatorDevice::Answer(c, kErrBadLength);
    return body(c, s);
  };
}

std::string ReadModem(const std::string& c, DeviceState& s) {
  // An unknown parameter number is answered with the length error; a known one with an empty value
  // succeeds and sends the operator alone.
  auto it = s.reads.modemParams.find(static_cast<uint8_t>(c[5]));
  if (it == s.reads.modemParams.end()) return EmulatorDevice::Answer(c, kErrBadLength);
  return EmulatorDevice::Answer(c, 0, Op(c, s) + it->second);
}

std::string WriteModem(const std::string& c, DeviceState& s) {
  // A command of exactly 6 bytes gives an empty value, which is stored and does not remove the
  // parameter. 128 bytes pass, 129 are refused.
  std::string value = c.substr(6);
  if (value.size() > kMaxModemValue) return EmulatorDevice::Answer(c, kErrBadLength);
  s.reads.modemParams[static_cast<uint8_t>(c[5])] = value;
  return EmulatorDevice::Answer(c, 0, Op(c, s));
}

std::string WriteLongRNM(const std::string& c, DeviceState& s) {
  // The exact length of 21 set at registration guarantees that all 16 bytes are there.
  s.reads.longRNM = c.substr(kPasswordEnd, 16);
  return EmulatorDevice::Answer(c, 0, Op(c, s));
}

std::string ReadLongRNM(const std::string& c, DeviceState& s) {
  return EmulatorDevice::Answer(c, 0, s.reads.longRNM);
}

std::string ActivationParams(const std::string& c, DeviceState& s) {
  const auto number = static_cast<uint8_t>(c[5]);
  // Registrations count from 1. The number only decides whether there is an answer: the date, EKLZ
  // number and session are the same for each.
  if (number == 0 || number > s.registrationCount) return EmulatorDevice::Answer(c, kErrBadLength);
  std::string d(reinterpret_cast<const char*>(s.reads.activationDate), 3);
  Put(d, s.reads.eklzNumber, 5);
  Put(d, s.reads.activationSession, 2);
  return EmulatorDevice::Answer(c, 0, d);
}

// First and last session, their dates, the sales total and the three
// others of the session totals.
std::string ShortReport(const std::string& c, DeviceState& s, uint16_t First, uint16_t Last,
                        const std::string& Dates) {
  // The data takes 36 bytes with two 3-byte dates: 2 + 2 + 6 + 8 + 3 * 6. The totals are those in
  // s.cash whatever range was asked for.
  std::string d;
  Put(d, First, 2);
  Put(d, Last, 2);
  d += Dates;
  Put(d, static_cast<uint64_t>(s.cash.sessionTotals[0]), 8);
  for (int i = 1; i < 4; ++i) Put(d, static_cast<uint64_t>(s.cash.sessionTotals[i]), 6);
  return EmulatorDevice::Answer(c, 0, d);
}

// Returns the three date bytes, or an empty string as the sign of a bad date. Only day 1..31 and
// month 1..12 are tested, so 31 February passes, as does any year byte.
std::string ValidDate(const std::string& c, size_t at) {
  const auto day = static_cast<uint8_t>(c[at]);
  const auto month = static_cast<uint8_t>(c[at + 1]);
  if (day < 1 || day > 31 || month < 1 || month > 12) return {};
  return c.substr(at, 3);
}

std::string SessionRange(const std::string& c, DeviceState& s) {
  // Equal numbers are a valid range of one session. Both dates in the answer are the device's
  // current date.
  const auto first = static_cast<uint16_t>(Get(c, 5, 2));
  const auto last = static_cast<uint16_t>(Get(c, 7, 2));
  if (first > last || last > 9999) return EmulatorDevice::Answer(c, kErrBadLength);
  const std::string date(reinterpret_cast<const char*>(s.date), 3);
  return ShortReport(c, s, first, last, date + date);
}

// The dates are echoed back but select nothing: the sessions reported run from 1 to the current
// number.
std::string DatesRange(const std::string& c, DeviceState& s) {
  const std::string first = ValidDate(c, 5);
  const std::string last = ValidDate(c, 8);
  if (first.empty() || last.empty()) return EmulatorDevice::Answer(c, kErrBadLength);
  return ShortReport(c, s, 1, s.sessionNumber, first + last);
}

// Only counts the copy; no text is put on the paper here.
std::string LastReceipt(const std::string& c, DeviceState& s) {
  ++s.reads.lastReceiptCopies;
  return EmulatorDevice::Answer(c, 0, Op(c, s));
}

// The line is kept in UTF-8 and must be converted here, since the answer carries CP1251.
std::string LastReceiptLine(const std::string& c, DeviceState& s) {
  return EmulatorDevice::Answer(c, 0, Op(c, s) + UnicodeToAnsi(s.reads.lastReceiptLine, 1251));
}

std::string LastReceiptMac(const std::string& c, DeviceState& s) {
  std::string d = Op(c, s);
  Put(d, s.reads.lastReceiptMac, 4);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string ClearTextBlocks(const std::string& c, DeviceState& s) {
  s.reads.textBlocks.clear();
  return EmulatorDevice::Answer(c, 0, Op(c, s));
}

std::string AddTextBlock(const std::string& c, DeviceState& s) {
  // Loading a number again replaces its block. The limit of 255 counts the text alone, without the
  // six bytes before it.
  std::string text = c.substr(6);
  if (text.size() > kMaxTextBlock) return EmulatorDevice::Answer(c, kErrBadLength);
  s.reads.textBlocks[static_cast<uint8_t>(c[5])] = text;
  return EmulatorDevice::Answer(c, 0, Op(c, s));
}

// Leaves the blocks in place, so asking again with the same number gives the same code until a
// block is added or the blocks are cleared.
std::string CreateMac(const std::string& c, DeviceState& s) {
  std::string d = Op(c, s);
  Put(d, TextBlockMac(s.reads.textBlocks, static_cast<uint8_t>(c[5])), 4);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string AcceptorStatus(const std::string& c, DeviceState& s) {
  std::string d = Op(c, s);
  d += static_cast<char>(s.reads.acceptorPollingMode);
  d += static_cast<char>(s.reads.poll1);
  d += static_cast<char>(s.reads.poll2);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string AcceptorRegisters(const std::string& c, DeviceState& s) {
  // Registers are 0..2. The data is 98 bytes: operator, register number and 24 counts of 4 bytes.
  const auto reg = static_cast<uint8_t>(c[5]);
  if (reg >= kAcceptorRegisters) return EmulatorDevice::Answer(c, kErrBadLength);
  std::string d = Op(c, s);
  d += static_cast<char>(reg);
  for (uint32_t count : s.reads.banknotes[reg]) Put(d, count, 4);
  return EmulatorDevice::Answer(c, 0, d);
}

std::string AcceptorReport(const std::string& c, DeviceState& s) {
  ++s.reads.acceptorReports;
  return EmulatorDevice::Answer(c, 0, Op(c, s));
}

// FEh F4h: receipt type 0..5 and three zero bytes; no password.
std::string NonClearable(const std::string& c, DeviceState& s) {
  // Registered without WithPassword, so it checks the length itself, and does so first because the
  // bytes are read by index.
  if (c.size() != 6 || c[3] != '\0' || c[4] != '\0' || c[5] != '\0')
    return EmulatorDevice::Answer(c, kErrBadLength);
  const auto type = static_cast<uint8_t>(c[2]);
  if (type > 5) return EmulatorDevice::Answer(c, kErrBadLength);
  // Type 5 sends 32 bytes of totals, the others 128.
  const size_t count = type == 5 ? 4 : 16;
  std::string d;
  for (size_t i = 0; i < count; ++i) Put(d, s.reads.nonClearable[type][i], 8);
  return EmulatorDevice::Answer(c, 0, d);
}

}  // namespace

uint32_t TextBlockMac(const std::map<uint8_t, std::string>& Blocks, uint8_t Number) {
  // The map yields blocks by ascending number, so the order of loading does not matter. Block
  // borders leave no trace: "ab", "c" folds like "a", "bc". Overflow wraps modulo 2^32. A single
  // block "A" (65) with Number 1 gives 65 * 31 + 1 = 2016.
  uint32_t mac = 0;
  for (const auto& [number, text] : Blocks)
    for (char ch : text) mac = mac * 31 + static_cast<uint8_t>(ch);
  return mac * 31 + Number;
}

// Call it after the general FEh handler is installed: the one found at this moment is wrapped, and
// one set later would replace the wrapper together with F4h.
void AddModelReadsHandlers(EmulatorDevice& device) {
  device.SetHandler(0x04, WithPassword(6, 0, ReadModem));
  device.SetHandler(0x05, WithPassword(0, 6, WriteModem));
  device.SetHandler(0x0E, WithPassword(kPasswordEnd + 16, 0, WriteLongRNM));
  device.SetHandler(0x0F, WithPassword(kPasswordEnd, 0, ReadLongRNM));
  device.SetHandler(0xCD, WithPassword(6, 0, ActivationParams));
  device.SetHandler(0xD2, WithPassword(9, 0, SessionRange));
  device.SetHandler(0xD3, WithPassword(11, 0, DatesRange));
  device.SetHandler(0xD5, WithPassword(kPasswordEnd, 0, LastReceipt));
  device.SetHandler(0xD6, WithPassword(kPasswordEnd, 0, LastReceiptLine));
  device.SetHandler(0xD7, WithPassword(kPasswordEnd, 0, LastReceiptMac));
  device.SetHandler(0xD8, WithPassword(kPasswordEnd, 0, ClearTextBlocks));
  device.SetHandler(0xD9, WithPassword(0, 6, AddTextBlock));
  device.SetHandler(0xDA, WithPassword(6, 0, CreateMac));
  device.SetHandler(0xE5, WithPassword(kPasswordEnd, 0, AcceptorStatus));
  device.SetHandler(0xE6, WithPassword(6, 0, AcceptorRegisters));
  device.SetHandler(0xE7, WithPassword(kPasswordEnd, 0, AcceptorReport));
  // The other FEh sub-commands stay with the handler that was there.
  EmulatorDevice::Handler service = device.GetHandler(0xFE);
  // The wrapped handler is captured by value and may be empty, in which case the other
  // sub-commands are answered as unknown. The size test keeps a lone FEh from being read past its
  // end.
  device.SetHandler(0xFE, [service](const std::string& c, DeviceState& s) {
    if (c.size() >= 2 && static_cast<uint8_t>(c[1]) == 0xF4) return NonClearable(c, s);
    return service ? service(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
  });
  device.SetHandler(0xFF16, [](const std::string& c, DeviceState& s) {
    // A two-byte command with no password; it counts the request and leaves the stored state as it
    // is.
    if (c.size() != 2) return EmulatorDevice::Answer(c, kErrBadLength);
    ++s.reads.eepromInits;
    return EmulatorDevice::Answer(c, 0);
  });
}

}  // namespace velkor::emu
