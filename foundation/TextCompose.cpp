/*
 * Brings text to its composed form in three passes over one array of code points: split every
 * character fully, sort the marks behind each base, then join pairs again in place. Hangul is
 * handled by arithmetic, the rest by binary search in the included tables, which must therefore
 * stay sorted by code point. The format character test is separate and uses a run table of its
 * own.
 */
#include "foundation/TextCompose.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/text/Utf8.h"

namespace {

struct TDecomposition {
  char32_t Code;
  char32_t First;
  char32_t Second;  // 0 for a decomposition to one character
  bool Composes;    // the pair composes back to Code
};
struct TClassRun {
  char32_t First;
  char32_t Last;
  uint8_t Class;
};
struct TCharRun {
  char32_t First;
  char32_t Last;
};

#include "foundation/TextComposeTables.inc"

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

uint8_t CombiningClass(char32_t Cp) {
  if (Cp < 0x300) return 0;
  const auto* end = std::end(kCombiningClasses);
  // The search finds the first run that starts after Cp, so only the run before it can contain Cp.
  // A code point in a gap between runs has class 0.
  const auto* it = std::upper_bound(std::begin(kCombiningClasses), end, Cp,
                                    [](char32_t C, const TClassRun& R) { return C < R.First; });
  if (it == std::begin(kCombiningClasses)) return 0;
  --it;
  return Cp <= it->Last ? it->Class : 0;
}

const TDecomposition* FindDecomposition(char32_t Cp) {
  const auto* end = std::end(kDecompositions);
  const auto* it = std::lower_bound(std::begin(kDecompositions), end, Cp,
                                    [](const TDecomposition& D, char32_t C) { return D.Code < C; });
  return it != end && it->Code == Cp ? it : nullptr;
}

void Decompose(char32_t Cp, std::u32string& Out) {
  if (Cp >= kSBase && Cp < kSBase + kSCount) {
    const char32_t s = Cp - kSBase;
    Out += kLBase + s / kNCount;
    Out += kVBase + (s % kNCount) / kTCount;
    // The trailing consonant is optional: U+AC00 gives 1100h and 1161h, while U+AC01 adds 11A8h.
    if (s % kTCount != 0) Out += kTBase + s % kTCount;
    return;
  }
  // No character below U+00C0 has a canonical decomposition, so plain Latin text skips the search.
  const TDecomposition* d = Cp < 0xC0 ? nullptr : FindDecomposition(Cp);
  if (d == nullptr) {
    Out += Cp;
    return;
  }
  // The parts are split in their turn, so a letter with two marks ends as a base and two marks
  // whatever the depth of its entry.
  Decompose(d->First, Out);
  if (d->Second != 0) Decompose(d->Second, Out);
}

// The pairs that compose, by first and second character.
const std::vector<TDecomposition>& Compositions() {
  // Built once, on the first call, and sorted by the same key order that the search in Compose
  // uses.
  static const std::vector<TDecomposition> pairs = [] {
    std::vector<TDecomposition> v;
    for (const TDecomposition& d : kDecompositions)
      if (d.Composes) v.push_back(d);
    std::sort(v.begin(), v.end(), [](const TDecomposition& A, const TDecomposition& B) {
      return A.First != B.First ? A.First < B.First : A.Second < B.Second;
    });
    return v;
  }();
  return pairs;
}

// The character First and Second compose to, 0 when none.
char32_t Compose(char32_t First, char32_t Second) {
  if (First >= kLBase && First < kLBase + kLCount && Second >= kVBase && Second < kVBase + kVCount)
    return kSBase + ((First - kLBase) * kVCount + (Second - kVBase)) * kTCount;
  // Only a syllable without a trailing consonant can take one. Second must lie above kTBase, since
  // offset 0 means no consonant.
  if (First >= kSBase && First < kSBase + kSCount && (First - kSBase) % kTCount == 0 &&
      Second > kTBase && Second < kTBase + kTCount)
    return First + (Second - kTBase);
  const auto& pairs = Compositions();
  const auto it =
      std::lower_bound(pairs.begin(), pairs.end(), std::pair{First, Second},
                       [](const TDecomposition& D, const std::pair<char32_t, char32_t>& K) {
                         return D.First != K.first ? D.First < K.first : D.Second < K.second;
                       });
  return it != pairs.end() && it->First == First && it->Second == Second ? it->Code : 0;
}

}  // namespace

bool IsFormatChar(char32_t Cp) {
  if (Cp < 0xAD) return false;
  const auto* it = std::upper_bound(std::begin(kFormatChars), std::end(kFormatChars), Cp,
                                    [](char32_t C, const TCharRun& R) { return C < R.First; });
  return it != std::begin(kFormatChars) && Cp <= (it - 1)->Last;
}

std::string ComposeText(const std::string& Text) {
  std::u32string chars;
  chars.reserve(Text.size());
  velkor::ForEachCodePoint(Text, [&](char32_t Cp) { Decompose(Cp, chars); });

  // Marks in the order of their classes; a starter (class 0) bounds a run.
  for (size_t i = 1; i < chars.size(); ++i) {
    const uint8_t c = CombiningClass(chars[i]);
    if (c == 0) continue;
    // An insertion sort that stops at an equal class, so marks of one class keep their typed
    // order, which matters for the result.
    for (size_t j = i; j > 0; --j) {
      const uint8_t before = CombiningClass(chars[j - 1]);
      if (before == 0 || before <= c) break;
      std::swap(chars[j - 1], chars[j]);
    }
  }

  // Each character joins the last starter unless a character between them
  // blocks it: a starter, or a mark of its own class or above.
  if (chars.empty()) return {};
  size_t starter = 0;
  size_t out = 1;
  // With 256 no mark class compares as higher, so leading marks join nothing until a starter is
  // met.
  int lastClass = CombiningClass(chars[0]) == 0 ? 0 : 256;  // 256: no starter yet
  for (size_t i = 1; i < chars.size(); ++i) {
    const char32_t cp = chars[i];
    const int c = CombiningClass(cp);
    const char32_t composed = Compose(chars[starter], cp);
    // A lastClass of 0 means nothing was kept since the starter. A joined mark leaves lastClass
    // alone because it no longer stands in between: a, U+0323, U+0302 becomes U+1EA1 and then
    // U+1EAD.
    if (composed != 0 && (lastClass < c || lastClass == 0)) {
      chars[starter] = composed;
      continue;
    }
    if (c == 0) starter = out;
    lastClass = c;
    // The write position never passes the read position, so compacting in place overwrites no
    // unread character.
    chars[out++] = cp;
  }
  chars.resize(out);

  std::string result;
  result.reserve(Text.size());
  for (char32_t cp : chars) velkor::AppendUtf8(result, cp);
  return result;
}
