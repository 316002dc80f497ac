#include "settings/ui/fmuTables.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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
  resize(495, 273);
  setMinimumSize(495, 273);
  velkor::ui::SetDefaultButtons(*this, nullptr, btnClose);
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrCancel);
  velkor::ui::OnEvent(btnOpen, &QPushButton::clicked, this, [this] { OpenTable(); });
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
    item->setData(0, Qt::UserRole, t.Number());
  }
  if (ListView->topLevelItemCount() > 0) {
    ListView->setCurrentItem(ListView->topLevelItem(0));
    ListView->setFocus();
  }
}

void TfmTables::OpenTable() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (item == nullptr) return;
  TButtonsOff off(*this);
  try {
    TPrinterTable* table = FManager.Tables.ItemByNumber(item->data(0, Qt::UserRole).toInt());
    if (table == nullptr || !FManager.ReadTable(*table)) return;
    if (table->RowCount() == 1)
      ShowVTableDlg(this, FManager, *table);
    else
      ShowTableDlg(this, FManager, *table);
  } catch (const EDriverError& e) {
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
  velkor::ui::SetOwnerWindow(form, Manager.ParentWnd);
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
