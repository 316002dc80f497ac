#pragma once
// The settings file of the proxy service Velrelay, Velrelay.ini: its section
// "settings" with the port the service listens on and its log. The service
// reads the file when it starts; other sections are the service's own and
// are kept as they are.

#include <cstdint>
#include <string>

#include "foundation/IniFile.h"
#include "foundation/untLogger.h"

// The service's name in the service registry.
inline constexpr const char* kVelrelayServiceName = "Velrelay";

// Where the driver writes the file: the common data folder only (the
// service reads no user's own folder).
std::string VelrelaySettingsFileName();
// The file the driver reads: the written one when it exists, else the copy
// shipped beside the library, else the written one's name.
std::string VelrelayReadFileName();

class TServerParams {
 public:
  explicit TServerParams(const std::string& FileName);

  // The four keys of "settings", with their defaults when missing.
  void UpdateSettings();
  // Section "settings" written anew (port, log, extended log, log file);
  // raises EIniFileException when the file cannot be written, or when an
  // existing file could not be read (its other sections would be lost).
  void SaveSettings();

  int32_t ServerPort() const { return FServerPort; }
  void SetServerPort(int32_t Value) { FServerPort = Value; }
  bool LogEnabled() const { return FLogEnabled; }
  void SetLogEnabled(bool Value) { FLogEnabled = Value; }
  bool LogEx() const { return FLogEx; }
  void SetLogEx(bool Value) { FLogEx = Value; }
  const std::string& LogFileName() const { return FLogFileName; }
  void SetLogFileName(const std::string& Value) { FLogFileName = Value; }

 private:
  TIniFile FIniSettings;
  TLogger FLogger;
  int32_t FServerPort = 1080;
  bool FLogEnabled = false;
  bool FLogEx = false;
  std::string FLogFileName = "Log.txt";
};

// What the page keeps of the file.
struct TServerParamsRec {
  int32_t Port = 1080;
  bool Log = false;
  bool LogEx = false;
  std::string LogFileName = "Log.txt";

  void Read(const std::string& FileName);
  void Save(const std::string& FileName) const;
};
