// Any bytes as a CSV table file and as a sectioned text file, read into a
// small table list and written back into memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/TextEncoding.h"
#include "settings/PrinterTableFormat.h"
#include "settings/TableReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  TPrinterTables tables;
  for (int n = 1; n <= 4; ++n) tables.Add({"T", n, 2, 2});
  TCsvPrinterTableFormat::LoadFromData(bytes, tables);
  (void)TCsvPrinterTableFormat::SaveToData(tables);
  TIniPrinterTableFormat::LoadFromText(AnsiToUnicode(bytes, CP_ACP), tables);
  TIniPrinterTableFormat::LoadFromText(bytes, tables);
  TTableReport report;
  for (int i = 0; i < tables.Count(); ++i)
    for (int k = 0; k < tables.Items(i).Fields().Count(); ++k) {
      TTableReportItem& item = report.Add();
      item.NewValue = tables.Items(i).Fields().Items(k).Value;
    }
  (void)report.SaveToData();
  return 0;
}
