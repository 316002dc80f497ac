/*
 * Lets the user choose Ethernet, WiFi or RNDIS and sends the wizard to the settings page of that
 * interface. Next stores the choice in the controller both as a row number and as a separate RNDIS
 * flag.
 */
#include "wizard/fmuSelectNetType.h"

#include <QListWidget>

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuEthernetParams.h"
#include "wizard/fmuRNDISParams.h"
#include "wizard/fmuWiFiParams.h"
#include "wizard/untController.h"

namespace {

constexpr int kListWidth = 300;

}  // namespace

TfmSelectNetType::TfmSelectNetType(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSelectNetType");
  setWindowTitle(ResText("Выберите тип подключения к ОФД"));
  listBox = new QListWidget(this);
  listBox->setObjectName("listBox");
  listBox->setFrameShape(QFrame::NoFrame);
  // The rows' order is the meaning of NetType and of the cases in Next: 0 Ethernet, 1 WiFi, 2
  // RNDIS.
  for (const char* item : {"Ethernet", "WiFi", "RNDIS"}) {
    auto* i = new QListWidgetItem(QString::fromUtf8(item), listBox);
    i->setSizeHint(QSize(kListWidth, 30));
  }
  listBox->setGeometry(215, 40, kListWidth, 3 * 30 + 4);
  QObject::connect(listBox, &QListWidget::itemDoubleClicked, this, [] { Controller().Next(); });
}

void TfmSelectNetType::FormShow() {
  listBox->setCurrentRow(0);
  listBox->setFocus();
}

void TfmSelectNetType::FormResize() {
  listBox->move((width() - listBox->width()) / 2, listBox->y());
}

void TfmSelectNetType::Next() {
  TController& c = Controller();
  const int row = listBox->currentRow();
  c.NetType = row;
  // Cleared first, so a user who returns from RNDIS and picks another interface does not keep the
  // old flag.
  c.IsRNDIS = false;
  switch (row) {
    case 0:
      c.NextPageClass = PageClass<TfmEthernetParams>();
      break;
    case 1:
      c.NextPageClass = PageClass<TfmWiFiParams>();
      break;
    case 2:
      c.NextPageClass = PageClass<TfmRNDISParams>();
      c.IsRNDIS = true;
      break;
    // With no current row, which the list reports as -1, the page to follow is left as it was.
    default:
      break;
  }
}
