#include "engine/CommandSender.h"

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"
#include "foundation/BinStream.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/PrinterCommand.h"
#include "foundation/PrinterError.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "platform/com/HResult.h"

TCommandSender::TCommandSender(TFiscalPrinter& APrinter) : FPrinter(APrinter) {}

void TCommandSender::Execute(ICommand& Command) {
  TBinStream request;
  TBinStream answer;
  try {
    Command.Encode(request);
    std::string txData = request.GetData();
    bool canRepeat = Command.GetCanRepeat();
    std::string rxData = Send(txData, canRepeat);
    std::string payload = DecodeOutput(txData, rxData);
    answer.SetData(payload);
    Command.Decode(answer);
    Command.SetResultCode(0);
    Command.SetResultCodeDesctiption(GetRes(SNoError));
    FPrinter.ChangeConnected(true);
  } catch (const std::exception&) {
    int32_t code = 0;
    std::string text;
    HandleException(std::current_exception(), code, text);
    Command.SetResultCode(code);
    Command.SetResultCodeDesctiption(text);
    FPrinter.ChangeConnected(code >= 0);
  }
}

std::string TCommandSender::Send(const std::string& TxData, bool CanRepeat) {
  return DoSend(TxData, CanRepeat);
}

std::string TCommandSender::DoSend(const std::string& TxData, bool CanRepeat) {
  FLogger.Debug("DoSend");
  FLogger.Debug(fmt::format("CommandCode={:04x}", GetCommandCode(TxData)));
  std::string rxData;
  if (!CanRepeat) {
    rxData = SendCommand(TxData);
  } else {
    // A count below 1 still sends once: no attempt at all would report an
    // empty answer as the device's.
    for (int attempt = 1;; ++attempt) {
      int count = FPrinter.Get_CommandRetryCount();
      if (count < 1) count = 1;
      try {
        rxData = SendCommand(TxData);
        break;
      } catch (const std::exception&) {
        int32_t code = 0;
        std::string text;
        HandleException(std::current_exception(), code, text);
        count = FPrinter.Get_CommandRetryCount();
        if (count < 1) count = 1;
        if (attempt >= count) throw;
        FLogger.Debug(fmt::format("Повтор команды {}/{}", attempt, count));
      }
    }
  }
  FLogger.Debug("Data: " + MaskedHex(TxData, CommandPasswordMask(TxData)));
  FLogger.Debug("Answer: " + MaskedHex(rxData, AnswerPasswordMask(TxData, rxData)));
  return rxData;
}

std::string TCommandSender::SendCommand(const std::string& TxData) {
  TCommandRec command;
  command.Code = GetCommandCode(TxData);
  command.Command = TxData;
  command.Name =
      fmt::format("{}: {:02x}h, {}", GetRes("Команда"), command.Code, GetCommandName(command.Code));
  command.Timeout = FPrinter.GetCmdTimeout(command.Code);
  if (TLogger::Enabled()) {
    // The three lines in one write.
    TLogBlock block;
    block.Add(TLogFile::kInfoTag, FLogger.Name(), TLogger::Separator());
    block.Add(TLogFile::kDebugTag, FLogger.Name(), command.Name);
    block.Add(TLogFile::kInfoTag, FLogger.Name(), TLogger::Separator());
    Logger()->WriteBlock(block);
  }
  FPrinter.SendCmd2(command);
  return command.Answer;
}

std::string TCommandSender::DecodeOutput(const std::string& TxData, const std::string& Answer) {
  if (TxData.size() >= 2 && static_cast<uint8_t>(TxData[0]) == 0xFE &&
      static_cast<uint8_t>(TxData[1]) == 0xFB)
    return {};
  if (Answer.size() < 2) RaiseError(E_ANSWERLENGTH, GetRes(SInvalidAnswerLength));
  uint8_t error = 0;
  std::string payload;
  if (static_cast<uint8_t>(Answer[0]) != 0xFF) {
    error = static_cast<uint8_t>(Answer[1]);
    payload = Answer.substr(2);
  } else if (Answer.size() == 2) {
    error = static_cast<uint8_t>(Answer[1]);
  } else {
    error = static_cast<uint8_t>(Answer[2]);
    payload = Answer.substr(3);
  }
  FLogger.Debug(fmt::format("Len: {}", Answer.size()));
  // An answer to another command is not this one's; the bare refusal FFh
  // and an error byte answers any FN command.
  uint16_t sent = GetCommandCode(TxData);
  uint16_t code = static_cast<uint8_t>(Answer[0]);
  if (code == 0xFF && Answer.size() > 2)
    code = static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(Answer[1]));
  bool fnRefusal = Answer.size() == 2 && code == 0xFF && sent > 0xFF;
  if (code != sent && !fnRefusal) {
    FLogger.Error(fmt::format("Answer code mismatch: sent {:04x}, answered {:04x}", sent, code));
    RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
  }
  if (error != 0) RaiseError(error, TPrinterError::GetDescription(error, true));
  return payload;
}

void TCommandSender::HandleException(std::exception_ptr E, int32_t& Code, std::string& Text) {
  try {
    std::rethrow_exception(E);
  } catch (const EDriverError& e) {
    Code = e.ErrorCode;
    Text = e.WideMessage;
    FLogger.Error(fmt::format("{} {}", Code, Text));
  } catch (const EOleSysError& e) {
    Code = E_COMCONNECTION;
    Text = e.what();
    FLogger.Error(
        fmt::format("EOleSysError 0x{:8x} {}", static_cast<uint32_t>(e.ErrorCode), e.what()));
  } catch (const std::exception& e) {
    Code = E_UNKNOWN;
    Text = e.what();
    FLogger.Error(Text);
  }
}
