#pragma once
// The per-class logger: every line starts with the owner's class name; bytes
// sent to and received from the device are dumped as hex, 20 bytes a line.

#include <exception>
#include <string>
#include <utility>

#include "foundation/LogFile.h"

class TLogger {
 public:
  explicit TLogger(std::string Name) : FName(std::move(Name)) {}

  const std::string& Name() const { return FName; }

  void Info(const std::string& Message) const;
  void Debug(const std::string& Message) const;
  // Message and, when E is given, " (" + its message + ")".
  void Error(const std::string& Message, const std::exception* E = nullptr) const;
  void Error(const std::string& Message, const std::exception& E) const { Error(Message, &E); }

  void WriteMethodName(const std::string& Name) const;
  void WriteMethodValue(const std::string& Name, const TLogValue& Value) const;
  void WriteSeparator() const;
  void WriteTxData(const std::string& Data) const;  // "-> " lines
  void WriteRxData(const std::string& Data) const;  // "<- " lines
  void WriteData(const std::string& Prefix, const std::string& Data) const;

 private:
  std::string FName;
};
