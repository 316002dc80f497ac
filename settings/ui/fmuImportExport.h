#pragma once
// The import/export window: moves the tables ticked in its list between the
// device, the manager's memory and table files.

#include "foundation/ui/BaseForm.h"

class QPushButton;
class QStatusBar;
class QTreeWidget;
class TTableManager;

class TfmImportExport : public TBaseForm {
 public:
  TfmImportExport(QWidget* Parent, TTableManager& Manager);
  // The list, the buttons and the status text from the manager.
  void UpdatePage();
  // The ticks into the tables' selection.
  void UpdateObject();

  QTreeWidget* ListView;
  QPushButton* btnRead;
  QPushButton* btnWrite;
  QPushButton* btnOpen;
  QPushButton* btnSave;
  QPushButton* btnSelectAll;
  QPushButton* btnClearAll;
  QPushButton* btnClose;
  QStatusBar* StatusBar;

 private:
  void SetAllChecked(bool Checked);
  void Read();
  void Write();
  void Open();
  void Save();

  TTableManager& FManager;
};

void ImportExportDlg(QWidget* Owner, TTableManager& Manager);
