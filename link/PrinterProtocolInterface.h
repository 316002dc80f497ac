#pragma once
// One exchange with the device, and the frame protocol seam.

#include <cstdint>
#include <memory>
#include <string>

struct TCommandRec {
  uint16_t Code = 0;    // first byte, or FFxxh for the two-byte codes
  std::string Name;     // for the log only
  std::string Command;  // bytes to send: code, then parameters
  std::string Answer;   // out: code echo, error byte, data
  int32_t Timeout = 0;  // ms to wait for the answer
  std::string TxData;   // out: raw bytes written, framing included
  std::string RxData;   // out: raw bytes read, framing included
};

// True for the service command FEh FBh, which the device does not answer.
inline bool IsNoAnswerCommand(const TCommandRec& Command) {
  return Command.Code == 0xFE && Command.Command.size() >= 2 &&
         static_cast<uint8_t>(Command.Command[1]) == 0xFB;
}

class IPrinterProtocol {
 public:
  virtual ~IPrinterProtocol() = default;
  // Frames Command, sends it, waits for the answer; EDriverError -1 when the
  // device cannot be reached.
  virtual void Send(TCommandRec& Command) = 0;
  virtual std::string Encode(const std::string& Data) = 0;
  virtual void Sync() = 0;
  virtual void Reset() = 0;
};

using IPrinterProtocolPtr = std::shared_ptr<IPrinterProtocol>;
