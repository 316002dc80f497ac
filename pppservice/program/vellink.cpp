// vellink: the PPP service. Without arguments it runs in the foreground until
// SIGTERM or SIGINT; --install [--systemd] and --uninstall register and
// remove it; --apply-firewall puts the loopback rules of Vellink.ini's devices
// into the service's own nft table.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/LogFile.h"
#include "link/PPPServiceSettings.h"
#include "platform/service/Firewall.h"
#include "platform/service/ServiceHost.h"
#include "pppservice/untvellinkservice.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vellink [--install [--systemd] | --uninstall | --apply-firewall]\n");
  return 2;
}

int ApplyFirewall() {
  const std::string file = Tvellinkservice::GetConfigFileName();
  struct stat st {};
  if (stat(file.c_str(), &st) == 0 && (st.st_mode & S_IWOTH)) {
    std::fprintf(stderr, "%s is writable by every user: not applied\n", file.c_str());
    return 1;
  }
  TPPPServiceSettings settings;
  try {
    settings.ReadFromFile(file);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  std::string error;
  if (!velkor::service::ApplyNftScript(VellinkFirewallScript(settings), error)) {
    std::fprintf(stderr, "vellink: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc > 1 && first == "--apply-firewall" && argc == 2) return ApplyFirewall();
  if (argc > 1 && first != "--install" && first != "--uninstall") return Usage();
  if (first == "--install" && argc > 2 && std::strcmp(argv[2], "--systemd") != 0) return Usage();
  if ((first == "--install" && argc > 3) || (first == "--uninstall" && argc > 2)) return Usage();

  Tvellinkservice service;
  try {
    if (first == "--install") {
      service.Install(argc > 2);
      std::printf("The service %s is installed\n", kPPPServiceName);
      return 0;
    }
    if (first == "--uninstall") {
      service.Uninstall();
      std::printf("The service %s is removed\n", kPPPServiceName);
      return 0;
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vellink: %s\n", E.what());
    return 1;
  }

  velkor::service::TServiceHost host(Tvellinkservice::GetPidFileName());
  std::string message;
  const int status = host.Run(
      [&service] {
        bool started = false;
        service.ServiceStart(started);
        return started;
      },
      [&service] {
        bool stopped = false;
        service.ServiceStop(stopped);
      },
      &message);
  if (!message.empty()) {
    Logger()->Error(message);
    std::fprintf(stderr, "vellink: %s\n", message.c_str());
  } else if (status != 0 && !service.StartError().empty()) {
    // Already in the event log and the log file.
    std::fprintf(stderr, "vellink: %s\n", service.StartError().c_str());
  }
  return status;
}
