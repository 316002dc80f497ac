#pragma once
// The receipt journal's settings: whether it writes the receipt database and
// the text files, their folders and the print width. Kept under the key
// DBPlugin of the driver's settings root; the engine's document lookup reads
// the database folder from here too.

#include <cstdint>
#include <string>

inline constexpr char kDBPluginKey[] = "\\SOFTWARE\\Korvath\\Ostvel\\DBPlugin";

class TDBReceiptFileParams {
 public:
  TDBReceiptFileParams() { SetDefaults(); }

  // The default folders: below the common data folder, ending with '/'.
  static std::string DefaultFilePathDB();
  static std::string DefaultFilePathTxt();
  // The same below the user's own counterpart of the common data folder,
  // where the user's journal goes when the names there are other users'.
  static std::string OwnFilePathDB();
  static std::string OwnFilePathTxt();

  void SetDefaults();
  // Defaults, then what the key holds. A missing key is no error; any other
  // error is logged and ends the reading, the rest keeping their defaults.
  void Load();
  // Errors are logged; values written before one stay written.
  void Save() const;

  bool EnabledDB = true;
  std::string FilePathDB;
  std::string FilePathTxt;
  bool EnabledTxt = true;
  int32_t CustomPrintWidth = 48;
  bool AutoPrintWidth = true;
};
