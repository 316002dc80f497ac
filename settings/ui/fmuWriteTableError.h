#pragma once
// The window after a write with refused cells: how many, and the way to the
// report; and the report itself as a grid that can be saved.

#include <QTableWidget>

#include "foundation/ui/BaseForm.h"

class QLabel;
class QPushButton;
class QStatusBar;
class TTableReport;

class TfmWriteTableError : public TBaseForm {
 public:
  TfmWriteTableError(QWidget* Parent, TTableReport& Report);

  QLabel* lblCount;
  QPushButton* btnShowReport;
  QPushButton* btnClose;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TTableReport& FReport;
};

class TfmWriteTableReport : public TBaseForm {
 public:
  TfmWriteTableReport(QWidget* Parent, TTableReport& Report);
  void UpdatePage();

  QTableWidget* Grid;
  QStatusBar* StatusBar;
  QPushButton* btnSave;
  QPushButton* btnClose;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void StretchLastColumn();
  void Save();

  TTableReport& FReport;
  int FLastWidth = 0;
};

void ShowWriteTableErrorDlg(QWidget* Owner, TTableReport& Report);
void ShowWriteTableReportDlg(QWidget* Owner, TTableReport& Report);
