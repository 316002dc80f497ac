#pragma once
// Sends a typed command over the current connection of a command engine.

#include "engine/CommandInterface.h"

class ICommandExecutor {
 public:
  virtual ~ICommandExecutor() = default;
  // One complete exchange; the outcome is in the command's result code.
  virtual void Execute(ICommand& Command) = 0;
};
