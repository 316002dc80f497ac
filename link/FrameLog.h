#pragma once
// Byte dumps of frames for the log with the password bytes hidden: the masks
// of the foundation say which command or answer bytes are secret, and these
// helpers carry them to the positions those bytes take inside a frame.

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

// The lines WriteData gives ("-> " / "<- " and 20 bytes a line), with the
// masked bytes as "**".
void WriteMaskedData(const TLogger& Logger, const std::string& Prefix, std::string_view Data,
                     const TByteMask& Mask);
