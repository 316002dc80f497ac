#include "emulator/EmulatorFNMarking.h"

#include <algorithm>
#include <utility>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr size_t kStatusSize = 49;
constexpr uint8_t kBlockTypeData = 1;
constexpr uint8_t kOSUSign = 0xFF;
constexpr uint8_t kModeSessionOpen = 2;

char Ch(unsigned v) {
  return static_cast<char>(v & 0xFF);
}

std::string Ok(const std::string& c, const std::string& data = {}) {
  return EmulatorDevice::Answer(c, 0, data);
}

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

const FNMarkingCheck& CheckOf(const FNMarkingState& m, const std::string& code) {
  auto it = m.checks.find(code);
  return it == m.checks.end() ? m.defaultCheck : it->second;
}

// The local result, then n and the server part (as much of it as there is).
std::string CheckAnswer(const FNMarkingCheck& k) {
  std::string server{Ch(k.serverError), Ch(k.status)};
  server += k.tlv;
  const size_t n = k.n < 0 ? server.size() : static_cast<size_t>(k.n);
  return std::string{Ch(k.localResult), Ch(k.localError), Ch(k.type2), Ch(n)} +
         server.substr(0, std::min(n, server.size()));
}

// What the scanner is to show for a code: the FN's answer and the code.
std::string StatusOf(const FNMarkingCheck& k, const std::string& code) {
  std::string s = CheckAnswer(k).substr(0, 6);
  s.resize(6, '\0');
  s += code;
  s.resize(kStatusSize, '\0');
  return s;
}

// The product-code tag a code of each type goes into, and its length; other
// types go into 1300.
struct ProductCode {
  uint16_t type;
  uint16_t tag;
  size_t length;
};
constexpr ProductCode kProductCodes[] = {{0x444D, 1305, 38}, {0x4508, 1301, 8},  {0x450D, 1302, 13},
                                         {0x490E, 1303, 14}, {0x5246, 1307, 20}, {0xC514, 1308, 33},
                                         {0xC51E, 1309, 14}};
constexpr uint8_t kGS1Zero = 0xFF;  // the extra type byte of a code that goes into 1304

std::pair<uint16_t, size_t> ProductCodeTag(const FNMarkingCheck& k) {
  for (const ProductCode& p : kProductCodes)
    if (p.type == k.type) {
      if (p.tag == 1305 && k.typeEx == kGS1Zero) return {1304, p.length};
      return {p.tag, p.length};
    }
  return {1300, 32};
}

// Binds a code to the item FF4Dh's tags would join: the last one, or on a
// cash-core model the next (so also before a receipt's first item). Outside
// a receipt, or with no item, nothing.
void BindToItem(DeviceState& s, const std::string& code, const FNMarkingCheck& k) {
  const auto [tag, size] = ProductCodeTag(k);
  std::string value = code.substr(0, code.find('\x1D'));
  value.resize(std::min(value.size(), size));
  const std::string tags = FNTlv(tag, value) + FNTlv(2106, OneByte(k.status));
  if (s.ModelFlag(kCashCoreBit)) {
    if (s.cash.receiptOpen || (s.mode & 0x0F) == kModeSessionOpen) s.fn.receipt.tagsBefore += tags;
  } else if (s.cash.receiptOpen && !s.fn.receiptItems.empty()) {
    s.fn.receiptItems.back() += tags;
  }
}

// FF67h: code length, the code and the sign, or the length alone for a code
// in the data buffer.
std::string SendCode(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 1) return Refuse(c, kErrFNBadFormat);
  FNMarkingState& m = s.fn.marking;
  const size_t length = At(c, kFNFields);
  std::string code;
  bool osu = false;
  if (c.size() == kFNFields + 1) {
    code = s.graphics.blockData[kBlockTypeData];
    if (code.size() < length || length == 0) return Refuse(c, kErrFNNoData);
    code.resize(length);
  } else {
    if (c.size() < kFNFields + 1 + length || c.size() > kFNFields + 2 + length)
      return Refuse(c, kErrFNBadFormat);
    code = c.substr(kFNFields + 1, length);
    osu = c.size() == kFNFields + 2 + length;
    if (osu && At(c, c.size() - 1) != kOSUSign) return Refuse(c, kErrFNBadFormat);
  }
  m.lastSent = code;
  m.lastSentOSU = osu;
  const FNMarkingCheck& k = CheckOf(m, code);
  m.lastStatus = StatusOf(k, code);
  BindToItem(s, code, k);
  std::string a{Ch(k.type >> 8), Ch(k.type), Ch(k.typeEx)};
  if (k.checked) a += CheckAnswer(k);
  return Ok(c, a);
}

// FF61h: item status, mode, code length, TLV length, the code, the TLV.
std::string CheckCode(const std::string& c, DeviceState& s) {
  if (c.size() < kFNFields + 4) return Refuse(c, kErrFNBadFormat);
  const size_t codeLength = At(c, kFNFields + 2);
  const size_t tlvLength = At(c, kFNFields + 3);
  if (c.size() != kFNFields + 4 + codeLength + tlvLength || codeLength == 0)
    return Refuse(c, kErrFNBadFormat);
  const uint8_t status = At(c, kFNFields);
  if ((status < 1 || status > 6) && status != 255) return Refuse(c, kErrFNBadValue);
  FNMarkingState& m = s.fn.marking;
  FNCheckedCode checked{c.substr(kFNFields + 4, codeLength), status, At(c, kFNFields + 1),
                        c.substr(kFNFields + 4 + codeLength)};
  const FNMarkingCheck& k = CheckOf(m, checked.code);
  m.lastStatus = StatusOf(k, checked.code);
  m.buffer.push_back(checked);
  return Ok(c, CheckAnswer(k));
}

// FF69h: 01h accepts the last code checked, 00h declines it, 02h clears the
// buffer; the answer is the code's server status.
std::string Decide(const std::string& c, DeviceState& s) {
  if (c.size() != kFNFields + 1) return Refuse(c, kErrFNBadFormat);
  FNMarkingState& m = s.fn.marking;
  const uint8_t decision = At(c, kFNFields);
  if (decision == 2) {
    m.buffer.clear();
    return Ok(c);
  }
  if (decision > 1) return Refuse(c, kErrFNBadValue);
  if (m.buffer.empty()) return Refuse(c, kErrFNState);
  FNCheckedCode code = m.buffer.back();
  m.buffer.pop_back();
  const uint8_t status = CheckOf(m, code.code).status;
  (decision == 1 ? m.accepted : m.declined).push_back(std::move(code));
  return Ok(c, std::string(1, Ch(status)));
}

std::string ServerExchange(const std::string& c, DeviceState& s) {
  const FNMarkingState& m = s.fn.marking;
  std::string a(1, Ch(m.messageState));
  Put(a, m.messageCount, 2);
  Put(a, m.messageNumber, 4);
  a.append(reinterpret_cast<const char*>(m.firstMessage), 5);
  a += Ch(m.freeMemory);
  return Ok(c, a);
}

std::string WorkStatus(const std::string& c, DeviceState& s) {
  const FNMarkingState& m = s.fn.marking;
  std::string a{Ch(m.checkStatus),   Ch(m.notificationStatus), Ch(m.commandFlags),
                Ch(m.buffer.size()), Ch(m.realizationCount),   Ch(m.storageSize)};
  Put(a, m.messageCount, 2);
  return Ok(c, a);
}

}  // namespace

void AddFNMarkingHandlers(EmulatorDevice& device) {
  const std::pair<uint16_t, std::string (*)(const std::string&, DeviceState&)> entries[] = {
      {0xFF61, CheckCode}, {0xFF67, SendCode},   {0xFF68, ServerExchange},
      {0xFF69, Decide},    {0xFF70, WorkStatus},
  };
  for (const auto& [code, handler] : entries) {
    device.SetHandler(code, [body = handler](const std::string& c, DeviceState& s) {
      if (!EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
      return body(c, s);
    });
  }
  // FEh 0Bh with four zero bytes, and 0Ch with the key (no password).
  EmulatorDevice::Handler previous = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [previous](const std::string& c, DeviceState& s) {
    FNMarkingState& m = s.fn.marking;
    if (c.size() >= 2 && At(c, 1) == 0x0B) {
      if (c.size() != 6) return Refuse(c, kErrBadLength);
      return Ok(c, m.lastStatus);
    }
    if (c.size() >= 2 && At(c, 1) == 0x0C) {
      if (c.size() < 3) return Refuse(c, kErrBadLength);
      m.scannerKey = c.substr(2);
      return Ok(c, std::string(1, Ch(m.scannerKey.size())));
    }
    return previous ? previous(c, s) : Refuse(c, kErrUnknownCommand);
  });
}

}  // namespace velkor::emu
