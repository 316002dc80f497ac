// Only in the sanitizer build (platform/testing/CMakeLists.txt).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

// GCC's AddressSanitizer pads and registers the undefined-behaviour checker's
// own records (one for each check site, read by the checker's runtime only
// when that check fires) as if they were the program's globals: 95 % of what
// a test program registers (476,000 of 499,000 globals in the engine's), and
// registering them, poisoning their padding and unregistering them at exit
// is a tenth of a short test. No code of the program reaches them, so the
// padding guards nothing: this filter, linked into the sanitizer build's test
// programs and the programs tests start, leaves them out (for the libraries
// such a program loads too, see CMakeLists.txt); every other global is
// registered as before.
namespace {

// The runtime's record of one global (its interface header's __asan_global).
struct TAsanGlobal {
  uintptr_t Beg;
  uintptr_t Size;
  uintptr_t SizeWithRedzone;
  const char* Name;
  const char* ModuleName;
  uintptr_t HasDynamicInit;
  void* Location;
  uintptr_t OdrIndicator;
};

using TRegisterGlobals = void (*)(TAsanGlobal*, uintptr_t);

// The runtime poisons the records once registered: read without checks, and
// fast (the loop sees half a million records in each test's start and exit).
#define VELKOR_RECORD_WALK \
  __attribute__((no_sanitize_address, no_sanitize_undefined, optimize("O2")))

// The checker's records are the compiler's own: no source location.
VELKOR_RECORD_WALK bool IsCheckerRecord(const TAsanGlobal& G) {
  static constexpr char kPrefix[] = "*.Lubsan_";
  if (G.Location != nullptr || G.Name == nullptr) return false;
  for (size_t i = 0; i + 1 < sizeof kPrefix; ++i)
    if (G.Name[i] != kPrefix[i]) return false;
  return true;
}

TRegisterGlobals Next(const char* Name) {
  return reinterpret_cast<TRegisterGlobals>(dlsym(RTLD_NEXT, Name));
}

// Hands each run of the program's globals to Next, leaving out the
// checker's records; the records stay where they are (writing them would
// copy their pages).
VELKOR_RECORD_WALK void EachProgramRun(TAsanGlobal* Globals, uintptr_t N, TRegisterGlobals Next) {
  uintptr_t i = 0;
  while (i < N) {
    while (i < N && IsCheckerRecord(Globals[i])) ++i;
    uintptr_t start = i;
    while (i < N && !IsCheckerRecord(Globals[i])) ++i;
    if (i > start) Next(Globals + start, i - start);
  }
}

}  // namespace

extern "C" void __asan_register_globals(TAsanGlobal* Globals, uintptr_t N) {
  static const TRegisterGlobals next = Next("__asan_register_globals");
  EachProgramRun(Globals, N, next);
}

extern "C" void __asan_unregister_globals(TAsanGlobal* Globals, uintptr_t N) {
  static const TRegisterGlobals next = Next("__asan_unregister_globals");
  EachProgramRun(Globals, N, next);
}
