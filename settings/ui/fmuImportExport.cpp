/*
 * Shows the manager's tables as a list with check boxes and runs reading, writing, opening and
 * saving on them. The manager holds the data and each table's Selected flag; the list is only a
 * view, rebuilt from it by UpdatePage. Ticks reach the manager through UpdateObject, which
 * reading, writing and saving call before they use the selection. Reading and opening end with
 * UpdatePage, because they can change what the list and the buttons should show.
 */
#include "settings/ui/fmuImportExport.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/LangUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/fmuWriteTableError.h"

namespace {

// Where this window's file dialogs open: the folder of the last file the
// user confirmed, for the life of the process.
QString gFolder;

// The status bar draws its message 6 pixels from its left edge and 12 from
// its right.
constexpr int kStatusMargins = 20;

QString NotLoadedText() {
  return ResText(
      "Данные таблиц не загружены. Вы можете прочитать их из устройства или загрузить из файла.");
}

QString LoadedText() {
  return ResText(
      "Данные таблиц загружены. Вы можете записать их в устройство или сохранить в файл.");
}

}  // namespace

// The manager is held by reference and must outlive the window. The list stays empty until
// UpdatePage is called.
TfmImportExport::TfmImportExport(QWidget* Parent, TTableManager& Manager)
    : TBaseForm(Parent), FManager(Manager) {
  setObjectName("fmImportExport");
  setWindowTitle(ResText("Импорт/экспорт таблиц"));
  auto* label = new QLabel(ResText("Выбор таблиц:"), this);
  label->setObjectName("lblTables");
  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setHeaderLabels({ResText("№"), ResText("Название")});
  ListView->setColumnWidth(0, 40);
  ListView->header()->setStretchLastSection(true);
  btnRead = FormButton(this, "btnRead", "Прочитать");
  btnWrite = FormButton(this, "btnWrite", "Записать");
  btnOpen = FormButton(this, "btnOpen", "Открыть");
  btnSave = FormButton(this, "btnSave", "Сохранить");
  btnSelectAll = FormButton(this, "btnSelectAll", "Выбрать");
  btnClearAll = FormButton(this, "btnClearAll", "Сбросить");
  btnClose = FormButton(this, "btnClose", "Закрыть");
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnRead, btnWrite, btnOpen, btnSave, btnSelectAll, btnClearAll})
    buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* left = new QVBoxLayout;
  left->addWidget(label);
  left->addWidget(ListView, 1);
  auto* body = new QHBoxLayout;
  body->addLayout(left, 1);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The body sits in a widget of its own to keep its layout's margins, while the outer layout has
  // none and lets the status bar reach the window's edges.
  auto* inner = new QWidget(this);
  inner->setLayout(body);
  layout->addWidget(inner, 1);
  layout->addWidget(StatusBar);
  // The longer status text stands whole at the window's least width.
  const QFontMetrics metrics = StatusBar->fontMetrics();
  const int status =
      std::max(metrics.horizontalAdvance(NotLoadedText()), metrics.horizontalAdvance(LoadedText()));
  // With a longer text of 450 pixels the sum is 470 and the width stays 495; with 520 it becomes
  // 540.
  const int least = std::max(495, status + kStatusMargins);
  resize(least, 321);
  setMinimumSize(least, 321);
  velkor::ui::SetDefaultButtons(*this, nullptr, btnClose);
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrCancel);
  velkor::ui::OnEvent(btnSelectAll, &QPushButton::clicked, this, [this] { SetAllChecked(true); });
  velkor::ui::OnEvent(btnClearAll, &QPushButton::clicked, this, [this] { SetAllChecked(false); });
  velkor::ui::OnEvent(btnRead, &QPushButton::clicked, this, [this] { Read(); });
  velkor::ui::OnEvent(btnWrite, &QPushButton::clicked, this, [this] { Write(); });
  velkor::ui::OnEvent(btnOpen, &QPushButton::clicked, this, [this] { Open(); });
  velkor::ui::OnEvent(btnSave, &QPushButton::clicked, this, [this] { Save(); });
}

void TfmImportExport::UpdatePage() {
  // Without loaded data there is nothing to write or save, so those two buttons are off; reading
  // and opening stay available.
  const bool empty = FManager.IsEmpty();
  btnWrite->setEnabled(!empty);
  btnSave->setEnabled(!empty);
  StatusBar->showMessage(empty ? NotLoadedText() : LoadedText());
  ListView->clear();
  for (int i = 0; i < FManager.Tables.Count(); ++i) {
    const TPrinterTable& t = FManager.Tables.Items(i);
    auto* item = new QTreeWidgetItem(
        ListView, {QString::number(t.Number()), QString::fromStdString(t.Name())});
    // The table's number is the key by which UpdateObject finds the table again, so a row's
    // position does not matter.
    item->setData(0, Qt::UserRole, t.Number());
    item->setCheckState(0, t.Selected ? Qt::Checked : Qt::Unchecked);
  }
  // The number shares its column with the check box: the column takes
  // both, the widest number's too, never less than it was designed.
  ListView->resizeColumnToContents(0);
  // Contents 31 pixels wide give a column of 40, and 52 give 52.
  ListView->setColumnWidth(0, std::max(40, ListView->columnWidth(0)));
}

void TfmImportExport::UpdateObject() {
  for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListView->topLevelItem(i);
    // A row whose table the manager no longer has is passed over.
    if (TPrinterTable* t = FManager.Tables.ItemByNumber(item->data(0, Qt::UserRole).toInt()))
      t->Selected = item->checkState(0) == Qt::Checked;
  }
}

// Changes the list only; the tables' flags follow at the next UpdateObject.
void TfmImportExport::SetAllChecked(bool Checked) {
  for (int i = 0; i < ListView->topLevelItemCount(); ++i)
    ListView->topLevelItem(i)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

void TfmImportExport::Read() {
  TButtonsOff off(*this);
  // The ticks must go to the manager first: it reads by the Selected flags, and UpdatePage then
  // rebuilds the rows from those flags, so ticks not copied would be lost.
  UpdateObject();
  FManager.ReadSelected();
  UpdatePage();
}

void TfmImportExport::Write() {
  TButtonsOff off(*this);
  UpdateObject();
  // False ends the operation with no message from this window. True does not yet mean that
  // everything was written: the entries of TableReport decide between the success message and the
  // error window.
  if (!FManager.WriteSelected()) return;
  if (FManager.TableReport.Count() == 0) {
    velkor::ui::MessageBox({this, ResText("Данные в таблицы были успешно загружены"),
                            ResText("Информация"), QMessageBox::Information, QMessageBox::Ok});
  } else {
    ShowWriteTableErrorDlg(this, FManager.TableReport);
  }
}

void TfmImportExport::Save() {
  TButtonsOff off(*this);
  velkor::ui::TFileDialogRequest request{this,
                                         "SaveDialog",
                                         true,
                                         QString::fromStdString(FManager.FileFilter()),
                                         1,
                                         gFolder,
                                         QString::fromStdString(FManager.FileName)};
  // A cancelled dialog changes nothing: the remembered folder and the ticks in the manager stay as
  // they were.
  if (!velkor::ui::RunFileDialog(request)) return;
  gFolder = QFileInfo(request.FileName).absolutePath();
  UpdateObject();
  // The dialog counts its filters from 1 and the manager from 0, so the first filter gives 0.
  const int index = request.FilterIndex - 1;
  std::string name = request.FileName.toStdString();
  const QString extension = QString::fromStdString(FManager.GetExtension(index));
  const QString suffix = QFileInfo(request.FileName).fileName();
  // Only the part from the last dot of the file's own name is compared, so a dot in a folder's
  // name does not count. If the filter's extension were ".abc", "tables" would become "tables.abc"
  // and "tables.txt" would become "tables.txt.abc", while "tables.ABC" would stay.
  const qsizetype dot = suffix.lastIndexOf('.');
  if (dot < 0 || suffix.mid(dot).compare(extension, Qt::CaseInsensitive) != 0)
    name += extension.toStdString();
  FManager.SaveToFile(name, index);
}

void TfmImportExport::Open() {
  TButtonsOff off(*this);
  velkor::ui::TFileDialogRequest request{this,
                                         "OpenDialog",
                                         false,
                                         QString::fromStdString(FManager.FileFilter()),
                                         1,
                                         gFolder,
                                         QString::fromStdString(FManager.FileName)};
  if (!velkor::ui::RunFileDialog(request)) return;
  gFolder = QFileInfo(request.FileName).absolutePath();
  FManager.LoadFromFile(request.FileName.toStdString(), request.FilterIndex - 1);
  // The ticks were not copied to the manager before loading, so the rebuilt list shows the
  // selection the manager holds after it.
  UpdatePage();
}

void ImportExportDlg(QWidget* Owner, TTableManager& Manager) {
  TfmImportExport form(Owner, Manager);
  // Fills the list before the window is shown, as the constructor does not.
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
