#pragma once
// The vertical editor of a one-row table: one grid row per field.

#include "settings/ui/fmuTable.h"

class TfmVTable : public TTableEditorBase {
 public:
  TfmVTable(QWidget* Parent, TTableManager& Manager, TPrinterTable& Table);
  void UpdatePage();

 protected:
  TField* CellAt(int Row, int Col) const override;
  // A refused value stays in the grid for the user to correct.
  bool WriteCell(int Row, int Col) override;
};

void ShowVTableDlg(QWidget* Owner, TTableManager& Manager, TPrinterTable& Table);
