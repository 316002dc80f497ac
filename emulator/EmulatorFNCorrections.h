#pragma once
// The FN's correction receipts (FF35h with FF36h, FF4Ah or FF77h, and the
// receipt opened by 8Dh as a correction), and the classic commands that
// annul a document (55h, 56h) or close a receipt with four sums and
// discounts (57h).

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

// FFD document type of a correction receipt.
inline constexpr uint8_t kDocCorrection = 31;
// FN status: a correction receipt begun.
inline constexpr uint8_t kOpenCorrection = 0x14;

// One correction receipt the FN formed.
struct FNCorrection {
  uint16_t command = 0;  // FF36h, FF4Ah, FF77h, or 8Dh for a receipt closed as a correction
  uint8_t correctionType = 0;
  uint8_t calculationSign = 0;  // FFD operation: 1, 2, 3, 4
  std::vector<uint64_t> sums;   // as the command carried them; the total for 8Dh
  uint8_t taxType = 0;
  uint32_t document = 0;
};

// One annulled document (55h: one sum, 56h: four).
struct Annulment {
  uint32_t document = 0;
  std::vector<uint64_t> sums;
};

// The last 57h closing: its discounts as sent.
struct ClosingDiscounts {
  uint64_t discountValue = 0;
  uint64_t chargeValue = 0;
  int16_t percent = 0;                // hundredths of a percent
  std::vector<int64_t> taxDiscounts;  // empty when the command had none
};

struct FNCorrectionState {
  // 8Dh opened the receipt in the register as a correction.
  bool classicOpen = false;
  std::vector<FNCorrection> corrections;
  std::vector<Annulment> annulments;
  ClosingDiscounts lastClosing;
};

// Installs FF35h, FF36h, FF4Ah, FF77h, 55h, 56h and 57h, and wraps 8Dh and
// the receipt closings of the register so that a receipt opened as a
// correction is formed as one. Called after the closings are installed.
void AddFNCorrectionHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
