// The data path against the emulator's NCM function on the simulated bus:
// sends and their completions, received blocks and their indications, the
// link state, pause and restart, and the OID answers.

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ncmdriver/UsbNcmDataPath.h"
#include "ncmdriver/UsbNcmOid.h"
#include "ncmdriver/tests/NtbTestBlock.h"
#include "ncmdriver/tests/WireTestSupport.h"

namespace {

using wiretest::EthFrame;
using wiretest::TWire;

// Drives the adapter with sends, received blocks, notifications and OID requests over a simulated
// bus and compares what reaches each end. A test sends through W->Send or W->Host and checks at
// W->Function what the device got, or starts at the function and checks at W->Edge what came up.
// The edge keeps growing records of completions, frames and link states, so a test waits for a
// count before it reads them by index. The data path tests run once per block width, while the OID
// tests use a wire with the default configuration. Two edges defined here replace the recording
// one to free or reuse sent lists at once.
class DataPath : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    velkor::emu::TNcmConfig config;
    config.Formats = GetParam();  // 1: NTB-16 only, 3: both (32-bit blocks)
    // This limit is what makes the 5000-byte frames below fail: they exceed 4096 even without
    // headers, while a frame of 1514 bytes fits.
    config.NtbOutMaxSize = 4096;
    W = std::make_unique<TWire>(config);
    ASSERT_EQ(W->Start(), NDIS_STATUS_SUCCESS);
  }
  // Runs even after a fatal assertion in the test body, so the wire ends here also when a test
  // stops half way.
  void TearDown() override { W.reset(); }
  std::unique_ptr<TWire> W;
};

TEST_P(DataPath, ListsCompleteInOrderWithTheirOwnStatus) {
  const std::string a = EthFrame(60, 1), b = EthFrame(5000, 2), c = EthFrame(1514, 3);
  W->Send({{a}, {b}, {c}});
  ASSERT_TRUE(W->WaitCompleted(3));
  ASSERT_EQ(W->Edge.Completions.size(), 3u);
  EXPECT_EQ(W->Edge.Completions[0].FirstFrame, a);
  EXPECT_EQ(W->Edge.Completions[0].Status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(W->Edge.Completions[1].FirstFrame, b);
  // Too long for the device's block: nothing written, the send fails.
  EXPECT_EQ(W->Edge.Completions[1].Status, NDIS_STATUS_INVALID_LENGTH);
  EXPECT_EQ(W->Edge.Completions[2].Status, NDIS_STATUS_SUCCESS);
  // The failed list in the middle does not hold up the one behind it: c arrives right after a.
  EXPECT_EQ(W->Function->WaitReceived(2), (std::vector<std::string>{a, c}));
  // Two sent frames make two blocks, so frames are not gathered into one block. The refused frame
  // adds none.
  EXPECT_EQ(W->Function->Blocks(), 2u);
  EXPECT_EQ(W->Function->BadBlocks(), 0);
  EXPECT_EQ(W->Adapter()->statistics.ifOutDiscards, 1u);
}

TEST_P(DataPath, ListOfTwoBuffersIsTwoBlocksAndOneCompletion) {
  const std::string a = EthFrame(100, 1), b = EthFrame(200, 2);
  W->Send({{a, b}});
  ASSERT_TRUE(W->WaitCompleted(1));
  EXPECT_EQ(W->Function->WaitReceived(2), (std::vector<std::string>{a, b}));
  EXPECT_EQ(W->Function->Blocks(), 2u);
  // WaitCompleted returns at the first completion, so a second one for the same list could still
  // be on its way. The pause gives it time to show before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(W->Completed(), 1u);
  EXPECT_EQ(W->Edge.Completions[0].Status, NDIS_STATUS_SUCCESS);
}

TEST_P(DataPath, ListCompletesWithItsFirstFailure) {
  W->Send({{EthFrame(5000, 1), EthFrame(100, 2)}});
  ASSERT_TRUE(W->WaitCompleted(1));
  EXPECT_EQ(W->Edge.Completions[0].Status, NDIS_STATUS_INVALID_LENGTH);
  // The failure of the first buffer does not end the list: the 100-byte frame still goes out, and
  // its success does not replace the status already set.
  EXPECT_EQ(W->Function->WaitReceived(1).size(), 1u);
}

TEST_P(DataPath, UnmappableBufferFailsItsSend) {
  NET_BUFFER_LIST* l = KeBuildSendList({EthFrame(300, 1)});
  // Splitting gives the buffer a second MDL, so the next line can mark one that is not at the head
  // of the chain. Mapping has to be checked along the whole chain for this send to fail.
  KeSplitSendBuffer(l->FirstNetBuffer, 100);
  l->FirstNetBuffer->MdlChain->Next->Unmappable = true;
  W->Host.Send(l);
  ASSERT_TRUE(W->WaitCompleted(1));
  EXPECT_EQ(W->Edge.Completions[0].Status, NDIS_STATUS_RESOURCES);
  EXPECT_EQ(W->Function->Blocks(), 0u);
}

TEST_P(DataPath, BlockOfThreeDatagramsGivesThreeIndicationsInOrder) {
  const std::vector<std::string> frames = {EthFrame(60, 1), EthFrame(1514, 2), EthFrame(90, 3)};
  for (bool chained : {false, true}) {
    SCOPED_TRACE(chained);
    // Without this the second round's wait for three frames would be met at once by those of the
    // first round.
    W->Edge.Frames.clear();
    W->Function->SendFrames(frames, chained);
    ASSERT_TRUE(W->WaitFrames(3));
    EXPECT_EQ(W->Edge.Frames, frames);
  }
}

TEST_P(DataPath, DatagramLengthsAtTheBounds) {
  // The accepted range is 14 bytes, a bare Ethernet header, to 1514, that header and 1500 bytes of
  // payload. One byte less or more is dropped, and the 64-byte frame at the end shows that a
  // dropped datagram does not stop those after it.
  const std::string f13 = EthFrame(13, 1), f14 = EthFrame(14, 2), fmax = EthFrame(1514, 3),
                    fover = EthFrame(1515, 4), last = EthFrame(64, 5);
  W->Function->SendFrames({f13, f14, fmax, fover, last});
  ASSERT_TRUE(W->WaitFrames(3));
  // Three frames are enough to end the wait, so a wrongly accepted one could follow later. The
  // pause lets it arrive before the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(W->Edge.Frames, (std::vector<std::string>{f14, fmax, last}));
  // Dropped without counting.
  EXPECT_EQ(W->Adapter()->statistics.ifInDiscards, 0u);
  EXPECT_EQ(W->Adapter()->statistics.ifInErrors, 0u);
}

TEST_P(DataPath, ExhaustedPoolCountsDiscards) {
  W.reset();
  // The pool size has to be set before the new adapter starts. The adapter made by SetUp is
  // already running with its own pool, so it is replaced.
  NdisSetReceivePoolLists(2);
  W = std::make_unique<TWire>();
  ASSERT_EQ(W->Start(), NDIS_STATUS_SUCCESS);
  // Put back only after Start, so that this adapter has two lists while adapters of later tests
  // get 256 again.
  NdisSetReceivePoolLists(256);
  // Held lists do not go back to the pool: frames 1 and 2 use up both, and frame 3 finds none and
  // counts as one discard.
  W->Host.SetHoldReceived(true);
  W->Function->SendFrames({EthFrame(60, 1), EthFrame(60, 2), EthFrame(60, 3)});
  ASSERT_TRUE(W->WaitFrames(2));
  // The discard belongs to the third frame and may be counted after the second has been seen, so
  // it is waited for and not read at once.
  ASSERT_TRUE(W->Edge.WaitFor([&] { return W->Adapter()->statistics.ifInDiscards == 1; }));
  W->Host.ReturnHeld();
  W->Host.SetHoldReceived(false);
  // The count of frames goes on from the two before, so waiting for three means that this one
  // arrived and that returned lists can be used again.
  W->Function->SendFrames({EthFrame(60, 4)});
  EXPECT_TRUE(W->WaitFrames(3));
}

// Dropped, and nothing counted for them.
TEST_P(DataPath, HostileBlocksAreDroppedUncounted) {
  const std::vector<std::string> hostile = {
      std::string("NCMH\x0c\x00", 6),
      std::string("ncmh\x0c\x00\x01\x00\x20\x00\x00\x00\x10\x00\x00\x00", 16),
      std::string(64, '\xFF'),
  };
  for (const std::string& b : hostile) W->Function->SendRaw(b);
  const std::string good = EthFrame(80, 9);
  // The good frame follows the bad blocks on the same path. Once it has arrived they have been
  // dealt with, so the zero counters below do cover them.
  W->Function->SendFrames({good});
  ASSERT_TRUE(W->WaitFrames(1));
  EXPECT_EQ(W->Edge.Frames, std::vector<std::string>{good});
  EXPECT_EQ(W->Adapter()->statistics.ifInErrors, 0u);
  EXPECT_EQ(W->Adapter()->statistics.ifInDiscards, 0u);
}

// One NTH and one NDP that names itself as the next; with a datagram, the
// NDP's first entry points at it.
std::string SelfLinkedBlock(bool Is32, const std::string& Datagram) {
  const uint32_t nth = Is32 ? NTH32_SIZE : NTH16_SIZE, ndpLength = Is32 ? NDP32_MIN : NDP16_MIN;
  // The header is at 0, the NDP right behind it and the datagram behind that. With the standard's
  // 16-bit sizes of 12 and 16 bytes, the datagram starts at 28, and a 60-byte one makes a block of
  // 88.
  const uint32_t at = nth + ndpLength, length = at + static_cast<uint32_t>(Datagram.size());
  ntbtest::TDatagrams entries = {{0, 0}};
  // The datagram goes in front of the zero entry, which has to stay last as the terminator.
  if (!Datagram.empty()) entries.insert(entries.begin(), {at, Datagram.size()});
  ntbtest::TBlock b(length);
  if (Is32)
    b.Nth32(length, nth).Ndp32(nth, ndpLength, nth, entries);
  else
    b.Nth16(length, nth).Ndp16(nth, ndpLength, nth, entries);
  // Overwrites as many bytes as it inserts, so the block keeps the length its header states. For
  // an empty datagram the position equals the length, which replace accepts, and nothing changes.
  b.Bytes.replace(at, Datagram.size(), Datagram);
  return b.Bytes;
}

TEST_P(DataPath, SelfLinkedBlocksEndAndTheNextFrameArrives) {
  const bool is32 = GetParam() == 3;
  const std::string once = EthFrame(60, 1), good = EthFrame(80, 2);
  // Terminator first, then one datagram: each ends as malformed, the
  // datagram indicated once.
  W->Function->SendRaw(SelfLinkedBlock(is32, ""));
  W->Function->SendRaw(SelfLinkedBlock(is32, once));
  W->Function->SendFrames({good});
  // The one-second limit is the check on the loop: a reader that kept following the link would
  // never get to the good frame.
  ASSERT_TRUE(W->WaitFrames(2, 1000));
  // Leaves time for a second indication of the same datagram, which the wait for two frames would
  // not notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(W->Edge.Frames, (std::vector<std::string>{once, good}));
  EXPECT_EQ(W->Adapter()->statistics.ifInErrors, 0u);
  EXPECT_EQ(W->Adapter()->statistics.ifInDiscards, 0u);
}

// Frees each completed list at once, as the TAP side does, so that anything
// the driver still reads of it afterwards is a read of freed memory.
class TFreeingEdge : public INdisEdge {
 public:
  void Receive(const uint8_t*, size_t) override {}
  void SendComplete(NET_BUFFER_LIST* List) override {
    // The status has to be read before the list is freed on the next line.
    if (List->Status != NDIS_STATUS_SUCCESS) Failed.fetch_add(1);
    KeFreeSendList(List);
    // Counted last, so that a count equal to the lists sent means each of them has already been
    // freed.
    Completed.fetch_add(1);
  }
  void LinkState(const NDIS_LINK_STATE&) override {}
  std::atomic<size_t> Completed{0}, Failed{0};
};

TEST_P(DataPath, SendsFromFourThreadsWhileWritesCompleteElsewhere) {
  TFreeingEdge edge;
  W->Host.SetEdge(&edge);
  // Lists of one and of two frames, made beforehand; a few in flight at a
  // time, so that the bus's thread ends each soon after it is queued.
  constexpr size_t kThreads = 4, kLists = 2000, kAhead = 4;
  std::vector<std::vector<NET_BUFFER_LIST*>> lists(kThreads);
  size_t frames = 0;
  for (size_t t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < kLists; ++i) {
      const uint8_t marker = static_cast<uint8_t>(t);
      lists[t].push_back(i % 2 ? KeBuildSendList({EthFrame(60, marker)})
                               : KeBuildSendList({EthFrame(61, marker), EthFrame(62, marker)}));
      // Odd lists carry one frame and even ones two, so each thread sends 1000 + 2000 = 3000
      // frames, 12000 in all.
      frames += i % 2 ? 1 : 2;
    }
  std::atomic<size_t> sent{0};
  // Bounded: a send left waiting in the queue shows as lists not completed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto sender = [&](size_t T) {
    for (NET_BUFFER_LIST* l : lists[T]) {
      // The limit is loose, as the check and the count are separate steps: with three in flight
      // all four threads may pass and make seven. If Completed is read later than sent and is
      // already higher, the unsigned difference wraps to a huge value and the thread just tries
      // again.
      while (sent.load() - edge.Completed.load() >= kAhead &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      // Counted before the send, because the completion may run before Send returns and Completed
      // must not get ahead of sent. After Send the list may already be freed, so it is not touched
      // again.
      sent.fetch_add(1);
      W->Host.Send(l);
    }
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) threads.emplace_back(sender, t);
  for (std::thread& t : threads) t.join();
  const size_t all = kThreads * kLists;
  while (edge.Completed.load() < all && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(edge.Completed.load(), all)
      << "in flight " << W->Adapter()->inFlight << ", queued " << W->Adapter()->queued;
  EXPECT_EQ(edge.Failed.load(), 0u);
  EXPECT_EQ(W->Function->WaitReceived(frames, 30000).size(), frames);
  EXPECT_EQ(W->Function->BadBlocks(), 0);
  // The edge is a local of this test, so the adapter must be given the fixture's edge before it
  // goes out of scope.
  W->Host.SetEdge(&W->Edge);
}

// A protocol that reuses each buffer the moment its list comes back: the
// buffer is chained in front of one of its own, and in the sanitizer build
// any read of it is reported. Lists are kept, so a list that comes back twice
// shows as such.
class TReusingEdge : public INdisEdge {
 public:
  // Own is only borrowed: it is chained behind returned buffers but not freed here, so the caller
  // keeps and frees its list.
  explicit TReusingEdge(NET_BUFFER* Own) : FOwn(Own) {}
  ~TReusingEdge() override {
    // A list that came back twice is in Lists twice. Sorting and removing duplicates makes sure it
    // is freed once.
    std::sort(Lists.begin(), Lists.end());
    Lists.erase(std::unique(Lists.begin(), Lists.end()), Lists.end());
    for (NET_BUFFER_LIST* l : Lists) {
      // The buffers are still poisoned from SendComplete, and freeing them would itself be
      // reported as a bad access without this.
      for (NET_BUFFER* b : FReused[l]) ASAN_UNPOISON_MEMORY_REGION(b, sizeof *b);
      KeFreeSendList(l);
    }
  }
  void Receive(const uint8_t*, size_t) override {}
  void SendComplete(NET_BUFFER_LIST* List) override {
    std::lock_guard<std::mutex> g(Lock);
    // Only the first return walks the buffers. On a second one they are already poisoned and
    // rechained, so the list is just recorded for Times to count.
    if (!FReused.count(List)) {
      auto& reused = FReused[List];
      for (NET_BUFFER* b = List->FirstNetBuffer; b;) {
        // Next has to be saved first, as the following lines overwrite it and then forbid reading
        // it.
        NET_BUFFER* next = b->Next;
        // Reading a stale Next now leads to a real buffer with a frame of its own, so the mistake
        // shows at the device even in a build without the sanitizer, where poisoning does nothing.
        b->Next = FOwn;
        ASAN_POISON_MEMORY_REGION(b, sizeof *b);
        reused.push_back(b);
        b = next;
      }
    }
    Lists.push_back(List);
    Changed.notify_all();
  }
  void LinkState(const NDIS_LINK_STATE&) override {}
  size_t Times(NET_BUFFER_LIST* List) {
    std::lock_guard<std::mutex> g(Lock);
    return std::count(Lists.begin(), Lists.end(), List);
  }
  bool WaitBack(NET_BUFFER_LIST* List) {
    std::unique_lock<std::mutex> g(Lock);
    // Looks at the whole record, so a list that came back before the call counts too. Gives false
    // after ten seconds.
    return Changed.wait_for(g, std::chrono::seconds(10), [&] {
      return std::find(Lists.begin(), Lists.end(), List) != Lists.end();
    });
  }

  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<NET_BUFFER_LIST*> Lists;  // in the order they came back

 private:
  NET_BUFFER* FOwn;
  // Keeps each list's original buffers, since they can no longer be found through Next once they
  // are rechained.
  std::map<NET_BUFFER_LIST*, std::vector<NET_BUFFER*>> FReused;
};

TEST_P(DataPath, AQueuedBufferSentAndReusedAtOnceIsNotReadAgain) {
  const std::string first = EthFrame(60, 1), queued = EthFrame(61, 2), after = EthFrame(62, 3),
                    own = EthFrame(63, 4);
  NET_BUFFER_LIST* ownList = KeBuildSendList({own});
  auto edge = std::make_unique<TReusingEdge>(ownList->FirstNetBuffer);
  // Whatever ends the test: no hook, no held write, the fixture's edge.
  struct TRestore {
    TWire* Wire;
    NET_BUFFER_LIST* Own;
    // The object is declared after edge and so is destroyed before it: the adapter has the
    // fixture's edge back before the reusing one goes. The own list is freed last, when nothing
    // should point to its buffer any more.
    ~TRestore() {
      KeSetListInsertHook(nullptr);
      Wire->Bus->ReleaseOut();
      Wire->Host.SetEdge(&Wire->Edge);
      KeFreeSendList(Own);
    }
  } restore{W.get(), ownList};
  W->Host.SetEdge(edge.get());

  // The first write waits on the bus.
  W->Bus->HoldOut();
  NET_BUFFER_LIST* l1 = KeBuildSendList({first});
  W->Host.Send(l1);
  ASSERT_TRUE(W->Bus->WaitOutHeld(1, 10000));

  // The moment the next buffer is queued, the first write ends on the bus's
  // thread and the queued buffer is written and its list comes back, before
  // its sender goes on.
  NET_BUFFER_LIST* l2 = KeBuildSendList({queued});
  std::atomic<bool> armed{true};
  bool backInTime = false;
  UsbNcmAdapter* adapter = W->Adapter();
  KeSetListInsertHook([&](LIST_ENTRY* Head, LIST_ENTRY*) {
    // Inserts into other lists return before armed is touched. The first insert into the send
    // queue disarms the hook and goes on, and later ones return.
    if (Head != &adapter->sendQueue || !armed.exchange(false)) return;
    W->Bus->ReleaseOut();
    // This stops the sender inside its own insert until l2 is back. If l2 cannot finish while the
    // sender stands here, the wait ends with false and the check after Send fails.
    backInTime = edge->WaitBack(l2);
  });
  W->Host.Send(l2);
  // The hook refers to locals of this test, so it is removed as soon as the send it is meant for
  // has returned.
  KeSetListInsertHook(nullptr);
  EXPECT_TRUE(backInTime);

  // Writes go one at a time: once the last list is back, all before it were
  // sent. Nothing but what was handed over reached the device, and each list
  // came back once.
  NET_BUFFER_LIST* l3 = KeBuildSendList({after});
  W->Host.Send(l3);
  ASSERT_TRUE(edge->WaitBack(l3));
  // The 63-byte frame of own must not be among these: it would mean that the driver followed Next
  // of a buffer already given back.
  EXPECT_EQ(W->Function->WaitReceived(3), (std::vector<std::string>{first, queued, after}));
  EXPECT_EQ(edge->Times(l1), 1u);
  EXPECT_EQ(edge->Times(l2), 1u);
  EXPECT_EQ(edge->Times(l3), 1u);
  EXPECT_EQ(W->Function->BadBlocks(), 0);
}

TEST_P(DataPath, LinkFollowsTheNotifications) {
  W->Function->NotifySpeed(100000000, 50000000);
  W->Function->NotifyConnection(true);
  ASSERT_TRUE(W->WaitLinks(1));
  // The first link state already shows a connection and both speeds, so the speed notification
  // alone caused no indication and its values were kept for this one.
  const NDIS_LINK_STATE up = W->Edge.Links[0];
  EXPECT_EQ(up.MediaConnectState, MediaConnectStateConnected);
  EXPECT_EQ(up.MediaDuplexState, MediaDuplexStateFull);
  EXPECT_EQ(up.XmitLinkSpeed, 50000000u);
  EXPECT_EQ(up.RcvLinkSpeed, 100000000u);
  EXPECT_EQ(up.PauseFunctions, NdisPauseFunctionsUnsupported);
  EXPECT_EQ(up.Header.Size, 40);

  // Too short to be notifications: nothing changes.
  W->Function->SendNotification(std::string("\xA1\x00\x00\x00\x00\x00\x00", 7));
  // Lengths 8 to 15 stop short of the full 16 bytes. The 0x01 filler would show as changed speeds
  // below if a cut-off notification were used.
  for (size_t n = 8; n < 16; ++n) {
    std::string speed("\xA1\x2A\x00\x00\x00\x00\x08\x00", 8);
    speed.resize(n, '\x01');
    W->Function->SendNotification(speed);
  }
  // Repeating the connected state brings a new indication, which makes the speeds the adapter now
  // holds visible.
  W->Function->NotifyConnection(true);
  ASSERT_TRUE(W->WaitLinks(2));
  EXPECT_EQ(W->Edge.Links[1].XmitLinkSpeed, 50000000u);
  EXPECT_EQ(W->Edge.Links[1].RcvLinkSpeed, 100000000u);

  W->Function->NotifyConnection(false);
  ASSERT_TRUE(W->WaitLinks(3));
  const NDIS_LINK_STATE down = W->Edge.Links[2];
  EXPECT_EQ(down.MediaConnectState, MediaConnectStateDisconnected);
  EXPECT_EQ(down.MediaDuplexState, MediaDuplexStateUnknown);
  EXPECT_EQ(down.XmitLinkSpeed, 0u);
  EXPECT_EQ(down.PauseFunctions, NdisPauseFunctionsUnknown);
}

TEST_P(DataPath, QueueLengthCountsOnlyTheWaiting) {
  W->Function->StallNextOut(1);
  W->Send({{EthFrame(60, 1)}, {EthFrame(60, 2)}, {EthFrame(60, 3)}});
  std::string answer;
  ULONG written, needed;
  ASSERT_EQ(W->Host.Query(OID_GEN_TRANSMIT_QUEUE_LENGTH, answer, 4, written, needed),
            NDIS_STATUS_SUCCESS);
  // The stalled write is in flight and not counted, so of three sends two remain, given as a
  // little-endian 32-bit number.
  EXPECT_EQ(answer, std::string("\x02\x00\x00\x00", 4));
}

TEST_P(DataPath, PauseCompletesWhatWaitsAndRestartCarriesAgain) {
  W->Function->StallNextOut(1);
  W->Send({{EthFrame(60, 1)}, {EthFrame(60, 2)}, {EthFrame(60, 3)}});
  ASSERT_EQ(W->Host.Pause(), NDIS_STATUS_SUCCESS);
  // Everything ended before the pause returned.
  ASSERT_EQ(W->Completed(), 3u);
  // The frame already handed to the bus ends as a failed write, while the two still queued were
  // never written and get the paused status.
  EXPECT_EQ(W->Edge.Completions[0].Status, NDIS_STATUS_FAILURE);  // the write in flight
  EXPECT_EQ(W->Edge.Completions[1].Status, NDIS_STATUS_PAUSED);
  EXPECT_EQ(W->Edge.Completions[2].Status, NDIS_STATUS_PAUSED);
  EXPECT_EQ(W->Adapter()->inFlight, 0);
  EXPECT_EQ(W->Adapter()->queued, 0);
  W->Send({{EthFrame(60, 4)}});
  // There is no wait here: while paused, the list has to be completed before Send returns.
  ASSERT_EQ(W->Completed(), 4u);
  EXPECT_EQ(W->Edge.Completions[3].Status, NDIS_STATUS_PAUSED);

  ASSERT_EQ(W->Host.Restart(), NDIS_STATUS_SUCCESS);
  const std::string f = EthFrame(70, 5);
  W->Send({{f}});
  ASSERT_TRUE(W->WaitCompleted(5));
  EXPECT_EQ(W->Edge.Completions[4].Status, NDIS_STATUS_SUCCESS);
  // Only f arrives, so none of the frames ended by the pause is sent late after the restart.
  EXPECT_EQ(W->Function->WaitReceived(1), std::vector<std::string>{f});
  W->Function->SendFrames({f});
  EXPECT_TRUE(W->WaitFrames(1));
}

TEST_P(DataPath, WriteThatNeverCompletesFailsAfterFiveSeconds) {
  W->Function->StallNextOut(1);
  const auto start = std::chrono::steady_clock::now();
  const std::string a = EthFrame(60, 1), b = EthFrame(60, 2);
  W->Send({{a}, {b}});
  ASSERT_TRUE(W->WaitCompleted(2, 10000));
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound proves that the failure came from the timeout. It is a little under five
  // seconds to allow for small timer differences.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_EQ(W->Edge.Completions[0].Status, NDIS_STATUS_FAILURE);
  EXPECT_EQ(W->Edge.Completions[1].Status, NDIS_STATUS_SUCCESS);
  // The timed-out write frees the way for the queued one, which goes out normally.
  EXPECT_EQ(W->Function->WaitReceived(1), std::vector<std::string>{b});
  // A write that timed out counts as an error, whereas the frame too long for a block counted in
  // ifOutDiscards.
  EXPECT_EQ(W->Adapter()->statistics.ifOutErrors, 1u);
}

INSTANTIATE_TEST_SUITE_P(Widths, DataPath, ::testing::Values(1, 3),
                         [](const auto& Info) { return Info.param == 1 ? "Ntb16" : "Ntb32"; });

// ---- OIDs --------------------------------------------------------------------

class Oid : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(W.Start(), NDIS_STATUS_SUCCESS); }
  // Each call overwrites Answer, Written and Needed, so a test checks them before its next query.
  NDIS_STATUS Query(NDIS_OID Oid, ULONG Length) {
    return W.Host.Query(Oid, Answer, Length, Written, Needed);
  }
  TWire W;
  std::string Answer;
  ULONG Written = 0, Needed = 0;
};

TEST_F(Oid, QueryAnswersAndLengths) {
  struct TCase {
    NDIS_OID Oid;
    ULONG Length;
    NDIS_STATUS Status;
    ULONG Written, Needed;
    std::string Answer;
  };
  const std::string mac("\x00\x12\xAB\x34\xCD\x56", 6);
  // A 64-bit counter may be read as 4 or 8 bytes: 6 is refused with 8 needed, and 16 still gets
  // only 8. A refused length writes nothing and reports the full size needed, as with the
  // description, whose 12 bytes include the closing zero. An unsupported OID leaves both numbers
  // at 0.
  const TCase cases[] = {
      {OID_GEN_XMIT_OK, 4, NDIS_STATUS_SUCCESS, 4, 0, std::string(4, '\0')},
      {OID_GEN_XMIT_OK, 6, NDIS_STATUS_INVALID_LENGTH, 0, 8, ""},
      {OID_GEN_XMIT_OK, 8, NDIS_STATUS_SUCCESS, 8, 0, std::string(8, '\0')},
      {OID_GEN_RCV_OK, 16, NDIS_STATUS_SUCCESS, 8, 0, std::string(8, '\0')},
      {OID_GEN_STATISTICS, 100, NDIS_STATUS_INVALID_LENGTH, 0, 152, ""},
      {OID_GEN_VENDOR_DESCRIPTION, 64, NDIS_STATUS_SUCCESS, 12, 0,
       std::string("Brenvik JSC\0", 12)},
      {OID_GEN_VENDOR_DESCRIPTION, 11, NDIS_STATUS_INVALID_LENGTH, 0, 12, ""},
      {OID_GEN_VENDOR_ID, 4, NDIS_STATUS_SUCCESS, 4, 0, std::string("\xFF\xFF\xFF\x00", 4)},
      {OID_GEN_VENDOR_DRIVER_VERSION, 4, NDIS_STATUS_SUCCESS, 4, 0,
       std::string("\x00\x00\x01\x00", 4)},
      {OID_GEN_MAXIMUM_TOTAL_SIZE, 4, NDIS_STATUS_SUCCESS, 4, 0, std::string("\xEA\x05\0\0", 4)},
      {OID_GEN_MAXIMUM_SEND_PACKETS, 4, NDIS_STATUS_SUCCESS, 4, 0, std::string(4, '\xFF')},
      {OID_GEN_INTERRUPT_MODERATION, 12, NDIS_STATUS_SUCCESS, 12, 0,
       std::string("\x80\x01\x0C\x00\0\0\0\0\x01\0\0\0", 12)},
      {OID_802_3_PERMANENT_ADDRESS, 6, NDIS_STATUS_SUCCESS, 6, 0, mac},
      {OID_802_3_CURRENT_ADDRESS, 5, NDIS_STATUS_INVALID_LENGTH, 0, 6, ""},
      {OID_802_3_XMIT_LATE_COLLISIONS, 4, NDIS_STATUS_SUCCESS, 4, 0, std::string(4, '\0')},
      {OID_GEN_CURRENT_PACKET_FILTER, 4, NDIS_STATUS_NOT_SUPPORTED, 0, 0, ""},
      {OID_GEN_LINK_PARAMETERS, 64, NDIS_STATUS_NOT_SUPPORTED, 0, 0, ""},
      {OID_PNP_CAPABILITIES, 64, NDIS_STATUS_NOT_SUPPORTED, 0, 0, ""},
      {0x12345678, 64, NDIS_STATUS_NOT_SUPPORTED, 0, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Oid << " into " << std::dec << c.Length);
    EXPECT_EQ(Query(c.Oid, c.Length), c.Status);
    EXPECT_EQ(Written, c.Written);
    EXPECT_EQ(Needed, c.Needed);
    EXPECT_EQ(Answer, c.Answer);
  }
}

TEST_F(Oid, SetsAndOtherRequests) {
  ULONG read = 0, needed = 0;
  EXPECT_EQ(W.Host.Set(OID_GEN_CURRENT_PACKET_FILTER, std::string(2, '\x01'), read, needed),
            NDIS_STATUS_INVALID_LENGTH);
  EXPECT_EQ(needed, 4u);
  // A set that is too short must leave the stored filter as it was.
  EXPECT_EQ(W.Adapter()->packetFilter, 0u);
  EXPECT_EQ(W.Host.Set(OID_GEN_CURRENT_PACKET_FILTER, std::string("\x2F\0\0\0", 4), read, needed),
            NDIS_STATUS_SUCCESS);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(W.Adapter()->packetFilter, 0x2Fu);
  EXPECT_EQ(W.Host.Set(OID_GEN_CURRENT_LOOKAHEAD, std::string("\x00\x01\0\0", 4), read, needed),
            NDIS_STATUS_SUCCESS);
  // The bytes 00 01 00 00 are little-endian, so the value is 0x100, or 256.
  EXPECT_EQ(W.Adapter()->lookahead, 256u);
  EXPECT_EQ(W.Host.Set(OID_802_3_MULTICAST_LIST, std::string(6, '\x01'), read, needed),
            NDIS_STATUS_INVALID_OID);

  // Method requests succeed without regard to the OID here, even for a plain counter, while the
  // open request below is refused by its type.
  for (NDIS_OID oid :
       {OID_RECEIVE_FILTER_ALLOCATE_QUEUE, OID_RECEIVE_FILTER_SET_FILTER, OID_GEN_XMIT_OK}) {
    NDIS_OID_REQUEST r;
    r.RequestType = NdisRequestMethod;
    r.Oid = oid;
    EXPECT_EQ(W.Host.OidRequest(r), NDIS_STATUS_SUCCESS);
  }
  NDIS_OID_REQUEST open;
  open.RequestType = NdisRequestOpen;
  EXPECT_EQ(W.Host.OidRequest(open), NDIS_STATUS_NOT_SUPPORTED);
}

TEST_F(Oid, CountersFollowTheTraffic) {
  // The third argument of EthFrame makes a broadcast frame. That gives one unicast and one
  // broadcast out with 100 + 200 = 300 bytes, and one unicast and two broadcasts in with 300 + 60
  // + 61 = 421.
  W.Send({{EthFrame(100, 1)}, {EthFrame(200, 2, true)}});
  ASSERT_TRUE(W.WaitCompleted(2));
  W.Function->SendFrames({EthFrame(300, 3), EthFrame(60, 4, true), EthFrame(61, 5, true)});
  ASSERT_TRUE(W.WaitFrames(3));
  ASSERT_EQ(Query(OID_GEN_XMIT_OK, 4), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(Answer, std::string("\x02\0\0\0", 4));
  ASSERT_EQ(Query(OID_GEN_RCV_OK, 8), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(Answer, std::string("\x03\0\0\0\0\0\0\0", 8));
  ASSERT_EQ(Query(OID_GEN_STATISTICS, 152), NDIS_STATUS_SUCCESS);
  NDIS_STATISTICS_INFO s;
  // Copied out because the string's bytes need not be aligned for the structure. The query above
  // must have succeeded with all 152 bytes first.
  std::memcpy(&s, Answer.data(), sizeof s);
  EXPECT_EQ(s.Header.Type, 0x80);
  EXPECT_EQ(s.Header.Revision, 1);
  EXPECT_EQ(s.Header.Size, 152);
  EXPECT_EQ(s.ifHCOutUcastPkts, 1u);
  EXPECT_EQ(s.ifHCOutBroadcastPkts, 1u);
  EXPECT_EQ(s.ifHCOutOctets, 300u);
  EXPECT_EQ(s.ifHCInUcastPkts, 1u);
  EXPECT_EQ(s.ifHCInBroadcastPkts, 2u);
  EXPECT_EQ(s.ifHCInOctets, 421u);
  EXPECT_NE(s.SupportedStatistics & NDIS_STATISTICS_FLAGS_VALID_RCV_DISCARDS, 0u);
}

// Each class of destination in its own counters, both ways: a multicast
// group address (low bit of the first byte) is neither unicast nor broadcast.
TEST_F(Oid, EachDestinationClassIsCountedApart) {
  const auto frame = [](size_t Length, uint8_t First) {
    std::string f = EthFrame(Length, 7, First == 0xFF);
    // Only the first byte decides the class: 0x02 has its low bit clear and is unicast, 0x01 and
    // 0x33 have it set and are multicast.
    if (First != 0xFF) f[0] = static_cast<char>(First);
    return f;
  };
  const std::string unicast = frame(100, 0x02), multicast = frame(170, 0x01),
                    broadcast = frame(230, 0xFF);
  W.Send({{unicast}, {multicast}, {multicast}, {broadcast}});
  ASSERT_TRUE(W.WaitCompleted(4));
  W.Function->SendFrames({frame(61, 0x02), frame(73, 0x33), frame(79, 0x01), frame(97, 0xFF)});
  ASSERT_TRUE(W.WaitFrames(4));
  ASSERT_EQ(Query(OID_GEN_STATISTICS, 152), NDIS_STATUS_SUCCESS);
  NDIS_STATISTICS_INFO s;
  std::memcpy(&s, Answer.data(), sizeof s);
  // The lengths differ, so a frame counted in the wrong class changes the byte sums too. Multicast
  // out is 170 + 170 = 340 and multicast in is 73 + 79 = 152, which only happens to equal the
  // structure's size.
  const struct {
    const char* name;
    ULONG64 value, expected;
  } cases[] = {
      {"out unicast", s.ifHCOutUcastPkts, 1},
      {"out unicast bytes", s.ifHCOutUcastOctets, 100},
      {"out multicast", s.ifHCOutMulticastPkts, 2},
      {"out multicast bytes", s.ifHCOutMulticastOctets, 340},
      {"out broadcast", s.ifHCOutBroadcastPkts, 1},
      {"out broadcast bytes", s.ifHCOutBroadcastOctets, 230},
      {"in unicast", s.ifHCInUcastPkts, 1},
      {"in unicast bytes", s.ifHCInUcastOctets, 61},
      {"in multicast", s.ifHCInMulticastPkts, 2},
      {"in multicast bytes", s.ifHCInMulticastOctets, 152},
      {"in broadcast", s.ifHCInBroadcastPkts, 1},
      {"in broadcast bytes", s.ifHCInBroadcastOctets, 97},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(OidNames, ByNameOrHex) {
  // The OID_ prefix and the 0x may each be left out, and hex digits may be in either case.
  const std::vector<std::pair<std::string, NDIS_OID>> good = {
      {"OID_GEN_XMIT_OK", 0x00020101},
      {"GEN_STATISTICS", 0x00020106},
      {"0x0001010D", 0x0001010D},
      {"0001010d", 0x0001010D},
  };
  for (const auto& [name, want] : good) {
    NDIS_OID oid = 0;
    EXPECT_TRUE(UsbNcmOidByName(name, oid)) << name;
    EXPECT_EQ(oid, want) << name;
  }
  // Refused are an empty name, a prefix without digits, an unknown name, nine digits, which exceed
  // 32 bits, and digits followed by other letters.
  for (const char* bad : {"", "0x", "OID_NOTHING", "0x123456789", "12zz"}) {
    NDIS_OID oid;
    EXPECT_FALSE(UsbNcmOidByName(bad, oid)) << bad;
  }
}

}  // namespace
