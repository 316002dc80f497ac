/*
 * Carries a firmware image to a device over a COM port. SendFile and SendImage put the device
 * through Reboot first, SendFile2 leaves that out; after that both ways wait for the sync
 * character and let Transmit cut the image into blocks for SendPacket. Received bytes have two
 * takers, the OnRxChar handler and the direct reads through Read, so the handler is on the port
 * only until the sync character has come. Lost communication and cancellation both surface as
 * EFWUpdateError, and TPortCloser closes the port on every way out.
 */
#include "firmware/XModem.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "firmware/FWUpdater.h"
#include "foundation/BinUtils.h"

namespace {

constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr char kSyncChar = 'C';
constexpr size_t kBlockSize = 128;
constexpr int kAttempts = 5;
constexpr int kAckSkipMs = 25000;

// Two upper-case digits and a blank for each byte.
std::string HexBytes(const std::string& Data) {
  return Data.empty() ? std::string() : StrToHex(Data) + ' ';
}

// The device's restart command FEh F3h with four zero bytes as a protocol-1
// frame: STX, length, the bytes and the xor of length and bytes.
std::string RestartFrame() {
  // The explicit length keeps the zero bytes, at which a plain C string would end. The whole frame
  // is 02 06 FE F3 00 00 00 00 0B, as 06 xor FE xor F3 gives 0B.
  const std::string data("\xFE\xF3\x00\x00\x00\x00", 6);
  uint8_t crc = static_cast<uint8_t>(data.size());
  for (unsigned char c : data) crc ^= c;
  return std::string(1, '\x02') + static_cast<char>(data.size()) + data + static_cast<char>(crc);
}

// Closes the port at the end of a transfer, also when it failed.
struct TPortCloser {
  TAsyncSerialPort& Port;
  ~TPortCloser() {
    Port.SetOnRxChar(nullptr);
    Port.Close();
  }
};

}  // namespace

uint16_t CRCCITT16(const std::string& Data, uint16_t Polynomial, uint16_t InitialValue) {
  uint16_t crc = InitialValue;
  for (unsigned char c : Data) {
    // Each byte enters at the top of the register and is shifted out bit by bit. With polynomial
    // 1021h and start 0, the single byte 01h gives 0100h, seven shifts make it 8000h, and the
    // eighth leaves 1021h.
    crc ^= static_cast<uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ Polynomial)
                                : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

uint16_t TXModem::CRC16(const std::string& Data) {
  return CRCCITT16(Data, 0x1021, 0);
}

TXModem::TXModem() : FPort(std::make_unique<TAsyncSerialPort>()) {}

TXModem::~TXModem() = default;

void TXModem::OpenPort(bool HandlerFirst) {
  FDeviceReady = false;
  FPort->Close();
  FPort->SetPortName(fmt::format("COM{}", FPortNumber));
  FPort->SetBaudRate(FBaudrate);
  FPort->SetReadTimeout(FTimeout);
  FLogger.Debug(fmt::format("OPEN PORT COM{} {} {}", FPortNumber, FBaudrate, FTimeout));
  // A device already in its loader may send its sync character as soon as the port is open, so the
  // handler is set before Open. Ahead of a restart it stays off, as it would take the bytes that
  // Reboot reads.
  if (HandlerFirst)
    FPort->SetOnRxChar([this](TCustomComm& S, int N) { OnRxChar(S, N); });
  else
    FPort->SetOnRxChar(nullptr);
  FPort->Open();
  FLogOn = true;
}

void TXModem::SendFile(const std::string& FileName) {
  // Read before the device goes to its loader: a file it cannot take leaves
  // the device as it was.
  SendImage(FileName, ReadFirmwareImage(FileName));
}

void TXModem::SendImage(const std::string& FileName, const std::string& data) {
  // Stands before OpenPort so that a throw while opening closes the port too.
  TPortCloser close{*FPort};
  OpenPort(false);
  Reboot();
  FPort->SetOnRxChar([this](TCustomComm& S, int N) { OnRxChar(S, N); });
  WaitForDeviceReady(FSyncTimeout);
  FPort->SetReadTimeout(FTimeout);
  FPort->SetOnRxChar(nullptr);
  Transmit(FileName, data);
}

void TXModem::SendFile2(const std::string& FileName) {
  const std::string data = ReadFirmwareImage(FileName);
  TPortCloser close{*FPort};
  OpenPort(true);
  WaitForDeviceReady(FSyncTimeout);
  FPort->SetReadTimeout(FTimeout);
  FPort->SetOnRxChar(nullptr);
  Transmit(FileName, data);
}

void TXModem::Reboot() {
  FPort->PurgeIn();
  FPort->PurgeOut();
  // ENQ is repeated until NAK answers it. An ACK, an ENQ or a failed read uses up an attempt, and
  // the fifth one raises.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Outside the try block, so a cancellation is not taken for a failed attempt and retried.
    CheckCancelled();
    Write(std::string(1, static_cast<char>(ENQ)));
    uint8_t answer = 0;
    try {
      answer = ReadAckChar();
    } catch (const EFWUpdateError&) {
      if (attempt == kAttempts) throw;
      continue;
    }
    if (answer == NAK) break;
    if (attempt == kAttempts) throw EFWUpdateError("Нет связи");
  }
  Write(RestartFrame());
  // Six answer bytes are taken off the line, their values unexamined, before ACK is sent; if one
  // does not come, ReadChar raises.
  for (int i = 0; i < 6; ++i) ReadChar();
  Write(std::string(1, static_cast<char>(ACK)));
}

void TXModem::WaitForDeviceReady(int LimitMs) {
  const auto start = std::chrono::steady_clock::now();
  while (!FDeviceReady) {
    CheckCancelled();
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(LimitMs))
      throw EFWUpdateError("Не удается установить связь по XModem");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TXModem::OnRxChar(TCustomComm& Sender, int Count) {
  // Returns without reading once the sync character was seen, which leaves later bytes in the port
  // for ReadChar.
  if (FDeviceReady) return;
  const std::string data = Sender.Read(Count);
  for (unsigned char c : data) {
    FLogger.Debug(fmt::format("<- {}", static_cast<char>(c)));
    if (c == kSyncChar) {
      FLogger.Debug("Got XModem Sync char");
      FDeviceReady = true;
      return;
    }
    FLogger.Debug(fmt::format("Try to read sync char: {:02X}", c));
  }
}

void TXModem::Transmit(const std::string& FileName, const std::string& Data) {
  FLogger.Debug("Transmit file: " + FileName);
  FFrameNumber = 1;
  FPercent = 0;
  // Rounds up, so 300 bytes make 3 blocks and the percent goes 33, 66, 100. The minimum of 1
  // matches the loop below, which sends one block even for empty data, and keeps the division from
  // meeting zero.
  const size_t blocks = std::max<size_t>(1, (Data.size() + kBlockSize - 1) / kBlockSize);
  size_t sent = 0;
  size_t offset = 0;
  do {
    SendPacket(Data.substr(offset, kBlockSize));
    offset += kBlockSize;
    ++sent;
    FPercent = static_cast<int>(sent * 100 / blocks);
    if (FOnPercent) FOnPercent(*this);
    CheckCancelled();
  } while (offset < Data.size());
  Write(std::string(1, static_cast<char>(EOT)));
}

void TXModem::SendPacket(const std::string& Data) {
  const uint16_t crc = CRC16(Data);
  std::string block;
  block += static_cast<char>(SOH);
  block += static_cast<char>(FFrameNumber);
  block += static_cast<char>(255 - FFrameNumber);
  block += Data;
  block += static_cast<char>(crc >> 8);
  block += static_cast<char>(crc & 0xFF);
  // Advances once a block, not once an attempt: a repeat sends the same bytes with the same
  // number. Being 8 bits wide, the number goes from 255 to 0.
  ++FFrameNumber;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    CheckCancelled();
    Write(block);
    const uint8_t answer = ReadChar();
    if (answer == ACK) return;
    // Only NAK earns a repeat. Another answer ends the transfer here, and silence ends it in
    // ReadChar.
    if (answer != NAK) break;
  }
  throw EFWUpdateError("Нет связи");
}

uint8_t TXModem::ReadAckChar() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::string b = Read(1);
    if (b.empty()) throw EFWUpdateError("Нет связи");
    const auto c = static_cast<uint8_t>(b[0]);
    if (c == ACK || c == NAK || c == ENQ) return c;
    // Noise bytes are skipped for up to 25 s. The time is checked only after a byte has come; an
    // empty read has already raised above.
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kAckSkipMs))
      throw EFWUpdateError("Нет связи");
  }
}

uint8_t TXModem::ReadChar() {
  const std::string b = Read(1);
  if (b.empty()) throw EFWUpdateError("Нет связи");
  return static_cast<uint8_t>(b[0]);
}

std::string TXModem::Read(int Count) {
  std::string data;
  try {
    data = FPort->Read(Count);
  } catch (const std::exception&) {
    // Port errors become the one type that Reboot catches for its retries.
    throw EFWUpdateError("Нет связи");
  }
  // Every block passes here: its text is made only for a log that takes it.
  if (!data.empty() && TLogger::Enabled()) FLogger.Debug("<- " + HexBytes(data));
  return data;
}

void TXModem::Write(const std::string& Data) {
  if (FLogOn && TLogger::Enabled()) FLogger.Debug("-> " + HexBytes(Data));
  FPort->Write(Data);
}

void TXModem::CheckCancelled() {
  if (FOnCancel && FOnCancel(*this)) throw EFWUpdateError("Operation aborted");
}
