/*
 * Shows the device's tables as lines of a list and leads from a line to its editor. UpdatePage
 * makes the lines from the manager's tables and stores each table's number in its line; OpenTable
 * goes back through that number, has the manager read the table and picks the editor by the row
 * count. Opening, resetting and import/export each hold a TButtonsOff while they run. The
 * constructor leaves the list empty, so ShowTablesDialog calls UpdatePage before the window is
 * shown.
 */
#include "settings/ui/fmuTables.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/fmuImportExport.h"
#include "settings/ui/fmuTable.h"
#include "settings/ui/fmuVTable.h"

namespace {

// The driver's code of an operation the user cancelled: nothing to show.
constexpr int32_t kCancelled = -30;
// The window's designed width, its least.
constexpr int kLeastWidth = 495;

}  // namespace

TfmTables::TfmTables(QWidget* Parent, TTableManager& Manager)
    : TBaseForm(Parent), FManager(Manager) {
  setObjectName("fmTables");
  setWindowTitle(ResText("Таблицы"));
  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setHeaderLabels(
      {ResText("№"), ResText("Название"), ResText("Рядов"), ResText("Полей")});
  ListView->header()->setStretchLastSection(false);
  ListView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  ListView->setColumnWidth(0, 30);
  btnOpen = FormButton(this, "btnOpen", "Открыть...");
  btnReset = FormButton(this, "btnReset", "Сброс настроек");
  btnImportExport = FormButton(this, "btnImportExport", "Импорт/Экспорт");
  btnClose = FormButton(this, "btnClose", "Закрыть");
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnOpen, btnReset, btnImportExport}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ListView, 1);
  layout->addLayout(buttons);
  resize(kLeastWidth, 273);
  setMinimumSize(kLeastWidth, 273);
  velkor::ui::SetDefaultButtons(*this, nullptr, btnClose);
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrCancel);
  velkor::ui::OnEvent(btnOpen, &QPushButton::clicked, this, [this] { OpenTable(); });
  // Activating a line, by double click or Enter as the platform's style has it, takes the same
  // path as the button.
  velkor::ui::OnEvent(ListView, &QTreeWidget::itemActivated, this, [this] { OpenTable(); });
  velkor::ui::OnEvent(btnReset, &QPushButton::clicked, this, [this] { ResetTables(); });
  velkor::ui::OnEvent(btnImportExport, &QPushButton::clicked, this, [this] { ImportExport(); });
}

void TfmTables::UpdatePage() {
  ListView->clear();
  for (int i = 0; i < FManager.Tables.Count(); ++i) {
    const TPrinterTable& t = FManager.Tables.Items(i);
    auto* item = new QTreeWidgetItem(
        ListView, {QString::number(t.Number()), QString::fromStdString(t.Name()),
                   QString::number(t.RowCount()), QString::number(t.FieldCount())});
    // The number, not the line's position, identifies the table when it is opened.
    item->setData(0, Qt::UserRole, t.Number());
    // The whole name, should the screen be too narrow for it.
    item->setToolTip(1, item->text(1));
  }
  FitNames();
  // A current line gives btnOpen a target at once; with no tables there is none, and OpenTable
  // returns at its null check.
  if (ListView->topLevelItemCount() > 0) {
    ListView->setCurrentItem(ListView->topLevelItem(0));
    ListView->setFocus();
  }
}

void TfmTables::FitNames() {
  ListView->resizeColumnToContents(2);
  ListView->resizeColumnToContents(3);
  // The list as wide as its columns with the longest name (measured with
  // the column sized to the names), at most two thirds of the screen's
  // width; the name column keeps whatever the window gives more.
  ListView->header()->setSectionResizeMode(1, QHeaderView::Interactive);
  // Measured between the two mode changes: a stretched section gets its width from the header, not
  // from its contents.
  ListView->resizeColumnToContents(1);
  const int names = ListView->columnWidth(1);
  ListView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  const int columns =
      ListView->columnWidth(0) + names + ListView->columnWidth(2) + ListView->columnWidth(3);
  // The frame on both sides and a vertical scroll bar, counted even when no bar shows, so that one
  // appearing does not cut into the names.
  const int chrome = 2 * ListView->frameWidth() +
                     ListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ListView);
  int most = columns + chrome;
  // Columns of 30 + 400 + 50 + 50 with 18 of chrome ask for 548; a screen 1920 wide allows 1280,
  // so 548 stands, while one 780 wide cuts it to 520.
  if (const QScreen* s = screen()) most = std::min(most, s->availableGeometry().width() * 2 / 3);
  // Has to come before the layout is asked for its least size, which counts this minimum along
  // with the button column.
  ListView->setMinimumWidth(most);
  // The window's own least size is set, so its layout does not widen it.
  const int least = std::max(kLeastWidth, layout()->minimumSize().width());
  setMinimumWidth(least);
  // Only ever widens: a window already wide enough keeps its size.
  if (width() < least) resize(least, height());
}

void TfmTables::OpenTable() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (item == nullptr) return;
  // Declared outside the try, so it is still held while a handler below shows its error box.
  TButtonsOff off(*this);
  try {
    TPrinterTable* table = FManager.Tables.ItemByNumber(item->data(0, Qt::UserRole).toInt());
    if (table == nullptr || !FManager.ReadTable(*table)) return;
    if (table->RowCount() == 1)
      ShowVTableDlg(this, FManager, *table);
    else
      ShowTableDlg(this, FManager, *table);
  } catch (const EDriverError& e) {
    // This handler comes first because the code is needed to tell a cancel, which ends quietly,
    // from a real error.
    if (e.ErrorCode != kCancelled) velkor::ui::ShowErrorBox(QString::fromUtf8(e.what()), this);
  } catch (const std::exception& e) {
    velkor::ui::ShowErrorBox(QString::fromUtf8(e.what()), this);
  }
}

void TfmTables::ResetTables() {
  const int answer = velkor::ui::MessageBox(
      {this, ResText("Вы уверены, что хотите выполнить сброс настроек таблиц?"),
       ResText("Сброс настроек"), QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
       QMessageBox::Cancel});
  // Any answer other than Ok returns before the manager is called.
  if (answer != velkor::ui::mrOk) return;
  TButtonsOff off(*this);
  FManager.InitTables();
}

void TfmTables::ImportExport() {
  TButtonsOff off(*this);
  FManager.ClearFields();
  ImportExportDlg(this, FManager);
}

void ShowTablesDialog(TTableManager& Manager) {
  TfmTables form(nullptr, Manager);
  // The form has no Qt parent; its owner is the manager's window, set before the form is shown.
  velkor::ui::SetOwnerWindow(form, Manager.ParentWnd);
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
