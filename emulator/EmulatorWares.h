#pragma once
// The ware base, the printer status and the fiscal-memory module as the
// device plays them.

#include <cstdint>
#include <map>
#include <string>

namespace velkor::emu {

class EmulatorDevice;

// Ware codes the base holds and the bytes of a ware's name.
inline constexpr uint16_t kFirstWareCode = 1;
inline constexpr uint16_t kLastWareCode = 9999;
inline constexpr size_t kWareNameBytes = 54;

// Activation states of the fiscal-memory module (D4h, second byte).
inline constexpr uint8_t kMfpNotActivated = 0;
inline constexpr uint8_t kMfpPrepared = 1;
inline constexpr uint8_t kMfpActivated = 2;
// Module status (D4h, first byte): the archive is closed.
inline constexpr uint8_t kMfpArchiveClosed = 1;
// Answer byte of ECh: the code matches, or it does not.
inline constexpr uint8_t kPermitAccepted = 0;
inline constexpr uint8_t kPermitRejected = 1;

struct Ware {
  uint64_t price = 0;  // the device's units, as the host sent them
  uint8_t department = 0;
  uint8_t taxes[4] = {0, 0, 0, 0};
  std::string name;  // device bytes, at most kWareNameBytes
};

struct WaresState {
  std::map<uint16_t, Ware> wares;
  // F9h's status byte of the printing mechanism.
  uint8_t printerStatus = 0;

  // The fiscal-memory module.
  uint8_t mfpStatus = 0;
  uint8_t activizationStatus = kMfpNotActivated;
  uint8_t customerCode = 0;
  uint32_t permitCode = 123456;  // what EAh reads, 0..999999
  bool permitEntered = false;    // ECh took the right code
  uint64_t mfpNumber = 1234567890;
  uint32_t kpkNumber = 1;
  uint32_t kpkValue = 0;
  uint8_t controlByte = 0;
  uint8_t prepareRemainCount = 3;
  uint64_t preparedInn = 0;
  uint64_t activatedRnm = 0;
};

// Installs 4Ah-4Ch, F9h and the module's D4h, E9h-EFh, F2h.
void AddWaresHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
