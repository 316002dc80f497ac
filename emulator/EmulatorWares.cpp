/*
 * Answers commands that keep a list of wares, report status bytes and take a module through its
 * activation. A handler passes the password check first, then checks the request's length, reads
 * or changes the shared WaresState and builds the answer. Activation needs a preparation for a
 * taxpayer number and the right permit code, in either order, and then the activation command with
 * the same number. Closing the archive is refused until the module is activated.
 */
#include "emulator/EmulatorWares.h"
#include "emulator/EmulatorBytes.h"

#include <string>

#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

// Header of every command here: code and operator password.
constexpr size_t kHead = 5;
// 4Ah before the name: code word, price, department and four taxes.
constexpr size_t kWareHead = kHead + 12;
constexpr size_t kKpkStrBytes = 40;
constexpr size_t kSerialBytes = 12;

// Only the last two decimal digits survive: 47 gives 47h, and so does 147.
char Bcd(unsigned v) {
  return static_cast<char>(((v / 10 % 10) << 4) | (v % 10));
}

// v as n bytes of packed BCD, most significant first.
std::string BcdField(uint64_t v, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  // Fills from the last byte, two digits a step: 1234 in three bytes becomes 00 12 34. Digits
  // beyond 2n are dropped from the top.
  for (int i = n - 1; i >= 0; --i, v /= 100) s[static_cast<size_t>(i)] = Bcd(v % 100);
  return s;
}

// Packed BCD back; false for a nibble above 9.
bool FromBcd(const std::string& s, uint64_t& v) {
  v = 0;
  for (char c : s) {
    unsigned hi = static_cast<uint8_t>(c) >> 4, lo = static_cast<uint8_t>(c) & 0x0F;
    // On failure v holds just the digits before the bad byte, so it is usable only when the result
    // is true.
    if (hi > 9 || lo > 9) return false;
    v = v * 100 + hi * 10 + lo;
  }
  return true;
}

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

std::string Op(uint8_t op) {
  return std::string(1, static_cast<char>(op));
}

bool WareCodeOk(uint16_t code) {
  return code >= kFirstWareCode && code <= kLastWareCode;
}

// 4Ah: code word, price (5), department, four taxes, then the name.
std::string UpdateWare(const std::string& c, DeviceState& s, uint8_t op) {
  // The name may be empty: a request of exactly 17 bytes passes, and the substr below then starts
  // at the end, which is allowed.
  if (c.size() < kWareHead) return Refuse(c, kErrBadLength);
  auto code = static_cast<uint16_t>(Le(c, 5, 2));
  if (!WareCodeOk(code)) return Refuse(c, kErrBadLength);
  Ware w;
  w.price = Le(c, 7, 5);
  w.department = At(c, 12);
  for (size_t i = 0; i < 4; ++i) w.taxes[i] = At(c, 13 + i);
  // The device keeps the bytes its name field holds.
  w.name = c.substr(kWareHead, kWareNameBytes);
  s.wares.wares[code] = w;
  return EmulatorDevice::Answer(c, 0, Op(op));
}

// 4Bh, 4Ch: the code word alone; a code never written is refused.
bool FindWare(const std::string& c, DeviceState& s, uint16_t& code) {
  if (c.size() != kHead + 2) return false;
  code = static_cast<uint16_t>(Le(c, 5, 2));
  return WareCodeOk(code) && s.wares.wares.count(code) != 0;
}

std::string ReadWare(const std::string& c, DeviceState& s, uint8_t op) {
  uint16_t code = 0;
  if (!FindWare(c, s, code)) return Refuse(c, kErrBadLength);
  // FindWare has confirmed the code, so the lookup by [] cannot add an empty entry.
  const Ware& w = s.wares.wares[code];
  std::string d = Op(op);
  Put(d, w.price, 5);
  d += static_cast<char>(w.department);
  for (uint8_t t : w.taxes) d += static_cast<char>(t);
  std::string name = w.name;
  // The name was stored without padding; zero bytes bring it to full width, so the record's length
  // does not depend on the name.
  name.resize(kWareNameBytes, '\0');
  return EmulatorDevice::Answer(c, 0, d + name);
}

std::string RemoveWare(const std::string& c, DeviceState& s, uint8_t op) {
  uint16_t code = 0;
  if (!FindWare(c, s, code)) return Refuse(c, kErrBadLength);
  s.wares.wares.erase(code);
  return EmulatorDevice::Answer(c, 0, Op(op));
}

std::string PrinterStatus(const std::string& c, DeviceState& s, uint8_t op) {
  if (c.size() != kHead) return Refuse(c, kErrBadLength);
  return EmulatorDevice::Answer(c, 0, Op(op) + Op(s.wares.printerStatus));
}

std::string MfpStatus(const std::string& c, DeviceState& s, uint8_t) {
  if (c.size() != kHead) return Refuse(c, kErrBadLength);
  return EmulatorDevice::Answer(c, 0, Op(s.wares.mfpStatus) + Op(s.wares.activizationStatus));
}

std::string SetCustomerCode(const std::string& c, DeviceState& s, uint8_t) {
  if (c.size() != kHead + 1) return Refuse(c, kErrBadLength);
  s.wares.customerCode = At(c, 5);
  return EmulatorDevice::Answer(c, 0);
}

std::string GetCustomerCode(const std::string& c, DeviceState& s, uint8_t) {
  if (c.size() != kHead) return Refuse(c, kErrBadLength);
  return EmulatorDevice::Answer(c, 0, Op(s.wares.customerCode));
}

std::string GetPermitCode(const std::string& c, DeviceState& s, uint8_t) {
  if (c.size() != kHead) return Refuse(c, kErrBadLength);
  return EmulatorDevice::Answer(c, 0, BcdField(s.wares.permitCode, 3));
}

std::string SetPermitCode(const std::string& c, DeviceState& s, uint8_t) {
  uint64_t code = 0;
  // The length test has to come first, as substr throws when its start lies past the end.
  if (c.size() != kHead + 3 || !FromBcd(c.substr(5, 3), code)) return Refuse(c, kErrBadLength);
  // A wrong code is not a device error: the answer carries error 0 with the rejected byte, and an
  // earlier accepted entry is withdrawn.
  s.wares.permitEntered = code == s.wares.permitCode;
  return EmulatorDevice::Answer(c, 0,
                                Op(s.wares.permitEntered ? kPermitAccepted : kPermitRejected));
}

// The answer of EBh and EEh: clock, serial number, taxpayer number, session
// and the module's numbers.
std::string ActivationData(const DeviceState& s) {
  const WaresState& m = s.wares;
  std::string d;
  for (uint8_t b : s.date) d += Bcd(b);
  for (uint8_t b : s.time) d += Bcd(b);
  std::string serial = std::to_string(s.serialNumber);
  // Cuts as well as pads: the serial number takes exactly 12 bytes whatever its digits, which
  // keeps the later fields in place.
  serial.resize(kSerialBytes, ' ');
  d += serial;
  d += BcdField(m.preparedInn, 6);
  d += std::string(6, '\0');
  Put(d, s.sessionNumber, 2);
  d += BcdField(m.mfpNumber, 5);
  d += BcdField(m.kpkNumber, 4);
  d += BcdField(m.kpkValue, 3);
  d += static_cast<char>(m.controlByte);
  d += static_cast<char>(m.prepareRemainCount);
  return d;
}

// EBh: the taxpayer number (6 bytes); an activated module or one out of
// attempts refuses.
std::string PrepareActivation(const std::string& c, DeviceState& s, uint8_t) {
  WaresState& m = s.wares;
  if (c.size() != kHead + 6) return Refuse(c, kErrBadLength);
  if (m.activizationStatus == kMfpActivated || m.prepareRemainCount == 0)
    return Refuse(c, kErrUnknownCommand);
  // An attempt is spent only once the request has passed the checks; preparing again before
  // activation is allowed and costs another one.
  --m.prepareRemainCount;
  m.preparedInn = Le(c, 5, 6);
  // Both values derive from the taxpayer number: 123456789012 gives 789012, which fits the three
  // BCD bytes of the answer, and a control byte of 45.
  m.kpkValue = static_cast<uint32_t>(m.preparedInn % 1000000);
  m.controlByte = static_cast<uint8_t>(m.preparedInn % 251);
  m.activizationStatus = kMfpPrepared;
  return EmulatorDevice::Answer(c, 0, ActivationData(s));
}

std::string PrepareResult(const std::string& c, DeviceState& s, uint8_t) {
  if (c.size() != kHead) return Refuse(c, kErrBadLength);
  // Reading the result changes nothing and spends no attempt, so the data can be fetched again,
  // after activation too.
  if (s.wares.activizationStatus == kMfpNotActivated) return Refuse(c, kErrUnknownCommand);
  return EmulatorDevice::Answer(c, 0, ActivationData(s));
}

// EDh: taxpayer and registration numbers (6 bytes each), after a prepared
// activation for the same taxpayer and the permit code.
std::string Activate(const std::string& c, DeviceState& s, uint8_t) {
  WaresState& m = s.wares;
  if (c.size() != kHead + 12) return Refuse(c, kErrBadLength);
  // The number is compared with the one the last preparation stored, so preparing for another
  // taxpayer replaces the earlier preparation.
  if (m.activizationStatus != kMfpPrepared || !m.permitEntered || Le(c, 5, 6) != m.preparedInn)
    return Refuse(c, kErrUnknownCommand);
  m.activatedRnm = Le(c, 11, 6);
  m.activizationStatus = kMfpActivated;
  std::string kpk = "KPK " + std::to_string(m.kpkNumber) + " RNM " + std::to_string(m.activatedRnm);
  kpk.resize(kKpkStrBytes, ' ');
  return EmulatorDevice::Answer(c, 0, kpk);
}

std::string CloseArchive(const std::string& c, DeviceState& s, uint8_t) {
  if (c.size() != kHead) return Refuse(c, kErrBadLength);
  if (s.wares.activizationStatus != kMfpActivated) return Refuse(c, kErrUnknownCommand);
  // The flag is ORed in, so other status bits stay and closing twice changes nothing.
  s.wares.mfpStatus |= kMfpArchiveClosed;
  return EmulatorDevice::Answer(c, 0);
}

using Body = std::string (*)(const std::string& c, DeviceState& s, uint8_t op);

EmulatorDevice::Handler WithPassword(Body body) {
  return [body](const std::string& c, DeviceState& s) {
    // The password is checked before the length, so a malformed request with a wrong password is
    // refused for the password. Operator 0 means that no operator matched.
    uint8_t op = OperatorOf(c, s);
    if (op == 0) return Refuse(c, kErrBadPassword);
    return body(c, s, op);
  };
}

}  // namespace

void AddWaresHandlers(EmulatorDevice& device) {
  const std::pair<uint16_t, Body> entries[] = {
      {0x4A, UpdateWare},        {0x4B, ReadWare},      {0x4C, RemoveWare},
      {0xF9, PrinterStatus},     {0xD4, MfpStatus},     {0xE9, SetCustomerCode},
      {0xEF, GetCustomerCode},   {0xEA, GetPermitCode}, {0xEC, SetPermitCode},
      {0xEB, PrepareActivation}, {0xEE, PrepareResult}, {0xED, Activate},
      {0xF2, CloseArchive},
  };
  for (const auto& [code, body] : entries) device.SetHandler(code, WithPassword(body));
}

}  // namespace velkor::emu
