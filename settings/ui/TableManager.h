#pragma once
// The engine of the interactive table editor: reads the table list and the
// cells through the driver's table writer, writes changed cells back with a
// report of refused writes, keeps table files, and shows a progress window
// with a stop button and yes/no questions on errors. User-interface thread
// only.

#include <cstdint>
#include <memory>
#include <string>

#include "automation/VelkorInterfaces.h"
#include "platform/com/Unknown.h"
#include "settings/PrinterTable.h"
#include "settings/PrinterTableFormat.h"
#include "settings/TableReport.h"

class TfmProgress;

class TTableManager {
 public:
  explicit TTableManager(ComPtr<ITableWriter> ADriver);
  ~TTableManager();

  // The table list from the device; false when the user ended it.
  bool ReadTableDefs();
  // Every cell of one table, with its progress window.
  bool ReadTable(TPrinterTable& Table);
  // The header lines and every cell of the selected tables.
  bool ReadSelected();
  // The changed cells of the selected tables; refused ones go to the report.
  bool WriteSelected();
  // One cell; a failure raises the driver's error.
  void ReadField(TField& Field);
  void WriteField(TField& Field, const std::string& Value);
  // Every device table to its defaults; a failure raises the driver's error.
  void InitTables();
  // Through the format at Index; FileName takes the name after success.
  void LoadFromFile(const std::string& AFileName, int Index);
  void SaveToFile(const std::string& AFileName, int Index);
  std::string FileFilter() const;
  std::string GetExtension(int Index) const;
  // No table holds a cell.
  bool IsEmpty() const;
  // Every cell goes; the tables and their selection stay.
  void ClearFields();
  // The four header lines, each ended by CR LF; sets FileName to the
  // device's description and serial number.
  std::string ReadTablesHeader();

  // The last file loaded or saved, or the default name.
  std::string FileName;
  ComPtr<ITableWriter> Driver;
  std::unique_ptr<TfmProgress> Progress;
  TPrinterTables Tables;
  TPrinterTableFormats Formats;
  TTableReport TableReport;
  // Owner window of the dialogs (QWidget::winId of this process).
  uint64_t ParentWnd = 0;
  // The driver library's module file, the first header line's path.
  std::string DriverFileName;

 private:
  void StartProgress(const std::string& Text, int Max);
  void StopProgress();
  bool CheckStopFlag();
  bool ShowError();
  bool ReadFields(TPrinterTable& Table);
  bool WriteFields(TPrinterTable& Table);
  int StepsOfSelected() const;
  int32_t ResultCode();
  std::string ResultCodeDescription();
  // Raises the driver's error for a code other than 0.
  void Check(int32_t Code);
};
