/*
 * Carries the engine's core: the idle timer thread, byte and text conversions for device data,
 * construction and teardown, default property values and the checks applied before a property is
 * narrowed to its wire width. Outgoing values pass through the validating getters or AmountToBin
 * into little-endian bytes, and BinToAmount turns answer bytes back into amounts. Scaling factors
 * and flags are cached and fetched from the device on first need, so a plain conversion may cause
 * an exchange and may throw. ResultCode and ResultCodeDescription are shared by the calls here,
 * and the latest outcome overwrites the earlier one. The timer is started last in the constructor
 * and stopped first in the destructor, because its thread calls into the engine.
 */
#include "engine/FiscalPrinter.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/Code128.h"
#include "engine/Command.h"
#include "engine/CommandSender.h"
#include "engine/PrinterDevice.h"
#include "fiscal/TLVTag.h"
#include "fiscal/TagNodes.h"
#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/Translation.h"
#include "foundation/VersionInfo.h"
#include "foundation/untUtil.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "services/base/SbpClient.h"

// The factory system-administrator password of the devices.
static constexpr int32_t kDefaultSysAdminPassword = VELKOR_DEFAULT_SYS_PASSWORD;

// --- Idle timer ---

TDisconnectTimer::TDisconnectTimer(THandler Handler) : FHandler(std::move(Handler)) {
  // Started in the constructor's body, when the members are already initialised, since Run reads
  // them at once.
  FThread = std::thread([this] { Run(); });
}

TDisconnectTimer::~TDisconnectTimer() {
  {
    // FStop changes under the lock so that Run either sees it before it waits or is already
    // waiting when the notification comes; otherwise the wake-up could be lost and join would
    // hang.
    std::lock_guard<std::mutex> lock(FWaitLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TDisconnectTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  FWake.notify_all();
}

// A timed wait already in progress keeps its old deadline, because its predicate looks at FStop
// alone; the new interval counts from the next pass of Run.
void TDisconnectTimer::SetInterval(uint32_t Value) {
  FInterval = Value;
  FWake.notify_all();
}

// Holds FWaitLock except while the handler runs. A disabled timer sleeps without a timeout; an
// enabled one waits one interval, calls the handler and starts over, so the handler's own running
// time is added to the period.
void TDisconnectTimer::Run() {
  std::unique_lock<std::mutex> lock(FWaitLock);
  while (!FStop) {
    if (!FEnabled) {
      FWake.wait(lock, [this] { return FStop || FEnabled.load(); });
      continue;
    }
    auto interval = std::chrono::milliseconds(FInterval.load());
    // The result is true only when FStop is set; a plain timeout gives false and goes on to the
    // handler.
    if (FWake.wait_for(lock, interval, [this] { return FStop; })) break;
    // The timer may have been disabled during the wait, in which case this tick is dropped.
    if (!FEnabled) continue;
    // The handler runs without the timer's own lock, so that it may change
    // the timer.
    lock.unlock();
    // An exception leaving a thread's function would terminate the process, so one from the
    // handler is swallowed and the timer keeps ticking.
    try {
      if (FHandler) FHandler();
    } catch (...) {
    }
    lock.lock();
  }
}

uint32_t GetTickCount() {
  using namespace std::chrono;
  // The steady clock is not moved by changes of the system time. Cut to 32 bits, the count wraps
  // after about 49.7 days, so compare two readings by unsigned subtraction, which stays right
  // across one wrap.
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(ms);
}

// --- Value functions ---

void CheckMinLength(const std::string& Data, size_t MinLength) {
  if (Data.size() < MinLength) RaiseError(E_ANSWERLENGTH, GetRes(SInvalidAnswerLength));
}

void CheckIntProp(int64_t Value, int64_t Min, int64_t Max, const std::string& PropName) {
  if (Value < Min || Value > Max) InvalidProp(PropName);
}

// Low byte first: 1000 in 2 bytes gives E8 03. Higher bytes are dropped without an error, so 256
// in 1 byte gives 00 and the caller must check the range. A Count above 8 yields just 8 bytes,
// below 1 an empty string.
std::string Int64ToECRS(int64_t Value, int Count) {
  if (Count < 1) return {};
  if (Count > 8) Count = 8;
  // Two's complement in Count bytes is the low Count bytes of the 64-bit one.
  uint64_t v = static_cast<uint64_t>(Value);
  std::string result;
  for (int i = 0; i < Count; ++i) {
    result += static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return result;
}

// Seven bytes 01 to 07 become "01 | 02 | 03 | 04 | 05 06 | 07": bars after the first four bytes
// and before the last one.
std::string AnswerToHex(const std::string& Data) {
  const size_t n = Data.size();
  if (n == 0) return {};
  size_t h = 4;
  // A third byte of 0xFF makes the separated head one byte longer, matching the two-byte codes
  // that GetCommandCode recognises by the same first byte.
  if (n > 2 && static_cast<uint8_t>(Data[2]) == 0xFF) h = 5;
  // " | " after each of the first h bytes and before the last one, " "
  // elsewhere. Made for every answer: written in place.
  auto wide = [&](size_t After) { return After <= h || After == n - 1; };
  const size_t wideCount = std::min(h, n - 1) + (n - 1 > h ? 1 : 0);
  // The exact length is computed beforehand: two digits per byte, one blank per gap and two more
  // characters per wide gap. For seven bytes that is 14 + 6 + 10 = 30. wideCount must agree with
  // the wide lambda, or the writes below would run past the buffer or leave blanks at its end.
  std::string result(2 * n + (n - 1) + 2 * wideCount, ' ');
  char* out = result.data();
  for (size_t i = 1; i <= n; ++i) {
    const char* pair = HexPair(static_cast<uint8_t>(Data[i - 1]));
    out[0] = pair[0];
    out[1] = pair[1];
    out += 2;
    if (i == n) break;
    if (wide(i)) {
      out[1] = '|';
      out += 3;
    } else {
      out += 1;
    }
  }
  return result;
}

// False only if the low Count bytes are all 0xFF. So 0xFFFF is invalid in 2 bytes but valid in 4,
// where the upper two bytes are zero.
bool IsValidValue(int64_t Value, int Count) {
  if (Count < 1) return true;
  if (Count > 8) Count = 8;
  uint64_t v = static_cast<uint64_t>(Value);
  for (int i = 0; i < Count; ++i) {
    if ((v & 0xFF) != 0xFF) return true;
    v >>= 8;
  }
  return false;
}

std::string MakeFiscalQR(TDateTime Date, Currency Summ, const std::string& FNNumber,
                         const std::string& DocumentNumber, const std::string& FiscalSign,
                         int OperationType) {
  // Seconds are decoded but left out of the text: 5 March 2024, 14:07:30 with a sum of 123.50
  // begins "t=20240305T1407&s=123.50".
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  DecodeDate(Date, year, month, day);
  DecodeTime(Date, hour, min, sec, msec);
  // fmt never follows the process locale: the decimal separator is a point.
  return fmt::format("t={:04d}{:02d}{:02d}T{:02d}{:02d}&s={:.2f}&fn={}&i={}&fp={}&n={}", year,
                     month, day, hour, min, static_cast<double>(Summ) / kCurrencyScale, FNNumber,
                     DocumentNumber, FiscalSign, OperationType);
}

// The bytes FF 65 give 0xFF65, while any other first byte is the code by itself. A lone FF gives
// 0x00FF and empty data gives 0.
uint16_t GetCommandCode(const std::string& Data) {
  if (Data.empty()) return 0;
  uint8_t first = static_cast<uint8_t>(Data[0]);
  if (first == 0xFF && Data.size() >= 2)
    return static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(Data[1]));
  return first;
}

// --- Construction ---

TFiscalPrinter::TFiscalPrinter(IVelkor49* AVelkor49) {
  FState = std::make_unique<TDriverState>();
  FConnectionParams = std::make_unique<TConnectionParams>();
  FTranslation = std::make_unique<TTranslation>();
  FPrinterModel = std::make_unique<TPrinterModel>();
  EnablePlugins(true);
  FVelkor49 = AVelkor49;
  FProps = std::make_unique<TDispItems>();
  FMethods = std::make_unique<TDispItems>();
  FTags = std::make_unique<TTLVTags>();
  FTags->CreateTags();
  FSTLVTag = std::make_unique<TTagNode>();
  FSTLVStarted = false;
  // InitializeProps writes through FConnectionParams, so that part has to exist by now.
  InitializeProps();
  LoadCommandParams();
  SetDefParams();
  // The sender is built on a reference to this engine and is shared with FPrinterDevice.
  FCommandSender = std::make_shared<TCommandSender>(*this);
  FPrinterDevice = std::make_unique<TPrinterDevice>(FCommandSender);
  FOFDThreadProc = [this](TNotifyThread& Thread) { OFDThreadProc(Thread); };
  FTessalClient = std::make_shared<TTessalClient>();
  // The factory is read once, here: registering one later affects only engines created afterwards.
  // Without a factory the three updaters stay empty and UpdateFirmware ends in NotSupported.
  if (TFWUpdaterFactory factory = GetFWUpdaterFactory()) {
    FUpdaterDFU = factory(TFWUpdateMethod::DFU);
    FUpdaterXModem = factory(TFWUpdateMethod::XModem);
    FUpdaterSDCard = factory(TFWUpdateMethod::SDCard);
    for (IFWUpdater* updater : {FUpdaterDFU.get(), FUpdaterXModem.get(), FUpdaterSDCard.get()})
      if (updater != nullptr)
        updater->SetOnFinished([this](IFWUpdater& Sender) { OnDFUUpdateFinished(Sender); });
  }
  FFwupdater = FUpdaterDFU.get();
  FOFDStarted = false;
  AuthKey.clear();
  // Made after the other parts because the timer's thread may call OnDisconnectTimer as soon as it
  // is enabled, and the handler must find a complete engine.
  FDisconnectTimer = std::make_unique<TDisconnectTimer>([this] { OnDisconnectTimer(); });
  FDisconnectTimer->SetInterval(1000);
  FDisconnectTimer->SetEnabled(true);
  GetLogger().Debug("Create");
}

TFiscalPrinter::~TFiscalPrinter() {
  // The timer goes first: its thread may be about to call into the engine.
  if (FDisconnectTimer) FDisconnectTimer->SetEnabled(false);
  // Destroying the timer joins its thread, so from here on no tick can reach the members released
  // below.
  FDisconnectTimer.reset();
  // A running update ends before the parts its finish notification touches.
  FFwupdater = nullptr;
  FUpdaterDFU.reset();
  FUpdaterXModem.reset();
  FUpdaterSDCard.reset();
  // An exception leaving a destructor would terminate the process, so a failed disconnect is
  // ignored and the teardown goes on.
  try {
    Disconnect();
  } catch (...) {
  }
  FDriver.reset();
  OFDStopPoll();
  FPlugins.reset();
  FPrinterDevice.reset();
  FCommandSender.reset();
}

void TFiscalPrinter::InitializeProps() {
  TVersionInfo version = ModuleVersion();
  // The major and the minor number, each whole: callers compare them as such.
  FFileVersionMS = version.MajorVersion;
  FFileVersionLS = version.MinorVersion;
  FDriverMajorVersion = version.MajorVersion;
  FDriverMinorVersion = version.MinorVersion;
  FDriverRelease = version.ProductRelease;
  FDriverBuild = version.ProductBuild;
  FDriverVersion = version.ToString();
  FConnectionParams->ProtocolType = 0;
  FCurrentProtocolType = 0;
  StringQuantity = 12;
  FTypeOfLastEntryFM = true;
  FTypeOfLastEntryFMEx = 1;
  FFirstSessionDay = 1;
  FFirstSessionMonth = 10;
  FFirstSessionYear = 1;
  FLastSessionDay = 1;
  FLastSessionMonth = 10;
  FLastSessionYear = 10;
  FirstSessionNumber = 1;
  LastSessionNumber = 1;
  ReportType = true;
  TypeOfSumOfEntriesFM = true;
  DeviceCode = 6;
  FirstLineNumber = 1;
  LastLineNumber = 1;
  FEKLZNumber.clear();
  FLastKPKDay = 1;
  FLastKPKMonth = 10;
  FLastKPKYear = 1;
  LockTimeout = 10000;
  DocumentNumber = 0;
  SessionNumber = 0;
  EscapeIP = "127.0.0.1";
  EscapePort = 1000;
  EscapeTimeout = 1000;
  // The system-administrator password and the current password start from the same factory value.
  SysAdminPassword = kDefaultSysAdminPassword;
  FPassword = kDefaultSysAdminPassword;
  Set_SlipStringInterval(24);
  INN = "0";
  BarCode = "0";
  FFMSoftVersion = "0.0";
  FECRSoftVersion = "0.0";
  SerialNumber.clear();
  UseReceiptRibbon = true;
  UseJournalRibbon = true;
  UseSlipCheck = false;
  IntervalValue = 24;
  IntervalNumber = 1;
  RunningPeriod = 1;
  TableNumber = 1;
  RowNumber = 1;
  FieldNumber = 1;
  FLogicalNumber = 1;
  SetFMFlags(1);
  // Marks the cached flags as unknown, so the first GetFlagsFR asks the device.
  FECRFlagsValid = false;
  SetECRMode(0);
  CenterImage = true;
  PortNumber = 0;
  OFDExchangeSuspended = false;
  AutoOFDExchange = true;
  DelayOnDisconnect = 300;
  FPrintStringWidth = 0;
  FDefaultFont = 0;
  WrapStrings = true;
  RequestDocumentType = 0;
  FCashControlINN.clear();
  // UpdaterOf treats every value other than 1 and 2 as DFU, so 0 selects the DFU updater.
  UpdateFirmwareMethod = 0;
  MeasureUnit = 0;
  DivisionalQuantity = false;
  // UpdateFirmware uses this value only if the device status cannot be read; otherwise it decides
  // by the first letter of FECRSoftVersion.
  FWUpdateSaveTables = true;
  FWUpdateSaveCashCounter = false;
  // A bit mask that UpdateFirmware takes apart: 2 is bit 0x02, so Marking alone is on by default.
  FWUpdateFFDParams = 2;
  FWUpdateFFDWaitInterval = 3;
  MCScannerAutoSendMCStatus = false;
  MCScannerComNumber = 1;
  TessalServerURL.clear();
  TessalUseQRDisplay = 0;
  QRDisplayPortNumber = 1;
  TessalProcessingId = 1;
  CorrectDateTimeOnOpenSession = false;
  ClearResult();
}

// --- Parts made on first use ---

TLogger& TFiscalPrinter::GetLogger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>("TFiscalPrinter");
  return *FLogger;
}

TMutex& TFiscalPrinter::GetMutex() {
  if (!FMutex) FMutex = std::make_unique<TMutex>("FiscalPrinterRegistryLock");
  return *FMutex;
}

TPrinterCommands& TFiscalPrinter::GetCommands() {
  if (!FCommands) FCommands = CreateCommands();
  return *FCommands;
}

// --- Amounts ---

int32_t TFiscalPrinter::GetSummFactor() {
  // Zero means not known yet. GetFlagsFR is called for its effect on PointPosition, not for its
  // result; if it throws, the factor stays 0 and the next call tries again.
  if (FSummFactor == 0) {
    GetFlagsFR();
    FSummFactor = PointPosition ? 100 : 1;
  }
  return FSummFactor;
}

uint16_t TFiscalPrinter::GetFlagsFR() {
  if (FECRFlagsValid) return FECRFlags;
  int32_t code = GetECRStatus();
  // Callers need the flags themselves, so a failed status request becomes an exception carrying
  // the code and text the request left behind.
  if (code != 0) RaiseError(ResultCode, ResultCodeDescription);
  return FECRFlags;
}

int32_t TFiscalPrinter::GetQuantityFactor() {
  if (QuantityFactor == 0) GetModel();
  // Unknown after a disconnect: a quantity sent now would go out as 0, so the
  // device metrics that fix the factor are read first.
  if (QuantityFactor == 0) {
    int32_t code = GetDeviceMetrics();
    if (code != 0) RaiseError(ResultCode, ResultCodeDescription);
  }
  return QuantityFactor;
}

int32_t TFiscalPrinter::GetModel() {
  return 0;
}

int32_t TFiscalPrinter::GetUModelValue() {
  return GetDevicecontext().ModelId;
}

// With a factor of 100, 12.34 becomes 1234 and in 5 bytes D2 04 00 00 00; with a factor of 1 it is
// rounded to 12. The first call may query the device for the factor and so may throw.
std::string TFiscalPrinter::AmountToBin(Currency Value, int Length) {
  double scaled = static_cast<double>(Value) / kCurrencyScale * GetSummFactor();
  return Int64ToECRS(Round2(scaled), Length);
}

// The reverse of AmountToBin: D2 04 00 00 00 with a factor of 100 gives 12.34. Index counts from
// 1. A caught exception is logged and gives 0, so callers cannot tell a failure from a zero
// amount.
Currency TFiscalPrinter::BinToAmount(const std::string& Data, int Index, int Length) {
  try {
    // Index and Length are checked before the cast to size_t, where a negative number would turn
    // into a huge one.
    if (Index < 1 || Length < 1 || Length > 8 ||
        static_cast<size_t>(Index - 1 + Length) > Data.size())
      RaiseError(E_ANSWERLENGTH, GetRes(SInvalidAnswerLength));
    std::string bytes = Data.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(Length));
    // A field filled with 0xFF, which IsValidValue also rejects, counts as 0. It is tested before
    // GetSummFactor, so it costs no exchange with the device.
    if (bytes.find_first_not_of('\xFF') == std::string::npos) return 0;
    uint64_t v = 0;
    // The low byte comes first in the data, so the loop runs from the last byte down.
    for (int i = Length - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
    double value = static_cast<double>(v) / GetSummFactor();
    return DoubleToCurrency(value);
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("BinToAmount, ") + e.what());
    return 0;
  }
}

// --- Results ---

int32_t TFiscalPrinter::ClearResult() {
  // Returns 0 so that a method can finish with "return ClearResult()" and report success in one
  // step.
  ResultCode = 0;
  ResultCodeDescription = GetRes(SNoError);
  return 0;
}

int32_t TFiscalPrinter::InvalidParam(const std::string& Name) {
  // Records the error and returns its code without throwing, for callers that pass result codes
  // on.
  ResultCode = E_INVALIDPARAM;
  ResultCodeDescription = fmt::format("{} {}.", GetRes("Неверное значение свойства"), Name);
  return E_INVALIDPARAM;
}

int32_t TFiscalPrinter::SessionGetEcrStatus() {
  ClearResult();
  return GetECRStatus();
}

void TFiscalPrinter::Check(int32_t Code) {
  // Pairs the code with the current description, so call it right after the operation that
  // produced the code, before anything overwrites the text.
  if (Code != 0) RaiseError(Code, ResultCodeDescription);
}

// --- Validating getters ---

uint8_t TFiscalPrinter::GetTableNumber() {
  // The property is wider than the byte sent. Without the check, narrowing would silently turn 256
  // into 0; the getters below follow the same pattern with their own ranges.
  CheckIntProp(TableNumber, 0, 255, "TableNumber");
  return static_cast<uint8_t>(TableNumber);
}

uint8_t TFiscalPrinter::GetFieldNumber() {
  CheckIntProp(FieldNumber, 0, 255, "FieldNumber");
  return static_cast<uint8_t>(FieldNumber);
}

uint16_t TFiscalPrinter::GetRowNumber() {
  CheckIntProp(RowNumber, 0, 65535, "RowNumber");
  return static_cast<uint16_t>(RowNumber);
}

uint8_t TFiscalPrinter::GetRegisterNumber() {
  CheckIntProp(RegisterNumber, 0, 255, "RegisterNumber");
  return static_cast<uint8_t>(RegisterNumber);
}

// Reads the same RegisterNumber property as GetRegisterNumber, but for commands that carry it in
// two bytes; GetCARegisterNumber allows just 0 to 2.
uint16_t TFiscalPrinter::GetRegisterNumberEx() {
  CheckIntProp(RegisterNumber, 0, 65535, "RegisterNumber");
  return static_cast<uint16_t>(RegisterNumber);
}

uint8_t TFiscalPrinter::GetCARegisterNumber() {
  CheckIntProp(RegisterNumber, 0, 2, "RegisterNumber");
  return static_cast<uint8_t>(RegisterNumber);
}

uint8_t TFiscalPrinter::GetDeviceCode() {
  CheckIntProp(DeviceCode, 0, 255, "DeviceCode");
  return static_cast<uint8_t>(DeviceCode);
}

uint8_t TFiscalPrinter::GetRunningPeriod() {
  CheckIntProp(RunningPeriod, 0, 255, "RunningPeriod");
  return static_cast<uint8_t>(RunningPeriod);
}

uint8_t TFiscalPrinter::GetCheckingType() {
  if (CheckingType >= 5) InvalidProp("CheckingType");
  return CheckingType;
}

uint8_t TFiscalPrinter::GetBanknoteType() {
  CheckIntProp(BanknoteType, 0, 23, "BanknoteType");
  return static_cast<uint8_t>(BanknoteType);
}

// Unlike the getters above, it refuses 0.
uint16_t TFiscalPrinter::GetWareCode() {
  CheckIntProp(WareCode, 1, 9999, "WareCode");
  return WareCode;
}

// A fixed field of 40 bytes: code 42 gives "0042" followed by 36 zero bytes.
std::string TFiscalPrinter::GetWareCodeStr() {
  std::string code = fmt::format("{:04d}", GetWareCode());
  code.resize(40, '\0');
  return code;
}

namespace {
// The whole text as a 64-bit integer (an optional sign, decimal digits).
bool TextToInt64(const std::string& Text, int64_t& Value) {
  if (Text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (Text[0] == '-' || Text[0] == '+') {
    negative = Text[0] == '-';
    i = 1;
  }
  if (i >= Text.size()) return false;
  uint64_t v = 0;
  // The limit applies to the magnitude. A negative number may reach 2^63, one more than a positive
  // one, so the lowest 64-bit integer still parses.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (; i < Text.size(); ++i) {
    char c = Text[i];
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so v itself never overflows. For a positive number with v at
    // 922337203685477580, the digit 7 passes and 8 is refused.
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // Negated while unsigned, because 2^63 has no positive signed counterpart to negate. Value is
  // written only on success.
  Value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// Below 2^48 (281474976710656), so a checked value fits the 6 bytes that GetINN produces.
constexpr int64_t kMaxINN = 99999999999999;  // 10^14 - 1
}  // namespace

int64_t TFiscalPrinter::GetSerialNumber() {
  int64_t value = 0;
  // Empty text does not parse either, so the property is refused until a number has been assigned;
  // a negative number is accepted.
  if (!TextToInt64(SerialNumber, value)) InvalidProp("SerialNumber");
  return value;
}

int64_t TFiscalPrinter::GetRNM() {
  int64_t value = 0;
  if (!TextToInt64(RNM, value)) InvalidProp("RNM");
  return value;
}

std::string TFiscalPrinter::GetINN() {
  int64_t value = 0;
  if (!TextToInt64(INN, value) || value < 0 || value > kMaxINN) InvalidProp("INN");
  return Int64ToECRS(value, 6);
}

// The text form of the same checked property: the first 12 characters, filled with zeros on the
// left, so "123" becomes "000000000123".
std::string TFiscalPrinter::GetINNAsStr() {
  int64_t value = 0;
  if (!TextToInt64(INN, value) || value < 0 || value > kMaxINN) InvalidProp("INN");
  return AddLeadingZeros(INN.substr(0, 12), 12);
}

// Does not raise, unlike GetINN: text that is no number, or a number outside 32 bits such as
// 3000000000, gives 0.
int32_t TFiscalPrinter::GetINNAsInteger() {
  int64_t value = 0;
  if (!TextToInt64(INN, value)) return 0;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

int32_t TFiscalPrinter::GetSerialNumberAsInteger() {
  int64_t value = 0;
  if (!TextToInt64(SerialNumber, value)) return 0;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

// Each option adds its own bit: receipt and journal together give 0x03, and delayed printing on
// top makes it 0x83. Bits 0x10 and 0x20 are never set.
uint8_t TFiscalPrinter::GetTapeType() {
  uint8_t flags = 0;
  if (UseJournalRibbon) flags |= 0x01;
  if (UseReceiptRibbon) flags |= 0x02;
  if (UseSlipDocument) flags |= 0x04;
  if (UseSlipCheck) flags |= 0x08;
  if (CarryStrings) flags |= 0x40;
  if (DelayedPrint) flags |= 0x80;
  return flags;
}

// Short text is filled with zero bytes up to Length characters: "abc" with 40 gets 37 of them.
// Longer text is not cut to Length but to 253 - HeaderLength characters, so 300 characters with a
// header of 3 come back as 250.
std::string TFiscalPrinter::GetStr(const std::string& Text, int Length, int HeaderLength) {
  // Lengths count characters, not bytes.
  size_t count = 0;
  // In UTF-8 the continuation bytes have the form 10xxxxxx; skipping them counts each character
  // once.
  for (unsigned char c : Text)
    if ((c & 0xC0) != 0x80) ++count;
  if (count < static_cast<size_t>(Length < 0 ? 0 : Length))
    return Text + std::string(static_cast<size_t>(Length) - count, '\0');
  size_t limit = static_cast<size_t>(HeaderLength > 253 ? 0 : 253 - HeaderLength);
  size_t seen = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    // Reached only at the first byte of a character, so the cut never splits a multi-byte
    // sequence.
    if (seen == limit) return Text.substr(0, i);
    ++seen;
  }
  return Text;
}

std::string TFiscalPrinter::GetStringForPrinting(int HeaderLength) {
  return GetStr(StringForPrinting, 40, HeaderLength);
}

// --- Member lists ---

void TFiscalPrinter::UpdateAddinLists(IDispatch* Dispatch) {
  // The lists are emptied first, so a null Dispatch or missing type information leaves them empty
  // instead of stale.
  FProps->Clear();
  FMethods->Clear();
  if (Dispatch == nullptr) return;
  ITypeInfo* raw = nullptr;
  if (FAILED(Dispatch->GetTypeInfo(0, 0, &raw)) || raw == nullptr) return;
  // GetTypeInfo hands over a reference of its own; Attach takes it without adding another, and it
  // is released on every way out.
  ComPtr<ITypeInfo> info = ComPtr<ITypeInfo>::Attach(raw);
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || attr == nullptr) return;
  // Copied out because attr must not be read after ReleaseTypeAttr.
  uint16_t count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (uint32_t i = 0; i < count; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(i, &desc)) || desc == nullptr) continue;
    std::string name;
    std::string alias;
    // The documentation string is the member's Russian alias.
    if (SUCCEEDED(info->GetDocumentation(desc->memid, &name, &alias, nullptr, nullptr))) {
      if (desc->invkind == INVOKE_FUNC) {
        TDispItem& item = FMethods->Add();
        item.MemId = desc->memid;
        item.EngName = name;
        item.RusName = alias;
      } else if (desc->invkind == INVOKE_PROPERTYGET) {
        TDispItem& item = FProps->Add();
        item.MemId = desc->memid;
        item.EngName = name;
        item.RusName = alias;
        item.IsReadable = true;
        item.vt = desc->elemdescFunc.tdesc.vt;
      } else {
        // A property setter adds no entry of its own; it marks the getter with the same member id
        // as writable. The getter must therefore have been listed earlier, and a setter without
        // one leaves no trace.
        for (int32_t k = FProps->Count() - 1; k >= 0; --k) {
          if (FProps->Items(k).MemId == desc->memid) {
            FProps->Items(k).IsWritable = true;
            break;
          }
        }
      }
    }
    // Releases the descriptor even if its documentation could not be read.
    info->ReleaseFuncDesc(desc);
  }
}

bool TFiscalPrinter::MethodSupported() {
  // Looks in the list built by UpdateAddinLists, so the answer is false for every name until that
  // has filled it.
  return FMethods->ItemByName(MethodName) != nullptr;
}

bool TFiscalPrinter::PropertySupported() {
  return FProps->ItemByName(PropertyName) != nullptr;
}

// --- Plain properties ---

void TFiscalPrinter::EnablePlugins(bool Value) {
  PluginsEnabled = Value;
}

// Hex pairs, blanks between them allowed; false at the first other character.
bool HexTextToStr(const std::string& Text, std::string& Data) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  size_t i = 0;
  while (i < Text.size()) {
    // Blanks are skipped only where a pair may start: "12 3F" is accepted, while "1 2" fails
    // because the blank stands in place of a second digit.
    if (Text[i] == ' ') {
      ++i;
      continue;
    }
    // A single digit left at the end makes the whole text invalid.
    if (i + 1 >= Text.size()) return false;
    int hi = digit(Text[i]), lo = digit(Text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Data is assigned only after the whole text has been read, so a failure leaves the caller's
  // value alone. Empty text succeeds with empty data.
  Data = out;
  return true;
}

std::string TFiscalPrinter::Get_LineDataHex() {
  return StrToHex(LineData);
}

void TFiscalPrinter::Set_LineDataHex(const std::string& Value) {
  std::string data;
  // Invalid text is logged and LineData keeps its previous contents; nothing is reported to the
  // caller.
  if (HexTextToStr(Value, data))
    LineData = data;
  else
    GetLogger().Error("'" + Value + "' is not a valid hex text");
}

// The barcode's bytes in the ANSI code page, as the device gets them. A write
// keeps the pairs up to the first group that is not hexadecimal.
std::string TFiscalPrinter::Get_BarcodeHex() {
  return StrToHex(UnicodeToAnsi(BarCode, CP_ACP));
}

void TFiscalPrinter::Set_BarcodeHex(const std::string& Value) {
  try {
    // The assignment comes after all conversions, so if one of them throws, the previous barcode
    // stays and the error goes to the log.
    BarCode = AnsiToUnicode(HexToStr(UnicodeToAnsi(Value, CP_ACP)), CP_ACP);
  } catch (const std::exception& E) {
    GetLogger().Error(std::string("Set_BarcodeHex: ") + E.what());
  }
}
