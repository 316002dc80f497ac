// velkor-emulator: the device emulator as a program.
//   velkor-emulator --pty [--protocol 1|2] [--speed BPS]   prints the slave's path
//   velkor-emulator --tcp PORT [--protocol 1|2]            127.0.0.1 and ::1
// Runs until SIGINT or SIGTERM, then prints the paper roll to stdout.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/Emulator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: velkor-emulator (--pty | --tcp PORT) [--protocol 1|2] [--speed BPS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool pty = false;
  int tcpPort = -1;
  int protocol = 1;
  long speed = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pty") {
      pty = true;
    } else if (a == "--tcp" && i + 1 < argc) {
      tcpPort = std::atoi(argv[++i]);
    } else if (a == "--protocol" && i + 1 < argc) {
      protocol = std::atoi(argv[++i]);
    } else if (a == "--speed" && i + 1 < argc) {
      speed = std::atol(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (pty == (tcpPort >= 0) || (protocol != 1 && protocol != 2) || tcpPort > 65535 || speed < 0)
    return Usage();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  velkor::emu::Emulator emulator(protocol);
  emulator.SetSpeed(static_cast<uint32_t>(speed));
  try {
    if (pty) {
      std::printf("%s\n", emulator.StartPty().c_str());
    } else {
      std::printf("%d\n", emulator.StartTcp(tcpPort));
    }
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velkor-emulator: %s\n", e.what());
    return 1;
  }
  int sig = 0;
  sigwait(&set, &sig);
  emulator.Stop();
  for (const std::string& line : emulator.Device().State().cash.paper)
    std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}
