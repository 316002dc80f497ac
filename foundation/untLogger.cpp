/*
 * Turns messages, exceptions and raw bytes into tagged lines of the shared process log, each
 * carrying the owner's FName. Single lines go through AddLine, while a dump is gathered in a
 * TLogBlock and handed over by WriteBlock. Enabled is tested before a line is put together.
 */
#include "foundation/untLogger.h"

#include "foundation/BinUtils.h"

namespace {
constexpr size_t kDumpBytesPerLine = 20;
}

void TLogger::Info(std::string_view Message) const {
  if (!Enabled()) return;
  Logger()->AddLine(TLogFile::kInfoTag, FName, Message);
}

void TLogger::Debug(std::string_view Message) const {
  if (!Enabled()) return;
  Logger()->AddLine(TLogFile::kDebugTag, FName, Message);
}

void TLogger::Error(const std::string& Message, const std::exception* E) const {
  if (!Enabled()) return;
  if (!E) {
    Logger()->AddLine(TLogFile::kErrorTag, FName, Message);
    return;
  }
  Logger()->AddLine(TLogFile::kErrorTag, FName, Message + " (" + E->what() + ")");
}

void TLogger::WriteMethodName(const std::string& Name) const {
  Debug(Name);
}

void TLogger::WriteMethodValue(const std::string& Name, const TLogValue& Value) const {
  // Debug tests this too, but only after Value.Text() has been built.
  if (!Enabled()) return;
  Debug(Name + ": " + Value.Text());
}

void TLogger::WriteSeparator() const {
  Info(Separator());
}

const std::string& TLogger::Separator() {
  static const std::string line(60, '-');
  return line;
}

void TLogger::WriteTxData(const std::string& Data) const {
  WriteData("-> ", Data);
}

void TLogger::WriteRxData(const std::string& Data) const {
  WriteData("<- ", Data);
}

void TLogger::WriteData(const std::string& Prefix, const std::string& Data) const {
  if (!Enabled()) return;
  // Empty data still leaves a line with the prefix alone; the loop below would add none.
  if (Data.empty()) {
    Debug(Prefix);
    return;
  }
  // The lines of one dump go to the file in one write.
  TLogBlock block;
  // The line count may be one too high: 45 bytes fill 3 lines (20, 20, 5), 40 bytes reserve 3 and
  // fill 2.
  block.Reserve((Data.size() / kDumpBytesPerLine + 1) * (110 + FName.size() + Prefix.size()));
  for (size_t pos = 0; pos < Data.size(); pos += kDumpBytesPerLine) {
    std::string& line = block.Begin(TLogFile::kDebugTag, FName);
    line += Prefix;
    AppendSpacedHex(line, std::string_view(Data).substr(pos, kDumpBytesPerLine));
  }
  Logger()->WriteBlock(block);
}
