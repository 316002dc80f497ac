/*
 * Wraps two handlers the device already has, so that a table read can report a scripted fault or
 * move the DHCP exchange on, and a technological reset clears the fault. Separately, it runs a
 * thread that announces the device over UDP about once a second until it is stopped.
 */
#include "emulator/EmulatorSearch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "platform/net/UdpSocket.h"

namespace velkor::emu {

namespace {

// The serial number: table 18, row 1, field 1.
bool IsSerialRead(const std::string& c) {
  return c.size() >= 9 && At(c, 5) == 18 && Le(c, 6, 2) == 1 && At(c, 8) == 1;
}

bool IsDHCPStateRead(const std::string& c) {
  return c.size() >= 9 && At(c, 5) == 16 && Le(c, 6, 2) == 1 && At(c, 8) == 2;
}

uint64_t CellInt(const DeviceState& s, uint8_t table, uint8_t field) {
  auto v = s.tableValues.find({table, 1, field});
  return v == s.tableValues.end() ? 0 : Le(v->second, 0, static_cast<int>(v->second.size()));
}

// The DHCP exchange goes on while the state is polled: the address comes
// with the read the option names.
void StepDHCP(DeviceState& s) {
  if (CellInt(s, 16, 1) != 0) return;
  NetworkState& n = s.network;
  // The count is taken before this read is added: with dhcpReadsBeforeAddress = 2 the first two
  // reads show state 1 and the third shows 10.
  const bool obtained = n.dhcpReadsBeforeAddress >= 0 && n.dhcpReads >= n.dhcpReadsBeforeAddress;
  if (n.dhcpReads < 1000000) ++n.dhcpReads;
  if (!obtained) {
    s.tableValues[{16, 1, 2}] = LeBytes(1, 1);
    return;
  }
  s.tableValues[{16, 1, 2}] = LeBytes(10, 1);
  const uint8_t loopback[4] = {127, 0, 0, 1};
  for (uint8_t k = 0; k < 4; ++k)
    s.tableValues[{16, 1, static_cast<uint8_t>(3 + k)}] = LeBytes(loopback[k], 1);
}

}  // namespace

void AddSearchHandlers(EmulatorDevice& device) {
  EmulatorDevice::Handler read = device.GetHandler(0x1F);
  device.SetHandler(0x1F, [read](const std::string& c, DeviceState& s) {
    if (s.search.serialReadError != 0 && IsSerialRead(c) && EmulatorDevice::PasswordOk(c, s))
      return EmulatorDevice::Answer(c, s.search.serialReadError);
    // The state moves on before the read is served, so this answer already carries the new value;
    // a read with a wrong password does not count.
    if (IsDHCPStateRead(c) && EmulatorDevice::PasswordOk(c, s)) StepDHCP(s);
    return read(c, s);
  });
  EmulatorDevice::Handler reset = device.GetHandler(0x16);
  device.SetHandler(0x16, [reset](const std::string& c, DeviceState& s) {
    s.search.serialReadError = 0;
    return reset(c, s);
  });
}

void Announcer::Start(uint16_t udpPort, int tcpPort, std::string serial) {
  // A second Start must end the first thread, since assigning to a joinable std::thread terminates
  // the program.
  Stop();
  stop_ = false;
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  std::string text = "KKT; SN " + serial + "; IP 127.0.0.1; port " + std::to_string(tcpPort);
  thread_ = std::thread([this, udpPort, text] {
    while (!stop_) {
      try {
        velkor::net::UdpSend("127.0.0.1", udpPort, text);
        ++sent_;
      } catch (const std::exception&) {
        // Nobody listening yet: the next second tries again.
      }
      // The eventfd is never read back, so a stop signalled during a send still ends this wait at
      // once.
      pollfd p{wake_, POLLIN, 0};
      ::poll(&p, 1, 1000);
    }
  });
}

void Announcer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
}

}  // namespace velkor::emu
