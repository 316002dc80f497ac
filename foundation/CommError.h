#pragma once
// The errors of the serial port wrapper and of the marking-code scanner link.
// They live here, below the engine, so that the engine turns them into result
// codes without knowing the services that raise them.

#include <cstdint>
#include <stdexcept>
#include <string>

class ECommError : public std::runtime_error {
 public:
  enum ErrorType : uint8_t {
    BAD_SERIAL_PORT,
    BAD_BAUD_RATE,
    BAD_PORT_NUMBER,
    BAD_STOP_BITS,
    BAD_PARITY,
    BAD_BYTESIZE,
    PORT_ALREADY_OPEN,
    PORT_NOT_OPEN,
    OPEN_ERROR,
    WRITE_ERROR,
    READ_ERROR,
    CLOSE_ERROR,
    PURGE_COMM,
    FLUSH_FILE_BUFFERS,
    GET_COMM_STATE,
    SET_COMM_STATE,
    SETUP_COMM,
    SET_COMM_TIMEOUTS,
    CLEAR_COMM_ERROR,
  };

  // Code is the system error (errno) of the failed call, 0 when none failed.
  ECommError(ErrorType PError, const std::string& PortName, uint32_t Code);

  // "Serial port \"<name>\" failed with code <kind>, <kind text>: <system text>".
  static std::string FormatErrorMessage(ErrorType Kind, uint32_t Code, const std::string& PortName);
  static const char* ErrorString(ErrorType Kind);

  ErrorType Error;
  uint32_t Errno;
};

// A failure of the marking-code scanner link; the message says what failed.
class EVMCScannerError : public std::runtime_error {
 public:
  explicit EVMCScannerError(const std::string& message) : std::runtime_error(message) {}
};
