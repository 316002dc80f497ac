// Status and identity commands, the two status answers and their flag words,
// and the small service commands beside them.

#include <fmt/format.h>

#include <cmath>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/FptrTypes.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

// The unsigned cast keeps a byte such as FFh at 255 where char is signed; otherwise the shifts and
// ors in the decoders would pick up stray sign bits. The index isn't checked here, so Decode10 and
// Decode11 call CheckMinLength before their first read.
uint8_t At(const std::string& Data, size_t Index) {
  return static_cast<uint8_t>(Data[Index]);
}

uint32_t LittleEndian(const std::string& Data, size_t Index, int Count) {
  uint32_t v = 0;
  // Going from the highest byte down turns the bytes 34h 12h into 0x1234. Four bytes fill the
  // 32-bit result, which is why Decode11 has its own loop for its six-byte number.
  for (int i = Count - 1; i >= 0; --i) v = (v << 8) | At(Data, Index + static_cast<size_t>(i));
  return v;
}

TDateTime Date3(const std::string& Data, size_t Index) {
  TPrinterDate d;
  d.Day = At(Data, Index);
  d.Month = At(Data, Index + 1);
  d.Year = At(Data, Index + 2);
  return PrinterDateToDT(d);
}

// Bytes that DoEncodeTime refuses give 0, so a bad clock reading looks like midnight and the rest
// of the status answer is still decoded.
TDateTime Time3(const std::string& Data, size_t Index) {
  TDateTime t = 0;
  if (!DoEncodeTime(At(Data, Index), At(Data, Index + 1), At(Data, Index + 2), 0, t)) return 0;
  return t;
}

// Two version bytes, each one character of the system ANSI code page.
std::string VersionText(const std::string& Data, size_t Index) {
  return AnsiToUnicode(Data.substr(Index, 1), CP_ACP) + "." +
         AnsiToUnicode(Data.substr(Index + 1, 1), CP_ACP);
}

bool Bit(uint32_t Value, int N) {
  return ((Value >> N) & 1) != 0;
}

}  // namespace

// --- Flag words ---

void TFiscalPrinter::SetECRFlags(uint16_t Value) {
  // The raw word stays as received; the substitutions further down change the decoded members and
  // leave this copy alone.
  FECRFlags = Value;
  FECRFlagsValid = true;
  FJournalRibbonIsPresent = Bit(Value, 0);
  FReceiptRibbonIsPresent = Bit(Value, 1);
  FSlipDocumentIsMoving = Bit(Value, 2);
  FSlipDocumentIsPresent = Bit(Value, 3);
  PointPosition = Bit(Value, 4);
  FEKLZIsPresent = Bit(Value, 5);
  FJournalRibbonOpticalSensor = Bit(Value, 6);
  FReceiptRibbonOpticalSensor = Bit(Value, 7);
  FJournalRibbonLever = Bit(Value, 8);
  FReceiptRibbonLever = Bit(Value, 9);
  FLidPositionSensor = Bit(Value, 10);
  FIsDrawerOpen = Bit(Value, 11);
  // Bits 12 and 13 each go into two members, a sensor failure and a presenter state, without
  // asking the model which reading applies.
  FIsPrinterRightSensorFailure = Bit(Value, 12);
  PresenterIn = Bit(Value, 12);
  FIsPrinterLeftSensorFailure = Bit(Value, 13);
  PresenterOut = Bit(Value, 13);
  FIsEKLZOverflow = Bit(Value, 14);
  FQuantityPointPosition = Bit(Value, 15);
  TPrinterModel& m = *FPrinterModel;
  // This block has to follow the decoding above, or the received bits would overwrite the
  // substituted values.
  if (AutoSensorValues) {
    // Sensors the model lacks report the harmless value.
    if (!m.GetCapJrnSensor()) FJournalRibbonIsPresent = true;
    if (!m.GetCapRecSensor()) FReceiptRibbonIsPresent = true;
    if (!m.GetCapSlpDocumentHiSensor()) FSlipDocumentIsMoving = true;
    if (!m.GetCapSlpDocumentLoSensor()) FSlipDocumentIsPresent = true;
    if (!m.GetCapJrnOpticalSensor()) FJournalRibbonOpticalSensor = true;
    if (!m.GetCapRecOpticalSensor()) FReceiptRibbonOpticalSensor = true;
    if (!m.GetCapJrnLeverSensor()) FJournalRibbonLever = true;
    if (!m.GetCapRecLeverSensor()) FReceiptRibbonLever = true;
    // For the cover and overflow flags the substitute is false, while for the paper, slip, optical
    // and lever flags above it is true.
    if (!m.GetCapCoverSensor()) FLidPositionSensor = false;
    if (!m.GetCapEKLZOverflowSensor()) FIsEKLZOverflow = false;
  }
  // Replaces the PresenterIn value taken from bit 12: with bit 11 set it becomes false, with bit
  // 11 clear true. FIsDrawerOpen must be read before it is cleared, so these two assignments can't
  // be swapped. PresenterOut still comes from bit 13.
  if (m.GetCapCashDrawerAsPresenter()) {
    PresenterIn = !FIsDrawerOpen;
    FIsDrawerOpen = false;
  }
}

// The low four bits are the mode and the high four its status: 28h gives mode 8 with status 2.
// Both status members receive the same high half whatever the mode is.
void TFiscalPrinter::SetECRMode(uint8_t Value) {
  FullECRMode = Value;
  FECRMode = Value & 0x0F;
  FECRModeStatus = static_cast<uint8_t>(Value >> 4);
  FECRMode8Status = static_cast<uint8_t>(Value >> 4);
}

// Bit 2 has no member of its own and can be read from FFMFlags alone. Bit 4 is stored in both
// battery members.
void TFiscalPrinter::SetFMFlags(uint8_t Value) {
  FFMFlags = Value;
  FFM1IsPresent = Bit(Value, 0);
  FFM2IsPresent = Bit(Value, 1);
  FFMOverflow = Bit(Value, 3);
  FIsBatteryLow = Bit(Value, 4);
  FBatteryCondition = Bit(Value, 4);
  FIsLastFMRecordCorrupted = Bit(Value, 5);
  FIsFMSessionOpen = Bit(Value, 6);
  FIsFM24HoursOver = Bit(Value, 7);
}

// Bits 0, 3 and 6 aren't decoded and remain visible in FFMFlagsEx alone. Decode11 calls this for
// models with GetCapVazuRovo.
void TFiscalPrinter::SetFMFlagsEx(uint8_t Value) {
  FFMFlagsEx = Value;
  FIsASPDMode = Bit(Value, 1);
  FIsBlockedByWrongTaxPassword = Bit(Value, 2);
  FIsCorruptedFMRecords = Bit(Value, 4);
  FISCorruptedFiscalizationInfo = Bit(Value, 5);
  FLastFMRecordType = Bit(Value, 7) ? 1 : 0;
}

bool TFiscalPrinter::HasLongSerial() {
  if (FPrinterModel->GetLongSerialDigitCount() <= 0) return false;
  return UMajorProtocolVersion > 1 || (UMajorProtocolVersion == 1 && UMinorProtocolVersion >= 13);
}

// --- Status answers ---

void TFiscalPrinter::Decode10(const std::string& Data) {
  bool lastPrint = FPrinterModel->GetCapLastPrintResult();
  // The length is checked before the first member is written. Byte 14 exists only for models that
  // report the last print result, hence the two minimums.
  CheckMinLength(Data, lastPrint ? 15 : 14);
  OperatorNumber = At(Data, 0);
  SetECRFlags(static_cast<uint16_t>(LittleEndian(Data, 1, 2)));
  SetECRMode(At(Data, 3));
  ECRAdvancedMode = At(Data, 4);
  // The counter is split in the answer, with its low byte at 5 and its high byte at 10: 2Ch and
  // 01h give 300.
  QuantityOfOperations = static_cast<uint16_t>(At(Data, 5) | (At(Data, 10) << 8));
  // Scales the byte so that 255 means 5.00, rounding to hundredths: 128 gives 250.98, rounded to
  // 251, so 2.51.
  FBatteryVoltage = static_cast<double>(Round2(At(Data, 6) / 255.0 * 500)) / 100;
  FXState = At(Data, 7);
  // Here 216 stands for 24.00, so 208 gives 2311.1, rounded to 2311, and 23.11. FXState keeps the
  // same byte unscaled.
  FPowerSourceVoltage = static_cast<double>(Round2(At(Data, 7) * 24.0 / 216.0 * 100)) / 100;
  FMResultCode = At(Data, 8);
  EKLZResultCode = At(Data, 9);
  UpdateKeysResultCode = At(Data, 9);
  PrinterHeadTemperature = At(Data, 11);
  PreviousECRMode = At(Data, 12);
  UpdateKeysStatus = At(Data, 13);
  // Without the capability the member is set to 0, so no result from an earlier answer stays
  // behind.
  LastPrintResult = lastPrint ? At(Data, 14) : 0;
}

void TFiscalPrinter::Decode11(const std::string& Data) {
  TPrinterModel& m = *FPrinterModel;
  bool vazuRovo = m.GetCapVazuRovo();
  bool skno = m.GetCapSKNO();
  bool longSerial = HasLongSerial();
  // The fixed part is 46 bytes, and up to three optional pairs follow it, so the minimum runs from
  // 46 to 52. The conditions here must match those that read the pairs below, or an index could
  // run past the checked length.
  size_t min = 46 + (vazuRovo ? 2 : 0) + (skno ? 2 : 0) + (longSerial ? 2 : 0);
  CheckMinLength(Data, min);
  OperatorNumber = At(Data, 0);
  FECRSoftVersion = VersionText(Data, 1);
  ECRBuild = static_cast<uint16_t>(LittleEndian(Data, 3, 2));
  FECRSoftDate = Date3(Data, 5);
  // The three date bytes are also kept undecoded, beside the converted FECRSoftDate.
  ECRSoftDateInt.Day = At(Data, 5);
  ECRSoftDateInt.Month = At(Data, 6);
  ECRSoftDateInt.Year = At(Data, 7);
  FLogicalNumber = At(Data, 8);
  DocumentNumber = static_cast<int32_t>(LittleEndian(Data, 9, 2));
  SetECRFlags(static_cast<uint16_t>(LittleEndian(Data, 11, 2)));
  SetECRMode(At(Data, 13));
  ECRAdvancedMode = At(Data, 14);
  PortNumber = At(Data, 15);
  FFMSoftVersion = VersionText(Data, 16);
  FFMBuild = static_cast<uint16_t>(LittleEndian(Data, 18, 2));
  FFMSoftDate = Date3(Data, 20);
  FECRDate = Date3(Data, 23);
  FECRTime = Time3(Data, 26);
  SetFMFlags(At(Data, 29));
  ECRSerial = LittleEndian(Data, 30, 4);
  SessionNumber = static_cast<uint16_t>(LittleEndian(Data, 34, 2));
  FFreeRecordInFM = static_cast<uint16_t>(LittleEndian(Data, 36, 2));
  RegistrationNumber = At(Data, 38);
  FreeRegistration = At(Data, 39);
  uint64_t inn = 0;
  // Six bytes, 40 to 45, lowest first; they need 48 bits, more than LittleEndian can return.
  for (int i = 5; i >= 0; --i) inn = (inn << 8) | At(Data, 40 + static_cast<size_t>(i));
  ECRINN = static_cast<int64_t>(inn);
  INN = IntToINN(ECRINN);

  // Zeroed first so that a model without this pair doesn't keep the raw values of an earlier
  // answer.
  FFMFlagsEx = 0;
  FFMMode = 0;
  // Offset of the next optional pair. Their order is fixed: extended flags and mode, high serial
  // part, SKNO status. With all three present the serial part is at 48 and the SKNO status at 50;
  // without the first pair they move to 46 and 48.
  size_t n = 46;
  if (vazuRovo) {
    SetFMFlagsEx(At(Data, 46));
    FFMMode = At(Data, 47);
    n = 48;
  }
  uint16_t serialHigh = 0;
  if (longSerial) {
    serialHigh = static_cast<uint16_t>(LittleEndian(Data, n, 2));
    n += 2;
  }
  if (skno) SKNOStatus = static_cast<int32_t>(LittleEndian(Data, n, 2));

  SerialNumber.clear();
  // All bits set means that no serial number is stored, which leaves the text empty. Otherwise it
  // has at least eight digits: 1234 becomes 00001234.
  if (ECRSerial != 0xFFFFFFFFu) SerialNumber = fmt::format("{:08d}", ECRSerial);
  // Keeps the last six digits, so 00123456 becomes 123456. A long serial number, handled next,
  // replaces this text.
  if (m.GetCapFN() && SerialNumber.size() > 6)
    SerialNumber = SerialNumber.substr(SerialNumber.size() - 6);
  if (longSerial) {
    // Both parts must have all bits set for the long number to count as absent; one of them alone
    // isn't enough.
    if (serialHigh == 0xFFFF && ECRSerial == 0xFFFFFFFFu) {
      SerialNumber.clear();
    } else {
      std::string digits = fmt::format("{}{}", serialHigh, ECRSerial);
      // At most 15 digits: the sum stays far inside 64 bits.
      int64_t parsed = 0;
      for (char c : digits) parsed = parsed * 10 + (c - '0');
      int32_t value = parsed <= INT32_MAX ? static_cast<int32_t>(parsed) : 0;
      // The inner braces take their width from the model: 123 with a digit count of 10 is written
      // 0000000123.
      SerialNumber = fmt::format("{:0{}d}", value, m.GetLongSerialDigitCount());
    }
  }
  FRegisterSerialNumber = SerialNumber;
}

// --- Members ---

int32_t TFiscalPrinter::GetShortECRStatus() {
  try {
    // The password is fetched inside the try as well, so an exception from building the command
    // becomes a result code just like one from Send. The other command members here follow the
    // same pattern.
    return Send(std::string("\x10", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetECRStatus() {
  try {
    return Send(std::string("\x11", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetDeviceMetrics() {
  try {
    // Sends the bare command code, without the password that the status requests carry.
    return Send(std::string("\xFC", 1));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::DampRequest() {
  try {
    return Send(std::string("\x01", 1) + FPassw() + static_cast<char>(GetDeviceCode()));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetData() {
  try {
    return Send(std::string("\x02", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::InterruptDataStream() {
  try {
    return Send(std::string("\x03", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::FiscalizationWithLongRNM() {
  try {
    int64_t rnm = GetRNM();
    // The limit is fourteen nines, which fits the seven bytes written below.
    if (rnm < 0 || rnm > 99999999999999) InvalidProp("RNM");
    std::string command = std::string("\x0D", 1) + FPassw() + Int64ToECRS(NewPasswordTI, 4) +
                          Int64ToECRS(rnm, 7) + GetINN();
    return Send(command);
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::SetLongSerialNumber() {
  try {
    return Send(std::string("\x0E", 1) + FPassw() + Int64ToECRS(GetSerialNumber(), 7));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetLongSerialNumberAndLongRNM() {
  try {
    return Send(std::string("\x0F", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::Beep() {
  try {
    return Send(std::string("\x13", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::SetExchangeParam() {
  bool savedSuspended = Get_OFDExchangeSuspended();
  Set_OFDExchangeSuspended(true);
  struct TRestore {
    TFiscalPrinter& P;
    bool Value;
    // Puts back the earlier value and not simply false, so a caller that had already suspended the
    // exchange keeps it suspended. As a destructor it runs on every return, including the one
    // after an exception, once the answer has been handled.
    ~TRestore() { P.Set_OFDExchangeSuspended(Value); }
  } restore{*this, savedSuspended};
  try {
    int32_t t = Get_Timeout();
    if (t < 1000) InvalidProp("Timeout");
    uint8_t b = TimeoutToByte(static_cast<uint32_t>(t));
    // The byte can't express every timeout, so the property is set to the value it really encodes.
    // This happens before sending and stays in place even if the command fails.
    Set_Timeout(static_cast<int32_t>(ByteToTimeout(b)));
    uint8_t speed = 0;
    uint8_t timeout = 0;
    // For port 128 the speed byte carries the encoded TCP port and the timeout byte is zero; for
    // other ports they hold the baud rate code and the timeout byte.
    if (PortNumber == 128) {
      speed = EncodeTCPPort(static_cast<uint16_t>(Get_TCPPort()));
      timeout = 0;
    } else {
      speed = static_cast<uint8_t>(Get_BaudRate());
      timeout = b;
    }
    std::string command = std::string("\x14", 1) + FPassw() + static_cast<char>(PortNumber & 0xFF) +
                          static_cast<char>(speed) + static_cast<char>(timeout);
    return Send(command);
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetExchangeParam() {
  try {
    // Asks about the port in PortNumber, which Decode11 overwrites with the port from a full
    // status answer. Set it again after such an answer if another port is meant.
    return Send(std::string("\x15", 1) + FPassw() + static_cast<char>(PortNumber & 0xFF));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::ResetSettings() {
  try {
    return Send(std::string("\x16", 1));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::Test() {
  try {
    return Send(std::string("\x19", 1) + FPassw() + static_cast<char>(GetRunningPeriod()));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetCashReg() {
  try {
    return Send(std::string("\x1A", 1) + FPassw() + static_cast<char>(GetRegisterNumber()));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetCashRegEx() {
  try {
    // Same command code as GetCashReg, but the register number takes two bytes instead of one, so
    // the two requests differ in length.
    return Send(std::string("\x1A", 1) + FPassw() + Int64ToECRS(GetRegisterNumberEx(), 2));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetOperationReg() {
  try {
    return Send(std::string("\x1B", 1) + FPassw() + static_cast<char>(GetRegisterNumber()));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetWareBaseCashRegs() {
  try {
    // The command code itself is two bytes here, FFh 1Ah, so the string length given is 2.
    return Send(std::string("\xFF\x1A", 2) + FPassw() + Int64ToECRS(GetWareCode(), 2));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}
