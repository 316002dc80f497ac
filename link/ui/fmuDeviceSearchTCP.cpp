/*
 * Lists network devices as they are found and writes the chosen one into the driver. The
 * constructor starts the search, whose callback goes through SearchFound to AddRow on the dialog's
 * thread. AddRow appends to both FItems and ListView, so a row's index is also its record's index.
 * Enter, a double click and OK all end in Choose, which uses that index to pick the record.
 */
#include "link/ui/fmuDeviceSearchTCP.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/LangUtils.h"
#include "link/untVelkor.h"
#include "platform/ui/Forms.h"

namespace {

QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption) {
  auto* button = new QPushButton(ResText(Caption), Parent);
  button->setObjectName(Name);
  button->setFixedSize(75, 25);
  return button;
}

}  // namespace

TfmDeviceSearchTCP::TfmDeviceSearchTCP(QWidget* Parent, int APort, const std::string& AGroup)
    : TBaseForm(Parent) {
  setObjectName("fmDeviceSearchTCP");
  setWindowTitle(ResText("Поиск оборудования (TCP)"));
  setMinimumSize(455, 245);
  resize(455, 245);

  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  velkor::ui::MakeReportList(ListView,
                             {ResText("Зав.Номер"), ResText("IP адрес"), ResText("Порт")});
  ListView->header()->resizeSection(0, 120);
  ListView->header()->resizeSection(1, 160);
  ListView->installEventFilter(this);

  btnOK = Button(this, "btnOK", "ОК");
  // Stays disabled until ListViewChange sees a selected row.
  btnOK->setEnabled(false);
  btnCancel = Button(this, "btnCancel", "Отмена");

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(ListView, 1);
  layout->addLayout(buttons);

  using velkor::ui::OnEvent;
  OnEvent(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewChange(); });
  OnEvent(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });
  OnEvent(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  OnEvent(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  velkor::ui::SetDefaultButtons(*this, btnOK, btnCancel);
  ListView->setFocus();

  ListView->clear();
  FSearch = std::make_unique<TTCPDeviceSearch>(APort, AGroup);
  // The callback is set before Start, so no find can come without one, and after the widgets
  // exist, since AddRow uses them.
  FSearch->SetOnFound([this](const TTCPSearchRec& Rec) { SearchFound(Rec); });
  FSearch->Start();
}

TfmDeviceSearchTCP::~TfmDeviceSearchTCP() {
  // The callback holds this, so the search is stopped while the dialog's members and widgets are
  // still there.
  FSearch->Stop();
  FSearch.reset();
}

void TfmDeviceSearchTCP::SearchFound(const TTCPSearchRec& Rec) {
  // The rows change on the dialog's own thread, whichever thread pumps the
  // main-thread queue.
  if (QThread::currentThread() == thread()) {
    AddRow(Rec);
    return;
  }
  // Rec is captured by copy, because the caller's reference may be gone when the queued call runs.
  // With this as the context object, Qt drops the call if the dialog is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, Rec] { velkor::ui::RunHandler([&] { AddRow(Rec); }); }, Qt::QueuedConnection);
}

void TfmDeviceSearchTCP::AddRow(const TTCPSearchRec& Rec) {
  auto* item =
      new QTreeWidgetItem({QString::fromStdString(Rec.SN),
                           QString::fromStdString(DeviceAddress(Rec)), QString::number(Rec.port)});
  // The record goes in before its row, so a row that can be selected has its record. Sorting or
  // removing rows without doing the same to FItems would make Choose pick another device.
  FItems.push_back(Rec);
  ListView->addTopLevelItem(item);
}

void TfmDeviceSearchTCP::ListViewChange() {
  btnOK->setEnabled(ListView->topLevelItemCount() > 0 && !ListView->selectedItems().isEmpty());
}

void TfmDeviceSearchTCP::ListViewDblClick() {
  Choose();
}

void TfmDeviceSearchTCP::btnOKClick() {
  Choose();
}

void TfmDeviceSearchTCP::btnCancelClick() {
  FSearch->Stop();
  done(velkor::ui::mrCancel);
}

bool TfmDeviceSearchTCP::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ListView && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      velkor::ui::RunHandler([this] { Choose(); });
      // Consumes the key; passed on, Enter could also press the default button.
      return true;
    }
  }
  return TBaseForm::eventFilter(Watched, Event);
}

void TfmDeviceSearchTCP::Choose() {
  const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
  if (selected.isEmpty()) return;
  const int index = ListView->indexOfTopLevelItem(selected.front());
  if (index < 0 || index >= static_cast<int>(FItems.size())) return;
  // Without a driver the choice is written nowhere, but the dialog still closes with OK.
  if (FDriver) {
    TVelkorDriver driver{FDriver};
    // Written before the search stops and the dialog closes: an exception here leaves the dialog
    // open with its rows.
    WriteChosenDevice(driver, FItems[index]);
  }
  FSearch->Stop();
  done(velkor::ui::mrOk);
}

void ShowFindDlgTCP(uintptr_t ParentWindow, IDispatch* Driver, int APort,
                    const std::string& AGroup) {
  TfmDeviceSearchTCP form(nullptr, APort, AGroup);
  velkor::ui::SetOwnerWindow(form, ParentWindow);
  // The search is already running by now. That is early enough, since finds only add rows and the
  // driver is first used in Choose.
  form.SetDriver(Driver);
  velkor::ui::ShowModal(form);
}
