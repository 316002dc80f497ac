#pragma once
// The grid editor of a table of several rows, and the grid both editors
// share: a changed cell is written as the user leaves it.

#include <QTableWidget>
#include <functional>

#include "foundation/ui/BaseForm.h"

class QAction;
class QLabel;
class QStatusBar;
class TPrinterTable;
class TTableManager;

// A string grid: before the current cell leaves (PrevRow, PrevCol) for
// (Row, Col) OnSelectCell runs, and false keeps the cell where it was;
// Enter (also inside the editor) runs OnEnter.
class TTableGrid : public QTableWidget {
 public:
  explicit TTableGrid(QWidget* Parent);
  std::function<bool(int PrevRow, int PrevCol, int Row, int Col)> OnSelectCell;
  std::function<void()> OnEnter;
  // The last column is stretched to the client width, never below MinLast.
  int MinLast = 0;
  void StretchLastColumn();

 protected:
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  bool FMoving = false;
  bool FRestoring = false;
};

// What both editors have: the grid, the status bar of three panels, the
// pop-up menu, the window's place kept per table number.
class TTableEditorBase : public TBaseForm {
 public:
  TTableEditorBase(QWidget* Parent, TTableManager& Manager, TPrinterTable& Table);
  // Stores the window's place for its table.
  ~TTableEditorBase() override;

  TTableGrid* Grid;
  QStatusBar* StatusBar;
  QLabel* Panels[3];
  QAction* miWriteField;
  QAction* miReadField;

 protected:
  // Applies the stored place of the table's window, when there is one.
  void ReadPlacement();
  void ShowFieldTexts(int Row, int Col);
  // The cell behind a grid position; nullptr for the fixed parts.
  virtual class TField* CellAt(int Row, int Col) const = 0;
  // Writes the grid text of the cell; false (after the error box) when the
  // device refused it.
  virtual bool WriteCell(int Row, int Col) = 0;
  void ReadCell(int Row, int Col);
  bool Changed(int Row, int Col) const;

  TTableManager& FManager;
  TPrinterTable& FTable;
};

class TfmTable : public TTableEditorBase {
 public:
  TfmTable(QWidget* Parent, TTableManager& Manager, TPrinterTable& Table);
  void UpdatePage();

 protected:
  TField* CellAt(int Row, int Col) const override;
  bool WriteCell(int Row, int Col) override;
};

void ShowTableDlg(QWidget* Owner, TTableManager& Manager, TPrinterTable& Table);
