#pragma once
// What the device search meets on the device: a fault that the device
// reports to the serial-number read until a technological reset clears it,
// and the announcements a networked device sends of itself over UDP.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace velkor::emu {

class EmulatorDevice;

struct SearchState {
  // The device error (116 memory fault, 120 firmware change, 121 clock
  // fault) answered to the read of the serial number; 0 for none.
  uint8_t serialReadError = 0;
};

// The device's own network link (tables 16, 21 and 22): with table 16
// field 1 = 0 it asks for its address by DHCP, and the DHCP state (field 2)
// reads 10 from the read after dhcpReadsBeforeAddress reads on, the address
// fields 3 to 6 then 127.0.0.1; a negative count: never.
struct NetworkState {
  int dhcpReadsBeforeAddress = 0;
  int dhcpReads = 0;
};

void AddSearchHandlers(EmulatorDevice& device);

// Sends "KKT; SN <serial>; IP 127.0.0.1; port <tcp port>" to
// 127.0.0.1:udpPort once a second, the first at once.
class Announcer {
 public:
  Announcer() = default;
  ~Announcer() { Stop(); }
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  void Start(uint16_t udpPort, int tcpPort, std::string serial);
  void Stop();
  int Sent() const { return sent_; }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  int wake_ = -1;
};

}  // namespace velkor::emu
