// velkor-emulator: the device emulator as a program.
//   velkor-emulator --pty [--protocol 1|2] [--speed BPS]   prints the slave's path
//   velkor-emulator --tcp PORT [--protocol 1|2]            127.0.0.1 and ::1
//   velkor-emulator --scanner                             a marking-code scanner on a
//                                                        pty of its own: prints its path,
//                                                        after the device's line when
//                                                        given with --pty or --tcp
// and with --pty or --tcp:
//   --paper-png FILE        writes the paper roll as a picture when stopped
//   --with CAP[,CAP...]     announces capabilities, --without CAP[,CAP...]
//                           drops them: CapFN, CapGraphics512,
//                           CapLoadBlockGraphics, CapPrintFlagsGraphics,
//                           CapDrawScale, SwapLineBytes, Cap2DBarcode
//   --whole-roubles         amounts in whole units (the default is kopecks)
//   --record FILE           writes each command received, hex, one a line,
//                           when stopped
//   --serial TEXT           the device's serial number (table 18)
//   --ofd                   starts an OFD server stand-in on a free loopback
//                           port, points the OFD table (19) at it, announces
//                           the EoD capability and prints the stand-in's lines
//                           after the paper
// and with --tcp:
//   --announce UDPPORT      announces the device to 127.0.0.1:UDPPORT once a
//                           second
// Runs until SIGINT or SIGTERM, then prints the paper roll to stdout.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorScanner.h"
#include "emulator/OFDServer.h"
#include "foundation/BinUtils.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: velkor-emulator [--pty | --tcp PORT] [--scanner] [--protocol 1|2] [--speed BPS]\n"
      "       [--paper-png FILE] [--with CAP[,CAP...]] [--without CAP[,CAP...]]\n"
      "       [--whole-roubles] [--record FILE] [--serial TEXT] [--announce UDPPORT] [--ofd]\n");
  return 2;
}

// Sets or clears each capability of a comma-separated list; false for a
// name the device does not know.
bool SetCapabilities(velkor::emu::DeviceState& state, const std::string& list, bool on) {
  size_t at = 0;
  for (;;) {
    size_t comma = list.find(',', at);
    if (!state.SetCapability(list.substr(at, comma - at), on)) return false;
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool pty = false;
  bool scanner = false;
  int tcpPort = -1;
  int protocol = 1;
  long speed = 0;
  std::string paperPng;
  std::string record;
  bool wholeRoubles = false;
  std::string serial;
  long announce = -1;
  bool ofd = false;
  std::vector<std::pair<std::string, bool>> capabilities;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pty") {
      pty = true;
    } else if (a == "--scanner") {
      scanner = true;
    } else if (a == "--tcp" && i + 1 < argc) {
      tcpPort = std::atoi(argv[++i]);
    } else if (a == "--protocol" && i + 1 < argc) {
      protocol = std::atoi(argv[++i]);
    } else if (a == "--speed" && i + 1 < argc) {
      speed = std::atol(argv[++i]);
    } else if (a == "--paper-png" && i + 1 < argc) {
      paperPng = argv[++i];
    } else if (a == "--ofd") {
      ofd = true;
    } else if (a == "--whole-roubles") {
      wholeRoubles = true;
    } else if (a == "--record" && i + 1 < argc) {
      record = argv[++i];
    } else if (a == "--serial" && i + 1 < argc) {
      serial = argv[++i];
    } else if (a == "--announce" && i + 1 < argc) {
      announce = std::atol(argv[++i]);
    } else if ((a == "--with" || a == "--without") && i + 1 < argc) {
      capabilities.emplace_back(argv[++i], a == "--with");
    } else {
      return Usage();
    }
  }
  bool device = pty || tcpPort >= 0;
  if ((pty && tcpPort >= 0) || (!device && !scanner) || (ofd && !device) ||
      (protocol != 1 && protocol != 2) || tcpPort > 65535 || speed < 0 ||
      (announce != -1 && (tcpPort < 0 || announce < 1 || announce > 65535)) || serial.size() > 20)
    return Usage();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  velkor::emu::Emulator emulator(protocol);
  velkor::emu::ScannerEmulator scannerEmulator;
  velkor::emu::Announcer announcer;
  velkor::emu::OFDServer ofdServer;
  bool known = true;
  emulator.Device().WithState([&](velkor::emu::DeviceState& s) {
    for (const auto& [list, on] : capabilities) known = known && SetCapabilities(s, list, on);
    if (wholeRoubles) s.flags = static_cast<uint16_t>(s.flags & ~0x10);
    if (!serial.empty()) s.SetTableText(18, 1, 1, serial);
  });
  if (!known) return Usage();
  emulator.SetSpeed(static_cast<uint32_t>(speed));
  try {
    if (ofd) {
      uint16_t port = ofdServer.Start();
      emulator.Device().WithState(
          [&](velkor::emu::DeviceState& s) { velkor::emu::PointOFDAt(s, port); });
    }
    if (pty) {
      std::printf("%s\n", emulator.StartPty().c_str());
    } else if (tcpPort >= 0) {
      int port = emulator.StartTcp(tcpPort);
      std::printf("%d\n", port);
      if (announce > 0)
        announcer.Start(static_cast<uint16_t>(announce), port,
                        serial.empty() ? std::string("0012345678") : serial);
    }
    if (scanner) std::printf("%s\n", scannerEmulator.StartPty().c_str());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velkor-emulator: %s\n", e.what());
    return 1;
  }
  int sig = 0;
  sigwait(&set, &sig);
  announcer.Stop();
  emulator.Stop();
  scannerEmulator.Stop();
  ofdServer.Stop();
  velkor::emu::DeviceState state = emulator.Device().State();
  for (const std::string& line : state.cash.paper) std::printf("%s\n", line.c_str());
  for (const std::string& line : ofdServer.Lines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  int status = 0;
  if (!paperPng.empty() && !velkor::emu::WritePaperPng(state, paperPng)) {
    std::fprintf(stderr, "velkor-emulator: cannot write %s\n", paperPng.c_str());
    status = 1;
  }
  if (!record.empty()) {
    std::ofstream out(record, std::ios::trunc);
    for (const std::string& command : emulator.Device().Received())
      out << StrToHex(command) << '\n';
    if (!out.flush()) {
      std::fprintf(stderr, "velkor-emulator: cannot write %s\n", record.c_str());
      status = 1;
    }
  }
  return status;
}
