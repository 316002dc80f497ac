#pragma once
// The NDIS 6.20 calls a miniport makes, in user space: statuses, pool-tagged
// memory counted per tag, NET_BUFFER_LISTs over span chains, receive pools,
// and the indications that reach the host (a TAP interface or a test).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using NTSTATUS = int32_t;
using NDIS_STATUS = int32_t;
using NDIS_HANDLE = void*;
using BOOLEAN = bool;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using ULONG64 = uint64_t;
using NDIS_OID = uint32_t;

#define NT_SUCCESS(s) (static_cast<NTSTATUS>(s) >= 0)

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_PENDING = 0x103;
constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = static_cast<NTSTATUS>(0x8000001A);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009D);
constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = static_cast<NTSTATUS>(0xC0000206);
constexpr NTSTATUS STATUS_DEVICE_HARDWARE_ERROR = static_cast<NTSTATUS>(0xC0000483);
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184);
// A received transfer block breaks its format.
constexpr NTSTATUS STATUS_NTB_MALFORMED = static_cast<NTSTATUS>(0xC000090B);

constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = 0;
constexpr NDIS_STATUS NDIS_STATUS_PENDING = 0x103;
constexpr NDIS_STATUS NDIS_STATUS_FAILURE = static_cast<NDIS_STATUS>(0xC0000001);
constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = static_cast<NDIS_STATUS>(0xC000009A);
constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = static_cast<NDIS_STATUS>(0xC00000BB);
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_FOUND = static_cast<NDIS_STATUS>(0xC0010006);
constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_READY = static_cast<NDIS_STATUS>(0xC0010011);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = static_cast<NDIS_STATUS>(0xC0010014);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_DATA = static_cast<NDIS_STATUS>(0xC0010015);
constexpr NDIS_STATUS NDIS_STATUS_BUFFER_TOO_SHORT = static_cast<NDIS_STATUS>(0xC0010016);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_OID = static_cast<NDIS_STATUS>(0xC0010017);
constexpr NDIS_STATUS NDIS_STATUS_PAUSED = static_cast<NDIS_STATUS>(0xC023002A);
constexpr NDIS_STATUS NDIS_STATUS_LINK_STATE = 0x40010017;

// ---- pool-tagged memory ----------------------------------------------------

enum EX_POOL_PRIORITY { LowPoolPriority, NormalPoolPriority = 16, HighPoolPriority = 32 };

// Zero-filled memory carrying a pool tag; nullptr when the allocation fails.
void* NdisAllocateMemoryWithTagPriority(NDIS_HANDLE Handle, ULONG Length, ULONG Tag,
                                        EX_POOL_PRIORITY Priority);
void NdisFreeMemory(void* Va, ULONG Length, ULONG Flags);
void NdisZeroMemory(void* Destination, size_t Length);
// Allocations of a tag still held (blocks, bytes).
size_t KePoolTagAllocations(ULONG Tag);
size_t KePoolTagBytes(ULONG Tag);
// The next Count allocations of Tag fail (0 stops it): how tests reach the
// paths of exhausted memory.
void KeFailPoolTag(ULONG Tag, int Count);

constexpr ULONG KePoolTag(char a, char b, char c, char d) {
  return static_cast<ULONG>(static_cast<uint8_t>(a)) |
         (static_cast<ULONG>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<ULONG>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<ULONG>(static_cast<uint8_t>(d)) << 24);
}

// ---- spin locks and interlocked lists --------------------------------------

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
struct NDIS_SPIN_LOCK {
  std::mutex Lock;
};
using KSPIN_LOCK = NDIS_SPIN_LOCK;

void InitializeListHead(LIST_ENTRY* Head);
bool IsListEmpty(const LIST_ENTRY* Head);
void NdisAllocateSpinLock(NDIS_SPIN_LOCK* Lock);
void NdisFreeSpinLock(NDIS_SPIN_LOCK* Lock);
LIST_ENTRY* ExInterlockedInsertTailList(LIST_ENTRY* Head, LIST_ENTRY* Entry, KSPIN_LOCK* Lock);
// Called on the inserting thread once the entry is in its list and the lock
// is released (an empty function: none): how a test makes another thread
// take the entry at that very moment.
void KeSetListInsertHook(std::function<void(LIST_ENTRY* Head, LIST_ENTRY* Entry)> Hook);
// nullptr when the list is empty.
LIST_ENTRY* ExInterlockedRemoveHeadList(LIST_ENTRY* Head, KSPIN_LOCK* Lock);
long InterlockedIncrement(std::atomic<long>* Value);
long InterlockedDecrement(std::atomic<long>* Value);
// Stores Exchange when the value is Comparand; returns the value it found.
long InterlockedCompareExchange(std::atomic<long>* Destination, long Exchange, long Comparand);
void InterlockedAdd64(std::atomic<ULONG64>* Value, ULONG64 Add);

// ---- MDLs, NET_BUFFERs and NET_BUFFER_LISTs --------------------------------

// A span of bytes; chains of them make a NET_BUFFER's data.
struct MDL {
  MDL* Next = nullptr;
  uint8_t* Address = nullptr;
  ULONG ByteCount = 0;
  // The span is not mapped to system space and mapping it fails (a test's
  // way to reach a failed mapping).
  bool Unmappable = false;
};

enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
// The span's system address; nullptr when it cannot be mapped.
void* MmGetSystemAddressForMdlSafe(MDL* Mdl, MM_PAGE_PRIORITY Priority);
void NdisAdjustMdlLength(MDL* Mdl, ULONG Length);

struct NET_BUFFER {
  NET_BUFFER* Next = nullptr;
  MDL* CurrentMdl = nullptr;
  ULONG CurrentMdlOffset = 0;
  ULONG DataLength = 0;
  ULONG DataOffset = 0;
  MDL* MdlChain = nullptr;
  void* MiniportReserved[4] = {};
};

struct NET_BUFFER_LIST {
  NET_BUFFER_LIST* Next = nullptr;
  NET_BUFFER* FirstNetBuffer = nullptr;
  NDIS_STATUS Status = NDIS_STATUS_SUCCESS;
  NDIS_HANDLE SourceHandle = nullptr;
  void* Pool = nullptr;  // the receive pool it came from
};

#define NET_BUFFER_LIST_NEXT_NBL(l) ((l)->Next)
#define NET_BUFFER_LIST_FIRST_NB(l) ((l)->FirstNetBuffer)
#define NET_BUFFER_LIST_STATUS(l) ((l)->Status)
#define NET_BUFFER_NEXT_NB(b) ((b)->Next)
#define NET_BUFFER_DATA_LENGTH(b) ((b)->DataLength)
#define NET_BUFFER_CURRENT_MDL(b) ((b)->CurrentMdl)
#define NET_BUFFER_CURRENT_MDL_OFFSET(b) ((b)->CurrentMdlOffset)
#define NET_BUFFER_FIRST_MDL(b) ((b)->MdlChain)
#define NET_BUFFER_MINIPORT_RESERVED(b) ((b)->MiniportReserved)

struct NET_BUFFER_LIST_POOL_PARAMETERS {
  UCHAR ProtocolId = 0;
  BOOLEAN fAllocateNetBuffer = false;
  USHORT ContextSize = 0;
  ULONG PoolTag = 0;
  ULONG DataSize = 0;
};
struct NDIS_NBL_POOL;
using NDIS_POOL_HANDLE = NDIS_NBL_POOL*;

NDIS_POOL_HANDLE NdisAllocateNetBufferListPool(NDIS_HANDLE Handle,
                                               const NET_BUFFER_LIST_POOL_PARAMETERS* Parameters);
void NdisFreeNetBufferListPool(NDIS_POOL_HANDLE Pool);
// A list with one NET_BUFFER whose data area (DataSize bytes) lies before its
// data start; nullptr when the pool's lists are all out.
NET_BUFFER_LIST* NdisAllocateNetBufferAndNetBufferList(NDIS_POOL_HANDLE Pool, USHORT ContextSize,
                                                       USHORT ContextBackFill, MDL* MdlChain,
                                                       ULONG DataOffset, size_t DataLength);
void NdisFreeNetBufferList(NET_BUFFER_LIST* List);
NDIS_STATUS NdisRetreatNetBufferDataStart(NET_BUFFER* Buffer, ULONG DataOffsetDelta,
                                          ULONG DataBackFill, void* AllocateMdlHandler);
// Lists a receive pool holds (default 256); pools made afterwards take it.
void NdisSetReceivePoolLists(size_t Count);
// Lists of the pool that are out (indicated and not yet returned).
size_t NdisPoolListsInUse(NDIS_POOL_HANDLE Pool);
