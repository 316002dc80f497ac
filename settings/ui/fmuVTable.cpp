/*
 * Lays out a single-row table as number, name and value, one line per field, and writes a changed
 * value through the manager. UpdatePage builds the lines, CellAt maps a grid position back to its
 * field, and WriteCell uses that mapping to store the text.
 */
#include "settings/ui/fmuVTable.h"

#include <QTableWidgetItem>

#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "settings/PrinterTable.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/UiText.h"

namespace {

constexpr int kValueColumn = 2;

// Enabled but neither selectable nor editable, which keeps the number and name columns read-only.
QTableWidgetItem* FixedItem(const QString& Text) {
  auto* item = new QTableWidgetItem(Text);
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

}  // namespace

TfmVTable::TfmVTable(QWidget* Parent, TTableManager& Manager, TPrinterTable& Table)
    : TTableEditorBase(Parent, Manager, Table) {
  setObjectName("fmVTable");
}

void TfmVTable::UpdatePage() {
  const int fields = FTable.FieldCount();
  const TFields& cells = FTable.Fields();
  Grid->setColumnCount(3);
  Grid->setRowCount(std::max(fields, 0));
  Grid->setHorizontalHeaderLabels(
      {Q(GetRes("Поле")), Q(GetRes("Название")), Q(GetRes("Значение"))});
  const QFontMetrics metrics(Grid->font());
  int nameWidth = metrics.horizontalAdvance(Q(GetRes("Название")));
  for (int k = 0; k < fields; ++k) {
    // The table may declare more fields than it has cells; the extra lines appear with an empty
    // name and value.
    const TField* cell = k < cells.Count() ? &cells.Items(k) : nullptr;
    const QString name = cell ? Q(cell->Name()) : QString();
    nameWidth = std::max(nameWidth, metrics.horizontalAdvance(name));
    Grid->setItem(k, 0, FixedItem(QString::number(k + 1)));
    Grid->setItem(k, 1, FixedItem(name));
    Grid->setItem(k, kValueColumn, new QTableWidgetItem(cell ? Q(cell->Value) : QString()));
  }
  Grid->setColumnWidth(0, 55);
  Grid->setColumnWidth(1, nameWidth + 10);
  Grid->MinLast = 0;
  if (fields > 0) {
    Grid->setCurrentCell(0, kValueColumn);
    ShowFieldTexts(0, kValueColumn);
  }
  Grid->StretchLastColumn();
  ReadPlacement();
}

TField* TfmVTable::CellAt(int Row, int Col) const {
  if (Row < 0 || Col != kValueColumn) return nullptr;
  // Grid rows count from 0 and fields from 1, so grid row 2 is field 3; the second argument is the
  // table's only row.
  return FTable.Fields().Find(Row + 1, 1);
}

bool TfmVTable::WriteCell(int Row, int Col) {
  TField* cell = CellAt(Row, Col);
  QTableWidgetItem* item = Grid->item(Row, Col);
  // A position without a field has nothing to write and counts as success, so it does not hold the
  // user there.
  if (cell == nullptr || item == nullptr) return true;
  try {
    FManager.WriteField(*cell, item->text().toStdString());
    // Shows the value the cell holds after the write in place of the typed text.
    item->setText(Q(cell->Value));
    return true;
  } catch (const std::exception& e) {
    velkor::ui::ShowErrorBox(QString::fromUtf8(e.what()), this);
    return false;
  }
}

void ShowVTableDlg(QWidget* Owner, TTableManager& Manager, TPrinterTable& Table) {
  TfmVTable form(Owner, Manager, Table);
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
