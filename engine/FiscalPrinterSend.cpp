// The one road of every device command: lock, retries, the device's own error
// text, plugin hooks, the identity read, the answer check and the mapping of
// every exception to a result code.

#include <fmt/format.h>

#include <algorithm>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/CommError.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/PasswordMask.h"
#include "foundation/PrinterError.h"
#include "foundation/ResultCodes.h"
#include "link/FrameLog.h"
#include "platform/com/HResult.h"

namespace {

// The device's error text on its own; the code of the request and its error.
constexpr uint16_t kReadErrorText = 0x6B;
constexpr uint8_t kErrPrinting = 0x50;
constexpr uint8_t kErrPower = 0x75;

// The code the answer carries, read as the device writes it: FFh and the
// second byte for the two-byte codes, except the bare two-byte error answer.
uint16_t AnswerCommandCode(const std::string& Answer) {
  uint8_t first = static_cast<uint8_t>(Answer[0]);
  if (first == 0xFF && Answer.size() != 2)
    return static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(Answer[1]));
  return first;
}

}  // namespace

int32_t TFiscalPrinter::Send(const std::string& Data) {
  if (FFwupdater != nullptr && FFwupdater->GetStarted()) {
    ResultCode = E_FIRMWAREUPDATE;
    ResultCodeDescription = GetRes(SFirmwareUpdating);
    return E_FIRMWAREUPDATE;
  }
  int32_t r = 0;
  {
    // The lines of the command go to the log together: before each wait for
    // the device and at the end.
    TLogBatch batch;
    Lock();
    try {
      r = DoSend(Data);
      // Stamped under the lock as well, so that the idle timer, which checks
      // under the lock, never sees the time of a command before this one.
      FDisconnectTimerLastCommandTime = GetTickCount() | 1;
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
  }
  // Starting and stopping the OFD exchange waits for its thread: only after
  // the lock is released.
  if (r == E_NOHARDWARE) {
    StoreFlag(FConnected, false);
    OFDStopPoll();
  } else if (r == 0) {
    StoreFlag(FConnected, true);
    OFDStartPoll();
  }
  // 0 stands for "no command since the idle disconnect".
  FDisconnectTimerLastCommandTime = GetTickCount() | 1;
  if (FDisconnectTimer && !FDisconnectTimer->GetEnabled()) FDisconnectTimer->SetEnabled(true);
  return r;
}

int32_t TFiscalPrinter::DoSend(const std::string& Data) {
  ClearResult();
  uint16_t code = GetCommandCode(Data);
  GetLogger().DebugFmt("CommandCode={:04x}", code);
  int32_t r = 0;
  if (IsRepeatableCommand(code)) {
    // A count below 1 sends once: sending nothing would report success for
    // a command that never reached the device.
    int32_t n = Get_CommandRetryCount();
    if (n < 1) n = 1;
    for (int32_t i = 1; i <= n; ++i) {
      r = SendCommand(Data);
      if (r >= 0) break;
      if (i >= 2) GetLogger().DebugFmt("Повтор команды {}/{}", i, n);
    }
  } else {
    r = SendCommand(Data);
  }
  FECRInputOld = ECRInput;
  FECROutputOld = ECROutput;
  if (r > 0 && r != kErrPrinting && r != kErrPower && code != 0x16 && code != 0xF7 &&
      code != 0xFC && !FReadErrorDescription && FPrinterModel->GetCapErrorDescription() &&
      RequestErrorDescription) {
    int32_t r2 = SendCommand(std::string(1, static_cast<char>(kReadErrorText)));
    if (r2 < 0) ResultCodeDescription = GetRes(SErrorDescriptionFailed);
    ResultCode = r;
  }
  return r;
}

TCommandRec TFiscalPrinter::NewCommandRec(const std::string& Data) {
  TCommandRec command;
  command.Code = GetCommandCode(Data);
  // The name is for the log only.
  if (TLogger::Enabled())
    command.Name = fmt::format("{}: {:02x}h, {}", GetRes("Команда"), command.Code,
                               GetCommandName(command.Code));
  command.Command = Data;
  command.Timeout = GetCmdTimeout(command.Code);
  return command;
}

void TFiscalPrinter::LogCommandName(const TCommandRec& Command) {
  if (!TLogger::Enabled()) return;
  // The three lines in one write.
  const TLogger& logger = GetLogger();
  TLogBlock block;
  block.Add(TLogFile::kInfoTag, logger.Name(), TLogger::Separator());
  block.Add(TLogFile::kDebugTag, logger.Name(), Command.Name);
  block.Add(TLogFile::kInfoTag, logger.Name(), TLogger::Separator());
  Logger()->WriteBlock(block);
}

int32_t TFiscalPrinter::SendAndDecode(TCommandRec& Command) {
  int32_t r = SendCmd(Command);
  if (r != 0) return r;
  if (GetDriver()->IsCommandBuffered()) return ClearResult();
  return DecodeOutput(Command.Command, Command.Answer);
}

int32_t TFiscalPrinter::SendCommand(const std::string& Data) {
  TCommandRec command = NewCommandRec(Data);
  int32_t r = 0;
  try {
    LogCommandName(command);
    BeforeCommand(command.Code);
    OnConnectRoutine(Data);
    r = SendAndDecode(command);
  } catch (...) {
    r = HandleException(std::current_exception());
  }
  if (IsTaxCommand(command.Code)) {
    TLogicDevices& devices = GetDevices();
    if (FPassword != devices.LDTaxPassword || !devices.LDIsEnteredTaxPassword) {
      devices.LDTaxPassword = FPassword;
      devices.LDIsEnteredTaxPassword = true;
    }
  }
  ECRInput.clear();
  ECROutput.clear();
  if (r > 0 && command.Code == kReadErrorText && FPrinterModel->GetCapErrorDescription() &&
      !FReadErrorDescription) {
    // The automatic error-text request failed with a device error: the
    // display keeps the command that failed first.
    ECRInput = FECRInputOld;
    ECROutput = FECROutputOld;
  } else if (TSecretExchange::Active()) {
    // The display of a secret exchange, which the log may show, is masked as
    // its dumps are: the command and the answer, without their framing.
    ECRInput = MaskedHex(command.Command, CommandPasswordMask(command.Command)) + " ";
    ECROutput = MaskedHex(command.Answer, AnswerPasswordMask(command.Command, command.Answer));
  } else {
    ECRInput = StrToHex(command.TxData) + " ";
    ECROutput = AnswerToHex(command.RxData);
  }
  if (command.Code == 0xFE && command.TxData.size() >= 4 &&
      static_cast<uint8_t>(command.TxData[3]) == 0xE9)
    ECRInput = StrToHex(command.TxData.substr(0, 4)) + " ";
  // A device error still proves the link; a driver error (no port, no
  // answer) leaves the object not connected, so that Connect tries again.
  StoreFlag(FConnected, r >= 0);
  WriteLogData(r, command.TxData, command.RxData);
  try {
    AfterCommand(command.Code);
  } catch (...) {
    HandleException(std::current_exception());
  }
  return r;
}

// Framed by the protocol of the connection that carried them.
std::string TFiscalPrinter::ECRInputForLog() const {
  return MaskedSentHex(ECRInput, FCurrentProtocolType, FConnectionParams->PlainTransferMode != 0);
}

std::string TFiscalPrinter::ECROutputForLog() const {
  return MaskedReceivedHex(ECRInput, ECROutput, FCurrentProtocolType,
                           FConnectionParams->PlainTransferMode != 0);
}

int32_t TFiscalPrinter::SimpleSendCommand(const std::string& Data) {
  TCommandRec command = NewCommandRec(Data);
  int32_t r = 0;
  try {
    LogCommandName(command);
    r = SendAndDecode(command);
  } catch (...) {
    r = HandleException(std::current_exception());
  }
  ECRInput = StrToHex(command.TxData) + " ";
  ECROutput = AnswerToHex(command.RxData);
  StoreFlag(FConnected, r >= 0);
  WriteLogData(r, command.TxData, command.RxData);
  return r;
}

int32_t TFiscalPrinter::SendCmd(TCommandRec& Command) {
  try {
    OpenPort();
    GetDriver()->Send(Command);
    return ClearResult();
  } catch (const std::exception& e) {
    int32_t r = HandleException(std::current_exception());
    GetLogger().Error(std::string("Exception:") + e.what());
    if (ConnectionType == 6) {
      GetLogger().Debug("Close socket due exception");
      try {
        ClosePort();
      } catch (...) {
      }
    }
    return r;
  }
}

void TFiscalPrinter::SendCmd2(TCommandRec& Command) {
  // The typed commands of the identity, the time-zone step and the OFD pass
  // share the line with every other exchange: one at a time, and a failed
  // one closes the socket before another thread may open it again.
  TCriticalSection::Guard guard(FLock);
  try {
    OpenPort();
    GetDriver()->Send(Command);
  } catch (...) {
    if (ConnectionType == 6) {
      GetLogger().Debug("Close socket due exception");
      try {
        ClosePort();
      } catch (...) {
      }
    }
    throw;
  }
}

int32_t TFiscalPrinter::DecodeOutput(const std::string& TxData, const std::string& Answer) {
  FRxData = Answer;
  if (TxData.size() >= 2 && static_cast<uint8_t>(TxData[0]) == 0xFE &&
      static_cast<uint8_t>(TxData[1]) == 0xFB)
    return ClearResult();
  CheckMinLength(Answer, 2);
  uint16_t sent = GetCommandCode(TxData);
  uint16_t code = AnswerCommandCode(Answer);
  uint8_t error = 0;
  if (static_cast<uint8_t>(Answer[0]) == 0xFF && Answer.size() != 2)
    error = static_cast<uint8_t>(Answer[2]);
  else
    error = static_cast<uint8_t>(Answer[1]);
  // An answer to another command must not be decoded as this one's. The
  // bare answer FFh and an error byte is how the device refuses any FN
  // command.
  bool fnRefusal = Answer.size() == 2 && code == 0xFF && sent > 0xFF;
  if (code != sent && !fnRefusal) {
    GetLogger().Error(
        fmt::format("Answer code mismatch: sent {:04x}, answered {:04x}", sent, code));
    RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
  }
  if (error != 0) {
    FCommandError = true;
    bool capFN = FDeviceContext.Loaded && FDeviceContext.ModelParams.CapFN;
    ResultCode = error;
    ResultCodeDescription = TPrinterError::GetDescription(error, capFN);
    return error;
  }
  std::string payload = Answer.substr(code > 0xFF ? 3 : 2);
  DecodeAnswer(code, payload);
  if (code == kReadErrorText && !FReadErrorDescription)
    return TxData.size() >= 2 ? static_cast<uint8_t>(TxData[1]) : 0;
  return ClearResult();
}

int32_t TFiscalPrinter::HandleException(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const EDriverError& e) {
    GetLogger().Error(std::string("Handle Exception ") + e.what());
    ResultCode = e.ErrorCode;
    ResultCodeDescription = e.WideMessage;
  } catch (const EOleSysError& e) {
    GetLogger().Error(std::string("Handle Exception ") + e.what());
    GetLogger().Error("EOleSysError");
    DropDriver();
    ResultCode = E_COMCONNECTION;
    ResultCodeDescription = fmt::format("{} {} ({:x})", GetRes(SConnectionError), e.what(),
                                        static_cast<uint32_t>(e.ErrorCode));
    GetLogger().Error(fmt::format("0x{:8x} {}", static_cast<uint32_t>(e.ErrorCode), e.what()));
  } catch (const ECommError& e) {
    GetLogger().Error(std::string("Handle Exception ") + e.what());
    ResultCode = E_NOHARDWARE;
    ResultCodeDescription = GetRes(SNoHardware) + ": " + e.what();
  } catch (const EVMCScannerError& e) {
    GetLogger().Error(std::string("Handle Exception ") + e.what());
    ResultCode = E_SCANNER;
    ResultCodeDescription = e.what();
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("Handle Exception ") + e.what());
    ResultCode = E_UNKNOWN;
    ResultCodeDescription = e.what();
    GetLogger().Error(e.what());
  } catch (...) {
    GetLogger().Error("Handle Exception");
    ResultCode = E_UNKNOWN;
    ResultCodeDescription = GetRes("Неизвестная ошибка");
  }
  GetLogger().Error(fmt::format("{} {}", ResultCode, ResultCodeDescription));
  return ResultCode;
}

void TFiscalPrinter::WriteLogData(int32_t Code, const std::string&, const std::string&) {
  if (Code == 0) return;
  std::string suffix = Code > 0 ? fmt::format(", {:02x}h", Code) : std::string();
  GetLogger().Error(fmt::format("({}{}) {}", Code, suffix, ResultCodeDescription));
}

bool TFiscalPrinter::IsRepeatableCommand(uint16_t Code) {
  switch (Code) {
    case 0x10:
    case 0x11:
    case 0x1E:
    case 0x1F:
    case 0x26:
    case 0x2E:
    case 0xF7:
    case 0xFC:
    case 0xFF01:
    case 0xFF04:
    case 0xFF0A:
      return true;
    default:
      return false;
  }
}

bool TFiscalPrinter::IsTaxCommand(uint16_t Code) {
  return (Code >= 0x64 && Code <= 0x69) || Code == 0xCD || Code == 0xD2 || Code == 0xD3;
}

TDriverState& TFiscalPrinter::HookSnapshot() {
  // A state of its own for each depth (a plugin's commands have hooks too),
  // made once: the copies reuse its texts' storage.
  const auto depth = static_cast<size_t>(std::max(FPluginHookDepth, 0));
  if (FHookSnapshots.size() <= depth) FHookSnapshots.resize(depth + 1);
  if (!FHookSnapshots[depth]) FHookSnapshots[depth] = std::make_unique<TDriverState>();
  return *FHookSnapshots[depth];
}

void TFiscalPrinter::RunPluginHook(bool Before, uint16_t Code) {
  TDriverPlugins& plugins = GetPlugins();
  if (plugins.Count() == 0) {
    // Nothing runs that could change the state: the copy and the copy back
    // would give it back as it is, and are left out. The log keeps their
    // lines and the end, in one write.
    if (!TLogger::Enabled()) return;
    TLogBlock lines;
    lines.Begin(TLogFile::kDebugTag) += TDriverState::kAssignLine;
    lines.Begin(TLogFile::kDebugTag) += TDriverState::kAssignLine;
    lines.Add(TLogFile::kDebugTag, GetLogger().Name(), "AfterCommand.end");
    Logger()->WriteBlock(lines);
    return;
  }
  // Stays where it is when a nested hook adds a depth.
  TDriverState& saved = HookSnapshot();
  // A plugin may take its time or fail: the copy's line is in the file
  // before it runs; the copy back and the end go in one write.
  saved.Assign(*this);
  // Goes back with SerialNumber (the plugins read the register's number);
  // kept by depth like the state, so that its storage is reused. By index:
  // a nested hook may grow the list.
  const auto depth = static_cast<size_t>(std::max(FPluginHookDepth, 0));
  if (FHookRegisterSerials.size() <= depth) FHookRegisterSerials.resize(depth + 1);
  FHookRegisterSerials[depth] = FRegisterSerialNumber;
  auto restore = [&] {
    CopyFields(saved);
    FRegisterSerialNumber = FHookRegisterSerials[depth];
    if (!TLogger::Enabled()) return;
    TLogBlock lines;
    lines.Begin(TLogFile::kDebugTag) += TDriverState::kAssignLine;
    lines.Add(TLogFile::kDebugTag, GetLogger().Name(), "AfterCommand.end");
    Logger()->WriteBlock(lines);
  };
  ++FPluginHookDepth;
  try {
    if (Before)
      plugins.BeforeCommand(Code);
    else
      plugins.AfterCommand(Code);
  } catch (...) {
    --FPluginHookDepth;
    restore();
    throw;
  }
  --FPluginHookDepth;
  restore();
}

void TFiscalPrinter::BeforeCommand(uint16_t Code) {
  if (!PluginsEnabled) return;
  RunPluginHook(true, Code);
  CashControlHook(true, Code);
}

void TFiscalPrinter::AfterCommand(uint16_t Code) {
  if (!PluginsEnabled) return;
  RunPluginHook(false, Code);
  CashControlHook(false, Code);
}

void TFiscalPrinter::OnConnectRoutine(const std::string&) {
  GetDevicecontext();
}

void TFiscalPrinter::Lock() {
  GetLogger().Debug("Lock");
  if (FLock.TryEnter()) return;
  // Another thread's command may take a while: the lines so far are in the
  // log while this one waits.
  FlushLog();
  FLock.Enter();
}

void TFiscalPrinter::Unlock() {
  GetLogger().Debug("Unlock");
  FLock.Leave();
}

int32_t TFiscalPrinter::WriteLog() {
  try {
    ClearResult();
    TLogFile* log = Logger();
    switch (LogLevel) {
      case 0:
        log->Trace(LogMessage);
        break;
      case 1:
        log->Debug(LogMessage);
        break;
      case 2:
        log->Info(LogMessage);
        break;
      case 3:
        log->Warning(LogMessage);
        break;
      case 4:
        log->Error(LogMessage);
        break;
      case 5:
        log->Critical(LogMessage);
        break;
      default:
        break;
    }
    return 0;
  } catch (...) {
    return HandleException(std::current_exception());
  }
}
