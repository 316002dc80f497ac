// Transfer blocks: the builder's bytes against hand-made blocks, the parser
// against blocks written here byte by byte (good, chained and hostile), and
// every built block read back by the parser.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ncmdriver/NtbState.h"
#include "ncmdriver/UsbNcmHostDevice.h"
#include "ncmdriver/tests/NtbTestBlock.h"
#include "platform/kernel/NdisHost.h"

namespace {

using ntbtest::TBlock;
using ntbtest::TDatagrams;

// Runs the block builder and the block parser against each other and against hand-made bytes. Make
// creates a builder and a parser with the same width and layout and points the device context at
// Out. Build then sends one frame through the builder and returns the bytes it reports, and Parse
// walks a block to its final status. Make has to run before either of them, since SetUp leaves the
// device without builder, parser or output buffer. Tests also read the builder's own fields after
// a build, so those describe the latest Build only.
class NtbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WDF_OBJECT_ATTRIBUTES attributes;
    // The device context is allocated as part of the WDF object, so Dev is valid only until
    // TearDown deletes Wdf.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, UsbNcmHostDevice);
    // One plain device object fills all three device-object parameters.
    ASSERT_EQ(WdfDeviceMiniportCreate(nullptr, &attributes, &Pdo, &Pdo, &Pdo, &Wdf),
              STATUS_SUCCESS);
    Dev = WdfObjectGetTypedContext<UsbNcmHostDevice>(Wdf);
    Dev->device = Wdf;
  }
  void TearDown() override { WdfObjectDelete(Wdf); }

  // Builder and parser of one width and layout, with an output buffer.
  void Make(bool Is32, USHORT Divisor = 4, USHORT Remainder = 0, USHORT Alignment = 4,
            ULONG OutSize = 2048, USHORT MaxDatagrams = 16) {
    // NtbStateCreate takes alignment before divisor and remainder, while Make takes it after them.
    // All are USHORT, so a swapped pair would compile without complaint.
    ASSERT_EQ(NtbStateCreate(Wdf, Is32, MaxDatagrams, Alignment, Divisor, Remainder, &Dev->builder),
              STATUS_SUCCESS);
    ASSERT_EQ(NtbStateCreate(Wdf, Is32, MaxDatagrams, Alignment, Divisor, Remainder, &Dev->parser),
              STATUS_SUCCESS);
    // The 0xEE fill makes bytes the builder skipped recognisable, such as the padding between
    // header and datagram.
    Out.assign(OutSize, '\xEE');
    Dev->ntbOutBuffer = reinterpret_cast<uint8_t*>(Out.data());
    Dev->ntbOutSize = OutSize;
  }
  std::string Build(const std::string& Frame) {
    NET_BUFFER_LIST* l = KeBuildSendList({Frame});
    // The length comes from NtbBuild and can be 0 or cover a block without datagrams, so a test
    // that cares about success has to look at lastBuild too.
    ULONG n = NtbBuild(Dev, l->FirstNetBuffer);
    KeFreeSendList(l);
    return Out.substr(0, n);
  }
  // Every datagram of a block and the status that ended the walk.
  NTSTATUS Parse(std::string Block, TDatagrams& Found) {
    Found.clear();
    // The block is kept in a member because NtbNextDatagram is given only the parser state, so the
    // bytes passed to NtbBegin must stay in place for the whole walk.
    In = std::move(Block);
    NTSTATUS s = NtbBegin(Dev->parser, reinterpret_cast<uint8_t*>(In.data()),
                          static_cast<ULONG>(In.size()), NTB_MODE_PARSE);
    if (s != STATUS_SUCCESS) return s;
    ULONG offset, length;
    // Datagrams found before an error stay in Found, which lets a case expect both some datagrams
    // and a malformed ending.
    while ((s = NtbNextDatagram(Dev->parser, &offset, &length)) == STATUS_SUCCESS)
      Found.emplace_back(offset, length);
    return s;
  }

  DEVICE_OBJECT Pdo;
  WDFDEVICE Wdf = nullptr;
  UsbNcmHostDevice* Dev = nullptr;
  // Out backs ntbOutBuffer and In backs the parser's block. Assigning to Out may move its storage,
  // so the device pointer has to be set again afterwards.
  std::string Out, In;
};

std::string Frame(size_t Length, char Seed = 'a') {
  std::string f(Length, '\0');
  // The step of 7 shares no factor with 256, so 256 bytes in a row all differ, and a copy that is
  // shifted or cut short shows up in a comparison.
  for (size_t i = 0; i < Length; ++i) f[i] = static_cast<char>(Seed + i * 7);
  return f;
}

// The header takes 12 bytes, and the first offset d from there with (d + 14) % 4 == 0 is 14. The
// frame ends at 74, the NDP goes to the next multiple of 4, which is 76, and its 8-byte header
// plus two 4-byte entries end the block at 92.
TEST_F(NtbFixture, WorkedExampleSixteenBit) {
  Make(false);
  const std::string frame = Frame(60);
  const std::string block = Build(frame);
  TBlock want(92);
  want.Bytes.replace(0, 92, Out.substr(0, 92));  // padding keeps what the buffer held
  want.Nth16(92, 76).Ndp16(76, 16, 0, {{14, 60}, {0, 0}});
  want.Bytes.replace(14, 60, frame);
  ASSERT_EQ(block.size(), 92u);
  EXPECT_EQ(block, want.Bytes);
  EXPECT_EQ(block.substr(12, 2), "\xEE\xEE");  // not written
}

// With a 16-byte header the datagram starts at 18, since 18 + 14 = 32, and ends at 78. The NDP
// goes to 80 and takes 16 + 2 * 8 = 32 bytes, giving 112.
TEST_F(NtbFixture, WorkedExampleThirtyTwoBit) {
  Make(true);
  const std::string frame = Frame(60);
  const std::string block = Build(frame);
  TBlock want(112);
  want.Bytes.replace(0, 112, Out.substr(0, 112));
  want.Nth32(112, 80).Ndp32(80, 32, 0, {{18, 60}, {0, 0}});
  want.Bytes.replace(18, 60, frame);
  ASSERT_EQ(block.size(), 112u);
  EXPECT_EQ(block, want.Bytes);
  // Reserved fields and the next-NDP index are zero.
  EXPECT_EQ(block.substr(86, 10), std::string(10, '\0'));
}

TEST_F(NtbFixture, PayloadLandsOnTheRemainderModuloTheDivisor) {
  for (bool is32 : {false, true}) {
    for (auto [divisor, remainder] :
         std::vector<std::pair<USHORT, USHORT>>{{1, 0}, {4, 2}, {8, 0}, {16, 14}, {512, 0}}) {
      SCOPED_TRACE(testing::Message() << is32 << " " << divisor << "/" << remainder);
      Make(is32, divisor, remainder, 8);
      Build(Frame(100));
      // The first entry's offset (below 65536 in both widths).
      const ULONG d = Dev->builder->datagramTable[0] | Dev->builder->datagramTable[1] << 8;
      // The 14 is the Ethernet header: the rule places the payload behind it, not the frame
      // itself. For 16/14 the offset d is 16, as 30 % 16 = 14; for 512/0 it is 498.
      EXPECT_EQ((d + 14) % divisor, remainder);
      EXPECT_GE(d, is32 ? 16u : 12u);
    }
  }
}

TEST_F(NtbFixture, SequenceStartsAtOneAndWraps) {
  Make(false);
  Build(Frame(20));
  EXPECT_EQ(Dev->builder->sequence, 1);
  EXPECT_EQ(static_cast<uint8_t>(Out[6]), 1);
  // With the build above this makes 65536 builds, so the 16-bit counter passes 65535 and comes
  // back to 0, both in the state and in header bytes 6 and 7.
  for (int i = 0; i < 65535; ++i) Build(Frame(20));
  EXPECT_EQ(Dev->builder->sequence, 0);
  EXPECT_EQ(Out.substr(6, 2), std::string(2, '\0'));
}

TEST_F(NtbFixture, ExactFitIsTakenAndOneByteMoreLeftOut) {
  struct TCase {
    bool Is32;
    ULONG Capacity, Fits;  // the longest datagram that fits
  };
  // 16-bit: d = 14, NDP at align4(14 + len) of 16 bytes; 32-bit: d = 18, NDP of 32.
  for (const TCase& c : {TCase{false, 200, 170}, TCase{true, 200, 150}}) {
    SCOPED_TRACE(c.Is32);
    Make(c.Is32, 4, 0, 4, c.Capacity);
    const std::string fits = Build(Frame(c.Fits));
    EXPECT_EQ(fits.size(), c.Capacity);
    EXPECT_EQ(Dev->builder->lastBuild, STATUS_SUCCESS);
    EXPECT_EQ(Dev->builder->datagramCount, 1u);
    const std::string over = Build(Frame(c.Fits + 1));
    EXPECT_EQ(Dev->builder->lastBuild, STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(Dev->builder->datagramCount, 0u);
    // NTH and an NDP with only its terminator (the send path sends no such block).
    const size_t nth = c.Is32 ? 16 : 12, ndp = c.Is32 ? 24 : 12;
    EXPECT_EQ(over.size(), nth + ndp);
  }
}

TEST_F(NtbFixture, BuilderNeverWritesPastItsBuffer) {
  // Whatever the parameters, set-up's check or none: guard bytes past the
  // capacity keep their value and no block is longer than the capacity.
  constexpr size_t kGuard = 1024;
  // The lists mix in values that are no valid layout, such as alignment 0 or 6, divisor 0 or 3,
  // and a remainder above the divisor, because the bound on writes must not depend on good
  // parameters.
  for (bool is32 : {false, true})
    for (USHORT alignment : {0, 1, 6, 64, 512})
      for (USHORT divisor : {0, 3, 4, 64})
        for (USHORT remainder : {0, 70})
          for (ULONG capacity : {24u, 40u, 76u, 88u, 200u})
            for (size_t len : {14, 150}) {
              SCOPED_TRACE(testing::Message()
                           << is32 << " a" << alignment << " d" << divisor << " r" << remainder
                           << " c" << capacity << " l" << len);
              Make(is32, divisor, remainder, alignment, capacity);
              // The buffer is enlarged after Make so that ntbOutSize still holds the bare capacity
              // while the guard bytes lie behind it.
              Out.assign(capacity + kGuard, '\xEE');
              Dev->ntbOutBuffer = reinterpret_cast<uint8_t*>(Out.data());
              const std::string block = Build(Frame(len));
              EXPECT_LE(block.size(), capacity);
              ASSERT_EQ(Out.substr(capacity), std::string(kGuard, '\xEE'));
            }
  // The two devices that were taken before: nothing to send, nothing written.
  for (auto [is32, capacity] : std::vector<std::pair<bool, ULONG>>{{false, 24}, {true, 40}}) {
    // Capacities 24 and 40 equal a header plus a terminator-only NDP (12 + 12 and 16 + 24). With
    // alignment 64 the NDP cannot start right behind the header, so not even an empty block fits
    // and the length is 0.
    Make(is32, 4, 0, 64, capacity);
    EXPECT_EQ(Build(Frame(60)), "");
    EXPECT_EQ(Dev->builder->lastBuild, STATUS_INVALID_BUFFER_SIZE);
  }
}

TEST_F(NtbFixture, ChainedSpansAreCopiedFromTheCurrentOffset) {
  Make(true);
  const std::string frame = Frame(90);
  NET_BUFFER_LIST* l = KeBuildSendList({"xyz" + frame});
  NET_BUFFER* b = l->FirstNetBuffer;
  KeSplitSendBuffer(b, 40);
  // Offset 3 skips "xyz", and DataLength drops from 93 to 90 to match. The frame therefore starts
  // inside the first span and continues in the second.
  b->CurrentMdlOffset = 3;
  b->DataLength = 90;
  ULONG n = NtbBuild(Dev, b);
  EXPECT_EQ(Dev->builder->lastBuild, STATUS_SUCCESS);
  EXPECT_EQ(Out.substr(18, 90), frame);
  // The payload ends at 18 + 90 = 108, and the NDP has to follow it.
  EXPECT_GT(n, 108u);
  KeFreeSendList(l);
}

TEST_F(NtbFixture, UnmappableSpanSendsNoStaleBytes) {
  Make(false);
  NET_BUFFER_LIST* l = KeBuildSendList({Frame(80)});
  KeSplitSendBuffer(l->FirstNetBuffer, 30);
  // Only the second span fails to map, so the failure comes when the first part may already be
  // copied. The datagram must then be dropped whole, not sent with old buffer bytes in its tail.
  l->FirstNetBuffer->CurrentMdl->Next->Unmappable = true;
  NtbBuild(Dev, l->FirstNetBuffer);
  EXPECT_EQ(Dev->builder->lastBuild, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(Dev->builder->datagramCount, 0u);
  KeFreeSendList(l);
}

TEST_F(NtbFixture, EveryBuiltBlockParsesBack) {
  for (bool is32 : {false, true})
    for (USHORT divisor : {1, 4, 32})
      for (USHORT alignment : {4, 16})
        for (size_t len : {14, 15, 60, 61, 63, 64, 1000, 1514}) {
          SCOPED_TRACE(testing::Message()
                       << is32 << " " << divisor << " " << alignment << " " << len);
          // Half the divisor gives a non-zero remainder below it, for example 16 for 32; divisor 1
          // allows only 0.
          Make(is32, divisor, divisor > 1 ? divisor / 2 : 0, alignment, 2048);
          const std::string frame = Frame(len, static_cast<char>(len));
          const std::string block = Build(frame);
          TDatagrams found;
          EXPECT_EQ(Parse(block, found), STATUS_NO_MORE_ENTRIES);
          ASSERT_EQ(found.size(), 1u);
          EXPECT_EQ(block.substr(found[0].first, found[0].second), frame);
        }
}

// Want lists what comes out before End is reached, so it can be non-empty even when End is
// STATUS_NTB_MALFORMED.
struct TParseCase {
  const char* Name;
  bool Is32;
  std::string Block;
  TDatagrams Want;
  NTSTATUS End;  // how the walk ends
};

std::vector<TParseCase> ParseCases() {
  std::vector<TParseCase> c;
  c.push_back({"nth32 length 0 takes the bytes received",
               true,
               TBlock(100).Nth32(0, 60).Ndp32(60, 32, 0, {{16, 40}, {0, 0}}).Bytes,
               {{16, 40}},
               STATUS_NO_MORE_ENTRIES});
  c.push_back({"nth16 length 0 takes the bytes received",
               false,
               TBlock(80).Nth16(0, 60).Ndp16(60, 16, 0, {{12, 40}, {0, 0}}).Bytes,
               {{12, 40}},
               STATUS_NO_MORE_ENTRIES});
  // The NDP ends at 65524 + 16 = 65540, which is inside the 70000 bytes received but past the
  // 65535 that a 16-bit length can express.
  c.push_back({"nth16 length 0 stops at 65535",
               false,
               TBlock(70000).Nth16(0, 65524).Ndp16(65524, 16, 0, {{12, 40}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"first ndp index 0 yields nothing",
               false,
               TBlock(40).Nth16(40, 0).Bytes,
               {},
               STATUS_NO_MORE_ENTRIES});
  // An NDP16 with two datagrams and the terminator is 8 + 3 * 4 = 20 bytes long.
  c.push_back({"two chained ndps in order",
               false,
               TBlock(200)
                   .Nth16(200, 100)
                   .Ndp16(100, 20, 140, {{12, 20}, {40, 30}, {0, 0}})
                   .Ndp16(140, 16, 0, {{70, 25}, {0, 0}})
                   .Bytes,
               {{12, 20}, {40, 30}, {70, 25}},
               STATUS_NO_MORE_ENTRIES});
  c.push_back({"two chained ndp32s in order",
               true,
               TBlock(300)
                   .Nth32(300, 200)
                   .Ndp32(200, 40, 248, {{16, 20}, {40, 30}, {0, 0}})
                   .Ndp32(248, 32, 0, {{70, 25}, {0, 0}})
                   .Bytes,
               {{16, 20}, {40, 30}, {70, 25}},
               STATUS_NO_MORE_ENTRIES});
  c.push_back({"an ndp with only its terminator goes on to the next",
               false,
               TBlock(200)
                   .Nth16(200, 100)
                   .Ndp16(100, 16, 140, {{0, 0}})
                   .Ndp16(140, 16, 0, {{70, 25}, {0, 0}})
                   .Bytes,
               {{70, 25}},
               STATUS_NO_MORE_ENTRIES});
  // A chain that comes back to an NDP already read ends as malformed; what
  // the NDPs before held comes out once.
  c.push_back({"ndp16 that names itself next",
               false,
               TBlock(100).Nth16(100, 60).Ndp16(60, 16, 60, {{0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back(
      {"two ndp32s that name each other next",
       true,
       TBlock(100).Nth32(100, 20).Ndp32(20, 32, 60, {{0, 0}}).Ndp32(60, 32, 20, {{0, 0}}).Bytes,
       {},
       STATUS_NTB_MALFORMED});
  // The ring is noticed only on the way to the next NDP, so the datagram is handed out first, and
  // just once.
  c.push_back({"ndp16 ring with a datagram",
               false,
               TBlock(48).Nth16(48, 32).Ndp16(32, 16, 32, {{12, 20}, {0, 0}}).Bytes,
               {{12, 20}},
               STATUS_NTB_MALFORMED});
  c.push_back({"ntb32 of 48 bytes whose ndp names itself, terminator first",
               true,
               TBlock(48).Nth32(48, 16).Ndp32(16, 32, 16, {{0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"ndp32 ring with a datagram",
               true,
               TBlock(108).Nth32(108, 16).Ndp32(16, 32, 16, {{48, 60}, {0, 0}}).Bytes,
               {{48, 60}},
               STATUS_NTB_MALFORMED});
  // The loop does not include the first NDP, so comparing with the first one alone would miss it.
  // The third NDP, at 70, is also read although 70 is not a multiple of 4.
  c.push_back({"three ndp16s whose last names the second",
               false,
               TBlock(120)
                   .Nth16(120, 12)
                   .Ndp16(12, 16, 40, {{100, 5}, {0, 0}})
                   .Ndp16(40, 16, 70, {{105, 5}, {0, 0}})
                   .Ndp16(70, 16, 40, {{110, 5}, {0, 0}})
                   .Bytes,
               {{100, 5}, {105, 5}, {110, 5}},
               STATUS_NTB_MALFORMED});
  // Both entries lie inside the block, yet neither comes out: the missing terminator rejects the
  // NDP before its first entry is handed out.
  c.push_back({"ndp16 of 16 without terminator",
               false,
               TBlock(100).Nth16(100, 60).Ndp16(60, 16, 0, {{12, 10}, {30, 10}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"entry inside the nth16",
               false,
               TBlock(100).Nth16(100, 60).Ndp16(60, 16, 0, {{11, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"entry inside the nth32",
               true,
               TBlock(100).Nth32(100, 60).Ndp32(60, 32, 0, {{15, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"entry past the block",
               false,
               TBlock(100).Nth16(100, 60).Ndp16(60, 16, 0, {{90, 11}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"entry ending at the block's end",
               false,
               TBlock(100).Nth16(100, 60).Ndp16(60, 16, 0, {{90, 10}, {0, 0}}).Bytes,
               {{90, 10}},
               STATUS_NO_MORE_ENTRIES});
  // 20 + 0xFFFFFFF0 is 4 in 32 bits, which would pass a plain test of the end against the block
  // length.
  c.push_back({"entry whose end wraps 32 bits",
               true,
               TBlock(100).Nth32(100, 60).Ndp32(60, 32, 0, {{20, 0xFFFFFFF0u}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  // The good entry 20/10 is not handed out either, so an NDP's next index is range-checked before
  // its own entries are used.
  c.push_back({"next ndp whose end wraps 32 bits",
               true,
               TBlock(100).Nth32(100, 60).Ndp32(60, 32, 0xFFFFFFF0u, {{20, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"first ndp whose end wraps 32 bits",
               true,
               TBlock(100).Nth32(100, 0xFFFFFFF0u).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"ndp length past the block",
               false,
               TBlock(100).Nth16(100, 80).Ndp16(80, 24, 0, {{12, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"ndp length not a multiple of 4",
               false,
               TBlock(100).Nth16(100, 60).Ndp16(60, 18, 0, {{12, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  // 28 is a multiple of 4 but below the minimum of a 16-byte header plus two 8-byte entries.
  c.push_back({"ndp32 shorter than 32",
               true,
               TBlock(100).Nth32(100, 60).Ndp32(60, 28, 0, {{20, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back(
      {"ndp inside the nth", false, TBlock(100).Nth16(100, 8).Bytes, {}, STATUS_NTB_MALFORMED});
  // The length at offset 64 is valid for an NDP16, which leaves the signature as the only reason
  // to reject it.
  c.push_back({"ndp signature of the other width",
               false,
               TBlock(100).Nth16(100, 60).U32(60, NDP32_SIGNATURE).U16(64, 16).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"header length 12 with ncmh",
               true,
               TBlock(100).Nth32(100, 60, 12).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"block shorter than its header",
               true,
               TBlock(100).Nth32(100, 60).Bytes.substr(0, 15),
               {},
               STATUS_NTB_MALFORMED});
  c.push_back({"block length past the bytes received",
               false,
               TBlock(100).Nth16(101, 60).Ndp16(60, 16, 0, {{12, 10}, {0, 0}}).Bytes,
               {},
               STATUS_NTB_MALFORMED});
  // The second NDP itself is in range and only its entry is bad (199 + 25 = 224 > 200), so the
  // error appears after the first NDP has been walked.
  c.push_back({"a malformed second ndp keeps the first's datagrams",
               false,
               TBlock(200)
                   .Nth16(200, 100)
                   .Ndp16(100, 16, 140, {{12, 20}, {0, 0}})
                   .Ndp16(140, 16, 0, {{199, 25}, {0, 0}})
                   .Bytes,
               {{12, 20}},
               STATUS_NTB_MALFORMED});
  return c;
}

TEST_F(NtbFixture, ParserCases) {
  for (const TParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.Name);
    Make(c.Is32);
    TDatagrams found;
    EXPECT_EQ(Parse(c.Block, found), c.End);
    // The datagrams are compared for malformed blocks as well, which pins down how far the walk
    // gets before it stops.
    EXPECT_EQ(found, c.Want);
  }
}

}  // namespace
