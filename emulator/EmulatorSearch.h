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
