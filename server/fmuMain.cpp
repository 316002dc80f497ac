/*
 * Builds and runs the sharing server's settings window and its tray icon: one tab edits the server
 * settings, two others list the shared ports and the connected clients. Settings travel from
 * ServerSettings to the controls in SettingsToForm and back in ApplySettings, which also restarts
 * the TCP side and stores them. The lists follow change notices that may arise on other threads; a
 * notice carries only an id and is queued to the window's thread, where the object is looked up
 * again under its list's lock. Rows carry the same id, so neither rows nor queued calls keep a
 * pointer to a port or client.
 */
#include "server/fmuMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeWidget>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/VersionInfo.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "server/ServerSettings.h"
#include "settings/ui/fmuAbout_Korvath.h"

using velkor::ui::OnEvent;

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A caption in the user's language.
QLabel* Label(QWidget* Parent, const char* Name, const char* Caption, int X, int Y) {
  auto* l = new QLabel(ResText(Caption), Parent);
  l->setObjectName(Name);
  l->move(X, Y);
  l->adjustSize();
  return l;
}

QCheckBox* Check(QWidget* Parent, const char* Name, const char* Caption, int X, int Y) {
  auto* c = new QCheckBox(ResText(Caption), Parent);
  c->setObjectName(Name);
  c->setGeometry(X, Y, 380, 17);
  return c;
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, int X, int Y,
                    int W = 75) {
  auto* b = new QPushButton(ResText(Caption), Parent);
  b->setObjectName(Name);
  b->setGeometry(X, Y, W, 25);
  return b;
}

// A flat table made from a tree widget: no expanders, no editing, and at most one whole row
// selected. The handlers rely on that when they take the first selected item as the selection.
QTreeWidget* ListView(QWidget* Parent, const char* Name, const QStringList& Columns) {
  auto* v = new QTreeWidget(Parent);
  v->setObjectName(Name);
  v->setRootIsDecorated(false);
  v->setItemsExpandable(false);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setHeaderLabels(Columns);
  v->header()->setSectionsMovable(false);
  return v;
}

// Takes surrounding spaces but no other stray text: " 211 " gives 211, while "21a" and an empty
// field raise EConvertError with the text in the message.
int32_t StrToInt(const QString& Text) {
  bool ok = false;
  const int value = Text.trimmed().toInt(&ok);
  if (!ok) throw EConvertError("'" + Text.toStdString() + "' is not a valid integer value");
  return value;
}

}  // namespace

std::string VelhostVersionLine() {
  return ModuleVersion().ToString() + " (" + BitVersionStr() + ")";
}

// The order matters: controls and handlers first, then the stored settings, then the change
// notices, and the servers last. The controls are built in headless mode too, because
// ApplySettings reads its values from them; only the tray icon is left out then.
TfmMain::TfmMain(const std::vector<std::string>& Args, bool Headless,
                 const std::string& LocalEndpoint) {
  setObjectName("fmMain");
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(447, 302);
  // Centred once sized: the size is fixed from here on.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->setGeometry(8, 8, 431, 254);

  // Pages are made without a parent; addTab hands them to the tab widget, which then owns them.
  tsCommon = new QWidget();
  tsCommon->setObjectName("tsCommon");
  PageControl->addTab(tsCommon, ResText("Параметры"));
  Label(tsCommon, "lblConnection", "Подключение", 8, 8);
  chbTCPEnabled = Check(tsCommon, "chbTCPEnabled", "Использовать TCP", 16, 30);
  lblTCPPort = Label(tsCommon, "lblTCPPort", "Порт TCP:", 16, 58);
  edtTCPPort = new QLineEdit(tsCommon);
  edtTCPPort->setObjectName("edtTCPPort");
  edtTCPPort->setGeometry(262, 54, 70, 21);
  Label(tsCommon, "lblComPort", "COM порт", 8, 92);
  lblTimeout = Label(tsCommon, "lblTimeout", "Таймаут блокировки COM порта, c:", 16, 118);
  udTimeout = new QSpinBox(tsCommon);
  udTimeout->setObjectName("udTimeout");
  // The field counts seconds, while ServerSettings.CloseTimeout holds milliseconds; SettingsToForm
  // and ApplySettings convert between them.
  udTimeout->setRange(0, kMaxCloseTimeoutSec);
  udTimeout->setGeometry(262, 114, 70, 21);
  // The spin box's own inner line edit, owned by the spin box. It is looked up so that typing can
  // be watched and limited to five characters.
  edtTimeout = udTimeout->findChild<QLineEdit*>();
  edtTimeout->setObjectName("edtTimeout");
  edtTimeout->setMaxLength(5);
  chbAutoUnlock = Check(tsCommon, "chbAutoUnlock", "Разблокировать порт при таймауте", 16, 146);
  chbAutoCancel = Check(tsCommon, "chbAutoCancel", "Отменить чек при таймауте", 16, 170);

  tsPorts = new QWidget();
  tsPorts->setObjectName("tsPorts");
  PageControl->addTab(tsPorts, ResText("Порты"));
  lvPorts = ListView(tsPorts, "lvPorts",
                     {ResText("Порт"), ResText("Состояние"), ResText("Компьютер"), "PID", ResText("Приложение")});
  lvPorts->setGeometry(8, 8, 411, 173);
  for (int i = 0, widths[] = {60, 70, 100, 60}; i < 4; ++i)
    lvPorts->header()->resizeSection(i, widths[i]);
  btnUnlockPort = Button(tsPorts, "btnUnlockPort", "Разблокировать порт", 8, 190, 140);
  btnUnlockPort->setEnabled(false);

  tsClients = new QWidget();
  tsClients->setObjectName("tsClients");
  PageControl->addTab(tsClients, ResText("Клиенты"));
  lvClients = ListView(tsClients, "lvClients",
                       {QString::fromUtf8("№"), ResText("Компьютер"), "PID", ResText("Приложение")});
  lvClients->setGeometry(8, 8, 411, 173);
  for (int i = 0, widths[] = {40, 130, 70}; i < 3; ++i)
    lvClients->header()->resizeSection(i, widths[i]);
  Label(tsClients, "lblClientCount", "Количество клиентов:", 8, 194);
  edtClientCount = new QLineEdit(tsClients);
  edtClientCount->setObjectName("edtClientCount");
  edtClientCount->setReadOnly(true);
  edtClientCount->setGeometry(150, 190, 60, 21);

  btnOK = Button(this, "btnOK", "OK", 200, 270);
  btnCancel = Button(this, "btnCancel", "Отмена", 282, 270);
  btnApply = Button(this, "btnApply", "Применить", 364, 270);
  btnApply->setEnabled(false);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  miClose = PopupMenu->addAction(ResText("&Закрыть"));
  miClose->setObjectName("miClose");
  PopupMenu->addSeparator();
  miProperties = PopupMenu->addAction(ResText("&Свойства"));
  miProperties->setObjectName("miProperties");
  // Properties is the default entry because activating the tray icon does the same thing.
  PopupMenu->setDefaultAction(miProperties);
  miAbout = PopupMenu->addAction(ResText("О программе..."));
  miAbout->setObjectName("miAbout");

  OnEvent(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  OnEvent(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  OnEvent(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  OnEvent(miClose, &QAction::triggered, this, [this] { miCloseClick(); });
  OnEvent(miProperties, &QAction::triggered, this, [this] { miPropertiesClick(); });
  OnEvent(miAbout, &QAction::triggered, this, [this] { miAboutClick(); });
  // Watched beside valueChanged, since an edit such as clearing the field changes the text but not
  // yet the value.
  OnEvent(edtTimeout, &QLineEdit::textChanged, this, [this] { ModifiedClick(); });
  OnEvent(udTimeout, &QSpinBox::valueChanged, this, [this] { btnApply->setEnabled(true); });
  OnEvent(edtTCPPort, &QLineEdit::textChanged, this, [this] { ModifiedClick(); });
  OnEvent(chbAutoUnlock, &QCheckBox::toggled, this, [this] { ModifiedClick(); });
  OnEvent(chbAutoCancel, &QCheckBox::toggled, this, [this] { ModifiedClick(); });
  OnEvent(chbTCPEnabled, &QCheckBox::toggled, this, [this] { chbTCPEnabledClick(); });
  OnEvent(lvPorts, &QTreeWidget::itemSelectionChanged, this, [this] { lvPortsChange(); });
  OnEvent(btnUnlockPort, &QPushButton::clicked, this, [this] { btnUnlockPortClick(); });
  // No box has been toggled yet, so the handlers are run by hand once to grey out what depends on
  // the unticked boxes. Both of them also turn Apply on, hence the line that turns it off again
  // after them.
  chbTCPEnabledClick();
  ModifiedClick();
  btnApply->setEnabled(false);
  FormCreate();

  FServer = std::make_unique<TTCPServer>();
  // The loaded settings must reach the controls before ApplySettings runs below, because it copies
  // the controls back into ServerSettings: a control still at its initial state would overwrite
  // the loaded value.
  LoadServerSettings(ServerSettings, Args);
  SettingsToForm();
  FPortsLink.Ports().UpdateTimers();
  if (!Headless) {
    FTrayIcon = new QSystemTrayIcon(this);
    FTrayIcon->setObjectName("RxTrayIcon");
    FTrayIcon->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    FTrayIcon->setToolTip(ResText(kVelhostDescription));
    FTrayIcon->setContextMenu(PopupMenu);
    QObject::connect(
        FTrayIcon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason Reason) {
          if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
            velkor::ui::RunHandler([this] { ShowSettings(); });
        });
    FTrayIcon->show();
  }
  // The notices may come from any thread: they only post to the window.
  FPortsLink.Ports().SetOnChange([this](TPrinterPort* Port, TChangeType Type) {
    // Only the id goes into the queued call: the port may be gone by the time it runs, and
    // WMPortChanged then simply fails to find it. With the window as the call's context, Qt drops
    // calls still queued when the window is destroyed.
    const int32_t id = Port->ID();
    QMetaObject::invokeMethod(
        this, [this, id, Type] { WMPortChanged(id, Type); }, Qt::QueuedConnection);
  });
  FClientsLink.Clients().SetOnChange([this](TVelhost* Client, TChangeType Type) {
    const int32_t id = Client->ID();
    // The row's number is the client's place when it joined.
    const int index = Type == ctInsert ? FClientsLink.Clients().IndexOf(Client) : -1;
    QMetaObject::invokeMethod(
        this,
        [this, id, Type, index] {
          // Recorded in the queued call and not in the notice itself, so the map is touched on the
          // window's thread and needs no lock. It must come before WMClientChanged, whose new row
          // reads it.
          if (Type == ctInsert) FJoined[id] = index;
          WMClientChanged(id, Type);
        },
        Qt::QueuedConnection);
  });
  // A failure to start the servers ends the construction, and the destructor does not run for a
  // half-built object. The handlers hold this window's address, so they have to be taken off here
  // before the exception goes on to RunVelhost, which reports it and returns status 1.
  try {
    if (!LocalEndpoint.empty()) {
      FLocalServer = MakeRemoteServer(MakeServerOptions(ServerSettings, 0, LocalEndpoint));
      FLocalServer->Start();
    }
    ApplySettings();
  } catch (...) {
    FPortsLink.Ports().SetOnChange(nullptr);
    FClientsLink.Clients().SetOnChange(nullptr);
    throw;
  }
}

// The handlers go first, so that clients and ports dropped while the servers stop do not send
// notices to a window being destroyed.
TfmMain::~TfmMain() {
  FPortsLink.Ports().SetOnChange(nullptr);
  FClientsLink.Clients().SetOnChange(nullptr);
  FServer.reset();
  StopAtExit(FLocalServer);
}

void TfmMain::FormCreate() {
  setWindowTitle(Q(VendorName()) + ": " + ResText(kVelhostDescription) + " " +
                 Q(ModuleVersion().ToString()) + " (" + Q(BitVersionStr()) + ")");
}

// When ApplySettings throws, for example on a port field that holds "abc", hide is not reached and
// the window stays open for a correction.
void TfmMain::btnOKClick() {
  ApplySettings();
  hide();
}

// Edits are not undone here; they stay in the hidden controls until ShowSettings reloads them from
// ServerSettings.
void TfmMain::btnCancelClick() {
  hide();
}

void TfmMain::btnApplyClick() {
  ApplySettings();
}

// Goes through closeEvent, so the question about connected clients is asked here too.
void TfmMain::miCloseClick() {
  close();
}

void TfmMain::miPropertiesClick() {
  ShowSettings();
}

void TfmMain::miAboutClick() {
  ShowAboutBox_Korvath(winId(), kVelhostTitle, {"Версия: " + VelhostVersionLine()});
}

// Cancelling a receipt is offered only together with the automatic unlock. Greying the box out
// keeps its tick, and ApplySettings stores that tick as it is.
void TfmMain::ModifiedClick() {
  btnApply->setEnabled(true);
  chbAutoCancel->setEnabled(chbAutoUnlock->isChecked());
}

void TfmMain::chbTCPEnabledClick() {
  btnApply->setEnabled(true);
  const bool on = chbTCPEnabled->isChecked();
  edtTCPPort->setEnabled(on);
  lblTCPPort->setEnabled(on);
  // The field's background follows its state: the normal edit colour when TCP is on, the button
  // colour when it is off.
  QPalette p = edtTCPPort->palette();
  p.setColor(QPalette::Base,
             on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
  edtTCPPort->setPalette(p);
}

void TfmMain::lvPortsChange() {
  UpdateUnlockButton();
}

void TfmMain::btnUnlockPortClick() {
  const auto selected = lvPorts->selectedItems();
  if (selected.isEmpty()) return;
  // The row may outlive its port, so the id is resolved under the lock, and the lock is held until
  // the port has been used.
  const int32_t id = selected.first()->data(0, Qt::UserRole).toInt();
  TPrinterPorts& ports = FPortsLink.Ports();
  ports.Lock();
  if (TPrinterPort* port = ports.ItemByID(id)) port->UnlockPort(0);
  ports.Unlock();
}

// Asks only while automation objects are alive, and any answer but Yes keeps the program running.
// The explicit quit is needed because RunVelhost turns off quitting on the last closed window.
void TfmMain::closeEvent(QCloseEvent* Event) {
  if (VelhostObjectCount() > 0) {
    velkor::ui::TMessageRequest r;
    r.Parent = this;
    r.Text = ResText("К серверу подключены клиенты. Закрыть программу?");
    r.Caption = QString::fromUtf8(kVelhostTitle);
    r.Icon = QMessageBox::Warning;
    r.Buttons = QMessageBox::Yes | QMessageBox::No;
    if (velkor::ui::MessageBox(r) != velkor::ui::mrYes) {
      Event->ignore();
      return;
    }
  }
  Event->accept();
  QCoreApplication::quit();
}

// Minimising hides the window altogether; ShowSettings brings it back, and its showNormal clears
// the minimised state.
void TfmMain::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::WindowStateChange && isMinimized()) hide();
  QWidget::changeEvent(Event);
}

QTreeWidgetItem* TfmMain::RowByID(QTreeWidget* List, int32_t ID) {
  for (int i = 0; i < List->topLevelItemCount(); ++i)
    if (List->topLevelItem(i)->data(0, Qt::UserRole).toInt() == ID) return List->topLevelItem(i);
  return nullptr;
}

// Call it with the port list locked, as both callers do. The holder's columns are blanked for a
// free port, so that a previous holder's details do not linger in the row.
void TfmMain::PaintPortItem(QTreeWidgetItem& Item, TPrinterPort& Port) {
  const bool locked = Port.Locked();
  Item.setText(1, ResText(locked ? "занят" : "свободен"));
  Item.setText(2, locked ? Q(Port.CompName()) : QString());
  Item.setText(3, locked ? QString::number(Port.AppPID()) : QString());
  Item.setText(4, locked ? Q(Port.AppName()) : QString());
}

void TfmMain::AddPortRow(TPrinterPort& Port) {
  auto* item = new QTreeWidgetItem({QString("COM %1").arg(Port.PortNumber())});
  item->setData(0, Qt::UserRole, Port.ID());
  PaintPortItem(*item, Port);
  lvPorts->addTopLevelItem(item);
}

// The number shown is the client's place when it joined, plus one. A client that joined at index 2
// is shown as 3 and keeps that number when the list is refilled after an earlier client has left.
// The current place is used only when no join is on record, as for a client that connected before
// the window subscribed to the notices.
void TfmMain::AddClientRow(TVelhost& Client) {
  const auto joined = FJoined.find(Client.ID());
  const int index =
      joined != FJoined.end() ? joined->second : FClientsLink.Clients().IndexOf(&Client);
  auto* item = new QTreeWidgetItem({QString::number(index + 1), Q(Client.CompName()),
                                    QString::number(Client.AppPID()), Q(Client.AppName())});
  item->setData(0, Qt::UserRole, Client.ID());
  lvClients->addTopLevelItem(item);
}

// Rebuilds the rows under one lock, so the count and the items belong to the same state of the
// list. A port whose insert notice is still queued is already listed here; WMPortChanged checks
// for its row and adds no second one. The earlier selection is lost and the first row becomes
// current.
void TfmMain::FillPortList() {
  lvPorts->setUpdatesEnabled(false);
  TPrinterPorts& ports = FPortsLink.Ports();
  ports.Lock();
  lvPorts->clear();
  for (int i = 0; i < ports.Count(); ++i) AddPortRow(*ports.GetItem(i));
  ports.Unlock();
  if (lvPorts->topLevelItemCount() > 0) {
    lvPorts->setCurrentItem(lvPorts->topLevelItem(0));
    lvPorts->scrollToItem(lvPorts->topLevelItem(0));
  }
  lvPorts->setUpdatesEnabled(true);
}

void TfmMain::FillClientList() {
  lvClients->setUpdatesEnabled(false);
  TClients& clients = FClientsLink.Clients();
  clients.Lock();
  lvClients->clear();
  for (int i = 0; i < clients.Count(); ++i) AddClientRow(*clients.GetItem(i));
  if (lvClients->topLevelItemCount() > 0) lvClients->setCurrentItem(lvClients->topLevelItem(0));
  edtClientCount->setText(QString::number(clients.Count()));
  clients.Unlock();
  lvClients->setUpdatesEnabled(true);
}

// Each control that really changes turns Apply on through its handler. The timeout is cut to whole
// seconds: 10000 ms shows as 10, and 1500 ms shows as 1, which ApplySettings would write back as
// 1000.
void TfmMain::SettingsToForm() {
  FillPortList();
  FillClientList();
  // Controls whose value changes run their handlers, as a user's change would.
  chbTCPEnabled->setChecked(ServerSettings.TCPEnabled);
  edtTCPPort->setText(QString::number(ServerSettings.TCPPort));
  udTimeout->setValue(ServerSettings.CloseTimeout / 1000);
  chbAutoUnlock->setChecked(ServerSettings.AutoPortClose);
  chbAutoCancel->setChecked(ServerSettings.AutoRecCancel);
}

void TfmMain::ShowSettings() {
  SettingsToForm();
  // Read after the reload and put back once the window is up, so showing and activating it cannot
  // alter the button's state.
  const bool apply = btnApply->isEnabled();
  showNormal();
  raise();
  activateWindow();
  btnApply->setEnabled(apply);
}

void TfmMain::ApplySettings() {
  const TServerSettings saved = ServerSettings;
  // Parsed before anything is assigned: a bad port text throws while ServerSettings and the server
  // are still untouched. The text has to be a number even when TCP is switched off.
  const int32_t port = StrToInt(edtTCPPort->text());
  ServerSettings.TCPPort = port;
  ServerSettings.TCPEnabled = chbTCPEnabled->isChecked();
  ServerSettings.CloseTimeout = udTimeout->value() * 1000;
  ServerSettings.AutoPortClose = chbAutoUnlock->isChecked();
  ServerSettings.AutoRecCancel = chbAutoCancel->isChecked();
  FServer->SetPort(ServerSettings.TCPPort);
  FServer->SetEnabled(ServerSettings.TCPEnabled);
  try {
    // Settings are stored only after the server has taken them. On false, the saved settings
    // return to ServerSettings and to the server, but the controls keep the user's values and
    // Apply is left as it was, so the attempt can be repeated.
    if (FServer->Update()) {
      btnApply->setEnabled(false);
      WriteServerSettings(ServerSettings);
    } else {
      ServerSettings = saved;
      FServer->SetPort(ServerSettings.TCPPort);
      FServer->SetEnabled(ServerSettings.TCPEnabled);
    }
    // Runs after both outcomes, once ServerSettings holds either the new values or the restored
    // ones.
    FPortsLink.Ports().UpdateTimers();
  } catch (...) {
    // An exception leaves TCP marked as off, in the settings and in the box, and nothing is
    // restored from the saved copy. Unticking the box runs its handler, which greys the port field
    // and turns Apply on.
    ServerSettings.TCPEnabled = false;
    chbTCPEnabled->setChecked(false);
    throw;
  }
}

// The button is on only while the selected row's port still exists and is locked. It depends on
// both the selection and the port's state, so lvPortsChange and WMPortChanged both call this.
void TfmMain::UpdateUnlockButton() {
  bool enable = false;
  const auto selected = lvPorts->selectedItems();
  if (!selected.isEmpty()) {
    const int32_t id = selected.first()->data(0, Qt::UserRole).toInt();
    TPrinterPorts& ports = FPortsLink.Ports();
    ports.Lock();
    TPrinterPort* port = ports.ItemByID(id);
    enable = port != nullptr && port->Locked();
    ports.Unlock();
  }
  btnUnlockPort->setEnabled(enable);
}

// A queued notice may be out of date, so the port's present state decides. An insert adds nothing
// if the port has gone or already has a row, and a change paints what the port holds now, not what
// it held when the notice was sent.
void TfmMain::WMPortChanged(int32_t ID, TChangeType ChangeType) {
  TPrinterPorts& ports = FPortsLink.Ports();
  ports.Lock();
  TPrinterPort* port = ports.ItemByID(ID);
  switch (ChangeType) {
    case ctInsert:
      if (port && !RowByID(lvPorts, ID)) AddPortRow(*port);
      break;
    case ctRemove:
      // Deleting a tree item also takes it out of the list, and when no row is found the delete of
      // nullptr does nothing.
      delete RowByID(lvPorts, ID);
      break;
    case ctChange:
      if (QTreeWidgetItem* row = RowByID(lvPorts, ID); row && port) {
        PaintPortItem(*row, *port);
        // UpdateUnlockButton takes the lock itself, so it is released first, and the early return
        // skips the unlock at the end.
        ports.Unlock();
        UpdateUnlockButton();
        return;
      }
      break;
  }
  ports.Unlock();
}

// The count is refreshed for every kind of notice, even one that touches no row. The join record
// is erased with the row on removal, so FJoined does not grow as clients come and go.
void TfmMain::WMClientChanged(int32_t ID, TChangeType ChangeType) {
  TClients& clients = FClientsLink.Clients();
  clients.Lock();
  if (ChangeType == ctInsert) {
    if (TVelhost* client = clients.ItemByID(ID); client && !RowByID(lvClients, ID))
      AddClientRow(*client);
  } else if (ChangeType == ctRemove) {
    delete RowByID(lvClients, ID);
    FJoined.erase(ID);
  }
  edtClientCount->setText(QString::number(clients.Count()));
  clients.Unlock();
}
