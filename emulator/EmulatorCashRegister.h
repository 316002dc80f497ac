#pragma once
// The cash register behind the emulator's command handlers: the session, the
// receipt being built, the money registers, the settings tables with their
// field structures, the paper roll, and the faults a real device shows
// (busy, buffer full, printing in progress).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

// Device error bytes of the cash register.
inline constexpr uint8_t kErrSessionClosed = 0x3D;    // session not open
inline constexpr uint8_t kErrPaymentTooSmall = 0x45;  // payments below the total
inline constexpr uint8_t kErrNoCash = 0x46;           // not enough cash
inline constexpr uint8_t kErrReceiptOpen = 0x4A;      // a receipt is open
inline constexpr uint8_t kErrBufferFull = 0x4B;       // receipt buffer full
inline constexpr uint8_t kErrNonCashTooLarge = 0x4D;  // non-cash above the total
inline constexpr uint8_t kErrPrinting = 0x50;         // previous command still printing
inline constexpr uint8_t kErrReceiptClosed = 0x55;    // no receipt open
inline constexpr uint8_t kErrOtherOperator = 0x59;    // opened by another operator
inline constexpr uint8_t kErrWrongMode = 0x73;        // not in this mode
inline constexpr uint8_t kErrControlTape = 0xD0;      // control tape of the session not printed
inline constexpr uint8_t kErrBadTable = 0x5D;         // no such table or field

struct CashRegisterState {
  // The receipt being built; amounts in the device's units (kopecks when
  // the decimal point is on), quantities in thousandths.
  bool receiptOpen = false;
  uint8_t receiptType = 0;  // 0 sale, 1 buy, 2 return of a sale, 3 return of a buy
  uint8_t receiptOperator = 0;
  int64_t receiptTotal = 0;
  int itemCount = 0;

  // Money: cash in the drawer, session totals by receipt type, cash in/out.
  int64_t cash = 0;
  int64_t sessionTotals[4] = {0, 0, 0, 0};
  int64_t cashIncome = 0;
  int64_t cashOutcome = 0;
  uint16_t receiptCount = 0;  // receipts closed in the session
  int zReportCount = 0;
  int xReportCount = 0;

  // The control tape of the session must be printed before the Z report.
  bool controlTapeRequired = false;

  // Faults: the next busyCount printing commands are refused with busyCode;
  // after a document, printingPolls status requests still show it printing
  // (advanced mode 5, or printingMode as the mode when it is not 0).
  int busyCount = 0;
  uint8_t busyCode = kErrPrinting;
  int printPollsPerDocument = 0;
  int printingPolls = 0;
  uint8_t printingMode = 0;
  // Advanced mode to report when nothing prints (1 or 2: no paper).
  uint8_t idleAdvancedMode = 0;
  // A state the status requests show instead of the device's own: mode
  // heldMode with advanced mode heldAdvancedMode, for the next heldPolls
  // requests; a negative count holds it until the command that ends it
  // (03h ends mode 1, the data stream; 2Bh mode 10, the test run; B0h
  // advanced mode 3, printing stopped; E3h mode 8 of a non-fiscal document).
  uint8_t heldMode = 0;
  uint8_t heldAdvancedMode = 0;
  int heldPolls = 0;
  // Status requests answered since the device was made.
  int statusPolls = 0;

  // Font metrics: printable width and character width in dots of font 1
  // (font 2 is twice as wide).
  uint16_t printWidth = 576;
  uint8_t charWidth = 12;

  // The paper roll: every printed line, decoded from the device code page.
  std::vector<std::string> paper;
  // The print buffer: the device bytes of the text lines printed since it
  // was last cleared (read back by line number from 1).
  std::vector<std::string> printBuffer;
  // The report buffer: the device bytes of the lines of the section reports
  // printed since it was last cleared (read back by line number from 1).
  std::vector<std::string> reportBuffer;
  // The lines of the Z reports taken into the buffer, not yet printed.
  std::vector<std::string> zReports;
  // A non-fiscal document is open.
  bool nonfiscalOpen = false;

  // Name and row count of each table the register describes (2Dh).
  std::map<uint8_t, std::pair<std::string, uint16_t>> tables;
};

// Cash in the drawer, as the cash register 241 reads it.
inline constexpr uint16_t kCashInDrawerRegister = 241;

struct DeviceState;

// The operator whose password the command carries (row of table 2), 0 when
// none matches.
uint8_t OperatorOf(const std::string& command, const DeviceState& state);
// The operator an answer names: the one of the password, or the device's
// own for a password no operator has (the tax inspector's).
uint8_t AnswerOperator(const std::string& command, const DeviceState& state);
// A printing command meets a busy device: the queued refusal, or the
// document still printing; code is the error byte to answer.
bool PrintBusy(CashRegisterState& cash, uint8_t& code);

// Shows Mode with advanced mode AdvancedMode for Polls status requests
// (negative: until the command that ends it).
void HoldMode(CashRegisterState& cash, uint8_t Mode, uint8_t AdvancedMode, int Polls);

// Installs the handlers of sessions, receipts, reports, text printing,
// tables, clock and the other document commands into the device.
void AddCashRegisterHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
