/*
 * Finds out how to reach a device over TCP and confirms that it answers before the wizard may go
 * on. FormShow fills the edits from the driver, turns Next off and starts a network search, whose
 * finds arrive through OnFound as rows of the list. A click on a row copies its address and port
 * into the edits. CheckConnection hands the edits to the driver, stores the device's name and
 * serial in the controller and turns Next on. Next and Prev drop the driver's connection, and
 * both, like Home, stop the search.
 */
#include "wizard/fmuTCPParams.h"

#include <fmt/printf.h>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

namespace tcp_params {

constexpr int kConnectionTypeTCP = 6;
constexpr int kConnectionTimeoutMs = 2000;
constexpr int kSerialRole = Qt::UserRole;

QLineEdit* Edit(QWidget* Parent, const char* Name, const char* Pattern) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  // The edit is the validator's parent, so the validator is deleted along with it.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(Pattern), e));
  return e;
}

}  // namespace tcp_params

TfmTCPParams::TfmTCPParams(QWidget* Parent)
    : TWizardPage(Parent), FSearch(std::make_unique<velwizard::TTCPDeviceSearch>()) {
  setObjectName("fmTCPParams");
  setWindowTitle(ResText("Параметры подключения по TCP"));
  // Four dotted numbers, each 0..255, or a start of them.
  edtIP = tcp_params::Edit(this, "edtIP",
                           "((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?\\.){0,3}"
                           "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?");
  lbl1 = FormLabel(this, "lbl1", "IP адрес:", edtIP);
  edtTCPPort = tcp_params::Edit(this, "edtTCPPort", "[0-9]*");
  lblPort = FormLabel(this, "lblPort", "Порт:", edtTCPPort);
  btnCheckConnection = FormButton(this, "btnCheckConnection", "Проверить связь c ККТ");
  lblInfo = new QLabel(this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  lbl2 = FormLabel(this, "lbl2", "Устройства в сети (поиск по UDP) :");
  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  velkor::ui::MakeReportList(ListView,
                             {ResText("Зав.Номер"), ResText("IP адрес"), ResText("Порт")});
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->header()->setSectionsClickable(false);
  ListView->header()->setStretchLastSection(false);
  ListView->setColumnWidth(0, 150);
  ListView->setColumnWidth(1, 120);
  ListView->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  ListView->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  gifProgress = new QProgressBar(this);
  gifProgress->setObjectName("gifProgress");
  gifProgress->setTextVisible(false);
  // Equal bounds make Qt draw a busy bar with no percentage, which suits a search whose length is
  // not known.
  gifProgress->setRange(0, 0);
  gifProgress->setFixedHeight(12);
  gifProgress->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 12, 20, 12);
  auto* address = new QHBoxLayout;
  address->addWidget(lbl1);
  address->addWidget(edtIP, 1);
  address->addSpacing(12);
  address->addWidget(lblPort);
  address->addWidget(edtTCPPort);
  address->addSpacing(12);
  address->addWidget(btnCheckConnection);
  layout->addLayout(address);
  layout->addWidget(lblInfo);
  layout->addWidget(lbl2);
  layout->addWidget(ListView, 1);
  layout->addWidget(gifProgress);

  // The callback may hold a bare this: FSearch is a member, so it is destroyed with the page, and
  // before the base class deletes the child widgets the callback touches.
  FSearch->OnFound = [this](velwizard::TTCPSearchItem& AItem) { SearchFound(AItem); };
  velkor::ui::OnEvent(ListView, &QTreeWidget::itemClicked, this, [this] { ListViewClick(); });
  velkor::ui::OnEvent(btnCheckConnection, &QPushButton::clicked, this,
                      [this] { CheckConnection(); });
}

TfmTCPParams::~TfmTCPParams() = default;

// Brings the page back to its unchecked state on a return visit too: an earlier successful check
// does not count, since the user may now enter another address.
void TfmTCPParams::FormShow() {
  Controller().EnableNext(false);
  velkor::client::TVelkor& d = Driver();
  edtIP->setText(QString::fromStdString(d.Get_ComputerName()));
  edtTCPPort->setText(QString::number(d.Get_TCPPort()));
  edtIP->setFocus();
  ListView->clear();
  // The driver lets go of its device before the search begins; CheckConnection sets the connection
  // up again from the edits.
  d.Disconnect();
  // The list and the devices found start empty together.
  FSearch->Stop();
  FSearch->Start();
  gifProgress->show();
}

// Called by the search for a device it has found. The row carries the serial as its key, and
// ListViewClick uses that key to get the item back from the search's own collection.
void TfmTCPParams::SearchFound(velwizard::TTCPSearchItem& AItem) {
  auto* row =
      new QTreeWidgetItem(ListView, {QString::fromLatin1(AItem.Serial),
                                     QString::fromLatin1(AItem.IP), QString::number(AItem.Port)});
  row->setTextAlignment(1, Qt::AlignCenter);
  // The item by its serial: a row never outlives the list it names.
  row->setData(0, tcp_params::kSerialRole, QByteArray::fromStdString(AItem.Serial));
}

void TfmTCPParams::ListViewClick() {
  const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
  if (selected.isEmpty()) return;
  // Looked up afresh on each click, so the row needs no pointer into the collection. A serial that
  // is no longer there gives null, and the edits then keep their text.
  const velwizard::TTCPSearchItem* item = FSearch->Items().FindBySerial(
      selected.first()->data(0, tcp_params::kSerialRole).toByteArray().toStdString());
  if (item == nullptr) return;
  edtIP->setText(QString::fromLatin1(item->IP));
  edtTCPPort->setText(QString::number(item->Port));
}

// Pushes the edits into the driver, then asks for the status as a first sign of life. The serial
// and the metrics are requested after that answer, and the controller gets the name and serial
// last, together with the permission to go on.
void TfmTCPParams::CheckConnection() {
  TDisconnectAtEnd disconnect;
  velkor::client::TVelkor& d = Driver();
  d.Set_ConnectionType(tcp_params::kConnectionTypeTCP);
  d.Set_ProtocolType(0);
  d.Set_ComputerName(edtIP->text().toStdString());
  d.Set_UseIPAddress(false);
  d.Set_TCPPort(StrToInt(edtTCPPort->text().toStdString()));
  SetWorkingTCPConnectionTimeout(tcp_params::kConnectionTimeoutMs);
  // An unreachable device is an expected outcome here, so it is shown in the label and not raised;
  // the user can correct the address and check again.
  if (d.GetECRStatus() != 0) {
    lblInfo->setText(ResText("Нет связи с устройством"));
    Controller().EnableNext(false);
    return;
  }
  CheckResult(d.ReadSerialNumber());
  // The description is the device metrics' own: without them it would be
  // empty, or that of a device asked earlier.
  CheckResult(d.GetDeviceMetrics());
  // Blanks are cut from both ends because the two strings go into the message below and, through
  // the controller, into the device caption on the work type page.
  const std::string name = QString::fromStdString(d.Get_UDescription()).trimmed().toStdString();
  const std::string serial = QString::fromStdString(d.Get_SerialNumber()).trimmed().toStdString();
  lblInfo->setText(QString::fromStdString(
      fmt::sprintf(GetRes("Найдено устройство %s, Зав. номер: %s\r\nДля продолжения нажмите "
                          "\"Далее\""),
                   name, serial)));
  Controller().KKTName = name;
  Controller().KKTSN = serial;
  Controller().EnableNext(true);
}

// The work type page reads the device through the driver by itself, so the connection need not
// stay open between the pages.
void TfmTCPParams::Next() {
  Driver().Disconnect();
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
  FSearch->Stop();
}

void TfmTCPParams::Prev() {
  Driver().Disconnect();
  FSearch->Stop();
  // FormShow turned Next off for this page's own check; without this line the page gone back to
  // would inherit the disabled button.
  Controller().EnableNext(true);
}

// Stopping the search keeps OnFound from adding rows to a page the user has left.
void TfmTCPParams::Home() {
  FSearch->Stop();
}
