#pragma once
// The FN's side of the exchange with the OFD: the outgoing message of the
// oldest document without a ticket, read in blocks (FF30h, FF31h), and the
// operator's answer written back in blocks (FF32h, FF33h), which becomes that
// document's ticket when it is whole and its length agrees with its header.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

// The message header and answer header: 30 bytes, the FN number in ASCII at
// 8-23, the length of what follows at 24 (two bytes, least significant
// first).
inline constexpr size_t kOFDHeaderSize = 30;
inline constexpr size_t kOFDNumberOffset = 8;
inline constexpr size_t kOFDLengthOffset = 24;

struct FNExchangeState {
  // The block sizes FF30h and FF32h announce.
  uint8_t readBlockSize = 240;
  uint8_t writeBlockSize = 240;
  // Messages tests queue: sent before the documents' own, one a ticket.
  std::deque<std::string> rawMessages;
  // The FF31h of this index (from 0, counted from the last FF30h) is
  // refused once; -1: none.
  int failBlock = -1;
  int blocksRead = 0;
  // The answer being written: its announced length and the bytes so far.
  bool writing = false;
  size_t writeLength = 0;
  std::string written;
  // Every answer the FN took as a ticket, in order.
  std::vector<std::string> answers;
};

// The outgoing message as FF30h and FF31h give it; empty when every
// document has its ticket and nothing is queued.
std::string FNOutgoingMessage(const DeviceState& state);

void AddFNExchangeHandlers(EmulatorDevice& device);

// Points the OFD table at an OFD server on 127.0.0.1:Port and announces the
// EoD capability, as `velkor-emulator --ofd` does.
void PointOFDAt(DeviceState& s, uint16_t Port);

}  // namespace velkor::emu
