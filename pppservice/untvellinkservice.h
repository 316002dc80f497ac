#pragma once
// The PPP service: reads Vellink.ini and runs one Velstack worker per device.

#include <memory>
#include <string>
#include <vector>

#include "link/PPPServiceSettings.h"
#include "platform/service/ServiceHost.h"
#include "pppservice/PPPService_v2.h"

inline constexpr const char* kVellinkDisplayName = "Mirelda:  PPP net service";
inline constexpr const char* kVellinkDescription = "Mirelda: PPP net service";
inline constexpr const char* kVellinkSystemdUnit = "vellinkservice.service";

class Tvellinkservice {
 public:
  // ServiceCreate: the settings read, the log set up, no workers.
  Tvellinkservice();
  // ServiceDestroy: every worker still running is stopped.
  ~Tvellinkservice();
  Tvellinkservice(const Tvellinkservice&) = delete;
  Tvellinkservice& operator=(const Tvellinkservice&) = delete;

  void ServiceStart(bool& Started);
  // The event-log text of the last start that failed; empty after one that
  // succeeded.
  const std::string& StartError() const { return FStartError; }
  void ServiceStop(bool& Stopped);
  // Write and remove the service's key and its event-log source; raise when
  // the keys cannot be written.
  void Install(bool Systemd);
  void Uninstall();

  static std::string GetConfigFileName();
  // The pid file the running service holds: the key's PidFile, else the run
  // folder's.
  static std::string GetPidFileName();

  void ApplyConfig();
  const TPPPServiceSettings& Params() const { return FParams; }

 private:
  void AddFirewallRules(const TPPPDevice& Device);
  void DeleteFirewallRules(const TPPPDevice& Device);
  void LogEvent(velkor::service::TEventType Type, const std::string& Text);

  TPPPServiceSettings FParams;
  std::vector<std::unique_ptr<TPPPServiceV2>> FServices;
  std::string FStartError;
};

// The nft rules that `vellink --apply-firewall` puts in place for the
// devices of Settings (none when it adds no firewall rules).
std::string VellinkFirewallScript(const TPPPServiceSettings& Settings);
