#include "firmware/FWUpdater.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/LogFile.h"
#include "platform/registry/Registry.h"

namespace {

struct TKMServer {
  std::string INN;
  std::string Host;
  int32_t Port = 0;
};

std::string TrimBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
}

// The device's marking-code server field holds 64 characters; a longer host
// would be stored cut, naming another server.
constexpr size_t kMaxHostLength = 64;

// A host name or address: printable ASCII without blanks.
bool IsHost(const std::string& Host) {
  if (Host.empty() || Host.size() > kMaxHostLength) return false;
  for (char c : Host)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// A registry text as the log may show it: no line breaks or other control
// characters of its own, and not endless.
std::string ForLog(const std::string& Text) {
  size_t cut = std::min<size_t>(Text.size(), 100);
  while (cut > 0 && cut < Text.size() && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80)
    --cut;
  std::string out = Text.substr(0, cut);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = '?';
  return Text.size() > out.size() ? out + "..." : out;
}

// "host:port" with a port of 1..65535; false for anything else.
bool ParseServer(const std::string& Data, std::string& Host, int32_t& Port) {
  const size_t colon = Data.rfind(':');
  if (colon == std::string::npos || !IsHost(Data.substr(0, colon))) return false;
  const std::string port = Data.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  int32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  Host = Data.substr(0, colon);
  Port = value;
  return true;
}

std::vector<TKMServer> ReadKMServers() {
  std::vector<TKMServer> servers;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kKMServersKey)) return servers;
    std::vector<std::string> names;
    reg.GetValueNames(names);
    for (const auto& name : names) {
      TKMServer server;
      server.INN = TrimBlanks(name);
      std::string data;
      try {
        data = reg.ReadString(name);
      } catch (const ERegistryException&) {
        Logger()->Error(fmt::format("KMServers: {}: not a text value, skipped", ForLog(name)));
        continue;
      }
      if (!ParseServer(data, server.Host, server.Port)) {
        Logger()->Error(fmt::format("KMServers: {}: \"{}\" is no host:port, skipped", ForLog(name),
                                    ForLog(data)));
        continue;
      }
      servers.push_back(std::move(server));
    }
  } catch (const std::exception& e) {
    Logger()->Error("KMServers: " + std::string(e.what()));
  }
  return servers;
}

}  // namespace

void GetServerKMParams(const std::string& INN, std::string& ServerKM, int32_t& PortKM) {
  Logger()->Debug("Обновление параметров сервера КМ для ИНН ОФД " + INN);
  ServerKM.clear();
  PortKM = 0;
  const std::string inn = TrimBlanks(INN);
  for (const auto& server : inn.empty() ? std::vector<TKMServer>() : ReadKMServers()) {
    if (server.INN != inn) continue;
    ServerKM = server.Host;
    PortKM = server.Port;
  }
  Logger()->Debug("ServerKM: " + ServerKM);
  Logger()->Debug(fmt::format("PortKM: {}", PortKM));
}
