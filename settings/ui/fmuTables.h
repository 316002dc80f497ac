#pragma once
// The table list window: opens a table in its editor, resets every table to
// its defaults and opens the import/export window.

#include "foundation/ui/BaseForm.h"

class QPushButton;
class QTreeWidget;
class TTableManager;

class TfmTables : public TBaseForm {
 public:
  TfmTables(QWidget* Parent, TTableManager& Manager);
  void UpdatePage();

  QTreeWidget* ListView;
  QPushButton* btnOpen;
  QPushButton* btnReset;
  QPushButton* btnImportExport;
  QPushButton* btnClose;

 private:
  // Widens the list to show every table's name whole.
  void FitNames();
  void OpenTable();
  void ResetTables();
  void ImportExport();

  TTableManager& FManager;
};

// The table list over the manager's tables, owned by its ParentWnd.
void ShowTablesDialog(TTableManager& Manager);
