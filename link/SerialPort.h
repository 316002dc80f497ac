#pragma once
// The byte port under a frame protocol: a serial line or a socket.

#include <cstdint>
#include <memory>
#include <string>

class ISerialPort {
 public:
  virtual ~ISerialPort() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Purge() = 0;
  virtual void Write(const std::string& Data) = 0;
  virtual void SetCmdTimeout(uint32_t Value) = 0;
  virtual bool GetOpened() = 0;
  // Exactly Count bytes; raises when they do not all arrive.
  virtual std::string Read(uint32_t Count) = 0;
  // Exactly Count bytes within Limit ms; raises otherwise.
  virtual std::string ReadEx(uint32_t Count, int32_t Limit) = 0;
  // One byte; false when none came within the read time-out.
  virtual bool ReadChar(uint8_t& C) = 0;
  virtual bool ReadChar2(uint8_t& C) = 0;
};

using ISerialPortPtr = std::shared_ptr<ISerialPort>;
