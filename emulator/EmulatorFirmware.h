#pragma once
// The device's side of a firmware update: the loader that takes an image by
// XMODEM-CRC on the serial line, the USB download mode (left when the
// image shows up in a file, as a download tool writes it), the SD card the
// firmware file is copied onto block by block, and what an installed
// firmware does: a new date, error 120 until a technological reset, which
// brings the tables back to their defaults.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

struct FirmwareState {
  // FEh F3h on a serial line at 115200 baud starts the loader, which sends
  // loaderJunk, then "C", and takes an image by XMODEM-CRC.
  bool xmodemLoader = false;
  std::string loaderJunk;
  // The loader answers NAK to the next nakBlocks blocks, or nothing at all.
  int nakBlocks = 0;
  bool loaderSilent = false;
  // What the loader took: each block's number and data length, in order.
  std::vector<std::pair<uint8_t, size_t>> xmodemBlocks;

  // In download mode (FEh EDh) the device is silent until a file appears
  // here; it installs the file's bytes and removes it.
  std::string downloadImagePath;

  // The SD card: the blocks of FF 4Eh by file type and number; FEh 04h
  // formats it.
  std::map<std::pair<uint8_t, uint16_t>, std::string> sdCard;
  int sdFormats = 0;

  // The installed firmware: its bytes and how many installs there were.
  std::string installed;
  int installs = 0;
  // The build date an install gives the firmware (day, month, year - 2000).
  uint8_t newSoftDate[3] = {1, 2, 27};
  // Set by an install: the next technological reset brings every table
  // back to its default.
  bool tablesResetPending = false;
  // Every technological reset clears the cash and operation registers and
  // the cash in the drawer, as some devices may do.
  bool resetClearsRegisters = false;

  // 14h for port 0 changes the speed the device answers at.
  bool speedFollowsExchange = false;

  // Messages left for the OFD in FF 39h; -1: those of the FN's documents.
  // With drainMessages each poll takes one away.
  int exchangeMessages = -1;
  bool drainMessages = false;
};

void AddFirmwareHandlers(EmulatorDevice& device);

// Installs an image: the firmware date changes and the device reports 120
// until a technological reset.
void InstallFirmware(DeviceState& s, const std::string& image);

// CRC-16 of XMODEM (polynomial 1021h, initial value 0).
uint16_t XModemCrc(const std::string& data);

// Bits per second of a baud-rate code 0..9 (2400 .. 921600); 0 for others.
uint32_t BaudOfCode(uint8_t code);

}  // namespace velkor::emu
