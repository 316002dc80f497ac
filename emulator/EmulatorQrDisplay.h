#pragma once
// The QR customer display stand-in: serves the display's side of its text
// protocol ("[" command "]" data CR LF, answered by a line of the same
// shape) on a pty of its own, on a thread of its own. It tells its serial
// number (ID) and version (V), acknowledges the other commands, and records
// every line it is sent. Tests can make it silent.

#include <mutex>
#include <string>
#include <vector>

#include "emulator/ServeThread.h"

namespace velkor::emu {

class QrDisplayEmulator {
 public:
  QrDisplayEmulator() = default;
  ~QrDisplayEmulator();
  QrDisplayEmulator(const QrDisplayEmulator&) = delete;
  QrDisplayEmulator& operator=(const QrDisplayEmulator&) = delete;

  // Opens a pty pair and serves its master; returns the slave's path.
  std::string StartPty();
  void Stop();

  void SetSerialNumber(const std::string& Value);
  void SetVersion(const std::string& Value);
  // Reads the lines and answers none.
  void SetSilent(bool Value);
  // Every line received, its CR LF included, in order.
  std::vector<std::string> Lines();

 private:
  void Serve();
  void Answer(const std::string& Line);

  ServeThread serve_;
  KeptPty pty_;
  std::mutex mutex_;
  std::string serial_ = "123456";
  std::string version_ = "1.0";
  bool silent_ = false;
  std::vector<std::string> lines_;
};

}  // namespace velkor::emu
