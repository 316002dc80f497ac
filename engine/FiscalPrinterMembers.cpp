// Command time-outs, saved state, settings defaults and the small members of
// the engine.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine/AnswerFields.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "engine/OFDClient.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/Translation.h"
#include "foundation/VersionInfo.h"
#include "foundation/untUtil.h"

namespace {
// Defaults the implementer chooses. Both stay on this computer until the user
// sets the device's and the OFD's addresses, so a default never sends device
// commands or fiscal data to some other host of the network by accident.
constexpr const char* kDefaultIPAddress = "127.0.0.1";
constexpr const char* kDefaultOFDServer = "127.0.0.1";
}  // namespace

// --- Command time-outs ---

int32_t TFiscalPrinter::GetCmdTimeout(uint16_t Code) {
  // UseCommandTimeout comes before any lookup, so one value then serves every code passed in.
  // FCommandTimeout is shared with the table members below: GetCommandParams overwrites it with
  // the time-out of the row it reads.
  if (UseCommandTimeout) return FCommandTimeout;
  TPrinterCommands& commands = GetCommands();
  if (FUModel == 0 || commands.TimeoutsUsing == 1) {
    // A code that has no row in the table is not an error; it falls through to GetCommandTimeout
    // below.
    if (TPrinterCommand* item = commands.ItemByCode(Code)) return item->Timeout;
  }
  return GetCommandTimeout(Code);
}

int32_t TFiscalPrinter::CommandCount() {
  return GetCommands().Count();
}

int32_t TFiscalPrinter::GetCommandParams() {
  // CommandIndex counts from 0, so with 10 rows 0 to 9 pass and 10 is refused. The test must stay
  // ahead of Items, and on refusal the four output fields keep their earlier values.
  if (CommandIndex < 0 || CommandIndex >= CommandCount()) return InvalidParam("CommandIndex");
  TPrinterCommand* item = GetCommands().Items(CommandIndex);
  FCommandCode = item->Code;
  FCommandName = item->Name;
  FCommandTimeout = item->Timeout;
  FCommandDefTimeout = item->DefTimeout;
  return ClearResult();
}

int32_t TFiscalPrinter::SetCommandParams() {
  if (CommandIndex < 0 || CommandIndex >= CommandCount()) return InvalidParam("CommandIndex");
  // Only Timeout is written back; the row's code, name and DefTimeout stay as they are. The change
  // lives in the table in memory until SaveCommandParams writes it to a file.
  GetCommands().Items(CommandIndex)->Timeout = FCommandTimeout;
  return ClearResult();
}

int32_t TFiscalPrinter::SetAllCommandsParams() {
  GetCommands().SetTimeout(FCommandTimeout);
  return ClearResult();
}

int32_t TFiscalPrinter::SetDefCommandsParams() {
  GetCommands().SetDefTimeout();
  return ClearResult();
}

// CommandsFileName is set ahead of the load, so when reading the file fails SaveCommandParams
// still has the name to write to.
int32_t TFiscalPrinter::LoadCommandParams() {
  try {
    // Read from a data folder where its file may be taken, else beside the
    // library; saved only to this process's settings folder.
    CommandsFileName = GetTimeoutsFileName();
    GetCommands().LoadFromFile(GetTimeoutsLoadFileName());
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::SaveCommandParams() {
  try {
    GetCommands().SaveToFile(CommandsFileName);
  } catch (const std::exception& e) {
    GetLogger().Debug(std::string("SaveCommandParams ") + e.what());
    return HandleException(std::current_exception());
  }
  return ClearResult();
}

int32_t TFiscalPrinter::GetTimeoutsUsing() {
  return GetCommands().TimeoutsUsing;
}

// A value of 1 makes GetCmdTimeout look in the table whatever FUModel holds; with another value
// the table is consulted only while FUModel is 0.
void TFiscalPrinter::SetTimeoutsUsing(int32_t Value) {
  GetCommands().TimeoutsUsing = Value;
}

// --- Slip intervals, saved state and other members ---

std::string TFiscalPrinter::GetSlipStringIntervals() {
  // The length is passed explicitly because an interval of 0 is a zero byte, which would otherwise
  // end the string early.
  return std::string(reinterpret_cast<const char*>(Intervals.data()), Intervals.size());
}

void TFiscalPrinter::SetSlipStringIntervals(const std::string& Value) {
  // The shorter length wins: a value of three characters changes at most entries 0 to 2 and leaves
  // the rest as they were, and characters beyond the array are dropped.
  size_t n = std::min(Value.size(), Intervals.size());
  for (size_t i = 0; i < n; ++i) Intervals[i] = static_cast<uint8_t>(Value[i]);
}

TDateTime TFiscalPrinter::Get_IBMSessionDateTime() {
  return ECRDateTimeToDateTime(FIBMSessionDate);
}

int32_t TFiscalPrinter::SaveState() {
  // One state is kept, not a stack, so a second SaveState replaces the first. Plugin hooks use
  // snapshots of their own (HookSnapshot) and leave FState alone.
  FState->Assign(*this);
  return 0;
}

int32_t TFiscalPrinter::RestoreState() {
  Assign(*FState);
  return 0;
}

bool TFiscalPrinter::GetPortLocked() {
  // Send holds the same lock for a whole command with its retries, so this call can wait that long
  // when another thread is talking to the device.
  TCriticalSection::Guard guard(FLock);
  return GetDriver()->GetPortLocked();
}

bool TFiscalPrinter::Get_LogOn() {
  return Logger()->GetEnabled();
}

void TFiscalPrinter::Set_LogOn(bool Value) {
  Logger()->SetEnabled(Value);
}

// Modes 0 and 1 force the answer, 2 follows LineSwapBytes, and any other value asks the printer
// model. SetDefParams sets 3, so by default the model decides.
bool TFiscalPrinter::IsSwapBytes() {
  switch (SwapBytesMode) {
    case 0:
      return true;
    case 1:
      return false;
    case 2:
      return LineSwapBytes;
    default:
      return GetPrinterModel().GetSwapLineBytes();
  }
}

int32_t TFiscalPrinter::GetIBMStatus() {
  try {
    // A command is a plain string: the code byte, then the password. Send returns 0 on success, a
    // positive code for an error the device reported, and otherwise a driver error; the answer is
    // decoded before it returns.
    return Send(std::string("\xD0", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetShortIBMStatus() {
  try {
    return Send(std::string("\xD1", 1) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::GetFontMetrics() {
  try {
    // The font type travels as one byte, so only its low 8 bits are sent. Code 26h is on the list
    // of IsRepeatableCommand, so a driver error makes DoSend try again.
    return Send(std::string("\x26", 1) + FPassw() + static_cast<char>(GetFontType()));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

// --- Small device members ---

int32_t TFiscalPrinter::GetECRParams() {
  try {
    if (OperationType != 1 && OperationType != 16) InvalidProp("OperationType");
    std::string command = std::string("\xF7", 1) + static_cast<char>(OperationType);
    if (OperationType == 16) {
      command += static_cast<char>(RequestType);
      switch (RequestType) {
        case 0:
          command += static_cast<char>(LineNumber);
          // ReadTimeout is cut to one byte: 255 goes out whole, while 300 would be sent as 44.
          command += static_cast<char>(ReadTimeout);
          command += LineData;
          break;
        case 1:
          command += LineData;
          break;
        case 2:
          command += static_cast<char>(FirstLineNumber);
          command += static_cast<char>(LastLineNumber);
          break;
        case 3:
          command += static_cast<char>(LineNumber);
          command += static_cast<char>(ReadTimeout);
          break;
        default:
          // Other request types go out with no further fields, as three bytes in all.
          break;
      }
    }
    return Send(command);
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::JournalOperation() {
  try {
    if (OperationType != 0 && OperationType != 1) InvalidProp("OperationType");
    return Send(std::string("\xDF", 1) + FPassw() + static_cast<char>(OperationType));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::FNGetImplementation() {
  try {
    // With a two-byte code the answer is laid out one byte further on: DecodeOutput takes the
    // error from its third byte and the payload after that. A bare two-byte answer starting with
    // FFh is read as a refusal.
    return Send(std::string("\xFF\x74", 2) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::FNGetDocumentSize() {
  try {
    return Send(std::string("\xFF\x75", 2) + FPassw());
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::FNGetOSUSupportStatus() {
  try {
    // 15 is the 0Fh in the second byte of the command; the two must agree. It is set before Send
    // because the answer is decoded inside that call.
    FECode = 15;
    // The explicit length of 6 keeps the three zero bytes at the end; without it the string would
    // stop after FE 0F 02.
    return Send(std::string("\xFE\x0F\x02\x00\x00\x00", 6));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::SetFWUpdater(int32_t Kind) {
  // A running update stays the one in use, so that commands keep being
  // refused until it ends.
  if (FFwupdater == nullptr || !FFwupdater->GetStarted()) FFwupdater = UpdaterOf(Kind);
  // The result is cleared whether or not Kind was taken up, so success does not tell the caller
  // that the updater changed.
  return ClearResult();
}

int32_t TFiscalPrinter::PluginsUpdateSettings() {
  try {
    ClearResult();
    GetPlugins().LoadParams();
    return 0;
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

std::string TFiscalPrinter::GetDriverBitVersion() {
  return BitVersionStr();
}

std::string TFiscalPrinter::GetDriverDescription() {
  // An ordered_json keeps the keys in the order they are added here; the plain json type would
  // sort them by name.
  nlohmann::ordered_json json;
  json["description"] = "Korvath Ostvel";
  json["version"] = ModuleVersion().ToString();
  json["bit_depth"] = GetDriverBitVersion();
  return json.dump();
}

// TLVData and TagValueBin carry bytes one character each through the ANSI
// code page, as the FN answers fill them.
std::string TFiscalPrinter::Get_TLVDataHex() {
  // Set_TLVDataHex must use the same code page as this conversion, or bytes would change on a
  // round trip.
  return StrToHex(UnicodeToAnsi(TLVData, CP_ACP));
}

// Pairs of digits or a lone digit before a blank, up to the first group that
// is not hexadecimal, as TagValueBinHex reads them.
void TFiscalPrinter::Set_TLVDataHex(const std::string& Value) {
  TLVData = AnsiToUnicode(HexToStr(Value), CP_ACP);
}

// Accepts one optional sign and decimal digits only. An empty text, a lone sign or a value outside
// 64 bits ends in EConvertError.
int64_t TFiscalPrinter::StrToInteger64(const std::string& Text, const std::string& Name) {
  if (Text.empty()) throw EConvertError("Incorrect" + Name + "value");
  size_t i = (Text[0] == '-' || Text[0] == '+') ? 1 : 0;
  if (i >= Text.size()) throw EConvertError("Incorrect" + Name + "value");
  // The digits are checked here because stoll alone would skip leading blanks and stop at the
  // first other character, reading "12abc" as 12.
  for (size_t k = i; k < Text.size(); ++k)
    if (Text[k] < '0' || Text[k] > '9') throw EConvertError("Incorrect" + Name + "value");
  try {
    return std::stoll(Text);
  } catch (const std::exception&) {
    // A text of digits can still be too large: 9223372036854775808 is one past the maximum, and
    // stoll's out-of-range error is turned into the same EConvertError.
    throw EConvertError("Incorrect" + Name + "value");
  }
}

bool TFiscalPrinter::NameLostOnDevice(const std::string& Name) {
  // Cut to ItemNameLength as the item commands cut it.
  std::string name = Name;
  if (ItemNameLength > 0) name = velkor::FirstChars(name, static_cast<size_t>(ItemNameLength));
  // A name counts as lost when it has text but no bytes remain after conversion for the device. An
  // empty name is not lost, since there was nothing to lose.
  return !name.empty() && velkor::answer::AnsiBytes(StrToDevice(name)).empty();
}

void TFiscalPrinter::CheckItemName() {
  GetPrintString();
  if (NameLostOnDevice(StringForPrinting)) InvalidProp("StringForPrinting");
}

// Callers get no exception for a text that is not a number. The text is stored either way; on
// success TagValueBin receives the number as 8 bytes, on failure it keeps its old content.
void TFiscalPrinter::Set_TagValueVLN(const std::string& Value) {
  FTagValueVLN = Value;
  try {
    int64_t v = StrToInteger64(Value, "TagValueVLN");
    const std::string bin = Int64ToECRS(v, 8);
    TagValueBin = AnsiToUnicode(bin, CP_ACP);
    // Forgets a failure noted by an earlier assignment, now that TagValueBin matches the text.
    FUnreadTagValueProp.clear();
    GetLogger().Debug("TagValueBin: " + StrToHex(bin));
  } catch (const std::exception&) {
    GetLogger().Debug("Incorrect TagValueVLN value");
    FUnreadTagValueProp = "TagValueVLN";
    // Keeps TagValueBin as it stood at the failed assignment, alongside the name of the property
    // that could not be read.
    FUnreadTagValueBin = TagValueBin;
  }
}

std::string TFiscalPrinter::Translate(const std::string& Text) {
  GetLogger().Debug("Translate " + Text);
  if (!TranslationEnabled) return Text;
  std::string result = FTranslation->Translate(Text);
  GetLogger().Debug("Translated " + result);
  return result;
}

// --- Settings defaults ---

void TFiscalPrinter::SetDefParams() {
  // The cash control object may not exist, so its defaults are set only when it does.
  if (FCashControl) FCashControl->SetDefParams();
  TLogFile* log = Logger();
  log->SetFileName(GetDefaultLogFileName());
  // Logging comes back on here even if Set_LogOn had turned it off.
  log->SetEnabled(true);
  log->SetMaxFileSize(kDefaultLogMaxFileSize);
  log->SetMaxFileCount(kDefaultLogMaxFileCount);
  Set_BaudRate(1);
  Set_ComNumber(1);
  Set_Timeout(3000);
  Set_PlainTransferMode(0);
  Set_TLSMode(0);
  ConnectionTimeout = 0;
  Set_TCPConnectionTimeout(10000);
  Set_SyncTimeout(0);
  Set_ComputerName(GetCompName());
  Set_TCPPort(7778);
  Set_IPAddress(kDefaultIPAddress);
  Set_UseIPAddress(true);
  ConnectionType = 0;
  CardPayType = 2;
  CardPayEnabled = false;
  SaleError = false;
  MobilePayEnabled = false;
  PayDepartment = 15;
  ParamsPageIndex = 0;
  RealPayDepartment = 1;
  WaitForPrintingDelay = 300;
  Set_BufferingType(0);
  // This counts all attempts, not extra ones: DoSend sends a repeatable command at most three
  // times and stops at the first result that is not negative.
  Set_CommandRetryCount(3);
  FeedAfterCut = false;
  FeedBeforeCut = false;
  FeedLineCount = 3;
  FeedLineCountBeforeCut = 6;
  StatusCommand = 0;
  Set_MaxAnsCount(4);
  CodePage = 1;
  PrintJournalBeforeZReport = false;
  TranslationEnabled = false;
  ModelIndex = 0;
  Set_AdjustRITimeout(false);
  Set_ReconnectPort(false);
  Set_DoNotSendENQ(false);
  Set_MaxENQCount(4);
  SwapBytesMode = 3;
  AutoSensorValues = true;
  AutoStartSearch = false;
  SearchTimeout = 200;
  Set_MaxCmdCount(5);
  // After most device errors DoSend then sends command 6Bh for the device's own error text,
  // provided the model supports it.
  RequestErrorDescription = true;
  OFDEnabled = VARIANT_FALSE;
  OFDPollPeriod = kDefaultOFDPollPeriod;
  OFDPort = 19082;
  OFDServer = kDefaultOFDServer;
  AutoOpenSession = true;
  FICSEnabled = false;
  FICSPollPeriod = 60;
  OFDReadTimeout = 10000;
  AuthKeyStorageType = 0;
  // Zero means no limit: NameLostOnDevice cuts a name only when this is above 0.
  ItemNameLength = 0;
  FWUpdateFFDParams = 2;
  FWUpdateFFDWaitInterval = 3;
  FWUpdateSearchTimeout = 30000;
  FWUpdDelayAfterReboot = 15000;
  FWUpdDelayBeforeSearch = 30000;
  FWUpdDelayBeforeWrite = 3000;
  FWUpdWriteTimeout = 20000;
  FWUpdPrintStatus = true;
  TessalCashRegisterCode.clear();
  CorrectDateTimeOnOpenSession = false;
  DisconnectOnIdle = false;
  DisconnectOnIdleTimeout = 2000;
  TimeZoneAutoSetup = 1;
  TimeZoneAutoSetupValue = -1;
  UpdateFirmwareSuspended = false;
  MCOSUSign = false;
}
