/*
 * Runs the device workers of the PPP service and registers or removes the service itself. A start
 * reads the settings into FParams, then records the firewall rules of a device before it creates
 * and starts that device's worker. FServices owns the workers, so clearing it destroys them. A
 * stop works from the same FParams: workers go first, then the rules, whose names are rebuilt from
 * the device ports. Status goes both to the event log and to the program log.
 */
#include "pppservice/untvellinkservice.h"

#include <optional>

#include <fmt/format.h>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
#include "foundation/LogFile.h"
#include "foundation/VersionInfo.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/service/Firewall.h"
#include "platform/service/Service.h"

namespace {

const std::string kBar(61, '=');

// Adding, deleting and the nft script all take their rules from here, so the names must stay a
// pure function of the port. Port 7778 gives a pair ending in _7778_IN and _7778_OUT; two devices
// on one port would share both names.
std::vector<velkor::service::TFirewallRule> DeviceRules(const TPPPDevice& Device) {
  const std::string base = fmt::format("{}_{}", kPPPServiceName, Device.TCPPort);
  return {{base + "_IN", Device.TCPPort, true}, {base + "_OUT", Device.TCPPort, false}};
}

}  // namespace

Tvellinkservice::Tvellinkservice() {
  ApplyConfig();
  Logger()->Debug("Service Create");
}

// Destroys the remaining workers but leaves the firewall rules alone; only ServiceStop or a failed
// start deletes those.
Tvellinkservice::~Tvellinkservice() {
  Logger()->Debug("Service Destroy");
  FServices.clear();
}

std::string Tvellinkservice::GetConfigFileName() {
  return TPPPServiceSettings::GetConfigPath();
}

std::string Tvellinkservice::GetPidFileName() {
  std::string path = velkor::service::ReadServiceValue(kPPPServiceName, "PidFile");
  if (path.empty())
    path = velkor::paths::Join(velkor::paths::RuntimeDir(), std::string(kPPPServiceName) + ".pid");
  return path;
}

// Runs in the constructor and again at each start, so edits to the file take effect on a restart.
// A file in a refused place is never opened: the settings are reset first, so nothing from an
// earlier read survives.
void Tvellinkservice::ApplyConfig() {
  const std::string file = GetConfigFileName();
  bool there = false;
  if (const std::optional<TFileFault> fault = PlaceFault(file, there)) {
    // Another user could have put devices, a log path or a library port in it.
    FParams = TPPPServiceSettings();
    FParams.ReadFromFile("");
    const std::string text = file + " is not read: " + FileFaultText(*fault) + "; no devices";
    velkor::service::ReportEvent(kPPPServiceName, velkor::service::TEventType::Warning, text);
    Logger()->Warning(text);
  } else {
    try {
      FParams.ReadFromFile(there ? file : std::string());
    } catch (const std::exception&) {
      // What was read so far stays.
    }
  }
  // The log can be opened only now, since its path and switch come from the settings just read.
  const std::string& logFile = FParams.GetLogFile();
  OpenProgramLog(logFile, FParams.GetLog());
}

void Tvellinkservice::LogEvent(velkor::service::TEventType Type, const std::string& Text) {
  velkor::service::ReportEvent(kPPPServiceName, Type, Text);
  // The event log keeps the exact type; in the program log a warning is written as plain info.
  if (Type == velkor::service::TEventType::Error)
    Logger()->Error(Text);
  else
    Logger()->Info(Text);
}

void Tvellinkservice::AddFirewallRules(const TPPPDevice& Device) {
  if (!FParams.GetAddFirewallRule()) return;
  for (const velkor::service::TFirewallRule& rule : DeviceRules(Device)) {
    // Caught per rule: a failure on _IN still lets _OUT be tried, and it does not stop the service
    // from starting.
    try {
      velkor::service::RecordFirewallRule(kPPPServiceName, rule);
      Logger()->Debug(
          fmt::format("Firewall rule {}: {}", rule.Name, velkor::service::FirewallRuleText(rule)));
    } catch (const std::exception& E) {
      Logger()->Error(fmt::format("Firewall rule {} not recorded: {}", rule.Name, E.what()));
    }
  }
}

// Depends on FParams still holding the devices and the firewall setting that were in force when
// the rules were recorded.
void Tvellinkservice::DeleteFirewallRules(const TPPPDevice& Device) {
  if (!FParams.GetAddFirewallRule()) return;
  for (const velkor::service::TFirewallRule& rule : DeviceRules(Device)) {
    try {
      velkor::service::DeleteFirewallRule(kPPPServiceName, rule.Name);
      Logger()->Debug(fmt::format("Firewall rule {} removed", rule.Name));
    } catch (const std::exception& E) {
      Logger()->Error(fmt::format("Firewall rule {} not removed: {}", rule.Name, E.what()));
    }
  }
}

void Tvellinkservice::ServiceStart(bool& Started) {
  ApplyConfig();
  Started = false;
  FStartError.clear();
  // Counts devices whose rules were attempted, including one whose worker then fails. With three
  // devices and a throw from the second Start, added is 2: the rules of the first two are deleted
  // and the third is never touched.
  size_t added = 0;
  try {
    Logger()->Debug(kBar);
    Logger()->Debug("  Запуск службы");
    Logger()->Debug(kBar);
    Logger()->Debug("version " + FileVersion(velkor::paths::ProgramFileName()).ToString());
    // A repeated start drops the old workers before new ones are made for the same devices.
    FServices.clear();
    for (const TPPPDevice& device : FParams.Devices()) {
      AddFirewallRules(device);
      ++added;
      FServices.push_back(std::make_unique<TPPPServiceV2>());
      FServices.back()->Start(device);
    }
    Started = true;
    LogEvent(velkor::service::TEventType::Information, "Служба запущена");
  } catch (const std::exception& E) {
    FStartError = std::string("Ошибка при запуске службы: ") + E.what();
    LogEvent(velkor::service::TEventType::Error, FStartError);
    Started = false;
    // The service ends now: the rules it recorded go with it.
    for (size_t i = 0; i < added; ++i) DeleteFirewallRules(FParams.Devices()[i]);
  }
}

void Tvellinkservice::ServiceStop(bool& Stopped) {
  Logger()->Debug(kBar);
  Logger()->Debug("  Остановка службы");
  Logger()->Debug(kBar);
  FServices.clear();
  for (const TPPPDevice& device : FParams.Devices()) DeleteFirewallRules(device);
  Stopped = true;
}

void Tvellinkservice::Install(bool Systemd) {
  const std::string exe = velkor::paths::ProgramFileName();
  velkor::service::TServiceConfig config;
  config.ImagePath = exe;
  config.DisplayName = kVellinkDisplayName;
  config.Start = 2;
  // A systemd install names its unit and leaves PidFile unset; the other kind stores the same path
  // that GetPidFileName falls back to.
  if (Systemd)
    config.SystemdUnit = kVellinkSystemdUnit;
  else
    config.PidFile =
        velkor::paths::Join(velkor::paths::RuntimeDir(), std::string(kPPPServiceName) + ".pid");
  velkor::service::Install(kPPPServiceName, config);
  Logger()->Debug("Установка службы");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(velkor::service::EventLogKey(kPPPServiceName), true))
    throw ERegistryException("Cannot create " + velkor::service::EventLogKey(kPPPServiceName));
  reg.WriteString("EventMessageFile", exe);
  reg.WriteInteger("TypesSupported", 7);
  reg.CloseKey();
  // The description is optional: if the service key does not open, it is skipped without an error,
  // unlike the event source above.
  if (reg.OpenKey(velkor::service::ServiceKey(kPPPServiceName), false))
    reg.WriteString("Description", kVellinkDescription);
}

void Tvellinkservice::Uninstall() {
  velkor::service::Uninstall(kPPPServiceName);
  Logger()->Debug("Деинсталляция службы");
  TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(velkor::service::EventLogKey(kPPPServiceName));
}

// With firewall rules switched off the list stays empty, but the script is still generated from
// it.
std::string VellinkFirewallScript(const TPPPServiceSettings& Settings) {
  std::vector<velkor::service::TFirewallRule> rules;
  if (Settings.GetAddFirewallRule())
    for (const TPPPDevice& device : Settings.Devices())
      for (const velkor::service::TFirewallRule& rule : DeviceRules(device)) rules.push_back(rule);
  return velkor::service::NftScript(kPPPServiceName, rules);
}
