/*
 * Looks up device texts in two in-memory line lists and adds the unknown ones to the learned list.
 * Load fills both lists and their lower-case indexes. Translate asks the learned index first, then
 * the shipped one; a miss is appended in memory and handed to DoSave, which merges it into the
 * files. Load, Save, Translate and the two line getters take FLock, and DoSave relies on its
 * caller holding it. DoSave then takes the named mutex around its read, merge and write, so the
 * lock order is FLock first, named mutex second.
 */
#include "foundation/Translation.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "foundation/TextCase.h"
#include "foundation/TextEncoding.h"
#include "platform/paths/Paths.h"
#include "platform/sync/Mutex.h"

namespace {

constexpr const char* kSrcName = "DevMessages.rus";
constexpr const char* kDstName = "DevMessages.eng";
constexpr const char* kMutexName = "VelkorDevMessages";
constexpr uint32_t kMutexTimeout = 5000;

// The unsigned casts matter: where char is signed, UTF-8 bytes from 0x80 up would be negative and
// be cut off like blanks.
std::string Trim(const std::string& s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

// The lines of a text file (CP1251, or UTF-8 after a byte order mark); false
// when the file cannot be read.
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return false;
  std::string bytes = data.str();
  const std::string text =
      bytes.compare(0, 3, kUtf8Bom) == 0 ? bytes.substr(3) : AnsiToUnicode(bytes, CP_ACP);
  lines.clear();
  size_t start = 0;
  // Empty lines are kept because line numbers pair the two files: "a\r\n\r\nb" gives "a", "" and
  // "b". A final line break adds no extra line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// The learned lines only from files no other user could have written.
bool ReadLearnedLines(const std::string& fileName, std::vector<std::string>& lines) {
  return SettingsFileTrusted(fileName) && ReadLines(fileName, lines);
}

void WriteLines(const std::string& fileName, const std::vector<std::string>& lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + "\r\n";
  // No byte order mark is written, so ReadLines takes the result as CP1251 next time.
  WriteFileData(fileName, UnicodeToAnsi(text, CP_ACP), kSettingsFileMode);
}

// A learned pair made whole again after a hand edit: every source line gets
// a target line (itself when missing); target lines without a source go.
void Align(std::vector<std::string>& src, std::vector<std::string>& dst) {
  // With three sources and one target, sources 1 and 2 (counted from 0) are copied over as their
  // own targets.
  for (size_t i = dst.size(); i < src.size(); ++i) dst.push_back(src[i]);
  dst.resize(src.size());
}

}  // namespace

void TTranslation::TLines::Rebuild() {
  Index.clear();
  // emplace leaves an existing key alone, so of two sources differing only in case the first line
  // wins.
  for (size_t i = 0; i < Src.size(); ++i) Index.emplace(velkor::LowerCase(Src[i]), i);
}

void TTranslation::TLines::Append(const std::string& src, const std::string& dst) {
  // Src.size() is the new line's number only until the push below, so the index entry comes first.
  Index.emplace(velkor::LowerCase(src), Src.size());
  Src.push_back(src);
  Dst.push_back(dst);
}

TTranslation::TTranslation()
    : TTranslation(GetModulePath() + "Languages/", GetSettingsBrenvikPath() + "Languages/") {}

TTranslation::TTranslation(std::string ShippedFolder, std::string LearnedFolder)
    : FShippedFolder(std::move(ShippedFolder)), FLearnedFolder(std::move(LearnedFolder)) {}

void TTranslation::Load() {
  std::lock_guard<std::mutex> lock(FLock);
  ReadLines(FShippedFolder + kSrcName, FShipped.Src);
  ReadLines(FShippedFolder + kDstName, FShipped.Dst);
  // The shipped pair is not aligned, so its Dst may be shorter than its Src; Translate checks for
  // that.
  FShipped.Rebuild();
  ReadLearnedLines(FLearnedFolder + kSrcName, FLearned.Src);
  ReadLearnedLines(FLearnedFolder + kDstName, FLearned.Dst);
  // Equal lengths let Translate and DoSave use a source's line number in Dst without a check.
  Align(FLearned.Src, FLearned.Dst);
  FLearned.Rebuild();
}

void TTranslation::Save() {
  std::lock_guard<std::mutex> lock(FLock);
  DoSave();
}

// FLock is not recursive, so Translate has to call this and not Save.
void TTranslation::DoSave() {
  try {
    TMutex mutex(kMutexName);
    // On a timeout nothing is lost in memory: each later call compares the whole learned list with
    // the files again.
    if (!mutex.Lock(kMutexTimeout)) return;
    // Declared after the mutex, so it is destroyed first and unlocks on every return below and on
    // an exception.
    struct Unlocker {
      TMutex& m;
      ~Unlocker() { m.Unlock(); }
    } unlocker{mutex};

    // What other processes learned since this one loaded stays in the files.
    TLines disk;
    ReadLearnedLines(FLearnedFolder + kSrcName, disk.Src);
    ReadLearnedLines(FLearnedFolder + kDstName, disk.Dst);
    Align(disk.Src, disk.Dst);
    disk.Rebuild();
    bool changed = false;
    for (size_t i = 0; i < FLearned.Src.size() && disk.Src.size() < MaxFileLines; ++i) {
      // A source already in the files keeps the target found there, so a translator's edit is not
      // overwritten by the older line in memory.
      if (disk.Index.count(velkor::LowerCase(FLearned.Src[i])) == 0) {
        disk.Append(FLearned.Src[i], FLearned.Dst[i]);
        changed = true;
      }
    }
    if (!changed) return;
    std::string folder = FLearnedFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Never into a folder another user could change what it holds.
    if (!velkor::paths::EnsureDir(folder) || FolderFault(folder)) return;
    WriteLines(FLearnedFolder + kSrcName, disk.Src, MaxFileLines);
    WriteLines(FLearnedFolder + kDstName, disk.Dst, MaxFileLines);
  } catch (...) {
    // A read-only or missing folder: the texts stay learned in memory.
  }
}

std::string TTranslation::Translate(const std::string& Text) {
  const std::string text = Trim(Text);
  const std::string key = velkor::LowerCase(text);
  std::lock_guard<std::mutex> lock(FLock);
  if (auto it = FLearned.Index.find(key); it != FLearned.Index.end()) {
    return FLearned.Dst[it->second];
  }
  if (auto it = FShipped.Index.find(key); it != FShipped.Index.end()) {
    // A shipped source without a target line falls through and is learned like an unknown text.
    if (it->second < FShipped.Dst.size()) return FShipped.Dst[it->second];
  }
  if (FLearned.Src.size() < MaxMemoryLines) {
    FLearned.Append(text, text);
    // The 4000th learned line still triggers a save; later ones, up to the 8000th, do not.
    if (FLearned.Src.size() <= MaxFileLines) DoSave();
  }
  return text;
}

std::vector<std::string> TTranslation::SrcLines() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLearned.Src;
}

std::vector<std::string> TTranslation::DstLines() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLearned.Dst;
}
