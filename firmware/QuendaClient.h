#pragma once
// The client side of the Quenda update protocol: one TCP exchange a firmware
// part, each request and answer a fixed header and a tag container under
// AES-128-CBC with a key derived from the device's serial number.
//
// The service's master key and the main server's host are installation
// values of HKEY_LOCAL_MACHINE\SOFTWARE\Korvath\Ostvel (QuendaMasterKey,
// REG_BINARY of 16 bytes; QuendaServerHost, REG_SZ), with no default: while
// one is missing nothing is sent. No key is ever logged.

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/QuendaTLVParser.h"
#include "foundation/DriverTypes.h"
#include "foundation/untLogger.h"

inline constexpr char kQuendaSettingsKey[] = "\\SOFTWARE\\Korvath\\Ostvel";
inline constexpr char kQuendaMasterKeyValue[] = "QuendaMasterKey";
inline constexpr char kQuendaServerHostValue[] = "QuendaServerHost";
inline constexpr int32_t kQuendaServerPort = 4243;

// The main server's host; raises when it is not set.
std::string GetQuendaServerHost();
// The 16-byte master key; raises when it is missing or not 16 bytes.
std::string GetQuendaMasterKey();

// The text of a server answer code.
std::string QuendaErrorToStr(int32_t Code);
// Text with Fill put in front up to Width; a longer text unchanged.
std::string AddLeading(const std::string& Text, char Fill, size_t Width);

class TQuendaClient {
 public:
  // Time-outs of one exchange; tests shorten them.
  struct TTimeouts {
    int ConnectMs = 20000;
    int ReadMs = 10000;
    int PollMs = 10;
  };

  TQuendaClient(const std::string& Host, int32_t Port);

  void SetFilePath(const std::string& Value) { FFilePath = Value; }
  const std::string& GetFilePath() const { return FFilePath; }
  void SetCancelled(std::function<bool()> Value) { FCancelled = std::move(Value); }
  TTimeouts& Timeouts() { return FTimeouts; }

  // Part 1 of the server's answer, whatever its code.
  TQuendaAnswerRec CheckForUpdate(const std::string& Serial, bool WithKeys, TDateTime Version);
  // Downloads the firmware when the server's version falls on another day
  // than Version; FileName is then the file (empty when nothing is needed)
  // and Version the server's.
  void GetFirmware(const std::string& Serial, bool WithKeys, std::string& FileName,
                   TDateTime& Version);
  TQuendaAnswerRec ReadPart(const std::string& Serial, bool WithKeys, int Part);

  std::string GetFileName(TDateTime Version, bool WithKeys) const;
  std::string GetKey(const std::string& Serial) const;
  std::string MakeUIN(const std::string& Serial, bool WithKeys) const;
  std::string GetPacket(const std::string& Serial, bool WithKeys, int Part) const;
  std::string GetContainer(int Part) const;
  void CheckCancelled() const;

 private:
  std::string FHost;
  int32_t FPort;
  TQuendaTLVParser FParser;
  std::string FFilePath;
  std::function<bool()> FCancelled;
  TTimeouts FTimeouts;
  TLogger FLogger{"TQuendaClient"};
};
