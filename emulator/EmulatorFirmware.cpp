/*
 * Turns blocks written to the card into installed firmware by wrapping the handlers already
 * registered for FEh, FF4Eh, 16h and FF39h. FF4Eh fills the card, a reboot through FEh installs a
 * whole file from it, and the next 16h puts the tables back. The earlier FF4Eh, 16h and FF39h
 * handlers must be registered before AddFirmwareHandlers runs, since each wrapper captures the one
 * it finds then.
 */
#include "emulator/EmulatorFirmware.h"

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kFormatSD = 0x04;
constexpr uint8_t kReboot = 0xF3;
constexpr uint8_t kFirmwareFile = 1;
constexpr size_t kSDBlock = 128;

// The firmware file on the card when it is whole: blocks 0..n-1 of 128
// bytes but the last, then the empty block n.
bool WholeFile(const FirmwareState& f, std::string& image) {
  // A file of 300 bytes is blocks of 128, 128 and 44 bytes, then an empty block 3. On false the
  // image may hold part of a file, so it counts only on true.
  image.clear();
  for (uint16_t n = 0;; ++n) {
    auto it = f.sdCard.find({kFirmwareFile, n});
    if (it == f.sdCard.end()) return false;
    // A file whose length is a multiple of 128 ends here; an empty block 0 alone is no file.
    if (it->second.empty()) return n > 0;
    image += it->second;
    if (it->second.size() < kSDBlock) {
      auto end = f.sdCard.find({kFirmwareFile, static_cast<uint16_t>(n + 1)});
      return end != f.sdCard.end() && end->second.empty();
    }
    // Without this stop n would wrap to 0 and the scan would not end.
    if (n == 0xFFFF) return false;
  }
}

}  // namespace

// For the single byte 01h the register starts at 0100h, seven shifts make it 8000h, and the eighth
// drops the top bit and leaves 1021h.
uint16_t XModemCrc(const std::string& data) {
  uint16_t crc = 0;
  for (char c : data) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

uint32_t BaudOfCode(uint8_t code) {
  static const uint32_t rates[] = {2400,  4800,   9600,   19200,  38400,
                                   57600, 115200, 230400, 460800, 921600};
  return code < 10 ? rates[code] : 0;
}

void InstallFirmware(DeviceState& s, const std::string& image) {
  s.firmware.installed = image;
  ++s.firmware.installs;
  for (int i = 0; i < 3; ++i) s.softDate[i] = s.firmware.newSoftDate[i];
  s.search.serialReadError = 120;
  s.firmware.tablesResetPending = true;
}

void AddFirmwareHandlers(EmulatorDevice& device) {
  EmulatorDevice::Handler service = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [service](const std::string& c, DeviceState& s) {
    const uint8_t sub = c.size() >= 2 ? At(c, 1) : 0;
    if (sub == kFormatSD) {
      if (c.size() < 6) return EmulatorDevice::Answer(c, kErrBadLength);
      s.firmware.sdCard.clear();
      ++s.firmware.sdFormats;
      return EmulatorDevice::Answer(c, 0);
    }
    std::string answer = service ? service(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
    std::string image;
    if (sub == kReboot && !s.firmware.xmodemLoader && WholeFile(s.firmware, image)) {
      // Emptied so that the next reboot does not install the same file again.
      s.firmware.sdCard.clear();
      InstallFirmware(s, image);
    }
    return answer;
  });
  EmulatorDevice::Handler block = device.GetHandler(0xFF4E);
  device.SetHandler(0xFF4E, [block](const std::string& c, DeviceState& s) {
    std::string answer = block(c, s);
    // Only accepted blocks are kept. One without data is stored too, as the end mark WholeFile
    // looks for.
    if (answer.size() >= 3 && answer[2] == 0)
      s.firmware.sdCard[{At(c, kFNFields), static_cast<uint16_t>(Le(c, kFNFields + 1, 2))}] =
          c.substr(kFNFields + 3);
    return answer;
  });
  EmulatorDevice::Handler reset = device.GetHandler(0x16);
  device.SetHandler(0x16, [reset](const std::string& c, DeviceState& s) {
    if (s.firmware.tablesResetPending) {
      InitTables(s);
      s.firmware.tablesResetPending = false;
    }
    if (s.firmware.resetClearsRegisters) {
      s.cashRegisters.clear();
      s.operationRegisters.clear();
      s.cash.cash = 0;
    }
    return reset(c, s);
  });
  EmulatorDevice::Handler exchange = device.GetHandler(0xFF39);
  device.SetHandler(0xFF39, [exchange](const std::string& c, DeviceState& s) {
    FirmwareState& f = s.firmware;
    if (f.exchangeMessages < 0) return exchange(c, s);
    std::string a(1, static_cast<char>(f.exchangeMessages > 0 ? 0x02 : 0));
    a += '\0';
    Put(a, static_cast<uint64_t>(f.exchangeMessages), 2);
    a += std::string(9, '\0');
    // The count is already in the answer: with 3 left this poll reports 3 and the next one 2.
    if (f.drainMessages && f.exchangeMessages > 0) --f.exchangeMessages;
    return EmulatorDevice::Answer(c, 0, a);
  });
}

}  // namespace velkor::emu
