#pragma once
// The cash register's USB CDC-NCM network function, from the device's side:
// its descriptors and MAC string, the class requests it answers (and
// records), its own transfer-block reader and writer, its notifications, and
// its Ethernet side (a test sink or a TAP interface).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/SimUsbBus.h"

namespace velkor::emu {

struct TNcmConfig {
  uint16_t Formats = 0x0003;  // bmNtbFormatsSupported: bit 0 NTB-16, bit 1 NTB-32
  uint32_t NtbInMaxSize = 16384;
  uint16_t InDivisor = 4, InRemainder = 0, InAlignment = 4;
  uint32_t NtbOutMaxSize = 16384;
  uint16_t OutDivisor = 4, OutRemainder = 0, OutAlignment = 4;
  uint16_t OutMaxDatagrams = 0;
  uint16_t MaxSegmentSize = 1514;
  std::string Mac = "0012AB34CD56";  // the iMACAddress string
  uint8_t CommEndpoints = 1;
  bool ZeroLengthDescriptor = false;  // a descriptor of bLength 0 in the configuration
  uint16_t InterruptMaxPacket = 16;
  // A class request the device never answers (0: none).
  uint8_t SilentRequest = 0;
};

// One class request as the device saw it.
struct TNcmRequest {
  uint8_t bmRequestType, bRequest;
  uint16_t wValue, wIndex, wLength;
  std::string Data;  // the host's OUT data
  bool operator==(const TNcmRequest&) const = default;
};

constexpr uint8_t kNcmInterruptIn = 0x81;
constexpr uint8_t kNcmBulkIn = 0x82;
constexpr uint8_t kNcmBulkOut = 0x01;
constexpr uint8_t kNcmMacStringIndex = 4;

class TEmulatorNcm : public ISimUsbFunction {
 public:
  explicit TEmulatorNcm(TNcmConfig Config = {});
  ~TEmulatorNcm() override;

  const TNcmConfig& Config() const { return FConfig; }
  std::vector<TNcmRequest> ClassRequests();
  // (interface, alternate) pairs the host selected, in order.
  std::vector<std::pair<uint8_t, uint8_t>> InterfacesSet();
  bool Uses32() const { return FUse32; }
  uint32_t InSize() const { return FInSize; }

  // Frames from the host go to Sink (when set) and are kept otherwise.
  void SetSink(std::function<void(const std::string&)> Sink);
  std::vector<std::string> Received();
  // Waits until Count frames were received (at most TimeoutMs).
  std::vector<std::string> WaitReceived(size_t Count, int TimeoutMs = 3000);
  // Blocks the host wrote that break the format.
  int BadBlocks() const { return FBadBlocks; }
  size_t Blocks() const { return FBlocks; }

  // Frames to the host, as many a block as fit; Chained puts each datagram in
  // an NDP of its own, linked one to the next.
  void SendFrames(const std::vector<std::string>& Frames, bool Chained = false);
  // Any bytes as one bulk-IN transfer (hostile blocks).
  void SendRaw(const std::string& Block);
  void NotifyConnection(bool Connected);
  void NotifySpeed(uint32_t DownBitRate, uint32_t UpBitRate);
  void SendNotification(const std::string& Bytes);
  // The next Count bulk-OUT transfers are never taken.
  void StallNextOut(int Count) { FStallOut = Count; }

  // The Ethernet side on a TAP interface: frames both ways, and the link
  // follows the interface's up state. False (and a reason) when it cannot.
  bool AttachTap(const std::string& Name, std::string& Error);

  // ISimUsbFunction
  void Plugged(ISimUsbPort* Port) override;
  std::string ConfigDescriptor() override;
  bool StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) override;
  bool SetInterface(uint8_t Interface, uint8_t Alternate) override;
  bool Control(const TUsbSetup& Setup, std::string& Data, bool& Silent) override;
  bool Out(uint8_t Endpoint, const uint8_t* Data, size_t Length) override;

 private:
  void ReadBlock(const uint8_t* Data, size_t Length);
  void Deliver(std::string Frame);
  std::string NtbParameters() const;
  void TapLoop();

  TNcmConfig FConfig;
  std::mutex FLock;
  std::condition_variable FArrived;
  ISimUsbPort* FPort = nullptr;
  std::vector<TNcmRequest> FRequests;
  std::vector<std::pair<uint8_t, uint8_t>> FInterfaces;
  std::atomic<bool> FUse32{false};
  std::atomic<uint32_t> FInSize;
  std::function<void(const std::string&)> FSink;
  std::vector<std::string> FReceived;
  std::atomic<int> FBadBlocks{0};
  std::atomic<size_t> FBlocks{0};
  std::atomic<int> FStallOut{0};
  uint16_t FSequence = 0;
  int FTap = -1;
  std::string FTapName;
  std::atomic<bool> FStop{false};
  std::thread FTapThread;
};

}  // namespace velkor::emu
