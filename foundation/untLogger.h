#pragma once
// The per-class logger: every line starts with the owner's class name; bytes
// sent to and received from the device are dumped as hex, 20 bytes a line.

#include <fmt/format.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/LogFile.h"

class TLogger {
 public:
  explicit TLogger(std::string Name) : FName(std::move(Name)) {}

  const std::string& Name() const { return FName; }

  // False while the process log drops every line: nothing need be built.
  static bool Enabled() { return Logger()->GetEnabled(); }

  void Info(std::string_view Message) const;
  void Debug(std::string_view Message) const;
  // Debug of a formatted line, formatted only when it is written.
  template <typename... T>
  void DebugFmt(fmt::format_string<T...> Format, T&&... Args) const {
    if (Enabled()) Debug(fmt::format(Format, std::forward<T>(Args)...));
  }
  // Message and, when E is given, " (" + its message + ")".
  void Error(const std::string& Message, const std::exception* E = nullptr) const;
  void Error(const std::string& Message, const std::exception& E) const { Error(Message, &E); }

  void WriteMethodName(const std::string& Name) const;
  void WriteMethodValue(const std::string& Name, const TLogValue& Value) const;
  void WriteSeparator() const;
  // The 60 '-' of WriteSeparator.
  static const std::string& Separator();
  void WriteTxData(const std::string& Data) const;  // "-> " lines
  void WriteRxData(const std::string& Data) const;  // "<- " lines
  void WriteData(const std::string& Prefix, const std::string& Data) const;

 private:
  std::string FName;
};
