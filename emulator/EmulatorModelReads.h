#pragma once
// The device's modem settings, banknote acceptor, long registration number,
// short reports and last receipt, the check codes over loaded text blocks and
// the non-clearable totals, as the device keeps and answers them.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace velkor::emu {

class EmulatorDevice;

// Modem parameter values hold at most this many bytes.
inline constexpr size_t kMaxModemValue = 128;
// Banknote types the acceptor counts, per register.
inline constexpr size_t kBanknoteTypes = 24;
inline constexpr size_t kAcceptorRegisters = 3;

struct ModelReadsState {
  // Modem parameters by number, the bytes as stored.
  std::map<uint8_t, std::string> modemParams{{0, "apn.example"}, {1, "user"}, {2, ""}};
  // The long registration number, 16 bytes.
  std::string longRNM = std::string(16, '\0');

  // Banknote acceptor: polling mode, the two poll bytes, counts of each
  // banknote type in registers 0..2, reports printed.
  uint8_t acceptorPollingMode = 1;
  uint8_t poll1 = 0x14;
  uint8_t poll2 = 0;
  std::array<std::array<uint32_t, kBanknoteTypes>, kAcceptorRegisters> banknotes{};
  int acceptorReports = 0;

  // The text blocks of the check-code buffer by number (device bytes).
  std::map<uint8_t, std::string> textBlocks;
  // The last receipt: its line as sent back and its check code.
  std::string lastReceiptLine = "ЧЕК 0001";  // UTF-8; sent in CP1251
  uint32_t lastReceiptMac = 0x01020304;
  int lastReceiptCopies = 0;

  // EKLZ activation of each registration: date (day, month, year - 2000),
  // EKLZ number, session number.
  uint8_t activationDate[3] = {1, 12, 26};
  uint64_t eklzNumber = 1234567890ull;
  uint16_t activationSession = 1;

  // Non-clearable totals by receipt type 0..5: sixteen amounts (four for 5).
  std::array<std::array<uint64_t, 16>, 6> nonClearable{};

  int eepromInits = 0;
};

// The check code of the text blocks: every byte of the blocks in number
// order folded into 32 bits (x 31 + byte), the block number last.
uint32_t TextBlockMac(const std::map<uint8_t, std::string>& Blocks, uint8_t Number);

// Installs the handlers of 04h, 05h, 0Eh, 0Fh, CDh, D2h, D3h, D5h-DAh,
// E5h-E7h, FEh F4h and FFh 16h.
void AddModelReadsHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
