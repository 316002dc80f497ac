#include "emulator/EmulatorFNExchange.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <tuple>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/DriverTypes.h"

namespace velkor::emu {
namespace {

// FFh, the sub-code and the four-byte password come before the fields.
constexpr size_t kFields = 6;

std::string Ok(const std::string& c, const std::string& data = {}) {
  return EmulatorDevice::Answer(c, 0, data);
}

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

const char kSignature[] = "\x2A\x08\x41\x0A";
const char kSVersion[] = "\x81\xA2";
// Flags: the body is a container (bit 2), an answer is expected (bit 4).
constexpr uint8_t kFlagContainer = 0x04;
constexpr uint8_t kFlagsSent = 0x14;
constexpr uint8_t kMessageType = 0xA5;
constexpr uint8_t kContainerVersion = 0x01;
constexpr uint8_t kTicketType = 7;
constexpr size_t kTypeAt = kOFDHeaderSize + 5;
constexpr size_t kBcdAt = kOFDHeaderSize + 9;
constexpr size_t kBcdSize = 8;
constexpr size_t kDataAt = kOFDHeaderSize + kOFDContainerHeaderSize;

// The device's FFD version where SetModelFFDVersion keeps it.
uint8_t FFDVersion(const DeviceState& s) {
  std::tuple<uint8_t, uint16_t, uint8_t> at{17, 1, 17};
  if (s.model == 19)
    at = {10, 1, 4};
  else if (IsModelType2(s.model))
    at = {10, 1, 29};
  auto it = s.tableValues.find(at);
  return it == s.tableValues.end() || it->second.empty() ? 0 : At(it->second, 0);
}

// The A-protocol version of an FFD version; 1.2 has none of its own and
// goes as 1.1.
std::string AVersion(uint8_t ffd) {
  if (ffd <= 1) return std::string("\x01\x00", 2);
  return ffd == 2 ? std::string("\x01\x05", 2) : std::string("\x01\x10", 2);
}

std::string Digits(const FNState& fn) {
  std::string n = fn.serial.substr(0, 16);
  n.resize(16, ' ');
  return n;
}

// The FN number's 16 digits, two to a byte, first digits first.
std::string Bcd(const std::string& digits) {
  std::string b;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    b += static_cast<char>(((digits[i] - '0') & 0x0F) << 4 | ((digits[i + 1] - '0') & 0x0F));
  return b;
}

// The container's CRC: of its length and of everything after the CRC.
uint16_t ContainerCrc(const std::string& container) {
  return Crc16(container.substr(0, 2) + container.substr(4));
}

// The 8-byte sign of a document's message: the same at every read.
std::string MessageSign(const FNDocument& d) {
  return LeBytes(d.fiscalSign, 4) + LeBytes(d.number * 2654435761u ^ 0x0FD5A5A5u, 4);
}

// FF30h: the message's length and the block size.
std::string BufferData(const std::string& c, DeviceState& s) {
  FNExchangeState& x = s.fn.exchange;
  x.blocksRead = 0;
  const std::string message = FNOutgoingMessage(s);
  if (message.size() >= kOFDHeaderSize) x.sentAVersion = message.substr(6, 2);
  return Ok(c, LeBytes(std::min<size_t>(message.size(), 0xFFFF), 2) + OneByte(x.readBlockSize));
}

// FF31h: offset (2), length (1); a block no longer than the block size.
std::string ReadBlock(const std::string& c, DeviceState& s) {
  if (c.size() < kFields + 3) return Refuse(c, kErrFNBadFormat);
  FNExchangeState& x = s.fn.exchange;
  if (x.failBlock >= 0 && x.blocksRead++ == x.failBlock) {
    x.failBlock = -1;
    return Refuse(c, kErrFNState);
  }
  const auto offset = static_cast<size_t>(Le(c, kFields, 2));
  const size_t length = At(c, kFields + 2);
  const std::string message = FNOutgoingMessage(s);
  if (length == 0 || length > x.readBlockSize || offset + length > message.size())
    return Refuse(c, kErrFNBadValue);
  return Ok(c, message.substr(offset, length));
}

// FF32h: the whole answer's length (2); the block size.
std::string StartWrite(const std::string& c, DeviceState& s) {
  if (c.size() < kFields + 2) return Refuse(c, kErrFNBadFormat);
  FNExchangeState& x = s.fn.exchange;
  const auto length = static_cast<size_t>(Le(c, kFields, 2));
  if (length == 0) return Refuse(c, kErrFNBadValue);
  x.writing = true;
  x.writeLength = length;
  x.written.clear();
  return Ok(c, OneByte(x.writeBlockSize));
}

// The TLV items of a value: tag to value; false when one overruns it.
bool Items(const std::string& v, std::map<uint16_t, std::string>& out) {
  for (size_t at = 0; at < v.size();) {
    if (at + 4 > v.size()) return false;
    const auto len = static_cast<size_t>(Le(v, at + 2, 2));
    if (at + 4 + len > v.size()) return false;
    out.emplace(static_cast<uint16_t>(Le(v, at, 2)), v.substr(at + 4, len));
    at += 4 + len;
  }
  return true;
}

// Why an answer is not the ticket of the message sent for document
// `number`; 0 when it is. Its tags in `tags`.
uint8_t TicketFault(const std::string& a, const std::string& sent, uint32_t number,
                    const std::string& digits, std::map<uint16_t, std::string>& tags) {
  if (a.size() < kDataAt) return kTicketBadFormat;
  const auto bodyLength = static_cast<size_t>(Le(a, kOFDLengthOffset, 2));
  if (a.size() != kOFDHeaderSize + bodyLength || Le(a, kOFDHeaderSize, 2) != bodyLength ||
      a.compare(0, 4, kSignature, 4) != 0 || a.compare(4, 2, kSVersion, 2) != 0 ||
      a.compare(6, 2, sent, 6, 2) != 0 || (At(a, 26) & kFlagContainer) == 0)
    return kTicketBadFormat;
  if (a.compare(kOFDNumberOffset, 16, sent, kOFDNumberOffset, 16) != 0) return kTicketBadFN;
  if (At(a, kOFDHeaderSize + 4) != kMessageType || At(a, kTypeAt) != kTicketType ||
      At(a, kOFDHeaderSize + 6) != kContainerVersion)
    return kTicketBadFormat;
  const std::string container = a.substr(kOFDHeaderSize);
  if (Le(container, 2, 2) != ContainerCrc(container)) return kTicketBadCrc;
  if (a.compare(kBcdAt, kBcdSize, sent, kBcdAt, kBcdSize) != 0) return kTicketBadFN;
  if (a.size() < kDataAt + 4 || Le(a, kDataAt, 2) != kTicketType) return kTicketBadFormat;
  const auto len = static_cast<size_t>(Le(a, kDataAt + 2, 2));
  if (kDataAt + 4 + len > a.size() || !Items(a.substr(kDataAt + 4, len), tags))
    return kTicketBadFormat;
  auto doc = tags.find(1040);
  if (doc == tags.end() || doc->second.size() != 4 || Le(doc->second, 0, 4) != number)
    return kTicketBadDocument;
  auto fn = tags.find(1041);
  if (fn == tags.end() || fn->second != digits) return kTicketBadFN;
  return 0;
}

// The ticket's date and time from its 1012, the FN's clock without one.
void TicketTime(const std::map<uint16_t, std::string>& tags, const DeviceState& s, uint8_t out[5]) {
  auto t = tags.find(1012);
  if (t == tags.end() || t->second.size() != 4) {
    const uint8_t when[5] = {s.date[2], s.date[1], s.date[0], s.time[0], s.time[1]};
    std::copy(when, when + 5, out);
    return;
  }
  const auto seconds = static_cast<time_t>(Le(t->second, 0, 4));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  out[0] = static_cast<uint8_t>(tm.tm_year - 100);
  out[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  out[2] = static_cast<uint8_t>(tm.tm_mday);
  out[3] = static_cast<uint8_t>(tm.tm_hour);
  out[4] = static_cast<uint8_t>(tm.tm_min);
}

// The answer is whole: the ticket of the oldest unsent document, or error
// 20h with nothing changed but the reason kept.
std::string TakeAnswer(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  FNExchangeState& x = fn.exchange;
  const std::string answer = x.written;
  x.written.clear();
  if (!x.rawMessages.empty()) {
    if (answer.size() < kOFDHeaderSize ||
        answer.size() != kOFDHeaderSize + Le(answer, kOFDLengthOffset, 2)) {
      x.refusal = kTicketBadFormat;
      return Refuse(c, kErrFNAnswer);
    }
    x.rawMessages.pop_front();
    x.refusal = 0;
    x.answers.push_back(answer);
    return Ok(c);
  }
  FNDocument* d = OldestUnsent(fn);
  if (d == nullptr) return Refuse(c, kErrFNState);
  std::map<uint16_t, std::string> tags;
  // The ticket echoes the A-protocol version the message went with, even
  // when the FFD version has changed since.
  std::string sent = FNOutgoingMessage(s);
  if (x.sentAVersion.size() == 2) sent.replace(6, 2, x.sentAVersion);
  const uint8_t fault = TicketFault(answer, sent, d->number, Digits(fn), tags);
  if (fault != 0) {
    x.refusal = fault;
    return Refuse(c, kErrFNAnswer);
  }
  d->ticket = true;
  TicketTime(tags, s, d->ticketDateTime);
  // Kept as they came: without the OFD's keys the FN cannot verify them.
  d->ticketSign = tags.count(1078) != 0 ? tags[1078] : std::string();
  d->ticketSign.resize(18, '\0');
  d->ticketInn = tags[1017];
  std::map<uint16_t, std::string> answerCode;
  d->ticketAnswerCode =
      Items(tags[1068], answerCode) && answerCode[1022].size() == 1 ? At(answerCode[1022], 0) : 0;
  x.refusal = 0;
  x.sentAVersion.clear();
  x.answers.push_back(answer);
  return Ok(c);
}

// FF33h: offset (2), length (1), the bytes; in order, within the length.
std::string WriteBlock(const std::string& c, DeviceState& s) {
  if (c.size() < kFields + 3) return Refuse(c, kErrFNBadFormat);
  FNExchangeState& x = s.fn.exchange;
  if (!x.writing) return Refuse(c, kErrFNState);
  const auto offset = static_cast<size_t>(Le(c, kFields, 2));
  const size_t length = At(c, kFields + 2);
  const std::string bytes = c.substr(kFields + 3);
  if (offset != x.written.size() || length != bytes.size() || length == 0 ||
      length > x.writeBlockSize || offset + length > x.writeLength) {
    x.writing = false;
    x.written.clear();
    return Refuse(c, kErrFNBadValue);
  }
  x.written += bytes;
  if (x.written.size() < x.writeLength) return Ok(c);
  x.writing = false;
  return TakeAnswer(c, s);
}

}  // namespace

std::string FNOutgoingMessage(const DeviceState& s) {
  const FNState& fn = s.fn;
  if (!fn.exchange.rawMessages.empty()) return fn.exchange.rawMessages.front();
  const FNDocument* d = nullptr;
  for (const FNDocument& doc : fn.documents)
    if (!doc.ticket) {
      d = &doc;
      break;
    }
  if (d == nullptr) return {};
  const std::string digits = Digits(fn);
  std::string container = LeBytes(0, 4);
  container += static_cast<char>(kMessageType);
  container += static_cast<char>(d->type);
  container += static_cast<char>(kContainerVersion);
  container += LeBytes(0, 2);  // service data 1
  container += Bcd(digits);
  for (int i = 2; i >= 0; --i) container += static_cast<char>((d->number >> (8 * i)) & 0xFF);
  container += std::string(12, '\0');  // service data 2
  container += FNTlv(d->type, FNDocumentBody(fn, *d)) + MessageSign(*d);
  container.replace(0, 2, LeBytes(container.size(), 2));
  container.replace(2, 2, LeBytes(ContainerCrc(container), 2));
  std::string header(kSignature, 4);
  header.append(kSVersion, 2);
  header += AVersion(FFDVersion(s));
  header += digits;
  Put(header, container.size(), 2);
  header += static_cast<char>(kFlagsSent);
  header += std::string(3, '\0');  // flags' high byte, the CRC (not computed)
  return header + container;
}

void AddFNExchangeHandlers(EmulatorDevice& device) {
  const std::pair<uint16_t, std::string (*)(const std::string&, DeviceState&)> entries[] = {
      {0xFF30, BufferData}, {0xFF31, ReadBlock}, {0xFF32, StartWrite}, {0xFF33, WriteBlock}};
  for (const auto& [code, handler] : entries)
    device.SetHandler(code, [body = handler](const std::string& c, DeviceState& s) {
      if (!EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
      return body(c, s);
    });
}

void PointOFDAt(DeviceState& s, uint16_t Port) {
  s.SetTableText(kOFDTable, 1, 1, "127.0.0.1");
  s.tableValues[{kOFDTable, 1, 2}] = LeBytes(Port, 2);
  s.SetCapability("CapEoD", true);
}

}  // namespace velkor::emu
