#include "foundation/untLogger.h"

#include "foundation/BinUtils.h"

namespace {
constexpr size_t kDumpBytesPerLine = 20;
}

void TLogger::Info(const std::string& Message) const {
  if (!Enabled()) return;
  Logger()->Info(FName + " " + Message);
}

void TLogger::Debug(const std::string& Message) const {
  if (!Enabled()) return;
  Logger()->Debug(FName + " " + Message);
}

void TLogger::Error(const std::string& Message, const std::exception* E) const {
  if (!Enabled()) return;
  std::string line = FName + " " + Message;
  if (E) line += std::string(" (") + E->what() + ")";
  Logger()->Error(line);
}

void TLogger::WriteMethodName(const std::string& Name) const {
  Debug(Name);
}

void TLogger::WriteMethodValue(const std::string& Name, const TLogValue& Value) const {
  if (!Enabled()) return;
  Debug(Name + ": " + Value.Text());
}

void TLogger::WriteSeparator() const {
  Info(std::string(60, '-'));
}

void TLogger::WriteTxData(const std::string& Data) const {
  WriteData("-> ", Data);
}

void TLogger::WriteRxData(const std::string& Data) const {
  WriteData("<- ", Data);
}

void TLogger::WriteData(const std::string& Prefix, const std::string& Data) const {
  if (!Enabled()) return;
  if (Data.empty()) {
    Debug(Prefix);
    return;
  }
  for (size_t pos = 0; pos < Data.size(); pos += kDumpBytesPerLine) {
    Debug(Prefix + StrToHex(Data.substr(pos, kDumpBytesPerLine)));
  }
}
