/*
 * Fills the settings record from the registry or from command-line switches, and writes the part
 * the window edits back to the registry. LoadServerSettings picks the source: one setting switch
 * among the arguments makes the command line supply the port, the flags and the timeout, and the
 * stored ones are not consulted. The access values take their own path after that choice, so they
 * come from the registry either way. The remaining functions sort arguments into COM, registration
 * and setting switches and word the error for an argument that fits none.
 */
#include "server/ServerSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "foundation/untLogger.h"
#include "platform/com/RemoteServer.h"
#include "platform/registry/Registry.h"
#include "platform/text/CommandLine.h"

TServerSettings ServerSettings;

namespace {

const TLogger& SettingsLog() {
  static const TLogger logger("TServerSettings");
  return logger;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 127, which are negative where
  // char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A decimal 32-bit integer filling the whole text.
bool ParseInt(const std::string& Text, int32_t& Value) {
  if (Text.empty()) return false;
  const char* first = Text.data();
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over: "+211" gives
  // 211.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, Text.data() + Text.size(), Value);
  // Both tests are needed: "12x" converts without an error but stops early, and a number beyond 32
  // bits sets ec. Value may already hold 12 when the result is false, so callers overwrite it.
  return ec == std::errc() && ptr == Text.data() + Text.size();
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // For a text of blanks alone, substr would throw on npos.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Reads a string value of the key; a missing one leaves Value, a malformed one
// (another type, or refused by Valid) keeps the default and is logged.
template <class Check>
void ReadAccessValue(TRegistry& Reg, const char* Name, std::string& Value, Check Valid) {
  try {
    if (!Reg.ValueExists(Name)) return;
    std::string text = Reg.ReadString(Name);
    if (!Valid(text)) {
      SettingsLog().Error(
          fmt::format("{}: the value \"{}\" is malformed, \"{}\" is kept", Name, text, Value));
      return;
    }
    Value = Trim(text);
  } catch (const std::exception& e) {
    SettingsLog().Error(fmt::format("{}: the value cannot be read, \"{}\" is kept", Name, Value),
                        e);
  }
}

}  // namespace

std::string SwitchWord(const std::string& Arg) {
  // "/RegServer" gives "regserver". "--help" gives "-help", which matches no known switch word.
  if (Arg.size() < 2 || (Arg[0] != '-' && Arg[0] != '/')) return {};
  return Lower(Arg.substr(1));
}

void InitServerSettings(TServerSettings& S) {
  // The whole record is replaced, access strings included, so these must be read after this call.
  S = TServerSettings();
}

void ReadServerSettings(TServerSettings& S) {
  InitServerSettings(S);
  TRegistry reg(HKEY_CURRENT_USER);
  try {
    if (!reg.OpenKeyReadOnly(kServerSettingsKey)) return;
  } catch (const std::exception&) {
    return;
  }
  try {
    // Flags are stored as integers, and any nonzero one counts as true. The order of reading
    // matters on failure: if CloseTimeout throws, both flags before it stay as read, while
    // TCPEnabled and TCPPort remain false and 211.
    if (reg.ValueExists("AutoRecCancel")) S.AutoRecCancel = reg.ReadInteger("AutoRecCancel") != 0;
    if (reg.ValueExists("AutoPortClose")) S.AutoPortClose = reg.ReadInteger("AutoPortClose") != 0;
    if (reg.ValueExists("CloseTimeout")) S.CloseTimeout = reg.ReadInteger("CloseTimeout");
    if (reg.ValueExists("TCPEnabled")) S.TCPEnabled = reg.ReadInteger("TCPEnabled") != 0;
    if (reg.ValueExists("TCPPort")) S.TCPPort = reg.ReadInteger("TCPPort");
  } catch (const std::exception&) {
    // The values read so far stay; the rest keep their defaults.
  }
}

namespace {

// Expects the defaults to be in S already, since a missing key or value leaves its string alone.
void ReadAccessSettings(TServerSettings& S) {
  TRegistry reg(HKEY_CURRENT_USER);
  try {
    if (!reg.OpenKeyReadOnly(kServerSettingsKey)) return;
  } catch (const std::exception&) {
    return;
  }
  auto anyFile = [](const std::string&) { return true; };
  // The parsed list is thrown away: parsing serves as the check, and MakeServerOptions parses the
  // kept text again.
  ReadAccessValue(reg, "ListenAddress", S.ListenAddress, [](const std::string& t) {
    std::vector<std::string> out;
    return velkor::com::ParseListenAddresses(t, out);
  });
  ReadAccessValue(reg, "AllowedPeers", S.AllowedPeers, [](const std::string& t) {
    std::vector<velkor::com::TPeerRule> out;
    return velkor::com::ParseAllowedPeers(t, out);
  });
  ReadAccessValue(reg, "CertFile", S.CertFile, anyFile);
  ReadAccessValue(reg, "KeyFile", S.KeyFile, anyFile);
  ReadAccessValue(reg, "SecretFile", S.SecretFile, anyFile);
}

}  // namespace

void WriteServerSettings(const TServerSettings& S) {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(kServerSettingsKey, true)) return;
    // The writes are not one transaction: a throw midway leaves the earlier values stored and the
    // later ones as they were.
    reg.WriteInteger("AutoRecCancel", S.AutoRecCancel ? 1 : 0);
    reg.WriteInteger("AutoPortClose", S.AutoPortClose ? 1 : 0);
    reg.WriteInteger("CloseTimeout", S.CloseTimeout);
    reg.WriteInteger("TCPPort", S.TCPPort);
    reg.WriteInteger("TCPEnabled", S.TCPEnabled ? 1 : 0);
  } catch (const std::exception& e) {
    SettingsLog().Error("The settings were not written", e);
  }
}

void ParseServerCommandLine(TServerSettings& S, const std::vector<std::string>& Args) {
  // Resets these five values and leaves the access strings in S untouched.
  S.TCPPort = 211;
  S.TCPEnabled = false;
  S.AutoPortClose = false;
  S.AutoRecCancel = false;
  S.CloseTimeout = 10000;
  for (const auto& arg : Args) {
    if (arg.size() < 2) continue;
    const std::string rest = arg.substr(2);
    int32_t value = 0;
    switch (arg[1]) {
      case 'a':
        S.AutoPortClose = true;
        break;
      case 'p': {
        // "-p5" gives 5000 ms; "-p" alone or with an unreadable number means 10 seconds.
        if (!ParseInt(rest, value)) value = 10;
        // Milliseconds beyond 32 bits take the window's limit.
        int64_t ms = static_cast<int64_t>(value) * 1000;
        // 2147483 seconds still fit as 2147483000 ms; 2147484 seconds do not and become 32767000
        // ms.
        if (ms > std::numeric_limits<int32_t>::max() || ms < std::numeric_limits<int32_t>::min())
          ms = static_cast<int64_t>(kMaxCloseTimeoutSec) * 1000;
        S.CloseTimeout = static_cast<int32_t>(ms);
        break;
      }
      case 'r':
        S.AutoRecCancel = true;
        break;
      case 't':
        // "-t" alone means port 211 with TCP on; "-t0" stores port 0 and switches TCP off.
        if (!ParseInt(rest, value)) value = 211;
        S.TCPPort = value;
        S.TCPEnabled = value != 0;
        break;
      default:
        break;
    }
  }
}

bool IsComSwitch(const std::string& Arg) {
  const std::string w = SwitchWord(Arg);
  return w == "embedding" || w == "automation";
}

bool IsRegistrationSwitch(const std::string& Arg) {
  const std::string w = SwitchWord(Arg);
  return w == "regserver" || w == "unregserver" || w == "regserverperuser" ||
         w == "unregserverperuser";
}

// Without this filter ParseServerCommandLine would read "-automation" as -a and "-regserver" as
// -r, since it looks at one letter.
std::vector<std::string> SettingArgs(const std::vector<std::string>& Args) {
  std::vector<std::string> out;
  for (const auto& a : Args)
    if (!IsComSwitch(a) && !IsRegistrationSwitch(a)) out.push_back(a);
  return out;
}

bool IsSettingSwitch(const std::string& Arg) {
  if (Arg.size() < 2 || IsComSwitch(Arg) || IsRegistrationSwitch(Arg)) return false;
  return Arg[1] == 'a' || Arg[1] == 'p' || Arg[1] == 'r' || Arg[1] == 't';
}

std::string ProgramArgError(const std::string& Arg) {
  if (IsComSwitch(Arg) || IsRegistrationSwitch(Arg)) return {};
  if (Arg.empty() || (Arg[0] != '-' && Arg[0] != '/')) return "unexpected argument '" + Arg + "'";
  const std::string rest = Arg.size() > 2 ? Arg.substr(2) : "";
  using velkor::cmdline::ParseDecimal;
  int32_t value = 0;
  // A lone hyphen has no second character; 0 leads it to the default case and the unknown option
  // message.
  switch (Arg.size() < 2 ? 0 : Arg[1]) {
    case 'a':
    case 'r':
      if (rest.empty()) return {};
      break;
    case 't':
      // Stricter than ParseServerCommandLine: "-tabc" is reported here, while the parser would
      // fall back to port 211.
      if (rest.empty() || ParseDecimal(rest, 0, 65535, value)) return {};
      return "invalid port in '" + Arg + "': -tPORT takes 1..65535 (-t0: no TCP)";
    case 'p':
      if (rest.empty() || ParseDecimal(rest, 0, std::numeric_limits<int32_t>::max(), value))
        return {};
      return "invalid time in '" + Arg + "': -pSECONDS takes a number of seconds";
    default:
      break;
  }
  return "unknown option '" + Arg + "'";
}

void LoadServerSettings(TServerSettings& S, const std::vector<std::string>& Args) {
  const auto settings = SettingArgs(Args);
  // Arguments without a setting switch (--help, -T2002) keep the stored values.
  if (std::none_of(settings.begin(), settings.end(), IsSettingSwitch)) {
    ReadServerSettings(S);
  } else {
    InitServerSettings(S);
    ParseServerCommandLine(S, settings);
  }
  // Must come last: both branches begin by resetting the record and would wipe the access values.
  ReadAccessSettings(S);
}
