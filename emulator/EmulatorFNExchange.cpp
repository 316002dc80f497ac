#include "emulator/EmulatorFNExchange.h"

#include <algorithm>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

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

FNDocument* OldestUnsent(FNState& fn) {
  for (FNDocument& d : fn.documents)
    if (!d.ticket) return &d;
  return nullptr;
}

// FF30h: the message's length and the block size.
std::string BufferData(const std::string& c, DeviceState& s) {
  FNExchangeState& x = s.fn.exchange;
  x.blocksRead = 0;
  const std::string message = FNOutgoingMessage(s);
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

// The answer is whole: the ticket of the oldest unsent document, or an error
// with nothing changed.
std::string TakeAnswer(const std::string& c, DeviceState& s) {
  FNState& fn = s.fn;
  FNExchangeState& x = fn.exchange;
  const std::string answer = x.written;
  x.written.clear();
  if (answer.size() < kOFDHeaderSize ||
      answer.size() != kOFDHeaderSize + Le(answer, kOFDLengthOffset, 2))
    return Refuse(c, kErrFNBadValue);
  FNDocument* d = OldestUnsent(fn);
  if (d == nullptr && x.rawMessages.empty()) return Refuse(c, kErrFNState);
  if (!x.rawMessages.empty()) x.rawMessages.pop_front();
  if (d != nullptr) {
    d->ticket = true;
    const uint8_t when[5] = {s.date[2], s.date[1], s.date[0], s.time[0], s.time[1]};
    std::copy(when, when + 5, d->ticketDateTime);
    std::string sign = answer.substr(kOFDHeaderSize, 18);
    sign.resize(18, '\0');
    d->ticketSign = sign;
  }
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
  const std::string body = FNDocumentBody(fn, *d);
  std::string header("VKMSG\x01\x00\x01", kOFDNumberOffset);
  std::string number = fn.serial.substr(0, 16);
  number.resize(16, ' ');
  header += number;
  Put(header, body.size(), 2);
  header += std::string(4, '\0');
  return header + body;
}

void AddFNExchangeHandlers(EmulatorDevice& device) {
  const std::pair<uint16_t, std::string (*)(const std::string&, DeviceState&)> entries[] = {
      {0xFF30, BufferData}, {0xFF31, ReadBlock}, {0xFF32, StartWrite}, {0xFF33, WriteBlock}};
  for (const auto& [code, body] : entries)
    device.SetHandler(code, [body](const std::string& c, DeviceState& s) {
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
