#pragma once
// FN receipts formed item by item: FF46h, FF0Dh and FF44h add items, FF4Bh
// a discount or charge on the receipt, FF45h and FF76h close it into a
// receipt document with its items, payments and tags.

#include <cstdint>
#include <string>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

// Model parameter bit of the cash-core capability: its item tags come
// before the item.
inline constexpr int kCashCoreBit = 23;

struct FNReceiptState {
  // FF4Dh on a cash-core model: the tags of the next item.
  std::string tagsBefore;
  // The last closing as the device took it.
  int closings = 0;
  uint64_t payments[16] = {};
  uint8_t rounding = 0;
  uint64_t taxes[10] = {};
  int taxCount = 0;  // 6 (FF45h) or 10 (FF76h)
  uint8_t taxType = 0;
  std::string closeText;  // device bytes
};

// Installs the receipt commands and the cash-core road of FF4Dh.
void AddFNReceiptHandlers(EmulatorDevice& device);

// The operation registers an FN receipt counts: its kind's receipts in the
// shift (144 + kind) and its number (148 + kind), the kinds sale, buy,
// return of a sale, of a buy (the register's receipt types 0..3).
inline constexpr uint8_t kShiftReceiptsRegister = 144;
inline constexpr uint8_t kReceiptNumberRegister = 148;
void CountFNReceipt(DeviceState& state, uint8_t receiptType);
// A correction receipt of an FFD operation (1..4): registers 200..207, the
// totals and the shift's counts by operation.
void CountFNCorrection(DeviceState& state, uint8_t calculationSign);
// The shift closed: its counts start again.
void ClearShiftCounts(DeviceState& state);

}  // namespace velkor::emu
