#pragma once
// The sharing server's one settings record: the listener, the idle timer of
// the shared ports, and who may reach the server. Filled once at start from
// the registry or from the command line, edited in the main window.

#include <cstdint>
#include <string>
#include <vector>

// The server's key under HKEY_CURRENT_USER.
inline constexpr const char* kServerSettingsKey = "\\SOFTWARE\\Brenvik\\Velkor\\A4\\Params";

// Access defaults: loopback only.
inline constexpr const char* kDefaultListenAddress = "127.0.0.1,::1";
inline constexpr const char* kDefaultAllowedPeers = "127.0.0.0/8,::1";

// The window's limit of the idle interval, in seconds.
inline constexpr int32_t kMaxCloseTimeoutSec = 32767;

struct TServerSettings {
  int32_t TCPPort = 211;
  bool TCPEnabled = false;
  bool AutoPortClose = false;
  bool AutoRecCancel = false;
  int32_t CloseTimeout = 10000;  // ms; 0 keeps the idle timers from running
  // Who may reach the server (never edited by the window, only read).
  std::string ListenAddress = kDefaultListenAddress;  // addresses, comma separated
  std::string AllowedPeers = kDefaultAllowedPeers;    // addresses or CIDR prefixes
  std::string CertFile;                               // TLS certificate for remote peers
  std::string KeyFile;                                // its private key
  std::string SecretFile;                             // the shared secret of remote peers

  bool operator==(const TServerSettings&) const = default;
};

extern TServerSettings ServerSettings;

// The registry defaults.
void InitServerSettings(TServerSettings& S);
// Defaults, then the stored values in their order; a value of another type
// ends the reading silently. The access values are read each on its own: a
// malformed one keeps its safe default, logged.
void ReadServerSettings(TServerSettings& S);
// The five settings the window edits (not the access values); failures are
// swallowed.
void WriteServerSettings(const TServerSettings& S);
// The command-line defaults, then every argument in order (the second
// character picks the switch: a, p, r, t).
void ParseServerCommandLine(TServerSettings& S, const std::vector<std::string>& Args);

// COM start (-Embedding, -Automation) and registration switches
// (-RegServer, -UnregServer and their PerUser forms), any case, after a hyphen
// or a slash. They are not setting switches.
// The switch word after its hyphen or slash, lower case; empty for anything else.
std::string SwitchWord(const std::string& Arg);
bool IsComSwitch(const std::string& Arg);
bool IsRegistrationSwitch(const std::string& Arg);
// The arguments that are setting switches: all but the COM and registration ones.
std::vector<std::string> SettingArgs(const std::vector<std::string>& Args);
// An argument whose second character is a, p, r or t (not a COM or
// registration switch).
bool IsSettingSwitch(const std::string& Arg);
// What is wrong with one argument of the program, as a line for the user;
// empty for a switch it takes: the COM and registration switches, -a, -r,
// -t alone, -t0 or -tPORT (1..65535), -p alone or -pSECONDS (decimal), with
// a hyphen or a slash. --help and -h are the caller's.
std::string ProgramArgError(const std::string& Arg);
// From the setting arguments when they hold a setting switch, else from the
// registry. The access values always come from the registry.
void LoadServerSettings(TServerSettings& S, const std::vector<std::string>& Args);
