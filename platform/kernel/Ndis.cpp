/*
 * Carries out NDIS and kernel calls on ordinary process memory. Each block from the tagged
 * allocator has a hidden header, from which the free call corrects the counts per tag; the list
 * pools draw on the same allocator, so their memory shows up in those counts as well. A pool hands
 * out a list, the caller retreats its data start to make room for a frame, and freeing the list
 * puts it back for reuse. Interlocked lists and debug output stand on their own.
 */
#include "platform/kernel/Ndis.h"

#include "platform/kernel/NdisMiniport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace {

// Sits right before the memory the caller sees: allocation returns h + 1, and NdisFreeMemory steps
// back by one header to find the tag and length.
struct TPoolHeader {
  ULONG Tag;
  ULONG Length;
  uint64_t Pad;  // keeps the caller's memory 16-byte aligned
};
static_assert(sizeof(TPoolHeader) == 16);

struct TPoolCounts {
  std::mutex Lock;
  std::map<ULONG, std::pair<size_t, size_t>> Held;  // tag -> blocks, bytes
  std::map<ULONG, int> FailNext;
};
TPoolCounts& Counts() {
  static TPoolCounts* counts = new TPoolCounts;  // outlives every static user
  return *counts;
}

std::atomic<size_t> GReceivePoolLists{256};

}  // namespace

void* NdisAllocateMemoryWithTagPriority(NDIS_HANDLE, ULONG Length, ULONG Tag, EX_POOL_PRIORITY) {
  auto& c = Counts();
  {
    std::lock_guard<std::mutex> g(c.Lock);
    auto f = c.FailNext.find(Tag);
    // A count of 2 fails two allocations of this tag and lets the third through. The entry then
    // stays at 0, which has no effect.
    if (f != c.FailNext.end() && f->second > 0) {
      --f->second;
      return nullptr;
    }
  }
  void* raw = ::operator new(sizeof(TPoolHeader) + Length, std::nothrow);
  if (!raw) return nullptr;
  auto* h = static_cast<TPoolHeader*>(raw);
  h->Tag = Tag;
  h->Length = Length;
  std::memset(h + 1, 0, Length);
  std::lock_guard<std::mutex> g(c.Lock);
  auto& held = c.Held[Tag];
  ++held.first;
  held.second += Length;
  return h + 1;
}

// The length argument is ignored in favour of the header's, so Va must be a pointer that
// NdisAllocateMemoryWithTagPriority returned.
void NdisFreeMemory(void* Va, ULONG, ULONG) {
  if (!Va) return;
  auto* h = static_cast<TPoolHeader*>(Va) - 1;
  {
    auto& c = Counts();
    std::lock_guard<std::mutex> g(c.Lock);
    auto& held = c.Held[h->Tag];
    --held.first;
    held.second -= h->Length;
  }
  ::operator delete(h);
}

void NdisZeroMemory(void* Destination, size_t Length) {
  std::memset(Destination, 0, Length);
}

size_t KePoolTagAllocations(ULONG Tag) {
  auto& c = Counts();
  std::lock_guard<std::mutex> g(c.Lock);
  auto it = c.Held.find(Tag);
  return it == c.Held.end() ? 0 : it->second.first;
}

size_t KePoolTagBytes(ULONG Tag) {
  auto& c = Counts();
  std::lock_guard<std::mutex> g(c.Lock);
  auto it = c.Held.find(Tag);
  return it == c.Held.end() ? 0 : it->second.second;
}

void KeFailPoolTag(ULONG Tag, int Count) {
  auto& c = Counts();
  std::lock_guard<std::mutex> g(c.Lock);
  c.FailNext[Tag] = Count;
}

// ---- lists -----------------------------------------------------------------

void InitializeListHead(LIST_ENTRY* Head) {
  Head->Flink = Head->Blink = Head;
}
bool IsListEmpty(const LIST_ENTRY* Head) {
  return Head->Flink == Head;
}
void NdisAllocateSpinLock(NDIS_SPIN_LOCK*) {}
void NdisFreeSpinLock(NDIS_SPIN_LOCK*) {}

namespace {
using TInsertHook = std::function<void(LIST_ENTRY*, LIST_ENTRY*)>;
// Lets an insert without a hook skip gInsertHookLock altogether.
std::atomic<bool> gInsertHooked{false};
std::mutex gInsertHookLock;
std::shared_ptr<const TInsertHook> gInsertHook;
}  // namespace

void KeSetListInsertHook(std::function<void(LIST_ENTRY* Head, LIST_ENTRY* Entry)> Hook) {
  std::lock_guard<std::mutex> g(gInsertHookLock);
  gInsertHook = Hook ? std::make_shared<const TInsertHook>(std::move(Hook)) : nullptr;
  gInsertHooked = gInsertHook != nullptr;
}

// Returns the former tail, or nullptr if the list was empty: the first insert yields nullptr, the
// second the first entry. Once the lock is released another thread may take Entry out, so it is
// not dereferenced here after that.
LIST_ENTRY* ExInterlockedInsertTailList(LIST_ENTRY* Head, LIST_ENTRY* Entry, KSPIN_LOCK* Lock) {
  LIST_ENTRY* was;
  {
    std::lock_guard<std::mutex> g(Lock->Lock);
    was = IsListEmpty(Head) ? nullptr : Head->Blink;
    Entry->Flink = Head;
    Entry->Blink = Head->Blink;
    Head->Blink->Flink = Entry;
    Head->Blink = Entry;
  }
  if (gInsertHooked.load(std::memory_order_acquire)) {
    // The copied pointer keeps the hook alive if it is replaced while running, and calling it with
    // no lock held lets it use the list or set another hook.
    std::shared_ptr<const TInsertHook> hook;
    {
      std::lock_guard<std::mutex> g(gInsertHookLock);
      hook = gInsertHook;
    }
    if (hook) (*hook)(Head, Entry);
  }
  return was;
}

LIST_ENTRY* ExInterlockedRemoveHeadList(LIST_ENTRY* Head, KSPIN_LOCK* Lock) {
  std::lock_guard<std::mutex> g(Lock->Lock);
  if (IsListEmpty(Head)) return nullptr;
  LIST_ENTRY* e = Head->Flink;
  Head->Flink = e->Flink;
  e->Flink->Blink = Head;
  e->Flink = e->Blink = nullptr;
  return e;
}

long InterlockedIncrement(std::atomic<long>* Value) {
  return ++*Value;
}
long InterlockedDecrement(std::atomic<long>* Value) {
  return --*Value;
}
// A failed exchange writes the value it found into Comparand, so returning Comparand is right both
// ways. With 5 stored, comparand 5 and exchange 7, it stores 7 and returns 5; with 6 stored, it
// changes nothing and returns 6.
long InterlockedCompareExchange(std::atomic<long>* Destination, long Exchange, long Comparand) {
  Destination->compare_exchange_strong(Comparand, Exchange);
  return Comparand;
}
void InterlockedAdd64(std::atomic<ULONG64>* Value, ULONG64 Add) {
  Value->fetch_add(Add, std::memory_order_relaxed);
}

// ---- MDLs and buffers ------------------------------------------------------

void* MmGetSystemAddressForMdlSafe(MDL* Mdl, MM_PAGE_PRIORITY) {
  if (!Mdl || Mdl->Unmappable) return nullptr;
  return Mdl->Address;
}

void NdisAdjustMdlLength(MDL* Mdl, ULONG Length) {
  Mdl->ByteCount = Length;
}

// Lock guards Free, Made and Out, and under it Made equals Out plus the size of Free. Limit caps
// Made, so an empty Free with Made at Limit means no more lists.
struct NDIS_NBL_POOL {
  ULONG Tag = 0;
  ULONG DataSize = 0;
  size_t Limit = 0;
  std::mutex Lock;
  std::vector<NET_BUFFER_LIST*> Free;
  size_t Made = 0;
  size_t Out = 0;
};

namespace {

// One receive list with its buffer, span and data area in one block.
struct TPoolList {
  // Must stay the first member: the pool casts between NET_BUFFER_LIST and TPoolList pointers.
  NET_BUFFER_LIST List;
  NET_BUFFER Buffer;
  MDL Mdl;
  // data area follows
};

}  // namespace

NDIS_POOL_HANDLE NdisAllocateNetBufferListPool(NDIS_HANDLE Handle,
                                               const NET_BUFFER_LIST_POOL_PARAMETERS* Parameters) {
  void* mem = NdisAllocateMemoryWithTagPriority(Handle, sizeof(NDIS_NBL_POOL), Parameters->PoolTag,
                                                NormalPoolPriority);
  if (!mem) return nullptr;
  auto* pool = new (mem) NDIS_NBL_POOL;
  pool->Tag = Parameters->PoolTag;
  pool->DataSize = Parameters->DataSize;
  pool->Limit = GReceivePoolLists.load();
  return pool;
}

// Releases only the lists in Free. One that is still out keeps pointing to this pool, so lists
// have to be returned before this call.
void NdisFreeNetBufferListPool(NDIS_POOL_HANDLE Pool) {
  if (!Pool) return;
  for (NET_BUFFER_LIST* l : Pool->Free) {
    auto* p = reinterpret_cast<TPoolList*>(l);
    p->~TPoolList();
    NdisFreeMemory(p, 0, 0);
  }
  if (Pool->Out) DbgPrint("NdisFreeNetBufferListPool: %zu lists still out", Pool->Out);
  Pool->~NDIS_NBL_POOL();
  NdisFreeMemory(Pool, 0, 0);
}

NET_BUFFER_LIST* NdisAllocateNetBufferAndNetBufferList(NDIS_POOL_HANDLE Pool, USHORT, USHORT, MDL*,
                                                       ULONG, size_t) {
  std::unique_lock<std::mutex> g(Pool->Lock);
  TPoolList* p = nullptr;
  if (!Pool->Free.empty()) {
    p = reinterpret_cast<TPoolList*>(Pool->Free.back());
    Pool->Free.pop_back();
  } else {
    if (Pool->Made >= Pool->Limit) return nullptr;
    void* mem = NdisAllocateMemoryWithTagPriority(nullptr, sizeof(TPoolList) + Pool->DataSize,
                                                  Pool->Tag, NormalPoolPriority);
    if (!mem) return nullptr;
    p = new (mem) TPoolList;
    ++Pool->Made;
  }
  ++Pool->Out;
  g.unlock();
  // A reused list still carries the links, offsets and status of its last use, so all three parts
  // are reset.
  p->List = NET_BUFFER_LIST{};
  p->Buffer = NET_BUFFER{};
  p->Mdl = MDL{};
  p->Mdl.Address = reinterpret_cast<uint8_t*>(p + 1);
  p->Mdl.ByteCount = Pool->DataSize;
  p->Buffer.MdlChain = p->Buffer.CurrentMdl = &p->Mdl;
  // All of the data area lies before the data start until it is retreated.
  p->Buffer.DataOffset = p->Buffer.CurrentMdlOffset = Pool->DataSize;
  p->List.FirstNetBuffer = &p->Buffer;
  p->List.Pool = Pool;
  return &p->List;
}

// Takes a single list and does not follow Next. Its memory stays allocated, and counted under the
// tag, until the pool is freed.
void NdisFreeNetBufferList(NET_BUFFER_LIST* List) {
  auto* pool = static_cast<NDIS_NBL_POOL*>(List->Pool);
  std::lock_guard<std::mutex> g(pool->Lock);
  --pool->Out;
  pool->Free.push_back(List);
}

// Moves the data start towards the front of the area. With a DataSize of 2048, a retreat by 1500
// on a fresh list leaves offset 548 and length 1500; a further retreat by 600 exceeds 548 and is
// refused with nothing changed.
NDIS_STATUS NdisRetreatNetBufferDataStart(NET_BUFFER* Buffer, ULONG DataOffsetDelta, ULONG, void*) {
  if (DataOffsetDelta > Buffer->DataOffset) return NDIS_STATUS_RESOURCES;
  Buffer->DataOffset -= DataOffsetDelta;
  Buffer->CurrentMdlOffset = Buffer->DataOffset;
  Buffer->DataLength += DataOffsetDelta;
  return NDIS_STATUS_SUCCESS;
}

void NdisSetReceivePoolLists(size_t Count) {
  GReceivePoolLists = Count;
}

size_t NdisPoolListsInUse(NDIS_POOL_HANDLE Pool) {
  std::lock_guard<std::mutex> g(Pool->Lock);
  return Pool->Out;
}

void DbgPrint(const char* Format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, Format);
  vsnprintf(line, sizeof line, Format, ap);
  va_end(ap);
  std::fprintf(stderr, "%s\n", line);
}
