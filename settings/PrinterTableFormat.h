#pragma once
// The two table files: the CSV table file, which carries every cell's
// definition with its value (also the file of the export and import of all
// tables), and the sectioned text file, an INI file of values by table, row
// and field with a structure section for people to read. Both are CP1251
// with CR LF line ends and no byte-order mark, made readable by their owner
// only (table 2 holds the operator passwords).

#include <memory>
#include <string>
#include <vector>

#include "settings/PrinterTable.h"

class TPrinterTableFormats;

// A table file's bytes in Data; false when there is no file of that name. A
// FIFO, a device, a folder or a file larger than any table file is refused
// unread (EFOpenError).
bool ReadTableFile(const std::string& FileName, std::string& Data);

class TPrinterTableFormat {
 public:
  virtual ~TPrinterTableFormat() = default;
  // With the leading dot.
  virtual std::string Extension() const = 0;
  // A file-dialog filter fragment: description, "|", pattern, "|".
  virtual std::string FilterString() const = 0;
  // Writes the selected tables; file-system errors raise with the system's
  // message.
  virtual void SaveToFile(const std::string& FileName, const TPrinterTables& Tables) const = 0;
  // Fills cells of the tables already in Tables (the list itself comes from
  // the device); a missing file changes nothing.
  virtual void LoadFromFile(const std::string& FileName, TPrinterTables& Tables) const = 0;
};

class TCsvPrinterTableFormat : public TPrinterTableFormat {
 public:
  std::string Extension() const override;
  std::string FilterString() const override;
  void SaveToFile(const std::string& FileName, const TPrinterTables& Tables) const override;
  void LoadFromFile(const std::string& FileName, TPrinterTables& Tables) const override;

  // The file's text to cells, as LoadFromFile does after reading the bytes.
  static void LoadFromData(const std::string& Data, TPrinterTables& Tables);
  // The file's bytes as SaveToFile writes them.
  static std::string SaveToData(const TPrinterTables& Tables);
};

class TIniPrinterTableFormat : public TPrinterTableFormat {
 public:
  std::string Extension() const override;
  std::string FilterString() const override;
  // A save with nothing to write deletes the old file and creates none.
  void SaveToFile(const std::string& FileName, const TPrinterTables& Tables) const override;
  void LoadFromFile(const std::string& FileName, TPrinterTables& Tables) const override;

  // The INI text (UTF-8) to cells, as LoadFromFile does.
  static void LoadFromText(const std::string& Text, TPrinterTables& Tables);
};

// The formats in their order; the index is the file dialogs' filter index - 1.
class TPrinterTableFormats {
 public:
  template <class T>
  T& Add() {
    FItems.push_back(std::make_unique<T>());
    return static_cast<T&>(*FItems.back());
  }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises "Неверный индекс формата файла" for an index outside the list.
  const TPrinterTableFormat& Items(int Index) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TPrinterTableFormat>> FItems;
};

// Writes Data as the file FileName with mode 0600, through a temporary file
// beside it; raises EFCreateError with the system's message.
void WritePrivateFile(const std::string& FileName, const std::string& Data);
