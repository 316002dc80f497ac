// The background OFD exchange: the TCP client of one exchange with the OFD
// server, the engine's pass and thread around it, its property-based FN
// buffer commands and the connection-sharing check.

#include "engine/OFDClient.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/FiscalPrinter.h"
#include "engine/PrinterDevice.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "platform/com/ComObj.h"
#include "platform/net/TcpSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

// The pause between passes is cut into steps this long, each ending with a
// cancel check.
constexpr int32_t kDelayStep = 50;

}  // namespace

// --- TOFDClient ---

TOFDClient::TOFDClient() = default;

TOFDClient::~TOFDClient() {
  Disconnect();
}

void TOFDClient::Disconnect() {
  FClient.reset();
}

bool TOFDClient::Cancelled() {
  const TCheckCancelProc& check =
      FSent && FCheckAnswerCancelProc ? FCheckAnswerCancelProc : FCheckCancelProc;
  if (check) FCancel = check();
  return FCancel;
}

void TOFDClient::CheckCancelled() {
  if (Cancelled()) throw std::runtime_error("TCP transfer cancelled");
}

std::string TOFDClient::SendData(const std::string& Data) {
  FLogger.Debug(fmt::format("SendData {}: {}", FServer, FPort));
  // The address comes from the device's table, which anyone with the
  // administrator's password may write.
  if (FServer.empty()) throw std::runtime_error("OFD server address is empty");
  if (FPort < 1 || FPort > 65535)
    throw std::runtime_error(fmt::format("Invalid OFD server port {}", FPort));
  struct TClose {
    TOFDClient& C;
    ~TClose() { C.Disconnect(); }
  } close{*this};
  // The lines so far are in the log while the server is reached.
  FlushLog();
  FClient = std::make_unique<velkor::net::TcpClient>();
  FClient->SetReadTimeout(FTimeout);
  FClient->SetBeforeWait(&FlushLog);
  // A server that never completes the connection or never takes the message
  // must not hold a stop either.
  FClient->SetCancelCheck([this] { return Cancelled(); });
  FSent = false;
  try {
    FClient->Connect(FServer, static_cast<uint16_t>(FPort), kConnectTimeout,
                     velkor::net::Family::Any);
    FClient->SetNoDelay(true);
    Write(Data);
    // The server has the message: its answer is the FN's ticket.
    FSent = true;
  } catch (const velkor::net::NetError& e) {
    if (e.kind() == velkor::net::NetError::Kind::Cancelled) CheckCancelled();
    throw;
  }
  std::string answer = Read(kHeaderSize);
  // The 16-bit length bounds the answer: nothing else in it is looked at.
  auto length = static_cast<int32_t>(static_cast<uint8_t>(answer[kLengthOffset]) |
                                     static_cast<uint8_t>(answer[kLengthOffset + 1]) << 8);
  if (length > 0) answer += Read(length);
  FLogger.Debug("OFD recv: " + StrToHex(answer));
  return answer;
}

void TOFDClient::Write(const std::string& Data) {
  try {
    FClient->Write(Data);
  } catch (const std::exception& e) {
    FLogger.Error(std::string("Write Error: ") + e.what());
    Disconnect();
    throw;
  }
}

bool TOFDClient::WaitData() {
  const Clock::time_point start = Clock::now();
  for (;;) {
    const bool ready = FClient->WaitReadable(kPollStep);
    CheckCancelled();
    if (ready) return true;
    if (MsSince(start) > FTimeout) return false;
  }
}

std::string TOFDClient::Read(int32_t Count) {
  CheckCancelled();
  if (!WaitData()) throw std::runtime_error("No answer from server");
  std::string data;
  data.reserve(static_cast<size_t>(std::max(Count, 0)));
  // Bytes that came already are read without a wait; for each further one
  // the wait is cut into steps, so that a stop ends it within one.
  int available = 0;
  for (int32_t i = 0; i < Count; ++i) {
    CheckCancelled();
    if (available == 0) {
      if (i > 0 && !WaitData())
        throw velkor::net::NetError(velkor::net::NetError::Kind::Timeout, "Read timed out");
      // Readable with nothing pending: the peer closed, which ReadByte reports.
      available = std::max(FClient->Pending(), 1);
    }
    data += static_cast<char>(FClient->ReadByte());
    --available;
  }
  return data;
}

// --- The engine's exchange ---

void TFiscalPrinter::OFDThreadProc(TNotifyThread& Thread) {
  FOFDThreadId = std::this_thread::get_id();
  CoInitialize(nullptr);
  try {
    while (!OFDNeedCancel() && !Thread.Terminated()) {
      OFDExchange();
      int32_t period = 0;
      {
        // The settings are the caller's: read under the lock it writes them in.
        TCriticalSection::Guard guard(FLock);
        period = OFDPollPeriod;
      }
      // No pause at all would keep the line busy with passes: a period that
      // is none counts as the default.
      if (period <= 0) period = kDefaultOFDPollPeriod;
      // In 64 bits: a period of 2,147,484 s and more would wrap to no pause.
      OFDDelay(int64_t{period} * 1000);
    }
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("OFD Thread error: ") + e.what());
  } catch (...) {
    GetLogger().Error("OFD Thread error: unknown exception");
  }
  CoUninitialize();
  FOFDThreadId = std::thread::id();
  // The stop flags first: a new thread may start as soon as FOFDStarted falls.
  FOFDStopFlag = false;
  FOFDFinishFlag = false;
  FOFDStarted = false;
}

void TFiscalPrinter::OFDDelay(int64_t Ms) {
  const Clock::time_point start = Clock::now();
  while (!OFDNeedCancel() && MsSince(start) < Ms)
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min<int64_t>(kDelayStep, Ms - MsSince(start) + 1)));
}

std::string TFiscalPrinter::OFDSendData(const std::string& Data, const std::string& AServer,
                                        int32_t APort) {
  int32_t timeout = 0;
  {
    TCriticalSection::Guard guard(FLock);
    timeout = OFDReadTimeout;
  }
  TOFDClient client;
  client.SetServer(AServer);
  client.SetPort(APort);
  client.SetTimeout(timeout);
  client.SetCheckCancelProc([this] { return OFDNeedCancel(); });
  client.SetCheckAnswerCancelProc([this] { return OFDTicketCancel(); });
  return client.SendData(Data);
}

int32_t TFiscalPrinter::OFDExchange() {
  int32_t connectionType = 0;
  {
    TCriticalSection::Guard guard(FLock);
    connectionType = ConnectionType;
  }
  // Over the sharing server by TCP the server's side runs the exchange.
  if (connectionType == 1) return 0;
  GetLogger().Debug("OFDExchange.begin");
  if (OFDNeedCancel()) return 0;
  // One locked phase: the lock is given back on every way out.
  auto locked = [this](const std::function<bool()>& Cancel, const std::function<void()>& Body) {
    GetLogger().Debug("OFDexchange Lock");
    Lock();
    struct TUnlock {
      TFiscalPrinter& P;
      ~TUnlock() {
        P.GetLogger().Debug("OFDexchange UnLock");
        P.Unlock();
      }
    } unlock{*this};
    // A disconnect under the lock raises the stop flag before it drops the
    // port: seen here, the port is not opened again.
    if (Cancel()) return false;
    FPrinterDevice->SetSysAdminPassword(SysAdminPassword);
    Body();
    return true;
  };
  // The sharing server's port lock, held from the read of the message to the
  // writing of its ticket, is given back however the pass ends.
  struct TReleasePort {
    TFiscalPrinter& P;
    ~TReleasePort() { P.OFDReleasePort(); }
  } releasePort{*this};
  try {
    std::string server;
    int32_t port = 0;
    std::string message;
    int32_t r = 0;
    const auto needCancel = [this] { return OFDNeedCancel(); };
    const auto ticketCancel = [this] { return OFDTicketCancel(); };
    bool done = locked(needCancel, [&] {
      // Every client of a shared device runs passes: one at a time reads a
      // message, or two would send it.
      if (connectionType == 2 && !OFDHoldPort()) {
        r = -1;
        return;
      }
      FPrinterDevice->ReadOFDParams(server, port);
      r = FPrinterDevice->ReadOFDData(message);
    });
    if (done && r == 0 && !OFDNeedCancel() && !message.empty()) {
      std::string answer = OFDSendData(message, UnicodeToAnsi(server, CP_ACP), port);
      // The server has the message: a disconnect that lets the pass finish
      // still takes its ticket into the FN, or the next pass sends it again.
      if (!OFDTicketCancel()) {
        if (answer.empty()) {
          GetLogger().Error("OFD Data length = 0");
        } else {
          // The FN judges the answer: its result is not looked at.
          locked(ticketCancel, [&] { FPrinterDevice->WriteOFDData(answer); });
        }
      }
    }
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("OFDExchange: ") + e.what());
  }
  GetLogger().Debug("OFDExchange.end");
  return 0;
}

bool TFiscalPrinter::OFDHoldPort() {
  const IPrinterDriverPtr driver = GetDriver();
  const bool callerHolds = driver->GetPortLocked();
  // The pass's lock would let the caller's commands through again.
  if (driver->LinkLost()) {
    GetLogger().Debug("OFDExchange: the link lost the caller's lock, no pass now");
    return false;
  }
  try {
    driver->LockPort();
  } catch (const EDriverError& e) {
    if (e.ErrorCode != E_PORTLOCKED) throw;
    GetLogger().Debug("OFDExchange: the port is held by another client, no pass now");
    return false;
  }
  FOFDHoldsPort = true;
  FOFDCallerHoldsPort = callerHolds;
  return true;
}

void TFiscalPrinter::OFDReleasePort() {
  // Set and cleared by the pass alone: read without the lock.
  if (!FOFDHoldsPort) return;
  TCriticalSection::Guard guard(FLock);
  FOFDHoldsPort = false;
  // The caller's own lock, taken before the pass or during it, stays.
  if (FOFDCallerHoldsPort || !FDriver) return;
  try {
    FDriver->UnlockPort();
  } catch (const std::exception& e) {
    // The connection went, and the server's lock with it.
    GetLogger().Error(std::string("OFDExchange: ") + e.what());
  }
}

// --- FN buffer commands through the properties ---

int32_t TFiscalPrinter::FNGetBufferData() {
  return Guarded([&] { return Send(FNCommand(0x30)); });
}

int32_t TFiscalPrinter::FNReadBufferDataBlock() {
  return Guarded([&] {
    CheckIntProp(DataLength, 0, 255, "DataLength");
    return Send(FNCommand(0x31) + Int64ToECRS(DataBlockNumber, 2) + Code(DataLength & 0xFF));
  });
}

int32_t TFiscalPrinter::FNStartWriteBufferData() {
  return Guarded([&] {
    CheckIntProp(DataLength, 0, 65535, "DataLength");
    return Send(FNCommand(0x32) + Int64ToECRS(DataLength, 2));
  });
}

int32_t TFiscalPrinter::FNWriteBufferDataBlock() {
  return Guarded([&] {
    CheckIntProp(DataLength, 0, 255, "DataLength");
    return Send(FNCommand(0x33) + Int64ToECRS(DataBlockNumber, 2) + Code(DataLength & 0xFF) +
                DataBlock);
  });
}

std::string TFiscalPrinter::ReadOFDData() {
  Check(FNGetBufferData());
  const int32_t length = DataLength;
  const int32_t blockSize = DataBlockSize;
  std::string message;
  if (length == 0 || blockSize == 0) return message;
  for (int32_t offset = 0; offset < length; offset += blockSize) {
    DataBlockNumber = static_cast<uint16_t>(offset);
    DataLength = std::min(blockSize, length - offset);
    Check(FNReadBufferDataBlock());
    message += DataBlock;
  }
  DataLength = length;
  return message;
}

void TFiscalPrinter::WriteOFDData(const std::string& Data) {
  const auto length = static_cast<int32_t>(Data.size());
  DataLength = length;
  Check(FNStartWriteBufferData());
  const int32_t blockSize = DataBlockSize;
  if (blockSize == 0) return;
  for (int32_t offset = 0; offset < length; offset += blockSize) {
    DataBlockNumber = static_cast<uint16_t>(offset);
    DataLength = std::min(blockSize, length - offset);
    DataBlock = Data.substr(static_cast<size_t>(offset), static_cast<size_t>(DataLength));
    Check(FNWriteBufferDataBlock());
  }
}

// --- Connection sharing ---

int32_t TFiscalPrinter::ICSReset() {
  if (!FICSEnabled) return 0;
  try {
    GetLogger().Debug("ICSReset.begin");
    bool stuck = false;
    {
      TCriticalSection::Guard guard(FLock);
      if (FNGetInfoExchangeStatus() == 0) {
        GetLogger().Debug(fmt::format("ICS LastDocNumber: {}", DocumentNumber));
        GetLogger().Debug(fmt::format("ICS Prev LastDocNumber: {}", FLastOFDDocNumber));
        if (FLastOFDDocNumber < 0) {
          FLastOFDDocNumber = DocumentNumber;
          return 0;
        }
        stuck = FLastOFDDocNumber == DocumentNumber && DocumentNumber != 0;
      }
    }
    if (stuck) DoICSReset();
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("ICSError: ") + e.what());
  }
  return 0;
}

void TFiscalPrinter::DoICSReset() {
  // Resetting the host's connection sharing is the host's business here.
  GetLogger().Debug("DoICSReset");
}
