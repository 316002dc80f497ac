/*
 * Drives a terminal device through one non-blocking descriptor, with poll doing the waiting. Open
 * claims the line, Configure makes it raw with reads that return at once, and Read and Write then
 * loop over system calls against a deadline fixed at their start. Fail turns a system error into a
 * SerialError and remembers a hang-up in hungUp_; from then on Read and Write raise without
 * touching the line, until Close and a new Open.
 */
#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace velkor::serial {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, cut off and not rounded: 0.7 ms gives 0, which callers take as time
// over. A negative result would make poll wait without end.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

struct SpeedPair {
  uint32_t bps;
  unsigned constant;
};
// Ascending order matters: Capabilities hands the speeds on as they stand here. B0 is left out, so
// 0 can mean "no such speed" in both lookups.
constexpr SpeedPair kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The majors of /dev/pts/N (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

bool IsPtySlave(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = ::major(st.st_rdev);
  return major >= kPtySlaveMajorFirst && major <= kPtySlaveMajorLast;
}

std::string SysText(int err) {
  return std::strerror(err);
}

}  // namespace

unsigned SpeedConstant(uint32_t bitsPerSecond) {
  for (const auto& s : kSpeeds)
    if (s.bps == bitsPerSecond) return s.constant;
  return 0;
}

uint32_t SpeedFromConstant(unsigned speed) {
  for (const auto& s : kSpeeds)
    if (s.constant == speed) return s.bps;
  return 0;
}

bool IsTerminal(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the process's controlling one, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

SerialLine::~SerialLine() {
  Close();
}

void SerialLine::Open(const std::string& path) {
  if (fd_ >= 0) return;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    auto kind = err == EBUSY ? SerialError::Kind::Busy : SerialError::Kind::Unavailable;
    throw SerialError(kind, err, "open " + path + ": " + SysText(err));
  }
  if (::isatty(fd) != 1) {
    ::close(fd);
    throw SerialError(SerialError::Kind::Unavailable, ENOTTY, path + " is not a terminal");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    auto kind = err == EWOULDBLOCK ? SerialError::Kind::Busy : SerialError::Kind::Unavailable;
    throw SerialError(kind, err, "flock " + path + ": " + SysText(err));
  }
  // The flock keeps out only those who take it too: the line is also marked
  // exclusive, so that a terminal program's open gets EBUSY. Root passes it.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    int err = errno;
    ::close(fd);
    throw SerialError(SerialError::Kind::Unavailable, err,
                      "TIOCEXCL " + path + ": " + SysText(err));
  }
  // The members change only once every step has succeeded: a failed Open leaves the object closed
  // and owning no descriptor.
  fd_ = fd;
  hungUp_ = false;
  path_ = path;
}

// A second call does nothing, so the destructor may follow an explicit Close. path_ keeps the last
// path.
void SerialLine::Close() {
  if (fd_ < 0) return;
  // A pty keeps the mark while its master is open.
  ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  hungUp_ = false;
}

void SerialLine::Fail(const char* op, int err) {
  // These codes are taken to mean that the device is gone. Read and Write also pass EIO themselves
  // when poll, not a failed call, shows the hang-up.
  if (err == EIO || err == ENXIO || err == ENODEV) {
    hungUp_ = true;
    throw SerialError(SerialError::Kind::HungUp, err, std::string(op) + ": line hung up");
  }
  throw SerialError(SerialError::Kind::Io, err, std::string(op) + ": " + SysText(err));
}

void SerialLine::Configure(uint32_t bitsPerSecond) {
  LineSettings settings;
  // An unknown speed such as 12345 becomes 9600 here, because the other overload would refuse it.
  // The default RtsMode::Disable makes this call lower RTS.
  settings.bitsPerSecond = SpeedConstant(bitsPerSecond) != 0 ? bitsPerSecond : 9600;
  Configure(settings);
}

void SerialLine::Configure(const LineSettings& settings) {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "configure: line closed");
  auto refuse = [](const char* what) {
    throw SerialError(SerialError::Kind::Io, EINVAL, std::string("configure: ") + what);
  };
  unsigned speed = SpeedConstant(settings.bitsPerSecond);
  if (speed == 0) refuse("speed");
  tcflag_t size = 0;
  switch (settings.dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      refuse("data bits");
  }
  tcflag_t parity = 0;
  switch (settings.parity) {
    case Parity::None:
      break;
    case Parity::Odd:
      parity = PARENB | PARODD;
      break;
    case Parity::Even:
      parity = PARENB;
      break;
    case Parity::Mark:
      // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), its absence 0 (space).
      parity = PARENB | CMSPAR | PARODD;
      break;
    case Parity::Space:
      parity = PARENB | CMSPAR;
      break;
    default:
      refuse("parity");
  }
  tcflag_t stop = 0;
  switch (settings.stopBits) {
    case StopBits::One:
      break;
    case StopBits::Two:
      stop = CSTOPB;
      break;
    default:
      refuse("stop bits");  // 1.5 only exists beside 5 data bits, and termios lacks it
  }
  if (settings.rts != RtsMode::Disable && settings.rts != RtsMode::Enable &&
      settings.rts != RtsMode::Handshake)
    refuse("RTS mode");
  if (settings.dtrDsr) refuse("DTR/DSR handshake");
  if (settings.xonXoff && settings.xonChar == settings.xoffChar) refuse("XON and XOFF alike");

  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) Fail("tcgetattr", errno);
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CSIZE);
  tio.c_cflag |= size | parity | stop | CLOCAL | CREAD;
  if (settings.rts == RtsMode::Handshake) tio.c_cflag |= CRTSCTS;
  // With IGNPAR off, a byte with a parity error stays in the stream instead of being dropped, so
  // the number of bytes stays right.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
  if (settings.xonXoff) tio.c_iflag |= IXON | IXOFF;
  if (settings.parityCheck) tio.c_iflag |= INPCK;
  tio.c_cc[VSTART] = static_cast<cc_t>(settings.xonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(settings.xoffChar);
  // With both at 0 a read returns at once with what is there; Read leaves all waiting to poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  termios before{};
  if (::tcgetattr(fd_, &before) != 0) Fail("tcgetattr", errno);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
    if (errno == EINVAL) refuse("line settings");
    Fail("tcsetattr", errno);
  }
  // tcsetattr succeeds when any part took: a line that dropped one (a pty
  // keeps 8 bits and no parity) refused the settings.
  termios now{};
  if (::tcgetattr(fd_, &now) != 0) Fail("tcgetattr", errno);
  constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  // A pty asked for 7 data bits reads back CS8: CS7 and CS8 differ under kLineBits, so the old
  // settings return and EINVAL is raised.
  if ((now.c_cflag & kLineBits) != (tio.c_cflag & kLineBits) || ::cfgetospeed(&now) != speed) {
    ::tcsetattr(fd_, TCSANOW, &before);
    refuse("line settings");
  }
  if (settings.rts != RtsMode::Handshake) SetRts(settings.rts == RtsMode::Enable);
}

// TIOCMBIS and TIOCMBIC change only the bits passed, so RTS keeps its state. A closed line needs
// no check: the ioctl fails with EBADF, which Fail raises as Io.
void SerialLine::SetDtr(bool on) {
  int bit = TIOCM_DTR;
  // A pty has no modem lines; the call is then no error for us.
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && errno != ENOTTY && errno != EINVAL)
    Fail("TIOCM DTR", errno);
}

void SerialLine::SetRts(bool on) {
  int bit = TIOCM_RTS;
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && errno != ENOTTY && errno != EINVAL)
    Fail("TIOCM RTS", errno);
}

// Each round first reads without waiting, then polls only if still short of count. Time running
// out is no error and returns what came; a hang-up raises even when some bytes are already in buf.
size_t SerialLine::Read(char* buf, size_t count, int totalMs, int intervalMs, size_t capacity) {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "read: line closed");
  if (hungUp_) Fail("read", EIO);
  size_t got = 0;
  // With count 4 and capacity 16, ten waiting bytes are taken in one read and the result is 10;
  // with capacity 0 no more than 4 are.
  const size_t room = capacity > count ? capacity : count;
  auto deadline = Clock::now() + std::chrono::milliseconds(totalMs < 0 ? 0 : totalMs);
  // The last poll reported a hang-up or an error beside the input.
  bool hangUpSeen = false;
  while (got < count) {
    // Take what is there before waiting at all.
    ssize_t n = ::read(fd_, buf + got, room - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    // With VMIN and VTIME 0 an empty line reads as 0 bytes; after a hang-up
    // poll keeps reporting input that reads as 0 bytes too, and the line
    // never comes back.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) Fail("read", errno);
    if (n == 0 && hangUpSeen) Fail("read", EIO);
    int wait = MsLeft(deadline);
    // The gap limit counts only after the first byte. With 5000 ms left and an interval of 30, the
    // wait is 30 ms, and each new arrival starts it afresh.
    if (got > 0 && intervalMs > 0 && intervalMs < wait) wait = intervalMs;
    if (wait <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    int r = 0;
    if (beforeWait_) {
      // The hook runs only once the wait has lasted a moment: most answers
      // come sooner, and the hook's work (the log's held lines) is best done
      // while the device is busy.
      const int first = std::min(wait, kHookDelayMs);
      r = ::poll(&p, 1, first);
      // With a wait of 30 ms the hook runs after 2 and the second poll gets the other 28; a wait
      // of 2 ms or less goes without it.
      if (r == 0 && wait > first) {
        beforeWait_();
        r = ::poll(&p, 1, wait - first);
      }
    } else {
      r = ::poll(&p, 1, wait);
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("poll", errno);
    }
    if (r == 0) {
      if (got > 0 && intervalMs > 0 && MsLeft(deadline) > 0) break;  // the gap ended it
      // At the deadline the loop goes round once more, so bytes that came in the last moment are
      // still read before the wait of 0 ends it.
      continue;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      if ((p.revents & POLLIN) == 0) Fail("read", EIO);
      hangUpSeen = true;  // what came before the hang-up is read first
    }
  }
  return got;
}

// Fills the output queue and waits in poll while it is full. The deadline covers the whole call
// and progress does not extend it; after a time-out the bytes already taken stay written.
void SerialLine::Write(std::string_view data, int timeoutMs) {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "write: line closed");
  if (hungUp_) Fail("write", EIO);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 5000);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);  // a short write goes on with the rest
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) Fail("write", errno);
    int wait = MsLeft(deadline);
    if (wait <= 0) throw SerialError(SerialError::Kind::Io, ETIMEDOUT, "write: time-out");
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) Fail("poll", errno);
    // Without this, poll would return at once every time and the loop would spin until the
    // deadline.
    if (r > 0 && (p.revents & POLLOUT) == 0 && (p.revents & (POLLHUP | POLLERR)) != 0)
      Fail("write", EIO);
  }
}

void SerialLine::Purge() {
  if (fd_ < 0) return;
  // Output still on its way is let out: it is the last acknowledgement of the
  // previous exchange, and a device that misses it sends its answer again.
  if (::tcflush(fd_, TCIFLUSH) != 0) Fail("tcflush", errno);
}

void SerialLine::PurgeOutput() {
  if (fd_ < 0) return;
  // A pty sends at once: what was written is already the peer's unread
  // input, which a flush would discard.
  if (IsPtySlave(fd_)) return;
  if (::tcflush(fd_, TCOFLUSH) != 0) Fail("tcflush", errno);
}

void SerialLine::SetOutputFlow(bool on) {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "tcflow: line closed");
  if (::tcflow(fd_, on ? TCOON : TCOOFF) != 0) Fail("tcflow", errno);
}

LineCapabilities SerialLine::Capabilities() {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "capabilities: line closed");
  LineCapabilities caps;
  for (const auto& speed : kSpeeds) caps.speeds.push_back(speed.bps);
  if (IsPtySlave(fd_)) {
    caps.otherDataBits = false;
    caps.parity = false;
    caps.modemLines = false;
  }
  return caps;
}

void SerialLine::Drain() {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "drain: line closed");
  // A signal only interrupts the wait, so it is taken up again. Unlike Write, this has no time
  // limit.
  while (::tcdrain(fd_) != 0) {
    if (errno != EINTR) Fail("tcdrain", errno);
  }
}

size_t SerialLine::BytesWaiting() {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "FIONREAD: line closed");
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) Fail("FIONREAD", errno);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t SerialLine::BytesQueued() {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "TIOCOUTQ: line closed");
  int n = 0;
  if (::ioctl(fd_, TIOCOUTQ, &n) != 0) Fail("TIOCOUTQ", errno);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// The 0 for a line without modem lines looks the same as all lines being down; on a pty,
// Capabilities tells the two apart.
int SerialLine::ModemStatus() {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "TIOCMGET: line closed");
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (errno == ENOTTY || errno == EINVAL) return 0;
    Fail("TIOCMGET", errno);
  }
  return bits;
}

void SerialLine::SetBreak(bool on) {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "TIOCSBRK: line closed");
  if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0 && errno != ENOTTY && errno != EINVAL)
    Fail(on ? "TIOCSBRK" : "TIOCCBRK", errno);
}

bool SerialLine::ErrorCounts(LineErrorCounts& counts) {
  if (fd_ < 0) throw SerialError(SerialError::Kind::Io, EBADF, "TIOCGICOUNT: line closed");
  serial_icounter_struct ic{};
  if (::ioctl(fd_, TIOCGICOUNT, &ic) != 0) {
    // A pty and other lines without a UART driver keep no counters.
    if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP) return false;
    Fail("TIOCGICOUNT", errno);
  }
  // The counters are running totals, so callers compare two readings. Unsigned values keep the
  // difference right across a wrap: from 4294967295 to 1 is 2.
  counts.brk = static_cast<uint32_t>(ic.brk);
  counts.frame = static_cast<uint32_t>(ic.frame);
  counts.overrun = static_cast<uint32_t>(ic.overrun);
  counts.parity = static_cast<uint32_t>(ic.parity);
  counts.bufOverrun = static_cast<uint32_t>(ic.buf_overrun);
  counts.cts = static_cast<uint32_t>(ic.cts);
  counts.dsr = static_cast<uint32_t>(ic.dsr);
  counts.ring = static_cast<uint32_t>(ic.rng);
  counts.carrier = static_cast<uint32_t>(ic.dcd);
  return true;
}

bool SerialLine::HungUp() {
  if (fd_ < 0) return false;
  if (hungUp_) return true;
  pollfd p{fd_, POLLIN, 0};
  // poll reports a hang-up unasked, and the time-out of 0 keeps it from waiting. The result is
  // kept: after true, Read raises at once, even if earlier input still waits.
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0) hungUp_ = true;
  return hungUp_;
}

// The caller owns the master descriptor and must close it, which hangs up the slave.
PtyPair OpenPty() {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) throw std::runtime_error("posix_openpt: " + SysText(errno));
  char name[128] = {};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    int err = errno;
    ::close(master);
    throw std::runtime_error("pty: " + SysText(err));
  }
  termios tio{};
  // Raw mode set through the master holds for the slave too; without it the slave would echo input
  // and hold it back until a line ends.
  if (::tcgetattr(master, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
  }
  return PtyPair{master, name};
}

}  // namespace velkor::serial
