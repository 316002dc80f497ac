#pragma once
// The settings of the PPP service: its INI file Vellink.ini with one section
// per device ("COM" and the port number), the free ports and addresses for a
// new device, and the JSON configuration the service hands to the PPP
// library. The driver's pages write the file; the service reads it.

#include <cstdint>
#include <string>
#include <vector>

class TIniFile;

// The service's name in the service registry.
inline constexpr const char* kPPPServiceName = "vellinkservice";
// The user its systemd unit runs it as.
inline constexpr const char* kPPPServiceUser = "vellink";

struct TPPPDevice {
  int32_t ComNumber = 0;
  int32_t TCPPort = 7777;     // the local port the service accepts the driver on
  int32_t TCPPortKKT = 7778;  // the device's port on its side of the link
  int32_t SocksPort = 1080;   // the relay's SOCKS proxy port
  std::string IP;             // the peer address handed to the library
  std::string IPKKT;          // the library's own address
  std::string DNS;

  // False (and the device unchanged) for a section that names no COM port,
  // lacks one of the six keys or has a TCPPort outside 1..65535.
  bool ReadFromSection(const TIniFile& Ini, const std::string& Section);
  void SaveToSection(TIniFile& Ini, const std::string& Section) const;
  // One compact JSON object in ASCII (other characters escaped), so the same
  // text in the system code page.
  std::string ToJsonString() const;
};

class TPPPServiceSettings {
 public:
  TPPPServiceSettings() = default;

  bool GetLog() const { return FLog; }
  void SetLog(bool Value) { FLog = Value; }
  const std::string& GetLogFile() const { return FLogFile; }
  void SetLogFile(const std::string& Value) { FLogFile = Value; }
  bool GetAddFirewallRule() const { return FAddFirewallRule; }
  void SetAddFirewallRule(bool Value) { FAddFirewallRule = Value; }
  const std::vector<TPPPDevice>& Devices() const { return FDevices; }
  std::vector<TPPPDevice>& Devices() { return FDevices; }

  // Vellink.ini in the common data folder; empty while the service is not
  // installed.
  static std::string GetPPPServiceConfigFileName();
  // The same file whether the service is installed or not: what the service
  // itself reads.
  static std::string GetConfigPath();

  // Replaces every setting and device from the file: a missing file reads as
  // empty; sections incomplete or clashing with an earlier device are
  // skipped. Raises when an existing file cannot be read.
  void ReadFromFile(const std::string& FileName);
  // Rewrites the whole file (a byte order mark it had is kept).
  void SaveToFile(const std::string& FileName) const;

  // Raises std::runtime_error with the clash's text and leaves the list as
  // it was.
  void AddSafe(int32_t ComNumber, int32_t TCPPort, int32_t TCPPortKKT, int32_t SocksPort,
               const std::string& IP, const std::string& IPKKT, const std::string& DNS);
  // A device on the first free TCP port from StartTCPPort and the first free
  // pair of addresses 192.168.1.i and .i+1.
  void AddAuto(int32_t ComNumber, int32_t StartTCPPort, int32_t TCPPortKKT);

  // TCPPort of the first device on that COM port; -1 when there is none.
  int32_t GetTCPPortByComNumber(int32_t ComNumber) const;
  bool HasCOMNumber(int32_t Value) const;
  bool HasTCPPort(int32_t Value) const;
  bool HasIP(const std::string& Value) const;
  bool HasIPKKT(const std::string& Value) const;

 private:
  bool FLog = false;
  std::string FLogFile;
  bool FAddFirewallRule = false;
  std::vector<TPPPDevice> FDevices;
};
