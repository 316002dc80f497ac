/*
 * Runs the serial search dialog, from listing the ports to writing the taken device back.
 * ShowFindDlg fills the list, reads the driver's values into fields, runs the dialog and writes
 * the fields back. A start copies the ticks to the ports and starts FSearch; the 50 ms Timer then
 * copies the ports' state into the lines until the search has completed. The port threads share
 * the ports with the dialog, so they are read and changed here under the ports' lock. Taking a
 * line copies its port's values into the fields, and that is how a find reaches the driver.
 */
#include "link/ui/fmuDeviceSearch.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "link/ui/SearchList.h"
#include "link/ui/fmuSearchSettings.h"
#include "link/untVelkor.h"
#include "platform/ui/Forms.h"

namespace {

// Column 0 also carries the tick and, under Qt::UserRole, the ID that ties a line to its port.
enum { colPort, colBaudRate, colText };

// The connection type whose ports answer at one rate only.
constexpr int32_t kNoBaudrateConnectionType = 7;

QPushButton* SearchButton(QWidget* Parent, const char* Name, const char* Caption) {
  QPushButton* button = FormButton(Parent, Name, Caption);
  // At least the usual width; a longer caption widens its button.
  button->setMinimumWidth(75);
  button->setFixedHeight(25);
  return button;
}

// The port item's ID a line carries; 0 for line 0.
int32_t LineID(const QTreeWidgetItem* Line) {
  // The "Все" line gets no such data, and an invalid QVariant converts to 0.
  return Line->data(colPort, Qt::UserRole).toInt();
}

// The search settings of the driver changed for the dialog's own object
// while a search starts, and given back on every way out.
class TStartSettings {
 public:
  // The old values are read in the initialisers, before the body overwrites them. ADriver is kept
  // by reference and has to outlive this object.
  explicit TStartSettings(TVelkorDriver& ADriver)
      : FDriver(ADriver),
        FSuspended(ADriver.Get("OFDExchangeSuspended").AsBool()),
        FMaxENQSendCount(ADriver.Get("MaxENQSendCount").AsInteger()) {
    FDriver.Set("OFDExchangeSuspended", OleVariant(true));
    FDriver.Set("MaxENQSendCount", OleVariant(int32_t{1}));
  }
  ~TStartSettings() {
    // A destructor is noexcept by default, so an exception that got out of here would end the
    // process.
    velkor::ui::RunHandler([this] {
      FDriver.Set("MaxENQSendCount", OleVariant(FMaxENQSendCount));
      FDriver.Set("OFDExchangeSuspended", OleVariant(FSuspended));
    });
  }
  // A copy would write the old values back a second time, at the end of its own life.
  TStartSettings(const TStartSettings&) = delete;
  TStartSettings& operator=(const TStartSettings&) = delete;

 private:
  TVelkorDriver& FDriver;
  bool FSuspended;
  int32_t FMaxENQSendCount;
};

}  // namespace

TfmDeviceSearch::TfmDeviceSearch(QWidget* Parent)
    : TBaseForm(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint),
      FSearch(std::make_unique<TDeviceSearch>(false, false)) {
  setObjectName("fmDeviceSearch");
  setWindowTitle(ResText("Поиск оборудования"));
  setMinimumSize(455, 245);
  resize(455, 245);

  ListView =
      NewSearchList(this, {ResText("Порт"), ResText("Скорость"), ResText("Название")}, {80, 80});
  ListView->headerItem()->setTextAlignment(colBaudRate, Qt::AlignCenter);
  ListView->installEventFilter(this);

  btnSearchSettings = SearchButton(this, "btnSearchSettings", "Настройка");
  btnStart = SearchButton(this, "btnStart", "Начать");
  btnStop = SearchButton(this, "btnStop", "Остановить");
  btnStop->setEnabled(false);
  btnOK = SearchButton(this, "btnOK", "OK");
  btnOK->setEnabled(false);
  btnClose = SearchButton(this, "btnClose", "Отмена");

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnSearchSettings);
  buttons->addStretch();
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(ListView, 1);
  layout->addLayout(buttons);

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(50);

  using velkor::ui::OnEvent;
  // itemChanged also fires for new texts and for ticks set by code; ListViewItemChanged sorts
  // those out.
  QObject::connect(ListView, &QTreeWidget::itemChanged, this,
                   [this](QTreeWidgetItem* Item, int Column) {
                     velkor::ui::RunHandler([&] { ListViewItemChanged(Item, Column); });
                   });
  OnEvent(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });
  OnEvent(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  OnEvent(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  OnEvent(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  OnEvent(btnSearchSettings, &QPushButton::clicked, this, [this] { btnSearchSettingsClick(); });
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  velkor::ui::SetDefaultButtons(*this, nullptr, btnClose);
  // Ticks are delivered by an event loop, so none arrives inside this constructor.
  Timer->start();
}

TfmDeviceSearch::~TfmDeviceSearch() {
  // The timer stops before FSearch goes, since a tick would call into it through UpdateStatus.
  Timer->stop();
  // Waits for every port's thread.
  FSearch.reset();
}

void TfmDeviceSearch::CreateListItems() {
  TSearchPorts& ports = FSearch->GetPorts();
  TCriticalSection::Guard guard(ports.GetLock());
  // While FUpdate is set, the handlers for changed items and double clicks ignore what the list
  // reports.
  FUpdate = true;
  ListView->setUpdatesEnabled(false);
  ListView->clear();
  auto* all = new QTreeWidgetItem({ResText("Все")});
  all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  all->setCheckState(colPort, Qt::Checked);
  ListView->addTopLevelItem(all);
  for (int i = 0; i < ports.GetCount(); ++i) {
    TSearchPort* port = ports.GetItem(i);
    port->SetConnectionType(FConnectionType);
    // Type 7 marks the port as having no rate to choose; type 0, for instance, leaves that off.
    port->SetNoBaudrate(FConnectionType == kNoBaudrateConnectionType);
    auto* line = new QTreeWidgetItem({QString::fromStdString(port->GetPortName()),
                                      QString::fromStdString(port->GetBaudRateText()),
                                      QString::fromStdString(port->GetText())});
    line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    line->setCheckState(colPort, Qt::Checked);
    line->setTextAlignment(colBaudRate, Qt::AlignCenter);
    // Later look-ups go by this ID and not by the row. SelectDevice reads 0 as "no port", so a
    // port needs a nonzero ID to be taken.
    line->setData(colPort, Qt::UserRole, port->GetID());
    ListView->addTopLevelItem(line);
  }
  ListView->setUpdatesEnabled(true);
  FUpdate = false;
}

// Fills the three fields that UpdateObject writes. Without a taken device they still hold these
// values, so the write back changes nothing.
void TfmDeviceSearch::UpdatePage() {
  TVelkorDriver driver{FDriver};
  FBaudRate = driver.Get("BaudRate").AsInteger();
  FPortNumber = driver.Get("ComNumber").AsInteger();
  FDefSysPassword = driver.Get("SysAdminPassword").AsInteger();
}

void TfmDeviceSearch::UpdateObject() {
  TVelkorDriver driver{FDriver};
  driver.Set("BaudRate", OleVariant(FBaudRate));
  driver.Set("ComNumber", OleVariant(FPortNumber));
  driver.Set("SysAdminPassword", OleVariant(FDefSysPassword));
}

void TfmDeviceSearch::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; they must not start another search.
  if (Event->spontaneous()) return;
  velkor::ui::RunHandler([this] {
    TVelkorDriver driver{FDriver};
    // UpdateStatus writes FSaveTimeout to the driver when it finds the search completed. Reading
    // it here keeps a tick before the first start from writing the initial 0.
    FSaveTimeout = driver.Get("Timeout").AsInteger();
    if (driver.Get("AutoStartSearch").AsBool()) btnStartClick();
  });
}

void TfmDeviceSearch::done(int Result) {
  FSearch->Stop();
  TBaseForm::done(Result);
}

void TfmDeviceSearch::SelectPorts() {
  TSearchPorts& ports = FSearch->GetPorts();
  TCriticalSection::Guard guard(ports.GetLock());
  for (int i = 1; i < ListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* line = ListView->topLevelItem(i);
    if (TSearchPort* port = ports.ItemByID(LineID(line)))
      port->SetSelected(line->checkState(colPort) == Qt::Checked);
  }
}

void TfmDeviceSearch::SelectAll(bool Value) {
  // setCheckState raises itemChanged for a line whose tick changes; FUpdate lets the handler drop
  // these at once.
  FUpdate = true;
  for (int i = 1; i < ListView->topLevelItemCount(); ++i)
    ListView->topLevelItem(i)->setCheckState(colPort, Value ? Qt::Checked : Qt::Unchecked);
  FUpdate = false;
}

void TfmDeviceSearch::ListViewItemChanged(QTreeWidgetItem* Item, int Column) {
  // Only the tick of "Все" passes. The reverse does not happen: unticking one port leaves "Все"
  // ticked.
  if (FUpdate || Column != colPort || ListView->indexOfTopLevelItem(Item) != 0) return;
  SelectAll(Item->checkState(colPort) == Qt::Checked);
}

void TfmDeviceSearch::btnStartClick() {
  TVelkorDriver driver{FDriver};
  // Holds the changed settings until this method returns, by normal exit or exception, not until
  // the search ends. It is declared after driver, so it is destroyed first and can still write
  // through it.
  TStartSettings settings(driver);
  FSearch->Stop();
  // The ticks are copied after the former search is told to stop and before the new one starts;
  // ticks changed later count for the next start.
  SelectPorts();
  // Lets UpdateListItems select the first find of this run, even if an earlier run had found one.
  FDeviceFound = false;
  btnStart->setEnabled(false);
  btnOK->setEnabled(false);
  btnSearchSettings->setEnabled(false);
  btnStop->setEnabled(true);
  // Kept for UpdateStatus, which puts it back into the driver once the search has completed.
  FSaveTimeout = driver.Get("Timeout").AsInteger();
  FSearch->Start();
  if (btnStop->isVisible()) btnStop->setFocus();
  // Shows the ports' state right after the start, without waiting 50 ms for the first tick.
  UpdateListItems();
  Timer->start();
}

void TfmDeviceSearch::TimerTimer() {
  try {
    UpdateStatus();
  } catch (...) {
    // A lasting failure would otherwise be raised again every 50 ms.
    Timer->stop();
    throw;
  }
}

void TfmDeviceSearch::UpdateStatus() {
  // Turns the buttons back and ends the polling when the search is over. The lines are updated
  // below in either case, so the last results still show although the timer has stopped.
  if (FSearch->Completed()) {
    btnStop->setEnabled(false);
    btnStart->setEnabled(true);
    btnSearchSettings->setEnabled(true);
    if (btnStart->isVisible()) btnStart->setFocus();
    Timer->stop();
    TVelkorDriver driver{FDriver};
    driver.Set("Timeout", OleVariant(FSaveTimeout));
  }
  UpdateListItems();
}

void TfmDeviceSearch::UpdateListItems() {
  bool found = false;
  {
    TSearchPorts& ports = FSearch->GetPorts();
    TCriticalSection::Guard guard(ports.GetLock());
    for (int i = 1; i < ListView->topLevelItemCount(); ++i) {
      QTreeWidgetItem* line = ListView->topLevelItem(i);
      TSearchPort* port = ports.ItemByID(LineID(line));
      // A line whose port is no longer known keeps its last texts.
      if (port == nullptr) continue;
      const QString baudRate = QString::fromStdString(port->GetBaudRateText());
      // The comparison ignores case, so a text that differs only in case is not set again. A new
      // text raises itemChanged for column 1 or 2, which the handler drops by its column.
      if (line->text(colBaudRate).compare(baudRate, Qt::CaseInsensitive) != 0)
        line->setText(colBaudRate, baudRate);
      const QString text = QString::fromStdString(port->GetText());
      if (line->text(colText).compare(text, Qt::CaseInsensitive) != 0) line->setText(colText, text);
      // The first find of a run takes the selection, the upper line winning when two are seen in
      // one pass. Later finds only change their texts, so a selection the user has made since
      // stays.
      if (port->GetDeviceFound() && !FDeviceFound) {
        FDeviceFound = true;
        found = true;
        ListView->setCurrentItem(line);
        btnOK->setEnabled(true);
        if (ListView->isVisible()) ListView->setFocus();
      }
    }
  }
  // The find shows at once; outside the lock the port threads write under.
  if (found) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfmDeviceSearch::SelectDevice() {
  const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
  if (selected.isEmpty()) return;
  const int32_t id = LineID(selected.front());
  if (id == 0) return;
  // The values are copied under the lock, but stopping and closing wait until it is released,
  // because the port threads need the same lock to write.
  bool taken = false;
  {
    TSearchPorts& ports = FSearch->GetPorts();
    TCriticalSection::Guard guard(ports.GetLock());
    TSearchPort* port = ports.ItemByID(id);
    if (port != nullptr && port->GetDeviceFound()) {
      FBaudRate = port->GetBaudRate();
      FPortNumber = port->GetPortNumber();
      FDefSysPassword = port->GetDefSysPassword();
      taken = true;
    }
  }
  if (!taken) return;
  Stop();
  done(velkor::ui::mrOk);
}

void TfmDeviceSearch::Stop() {
  btnStop->setEnabled(false);
  FSearch->Stop();
}

void TfmDeviceSearch::btnStopClick() {
  Stop();
  // If the search has not completed yet, this only refreshes the lines, and a later tick turns the
  // buttons back.
  UpdateStatus();
}

void TfmDeviceSearch::btnOKClick() {
  SelectDevice();
  // SelectDevice has closed the dialog if it took a device. Otherwise the dialog still closes with
  // OK, and the fields keep what UpdatePage read.
  if (!isVisible()) return;
  FSearch->Stop();
  done(velkor::ui::mrOk);
}

void TfmDeviceSearch::btnCloseClick() {
  FSearch->Stop();
  done(velkor::ui::mrCancel);
}

void TfmDeviceSearch::btnSearchSettingsClick() {
  ShowSearchSettingsDlg(static_cast<uintptr_t>(window()->winId()), FDriver.Get());
}

void TfmDeviceSearch::ListViewDblClick() {
  const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
  if (FUpdate || selected.isEmpty() || ListView->indexOfTopLevelItem(selected.front()) == 0) return;
  SelectDevice();
}

bool TfmDeviceSearch::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ListView && IsEnterKey(Event)) {
    velkor::ui::RunHandler([this] { SelectDevice(); });
    // Consumes the key, so neither the list nor the dialog handles Enter as well.
    return true;
  }
  return TBaseForm::eventFilter(Watched, Event);
}

// The order matters: CreateListItems hands the connection type to each port, and UpdatePage needs
// the driver. UpdateObject runs after a cancel too, writing back the values read before.
void ShowFindDlg(uintptr_t ParentWnd, IDispatch* Driver, int32_t ConnectionType) {
  if (Driver == nullptr) return;
  TfmDeviceSearch form;
  form.SetConnectionType(ConnectionType);
  form.CreateListItems();
  velkor::ui::SetOwnerWindow(form, ParentWnd);
  form.SetDriver(Driver);
  form.UpdatePage();
  velkor::ui::ShowModal(form);
  form.UpdateObject();
}
