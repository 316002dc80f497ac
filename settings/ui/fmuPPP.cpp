/*
 * Manages the PPP devices served by a background service, controls that service and switches a
 * device in or out of PPP mode. FParams is the working copy of the service's configuration:
 * showing the page loads it from the file, adding and deleting change it in memory, and UpdateList
 * redraws the list from it. Only btnApplyChangesClick saves it and restarts the service. A timer
 * polls the service's state and sets the buttons. Device settings go a separate way, as table
 * writes through the driver in WriteTableInt, under guards that switch the buttons off and
 * disconnect at the end.
 */
#include "settings/ui/fmuPPP.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include <unistd.h>

#include "foundation/LangUtils.h"
#include "link/IPUtils.h"
#include "link/PPPServiceSettings.h"
#include "link/ServiceManager.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/UiText.h"
#include "settings/ui/fmuAddPPPDevice.h"

namespace {

// Frees the device port when a write ends, however it ended: while the
// page held the port, every other program on that line got -3.
class TDisconnectAtEnd {
 public:
  // Holds a reference, so the driver must outlive the guard; it opens nothing itself.
  explicit TDisconnectAtEnd(IVelkor49& Driver) : FDriver(Driver) {}
  ~TDisconnectAtEnd() {
    // Both results are ignored: a destructor may run while an exception unwinds, and throwing then
    // would end the program.
    int32_t res = 0;
    (void)FDriver.Disconnect(&res);
  }
  TDisconnectAtEnd(const TDisconnectAtEnd&) = delete;
  TDisconnectAtEnd& operator=(const TDisconnectAtEnd&) = delete;

 private:
  IVelkor49& FDriver;
};

constexpr int kTimerMs = 500;
// New devices: the first free local port from here, the device's own port.
constexpr int32_t kStartTCPPort = 7700;
constexpr int32_t kTCPPortKKT = 7778;
constexpr int kSocksTable = 16;
constexpr int kSocksPort = 1080;
constexpr int kPPPTable = 21;
// Values for field 1 of table 21, as the page's own text explains them; 0 switches the mode off.
constexpr int kPPPModeOff = 0;
constexpr int kPPPModeRs232 = 1;
constexpr int kPPPModeVCOM = 3;

// The hourglass while the service starts or stops, back on every way out.
struct TWaitCursor {
  TWaitCursor() {
    // Qt keeps these cursors on a stack, so the constructor and destructor calls must pair up.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the window handle pending events before the service call holds the thread.
    QCoreApplication::processEvents();
  }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

QLabel* Caption(QWidget* Parent, const char* Name, const char* Text) {
  auto* label = new QLabel(ResText(Text), Parent);
  label->setObjectName(Name);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QCheckBox* CheckBox(QWidget* Parent, const char* Name, const char* Text) {
  auto* box = new QCheckBox(ResText(Text), Parent);
  box->setObjectName(Name);
  return box;
}

void Inform(QWidget* Parent, const QString& Text) {
  velkor::ui::MessageBox({Parent, Text, QString::fromUtf8(velkor::ui::kProductName),
                          QMessageBox::Information, QMessageBox::Ok});
}

}  // namespace

TfmPPP::TfmPPP(QWidget* Parent)
    : TParamPage(Parent), FParams(std::make_unique<TPPPServiceSettings>()) {
  setObjectName("fmPPP");
  setWindowTitle(ResText("PPP"));
  setMinimumSize(540, 500);

  auto* lblDevices = Caption(this, "lblDevices", "Настройки PPP устройств");
  lvDevices = new QTreeWidget(this);
  lvDevices->setObjectName("lvDevices");
  lvDevices->setRootIsDecorated(false);
  lvDevices->setItemsExpandable(false);
  lvDevices->setSelectionMode(QAbstractItemView::SingleSelection);
  lvDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDevices->setSortingEnabled(false);
  lvDevices->setHeaderLabels({ResText("COM порт"), ResText("Порт сервера"), ResText("Порт ККТ"),
                              ResText("SOCKS порт"), ResText("IP хоста"), ResText("IP ККТ")});
  lvDevices->header()->setSectionsClickable(false);
  lvDevices->header()->setSectionsMovable(false);
  lvDevices->header()->setStretchLastSection(true);
  // The design widths, or wider where a caption (in English, say) needs it.
  QHeaderView* header = lvDevices->header();
  // Room around a caption: both header margins and 8 pixels more.
  const int margins =
      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
  int column = 0;
  // Five widths for six columns, as the last one stretches. A 90-pixel caption with 16 pixels of
  // margins makes the second column 106 wide instead of 94.
  for (const int width : {70, 94, 70, 82, 92}) {
    const QString caption = lvDevices->headerItem()->text(column);
    header->resizeSection(
        column, std::max(width, header->fontMetrics().horizontalAdvance(caption) + margins));
    ++column;
  }
  btnAddDevice = FormButton(this, "btnAddDevice", "Добавить устройство автоматически");
  btnDeleteDevice = FormButton(this, "btnDeleteDevice", "Удалить устройство");

  auto* lblService = Caption(this, "lblService", "Настройки службы vellinkservice");
  chkLogEnabled = CheckBox(this, "chkLogEnabled", "Вести лог");
  chkAddFirewallRule =
      CheckBox(this, "chkAddFirewallRule", "Добавлять правила для брандмауэра для TCP портов");
  btnApplyChanges =
      FormButton(this, "btnApplyChanges", "Применить изменения и перезапустить службу");
  btnStartService = FormButton(this, "btnStartService", "Запустить службу");
  btnStopService = FormButton(this, "btnStopService", "Остановить службу");
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");

  auto* lblPPPMode = new QLabel(
      ResText("Режим PPP включается в таблице 21 устройства: значение 1 - PPP через RS-232, "
              "значение 3 - PPP через USB VCOM (на одной из моделей эти значения означают USB "
              "и Bluetooth). После записи значения устройство нужно перезагрузить."),
      this);
  lblPPPMode->setObjectName("lblPPPMode");
  lblPPPMode->setWordWrap(true);
  btnSetPPPRs232 = FormButton(this, "btnSetPPPRs232", "Перевести устройство в режим PPP (RS-232)");
  btnSetPPPVCOM = FormButton(this, "btnSetPPPVCOM", "Перевести устройство в режим PPP (USB VCOM)");
  btnResetPPP = FormButton(this, "btnResetPPP", "Выключить режим PPP в устройстве");

  tmrTimer = new QTimer(this);
  tmrTimer->setObjectName("tmrTimer");
  tmrTimer->setInterval(kTimerMs);

  auto* deviceButtons = new QHBoxLayout();
  deviceButtons->addWidget(btnAddDevice);
  deviceButtons->addWidget(btnDeleteDevice);
  deviceButtons->addStretch();
  auto* applyButton = new QHBoxLayout();
  applyButton->addWidget(btnApplyChanges);
  applyButton->addStretch();
  auto* serviceButtons = new QHBoxLayout();
  serviceButtons->addWidget(btnStartService);
  serviceButtons->addWidget(btnStopService);
  serviceButtons->addStretch();
  auto* modeButtons = new QVBoxLayout();
  for (QPushButton* button : {btnSetPPPRs232, btnSetPPPVCOM, btnResetPPP}) {
    auto* row = new QHBoxLayout();
    row->addWidget(button);
    row->addStretch();
    modeButtons->addLayout(row);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(lblDevices);
  layout->addWidget(lvDevices, 1);
  layout->addLayout(deviceButtons);
  layout->addSpacing(8);
  layout->addWidget(lblService);
  layout->addWidget(chkLogEnabled);
  layout->addWidget(chkAddFirewallRule);
  layout->addLayout(applyButton);
  layout->addLayout(serviceButtons);
  layout->addWidget(lblMessage);
  layout->addSpacing(8);
  layout->addWidget(lblPPPMode);
  layout->addLayout(modeButtons);

  using velkor::ui::OnEvent;
  OnEvent(tmrTimer, &QTimer::timeout, this, [this] { tmrTimerTimer(); });
  OnEvent(btnAddDevice, &QPushButton::clicked, this, [this] { btnAddDeviceClick(); });
  OnEvent(btnDeleteDevice, &QPushButton::clicked, this, [this] { btnDeleteDeviceClick(); });
  OnEvent(btnApplyChanges, &QPushButton::clicked, this, [this] { btnApplyChangesClick(); });
  OnEvent(btnStartService, &QPushButton::clicked, this, [this] { btnStartServiceClick(); });
  OnEvent(btnStopService, &QPushButton::clicked, this, [this] { btnStopServiceClick(); });
  OnEvent(btnSetPPPRs232, &QPushButton::clicked, this, [this] { SetPPPMode(kPPPModeRs232); });
  OnEvent(btnSetPPPVCOM, &QPushButton::clicked, this, [this] { SetPPPMode(kPPPModeVCOM); });
  OnEvent(btnResetPPP, &QPushButton::clicked, this, [this] { SetPPPMode(kPPPModeOff); });
  // Runs from here on for the life of the page, shown or not.
  tmrTimer->start();
}

TfmPPP::~TfmPPP() = default;

void TfmPPP::showEvent(QShowEvent* Event) {
  TParamPage::showEvent(Event);
  // Spontaneous shows come from the window system, such as a restored window; reloading then would
  // drop changes not yet applied.
  if (Event->spontaneous()) return;
  velkor::ui::RunHandler([this] {
    // The service's state at once, not half a second late.
    tmrTimerTimer();
    ReadConfig();
    UpdateList();
  });
}

void TfmPPP::ReadConfig() {
  const std::string file = TPPPServiceSettings::GetPPPServiceConfigFileName();
  // Without a file FParams keeps what it holds, so a missing file is no error.
  if (!file.empty() && access(file.c_str(), F_OK) == 0) FParams->ReadFromFile(file);
}

void TfmPPP::UpdateList() {
  chkLogEnabled->setChecked(FParams->GetLog());
  chkAddFirewallRule->setChecked(FParams->GetAddFirewallRule());
  // No repainting while the list is empty or half filled.
  lvDevices->setUpdatesEnabled(false);
  lvDevices->clear();
  // One line per device in the same order, which btnDeleteDeviceClick relies on to turn a line
  // into an index.
  for (const TPPPDevice& device : FParams->Devices()) {
    auto* item = new QTreeWidgetItem(
        lvDevices, QStringList{QStringLiteral("COM%1").arg(device.ComNumber),
                               QString::number(device.TCPPort), QString::number(device.TCPPortKKT),
                               QString::number(device.SocksPort), Q(device.IP), Q(device.IPKKT)});
    item->setData(0, Qt::UserRole, device.ComNumber);
  }
  lvDevices->setUpdatesEnabled(true);
}

void TfmPPP::tmrTimerTimer() {
  const bool installed = ServiceInstalled(kPPPServiceName);
  // A service that is not installed is never asked whether it runs.
  const bool running = installed && ServiceRunning(kPPPServiceName);
  // At most one of the two is enabled; with no service installed both are off, and so are the
  // buttons that edit its devices.
  btnStartService->setEnabled(installed && !running);
  btnStopService->setEnabled(installed && running);
  btnApplyChanges->setEnabled(installed);
  btnAddDevice->setEnabled(installed);
  btnDeleteDevice->setEnabled(installed);
  lblMessage->setText(!installed ? ResText("Служба не установлена")
                      : running  ? ResText("Служба запущена")
                                 : ResText("Служба остановлена"));
}

IVelkor49& TfmPPP::PageDriver() const {
  IVelkor49* driver = Driver();
  // Turns a missing driver into an exception that the callers can let through, instead of a null
  // dereference.
  if (driver == nullptr) throw std::logic_error("the page belongs to no list");
  return *driver;
}

void TfmPPP::btnAddDeviceClick() {
  int32_t comNumber = 0;
  OleCheck(PageDriver().Get_ComNumber(&comNumber));
  bool setupSocks = false;
  if (!ShowAddPPPDeviceDlg(this, comNumber, setupSocks)) return;
  FParams->AddAuto(comNumber, kStartTCPPort, kTCPPortKKT);
  // Uses the last device of the list, so this relies on AddAuto putting the new one at the end.
  if (setupSocks && !FParams->Devices().empty()) WriteSocks(FParams->Devices().back().IPKKT);
  UpdateList();
}

void TfmPPP::WriteSocks(const std::string& Address) {
  try {
    TButtonsOff off(*this);
    // Destroyed before the button guard, being declared later: the disconnect is done before the
    // buttons return.
    TDisconnectAtEnd disconnect(PageDriver());
    // The highest byte is the first part of the address: 0x01020304 writes 1, 2, 3 and 4 into
    // fields 20 to 23.
    const uint32_t value = IPUtils::StrToIPv4(Address);
    WriteTableInt(kSocksTable, 19, 1);
    WriteTableInt(kSocksTable, 20, static_cast<int>(value >> 24 & 0xFF));
    WriteTableInt(kSocksTable, 21, static_cast<int>(value >> 16 & 0xFF));
    WriteTableInt(kSocksTable, 22, static_cast<int>(value >> 8 & 0xFF));
    WriteTableInt(kSocksTable, 23, static_cast<int>(value & 0xFF));
    WriteTableInt(kSocksTable, 24, kSocksPort);
  } catch (const std::exception&) {
    // The device stays added; only its address is missing in the device.
    velkor::ui::ShowErrorBox(ResText("Ошибка записи адреса SOCKS сервера в таблицу"), this);
  }
}

// The driver takes a table write as properties first and the command last: WriteTable uses the
// table, row, field and value set just before. The row is fixed at 1, and a reported failure
// throws, so a sequence of writes stops at the first one that fails.
void TfmPPP::WriteTableInt(int Table, int Field, int Value) {
  IVelkor49& driver = PageDriver();
  OleCheck(driver.Set_TableNumber(Table));
  OleCheck(driver.Set_RowNumber(1));
  OleCheck(driver.Set_FieldNumber(Field));
  OleCheck(driver.Set_ValueOfFieldInteger(Value));
  int32_t result = 0;
  OleCheck(driver.WriteTable(&result));
  Check(result);
}

void TfmPPP::btnDeleteDeviceClick() {
  QTreeWidgetItem* item = lvDevices->currentItem();
  // A tree can keep a current item that is no longer selected; nothing is deleted then.
  if (item == nullptr || !item->isSelected()) return;
  const int index = lvDevices->indexOfTopLevelItem(item);
  auto& devices = FParams->Devices();
  // Guards the erase below, where an index out of range would be undefined behaviour.
  if (index < 0 || index >= static_cast<int>(devices.size())) return;
  // Changes the working copy only; the service learns of it when the changes are applied.
  devices.erase(devices.begin() + index);
  UpdateList();
}

void TfmPPP::btnApplyChangesClick() {
  FParams->SetLog(chkLogEnabled->isChecked());
  FParams->SetAddFirewallRule(chkAddFirewallRule->isChecked());
  // Saved before the restart, so the service starts with the new file in place; if saving throws,
  // the service is left alone.
  FParams->SaveToFile(TPPPServiceSettings::GetPPPServiceConfigFileName());
  {
    TWaitCursor wait;
    ServiceStop(kPPPServiceName);
    ServiceStart(kPPPServiceName);
  }
  // The block above has ended, so the message box opens with the normal cursor.
  Inform(this, ResText("Изменения сохранены"));
}

void TfmPPP::btnStartServiceClick() {
  // The start and stop buttons change at the next timer tick, not here.
  TWaitCursor wait;
  ServiceStart(kPPPServiceName);
}

void TfmPPP::btnStopServiceClick() {
  TWaitCursor wait;
  ServiceStop(kPPPServiceName);
}

void TfmPPP::SetPPPMode(int Mode) {
  {
    // These guards end with the inner block, before the message box: the port is not held while
    // the user reads it. A failed write throws past the message.
    TButtonsOff off(*this);
    TDisconnectAtEnd disconnect(PageDriver());
    WriteTableInt(kPPPTable, 1, Mode);
  }
  Inform(this, ResText("Параметры успешно записаны\r\nПерезагрузите ККТ для вступления в силу"));
}
