/*
 * Carries bytes over a socket client that holds both the connection and the current read time-out.
 * Open sets that time-out and connects, SetCmdTimeout replaces it for later reads, and Purge
 * lowers it for a while and puts it back. The reading calls differ on failure: Read closes the
 * connection and throws, while ReadChar returns false and leaves closing to the caller.
 */
#include "link/TCPSocketPort.h"

#include <fmt/format.h>

#include "foundation/LogFile.h"
#include "link/FrameLog.h"
#include "link/NLDIPTypes.h"

TTCPSocketPort::TTCPSocketPort(TConnectionParams& AParams)
    : FParams(AParams), FIPv6(GetIPAddressFormat(AParams.GetHost()) == 2) {
  // The lines of a command held back so far are in the log while the device
  // works on it.
  FClient.SetBeforeWait(&FlushLog);
}

TTCPSocketPort::~TTCPSocketPort() {
  Close();
}

void TTCPSocketPort::Open() {
  // An open connection is kept with its current read time-out. If the check throws, GetOpened
  // closes the socket and returns false, so a new connection is made here.
  if (GetOpened()) return;
  // No attempt at all would "open" nothing and report success.
  int count = FParams.CommandRetryCount < 1 ? 1 : FParams.CommandRetryCount;
  velkor::net::TlsOptions tls;
  tls.enabled = FParams.TLSMode != 0;
  tls.caPath = FParams.TLSCAPath;
  // Cut to 16 bits a port out of range would reach some other program.
  if (FParams.TCPPort < 1 || FParams.TCPPort > 65535)
    throw velkor::net::NetError(
        velkor::net::NetError::Kind::Connect,
        fmt::format("Cannot connect to {}:{}: no such port", FParams.GetHost(), FParams.TCPPort));
  // The count is of attempts in total: with 3, the first two failures are logged and tried again
  // at once, and the third goes to the caller.
  for (int i = 1;; ++i) {
    std::string host = FParams.GetHost();
    auto port = static_cast<uint16_t>(FParams.TCPPort);
    FClient.SetReadTimeout(FParams.Timeout);
    Logger()->Debug(fmt::format("TTCPSocketPort.Open: {}{}:{} {}", tls.enabled ? "[TLS] " : "",
                                host, port, FParams.Timeout));
    try {
      FClient.Connect(host, port, FParams.Timeout,
                      FIPv6 ? velkor::net::Family::IPv6 : velkor::net::Family::IPv4, tls);
      return;
    } catch (const std::exception& E) {
      if (i >= count) throw;
      Logger()->Error(std::string("Open: ") + E.what());
      Logger()->Debug(fmt::format("Repeat connect: {}/{}", i, count));
    }
  }
}

// A failure to close is logged and not thrown, which lets the destructor and the error paths call
// this without losing the error they are handling.
void TTCPSocketPort::Close() {
  Logger()->Debug("Close socket");
  try {
    FClient.Close();
  } catch (const std::exception& E) {
    Logger()->Debug(std::string("Disconnect error ") + E.what());
  }
}

bool TTCPSocketPort::GetOpened() {
  Logger()->Debug("Check for socket opened");
  try {
    return FClient.Connected();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Error checking socket opened: ") + E.what());
    Logger()->Debug("Closing socket due error");
    Close();
    return false;
  }
}

void TTCPSocketPort::Purge() {
  Logger()->Debug("Purge");
  int count = 0;
  try {
    // Under TLS this is what the TLS layer holds decrypted, not raw bytes.
    count = FClient.Pending();
  } catch (const std::exception&) {
    Logger()->Error("ioctl error");
    return;
  }
  int saved = FClient.ReadTimeout();
  // The bytes counted are already waiting, so the command's time-out is not needed for them. Bytes
  // that come after the count was taken are left unread.
  FClient.SetReadTimeout(0);
  // What is dropped may be a late answer: its password bytes are not shown.
  TStrayByteFilter stray;
  for (int i = 0; i < count; ++i) {
    try {
      uint8_t b = FClient.ReadByte();
      Logger()->Debug(stray.Hide(b) ? std::string("Purge read **")
                                    : fmt::format("Purge read {:02x}", b));
    } catch (const std::exception&) {
      // The error stays inside the loop so that the saved time-out is still restored below.
      Logger()->Debug("Error");
    }
  }
  FClient.SetReadTimeout(saved);
}

void TTCPSocketPort::Write(const std::string& Data) {
  FClient.Write(Data);
}

void TTCPSocketPort::SetCmdTimeout(uint32_t Value) {
  FClient.SetReadTimeout(static_cast<int>(Value));
}

std::string TTCPSocketPort::Read(uint32_t Count) {
  std::string data;
  data.reserve(Count);
  try {
    for (uint32_t i = 0; i < Count; ++i) data += static_cast<char>(FClient.ReadByte());
  } catch (const std::exception& E) {
    Logger()->Debug(std::string("Error ") + E.what());
    // The bytes read so far are dropped with the exception. Closing keeps the rest of a broken
    // answer from being read as the start of the next one.
    Close();
    throw;
  }
  return data;
}

// The limit is ignored; this is a plain Read of Count bytes.
std::string TTCPSocketPort::ReadEx(uint32_t Count, int32_t) {
  return Read(Count);
}

bool TTCPSocketPort::ReadChar(uint8_t& C) {
  try {
    // When ReadByte throws, nothing is assigned and C keeps its old value.
    C = FClient.ReadByte();
    return true;
  } catch (const std::exception& E) {
    Logger()->Debug(std::string("Error reading byte from socket: ") + E.what());
    return false;
  }
}

bool TTCPSocketPort::ReadChar2(uint8_t& C) {
  return ReadChar(C);
}
