/*
 * Fills a list of adapters from the system's interface records and picks out the USB network one.
 * The one-argument ReadAdaptersInfo obtains the records and hands them to the overload that does
 * the work, which can therefore run over another list and driver folder. GetNDISIP chains a fresh
 * read, FindNdisIndex and the address of the adapter found, so a failed read raises through it.
 */
#include "settings/Adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/sync/Mutex.h"

namespace {

bool HasHardwareAddress(const sockaddr* Address) {
  if (Address == nullptr || Address->sa_family != AF_PACKET) return false;
  const auto* ll = reinterpret_cast<const sockaddr_ll*>(Address);
  // sll_addr holds 8 bytes; a longer stated length is cut so that the scan stays inside the array.
  const size_t length = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
  // The loopback's address is all zero.
  return std::any_of(ll->sll_addr, ll->sll_addr + length, [](unsigned char b) { return b != 0; });
}

std::string IPv4Text(const sockaddr* Address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(Address);
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return "0.0.0.0";
  return text;
}

// The name of the kernel driver bound to the interface's device.
std::string DriverOf(const std::string& SysClassNet, const std::string& Interface) {
  char target[4096];
  const std::string link = SysClassNet + "/" + Interface + "/device/driver";
  // readlink adds no terminating zero, so the path is built from the returned length. A target
  // ending in /drivers/cdc_ncm gives cdc_ncm; without a slash, npos + 1 is 0 and the whole target
  // is kept.
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string path(target, static_cast<size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

bool IsVelwireInterface(const std::string& Interface) {
  const std::string prefix = "velwire";
  // The bare prefix is refused here because all_of is true for an empty range: velwire0 matches,
  // velwire and velwire0a do not.
  if (Interface.size() <= prefix.size() || Interface.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(Interface.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     Interface.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int TAdapters::FindNdisIndex() const {
  for (int i = 0; i < Count(); ++i) {
    const TAdapter& a = Items(i);
    if (a.Name.find("NDIS") != std::string::npos || a.Driver == "rndis_host" ||
        a.Driver == "cdc_ncm" || a.Driver == "cdc_ether" || IsVelwireInterface(a.Interface))
      return i;
  }
  return -1;
}

void ReadAdaptersInfo(TAdapters& Adapters, const ifaddrs* List, const std::string& SysClassNet) {
  Adapters.Clear();
  for (const ifaddrs* p = List; p != nullptr; p = p->ifa_next) {
    if (p->ifa_name == nullptr || !HasHardwareAddress(p->ifa_addr)) continue;
    TAdapter& a = Adapters.Add();
    a.Interface = p->ifa_name;
    a.Driver = DriverOf(SysClassNet, a.Interface);
    a.Name = a.Driver.empty() ? a.Interface : a.Interface + " (" + a.Driver + ")";
    // The hardware address and the IPv4 address of an interface come in separate records, so the
    // list is walked again by name. The break keeps the first IPv4 address.
    for (const ifaddrs* q = List; q != nullptr; q = q->ifa_next) {
      if (q->ifa_name == nullptr || a.Interface != q->ifa_name || q->ifa_addr == nullptr ||
          q->ifa_addr->sa_family != AF_INET)
        continue;
      a.Ip = IPv4Text(q->ifa_addr);
      if (q->ifa_netmask != nullptr) a.Mask = IPv4Text(q->ifa_netmask);
      break;
    }
  }
  if (Adapters.Count() == 0) throw std::runtime_error("No network adapter on the local computer.");
}

void ReadAdaptersInfo(TAdapters& Adapters) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    // Clear could change errno, so it is saved first.
    const int error = errno;
    Adapters.Clear();
    throw EOSError(error, std::strerror(error));
  }
  // Frees the records also when the call below raises; the adapters hold their own copies of the
  // strings.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, freeifaddrs);
  ReadAdaptersInfo(Adapters, list, "/sys/class/net");
}

std::string GetNDISIP() {
  TAdapters adapters;
  ReadAdaptersInfo(adapters);
  const int index = adapters.FindNdisIndex();
  return index < 0 ? std::string() : adapters.Items(index).Ip;
}
