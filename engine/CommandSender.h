#pragma once
// Sends typed commands over the current connection of one command engine.

#include <exception>
#include <string>

#include "engine/CommandExecutorInterface.h"
#include "foundation/untLogger.h"

class TFiscalPrinter;

class TCommandSender : public ICommandExecutor {
 public:
  explicit TCommandSender(TFiscalPrinter& APrinter);

  // One complete exchange; errors end up in the command's result code.
  void Execute(ICommand& Command) override;

  std::string Send(const std::string& TxData, bool CanRepeat);
  std::string DoSend(const std::string& TxData, bool CanRepeat);
  std::string SendCommand(const std::string& TxData);
  // The answer's payload, after its check; raises for a device error.
  std::string DecodeOutput(const std::string& TxData, const std::string& Answer);
  void HandleException(std::exception_ptr E, int32_t& Code, std::string& Text);

 private:
  TLogger FLogger{"TCommandSender"};
  TFiscalPrinter& FPrinter;
};
