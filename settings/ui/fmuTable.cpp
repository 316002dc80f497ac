/*
 * Shows a device table in an editable grid and writes a changed cell when the user leaves it or
 * presses Enter. TTableGrid turns selection and editor events into the callbacks OnSelectCell and
 * OnEnter, which TTableEditorBase connects to its checks and to WriteCell; TfmTable maps grid
 * cells to table fields and does the writing. A field's Value is compared with the grid's text to
 * find unsaved edits. UpdatePage has to fill the grid before the form is shown, as ShowTableDlg
 * does.
 */
#include "settings/ui/fmuTable.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

#include "foundation/LangUtils.h"
#include "foundation/untUtil.h"
#include "link/XmlDriverParams.h"
#include "platform/ui/Forms.h"
#include "settings/PrinterTable.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/UiText.h"

TTableGrid::TTableGrid(QWidget* Parent) : QTableWidget(Parent) {
  setObjectName("Grid");
  QFont font("Courier New");
  font.setPixelSize(16);
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  setShowGrid(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // These triggers include a change of the current cell, so moving to an editable cell opens its
  // editor. Editors therefore close on moves as well as on Enter, and closeEditor has to tell the
  // two apart.
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Gives the last column the width the others leave, less one pixel per grid line between columns.
// With a viewport of 400 and widths 40, 100 and 120 it becomes 120 + 400 - 260 - 2 = 258. If that
// falls below MinLast, MinLast wins and the grid scrolls sideways.
void TTableGrid::StretchLastColumn() {
  const int count = columnCount();
  if (count == 0) return;
  int sum = 0;
  for (int c = 0; c < count; ++c) sum += columnWidth(c);
  const int last = columnWidth(count - 1);
  const int width = last + viewport()->width() - sum - (count - 1);
  setColumnWidth(count - 1, std::max(MinLast, width));
}

// Lets the owner veto a move between cells. The base call goes first because it commits an open
// editor's text to the item, which OnSelectCell then examines. FMoving covers that call, since
// closing the editor on a change of row would otherwise look like Enter to closeEditor.
void TTableGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  FMoving = true;
  QTableWidget::currentChanged(Current, Previous);
  FMoving = false;
  if (FRestoring || !OnSelectCell || !Previous.isValid() || !Current.isValid()) return;
  if (OnSelectCell(Previous.row(), Previous.column(), Current.row(), Current.column())) return;
  FRestoring = true;
  const int row = Previous.row(), col = Previous.column();
  // Queued, so that the jump back comes after the view has finished the current change. FRestoring
  // stays set until then, so the jump itself does not ask OnSelectCell again.
  QMetaObject::invokeMethod(
      this,
      [this, row, col] {
        setCurrentCell(row, col);
        FRestoring = false;
      },
      Qt::QueuedConnection);
}

void TTableGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  QTableWidget::closeEditor(Editor, Hint);
  // Enter in an editor closes it with this hint after the text has gone into the item, so OnEnter
  // sees the new text; Escape closes with another hint and writes nothing.
  if (!FMoving && Hint == QAbstractItemDelegate::SubmitModelCache && OnEnter) OnEnter();
}

void TTableGrid::keyPressEvent(QKeyEvent* Event) {
  // Without an open editor Enter is reported here and goes no further; during editing closeEditor
  // reports it.
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
      state() != QAbstractItemView::EditingState) {
    if (OnEnter) OnEnter();
    return;
  }
  QTableWidget::keyPressEvent(Event);
}

void TTableGrid::resizeEvent(QResizeEvent* Event) {
  QTableWidget::resizeEvent(Event);
  StretchLastColumn();
}

TTableEditorBase::TTableEditorBase(QWidget* Parent, TTableManager& Manager, TPrinterTable& Table)
    : TBaseForm(Parent), FManager(Manager), FTable(Table) {
  setWindowTitle(Q(Table.Name()));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Grid = new TTableGrid(this);
  Grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
  layout->addWidget(Grid);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  const int widths[3] = {100, 150, 50};
  for (int i = 0; i < 3; ++i) {
    Panels[i] = new QLabel(StatusBar);
    Panels[i]->setObjectName(QString("StatusPanel%1").arg(i + 1));
    Panels[i]->setMinimumWidth(widths[i]);
    // Only the third panel has a stretch factor, so it takes the width the first two leave.
    StatusBar->addWidget(Panels[i], i == 2 ? 1 : 0);
  }
  layout->addWidget(StatusBar);
  miWriteField = new QAction(Q(GetRes("Записать поле")), this);
  miWriteField->setObjectName("miWriteField");
  miReadField = new QAction(Q(GetRes("Прочитать поле")), this);
  miReadField->setObjectName("miReadField");
  Grid->addAction(miWriteField);
  Grid->addAction(miReadField);
  resize(640, 420);
  // The opening size is also the smallest, so a stored placement cannot shrink the window below
  // 640 by 420.
  setMinimumSize(size());

  Grid->OnSelectCell = [this](int PrevRow, int PrevCol, int Row, int Col) {
    ShowFieldTexts(Row, Col);
    // An unchanged cell lets the move through without a write. A changed one is written first, and
    // a failed write returns false, which sends the grid back to that cell.
    return !Changed(PrevRow, PrevCol) || WriteCell(PrevRow, PrevCol);
  };
  // Enter writes the cell even if its text is unchanged, unlike leaving it, where Changed is asked
  // first.
  Grid->OnEnter = [this] {
    velkor::ui::RunHandler([this] { WriteCell(Grid->currentRow(), Grid->currentColumn()); });
  };
  velkor::ui::OnEvent(miWriteField, &QAction::triggered, this,
                      [this] { WriteCell(Grid->currentRow(), Grid->currentColumn()); });
  velkor::ui::OnEvent(miReadField, &QAction::triggered, this,
                      [this] { ReadCell(Grid->currentRow(), Grid->currentColumn()); });
}

TTableEditorBase::~TTableEditorBase() {
  const QRect g = geometry();
  // Stored under the table's number, so tables with different numbers keep separate placements for
  // ReadPlacement.
  SaveTableWindowParams(FTable.Number(), {g.x(), g.y(), g.width(), g.height()}, GetStorageRoot());
}

void TTableEditorBase::ReadPlacement() {
  TWindowPlacement p;
  if (ReadTableWindowParams(FTable.Number(), p, GetStorageRoot()))
    setGeometry(p.Left, p.Top, p.Width, p.Height);
}

// A position without a field, such as the row-number column, blanks the three panels.
void TTableEditorBase::ShowFieldTexts(int Row, int Col) {
  const TField* cell = CellAt(Row, Col);
  Panels[0]->setText(cell ? Q(cell->FieldTypeText()) : QString());
  Panels[1]->setText(cell ? Q(cell->Range()) : QString());
  Panels[2]->setText(cell ? Q(cell->MaxLen()) : QString());
}

// A position without a field or an item counts as unchanged, so leaving the row-number column
// starts no write.
bool TTableEditorBase::Changed(int Row, int Col) const {
  const TField* cell = CellAt(Row, Col);
  const QTableWidgetItem* item = Grid->item(Row, Col);
  return cell != nullptr && item != nullptr && item->text().toStdString() != cell->Value;
}

// Puts the field's freshly read value into the grid, which discards an unsaved edit there; if the
// read throws, the text stays and the error is shown.
void TTableEditorBase::ReadCell(int Row, int Col) {
  TField* cell = CellAt(Row, Col);
  QTableWidgetItem* item = Grid->item(Row, Col);
  if (cell == nullptr || item == nullptr) return;
  try {
    FManager.ReadField(*cell);
    item->setText(Q(cell->Value));
  } catch (const std::exception& e) {
    velkor::ui::ShowErrorBox(QString::fromUtf8(e.what()), this);
  }
}

TfmTable::TfmTable(QWidget* Parent, TTableManager& Manager, TPrinterTable& Table)
    : TTableEditorBase(Parent, Manager, Table) {
  setObjectName("fmTable");
}

void TfmTable::UpdatePage() {
  const int rows = FTable.RowCount(), fields = FTable.FieldCount();
  Grid->setColumnCount(fields + 1);
  Grid->setRowCount(std::max(rows, 0));
  QStringList titles{Q(GetRes("Ряд"))};
  const TFields& cells = FTable.Fields();
  for (int f = 1; f <= fields; ++f) {
    // Titles come from each field's first entry, taking the list as ordered field by field: with 5
    // rows, field 3 starts at (3 - 1) * 5 = 10. An index outside the list gives an empty title.
    const int at = (f - 1) * rows;
    titles << (at >= 0 && at < cells.Count() ? Q(cells.Items(at).Name()) : QString());
  }
  Grid->setHorizontalHeaderLabels(titles);
  Grid->setColumnWidth(0, 40);
  const QFontMetrics metrics(Grid->font());
  for (int f = 1; f <= fields; ++f)
    Grid->setColumnWidth(f, metrics.horizontalAdvance(titles[f]) + 10);
  // The title's width becomes the lower limit that StretchLastColumn keeps for the last column.
  Grid->MinLast = fields > 0 ? Grid->columnWidth(fields) : 40;
  for (int r = 0; r < rows; ++r) {
    auto* number = new QTableWidgetItem(QString::number(r + 1));
    // Enabled alone, without the selectable and editable flags, keeps the row number from being
    // changed.
    number->setFlags(Qt::ItemIsEnabled);
    Grid->setItem(r, 0, number);
    for (int f = 1; f <= fields; ++f) Grid->setItem(r, f, new QTableWidgetItem());
  }
  for (int i = 0; i < cells.Count(); ++i) {
    // Values are placed by the field's own row and number, both counted from 1, and not by list
    // position: row 2 of field 3 goes to grid cell (1, 3). Fields outside the grid are passed
    // over, as no item exists for them.
    const TField& cell = cells.Items(i);
    if (cell.Row() >= 1 && cell.Row() <= rows && cell.Number() >= 1 && cell.Number() <= fields)
      Grid->item(cell.Row() - 1, cell.Number())->setText(Q(cell.Value));
  }
  if (rows > 0 && fields > 0) {
    Grid->setCurrentCell(0, 1);
    // The first selection has no previous cell, so the grid does not call OnSelectCell and the
    // panels are filled here.
    ShowFieldTexts(0, 1);
  }
  Grid->StretchLastColumn();
  ReadPlacement();
}

// Grid rows count from 0 and table rows from 1, while column and field numbers agree because
// column 0 holds the row number: cell (0, 2) is field 2 of row 1. Callers check the result for
// null.
TField* TfmTable::CellAt(int Row, int Col) const {
  if (Row < 0 || Col < 1) return nullptr;
  return FTable.Fields().Find(Col, Row + 1);
}

// Returns false only when the write throws. A position without a field or an item returns true, so
// there is nothing to hold the user in that cell.
bool TfmTable::WriteCell(int Row, int Col) {
  TField* cell = CellAt(Row, Col);
  QTableWidgetItem* item = Grid->item(Row, Col);
  if (cell == nullptr || item == nullptr) return true;
  try {
    FManager.WriteField(*cell, item->text().toStdString());
    return true;
  } catch (const std::exception& e) {
    // The device keeps its value, and so does the grid.
    item->setText(Q(cell->Value));
    velkor::ui::ShowErrorBox(QString::fromUtf8(e.what()), this);
    return false;
  }
}

// The form lives on the stack for the length of the modal call, and its destructor then saves the
// window's placement.
void ShowTableDlg(QWidget* Owner, TTableManager& Manager, TPrinterTable& Table) {
  TfmTable form(Owner, Manager, Table);
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
