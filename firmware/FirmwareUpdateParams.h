#pragma once
// The settings of automatic firmware update, kept under the key
// FWUpdatePlugin of the driver's settings root. Every user holds its own copy
// and loads it when it needs fresh values: the registry key is the one
// common store, and the last Save wins.

#include <cstdint>
#include <string>

inline constexpr char kFWUpdatePluginKey[] = "\\SOFTWARE\\Korvath\\Ostvel\\FWUpdatePlugin";

// The update sources, in the numbering of FWUpdateSource.
enum TFWUpdateSource : int32_t {
  fwsUpdateServer = 0,
  fwsQuenda = 1,
  fwsLocalFolder = 2,
  fwsLocalQuenda = 3,
};

class TFirmwareUpdateParams {
 public:
  static constexpr const char* kDefaultServerUrl = "http://localhost:8888/check_firmware";
  static constexpr const char* kDefaultServerStatusUrl = "http://localhost:8888/send_status";

  // The folder of the driver's module, ending with '/'.
  static std::string DefaultLocalPath();

  void SetDefaults();
  // Defaults, then each stored value that exists. A missing key is no error;
  // any other error is logged and ends the reading, the rest keeping their
  // defaults.
  void Load();
  // Writes all ten values; errors are logged, values written before one stay.
  void Save() const;

  bool Enabled = false;
  std::string ServerUrl;
  // Kept and written back; nothing acts on them.
  std::string ServerStatusUrl;
  bool DoSendStatus = false;
  std::string LocalQuendaServerAddress;
  int32_t LocalQuendaServerPort = 0;
  // In units of 30 s.
  int32_t PollInterval = 0;
  std::string LocalPath;
  int32_t FWUpdateSource = 0;
  // 0 DFU, 1 XMODEM, 2 SD card.
  int32_t FWUpdateMethod = 0;
};
