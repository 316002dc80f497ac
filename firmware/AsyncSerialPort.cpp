#include "firmware/AsyncSerialPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "platform/serial/SerialPortMap.h"

namespace {

constexpr int kOpenAttempts = 3;
constexpr int kOpenPauseMs = 100;

// The number of "COMn"; 0 for any other name.
int PortNumberOf(const std::string& Name) {
  if (Name.size() < 4 || Name.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < Name.size(); ++i) {
    if (Name[i] < '0' || Name[i] > '9' || n > 100000) return 0;
    n = n * 10 + (Name[i] - '0');
  }
  return n;
}

}  // namespace

TCustomComm::~TCustomComm() {
  Close();
}

void TCustomComm::Open() {
  if (FLine.IsOpen()) return;
  std::string error;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kOpenPauseMs));
    const std::string path = velkor::serial::ComPortPath(PortNumberOf(FPortName));
    if (path.empty()) {
      error = std::strerror(ENOENT);
      continue;
    }
    try {
      FLine.Open(path);
      Configure();
      FLine.SetDtr(true);
      FLine.SetRts(false);
      break;
    } catch (const velkor::serial::SerialError& e) {
      FLine.Close();
      error = e.what();
    }
  }
  if (!FLine.IsOpen())
    throw std::runtime_error(fmt::format("Ошибка открытия порта {}. {}", FPortName, error));
  FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  FStopEvents = false;
  FEventThread = std::thread([this] { EventThread(); });
}

void TCustomComm::Close() {
  if (!FLine.IsOpen()) return;
  StopEventThread();
  TCriticalSection::Guard guard(FLock);
  FLine.Close();
}

void TCustomComm::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  if (Value)
    Open();
  else
    Close();
}

void TCustomComm::StopEventThread() {
  if (FEventThread.joinable()) {
    FStopEvents = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(FWakeFd, &one, sizeof one);
    FEventThread.join();
  }
  if (FWakeFd >= 0) ::close(FWakeFd);
  FWakeFd = -1;
}

void TCustomComm::Configure() {
  if (FLine.IsOpen()) FLine.Configure(static_cast<uint32_t>(FBaudRate));
}

void TCustomComm::SetPortName(const std::string& Value) {
  if (Value == FPortName) return;
  Close();
  FPortName = Value;
}

void TCustomComm::SetBaudRate(int Value) {
  if (Value == FBaudRate) return;
  FBaudRate = Value;
  Configure();
}

void TCustomComm::SetOnRxChar(TCommRxCharEvent Value) {
  {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    FOnRxChar = std::move(Value);
  }
  // The event thread looks at the line again, or stops looking.
  if (FWakeFd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(FWakeFd, &one, sizeof one);
  }
}

void TCustomComm::Write(const std::string& Data) {
  if (Data.empty()) return;
  if (!FLine.IsOpen()) Open();
  TCriticalSection::Guard guard(FLock);
  FLine.Write(Data, 0);
}

std::string TCustomComm::Read(int Count) {
  if (Count <= 0) return {};
  TCriticalSection::Guard guard(FLock);
  if (!FLine.IsOpen()) throw std::runtime_error(std::strerror(EBADF));
  pollfd p{FLine.Fd(), POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, FReadTimeout)) < 0 && errno == EINTR) {
  }
  if (r < 0) throw std::runtime_error(std::strerror(errno));
  if (r == 0) return {};
  std::string data(static_cast<size_t>(Count), '\0');
  ssize_t n;
  while ((n = ::read(FLine.Fd(), data.data(), data.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    if (errno == EAGAIN) return {};
    throw std::runtime_error(std::strerror(errno));
  }
  data.resize(static_cast<size_t>(n));
  return data;
}

int TCustomComm::InQueCount() {
  if (!FLine.IsOpen()) return -1;
  return static_cast<int>(FLine.BytesWaiting());
}

int TCustomComm::OutQueCount() {
  if (!FLine.IsOpen()) return -1;
  return static_cast<int>(FLine.BytesQueued());
}

void TCustomComm::PurgeIn() {
  if (FLine.IsOpen()) FLine.Purge();
}

void TCustomComm::PurgeOut() {
  if (FLine.IsOpen()) FLine.PurgeOutput();
}

void TCustomComm::SetDTRState(bool Value) {
  if (FLine.IsOpen()) FLine.SetDtr(Value);
}

void TCustomComm::SetRTSState(bool Value) {
  if (FLine.IsOpen()) FLine.SetRts(Value);
}

void TCustomComm::SetBREAKState(bool Value) {
  if (!FLine.IsOpen()) return;
  FLine.SetBreak(Value);
  PurgeIn();
  PurgeOut();
}

bool TCustomComm::GetCTS() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_CTS) != 0;
}
bool TCustomComm::GetDSR() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_DSR) != 0;
}
bool TCustomComm::GetRING() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_RI) != 0;
}
bool TCustomComm::GetRLSD() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_CD) != 0;
}

void TCustomComm::EventThread() {
  int reported = -1;
  while (!FStopEvents) {
    TCommRxCharEvent handler;
    {
      std::lock_guard<std::mutex> lock(FHandlerLock);
      handler = FOnRxChar;
    }
    // Without a handler the line is the reader's alone: the thread sleeps
    // until a handler comes or the port closes, instead of waking at every
    // byte the reader takes.
    pollfd p[2] = {{FWakeFd, POLLIN, 0}, {FLine.Fd(), POLLIN, 0}};
    const int r = ::poll(p, handler ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || FStopEvents) break;
    if ((p[0].revents & POLLIN) != 0) {
      uint64_t n = 0;
      [[maybe_unused]] ssize_t got = ::read(FWakeFd, &n, sizeof n);
      continue;
    }
    if ((p[1].revents & (POLLERR | POLLNVAL)) != 0) break;
    int count = 0;
    if (::ioctl(FLine.Fd(), FIONREAD, &count) != 0) break;
    if (count > 0 && count != reported) {
      handler(*this, count);
      // What the handler left is reported again only when more comes.
      if (::ioctl(FLine.Fd(), FIONREAD, &reported) != 0) break;
      continue;
    }
    // Bytes the handler left, or a hung-up line: look again in a moment
    // rather than spin.
    if (count == 0) reported = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
