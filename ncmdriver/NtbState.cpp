/*
 * Reads and builds NCM transfer blocks, in 16-bit and 32-bit form, over a buffer that the caller
 * owns. NtbStateCreate makes the state once; NtbBegin then resets it for each block. When parsing,
 * NtbBegin checks the header and loads the first NDP, and NtbNextDatagram hands out offsets and
 * lengths, moving along the NDP chain as entries run out. When building, NtbBuild calls NtbBegin
 * itself, places one frame after the header and the NDP behind it. Both directions share the
 * fields of NtbState, so one state serves one block at a time.
 */
#include "ncmdriver/NtbState.h"

#include <cstring>

#include "ncmdriver/UsbNcmHostDevice.h"

namespace {

// Assembles little-endian values byte by byte, so the fields need no alignment and the host's byte
// order does not matter.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Keeps the low 16 bits of v and drops the rest; Put32 relies on that for its lower half.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The least multiple of A that is not below X; the parameters were checked
// at set-up, a zero alignment places nothing anywhere else.
uint64_t AlignUp(uint64_t X, uint64_t A) {
  return A ? (X + A - 1) / A * A : X;
}

// How many NDPs the chain from First reaches before it comes back to one of
// them (Brent's cycle search over the next links, no memory and each link
// read a bounded number of times); all of them when it ends.
ULONG NdpChainLimit(const NtbState* S, bool Is32, uint64_t First) {
  const uint64_t nth = Is32 ? NTH32_SIZE : NTH16_SIZE;
  const uint64_t minNdp = Is32 ? NDP32_MIN : NDP16_MIN;
  const uint64_t block = S->blockLength;
  // 0 where the walk itself stops: the end of the chain or an NDP out of place.
  auto next = [&](uint64_t At) -> uint64_t {
    // The same bounds as in NextNdp, so both walks stop at the same misplaced link.
    if (At < nth || At + minNdp > block) return 0;
    return Is32 ? Get32(S->buffer + At + 8) : Get16(S->buffer + At + 6);
  };
  // The largest ULONG means no limit: a chain that ends needs none.
  if (First == 0) return ~ULONG{0};
  uint64_t power = 1, lambda = 1, tortoise = First, hare = next(First);
  while (hare != tortoise) {
    if (hare == 0) return ~ULONG{0};
    // The tortoise jumps to the hare after 1, 2, 4... steps, so the hare eventually laps it inside
    // the ring and lambda is then the ring's length.
    if (power == lambda) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
    hare = next(hare);
    ++lambda;
  }
  // The ring is lambda long; mu NDPs lead into it.
  tortoise = hare = First;
  // With the hare lambda links ahead, both then move at the same pace and meet at the first NDP of
  // the ring.
  for (uint64_t i = 0; i < lambda; ++i) hare = next(hare);
  uint64_t mu = 0;
  while (tortoise != hare) {
    tortoise = next(tortoise);
    hare = next(hare);
    ++mu;
  }
  // For A, B, C and back to B, lambda is 2 and mu is 1: the limit is 3, and NextNdp refuses the
  // fourth read.
  return static_cast<ULONG>(mu + lambda);
}

}  // namespace

NTSTATUS NtbStateCreate(WDFDEVICE Device, BOOLEAN Is32, USHORT MaxDatagrams, USHORT NdpAlignment,
                        USHORT PayloadDivisor, USHORT PayloadRemainder, NtbState** State) {
  *State = nullptr;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NtbState);
  // The device as parent ties the lifetime of the state and its table to it; nothing here frees
  // them separately.
  attributes.ParentObject = Device;
  // One table entry is an offset and a length. The table has room for one more than MaxDatagrams,
  // for the zero terminator.
  const size_t entry = Is32 ? 8 : 4;
  WDFMEMORY table;
  void* tableBuffer;
  // The table is the state's own memory; the state is its context.
  NTSTATUS status =
      WdfMemoryCreate(&attributes, NonPagedPool, 0, (static_cast<size_t>(MaxDatagrams) + 1) * entry,
                      &table, &tableBuffer);
  if (!NT_SUCCESS(status)) return status;
  NtbState* s = WdfObjectGetTypedContext<NtbState>(table);
  s->is32 = Is32;
  s->maxDatagrams = MaxDatagrams;
  s->ndpAlignment = NdpAlignment;
  s->payloadDivisor = PayloadDivisor;
  s->payloadRemainder = PayloadRemainder;
  s->datagramTable = static_cast<uint8_t*>(tableBuffer);
  *State = s;
  return STATUS_SUCCESS;
}

NTSTATUS NtbBegin(NtbState* S, uint8_t* Buffer, ULONG Size, ULONG Mode) {
  // Only the pointer is kept, so the buffer must stay valid while the block is parsed or built.
  S->buffer = Buffer;
  S->capacity = Size;
  S->blockLength = S->ndpOffset = S->nextNdpOffset = 0;
  S->datagramIndex = S->datagramCount = S->ndpCount = S->ndpLimit = 0;
  S->dataEnd = 0;
  if (Mode == NTB_MODE_BUILD) {
    ++S->sequence;
    S->dataEnd = S->is32 ? NTH32_SIZE : NTH16_SIZE;
    // Clearing the whole table means that the entry after the last one used is already the
    // terminator.
    std::memset(S->datagramTable, 0,
                (static_cast<size_t>(S->maxDatagrams) + 1) * (S->is32 ? 8 : 4));
    return STATUS_SUCCESS;
  }
  if (Mode != NTB_MODE_PARSE) return STATUS_INVALID_PARAMETER;
  const uint8_t* b = Buffer;
  if (S->is32) {
    if (Size < NTH32_SIZE) return STATUS_NTB_MALFORMED;
    if (Get32(b) != NTH32_SIGNATURE || Get16(b + 4) != NTH32_SIZE) return STATUS_NTB_MALFORMED;
    const ULONG declared = Get32(b + 8);
    if (declared > Size) return STATUS_NTB_MALFORMED;
    // A declared length of 0 takes the whole buffer. Later checks go by blockLength, so bytes past
    // a shorter declared length are out of reach.
    S->blockLength = declared ? declared : Size;
    S->nextNdpOffset = Get32(b + 12);
    // Needs blockLength for its bounds, and must come before the first NDP is read, since NextNdp
    // counts against it.
    S->ndpLimit = NdpChainLimit(S, true, S->nextNdpOffset);
    return NtbNextNdp32(S);
  }
  if (Size < NTH16_SIZE) return STATUS_NTB_MALFORMED;
  if (Get32(b) != NTH16_SIGNATURE || Get16(b + 4) != NTH16_SIZE) return STATUS_NTB_MALFORMED;
  const ULONG declared = Get16(b + 8);
  if (declared > Size) return STATUS_NTB_MALFORMED;
  // Sixteen-bit offsets reach no further: a buffer of 70000 bytes is treated as 65535.
  S->blockLength = declared ? declared : (Size > 0xFFFF ? 0xFFFF : Size);
  S->nextNdpOffset = Get16(b + 10);
  S->ndpLimit = NdpChainLimit(S, false, S->nextNdpOffset);
  return NtbNextNdp16(S);
}

namespace {

// One NDP's checks and entry walk, both widths; sums in 64 bits so that no
// offset of a hostile block wraps past a bound.
NTSTATUS NextNdp(NtbState* S, bool Is32) {
  if (S->nextNdpOffset == 0) return STATUS_NO_MORE_ENTRIES;
  // Cleared before the checks, so a refused NDP leaves no entries for NtbNextDatagram to hand out.
  S->datagramIndex = S->datagramCount = 0;
  const uint64_t nth = Is32 ? NTH32_SIZE : NTH16_SIZE;
  const uint64_t minNdp = Is32 ? NDP32_MIN : NDP16_MIN;
  const uint64_t block = S->blockLength;
  const uint64_t at = S->nextNdpOffset;
  if (at < nth || at + minNdp > block) return STATUS_NTB_MALFORMED;
  // Coming back to an NDP already read: its entries are not handed out twice.
  if (++S->ndpCount > S->ndpLimit) return STATUS_NTB_MALFORMED;
  const uint8_t* ndp = S->buffer + at;
  if (Get32(ndp) != (Is32 ? NDP32_SIGNATURE : NDP16_SIGNATURE)) return STATUS_NTB_MALFORMED;
  const uint64_t length = Get16(ndp + 4);
  if (length < minNdp || length % 4 || at + length > block) return STATUS_NTB_MALFORMED;
  const uint64_t next = Is32 ? Get32(ndp + 8) : Get16(ndp + 6);
  // The link is checked here, before any datagram of this NDP is handed out.
  if (next != 0 && (next < nth || next + minNdp > block)) return STATUS_NTB_MALFORMED;
  const uint64_t header = Is32 ? NDP32_HEADER : NDP16_HEADER;
  const uint64_t step = Is32 ? 8 : 4;
  ULONG count = 0;
  for (uint64_t e = header;; e += step) {
    if (e + step > length) return STATUS_NTB_MALFORMED;  // no terminator inside wLength
    const uint8_t* p = ndp + e;
    const uint64_t index = Is32 ? Get32(p) : Get16(p);
    const uint64_t dlen = Is32 ? Get32(p + 4) : Get16(p + 2);
    // Either field being zero ends the table; the terminator is not counted.
    if (index == 0 || dlen == 0) break;
    if (index < nth || index > block || index + dlen > block) return STATUS_NTB_MALFORMED;
    ++count;
  }
  // The state moves on only after the whole NDP has passed; one bad entry refuses all of its
  // datagrams.
  S->ndpOffset = static_cast<ULONG>(at);
  S->datagramCount = count;
  S->nextNdpOffset = static_cast<ULONG>(next);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS NtbNextNdp32(NtbState* State) {
  return NextNdp(State, true);
}
NTSTATUS NtbNextNdp16(NtbState* State) {
  return NextNdp(State, false);
}

NTSTATUS NtbNextDatagram(NtbState* S, ULONG* Offset, ULONG* Length) {
  // A loop, because an NDP may hold nothing but a terminator; such NDPs are skipped until one has
  // entries or the chain ends.
  while (S->datagramIndex == S->datagramCount) {
    NTSTATUS status = S->is32 ? NtbNextNdp32(S) : NtbNextNdp16(S);
    if (status != STATUS_SUCCESS) return status;
  }
  // NextNdp has already checked this entry against the block, so it is read without further tests.
  const ULONG k = S->datagramIndex++;
  const uint8_t* p = S->buffer + S->ndpOffset;
  if (S->is32) {
    p += NDP32_HEADER + 8 * k;
    *Offset = Get32(p);
    *Length = Get32(p + 4);
  } else {
    p += NDP16_HEADER + 4 * k;
    *Offset = Get16(p);
    *Length = Get16(p + 2);
  }
  return STATUS_SUCCESS;
}

// Returns the number of bytes copied, which is below N when the MDL chain is too short or a
// mapping fails; the caller must compare.
ULONG CopyNetBufferData(uint8_t* Destination, NET_BUFFER* Buffer, ULONG N) {
  ULONG copied = 0;
  ULONG offset = NET_BUFFER_CURRENT_MDL_OFFSET(Buffer);
  for (MDL* m = NET_BUFFER_CURRENT_MDL(Buffer); m && copied < N; m = m->Next) {
    auto* va = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(m, LowPagePriority));
    if (!va) break;
    if (offset < m->ByteCount) {
      ULONG n = m->ByteCount - offset;
      if (n > N - copied) n = N - copied;
      std::memcpy(Destination + copied, va + offset, n);
      copied += n;
    }
    // The starting offset applies to the first MDL only.
    offset = 0;
  }
  return copied;
}

// Returns the length to send, or 0 when not even the NDP fits. A refused frame still yields a
// block with an empty datagram table, so lastBuild tells whether the frame is inside.
ULONG NtbBuild(UsbNcmHostDevice* Device, NET_BUFFER* Buffer) {
  NtbState* s = Device->builder;
  NtbBegin(s, Device->ntbOutBuffer, Device->ntbOutSize, NTB_MODE_BUILD);
  uint8_t* b = s->buffer;
  const uint64_t entry = s->is32 ? 8 : 4;
  const uint64_t ndpHeader = s->is32 ? NDP32_HEADER : NDP16_HEADER;
  // Stands unless the frame is placed or its copy falls short, so it covers both a full table and
  // a lack of room.
  s->lastBuild = STATUS_INVALID_BUFFER_SIZE;
  if (s->datagramCount < s->maxDatagrams) {
    const uint64_t len = NET_BUFFER_DATA_LENGTH(Buffer);
    // Aligns what follows the 14-byte Ethernet header, not the frame's start. With dataEnd 12,
    // divisor 4 and remainder 0, 26 rounds up to 28 and the frame starts at 14.
    const uint64_t d = AlignUp(s->dataEnd + 14, s->payloadDivisor) + s->payloadRemainder - 14;
    const uint64_t ndp = AlignUp(d + len, s->ndpAlignment);
    // Two entries, the new one and the terminator: a frame is copied only if the NDP behind it
    // fits as well.
    if (ndp + ndpHeader + (s->datagramCount + 2) * entry <= s->capacity) {
      if (CopyNetBufferData(b + d, Buffer, static_cast<ULONG>(len)) == len) {
        uint8_t* t = s->datagramTable + s->datagramCount * entry;
        if (s->is32) {
          Put32(t, static_cast<uint32_t>(d));
          Put32(t + 4, static_cast<uint32_t>(len));
        } else {
          Put16(t, static_cast<uint32_t>(d));
          Put16(t + 2, static_cast<uint32_t>(len));
        }
        ++s->datagramCount;
        s->dataEnd = d + len;
        s->lastBuild = STATUS_SUCCESS;
      } else {
        // Stale bytes never go out as the frame.
        s->lastBuild = STATUS_INSUFFICIENT_RESOURCES;
      }
    }
  }
  // Computed again from dataEnd, which has moved only if the frame was accepted.
  const uint64_t ndp = AlignUp(s->dataEnd, s->ndpAlignment);
  const uint64_t wLength = (s->datagramCount + 1) * entry + ndpHeader;
  // Set-up refuses parameters that leave no room for the NDP; should any
  // still do, nothing is written past the buffer and nothing is sent.
  if (ndp + wLength > s->capacity) {
    s->datagramCount = 0;
    s->lastBuild = STATUS_INVALID_BUFFER_SIZE;
    s->blockLength = 0;
    return 0;
  }
  uint8_t* n = b + ndp;
  if (s->is32) {
    Put32(n, NDP32_SIGNATURE);
    Put16(n + 4, static_cast<uint32_t>(wLength));
    Put16(n + 6, 0);
    // A zero link ends the chain: each block built here has a single NDP.
    Put32(n + 8, 0);
    Put32(n + 12, 0);
    // The extra entry copied is the zero terminator.
    std::memcpy(n + 16, s->datagramTable, (s->datagramCount + 1) * entry);
    Put32(b, NTH32_SIGNATURE);
    Put16(b + 4, NTH32_SIZE);
    Put16(b + 6, s->sequence);
    Put32(b + 8, static_cast<uint32_t>(ndp + wLength));
    Put32(b + 12, static_cast<uint32_t>(ndp));
  } else {
    Put32(n, NDP16_SIGNATURE);
    Put16(n + 4, static_cast<uint32_t>(wLength));
    Put16(n + 6, 0);
    std::memcpy(n + 8, s->datagramTable, (s->datagramCount + 1) * entry);
    Put32(b, NTH16_SIGNATURE);
    Put16(b + 4, NTH16_SIZE);
    Put16(b + 6, s->sequence);
    // Put16 keeps 16 bits, so this form relies on a capacity of at most 65535.
    Put16(b + 8, static_cast<uint32_t>(ndp + wLength));
    Put16(b + 10, static_cast<uint32_t>(ndp));
  }
  s->blockLength = static_cast<ULONG>(ndp + wLength);
  return s->blockLength;
}
