/*
 * Composes the full text of a serial port error while the exception is being constructed. The
 * constructor passes its arguments to a static formatter, because the base class needs the message
 * before any field of the object is set; kind and system code are then kept beside it for callers
 * that decide by number.
 */
#include "foundation/CommError.h"

#include <fmt/format.h>

#include <cstring>

namespace {

// Kinds 12 to 18 are written without the underscores of their names.
constexpr const char* kErrorStrings[] = {
    "BAD_SERIAL_PORT", "BAD_BAUD_RATE",     "BAD_PORT_NUMBER", "BAD_STOP_BITS",    "BAD_PARITY",
    "BAD_BYTESIZE",    "PORT_ALREADY_OPEN", "PORT_NOT_OPEN",   "OPEN_ERROR",       "WRITE_ERROR",
    "READ_ERROR",      "CLOSE_ERROR",       "PURGECOMM",       "FLUSHFILEBUFFERS", "GETCOMMSTATE",
    "SETCOMMSTATE",    "SETUPCOMM",         "SETCOMMTIMEOUTS", "CLEARCOMMERROR",
};

}  // namespace

ECommError::ECommError(ErrorType PError, const std::string& PortName, uint32_t Code)
    : std::runtime_error(FormatErrorMessage(PError, Code, PortName)), Error(PError), Errno(Code) {}

const char* ECommError::ErrorString(ErrorType Kind) {
  // The table is indexed by the enum's value, so both must keep the same order. Its 19 texts
  // answer kinds 0 to 18; a value cast from 19 up gives an empty text.
  if (Kind >= std::size(kErrorStrings)) return "";
  return kErrorStrings[Kind];
}

std::string ECommError::FormatErrorMessage(ErrorType Kind, uint32_t Code,
                                           const std::string& PortName) {
  return fmt::format("Serial port \"{}\" failed with code {}, {}: {}", PortName,
                     static_cast<int>(Kind), ErrorString(Kind),
                     std::strerror(static_cast<int>(Code)));
}
