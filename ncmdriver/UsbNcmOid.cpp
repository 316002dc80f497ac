/*
 * Answers NDIS OID requests for the adapter and turns OID names typed by a user into numbers. A
 * request enters through UsbNcmOidRequest, which sends queries on to UsbNcmQueryOid and stores the
 * two settable values straight into the adapter. UsbNcmQueryOid builds its answer in a local
 * buffer and copies it out only when the caller's buffer holds all of it. Traffic answers come
 * from the adapter's live statistics, read one counter at a time by relaxed atomic loads, so a
 * block is not a snapshot of one instant. Name lookup works on its own table and needs no adapter.
 */
#include "ncmdriver/UsbNcmOid.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ncmdriver/UsbNcmDataPath.h"

namespace {

// Pairs an OID with its spelling for UsbNcmOidByName, which compares Name without a null check, so
// each row of the table needs one.
struct TOidName {
  NDIS_OID Oid;
  const char* Name;
};
// The # operator takes its argument unexpanded, so the text is the identifier as written here even
// where the OID is itself a macro.
#define VELKOR_OID(n) \
  { n, #n }
// The supported list in its declared order.
const TOidName kSupported[44] = {
    VELKOR_OID(OID_GEN_HARDWARE_STATUS),
    VELKOR_OID(OID_GEN_TRANSMIT_BUFFER_SPACE),
    VELKOR_OID(OID_GEN_RECEIVE_BUFFER_SPACE),
    VELKOR_OID(OID_GEN_TRANSMIT_BLOCK_SIZE),
    VELKOR_OID(OID_GEN_RECEIVE_BLOCK_SIZE),
    VELKOR_OID(OID_GEN_VENDOR_ID),
    VELKOR_OID(OID_GEN_VENDOR_DESCRIPTION),
    VELKOR_OID(OID_GEN_VENDOR_DRIVER_VERSION),
    VELKOR_OID(OID_GEN_CURRENT_PACKET_FILTER),
    VELKOR_OID(OID_GEN_CURRENT_LOOKAHEAD),
    VELKOR_OID(OID_GEN_DRIVER_VERSION),
    VELKOR_OID(OID_GEN_MAXIMUM_TOTAL_SIZE),
    VELKOR_OID(OID_GEN_XMIT_OK),
    VELKOR_OID(OID_GEN_RCV_OK),
    VELKOR_OID(OID_GEN_STATISTICS),
    VELKOR_OID(OID_GEN_TRANSMIT_QUEUE_LENGTH),
    VELKOR_OID(OID_GEN_LINK_PARAMETERS),
    VELKOR_OID(OID_GEN_INTERRUPT_MODERATION),
    VELKOR_OID(OID_GEN_MEDIA_SUPPORTED),
    VELKOR_OID(OID_GEN_MEDIA_IN_USE),
    VELKOR_OID(OID_GEN_MAXIMUM_SEND_PACKETS),
    VELKOR_OID(OID_GEN_XMIT_ERROR),
    VELKOR_OID(OID_GEN_RCV_ERROR),
    VELKOR_OID(OID_GEN_RCV_NO_BUFFER),
    VELKOR_OID(OID_802_3_PERMANENT_ADDRESS),
    VELKOR_OID(OID_802_3_CURRENT_ADDRESS),
    VELKOR_OID(OID_802_3_MULTICAST_LIST),
    VELKOR_OID(OID_802_3_MAXIMUM_LIST_SIZE),
    VELKOR_OID(OID_802_3_RCV_ERROR_ALIGNMENT),
    VELKOR_OID(OID_802_3_XMIT_ONE_COLLISION),
    VELKOR_OID(OID_802_3_XMIT_MORE_COLLISIONS),
    VELKOR_OID(OID_802_3_XMIT_DEFERRED),
    VELKOR_OID(OID_802_3_XMIT_MAX_COLLISIONS),
    VELKOR_OID(OID_802_3_RCV_OVERRUN),
    VELKOR_OID(OID_802_3_XMIT_UNDERRUN),
    VELKOR_OID(OID_802_3_XMIT_HEARTBEAT_FAILURE),
    VELKOR_OID(OID_802_3_XMIT_TIMES_CRS_LOST),
    VELKOR_OID(OID_802_3_XMIT_LATE_COLLISIONS),
    VELKOR_OID(OID_PNP_CAPABILITIES),
    VELKOR_OID(OID_RECEIVE_FILTER_ALLOCATE_QUEUE),
    VELKOR_OID(OID_RECEIVE_FILTER_QUEUE_ALLOCATION_COMPLETE),
    VELKOR_OID(OID_RECEIVE_FILTER_FREE_QUEUE),
    VELKOR_OID(OID_RECEIVE_FILTER_CLEAR_FILTER),
    VELKOR_OID(OID_RECEIVE_FILTER_SET_FILTER),
};
#undef VELKOR_OID

// The counters this adapter keeps, as the answered block declares them.
constexpr ULONG kStatisticsKept =
    NDIS_STATISTICS_FLAGS_VALID_DIRECTED_FRAMES_RCV |
    NDIS_STATISTICS_FLAGS_VALID_MULTICAST_FRAMES_RCV |
    NDIS_STATISTICS_FLAGS_VALID_BROADCAST_FRAMES_RCV | NDIS_STATISTICS_FLAGS_VALID_BYTES_RCV |
    NDIS_STATISTICS_FLAGS_VALID_RCV_DISCARDS | NDIS_STATISTICS_FLAGS_VALID_RCV_ERROR |
    NDIS_STATISTICS_FLAGS_VALID_DIRECTED_FRAMES_XMIT |
    NDIS_STATISTICS_FLAGS_VALID_MULTICAST_FRAMES_XMIT |
    NDIS_STATISTICS_FLAGS_VALID_BROADCAST_FRAMES_XMIT | NDIS_STATISTICS_FLAGS_VALID_BYTES_XMIT |
    NDIS_STATISTICS_FLAGS_VALID_XMIT_ERROR | NDIS_STATISTICS_FLAGS_VALID_XMIT_DISCARDS |
    NDIS_STATISTICS_FLAGS_VALID_DIRECTED_BYTES_RCV |
    NDIS_STATISTICS_FLAGS_VALID_MULTICAST_BYTES_RCV |
    NDIS_STATISTICS_FLAGS_VALID_BROADCAST_BYTES_RCV |
    NDIS_STATISTICS_FLAGS_VALID_DIRECTED_BYTES_XMIT |
    NDIS_STATISTICS_FLAGS_VALID_MULTICAST_BYTES_XMIT |
    NDIS_STATISTICS_FLAGS_VALID_BROADCAST_BYTES_XMIT;

// atomic_ref wants a non-const object, hence the const_cast; nothing is written through it. The
// relaxed load yields one whole 64-bit value but orders nothing against the other counters.
ULONG64 Read(const ULONG64& Counter) {
  return std::atomic_ref<ULONG64>(const_cast<ULONG64&>(Counter)).load(std::memory_order_relaxed);
}

}  // namespace

// Holds the same 44 OIDs in the same order as kSupported, so a change to one belongs in the other.
// The fixed bound refuses an extra entry at compile time, but a removed one leaves a zero OID at
// the end (in kSupported, a null name as well) unless the bound shrinks too.
const NDIS_OID UsbNcmSupportedOids[44] = {
    OID_GEN_HARDWARE_STATUS,
    OID_GEN_TRANSMIT_BUFFER_SPACE,
    OID_GEN_RECEIVE_BUFFER_SPACE,
    OID_GEN_TRANSMIT_BLOCK_SIZE,
    OID_GEN_RECEIVE_BLOCK_SIZE,
    OID_GEN_VENDOR_ID,
    OID_GEN_VENDOR_DESCRIPTION,
    OID_GEN_VENDOR_DRIVER_VERSION,
    OID_GEN_CURRENT_PACKET_FILTER,
    OID_GEN_CURRENT_LOOKAHEAD,
    OID_GEN_DRIVER_VERSION,
    OID_GEN_MAXIMUM_TOTAL_SIZE,
    OID_GEN_XMIT_OK,
    OID_GEN_RCV_OK,
    OID_GEN_STATISTICS,
    OID_GEN_TRANSMIT_QUEUE_LENGTH,
    OID_GEN_LINK_PARAMETERS,
    OID_GEN_INTERRUPT_MODERATION,
    OID_GEN_MEDIA_SUPPORTED,
    OID_GEN_MEDIA_IN_USE,
    OID_GEN_MAXIMUM_SEND_PACKETS,
    OID_GEN_XMIT_ERROR,
    OID_GEN_RCV_ERROR,
    OID_GEN_RCV_NO_BUFFER,
    OID_802_3_PERMANENT_ADDRESS,
    OID_802_3_CURRENT_ADDRESS,
    OID_802_3_MULTICAST_LIST,
    OID_802_3_MAXIMUM_LIST_SIZE,
    OID_802_3_RCV_ERROR_ALIGNMENT,
    OID_802_3_XMIT_ONE_COLLISION,
    OID_802_3_XMIT_MORE_COLLISIONS,
    OID_802_3_XMIT_DEFERRED,
    OID_802_3_XMIT_MAX_COLLISIONS,
    OID_802_3_RCV_OVERRUN,
    OID_802_3_XMIT_UNDERRUN,
    OID_802_3_XMIT_HEARTBEAT_FAILURE,
    OID_802_3_XMIT_TIMES_CRS_LOST,
    OID_802_3_XMIT_LATE_COLLISIONS,
    OID_PNP_CAPABILITIES,
    OID_RECEIVE_FILTER_ALLOCATE_QUEUE,
    OID_RECEIVE_FILTER_QUEUE_ALLOCATION_COMPLETE,
    OID_RECEIVE_FILTER_FREE_QUEUE,
    OID_RECEIVE_FILTER_CLEAR_FILTER,
    OID_RECEIVE_FILTER_SET_FILTER,
};

// Tries names first, case-sensitively and with or without the prefix: GEN_XMIT_OK and
// OID_GEN_XMIT_OK give the same OID. Only then is the text read as hex. Oid is left alone when the
// result is false.
bool UsbNcmOidByName(const std::string& Name, NDIS_OID& Oid) {
  for (const TOidName& n : kSupported) {
    if (Name == n.Name || "OID_" + Name == n.Name) {
      Oid = n.Oid;
      return true;
    }
  }
  const char* text = Name.c_str();
  // A bare "0x" is not skipped; strtoul then stops at the x and the text is refused below.
  if (Name.size() > 2 && Name[0] == '0' && (Name[1] == 'x' || Name[1] == 'X')) text += 2;
  // Eight hex digits fill a 32-bit OID; longer text is refused here instead of being cut by the
  // cast.
  if (!*text || std::strlen(text) > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 16);
  // The number has to reach the end of the text, so "2010G" is refused and not taken as 2010.
  if (*end) return false;
  Oid = static_cast<NDIS_OID>(v);
  return true;
}

// Entry for every request type. Both query types share one path, which reports through the
// request's BytesWritten and BytesNeeded.
NDIS_STATUS UsbNcmOidRequest(NDIS_HANDLE Context, NDIS_OID_REQUEST* Request) {
  auto* adapter = static_cast<UsbNcmAdapter*>(Context);
  switch (Request->RequestType) {
    case NdisRequestQueryInformation:
    case NdisRequestQueryStatistics:
      return UsbNcmQueryOid(adapter, Request->Oid, Request->InformationBuffer,
                            Request->InformationBufferLength, &Request->BytesWritten,
                            &Request->BytesNeeded);
    case NdisRequestSetInformation: {
      ULONG* target;
      if (Request->Oid == OID_GEN_CURRENT_PACKET_FILTER)
        target = &adapter->packetFilter;
      else if (Request->Oid == OID_GEN_CURRENT_LOOKAHEAD)
        target = &adapter->lookahead;
      else
        return NDIS_STATUS_INVALID_OID;
      // Both targets are ULONGs, so exactly four bytes are taken; a longer buffer is refused as
      // well, with the stored value unchanged.
      if (Request->InformationBufferLength != 4) {
        Request->BytesNeeded = 4;
        return NDIS_STATUS_INVALID_LENGTH;
      }
      std::memcpy(target, Request->InformationBuffer, 4);
      Request->BytesRead = 4;
      return NDIS_STATUS_SUCCESS;
    }
    case NdisRequestMethod:
      return NDIS_STATUS_SUCCESS;
    default:
      return NDIS_STATUS_NOT_SUPPORTED;
  }
}

// Both counts are cleared first, so an unsupported OID leaves them zero. On success only
// BytesWritten is set, on a short buffer only BytesNeeded.
NDIS_STATUS UsbNcmQueryOid(UsbNcmAdapter* Adapter, NDIS_OID Oid, void* Buffer, ULONG Length,
                           ULONG* BytesWritten, ULONG* BytesNeeded) {
  *BytesWritten = 0;
  *BytesNeeded = 0;
  // Sized for the statistics block, the largest answer; a new case with a bigger one must enlarge
  // it. It is a plain byte array, so the cases fill it with memcpy.
  uint8_t answer[sizeof(NDIS_STATISTICS_INFO)];
  ULONG size = 4;
  auto u32 = [&](ULONG v) {
    std::memcpy(answer, &v, 4);
    size = 4;
  };
  const NDIS_STATISTICS_INFO& s = Adapter->statistics;
  switch (Oid) {
    case OID_GEN_HARDWARE_STATUS:  // NdisHardwareStatusReady
    case OID_GEN_TRANSMIT_BUFFER_SPACE:
    case OID_GEN_RECEIVE_BUFFER_SPACE:
    case OID_802_3_RCV_ERROR_ALIGNMENT:
    case OID_802_3_XMIT_ONE_COLLISION:
    case OID_802_3_XMIT_MORE_COLLISIONS:
    case OID_802_3_XMIT_DEFERRED:
    case OID_802_3_XMIT_MAX_COLLISIONS:
    case OID_802_3_RCV_OVERRUN:
    case OID_802_3_XMIT_UNDERRUN:
    case OID_802_3_XMIT_HEARTBEAT_FAILURE:
    case OID_802_3_XMIT_TIMES_CRS_LOST:
    case OID_802_3_XMIT_LATE_COLLISIONS:
      u32(0);
      break;
    case OID_GEN_TRANSMIT_BLOCK_SIZE:
    case OID_GEN_RECEIVE_BLOCK_SIZE:
    case OID_GEN_MAXIMUM_TOTAL_SIZE:
      u32(Adapter->maxFrameSize);
      break;
    case OID_GEN_VENDOR_ID:
      u32(0x00FFFFFF);
      break;
    case OID_GEN_VENDOR_DESCRIPTION: {
      static const char kText[] = "Brenvik JSC";
      std::memcpy(answer, kText, sizeof kText);
      // The closing NUL counts: eleven characters make 12 bytes, so a four-byte query fails with
      // BytesNeeded 12.
      size = sizeof kText;
      break;
    }
    case OID_GEN_MAXIMUM_SEND_PACKETS:
      u32(0xFFFFFFFF);
      break;
    case OID_GEN_VENDOR_DRIVER_VERSION:
      u32(0x00010000);
      break;
    case OID_GEN_INTERRUPT_MODERATION: {
      NDIS_INTERRUPT_MODERATION_PARAMETERS m;
      m.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
      m.Header.Revision = NDIS_INTERRUPT_MODERATION_PARAMETERS_REVISION_1;
      m.Header.Size = sizeof m;
      m.Flags = 0;
      // The query itself succeeds; it is this field that tells the caller there is no moderation
      // to set.
      m.InterruptModeration = NdisInterruptModerationNotSupported;
      std::memcpy(answer, &m, sizeof m);
      size = sizeof m;
      break;
    }
    case OID_GEN_XMIT_OK:
    case OID_GEN_RCV_OK: {
      const ULONG64 sum =
          Oid == OID_GEN_XMIT_OK
              ? Read(s.ifHCOutUcastPkts) + Read(s.ifHCOutMulticastPkts) +
                    Read(s.ifHCOutBroadcastPkts)
              : Read(s.ifHCInUcastPkts) + Read(s.ifHCInMulticastPkts) + Read(s.ifHCInBroadcastPkts);
      // The caller's length picks the width. With 4 a sum of 0x100000005 is answered as 5, its low
      // half; any other length asks for 8, so 6 fails with BytesNeeded 8 and 16 gets 8 bytes.
      size = Length == 4 ? 4 : 8;
      std::memcpy(answer, &sum, size);  // little-endian: the low half first
      break;
    }
    case OID_GEN_STATISTICS: {
      using S = NDIS_STATISTICS_INFO;
      // Names the counters to copy as member pointers, so that each goes through Read. The block
      // below starts uninitialised: a counter dropped from this list would hand stack bytes to the
      // caller.
      static constexpr ULONG64 S::*kCounters[] = {&S::ifInDiscards,
                                                  &S::ifInErrors,
                                                  &S::ifHCInOctets,
                                                  &S::ifHCInUcastPkts,
                                                  &S::ifHCInMulticastPkts,
                                                  &S::ifHCInBroadcastPkts,
                                                  &S::ifHCOutOctets,
                                                  &S::ifHCOutUcastPkts,
                                                  &S::ifHCOutMulticastPkts,
                                                  &S::ifHCOutBroadcastPkts,
                                                  &S::ifOutErrors,
                                                  &S::ifOutDiscards,
                                                  &S::ifHCInUcastOctets,
                                                  &S::ifHCInMulticastOctets,
                                                  &S::ifHCInBroadcastOctets,
                                                  &S::ifHCOutUcastOctets,
                                                  &S::ifHCOutMulticastOctets,
                                                  &S::ifHCOutBroadcastOctets};
      NDIS_STATISTICS_INFO block;
      for (auto counter : kCounters) block.*counter = Read(s.*counter);
      block.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
      block.Header.Revision = NDIS_STATISTICS_INFO_REVISION_1;
      block.Header.Size = sizeof block;
      // The flags declare the eighteen counters listed above; keep both in step.
      block.SupportedStatistics = kStatisticsKept;
      // Replaces the copied total by the sum of the parts already in this block, so they agree
      // even if frames are counted during the copy: 600 unicast, 100 multicast and 60 broadcast
      // bytes give 760.
      block.ifHCInOctets =
          block.ifHCInUcastOctets + block.ifHCInMulticastOctets + block.ifHCInBroadcastOctets;
      block.ifHCOutOctets =
          block.ifHCOutUcastOctets + block.ifHCOutMulticastOctets + block.ifHCOutBroadcastOctets;
      std::memcpy(answer, &block, sizeof block);
      size = sizeof block;
      break;
    }
    case OID_GEN_TRANSMIT_QUEUE_LENGTH:
      u32(static_cast<ULONG>(Adapter->queued.load()));
      break;
    case OID_802_3_PERMANENT_ADDRESS:
      std::memcpy(answer, Adapter->permanentMac, 6);
      size = 6;
      break;
    case OID_802_3_CURRENT_ADDRESS:
      std::memcpy(answer, Adapter->currentMac, 6);
      size = 6;
      break;
    default:
      // OIDs of the supported list without a case above end here too, OID_GEN_MEDIA_SUPPORTED for
      // one.
      return NDIS_STATUS_NOT_SUPPORTED;
  }
  if (size > Length) {
    *BytesNeeded = size;
    // Nothing is copied in part; the caller can come back with a buffer of BytesNeeded bytes.
    return NDIS_STATUS_INVALID_LENGTH;
  }
  // Bytes of a larger buffer beyond size keep their old content; BytesWritten marks where the
  // answer ends.
  std::memcpy(Buffer, answer, size);
  *BytesWritten = size;
  return NDIS_STATUS_SUCCESS;
}
