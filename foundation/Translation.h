#pragma once
// The learning catalogue of texts that come from the device.
//
// Two pairs of line files, Languages/DevMessages.rus (Russian source lines)
// and Languages/DevMessages.eng (English target lines), line i of the one
// translating line i of the other: the pair shipped beside the library, and
// the learned pair in the settings folder (GetSettingsBrenvikPath), which
// wins and is read only from files SettingsFileTrusted takes. A device text not
// yet known is returned as it is and learned: added to the learned pair, so
// that a translator can replace its English line. Only the learned pair is
// ever written, under a named mutex shared by every process, and it stops
// growing at MaxFileLines lines (later texts are learned in memory only).
// File errors are never reported.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TTranslation {
 public:
  static constexpr size_t MaxFileLines = 4000;
  // Beyond this many learned lines new texts are not even kept in memory.
  static constexpr size_t MaxMemoryLines = 2 * MaxFileLines;

  // The shipped pair beside the library, the learned pair in the settings
  // folder.
  TTranslation();
  // Folders (with a trailing separator) holding the two pairs.
  TTranslation(std::string ShippedFolder, std::string LearnedFolder);

  // Reads both pairs; a missing or unreadable file leaves its list as it was.
  void Load();
  // Writes the learned pair, adding to it what other processes learned
  // meanwhile; errors are ignored.
  void Save();
  // The translation of the trimmed text (compared without regard to case),
  // or the trimmed text itself, learned when it is new.
  std::string Translate(const std::string& Text);

  // The learned pair as held in memory.
  std::vector<std::string> SrcLines() const;
  std::vector<std::string> DstLines() const;

 private:
  struct TLines {
    std::vector<std::string> Src;
    std::vector<std::string> Dst;
    std::unordered_map<std::string, size_t> Index;  // lower-case source -> first line
    void Rebuild();
    void Append(const std::string& src, const std::string& dst);
  };

  void DoSave();

  std::string FShippedFolder;
  std::string FLearnedFolder;
  mutable std::mutex FLock;
  TLines FShipped;
  TLines FLearned;  // FSrcLines / FDstLines of the learned pair
};
