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
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorScanner.h"
#include "emulator/OFDServer.h"
#include "foundation/BinUtils.h"
#include "platform/text/CommandLine.h"

namespace {

const char* const kUsage =
    "Usage: velkor-emulator [--pty | --tcp PORT] [--scanner] [--protocol 1|2] [--speed BPS]\n"
    "       [--paper-png FILE] [--with CAP[,CAP...]] [--without CAP[,CAP...]]\n"
    "       [--whole-roubles] [--record FILE] [--serial TEXT] [--announce UDPPORT] [--ofd]\n";

const char* const kHelp =
    "The cash register with its FN, emulated on a pty or a TCP port; runs until\n"
    "SIGINT or SIGTERM, then prints its paper roll on standard output.\n"
    "\n"
    "Options:\n"
    "  --pty               answer on a new pty; its slave's path is the first line printed\n"
    "  --tcp PORT          answer on 127.0.0.1 and ::1 at PORT (0: a free one); the port\n"
    "                      is the first line printed\n"
    "  --protocol 1|2      the frame protocol (default 1)\n"
    "  --speed BPS         with --pty, paces the answers at that line speed\n"
    "  --scanner           also a marking-code scanner on a pty of its own (its path printed)\n"
    "  --paper-png FILE    writes the paper roll as a picture when stopped\n"
    "  --with CAPS, --without CAPS\n"
    "                      announces or drops capabilities (comma separated): CapFN,\n"
    "                      CapGraphics512, CapLoadBlockGraphics, CapPrintFlagsGraphics,\n"
    "                      CapDrawScale, SwapLineBytes, Cap2DBarcode\n"
    "  --whole-roubles     amounts in whole units (the default is kopecks)\n"
    "  --record FILE       writes each command received, hex, one a line, when stopped\n"
    "  --serial TEXT       the device's serial number (up to 20 characters)\n"
    "  --announce UDPPORT  with --tcp, announces the device to 127.0.0.1:UDPPORT each second\n"
    "  --ofd               an OFD server stand-in on a free loopback port, the device's OFD\n"
    "                      table pointed at it; its lines are printed after the paper\n"
    "  --unregistered      a new FN, ready for fiscalisation (life state 1): no\n"
    "                      registration, no documents; a registration moves it to the\n"
    "                      fiscal mode (3) as a real FN does; the clock runs with\n"
    "                      the computer's, the firmware is D.4 (takes FFD 1.2)\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Example:\n"
    "  velkor-emulator --pty --protocol 2 --paper-png roll.png\n";

// Nothing was started.
int Usage(const std::string& Problem) {
  return velkor::cmdline::Refuse("velkor-emulator", Problem);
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
  bool unregistered = false;
  std::vector<std::pair<std::string, bool>> capabilities;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The value of an option that takes one, refused when malformed.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto number = [&](long Min, long Max, long& Out) {
      const char* text = value();
      return text && velkor::cmdline::ParseDecimal(text, Min, Max, Out);
    };
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--pty") {
      pty = true;
    } else if (a == "--scanner") {
      scanner = true;
    } else if (a == "--tcp") {
      if (!number(0, 65535, n)) return Usage("--tcp takes a port, 0..65535");
      tcpPort = static_cast<int>(n);
    } else if (a == "--protocol") {
      if (!number(1, 2, n)) return Usage("--protocol takes 1 or 2");
      protocol = static_cast<int>(n);
    } else if (a == "--speed") {
      if (!number(0, 0xFFFFFFFFL, speed)) return Usage("--speed takes bits per second");
    } else if (a == "--announce") {
      if (!number(1, 65535, announce)) return Usage("--announce takes a UDP port, 1..65535");
    } else if (a == "--paper-png" || a == "--record" || a == "--serial" || a == "--with" ||
               a == "--without") {
      const char* text = value();
      if (!text) return Usage(a + " needs a value");
      if (a == "--paper-png")
        paperPng = text;
      else if (a == "--record")
        record = text;
      else if (a == "--serial")
        serial = text;
      else
        capabilities.emplace_back(text, a == "--with");
    } else if (a == "--ofd") {
      ofd = true;
    } else if (a == "--unregistered") {
      unregistered = true;
    } else if (a == "--whole-roubles") {
      wholeRoubles = true;
    } else {
      return Usage(velkor::cmdline::NotTaken(a));
    }
  }
  const bool device = pty || tcpPort >= 0;
  if (pty && tcpPort >= 0) return Usage("--pty and --tcp exclude each other");
  if (!device && !scanner) return Usage("--pty, --tcp or --scanner is needed");
  if (ofd && !device) return Usage("--ofd needs --pty or --tcp");
  if (announce != -1 && tcpPort < 0) return Usage("--announce needs --tcp");
  if (serial.size() > 20) return Usage("--serial takes up to 20 characters");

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
    if (unregistered) {
      velkor::emu::MakeFreshFN(s);
      // A registration stamps the date: the device's clock runs with the
      // computer's, as a device set up for it does.
      s.clockOffset = 0;
      // Its FN offers FFD 1.2: firmware of the line that takes it.
      s.softVersion[0] = 'D';
    }
  });
  if (!known) return Usage("a capability of --with or --without is not known");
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
