#pragma once
// The page "Таблицы": the structure of a device table and of one of its
// fields, one field read and written, the tables initialised, the driver's
// table editor, and all tables saved to and loaded from a file (in the
// driver's own file format).

#include "testapp/untPages.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TfmTable : public TPage {
 public:
  explicit TfmTable(QWidget* Parent = nullptr);

  QSpinBox* seTableNumber;
  QSpinBox* seRowNumber;
  QSpinBox* seFieldNumber;
  QLineEdit* edtValue;
  QPlainTextEdit* Memo;
  QPushButton* btnGetTableStruct;
  QPushButton* btnGetFieldStruct;
  QPushButton* btnReadTable;
  QPushButton* btnWriteTable;
  QPushButton* btnShowTablesDlg;
  QPushButton* btnInitTable;
  QPushButton* btnExportTables;
  QPushButton* btnImportTables;
  QLineEdit* edtFileName;
  QPushButton* btnOpenFile;

 private:
  void btnGetTableStructClick();
  void btnGetFieldStructClick();
  void btnReadTableClick();
  void btnWriteTableClick();
  void btnShowTablesDlgClick();
  void btnInitTableClick();
  void btnExportTablesClick();
  void btnImportTablesClick();
  void btnOpenFileClick();
  // The field's structure lines; Indent goes before the name and size lines.
  void AddFieldBlock(const std::string& Indent);
  // The value the driver holds, as the field's type shows it.
  void ShowValue();
};
