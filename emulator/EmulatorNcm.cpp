/*
 * Plays a USB CDC NCM network adapter towards a simulated host port. It supplies descriptors and
 * answers class requests; blocks from the host go through Out and ReadBlock to Deliver, which
 * hands each frame to the sink or keeps it for the Received calls. In the other direction
 * SendFrames packs frames into blocks and SendRaw passes them to the port given by Plugged;
 * without a port they are dropped. AttachTap joins both directions to a Linux TAP interface, with
 * a thread of its own for reading. FLock guards the port, the sink and the recorded requests,
 * interfaces and frames.
 */
#include "emulator/EmulatorNcm.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace velkor::emu {

namespace {

// Overwrites two bytes in place, low byte first, so the string must already reach at + 2.
void Le16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& s, size_t at, uint32_t v) {
  Le16(s, at, v & 0xFFFF);
  Le16(s, at + 2, v >> 16);
}
// Reads without a bounds check; callers compare the offset with the transfer size first.
uint32_t Rd16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}
uint32_t Rd32(const uint8_t* p) {
  return Rd16(p) | Rd16(p + 2) << 16;
}

// Takes int values so that bytes above 7Fh can be listed without a cast.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// RoundUp(13, 4) is 16; an alignment of 0 or 1 leaves x unchanged, which also avoids dividing by
// zero.
size_t RoundUp(size_t x, size_t a) {
  return a > 1 ? (x + a - 1) / a * a : x;
}

}  // namespace

// Reads FConfig because Config has been moved from. This size holds until the host sets its own
// with request 86h.
TEmulatorNcm::TEmulatorNcm(TNcmConfig Config) : FConfig(std::move(Config)) {
  FInSize = FConfig.NtbInMaxSize;
}

// The thread uses FTap, so it must end before the descriptor is closed. It looks at FStop between
// polls of at most 100 ms.
TEmulatorNcm::~TEmulatorNcm() {
  FStop = true;
  if (FTapThread.joinable()) FTapThread.join();
  if (FTap >= 0) close(FTap);
}

// The port is borrowed, not owned. A null Port makes later sends do nothing.
void TEmulatorNcm::Plugged(ISimUsbPort* Port) {
  std::lock_guard<std::mutex> g(FLock);
  FPort = Port;
}

// The optional parts change the length, so the total at bytes 2..3 is written last: 86 bytes with
// one communication endpoint and no extras, 93 with the second endpoint.
std::string TEmulatorNcm::ConfigDescriptor() {
  const int mp = FConfig.InterruptMaxPacket;
  const int seg = FConfig.MaxSegmentSize;
  std::string d = Bytes({9, 2, 0, 0, 2, 1, 0, 0x80, 50});
  d += Bytes({9, 4, 0, 0, FConfig.CommEndpoints, 0x02, 0x0D, 0x00, 0});
  d += Bytes({5, 0x24, 0x00, 0x10, 0x01});  // header
  d += Bytes({5, 0x24, 0x06, 0x00, 0x01});  // union: control 0, data 1
  d += Bytes({13, 0x24, 0x0F, kNcmMacStringIndex, 0, 0, 0, 0, seg & 0xFF, seg >> 8, 0, 0, 0});
  d += Bytes({6, 0x24, 0x1A, 0x00, 0x01, 0x00});  // NCM 1.0
  d += Bytes({7, 5, kNcmInterruptIn, 0x03, mp & 0xFF, mp >> 8, 9});
  if (FConfig.CommEndpoints > 1) d += Bytes({7, 5, 0x83, 0x03, 16, 0, 9});
  // A descriptor whose own length byte is 0: a parser that steps by that byte gets no further here
  // unless it handles the case.
  if (FConfig.ZeroLengthDescriptor) d += Bytes({0, 0x24});
  // The data interface has two settings: alternate 0 without endpoints, alternate 1 with the bulk
  // pair.
  d += Bytes({9, 4, 1, 0, 0, 0x0A, 0x00, 0x01, 0});
  d += Bytes({9, 4, 1, 1, 2, 0x0A, 0x00, 0x01, 0});
  d += Bytes({7, 5, kNcmBulkIn, 0x02, 0x00, 0x02, 0});
  d += Bytes({7, 5, kNcmBulkOut, 0x02, 0x00, 0x02, 0});
  Le16(d, 2, static_cast<uint32_t>(d.size()));
  return d;
}

// Widens each character to UTF-16LE with a zero high byte, which is right for ASCII such as the
// hex digits of a MAC address. The language is ignored.
bool TEmulatorNcm::StringDescriptor(uint8_t Index, uint16_t, std::string& Utf16) {
  if (Index != kNcmMacStringIndex) return false;
  Utf16.clear();
  for (char c : FConfig.Mac) {
    Utf16 += c;
    Utf16 += '\0';
  }
  return true;
}

// Accepts 0/0, 1/0 and 1/1 as interface/alternate; only accepted choices are recorded.
bool TEmulatorNcm::SetInterface(uint8_t Interface, uint8_t Alternate) {
  std::lock_guard<std::mutex> g(FLock);
  if (Interface > 1 || (Interface == 0 && Alternate != 0) || Alternate > 1) return false;
  FInterfaces.emplace_back(Interface, Alternate);
  return true;
}

// The fixed 28-byte NCM parameter structure. Bytes 14..15 are reserved and keep the zero from the
// fill.
std::string TEmulatorNcm::NtbParameters() const {
  std::string p(28, '\0');
  Le16(p, 0, 28);
  Le16(p, 2, FConfig.Formats);
  Le32(p, 4, FConfig.NtbInMaxSize);
  Le16(p, 8, FConfig.InDivisor);
  Le16(p, 10, FConfig.InRemainder);
  Le16(p, 12, FConfig.InAlignment);
  Le32(p, 16, FConfig.NtbOutMaxSize);
  Le16(p, 20, FConfig.OutDivisor);
  Le16(p, 22, FConfig.OutRemainder);
  Le16(p, 24, FConfig.OutAlignment);
  Le16(p, 26, FConfig.OutMaxDatagrams);
  return p;
}

bool TEmulatorNcm::Control(const TUsbSetup& Setup, std::string& Data, bool& Silent) {
  if ((Setup.bmRequestType & 0x60) != 0x20) return false;  // class requests only
  {
    // Recorded before any further check, so refused and silent class requests show up too. For a
    // device-to-host request Data is the place for the answer, so no payload is recorded.
    std::lock_guard<std::mutex> g(FLock);
    FRequests.push_back(TNcmRequest{Setup.bmRequestType, Setup.bRequest, Setup.wValue, Setup.wIndex,
                                    Setup.wLength,
                                    Setup.bmRequestType & 0x80 ? std::string() : Data});
  }
  if (Setup.wIndex != 0) return false;  // the communication interface
  // A SilentRequest of 0 switches this off. Otherwise the request counts as taken, and Silent
  // tells the caller that no answer comes.
  if (FConfig.SilentRequest && Setup.bRequest == FConfig.SilentRequest) {
    Silent = true;
    return true;
  }
  switch (Setup.bRequest) {
    case 0x80:  // GET_NTB_PARAMETERS
      // A1h is a class request to an interface with data towards the host; 21h below is the same
      // towards the device.
      if (Setup.bmRequestType != 0xA1) return false;
      Data = NtbParameters();
      return true;
    case 0x84:  // SET_NTB_FORMAT
      if (Setup.bmRequestType != 0x21 || Setup.wValue > 1) return false;
      // Bit 1 of Formats announces 32-bit blocks; without it the host cannot choose them.
      if (Setup.wValue == 1 && !(FConfig.Formats & 2)) return false;
      FUse32 = Setup.wValue == 1;
      return true;
    case 0x86:  // SET_NTB_INPUT_SIZE
      // Only the first four bytes are used, so the longer form of this request is accepted too.
      // SendFrames takes the value as its block limit.
      if (Setup.bmRequestType != 0x21 || Data.size() < 4) return false;
      FInSize = Rd32(reinterpret_cast<const uint8_t*>(Data.data()));
      return true;
    default:
      return false;
  }
}

bool TEmulatorNcm::Out(uint8_t Endpoint, const uint8_t* Data, size_t Length) {
  if (Endpoint != kNcmBulkOut) return false;
  // With FStallOut at 2 the next two transfers are refused and the third is read.
  if (FStallOut > 0) {
    --FStallOut;
    return false;
  }
  // Counts malformed blocks as well; those are also counted in FBadBlocks, and the transfer itself
  // still succeeds.
  ++FBlocks;
  ReadBlock(Data, Length);
  return true;
}

// The device's reader: the width comes from the signature, every offset is
// checked against the transfer.
void TEmulatorNcm::ReadBlock(const uint8_t* B, size_t N) {
  auto bad = [this] { ++FBadBlocks; };
  if (N < 12) return bad();
  const uint32_t sig = Rd32(B);
  // Read low byte first, the signature is "ncmh" for 32-bit fields and "NCMH" for 16-bit ones.
  const bool w32 = sig == 0x686D636E;
  if (!w32 && sig != 0x484D434E) return bad();
  const size_t nth = w32 ? 16 : 12;
  if (N < nth || Rd16(B + 4) != nth) return bad();
  size_t length = w32 ? Rd32(B + 8) : Rd16(B + 8);
  // A length of 0, or one beyond the transfer, falls back to the bytes that really arrived.
  if (length == 0 || length > N) length = N;
  size_t ndp = w32 ? Rd32(B + 12) : Rd16(B + 10);
  // Frames are collected first and delivered only once the whole chain has been read, so a bad
  // table or entry drops the entire block.
  std::vector<std::string> frames;
  for (int hops = 0; ndp != 0; ++hops) {
    const size_t head = w32 ? 16 : 8, entry = w32 ? 8 : 4;
    // The hop limit ends a chain that points back to itself. The table's head must lie inside the
    // block before its fields are read.
    if (hops > 64 || ndp < nth || ndp + head > length) return bad();
    const uint8_t* p = B + ndp;
    if (Rd32(p) != (w32 ? 0x306D636Eu : 0x304D434Eu)) return bad();
    const size_t len = Rd16(p + 4);
    if (ndp + len > length || len < head + entry) return bad();
    const size_t next = w32 ? Rd32(p + 8) : Rd16(p + 6);
    for (size_t e = head; e + entry <= len; e += entry) {
      const size_t at = w32 ? Rd32(p + e) : Rd16(p + e);
      const size_t n = w32 ? Rd32(p + e + 4) : Rd16(p + e + 2);
      // A zero offset or length ends the table, even when its stated length has room for more
      // entries.
      if (at == 0 || n == 0) break;
      // Testing at first keeps length - at from wrapping. With length 100 and at 60, n = 40 passes
      // and 41 does not.
      if (at < nth || at > length || n > length - at) return bad();
      frames.emplace_back(reinterpret_cast<const char*>(B + at), n);
    }
    ndp = next;
  }
  for (std::string& f : frames) Deliver(std::move(f));
}

// The sink is copied under the lock and called after its release, so it may itself call methods
// that take FLock. Frames given to a sink are not kept in FReceived.
void TEmulatorNcm::Deliver(std::string Frame) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> g(FLock);
    sink = FSink;
    if (!sink) {
      FReceived.push_back(std::move(Frame));
      FArrived.notify_all();
      return;
    }
  }
  sink(Frame);
}

// An empty Sink returns to collecting. Frames already collected stay there and are not replayed.
void TEmulatorNcm::SetSink(std::function<void(const std::string&)> Sink) {
  std::lock_guard<std::mutex> g(FLock);
  FSink = std::move(Sink);
}

// This and the next two getters return copies, so the caller can go through them while other
// threads add entries.
std::vector<TNcmRequest> TEmulatorNcm::ClassRequests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

std::vector<std::pair<uint8_t, uint8_t>> TEmulatorNcm::InterfacesSet() {
  std::lock_guard<std::mutex> g(FLock);
  return FInterfaces;
}

std::vector<std::string> TEmulatorNcm::Received() {
  std::lock_guard<std::mutex> g(FLock);
  return FReceived;
}

// Returns on Count frames in total or on timeout, whichever comes first, so the caller must check
// the size. Frames from before the call count too.
std::vector<std::string> TEmulatorNcm::WaitReceived(size_t Count, int TimeoutMs) {
  std::unique_lock<std::mutex> g(FLock);
  FArrived.wait_for(g, std::chrono::milliseconds(TimeoutMs),
                    [&] { return FReceived.size() >= Count; });
  return FReceived;
}

// The device's writer: datagrams whose payload lands on the IN remainder
// modulo the IN divisor, NDPs on the IN alignment, blocks within the size the
// host asked for.
void TEmulatorNcm::SendFrames(const std::vector<std::string>& Frames, bool Chained) {
  // Read once, so that all blocks of this call have the same width.
  const bool w32 = FUse32;
  const size_t nth = w32 ? 16 : 12, head = w32 ? 16 : 8, entry = w32 ? 8 : 4;
  // A divisor of 0 counts as 1, and the remainder is reduced below it; otherwise the search for a
  // position would divide by zero or never end.
  const size_t div = FConfig.InDivisor ? FConfig.InDivisor : 1;
  const size_t rem = FConfig.InRemainder % div;
  const size_t align = std::max<size_t>(4, FConfig.InAlignment);
  // The 16-bit format cannot state a block length above FFFFh; the 32-bit one is held to 1 MiB
  // here.
  const size_t limit = std::min<size_t>(FInSize, w32 ? 1u << 20 : 0xFFFF);
  size_t i = 0;
  while (i < Frames.size()) {
    std::string block(nth, '\0');
    std::vector<std::pair<size_t, size_t>> entries;
    // Upper bound for the tables that follow the datagrams, closing zero entry and alignment
    // padding included. One datagram in a 16-bit block aligned to 4 needs 8 + 2 * 4 = 16, plus 4,
    // so 20 bytes.
    auto ndpBytes = [&](size_t n) {
      if (!Chained) return RoundUp(head + (n + 1) * entry, 4) + align;
      return n * (RoundUp(head + 2 * entry, 4) + align);
    };
    while (i < Frames.size()) {
      // Skips 14 bytes for the Ethernet header, so it is the payload that gets aligned. With
      // divisor 4, remainder 0 and a 12-byte block header the frame starts at 14, since 14 + 14 =
      // 28.
      size_t at = block.size();
      while ((at + 14) % div != rem) ++at;
      const std::string& f = Frames[i];
      if (at + f.size() + ndpBytes(entries.size() + 1) > limit) break;
      block.resize(at, '\0');
      block += f;
      entries.emplace_back(at, f.size());
      ++i;
    }
    // Reached only when a frame does not fit an otherwise empty block; without stepping past it
    // the outer loop would never end.
    if (entries.empty()) {  // a frame that fits no block is dropped
      ++i;
      continue;
    }
    // Chained gives each datagram a table of its own, linked to the next; otherwise one table
    // lists them all.
    std::vector<std::vector<std::pair<size_t, size_t>>> ndps;
    if (Chained)
      for (auto& e : entries) ndps.push_back({e});
    else
      ndps.push_back(entries);
    size_t first = 0, prevNext = 0;
    for (size_t k = 0; k < ndps.size(); ++k) {
      block.resize(RoundUp(block.size(), align), '\0');
      const size_t at = block.size();
      // The extra entry is the terminator; the resize leaves it zero.
      const size_t len = head + (ndps[k].size() + 1) * entry;
      block.resize(at + len, '\0');
      Le32(block, at, w32 ? 0x306D636E : 0x304D434E);
      Le16(block, at + 4, static_cast<uint32_t>(len));
      for (size_t j = 0; j < ndps[k].size(); ++j) {
        const size_t e = at + head + j * entry;
        if (w32) {
          Le32(block, e, static_cast<uint32_t>(ndps[k][j].first));
          Le32(block, e + 4, static_cast<uint32_t>(ndps[k][j].second));
        } else {
          Le16(block, e, static_cast<uint32_t>(ndps[k][j].first));
          Le16(block, e + 2, static_cast<uint32_t>(ndps[k][j].second));
        }
      }
      // The block header points to the first table. Each later one is entered in the next field of
      // the table before it, whose place prevNext holds; the last keeps 0, which ends the chain.
      if (k == 0)
        first = at;
      else if (w32)
        Le32(block, prevNext, static_cast<uint32_t>(at));
      else
        Le16(block, prevNext, static_cast<uint32_t>(at));
      prevNext = at + (w32 ? 8 : 6);
    }
    Le32(block, 0, w32 ? 0x686D636E : 0x484D434E);
    Le16(block, 4, static_cast<uint32_t>(nth));
    // Le16 keeps the low 16 bits, so the sequence number on the wire wraps to 0 after FFFFh.
    Le16(block, 6, ++FSequence);
    if (w32) {
      Le32(block, 8, static_cast<uint32_t>(block.size()));
      Le32(block, 12, static_cast<uint32_t>(first));
    } else {
      Le16(block, 8, static_cast<uint32_t>(block.size()));
      Le16(block, 10, static_cast<uint32_t>(first));
    }
    SendRaw(block);
  }
}

// In runs with FLock held, so the port must not call back from it into a method that locks FLock.
void TEmulatorNcm::SendRaw(const std::string& Block) {
  std::lock_guard<std::mutex> g(FLock);
  if (FPort) FPort->In(kNcmBulkIn, Block);
}

void TEmulatorNcm::SendNotification(const std::string& Bytes) {
  std::lock_guard<std::mutex> g(FLock);
  if (FPort) FPort->In(kNcmInterruptIn, Bytes);
}

// The eight-byte header alone: the state is in the value field and no data follows.
void TEmulatorNcm::NotifyConnection(bool Connected) {
  std::string n = Bytes({0xA1, 0x00, Connected ? 1 : 0, 0, 0, 0, 0, 0});
  SendNotification(n);
}

// Eight bytes of data follow the header, downlink rate first. 100000000 (05F5E100h) goes out as 00
// E1 F5 05.
void TEmulatorNcm::NotifySpeed(uint32_t DownBitRate, uint32_t UpBitRate) {
  std::string n = Bytes({0xA1, 0x2A, 0, 0, 0, 0, 8, 0});
  n.resize(16, '\0');
  Le32(n, 8, DownBitRate);
  Le32(n, 12, UpBitRate);
  SendNotification(n);
}

// To be called once per object, as a running thread cannot be assigned over. On failure Error
// names the step and neither sink nor thread is set up.
bool TEmulatorNcm::AttachTap(const std::string& Name, std::string& Error) {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Error = std::string("/dev/net/tun: ") + strerror(errno);
    return false;
  }
  struct ifreq ifr = {};
  // IFF_NO_PI leaves out the packet information prefix, so reads and writes carry bare Ethernet
  // frames.
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, Name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
    Error = "TUNSETIFF " + Name + ": " + strerror(errno);
    close(fd);
    return false;
  }
  // Set before the sink and the thread, which both use it. The name is read back because the
  // kernel fills in a pattern such as tap%d.
  FTap = fd;
  FTapName = ifr.ifr_name;
  SetSink([this](const std::string& Frame) {
    if (write(FTap, Frame.data(), Frame.size()) < 0) {
      // a full or downed interface drops the frame, as a wire would
    }
  });
  FTapThread = std::thread([this] { TapLoop(); });
  return true;
}

void TEmulatorNcm::TapLoop() {
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ino_t space = 0;
  // Neither up nor down, so the first successful query is reported to the host whatever it finds.
  int up = -1;
  std::string frame(65536, '\0');
  while (!FStop) {
    // The interface may be moved to another network namespace: its state is
    // asked there (this thread follows it).
    int ns = ioctl(FTap, TUNGETDEVNETNS);
    if (ns >= 0) {
      struct stat st;
      // The inode number identifies the namespace, so the switch is made only when it changes.
      // setns moves this thread alone; if it fails, space stays as it was and the next pass tries
      // again.
      if (fstat(ns, &st) == 0 && st.st_ino != space && setns(ns, CLONE_NEWNET) == 0) {
        space = st.st_ino;
        if (sock >= 0) close(sock);
        // A socket stays in the namespace it was created in, so a new one is needed to query the
        // interface after the move.
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      }
      close(ns);
    }
    struct ifreq ifr = {};
    std::strncpy(ifr.ifr_name, FTapName.c_str(), IFNAMSIZ - 1);
    if (sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &ifr) == 0) {
      const int now = (ifr.ifr_flags & IFF_UP) ? 1 : 0;
      if (now != up) {
        up = now;
        // On the way up the speed is sent before the connection; on the way down only the
        // connection is reported.
        if (up) NotifySpeed(100000000, 100000000);
        NotifyConnection(up);
      }
    }
    struct pollfd p = {FTap, POLLIN, 0};
    // The timeout brings the loop back to FStop and the interface state even without traffic.
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(FTap, frame.data(), frame.size());
    // A TAP read returns one frame, so each goes out in a block of its own.
    if (n > 0) SendFrames({frame.substr(0, static_cast<size_t>(n))});
  }
  if (sock >= 0) close(sock);
}

}  // namespace velkor::emu
