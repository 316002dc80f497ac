#pragma once
// Network Transfer Blocks of USB CDC NCM 1.0, both widths: the builder of
// every bulk-OUT block (one datagram a block) and the parser of every
// bulk-IN block. One state for each, made once at USB set-up.

#include <cstdint>

#include "platform/kernel/Wdf.h"

struct UsbNcmHostDevice;

constexpr uint32_t NTH16_SIGNATURE = 0x484D434E;  // "NCMH"
constexpr uint32_t NTH32_SIGNATURE = 0x686D636E;  // "ncmh"
constexpr uint32_t NDP16_SIGNATURE = 0x304D434E;  // "NCM0"
constexpr uint32_t NDP32_SIGNATURE = 0x306D636E;  // "ncm0"
constexpr uint32_t NTH16_SIZE = 12, NTH32_SIZE = 16;
constexpr uint32_t NDP16_HEADER = 8, NDP32_HEADER = 16;
constexpr uint32_t NDP16_MIN = 16, NDP32_MIN = 32;

constexpr ULONG NTB_MODE_PARSE = 1;
constexpr ULONG NTB_MODE_BUILD = 2;

struct NtbState {
  BOOLEAN is32 = false;
  USHORT sequence = 0;  // of the last block built
  USHORT maxDatagrams = 0;
  USHORT ndpAlignment = 0;
  USHORT payloadDivisor = 0;
  USHORT payloadRemainder = 0;
  // (maxDatagrams + 1) entries of (offset, length), 32 or 16 bits each.
  uint8_t* datagramTable = nullptr;
  uint8_t* buffer = nullptr;
  ULONG capacity = 0;
  ULONG blockLength = 0;
  ULONG ndpOffset = 0;
  ULONG nextNdpOffset = 0;
  ULONG datagramIndex = 0;
  ULONG datagramCount = 0;
  ULONG ndpCount = 0;  // NDPs walked in the block being parsed
  ULONG ndpLimit = 0;  // distinct NDPs its chain holds before it comes round
  ULONG64 dataEnd = 0;
  // Why the last NtbBuild left its datagram out: STATUS_SUCCESS when it went
  // in, STATUS_INVALID_BUFFER_SIZE when it did not fit, STATUS_INSUFFICIENT_
  // RESOURCES when its bytes could not be reached.
  NTSTATUS lastBuild = STATUS_SUCCESS;
  // Held across one block's parse and the indications of its datagrams.
  NDIS_SPIN_LOCK parseLock;
};

NTSTATUS NtbStateCreate(WDFDEVICE Device, BOOLEAN Is32, USHORT MaxDatagrams, USHORT NdpAlignment,
                        USHORT PayloadDivisor, USHORT PayloadRemainder, NtbState** State);
NTSTATUS NtbBegin(NtbState* State, uint8_t* Buffer, ULONG Size, ULONG Mode);
NTSTATUS NtbNextNdp32(NtbState* State);
NTSTATUS NtbNextNdp16(NtbState* State);
// The next datagram of a parsed block (offset and length in the block);
// STATUS_NO_MORE_ENTRIES at the end, the malformed status at a breach.
NTSTATUS NtbNextDatagram(NtbState* State, ULONG* Offset, ULONG* Length);
// Builds the block for one NET_BUFFER in the device's output buffer with the
// builder state; returns the block length.
ULONG NtbBuild(UsbNcmHostDevice* Device, NET_BUFFER* Buffer);
// Copies the first N bytes of the buffer's data; returns the bytes copied
// (fewer when the chain ends or a span cannot be mapped).
ULONG CopyNetBufferData(uint8_t* Destination, NET_BUFFER* Buffer, ULONG N);
