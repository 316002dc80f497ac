#pragma once
// The marking-code scanner stand-in: serves the scanner's side of its serial
// protocol (STX, LEN, DATA, XOR of LEN and DATA) on a pty of its own, on a
// thread of its own. It tells its identity (9E 01), gives its key (AB 00) and
// records each marking-code status it is shown (AA 01). Tests make it fail.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/ServeThread.h"

namespace velkor::emu {

class ScannerEmulator {
 public:
  enum class Fault {
    None,
    Silent,       // reads the request and answers nothing
    NoStx,        // the answer starts with 15h
    BadCheck,     // the check byte of the answer is wrong
    OneDataByte,  // an answer of one data byte
    ErrorCode,    // the scanner's error code (SetErrorCode)
  };

  ScannerEmulator();
  ~ScannerEmulator();
  ScannerEmulator(const ScannerEmulator&) = delete;
  ScannerEmulator& operator=(const ScannerEmulator&) = delete;

  // Opens a pty pair and serves its master; returns the slave's path.
  std::string StartPty();
  void Stop();

  // The payload of the identity answer: firmware and hardware versions, two
  // bytes each, low byte first, then the model code; tests may shorten it.
  void SetIdentity(const std::string& Payload);
  void SetKey(const std::string& Key);
  void SetFault(Fault F);
  void SetErrorCode(uint8_t Code);

  // The status bytes of every AA 01 received, in order.
  std::vector<std::string> Statuses();
  // Every well-formed request's DATA, in order.
  std::vector<std::string> Requests();
  // Every byte received.
  std::string RawInput();

 private:
  void Serve();
  bool ReadByte(int timeoutMs, uint8_t& b);
  void Answer(const std::string& request);

  ServeThread serve_;
  KeptPty pty_;

  std::mutex mutex_;
  std::string identity_;
  std::string key_;
  Fault fault_ = Fault::None;
  uint8_t errorCode_ = 0;
  std::vector<std::string> statuses_;
  std::vector<std::string> requests_;
  std::string rawIn_;
};

}  // namespace velkor::emu
