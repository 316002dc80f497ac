#pragma once
// Byte dumps of frames for the log with the password bytes hidden: the masks
// of the foundation say which command or answer bytes are secret, and these
// helpers carry them to the positions those bytes take inside a frame.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/PasswordMask.h"
#include "foundation/untLogger.h"

// The mask of a frame's data bytes (command or answer, framing removed).
using TDataMaskFn = std::function<TByteMask(std::string_view Data)>;

// Protocol 1: STX, LEN, DATA, checksum; in plain mode LEN, DATA. The data mask
// is applied at its offset; the checksum is hidden too when data is secret.
TByteMask Frame1Mask(std::string_view Frame, bool Plain, const TDataMaskFn& DataMask);

// Protocol 2 as it travels: 8Fh, then LEN, FRAME, DATA and CRC, escaped. Bytes
// before the start byte are no frame and stay visible.
TByteMask Frame2Mask(std::string_view Wire, const TDataMaskFn& DataMask);

// Bytes read outside a frame (drained, purged, out of turn) may be a late
// answer: after the head of an answer that carries a password (69h or 1Fh
// with error byte 0) the following bytes are hidden.
TByteMask StrayBytesMask(std::string_view Bytes);

// The same rule for bytes logged one at a time: feed each byte, get whether
// to hide it.
class TStrayByteFilter {
 public:
  bool Hide(uint8_t B);

 private:
  uint8_t FPrev = 0;
  bool FHavePrev = false;
  int FLeft = 0;
};

// The lines WriteData gives ("-> " / "<- " and 20 bytes a line), with the
// masked bytes as "**".
void WriteMaskedData(const TLogger& Logger, const std::string& Prefix, std::string_view Data,
                     const TByteMask& Mask);

// ECRInput and ECROutput as a log line may show them: hex texts of the raw
// bytes of the last exchange (pairs apart by blanks or " | "), framed by
// protocol 1 (ProtocolType 0; Plain: its plain mode) or protocol 2
// (ProtocolType 1), with what the frame dumps hide written "**". The answer's
// mask needs the command, taken from the sent frame. Pairs already "**" stay.
std::string MaskedSentHex(std::string_view SentHex, int32_t ProtocolType, bool Plain);
std::string MaskedReceivedHex(std::string_view SentHex, std::string_view ReceivedHex,
                              int32_t ProtocolType, bool Plain);
