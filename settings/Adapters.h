#pragma once
// The computer's network adapters as the settings pages see them: every
// interface with a hardware address, in the order the system lists them,
// with its first IPv4 address and mask. The proxy page finds the address of
// the register's USB network function among them.

#include <string>

#include "foundation/OwnerList.h"

struct ifaddrs;
class TAdapters;

class TAdapter : public TOwnedItem<TAdapter, TAdapters> {
 public:
  // Interface + " (" + kernel driver + ")"; the interface alone when no
  // driver drives it (a virtual interface).
  std::string Name;
  std::string Interface;
  std::string Driver;
  // "0.0.0.0" while the interface has no IPv4 address.
  std::string Ip = "0.0.0.0";
  std::string Mask = "0.0.0.0";
};

class TAdapters : public TOwnerList<TAdapter, TAdapters> {
 public:
  // The first adapter of a USB network function: "NDIS" (that case) in its
  // name, the kernel's RNDIS, NCM or ECM driver, or the user-space NCM
  // adapter's interface velwire<N>; -1 when none.
  int FindNdisIndex() const;
};

// The list anew from the system; raises when it cannot be read and
// "No network adapter on the local computer." when it holds no adapter.
void ReadAdaptersInfo(TAdapters& Adapters);
// The same over what getifaddrs gave, the drivers looked up below
// SysClassNet (the system's /sys/class/net).
void ReadAdaptersInfo(TAdapters& Adapters, const ifaddrs* List, const std::string& SysClassNet);

// The address of the first USB network function's adapter, empty when
// there is none.
std::string GetNDISIP();
