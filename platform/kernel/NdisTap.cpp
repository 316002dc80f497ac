/*
 * Couples a TAP interface to the miniport host in both directions. A reader thread wraps a frame
 * from the interface in a send list and hands it to the host; the list returns through
 * SendComplete, which frees it and makes room for more. Received frames go straight to the
 * interface, while flag changes on it restart or pause the adapter under FStateLock. Start reads
 * the host's general attributes, so the adapter must be initialised first.
 */
#include "platform/kernel/NdisTap.h"

#include <linux/if.h>

#include <chrono>

#include "platform/kernel/NdisOids.h"

namespace {
// Frames read from the interface and not yet completed, at most: the
// interface's own queue holds the rest.
constexpr int64_t kMaxOutstanding = 256;
}  // namespace

TNdisTapEdge::TNdisTapEdge(TNdisMiniportHost& Host) : FHost(Host) {}

TNdisTapEdge::~TNdisTapEdge() {
  Stop();
}

bool TNdisTapEdge::Create(const std::string& Name, std::string& Error) {
  return FTap.Open(Name, Error);
}

bool TNdisTapEdge::Start(std::string& Error) {
  const auto& g = FHost.General();
  if (TapAcceptsMac(g.CurrentMacAddress)) {
    std::string why;
    if (!FTap.SetMac(g.CurrentMacAddress, why)) DbgPrint("velwire: %s", why.c_str());
  } else {
    DbgPrint("velwire: %s keeps its own address: Linux takes no all-zero or multicast one",
             FTap.Name().c_str());
  }
  // Unlike a refused address, which is just logged, a refused MTU fails the start before the
  // reader thread exists.
  if (!FTap.SetMtu(g.MtuSize, Error)) return false;
  FTap.SetCarrier(false);
  FStop = false;
  FReader = std::thread([this] { ReadLoop(); });
  return FWatch.Start(
      FTap.IfIndex(), [this](int Flags) { OnFlags(Flags); }, Error);
}

void TNdisTapEdge::Stop() {
  FWatch.Stop();
  FStop = true;
  // Joined before the pause below, so the reader sends nothing after it.
  if (FReader.joinable()) FReader.join();
  {
    std::lock_guard<std::mutex> g(FStateLock);
    if (FHost.Running()) FHost.Pause();
  }
}

void TNdisTapEdge::OnFlags(int Flags) {
  std::lock_guard<std::mutex> g(FStateLock);
  const bool up = Flags & IFF_UP;
  if (up) {
    // Set before the restart, so a paused adapter resumes with the filter in place.
    SetPacketFilter(Flags);
    if (!FHost.Running()) FHost.Restart();
  } else if (FHost.Running()) {
    // The link stays as the device last told it.
    FHost.Pause();
  }
}

void TNdisTapEdge::SetPacketFilter(int Flags) {
  // 0x01 + 0x02 + 0x08 = 0x0B, or 0x2B once promiscuous.
  uint32_t filter =
      NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST;
  if (Flags & IFF_PROMISC) filter |= NDIS_PACKET_TYPE_PROMISCUOUS;
  ULONG read, needed;
  FHost.Set(OID_GEN_CURRENT_PACKET_FILTER,
            std::string(reinterpret_cast<const char*>(&filter), sizeof filter), read, needed);
}

void TNdisTapEdge::ReadLoop() {
  std::vector<uint8_t> frame(65536);
  while (!FStop) {
    if (static_cast<int64_t>(FSent - FCompleted.load()) > kMaxOutstanding) {
      // completions free the room; the kernel queues meanwhile
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    long n = FTap.Read(frame.data(), frame.size(), 100);
    // An error ends the thread; an empty read goes round to look at FStop again.
    if (n < 0) return;
    if (n == 0) continue;
    NET_BUFFER_LIST* list = KeBuildSendList(
        {std::string(reinterpret_cast<char*>(frame.data()), static_cast<size_t>(n))});
    // Counted before the send, as the completion may arrive before Send returns and FCompleted
    // must not overtake FSent.
    ++FSent;
    FHost.Send(list);
  }
}

void TNdisTapEdge::SendComplete(NET_BUFFER_LIST* List) {
  KeFreeSendList(List);
  ++FCompleted;
}

void TNdisTapEdge::Receive(const uint8_t* Frame, size_t Length) {
  FTap.Write(Frame, Length);
}

void TNdisTapEdge::LinkState(const NDIS_LINK_STATE& State) {
  {
    std::lock_guard<std::mutex> g(FLinkLock);
    FLink = State;
    FHasLink = true;
  }
  FTap.SetCarrier(State.MediaConnectState == MediaConnectStateConnected);
}

bool TNdisTapEdge::LastLink(NDIS_LINK_STATE& State) {
  std::lock_guard<std::mutex> g(FLinkLock);
  State = FLink;
  return FHasLink;
}
