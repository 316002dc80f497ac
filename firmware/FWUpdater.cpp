#include "firmware/FWUpdater.h"

#include <fmt/format.h>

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

// "host:port" with a port of 1..65535; false for anything else.
bool ParseServer(const std::string& Data, std::string& Host, int32_t& Port) {
  const size_t colon = Data.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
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
        Logger()->Error(fmt::format("KMServers: {}: not a text value, skipped", name));
        continue;
      }
      if (!ParseServer(data, server.Host, server.Port)) {
        Logger()->Error(fmt::format("KMServers: {}: \"{}\" is no host:port, skipped", name, data));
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
