// USB set-up against the emulator's NCM function: the class requests the
// device sees, byte for byte, and what the set-up makes of each device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ncmdriver/UsbNcmHostDevice.h"
#include "ncmdriver/tests/WireTestSupport.h"
#include "platform/registry/Registry.h"

namespace {

using velkor::emu::TNcmConfig;
using velkor::emu::TNcmRequest;

const TNcmRequest kGetParameters{0xA1, 0x80, 0, 0, 28, ""};
const TNcmRequest kSetFormat32{0x21, 0x84, 1, 0, 0, ""};
// The payload is 65536 as four little-endian bytes. The explicit length is needed because the
// literal begins with a zero byte, where a plain C string would end.
const TNcmRequest kSetInput65536{0x21, 0x86, 0, 0, 4, std::string("\x00\x00\x01\x00", 4)};

// The set-up alone, on a framework device over the simulated bus.
struct TSetup {
  // Runs the whole set-up and keeps its result in Status instead of asserting, so that tests can
  // examine refusals as well. Pdo gets its bus before the framework device is created on it.
  explicit TSetup(const TNcmConfig& Config)
      : Function(std::make_shared<velkor::emu::TEmulatorNcm>(Config)),
        Bus(std::make_shared<TSimUsbBus>(Function)) {
    Pdo.Bus = Bus;
    WDF_OBJECT_ATTRIBUTES attributes;
    // The context type puts the UsbNcmHostDevice inside the framework object. Dev is therefore not
    // freed on its own and must not be used once Wdf is deleted.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, UsbNcmHostDevice);
    WdfDeviceMiniportCreate(nullptr, &attributes, &Pdo, &Pdo, &Pdo, &Wdf);
    Dev = GetHostDevice(Wdf);
    Dev->device = Wdf;
    Status = UsbNcmInitUsbDevice(Dev);
  }
  // The framework device goes first, while the bus it was set up on still runs.
  ~TSetup() {
    WdfObjectDelete(Wdf);
    Bus->Shutdown();
  }
  std::string Mac() const { return std::string(reinterpret_cast<const char*>(Dev->mac), 6); }

  std::shared_ptr<velkor::emu::TEmulatorNcm> Function;
  std::shared_ptr<TSimUsbBus> Bus;
  DEVICE_OBJECT Pdo;
  WDFDEVICE Wdf = nullptr;
  UsbNcmHostDevice* Dev = nullptr;
  NTSTATUS Status;
};

// One device and what the set-up should make of it. Device edits a default configuration. Where
// Status is a failure, only Status and Requests are compared, and the later fields are filler.
struct TSetupCase {
  const char* Name;
  std::function<void(TNcmConfig&)> Device;
  NTSTATUS Status;
  std::vector<TNcmRequest> Requests;
  bool Is32;
  ULONG InSize;
  USHORT MaxFrame;
  std::string Mac;
  USHORT Datagrams;
};

// Given with its length, since the address begins with a zero byte.
const std::string kMac("\x00\x12\xAB\x34\xCD\x56", 6);

// The rows pair a limit with the value just past it or well beyond it. An input size of 65536
// needs no request, while 65537 is cut to 65536 and the device must be told. A segment of 9014 is
// kept, and 16000 is cut to 9014. The device's address is read as upper-case hex only:
// "0012ab34cd56" yields 00 12 and then zeros. Bad descriptors are refused with no class request
// sent, but a device without 16-bit blocks is refused only after its parameters are read.
std::vector<TSetupCase> SetupCases() {
  // A device offering both widths is switched to 32-bit blocks; one with 16-bit blocks alone gets
  // no format request.
  const std::vector<TNcmRequest> both = {kGetParameters, kSetFormat32};
  return {
      {"ntb-16 only",
       [](TNcmConfig& c) { c.Formats = 1; },
       STATUS_SUCCESS,
       {kGetParameters},
       false,
       16384,
       1514,
       kMac,
       16},
      {"both widths", [](TNcmConfig&) {}, STATUS_SUCCESS, both, true, 16384, 1514, kMac, 16},
      {"in size 65536", [](TNcmConfig& c) { c.NtbInMaxSize = 65536; }, STATUS_SUCCESS, both, true,
       65536, 1514, kMac, 16},
      {"in size 65537",
       [](TNcmConfig& c) { c.NtbInMaxSize = 65537; },
       STATUS_SUCCESS,
       {kGetParameters, kSetFormat32, kSetInput65536},
       true,
       65536,
       1514,
       kMac,
       16},
      {"in size 2048", [](TNcmConfig& c) { c.NtbInMaxSize = 2048; }, STATUS_SUCCESS, both, true,
       2048, 1514, kMac, 16},
      {"segment 9014", [](TNcmConfig& c) { c.MaxSegmentSize = 9014; }, STATUS_SUCCESS, both, true,
       16384, 9014, kMac, 16},
      {"segment 16000", [](TNcmConfig& c) { c.MaxSegmentSize = 16000; }, STATUS_SUCCESS, both, true,
       16384, 9014, kMac, 16},
      {"lower-case mac", [](TNcmConfig& c) { c.Mac = "0012ab34cd56"; }, STATUS_SUCCESS, both, true,
       16384, 1514, std::string("\x00\x12\x00\x00\x00\x00", 6), 16},
      {"out datagrams 5", [](TNcmConfig& c) { c.OutMaxDatagrams = 5; }, STATUS_SUCCESS, both, true,
       16384, 1514, kMac, 5},
      {"two endpoints on the communication interface",
       [](TNcmConfig& c) { c.CommEndpoints = 2; },
       STATUS_DEVICE_HARDWARE_ERROR,
       {},
       false,
       0,
       0,
       "",
       0},
      {"a descriptor of length 0",
       [](TNcmConfig& c) { c.ZeroLengthDescriptor = true; },
       STATUS_DEVICE_HARDWARE_ERROR,
       {},
       false,
       0,
       0,
       "",
       0},
      {"no ntb-16",
       [](TNcmConfig& c) { c.Formats = 2; },
       STATUS_DEVICE_HARDWARE_ERROR,
       {kGetParameters},
       false,
       0,
       1514,
       kMac,
       0},
      {"segment below an ethernet header",
       [](TNcmConfig& c) { c.MaxSegmentSize = 13; },
       STATUS_DEVICE_HARDWARE_ERROR,
       {},
       false,
       0,
       0,
       "",
       0},
  };
}

TEST(UsbSetup, Fixtures) {
  for (const TSetupCase& c : SetupCases()) {
    SCOPED_TRACE(c.Name);
    TNcmConfig config;
    c.Device(config);
    TSetup s(config);
    // Fatal on a mismatch, because the checks further down follow pointers such as builder and
    // parser that a failed set-up may not have filled.
    ASSERT_EQ(s.Status, c.Status);
    EXPECT_EQ(s.Function->ClassRequests(), c.Requests);
    if (c.Status != STATUS_SUCCESS) continue;
    EXPECT_EQ(s.Dev->is32, c.Is32);
    EXPECT_EQ(s.Function->Uses32(), c.Is32);
    EXPECT_EQ(s.Dev->ntbInSize, c.InSize);
    // The device's own view of the size. It stays as configured unless the driver settles on
    // 65536: for 65537 the request lowers it, and for 65536 it already matches.
    EXPECT_EQ(s.Function->InSize(), c.InSize == 65536 ? 65536u : config.NtbInMaxSize);
    EXPECT_EQ(s.Dev->maxFrameSize, c.MaxFrame);
    EXPECT_EQ(s.Mac(), c.Mac);
    EXPECT_EQ(s.Dev->builder->maxDatagrams, c.Datagrams);
    EXPECT_EQ(s.Dev->parser->maxDatagrams, c.Datagrams);
    EXPECT_EQ(s.Dev->builder->is32, c.Is32);
    // Both interfaces at setting 0, then the data interface's alternate 1.
    const std::vector<std::pair<uint8_t, uint8_t>> set = {{0, 0}, {1, 0}, {1, 1}};
    // The comparison covers order as well as content, so an extra, missing or early switch to
    // alternate 1 fails.
    EXPECT_EQ(s.Function->InterfacesSet(), set);
    EXPECT_NE(s.Dev->interruptPipe, nullptr);
    EXPECT_NE(s.Dev->bulkInPipe, nullptr);
    EXPECT_NE(s.Dev->bulkOutPipe, nullptr);
  }
}

// Each case spoils a default configuration that otherwise passes. The default offers both widths,
// so its sizes are judged by the 32-bit layout: a 16-byte NTH, a 16-byte NDP header and an 8-byte
// terminator make 40, and 39 is one short.
TEST(UsbSetup, ParametersAgainstTheStandardAreRefused) {
  const std::vector<std::pair<const char*, std::function<void(TNcmConfig&)>>> cases = {
      {"divisor 0", [](TNcmConfig& c) { c.OutDivisor = 0; }},
      {"divisor 3", [](TNcmConfig& c) { c.OutDivisor = 3; }},
      {"remainder not below the divisor", [](TNcmConfig& c) { c.OutRemainder = 4; }},
      {"alignment 0", [](TNcmConfig& c) { c.OutAlignment = 0; }},
      {"alignment 6", [](TNcmConfig& c) { c.OutAlignment = 6; }},
      {"in size below an nth", [](TNcmConfig& c) { c.NtbInMaxSize = 15; }},
      {"out size below an nth and an ndp", [](TNcmConfig& c) { c.NtbOutMaxSize = 39; }},
      {"16-bit out size below an nth and an ndp",
       [](TNcmConfig& c) {
         // The 16-bit layout needs 12 for the NTH, 8 for the NDP header and 4 for the terminator,
         // 24 in all, so 23 is one short.
         c.Formats = 1;
         c.NtbOutMaxSize = 23;
       }},
      // The NDP goes at the NTH's end aligned: no room for it in the block.
      {"16-bit out size 24 with ndp alignment 64",
       [](TNcmConfig& c) {
         c.Formats = 1;
         c.NtbOutMaxSize = 24;
         c.OutAlignment = 64;
       }},
      {"32-bit out size 40 with ndp alignment 64",
       [](TNcmConfig& c) {
         // 40 would be just enough with the NDP directly after the NTH, but aligned to 64 it would
         // start beyond the block's end.
         c.NtbOutMaxSize = 40;
         c.OutAlignment = 64;
       }},
      {"16-bit out size 75 with ndp alignment 64",
       [](TNcmConfig& c) {
         // One byte short: the NDP starts at 64 and takes 8 + 4, which ends at 76.
         c.Formats = 1;
         c.NtbOutMaxSize = 75;
         c.OutAlignment = 64;
       }},
  };
  for (const auto& [name, tweak] : cases) {
    SCOPED_TRACE(name);
    TNcmConfig config;
    tweak(config);
    TSetup s(config);
    EXPECT_EQ(s.Status, STATUS_DEVICE_HARDWARE_ERROR);
    // Refused before any further request.
    EXPECT_EQ(s.Function->ClassRequests(), std::vector<TNcmRequest>{kGetParameters});
  }
}

TEST(UsbSetup, AlignedNdpThatJustFitsIsTaken) {
  // NTH, padding to 64, an NDP with only its terminator: 76 and 88 bytes.
  for (auto [formats, size] : std::vector<std::pair<uint16_t, ULONG>>{{1, 76}, {3, 88}}) {
    SCOPED_TRACE(size);
    TNcmConfig config;
    // Formats 1 gives the 16-bit sum, 64 + 8 + 4 = 76, and 3 gives the 32-bit one, 64 + 16 + 8 =
    // 88.
    config.Formats = formats;
    config.NtbOutMaxSize = size;
    config.OutAlignment = 64;
    TSetup s(config);
    ASSERT_EQ(s.Status, STATUS_SUCCESS);
    EXPECT_EQ(s.Dev->ntbOutSize, size);
  }
}

TEST(UsbSetup, OutputBufferNeverPastTheWidth) {
  for (auto [formats, want] : std::vector<std::pair<uint16_t, ULONG>>{{1, 65535}, {3, 65536}}) {
    TNcmConfig config;
    config.Formats = formats;
    // The device offers 1048576 bytes, far above both limits. A 16-bit block holds its length in
    // two bytes, so 65535 is the most it can state; with 32-bit blocks the driver stops at 65536.
    config.NtbOutMaxSize = 1u << 20;
    TSetup s(config);
    ASSERT_EQ(s.Status, STATUS_SUCCESS);
    EXPECT_EQ(s.Dev->ntbOutSize, want);
  }
}

TEST(UsbSetup, ClassRequestTimesOut) {
  TNcmConfig config;
  // 0x80 is the request code in kGetParameters, so the set-up hangs on its first class request.
  config.SilentRequest = 0x80;
  const auto start = std::chrono::steady_clock::now();
  TSetup s(config);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.Status, STATUS_IO_TIMEOUT);
  // The lower bound leaves a little slack under five seconds. The upper one would catch a second
  // wait of the same length, such as a retry.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// ---- the adapter ------------------------------------------------------------

TEST(Adapter, AttributesOfAStandardDevice) {
  wiretest::TWire w;
  ASSERT_EQ(w.Start(), NDIS_STATUS_SUCCESS);
  const auto& g = w.Host.General();
  // The MTU leaves out the 14-byte Ethernet header that the lookahead size includes: 1514 - 14 =
  // 1500.
  EXPECT_EQ(g.MtuSize, 1500u);
  EXPECT_EQ(g.LookaheadSize, 1514u);
  EXPECT_EQ(g.MacOptions, 0x0Du);
  EXPECT_EQ(g.SupportedPacketFilters, 0x2Fu);
  EXPECT_EQ(g.SupportedStatistics, 0x0866083Fu);
  EXPECT_EQ(g.MediaConnectState, MediaConnectStateUnknown);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.PermanentMacAddress), 6), kMac);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.CurrentMacAddress), 6), kMac);
  const auto& oids = w.Host.SupportedOids();
  // The exact count comes first and is fatal, so index 14 below is in range. The three sampled
  // entries pin the order of the list.
  ASSERT_EQ(oids.size(), 44u);
  EXPECT_EQ(oids.front(), 0x00010102u);
  EXPECT_EQ(oids[14], 0x00020106u);
  EXPECT_EQ(oids.back(), 0x00010227u);
  const auto& r = w.Host.Registration();
  EXPECT_EQ(r.CheckForHangTimeInSeconds, 4u);
  EXPECT_EQ(r.InterfaceType, NdisInterfaceUSB);
  EXPECT_EQ(r.AttributeFlags, NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM);
}

TEST(Adapter, NetworkAddressSetting) {
  struct TCase {
    const char* Setting;  // nullptr: none
    std::string Current;
  };
  // Twelve hex digits in either case replace the current address. A setting that is too short or
  // has a non-hex digit is dropped whole, not applied in part, and the device's address stays.
  const TCase cases[] = {
      {"02AABBCCDDEE", std::string("\x02\xAA\xBB\xCC\xDD\xEE", 6)},
      {"02aabbccddee", std::string("\x02\xAA\xBB\xCC\xDD\xEE", 6)},
      {"02AABBCCDD", kMac},
      {"02AABBCCDDZZ", kMac},
      {nullptr, kMac},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Setting ? c.Setting : "none");
    {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      // Clears what the previous case wrote; otherwise the case without a setting would still find
      // one.
      reg.DeleteKey(std::string(wiretest::kServiceKey) + "\\Parameters");
      if (c.Setting) {
        ASSERT_TRUE(
            reg.OpenKey(std::string(wiretest::kServiceKey) + "\\Parameters\\velwire0", true));
        reg.WriteString("NetworkAddress", c.Setting);
      }
    }
    wiretest::TWire w;
    ASSERT_EQ(w.Start(), NDIS_STATUS_SUCCESS);
    const auto& g = w.Host.General();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.CurrentMacAddress), 6), c.Current);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.PermanentMacAddress), 6), kMac);
  }
  // Leaves no address setting behind for adapters that later tests start.
  TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(std::string(wiretest::kServiceKey) + "\\Parameters");
}

TEST(Adapter, HaltAfterPauseFreesOnce) {
  // Taken before the wire exists and compared after the inner scope has destroyed it, so objects
  // freed only by its destructor are not counted as leaks.
  const size_t objects = WdfObjectsAlive();
  {
    wiretest::TWire w;
    ASSERT_EQ(w.Start(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(KePoolTagAllocations(NCM_ADAPTER_TAG), 1u);
    EXPECT_GE(KePoolTagAllocations(NCM_RECEIVE_TAG), 1u);
    EXPECT_EQ(w.Host.Pause(), NDIS_STATUS_SUCCESS);
    w.Host.Halt();
    EXPECT_EQ(KePoolTagAllocations(NCM_ADAPTER_TAG), 0u);
    EXPECT_EQ(KePoolTagAllocations(NCM_RECEIVE_TAG), 0u);
    w.Host.Halt();  // NDIS halts once; a second call changes nothing
    EXPECT_EQ(KePoolTagBytes(NCM_ADAPTER_TAG), 0u);
  }
  EXPECT_EQ(WdfObjectsAlive(), objects);
}

TEST(Adapter, FailedInitialiseFreesWhatItTook) {
  const size_t objects = WdfObjectsAlive();
  {
    wiretest::TWire w;
    // Fails the receive allocation, so that start-up has to undo what it took before that point.
    // The setting is put back to 0 afterwards, or it would carry over to later adapters.
    KeFailPoolTag(NCM_RECEIVE_TAG, 1);
    EXPECT_EQ(w.Start(), NDIS_STATUS_RESOURCES);
    KeFailPoolTag(NCM_RECEIVE_TAG, 0);
    EXPECT_EQ(KePoolTagAllocations(NCM_ADAPTER_TAG), 0u);
    EXPECT_EQ(KePoolTagAllocations(NCM_RECEIVE_TAG), 0u);
  }
  {
    velkor::emu::TNcmConfig config;
    // Here the USB set-up itself refuses the device, as in the table above, and its hardware error
    // reaches NDIS as a plain failure.
    config.CommEndpoints = 2;
    wiretest::TWire w(config);
    EXPECT_EQ(w.Start(), NDIS_STATUS_FAILURE);
  }
  EXPECT_EQ(WdfObjectsAlive(), objects);
}

TEST(Adapter, StatusMapping) {
  // STATUS_BUFFER_OVERFLOW passes through unchanged. The hardware error and the timeout share
  // NDIS_STATUS_FAILURE with STATUS_UNSUCCESSFUL, so the NDIS status alone does not tell these
  // three apart.
  const std::vector<std::pair<NTSTATUS, NDIS_STATUS>> cases = {
      {STATUS_SUCCESS, NDIS_STATUS_SUCCESS},
      {STATUS_PENDING, NDIS_STATUS_PENDING},
      {STATUS_BUFFER_OVERFLOW, STATUS_BUFFER_OVERFLOW},
      {STATUS_UNSUCCESSFUL, NDIS_STATUS_FAILURE},
      {STATUS_INSUFFICIENT_RESOURCES, NDIS_STATUS_RESOURCES},
      {STATUS_NOT_SUPPORTED, NDIS_STATUS_NOT_SUPPORTED},
      {STATUS_NO_MORE_ENTRIES, NDIS_STATUS_ADAPTER_NOT_FOUND},
      {STATUS_INVALID_PARAMETER, NDIS_STATUS_INVALID_DATA},
      {STATUS_BUFFER_TOO_SMALL, NDIS_STATUS_BUFFER_TOO_SHORT},
      {STATUS_DEVICE_NOT_READY, NDIS_STATUS_ADAPTER_NOT_READY},
      {STATUS_INVALID_BUFFER_SIZE, NDIS_STATUS_INVALID_LENGTH},
      {STATUS_DEVICE_HARDWARE_ERROR, NDIS_STATUS_FAILURE},
      {STATUS_IO_TIMEOUT, NDIS_STATUS_FAILURE},
  };
  for (auto [nt, ndis] : cases) EXPECT_EQ(NtStatusToNdisStatus(nt), ndis) << std::hex << nt;
}

}  // namespace
