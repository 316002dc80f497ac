/*
 * Searches the serial ports for devices in parallel and connects the wizard's driver object to the
 * one the user picks. Start creates a search object for each port it accepts, and a timer calls
 * UpdateView, which polls their states and adds a row for each success. A row carries its port
 * number, by which Next finds the search again and takes the connection settings from it. Stop
 * only asks the searches to end; the buttons and the status follow once the timer sees them
 * finished.
 */
#include "wizard/fmuSearchDevice.h"

#include <fmt/printf.h>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"
#include "wizard/untDriver.h"
#include "wizard/untSearchDevice.h"

namespace {

// USB serial functions of this vendor and product are not cash registers.
constexpr uint16_t kSkippedVendor = 0x0E8D;
constexpr uint16_t kSkippedProduct = 0x2012;
// The time-out a search starts with.
constexpr int32_t kSearchTimeout = 300;
// The byte time-out of the wizard's driver object at the chosen port.
constexpr int32_t kConnectTimeout = 1000;
// The item data role under which a row keeps its port number.
constexpr int kPortRole = Qt::UserRole;

}  // namespace

TfmSearchDevice::TfmSearchDevice(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSearchDevice");
  setWindowTitle(ResText("Поиск устройств"));
  lblStatus = FormLabel(this, "lblStatus", "Поиск устройств...");
  lvDevices = new QTreeWidget(this);
  lvDevices->setObjectName("lvDevices");
  velkor::ui::MakeReportList(lvDevices, {"Device"});
  lvDevices->setHeaderHidden(true);
  lvDevices->setRootIsDecorated(false);
  lvDevices->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  lblNext = FormLabel(this, "lblNext", "Выберите устройство и нажмите \"Далее...\"");
  gifProgress = new QProgressBar(this);
  gifProgress->setObjectName("gifProgress");
  gifProgress->setTextVisible(false);
  // An equal minimum and maximum make the bar a busy indicator, as the length of a search is not
  // known.
  gifProgress->setRange(0, 0);
  gifProgress->setFixedHeight(12);
  gifProgress->hide();
  btnStop = FormButton(this, "btnStop", "Остановить поиск");
  btnStart = FormButton(this, "btnStart", "Повторить поиск");
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  // The searches are polled ten times a second; nothing here is called back by them.
  Timer->setInterval(100);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 12, 20, 12);
  layout->addWidget(lblStatus);
  layout->addWidget(lvDevices, 1);
  layout->addWidget(lblNext);
  layout->addWidget(gifProgress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnStop);
  buttons->addWidget(btnStart);
  layout->addLayout(buttons);

  velkor::ui::OnEvent(Timer, &QTimer::timeout, this, [this] { UpdateView(); });
  velkor::ui::OnEvent(lvDevices, &QTreeWidget::itemSelectionChanged, this,
                      [this] { SelectionChanged(); });
  velkor::ui::OnEvent(lvDevices, &QTreeWidget::itemClicked, this, [this] { SelectionChanged(); });
  velkor::ui::OnEvent(lvDevices, &QTreeWidget::itemDoubleClicked, this,
                      [] { Controller().Next(); });
  // A repeated search asks the old searches to stop before Start drops them from the list.
  velkor::ui::OnEvent(btnStart, &QPushButton::clicked, this, [this] {
    Stop();
    Start();
  });
  velkor::ui::OnEvent(btnStop, &QPushButton::clicked, this, [this] { Stop(); });
  Timer->start();
}

TfmSearchDevice::~TfmSearchDevice() {
  // Each search then ends within the attempt it is making.
  Stop();
}

void TfmSearchDevice::Start() {
  gifProgress->show();
  btnStart->setEnabled(false);
  btnStop->setEnabled(true);
  // The rows go together with the searches they refer to; a row left behind would have no search
  // for SearchOfPort to find.
  lvDevices->clear();
  FPorts.clear();
  FSearchDevices.clear();
  EnumPorts(FPorts);
  for (const TSerialPortRec& port : FPorts) {
    // A negative ComNumber marks an entry that cannot be searched as a COM port.
    if (port.vid() == kSkippedVendor || port.pid() == kSkippedProduct || port.ComNumber < 0)
      continue;
    ComPtr<ISearchDevice> search(new TVelkorSearchDevice);
    search->SetParams({port.ComNumber, 0, kSearchTimeout});
    // The search is put in the list before it runs, so Stop and UpdateView can reach it from its
    // start.
    FSearchDevices.push_back(search);
    search->Search();
  }
  Timer->start();
}

void TfmSearchDevice::Stop() {
  for (const auto& search : FSearchDevices) search->Stop();
}

void TfmSearchDevice::UpdateView() {
  // Holds only if every search has finished. With no search in the list it stays true, and the
  // page shows the end of the search at once.
  bool finished = true;
  for (const auto& search : FSearchDevices) finished = finished && search->GetState().Finished;
  if (finished) {
    gifProgress->hide();
    lblStatus->setText(ResText("Поиск завершен"));
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
  } else {
    lblStatus->setText(ResText("Поиск устройств.."));
    btnStart->setEnabled(false);
  }
  for (const auto& search : FSearchDevices) {
    // One copy of the state is used for all three tests, so they describe the same moment. Only a
    // finished, successful search not yet listed gets a row.
    const TSearchState state = search->GetState();
    if (!state.Finished || !state.Succeded || state.Added) continue;
    auto* item = new QTreeWidgetItem(lvDevices, {QString::fromStdString(state.Text)});
    // The port number is stored before the row is made current, so it is there for whatever reacts
    // to the selection. Each new row takes over the selection, leaving the device found last as
    // the chosen one.
    item->setData(0, kPortRole, search->GetParams().PortNumber);
    lvDevices->setCurrentItem(item);
    // Marks the search as listed; without this the next timer tick would add the same device
    // again.
    search->Added();
  }
}

void TfmSearchDevice::SelectionChanged() {
  // A row listed after the page was left leaves the shown page's Next alone.
  if (!isVisible()) return;
  Controller().EnableNext(!lvDevices->selectedItems().isEmpty());
}

// Rows appear in the order the searches succeed, not in the order of the ports, so the port number
// links a row to its search. The result is nullptr for an unknown port, and the pointer stays
// owned by FSearchDevices.
ISearchDevice* TfmSearchDevice::SearchOfPort(int Port) const {
  for (const auto& search : FSearchDevices)
    if (search->GetParams().PortNumber == Port) return search.Get();
  return nullptr;
}

void TfmSearchDevice::FormShow() {
  // Next stays disabled until a row is selected. The driver object is disconnected before the
  // searches start, so that it does not hold a port they are to try.
  Controller().EnableNext(false);
  Driver().Disconnect();
  Start();
}

void TfmSearchDevice::Prev() {
  Stop();
  // FormShow disabled the wizard's shared Next button, so leaving backwards has to enable it for
  // the other page.
  Controller().EnableNext(true);
}

void TfmSearchDevice::Home() {
  Controller().EnableNext(true);
  Stop();
}

void TfmSearchDevice::CloseEvent() {
  Stop();
}

void TfmSearchDevice::Next() {
  // The searches are asked to stop and the old connection is dropped before the driver object gets
  // its new settings.
  Stop();
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
  velkor::client::TVelkor& d = Driver();
  d.Disconnect();
  const QList<QTreeWidgetItem*> selected = lvDevices->selectedItems();
  if (selected.isEmpty()) return;
  ISearchDevice* search = SearchOfPort(selected.first()->data(0, kPortRole).toInt());
  if (search == nullptr) return;
  Controller().KKTName = search->GetName();
  Controller().KKTSN = search->GetSerial();
  d.Set_ConnectionType(0);
  d.Set_ProtocolType(0);
  // The port and speed come from the search that found the device; the speed is converted to the
  // driver's own code.
  d.Set_ComNumber(search->GetParams().PortNumber);
  d.Set_BaudRate(TVelkorBaudrate::BaudrateToCode(search->GetParams().Baudrate));
  SetWorkingTimeout(kConnectTimeout);
  // The status request is the first exchange at these settings, and it is made before the firmware
  // date is read from the driver object.
  CheckResult(d.GetECRStatus());
  const TDateTime softDate = d.Get_ECRSoftDate();
  // Firmware dated 23.10.2018 is refused with a message giving its date, while 24.10.2018 is
  // accepted.
  if (softDate < EncodeDate(2018, 10, 24))
    throw std::runtime_error(
        fmt::sprintf(GetRes("Прошивка ККТ устарела (%s).\r\n Требуется обновить прошивку"),
                     DateTimeToStr(softDate)));
}
