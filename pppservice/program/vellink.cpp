// vellink: the PPP service. Without arguments it runs in the foreground until
// SIGTERM or SIGINT; --install [--systemd] and --uninstall register and
// remove it; --apply-firewall puts the loopback rules of Vellink.ini's devices
// into the service's own nft table.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FilePlace.h"
#include "foundation/LogFile.h"
#include "link/PPPServiceSettings.h"
#include "platform/service/Firewall.h"
#include "platform/service/ServiceHost.h"
#include "platform/text/CommandLine.h"
#include "pppservice/untvellinkservice.h"

namespace {

const char* const kHelp =
    "Usage: vellink [--install [--systemd] | --uninstall | --apply-firewall]\n"
    "The PPP link service: for each device of Vellink.ini it links to the register\n"
    "over its serial port and relays a local TCP port to it. Without options it runs\n"
    "in the foreground until SIGTERM or SIGINT.\n"
    "\n"
    "Options:\n"
    "  --install           register the service, to run detached with its pid file\n"
    "  --install --systemd register it to be run by vellinkservice.service\n"
    "  --uninstall         remove the registration\n"
    "  --apply-firewall    put the loopback rules of the devices' ports into the\n"
    "                      service's own nft table (as root)\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Example:\n"
    "  vellink --install --systemd\n";

// Checks the configuration file, reads it, and hands the script built from it to nft, in that
// order, so a refused or unreadable file leaves the firewall as it was. Each failure goes to
// stderr and gives exit status 1.
int ApplyFirewall() {
  const std::string file = Tvellinkservice::GetConfigFileName();
  bool there = false;
  if (const std::optional<TFileFault> fault = PlaceFault(file, there)) {
    std::fprintf(stderr, "%s is not read: %s; not applied\n", file.c_str(),
                 FileFaultText(*fault).c_str());
    return 1;
  }
  TPPPServiceSettings settings;
  try {
    settings.ReadFromFile(there ? file : std::string());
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before the arguments are judged, so a request for help is not refused as an unknown
  // option.
  if (velkor::cmdline::AsksForHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const std::string first = args.empty() ? "" : args[0];
  // The first argument that is not taken where it stands.
  const std::string* refused = nullptr;
  // The later argument is tested first and the earlier one may overwrite it, so the message names
  // the first offender: for "--install foo bar" refused points at bar, then at foo. "--install
  // --systemd bar" names bar.
  if (first == "--install") {
    if (args.size() > 2) refused = &args[2];
    if (args.size() > 1 && args[1] != "--systemd") refused = &args[1];
  } else if (first == "--uninstall" || first == "--apply-firewall") {
    if (args.size() > 1) refused = &args[1];
  } else if (!args.empty()) {
    refused = &args[0];
  }
  // Nothing was started.
  if (refused) return velkor::cmdline::Refuse("vellink", velkor::cmdline::NotTaken(*refused));
  // Needs only the settings file, so it is done before a service object exists.
  if (first == "--apply-firewall") return ApplyFirewall();

  Tvellinkservice service;
  try {
    if (first == "--install") {
      // argc counts the program name too: above 2 means a second argument, which the checks above
      // have left no choice but to be --systemd.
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

  // Reached only without arguments, since the known options have returned by now and anything else
  // was refused.
  velkor::service::TServiceHost host(Tvellinkservice::GetPidFileName());
  std::string message;
  // Run blocks for the life of the service. The two callbacks adapt the service's out-parameters:
  // start reports false unless ServiceStart sets the flag, while the result of ServiceStop is
  // dropped because the host takes none.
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
  // A message from the host is logged here and printed. The service's own start error is used only
  // when the host gave none and the status is not 0, so one failure is not shown twice.
  if (!message.empty()) {
    Logger()->Error(message);
    std::fprintf(stderr, "vellink: %s\n", message.c_str());
  } else if (status != 0 && !service.StartError().empty()) {
    // Already in the event log and the log file.
    std::fprintf(stderr, "vellink: %s\n", service.StartError().c_str());
  }
  return status;
}
