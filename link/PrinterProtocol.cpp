#include "link/PrinterProtocol.h"

#include <fmt/format.h>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "link/FrameLog.h"

namespace {

void CheckLength(const std::string& Data, size_t Max) {
  if (Data.size() > Max)
    RaiseError(
        E_INVALIDPARAM,
        fmt::format(fmt::runtime(GetRes("Длина команды ({} байт) превышает допустимую ({} байт)")),
                    Data.size(), Max));
}

}  // namespace

TPrinterProtocol::TPrinterProtocol(ISerialPortPtr APort, TConnectionParams& AParams)
    : FPort(std::move(APort)), FParams(AParams) {
  FParams.ENQSent = false;
  FPlainTransferMode = false;
}

uint8_t TPrinterProtocol::GetCRC(const std::string& S) {
  uint8_t crc = 0;
  for (char c : S) crc ^= static_cast<uint8_t>(c);
  return crc;
}

std::string TPrinterProtocol::EncodeFrame(const std::string& Data) const {
  CheckLength(Data, MaxDataLength);
  std::string f(1, static_cast<char>(Data.size() & 0xFF));
  f += Data;
  if (FPlainTransferMode) return f;
  return std::string(1, static_cast<char>(STX)) + f + static_cast<char>(GetCRC(f));
}

void TPrinterProtocol::NoHardwareError() {
  RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
}

void TPrinterProtocol::Send(TCommandRec& Command) {
  // Refused before anything goes out.
  CheckLength(Command.Command, MaxDataLength);
  FOutput.clear();
  FRawInput.clear();
  FRawOutput.clear();
  std::string savedCommand = FCommand;
  try {
    SwitchToPlainTransfer();
    FCommand = Command.Command;
    FPort->Purge();
    SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
    if (!FPlainTransferMode) ReadAnswer(true);
    SendCommand(EncodeFrame(Command.Command), !IsNoAnswerCommand(Command), Command.Timeout);
    if (IsNoAnswerCommand(Command)) {
      FCommand = savedCommand;
      return;
    }
    SetCmdTimeout(static_cast<uint32_t>(Command.Timeout));
    if (Command.Code == 0x02) FFakeDataFlag = true;
    try {
      if (!ReadAnswerData()) {
        if (FParams.MaxAnsCount <= 1) {
          FLogger.Debug("No Answer. MaxAnsCount = 1");
          NoHardwareError();
        }
        FLogger.Debug("No Answer. repeat");
        if (FPlainTransferMode) {
          ReadAnswerData();
        } else {
          // The device may still be at work on it.
          SetCmdTimeout(static_cast<uint32_t>(Command.Timeout));
          ReadAnswer(false);
        }
      }
    } catch (...) {
      FFakeDataFlag = false;
      throw;
    }
    FFakeDataFlag = false;
    // No answer at all is no success, whatever path led here.
    if (FOutput.empty()) {
      FLogger.Debug("No Answer");
      NoHardwareError();
    }
    Command.Answer = FOutput;
    Command.TxData = FRawInput;
    Command.RxData = FRawOutput;
    FCommand = savedCommand;
  } catch (...) {
    FCommand = savedCommand;
    FPlainTransferMode = false;
    FParams.ENQSent = false;
    FRepliesOwed = true;
    throw;
  }
}

void TPrinterProtocol::SwitchToPlainTransfer() {
  if (FSwitchingToPlain) return;
  if (!FParams.UseTCP || FParams.PlainTransferMode == 0) {
    FPlainTransferMode = false;
    return;
  }
  if (FPlainTransferMode) return;
  FSwitchingToPlain = true;
  try {
    FLogger.Debug("Switching to plain transfer mode");
    TCommandRec rec;
    rec.Code = 0xFE;
    rec.Command = std::string("\xFE\x05\x00\x00\x00\x00", 6);
    rec.Timeout = 500;
    Send(rec);
    FLogger.Debug("Plain transfer mode enabled");
    FPlainTransferMode = true;
  } catch (...) {
    FSwitchingToPlain = false;
    throw;
  }
  FSwitchingToPlain = false;
}

void TPrinterProtocol::ReadAnswer(bool Drop) {
  if (FParams.DoNotSendENQ && FParams.ENQSent) return;
  int e = 0;
  int a = 0;
  for (;;) {
    Write(std::string(1, static_cast<char>(ENQ)));
    uint8_t b = 0;
    if (ReadAckChar(b)) {
      if (b == ACK) {
        FLogger.DebugFmt("_ Got ACK. ReadAnswerData ({}/{})", a, 4);
        bool got = ReadAnswerData();
        if (got && !Drop) break;
        if (!got) FLogger.Debug("No answer. Repeat answer reading");
        ++a;
      } else if (b == NAK) {
        if (!Drop) NoHardwareError();
        // It may answer an earlier ENQ, and more such may follow: taken for
        // the reply to the frame, one would send the frame again.
        if (!FRepliesOwed) break;
        ReadBadAnswer();
        FRepliesOwed = false;
        continue;
      } else {
        ++e;
        ReadBadAnswer();
      }
    } else {
      FRepliesOwed = true;
      FLogger.Debug("Reconnect");
      try {
        FPort->Close();
        FPort->Open();
        SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
      } catch (const std::exception& E) {
        FLogger.Error(std::string("Reconnect: Port opening error: ") + E.what());
      }
      ++e;
      FLogger.DebugFmt("EnqCount = {}", e);
      FLogger.DebugFmt("MaxEnqCount = {}", FParams.MaxENQCount);
    }
    if (e > FParams.MaxENQCount) NoHardwareError();
    if (a > FParams.MaxAnsCount) NoHardwareError();
    FLogger.Debug("Repeat ENQ");
  }
  FParams.ENQSent = true;
}

void TPrinterProtocol::SendCommand(const std::string& Frame, bool Answered, int32_t AnswerTimeout) {
  int n = 1;
  FRawInput = Frame;
  FRawOutput.clear();
  for (;;) {
    if (!FPlainTransferMode) FPort->Purge();
    Write(Frame);
    if (FPlainTransferMode) return;
    uint8_t b = 0;
    bool got = false;
    for (int i = 1; i <= FParams.MaxAnsCount; ++i) {
      if (ReadAckChar(b)) {
        got = true;
        break;
      }
      FLogger.Debug("Repeat reading ACK");
    }
    if (!got) FRepliesOwed = true;
    if (got && b == ACK) return;
    if (got && b != NAK) NoHardwareError();
    // A late ACK, or a NAK that answered an earlier ENQ, says nothing of the
    // frame: the device tells on ENQ whether it has the frame's answer. A
    // frame without an answer cannot be asked for, nor can anything when no
    // reply is awaited at all.
    if (Answered && FParams.MaxAnsCount >= 1 && FrameTaken(AnswerTimeout)) return;
    if (!got) NoHardwareError();
    ++n;
    ++FParams.NakCount;
    if (n > FParams.CommandRetryCount) NoHardwareError();
  }
}

bool TPrinterProtocol::FrameTaken(int32_t AnswerTimeout) {
  FLogger.Debug("Asking whether the frame was taken");
  SetCmdTimeout(static_cast<uint32_t>(AnswerTimeout));
  Write(std::string(1, static_cast<char>(ENQ)));
  uint8_t b = 0;
  const bool got = ReadAckChar(b);
  SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
  // ACK, the answer follows: read as the frame's answer. No reply, or any
  // other: the frame is not sent again.
  if (got && b == ACK) return true;
  if (got && b == NAK) return false;
  FRepliesOwed = true;
  NoHardwareError();
}

bool TPrinterProtocol::ReadAckChar(uint8_t& B) {
  if (FPlainTransferMode) return true;
  for (int i = 0; i < 3; ++i) {
    FLogger.Debug("ReadAckChar try");
    if (!ReadChar(B)) return false;
    if (B == 0xFF && !ReadChar(B)) return false;
    if (B == ACK || B == NAK || B == ENQ) return true;
  }
  return false;
}

bool TPrinterProtocol::ReadAnswerData() {
  FOutput.clear();
  bool begun = false;
  try {
    uint8_t b = 0;
    if (!FPlainTransferMode) {
      if (!ReadChar(b)) return false;
      FRawOutput += static_cast<char>(b);
      if (b != STX) return false;
      begun = true;
    }
    uint8_t len = 0;
    if (!ReadChar(len)) return false;
    FRawOutput += static_cast<char>(len);
    if (!FPlainTransferMode) SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
    bool faked = FFakeDataFlag;
    std::string data = Read(FPlainTransferMode ? len : len + 1u, FParams.Timeout);
    faked = faked && data.size() >= 3 && static_cast<uint8_t>(data[2]) == 0x05;
    FRawOutput += data;
    if (FPlainTransferMode) {
      FOutput = data;
      return true;
    }
    std::string payload = data.substr(0, data.size() - 1);
    std::string head(1, static_cast<char>(len));
    bool crcOk = GetCRC(head + payload) == static_cast<uint8_t>(data.back());
    Write(std::string(1, static_cast<char>(crcOk ? ACK : NAK)));
    // A damaged answer is no answer: the device keeps it and gives it again on
    // the next ENQ. The rebuilt answer to the data request is delivered as it is.
    if (!crcOk && !faked) {
      FLogger.Debug("Wrong answer checksum");
      return false;
    }
    FOutput = payload;
    return true;
  } catch (const std::exception& E) {
    FLogger.Error(std::string("ReadAnswerData: ") + E.what());
    // The rest of a cut answer would be read as the reply to the ENQ that
    // asks for it again.
    if (begun) {
      try {
        ReadBadAnswer();
      } catch (const std::exception& E2) {
        FLogger.Error(std::string("ReadAnswerData: ") + E2.what());
      }
    }
    return false;
  }
}

std::string TPrinterProtocol::Read(uint32_t Count, int32_t Limit) {
  std::string data;
  try {
    data = FPort->ReadEx(Count, Limit);
  } catch (...) {
    FFakeDataFlag = false;
    throw;
  }
  if (FFakeDataFlag && data.size() >= 3 && static_cast<uint8_t>(data[2]) == 0x05) {
    std::string rebuilt = data.substr(0, 5) + std::string(32, '\xFF');
    rebuilt += static_cast<char>(GetCRC(std::string(1, '\x25') + rebuilt));
    data = rebuilt;
  }
  FFakeDataFlag = false;
  // The answer's data and checksum, with its password bytes hidden.
  if (TLogger::Enabled()) {
    TByteMask mask = AnswerPasswordMask(FCommand, data);
    if (!FPlainTransferMode && MaskHasSecret(mask) && !data.empty()) mask.back() = true;
    WriteMaskedData(FLogger, "<- ", data, mask);
  }
  return data;
}

bool TPrinterProtocol::ReadChar(uint8_t& B) {
  bool got = FPort->ReadChar(B);
  if (got) {
    // The filter follows every byte, logged or not, so that it knows what a
    // byte means when the log is switched on.
    const bool hide = FStray.Hide(B);
    if (TLogger::Enabled())
      WriteMaskedData(FLogger, "<- ", std::string(1, static_cast<char>(B)), {hide});
  } else {
    FLogger.WriteRxData("");
  }
  return got;
}

void TPrinterProtocol::ReadBadAnswer() {
  FLogger.Debug("ReadBadAnswer");
  SetCmdTimeout(100);
  try {
    uint8_t b = 0;
    while (ReadChar(b)) {
    }
  } catch (...) {
    SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
    throw;
  }
  SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
}

void TPrinterProtocol::Write(const std::string& Data) {
  if (Data.size() >= 4 && static_cast<uint8_t>(Data[2]) == 0xFE &&
      static_cast<uint8_t>(Data[3]) == 0xE9) {
    FLogger.WriteTxData(Data.substr(0, 4));
  } else if (Data.size() > 1) {
    if (TLogger::Enabled())
      WriteMaskedData(FLogger, "-> ", Data,
                      Frame1Mask(Data, FPlainTransferMode,
                                 [](std::string_view d) { return CommandPasswordMask(d); }));
  } else {
    FLogger.WriteTxData(Data);
  }
  FPort->Write(Data);
}

void TPrinterProtocol::SetCmdTimeout(uint32_t Value) {
  FLogger.DebugFmt("SetCmdTimeout: {}", Value);
  FPort->SetCmdTimeout(Value);
}
