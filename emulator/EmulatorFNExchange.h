#pragma once
// The FN's side of the exchange with the OFD: the outgoing message of the
// oldest document without a ticket, read in blocks (FF30h, FF31h), and the
// operator's answer written back in blocks (FF32h, FF33h), which becomes that
// document's ticket when it is whole and passes the FN's checks.
//
// A message is a 30-byte session header (signature, S- and A-protocol
// versions, the FN number in ASCII at 8-23, the body's length at 24, flags,
// a CRC left at zero) and a container: a 32-byte header (its length, a
// CRC-16 of the rest, A5h, the document type, version 01h, service data,
// the FN number in BCD, the document number) and its data.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

inline constexpr size_t kOFDHeaderSize = 30;
inline constexpr size_t kOFDNumberOffset = 8;
inline constexpr size_t kOFDLengthOffset = 24;
inline constexpr size_t kOFDContainerHeaderSize = 32;

// Why an answer written whole was not taken as the ticket, numbered as the
// register's OFD answer codes are.
inline constexpr uint8_t kTicketBadFormat = 2;
inline constexpr uint8_t kTicketBadDocument = 3;
inline constexpr uint8_t kTicketBadFN = 4;
inline constexpr uint8_t kTicketBadCrc = 5;

struct FNExchangeState {
  // The block sizes FF30h and FF32h announce.
  uint8_t readBlockSize = 240;
  uint8_t writeBlockSize = 240;
  // Messages tests queue: sent before the documents' own; any answer
  // written whole clears one.
  std::deque<std::string> rawMessages;
  // The FF31h of this index (from 0, counted from the last FF30h) is
  // refused once; -1: none.
  int failBlock = -1;
  int blocksRead = 0;
  // The answer being written: its announced length and the bytes so far.
  bool writing = false;
  size_t writeLength = 0;
  std::string written;
  // Every answer the FN took, in order.
  std::vector<std::string> answers;
  // The A-protocol version of the message the last FF30h announced.
  std::string sentAVersion;
  // The reason the last answer written whole was refused (error 20h); 0
  // once one is taken.
  uint8_t refusal = 0;
};

// The outgoing message as FF30h and FF31h give it; empty when every
// document has its ticket and nothing is queued.
std::string FNOutgoingMessage(const DeviceState& state);

void AddFNExchangeHandlers(EmulatorDevice& device);

// Points the OFD table at an OFD server on 127.0.0.1:Port and announces the
// EoD capability, as `velkor-emulator --ofd` does.
void PointOFDAt(DeviceState& s, uint16_t Port);

}  // namespace velkor::emu
