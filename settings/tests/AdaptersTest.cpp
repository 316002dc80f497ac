// The network adapters: which interfaces are adapters, their names and
// addresses, and which one is the register's USB network function.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/TestSupport.h"
#include "settings/Adapters.h"

namespace adapterstest {

// An interface list as getifaddrs gives it, built entry by entry.
class TInterfaceList {
 public:
  // An empty Mac gives a link entry with address length 0, as for an interface without a hardware
  // address.
  void Link(const char* Name, std::vector<unsigned char> Mac) {
    auto& ll = Storage();
    auto* a = reinterpret_cast<sockaddr_ll*>(&ll);
    a->sll_family = AF_PACKET;
    a->sll_halen = static_cast<unsigned char>(Mac.size());
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!Mac.empty()) std::memcpy(a->sll_addr, Mac.data(), Mac.size());
    Append(Name, reinterpret_cast<sockaddr*>(a), nullptr);
  }
  void IPv4(const char* Name, const char* Address, const char* Mask) {
    Append(Name, In4(Address), In4(Mask));
  }
  void IPv6(const char* Name, const char* Address) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&Storage());
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, Address, &a->sin6_addr);
    Append(Name, reinterpret_cast<sockaddr*>(a), nullptr);
  }
  // Null for an empty list, as getifaddrs reports no interfaces. The pointer stays owned by this
  // object.
  const ifaddrs* Head() const { return FEntries.empty() ? nullptr : &FEntries.front(); }

 private:
  // The new entry is zeroed, so fields the callers do not set are 0. A deque keeps its elements in
  // place when it grows at the end, and the entries hold raw pointers to them.
  sockaddr_storage& Storage() { return FAddresses.emplace_back(); }
  sockaddr* In4(const char* Text) {
    auto* a = reinterpret_cast<sockaddr_in*>(&Storage());
    a->sin_family = AF_INET;
    inet_pton(AF_INET, Text, &a->sin_addr);
    return reinterpret_cast<sockaddr*>(a);
  }
  void Append(const char* Name, sockaddr* Address, sockaddr* Mask) {
    ifaddrs& e = FEntries.emplace_back();
    e = {};
    // Only the pointer is kept, so the name must outlive the list; the tests pass string literals.
    e.ifa_name = const_cast<char*>(Name);
    e.ifa_addr = Address;
    e.ifa_netmask = Mask;
    // Hooks the new entry to the one before it. This too relies on the deque not moving its
    // elements.
    if (FEntries.size() > 1) FEntries[FEntries.size() - 2].ifa_next = &e;
  }
  std::deque<sockaddr_storage> FAddresses;
  std::deque<ifaddrs> FEntries;
};

// A /sys/class/net with the interface's device bound to Driver.
void BindDriver(const std::string& SysClassNet, const std::string& Interface,
                const std::string& Driver) {
  const std::string device = SysClassNet + "/" + Interface + "/device";
  std::filesystem::create_directories(device);
  // The link dangles, since nothing is created at its target. The driver's name is therefore to be
  // had only from the last part of the link's text.
  std::filesystem::create_directory_symlink("../../../bus/usb/drivers/" + Driver,
                                            device + "/driver");
}

// Covers the filter, the order, the choice of address and the names in one list. The loopback
// falls out for its all-zero hardware address and tun0 for having none, although both have an IPv4
// address.
TEST(Adapters, InterfacesWithAHardwareAddressInSystemOrder) {
  const std::string sys = velkor::testing::MakeTempDir("net");
  BindDriver(sys, "eth0", "virtio_net");
  BindDriver(sys, "usb0", "cdc_ncm");
  const std::vector<unsigned char> mac{0x02, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
  TInterfaceList list;
  list.Link("lo", {0, 0, 0, 0, 0, 0});
  list.Link("eth0", mac);
  list.Link("tun0", {});
  list.Link("br0", mac);
  list.Link("usb0", mac);
  list.IPv4("lo", "127.0.0.1", "255.0.0.0");
  list.IPv6("eth0", "fe80::1");
  list.IPv4("eth0", "10.0.0.5", "255.255.255.0");
  list.IPv4("eth0", "10.0.1.5", "255.255.0.0");
  list.IPv4("usb0", "192.168.7.2", "255.255.255.252");
  list.IPv4("tun0", "10.8.0.1", "255.255.255.0");

  TAdapters adapters;
  // Reading must replace the old contents, so this item may not show up in the count below.
  adapters.Add().Name = "left from before";
  ReadAdaptersInfo(adapters, list.Head(), sys);
  struct Want {
    const char *name, *ip, *mask;
  };
  // br0 has neither a driver link nor an IPv4 address: it is still listed, with its bare name and
  // zero addresses.
  const std::vector<Want> want{{"eth0 (virtio_net)", "10.0.0.5", "255.255.255.0"},
                               {"br0", "0.0.0.0", "0.0.0.0"},
                               {"usb0 (cdc_ncm)", "192.168.7.2", "255.255.255.252"}};
  // An ASSERT, because the loop indexes want by the adapters' count and would run past its end if
  // there were more.
  ASSERT_EQ(adapters.Count(), static_cast<int>(want.size()));
  for (int i = 0; i < adapters.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(adapters.Items(i).Name, want[i].name);
    EXPECT_EQ(adapters.Items(i).Ip, want[i].ip);
    EXPECT_EQ(adapters.Items(i).Mask, want[i].mask);
    EXPECT_EQ(adapters.Items(i).Owner(), &adapters);
  }
  EXPECT_EQ(adapters.FindNdisIndex(), 2);

  // Only the loopback and a point-to-point link: no adapter at all.
  TInterfaceList bare;
  bare.Link("lo", {0, 0, 0, 0, 0, 0});
  bare.Link("tun0", {});
  try {
    ReadAdaptersInfo(adapters, bare.Head(), sys);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No network adapter on the local computer.");
  }
  // The adapters of the first read are gone even though this read raised.
  EXPECT_EQ(adapters.Count(), 0);
}

TEST(Adapters, TheUSBNetworkFunctionIsTheFirstOfItsDrivers) {
  struct Adapter {
    const char *interface, *driver, *name;
  };
  struct Case {
    std::vector<Adapter> adapters;
    int index;
  };
  // The expected index is that of the first match, or -1. A driver of rndis_host, cdc_ether or
  // cdc_ncm matches, and so does a name containing "NDIS" in capitals: "Remote ndis" does not
  // count. The velwire rows accept the prefix followed by digits only, so velwire12 matches while
  // velwire and velwire0x do not. In the last row cdc_ncm is merely part of the interface name,
  // and the driver decides.
  const std::vector<Case> cases{
      {{}, -1},
      {{{"eth0", "e1000e", "eth0 (e1000e)"}, {"x", "", "Remote ndis based device"}}, -1},
      {{{"eth0", "e1000e", "eth0 (e1000e)"},
        {"a", "", "Remote NDIS based device"},
        {"b", "", "NDIS 2"}},
       1},
      {{{"eth0", "e1000e", "eth0 (e1000e)"}, {"usb0", "rndis_host", "usb0 (rndis_host)"}}, 1},
      {{{"usb1", "cdc_ether", "usb1 (cdc_ether)"}, {"usb0", "cdc_ncm", "usb0 (cdc_ncm)"}}, 0},
      {{{"enx1", "cdc_ncm", "enx1 (cdc_ncm)"}}, 0},
      {{{"velwire", "tun", "velwire (tun)"}, {"velwire0x", "tun", "velwire0x (tun)"}}, -1},
      {{{"wlan0", "iwlwifi", "wlan0 (iwlwifi)"}, {"velwire12", "tun", "velwire12 (tun)"}}, 1},
      {{{"cdc_ncm0", "r8152", "cdc_ncm0 (r8152)"}}, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TAdapters adapters;
    for (const Adapter& a : cases[i].adapters) {
      // The fields are filled by hand, so the search is tested apart from the reading of
      // interfaces.
      TAdapter& item = adapters.Add();
      item.Interface = a.interface;
      item.Driver = a.driver;
      item.Name = a.name;
    }
    EXPECT_EQ(adapters.FindNdisIndex(), cases[i].index);
  }
}

// What the system lists, against its own view in /sys/class/net.
TEST(Adapters, TheSystemsOwnInterfaces) {
  std::set<std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    std::ifstream in(entry.path() / "address");
    std::string mac;
    in >> mac;
    // Leaves out interfaces with no address and those with only zeros: in 00:00:00:00:00:00 there
    // is no character other than 0 and the colon.
    if (!mac.empty() && mac.find_first_not_of("0:") != std::string::npos)
      expected.insert(entry.path().filename());
  }
  TAdapters adapters;
  std::set<std::string> found;
  try {
    ReadAdaptersInfo(adapters);
  } catch (const std::runtime_error& e) {
    // A machine without adapters is no failure: the error is the expected one, and both sets stay
    // empty and equal.
    EXPECT_STREQ(e.what(), "No network adapter on the local computer.");
  }
  for (const auto& a : adapters) {
    found.insert(a->Interface);
    // A search from position 0 backwards can match only at the start, so this checks that the name
    // begins with the interface.
    EXPECT_EQ(a->Name.rfind(a->Interface, 0), 0u) << a->Name;
  }
  // Sets compare without regard to order, which the directory listing does not promise.
  EXPECT_EQ(found, expected);
}

}  // namespace adapterstest
