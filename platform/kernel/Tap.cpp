/*
 * Creates a TAP interface through /dev/net/tun, passes single Ethernet frames through its
 * descriptor, and watches an interface's flags on an rtnetlink socket. Address, MTU and flags go
 * by interface name through a short-lived datagram socket, while frames and carrier go through the
 * tun descriptor, so Open has to succeed before they work. The watch needs only an interface
 * index; it runs its callback on its own thread until Stop wakes and joins it.
 */
#include "platform/kernel/Tap.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Why(const std::string& What) {
  return What + ": " + std::strerror(errno);
}

// An ioctl on the interface through a datagram socket.
bool IfIoctl(unsigned long Request, struct ifreq& Ifr) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  bool ok = ioctl(s, Request, &Ifr) == 0;
  // close() may overwrite errno, and callers build their message from it with Why.
  int saved = errno;
  close(s);
  errno = saved;
  return ok;
}

}  // namespace

bool TapAcceptsMac(const uint8_t Mac[6]) {
  static const uint8_t kZero[6] = {};
  // The lowest bit of the first byte marks a group address: a first byte of 0x01 or 0xFF is
  // refused, 0x02 passes.
  return std::memcmp(Mac, kZero, 6) != 0 && !(Mac[0] & 1);
}

TTapInterface::~TTapInterface() {
  Close();
}

bool TTapInterface::Open(const std::string& Name, std::string& Error) {
  Close();
  // IFNAMSIZ counts the closing zero, so with its 16 bytes a name has at most 15 characters.
  if (Name.size() >= IFNAMSIZ) {
    Error = "interface name too long: " + Name;
    return false;
  }
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Error = Why("/dev/net/tun");
    return false;
  }
  struct ifreq ifr = {};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, Name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
    Error = Why("TUNSETIFF " + Name);
    close(fd);
    return false;
  }
  FFd = fd;
  // The kernel writes the name it chose back into ifr: tap%d may come back as tap0. The later
  // ioctls need that name.
  FName = ifr.ifr_name;
  struct ifreq q = {};
  std::strncpy(q.ifr_name, FName.c_str(), IFNAMSIZ - 1);
  FIndex = IfIoctl(SIOCGIFINDEX, q) ? q.ifr_ifindex : 0;
  return true;
}

void TTapInterface::Close() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
  FIndex = 0;
}

bool TTapInterface::SetMac(const uint8_t Mac[6], std::string& Error) {
  struct ifreq ifr = {};
  std::strncpy(ifr.ifr_name, FName.c_str(), IFNAMSIZ - 1);
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  std::memcpy(ifr.ifr_hwaddr.sa_data, Mac, 6);
  if (IfIoctl(SIOCSIFHWADDR, ifr)) return true;
  Error = Why("SIOCSIFHWADDR " + FName);
  return false;
}

bool TTapInterface::SetMtu(unsigned Mtu, std::string& Error) {
  struct ifreq ifr = {};
  std::strncpy(ifr.ifr_name, FName.c_str(), IFNAMSIZ - 1);
  ifr.ifr_mtu = static_cast<int>(Mtu);
  if (IfIoctl(SIOCSIFMTU, ifr)) return true;
  Error = Why("SIOCSIFMTU " + FName);
  return false;
}

bool TTapInterface::SetCarrier(bool On) {
  int on = On ? 1 : 0;
  return FFd >= 0 && ioctl(FFd, TUNSETCARRIER, &on) == 0;
}

int TTapInterface::Flags() const {
  struct ifreq ifr = {};
  std::strncpy(ifr.ifr_name, FName.c_str(), IFNAMSIZ - 1);
  return IfIoctl(SIOCGIFFLAGS, ifr) ? ifr.ifr_flags : -1;
}

bool TTapInterface::Write(const uint8_t* Frame, size_t Length) {
  return FFd >= 0 && write(FFd, Frame, Length) == static_cast<ssize_t>(Length);
}

// An interrupted wait counts as a time-out (0), so a caller's loop just calls again.
long TTapInterface::Read(uint8_t* Buffer, size_t Size, int TimeoutMs) {
  if (FFd < 0) return -1;
  struct pollfd p = {FFd, POLLIN, 0};
  int r = poll(&p, 1, TimeoutMs);
  if (r == 0) return 0;
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
  ssize_t n = read(FFd, Buffer, Size);
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  return n;
}

// ---- link watch --------------------------------------------------------------

bool TLinkWatch::Start(int IfIndex, TChanged Changed, std::string& Error) {
  Stop();
  FSock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (FSock < 0) {
    Error = Why("netlink");
    return false;
  }
  struct sockaddr_nl sa = {};
  sa.nl_family = AF_NETLINK;
  // Joining the group before the thread reads the starting flags means a change in between is
  // queued on the socket, not lost.
  sa.nl_groups = RTMGRP_LINK;
  if (bind(FSock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || pipe2(FWake, O_CLOEXEC)) {
    Error = Why("netlink bind");
    close(FSock);
    FSock = -1;
    return false;
  }
  FIndex = IfIndex;
  FChanged = std::move(Changed);
  FLast = -1;
  FThread = std::thread([this] { Run(); });
  return true;
}

// Joins before closing, so Run never polls a closed descriptor. The callback must not call this,
// as a thread can't join itself.
void TLinkWatch::Stop() {
  if (FThread.joinable()) {
    if (write(FWake[1], "x", 1) < 0) {
      // the thread also ends when the socket closes
    }
    FThread.join();
  }
  for (int* fd : {&FSock, &FWake[0], &FWake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void TLinkWatch::Run() {
  // The state at start, then every change that matters.
  {
    struct ifreq ifr = {};
    ifr.ifr_ifindex = FIndex;
    // The first ioctl turns the index into a name in the same ifr, which the second one needs.
    if (IfIoctl(SIOCGIFNAME, ifr) && IfIoctl(SIOCGIFFLAGS, ifr)) {
      FLast = ifr.ifr_flags & (IFF_UP | IFF_PROMISC);
      FChanged(ifr.ifr_flags);
    }
  }
  alignas(nlmsghdr) char buffer[16384];
  while (true) {
    struct pollfd p[2] = {{FSock, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is looked at first, so Stop wins over queued messages.
    if (p[1].revents) return;
    ssize_t n = recv(FSock, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
      return;
    }
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n));
         h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type != RTM_NEWLINK) continue;
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
      auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
      if (info->ifi_index != FIndex) continue;
      const int flags = static_cast<int>(info->ifi_flags);
      const int mine = flags & (IFF_UP | IFF_PROMISC);
      // Link messages also come for other changes. Flags going from 0x1003 to 0x1043 both mask to
      // 0x1 and are skipped; 0x1143 masks to 0x101 and is reported in full.
      if (mine == FLast) continue;
      FLast = mine;
      FChanged(flags);
    }
  }
}
