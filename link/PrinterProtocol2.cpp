/*
 * Carries out one command at a time as a numbered, CRC-checked frame and accepts the answer that
 * bears the same number. Send synchronises first when FSynchronized is false, writes the frame
 * through SendCommand and Encode, then reads the reply with ReadAnswer, repeating within the
 * limits in FParams. Escaping is undone while reading, so lengths and CRCs are reckoned on plain
 * bytes. A command repeated after a failed read keeps its frame number, while a mismatched number
 * forces a new synchronisation.
 */
#include "link/PrinterProtocol2.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "foundation/CRC16.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "link/FrameLog.h"

namespace {

constexpr uint8_t kStart = 0x8F;
constexpr uint8_t kEscape = 0x9F;

// Low byte first: 0x0105 becomes 05 01, the order ReadWord expects.
std::string Word(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Clears the collected receive bytes into the log on every way out.
struct RxLogFlush {
  // Called from a destructor, so an exception escaping from it would end the program.
  std::function<void()> flush;
  ~RxLogFlush() { flush(); }
};

}  // namespace

TPrinterProtocol2::TPrinterProtocol2(ISerialPortPtr APort, TConnectionParams& AParams)
    : FPort(std::move(APort)), FParams(AParams) {}

// Escaping 9Fh as well as 8Fh keeps the change reversible and leaves the start byte out of the
// frame's body: 11 8F 22 becomes 11 9F 81 22.
std::string TPrinterProtocol2::Stuffing(const std::string& S) {
  std::string out;
  out.reserve(S.size() + 4);
  for (char c : S) {
    auto b = static_cast<uint8_t>(c);
    if (b == kStart) {
      out += "\x9F\x81";
    } else if (b == kEscape) {
      out += "\x9F\x83";
    } else {
      out += c;
    }
  }
  return out;
}

// A 9Fh at the very end is reported, not thrown, because the caller may have cut S between the two
// bytes of a pair. After 9Fh, a byte other than 81h or 83h throws.
std::string TPrinterProtocol2::DeStuffing(const std::string& S, bool& LoneEscape) {
  LoneEscape = false;
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    auto b = static_cast<uint8_t>(S[i]);
    if (b != kEscape) {
      out += S[i];
      continue;
    }
    if (i + 1 == S.size()) {
      LoneEscape = true;
      break;
    }
    auto n = static_cast<uint8_t>(S[++i]);
    if (n == 0x81) {
      out += static_cast<char>(kStart);
    } else if (n == 0x83) {
      out += static_cast<char>(kEscape);
    } else {
      throw std::runtime_error(GetRes("Некорректный формат пакета"));
    }
  }
  return out;
}

void TPrinterProtocol2::NoHardwareError() {
  RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
}

// With frame number 5, the single data byte 11h gives the body 03 00 05 00 11 before the CRC.
// Empty data makes the synchronisation request: a zero length and no frame number.
std::string TPrinterProtocol2::Encode(const std::string& Data) {
  if (Data.size() > MaxDataLength)
    RaiseError(
        E_INVALIDPARAM,
        fmt::format(fmt::runtime(GetRes("Длина команды ({} байт) превышает допустимую ({} байт)")),
                    Data.size(), MaxDataLength));
  std::string body;
  if (Data.empty()) {
    body = std::string(2, '\0');
  } else {
    body = Word(static_cast<uint16_t>(Data.size() + 2)) +
           Word(static_cast<uint16_t>(FFrameNumber)) + Data;
  }
  // Taken over the unescaped body without the start byte, as ReadAnswer checks it. Escaping must
  // come afterwards, since the CRC bytes may themselves be 8Fh or 9Fh.
  body += Word(CRC16CCITT(body));
  return std::string(1, static_cast<char>(kStart)) + Stuffing(body);
}

void TPrinterProtocol2::SendCommand(const std::string& Data) {
  std::string frame = Encode(Data);
  FRawInput = frame;
  Write(frame);
}

void TPrinterProtocol2::Sync() {
  FSynchronized = false;
  FCommand.clear();
  SynchronizeFrames();
}

void TPrinterProtocol2::Send(TCommandRec& Command) {
  // Refused before anything goes out.
  Encode(Command.Command);
  // Neither counter is reset between passes: f counts failed reads, m mismatched numbers. With
  // MaxAnsCount 3 the third failed read gives up. SynchronizeFrames runs outside the try, so its
  // errors end Send at once, uncounted.
  int m = 0;
  int f = 0;
  // The number of the frame whose answer came with another number.
  int32_t mismatched = -1;
  for (;;) {
    FPort->Purge();
    FRawInput.clear();
    FRawOutput.clear();
    FPort->SetCmdTimeout(static_cast<uint32_t>(FParams.Timeout));
    FCommand.clear();
    // Taken before SynchronizeFrames raises the flag: FDeviceFrameNumber is fresh only if this
    // pass synchronised.
    const bool synchronised = FSynchronized;
    SynchronizeFrames();
    // The device's last frame is ours: it took the command. Sent with that
    // number again it gives the answer it made; with the next it would
    // carry the command out once more.
    if (!synchronised && mismatched >= 0 && FDeviceFrameNumber == mismatched)
      FFrameNumber = mismatched;
    FCommand = Command.Command;
    SendCommand(Command.Command);
    if (IsNoAnswerCommand(Command)) {
      // No answer comes, so the device's frame number is not known.
      FSynchronized = false;
      return;
    }
    Command.TxData = FRawInput;
    FPort->SetCmdTimeout(static_cast<uint32_t>(Command.Timeout));
    int32_t n = 0;
    try {
      n = ReadAnswer();
      Command.Answer = FOutput;
      // Also holds the reply to a synchronisation made in this pass, as FRawOutput is cleared only
      // at the top of the loop.
      Command.RxData = FRawOutput;
      // A frame without data is no answer.
      if (FOutput.empty()) NoHardwareError();
    } catch (const std::exception& E) {
      ++f;
      FLogger.Error(std::string("ReadAnswer: ") + E.what());
      // FSynchronized and FFrameNumber stay as they are, so the next pass repeats the same frame.
      if (f < FParams.MaxAnsCount) continue;
      // The device may have taken it: under the same number the next
      // command would get its answer from memory, carried out by nobody.
      FSynchronized = false;
      NoHardwareError();
    }
    if (n == FFrameNumber) {
      StepFrameNumber();
      return;
    }
    FLogger.DebugFmt("Frame number mismatch: {} <> {}", n, FFrameNumber);
    mismatched = FFrameNumber;
    ++m;
    FSynchronized = false;
    if (m >= FParams.MaxCmdCount) NoHardwareError();
  }
}

// The device answers the empty frame with its last number: after 41, the next command goes out as
// 42.
void TPrinterProtocol2::SynchronizeFrames() {
  if (FSynchronized) return;
  SendCommand("");
  FFrameNumber = FDeviceFrameNumber = ReadAnswer();
  FSynchronized = true;
  StepFrameNumber();
  if (FParams.SyncTimeout != 0) {
    FLogger.DebugFmt("Sleep SyncTimeout {} ms", FParams.SyncTimeout);
    FlushLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(FParams.SyncTimeout));
  }
}

// The field has 16 bits, so 65535 is followed by 0.
void TPrinterProtocol2::StepFrameNumber() {
  FFrameNumber = FFrameNumber >= 0xFFFF ? 0 : FFrameNumber + 1;
}

void TPrinterProtocol2::FlushRxLog() {
  if (FRxLog.empty()) return;
  if (!TLogger::Enabled()) {
    // Dropped even with logging off, or the bytes would pile up.
    FRxLog.clear();
    return;
  }
  std::string command = FCommand;
  WriteMaskedData(FLogger, "<- ", FRxLog, Frame2Mask(FRxLog, [&](std::string_view d) {
                    return AnswerPasswordMask(command, d);
                  }));
  FRxLog.clear();
}

int32_t TPrinterProtocol2::ReadAnswer() {
  FOutput.clear();
  FRxLog.clear();
  RxLogFlush guard{[this] { FlushRxLog(); }};
  ReadSignature();
  uint16_t len = ReadWord();
  uint16_t frame = ReadWord();
  // A length below 2 cannot be a frame; never read a huge count for it.
  if (len < 2) NoHardwareError();
  // The length also counts the two bytes of the frame number: a length of 5 means 3 data bytes.
  uint32_t count = len - 2u;
  bool lone = false;
  // Count is in plain bytes, so escape pairs leave this block short and the code below fetches the
  // rest. For count 3 and 11 9F 81 22 on the wire, the block yields 11 8F and ReadChar adds 22.
  // With 11 22 9F 83 the block ends in a lone 9Fh, and ReadEscChar turns the 83h into the third
  // byte.
  std::string data = DeStuffing(ReadRaw(count), lone);
  if (lone) {
    uint8_t b = 0;
    if (!ReadEscChar(b)) NoHardwareError();
    data += static_cast<char>(b);
  }
  while (data.size() < count) {
    uint8_t b = 0;
    if (!ReadChar(b)) NoHardwareError();
    data += static_cast<char>(b);
  }
  FOutput = data;
  uint16_t crc = ReadWord();
  if (crc != CRC16CCITT(Word(len) + Word(frame) + data)) {
    FLogger.Debug("Wrong CRC");
    NoHardwareError();
  }
  return frame;
}

// Bytes ahead of the start byte are skipped, though ReadChar still records them in FRawOutput and
// the log.
void TPrinterProtocol2::ReadSignature() {
  for (;;) {
    uint8_t b = 0;
    if (!ReadChar(b)) NoHardwareError();
    if (b == kStart) return;
  }
}

uint16_t TPrinterProtocol2::ReadWord() {
  uint8_t lo = 0;
  uint8_t hi = 0;
  if (!ReadChar(lo) || !ReadChar(hi)) NoHardwareError();
  return static_cast<uint16_t>(lo | (hi << 8));
}

// Yields one plain byte, taking two from the port for an escape pair. False means either that a
// byte did not come or that the pair was invalid.
bool TPrinterProtocol2::ReadChar(uint8_t& B) {
  if (!FPort->ReadChar(B)) return false;
  FRawOutput += static_cast<char>(B);
  FRxLog += static_cast<char>(B);
  if (B != kEscape) return true;
  uint8_t n = 0;
  if (!FPort->ReadChar(n)) return false;
  FRawOutput += static_cast<char>(n);
  FRxLog += static_cast<char>(n);
  if (n == 0x81) {
    B = kStart;
  } else if (n == 0x83) {
    B = kEscape;
  } else {
    return false;
  }
  return true;
}

// Reads only the second half of a pair whose 9Fh ReadRaw has already taken and logged.
bool TPrinterProtocol2::ReadEscChar(uint8_t& B) {
  uint8_t n = 0;
  if (!FPort->ReadChar(n)) return false;
  FRawOutput += static_cast<char>(n);
  FRxLog += static_cast<char>(n);
  if (n == 0x81) {
    B = kStart;
  } else if (n == 0x83) {
    B = kEscape;
  } else {
    return false;
  }
  return true;
}

// Returns the bytes still escaped; the caller must pass them through DeStuffing.
std::string TPrinterProtocol2::ReadRaw(uint32_t Count) {
  if (Count == 0) return {};
  std::string raw = FPort->Read(Count);
  FRawOutput += raw;
  FRxLog += raw;
  return raw;
}

void TPrinterProtocol2::Write(const std::string& Data) {
  if (TLogger::Enabled())
    WriteMaskedData(FLogger, "-> ", Data,
                    Frame2Mask(Data, [&](std::string_view d) { return CommandPasswordMask(d); }));
  FPort->Write(Data);
}
