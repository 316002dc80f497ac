#pragma once
// The report of a table write: every cell whose write the device refused,
// with the value it held, the value that was to be written and the error,
// and the report's text file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TTableReport;

class TTableReportItem {
 public:
  explicit TTableReportItem(TTableReport* Owner) : FOwner(Owner) {}
  void Assign(const TTableReportItem& Source);
  TTableReport* Owner() const { return FOwner; }

  int32_t TableNumber = 0;
  int32_t RowNumber = 0;
  int32_t FieldNumber = 0;
  // The value read before the write, or the read error's text.
  std::string CurrentValue;
  std::string NewValue;
  // The refusal's description and code.
  std::string ErrorText;

 private:
  TTableReport* FOwner;
};

class TTableReport {
 public:
  // A new empty item appended to the report.
  TTableReportItem& Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TTableReportItem& Items(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  void Clear() { FItems.clear(); }

  // The report as a framed text table (CP1251, CR LF).
  std::string SaveToData() const;
  // Replaces the file FileName (mode 0600); raises EFCreateError with the
  // system's message.
  void SaveToFile(const std::string& FileName) const;

 private:
  std::vector<std::unique_ptr<TTableReportItem>> FItems;
};
