/*
 * Lets the user pick a job for the connected device and turns the picked row into the wizard's
 * next page. FormShow clears the registration parameters, rebuilds the list and asks the device
 * whether the OFD row belongs in it. Next maps the row to a page class and sets the controller
 * flags by which other pages tell a first registration from a repeated one. Row numbers tie the
 * caption array, FormShow and the switch in Next together.
 */
#include "wizard/fmuSelectWorkType.h"

#include <QLabel>
#include <QListWidget>

#include "platform/ui/Forms.h"
#include "wizard/fmuCalculationStateReport.h"
#include "wizard/fmuCheckStatus.h"
#include "wizard/fmuConnectDevice.h"
#include "wizard/fmuKKTParamsQ8.h"
#include "wizard/fmuOFDParams.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

namespace {

constexpr int kWorkTypeRowHeight = 30;

// An entry's index is both its list row and its case label in Next, so reordering the captions
// means renumbering the cases. The OFD entry has to stay last: it may be left out, and a gap in
// the middle would shift the rows after it.
const char* const kWorkTypes[] = {
    "Регистрация новой ККТ",
    "Перерегистрация ККТ без замены ФН",
    "Перерегистрация ККТ с заменой ФН",
    "Отчет о текущем состоянии расчетов",
    "Закрытие архива ФН",
    "Настройка связи с ОФД",
};

// The row chosen: the one selected (a list focused without a choice shows a
// current row that nobody chose).
int SelectedRow(const QListWidget* List) {
  const QList<QListWidgetItem*> items = List->selectedItems();
  return items.isEmpty() ? -1 : List->row(items.first());
}

}  // namespace

TfmSelectWorkType::TfmSelectWorkType(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSelectWorkType");
  setWindowTitle(ResText("Выберите тип работы"));
  lblDevice = new QLabel(this);
  lblDevice->setObjectName("lblDevice");
  listBox = new QListWidget(this);
  listBox->setObjectName("listBox");
  listBox->setFrameShape(QFrame::NoFrame);
  QFont f = listBox->font();
  f.setPixelSize(15);
  listBox->setFont(f);
  // Room for all six rows: 6 * 30 + 4 = 184 pixels.
  listBox->setGeometry(200, 40, 330, 6 * kWorkTypeRowHeight + 4);
  lblDevice->setGeometry(200, 12, 500, 20);
  velkor::ui::OnEvent(listBox, &QListWidget::itemDoubleClicked, this, [] { Controller().Next(); });
}

void TfmSelectWorkType::FormShow() {
  PrevPage = Controller().FindPage<TfmConnectDevice>();
  Controller().ClearRegParams();
  listBox->clear();
  auto add = [this](const char* Text) {
    auto* item = new QListWidgetItem(ResText(Text), listBox);
    item->setSizeHint(QSize(0, kWorkTypeRowHeight));
  };
  for (int i = 0; i < 5; ++i) add(kWorkTypes[i]);
  {
    // The inner block ends the guard's life before the list takes the focus, and also when an
    // exception cuts the reading short.
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    d.Set_ModelParamNumber(73);
    CheckResult(d.ReadModelParamValue());
    // Set ahead of the test, so a zero from the device leaves a definite false.
    Controller().RegParams.OFDEnabled = false;
    // The value comes as text ("1"): read as a number.
    if (d.Get_ModelParamValue().AsInteger() > 0) {
      add(kWorkTypes[5]);
      Controller().RegParams.OFDEnabled = true;
    }
  }
  listBox->setCurrentRow(0);
  listBox->setFocus();
  lblDevice->setText(QString::fromStdString(Controller().KKTName) + ResText(", зав. номер ") +
                     QString::fromStdString(Controller().KKTSN));
}

void TfmSelectWorkType::FormResize() {
  listBox->move((width() - listBox->width()) / 2, listBox->y());
  lblDevice->move(listBox->x(), lblDevice->y());
}

void TfmSelectWorkType::Next() {
  TController& c = Controller();
  TRegParams& r = c.RegParams;
  c.IsOFDSettingMode = false;
  const int row = SelectedRow(listBox);
  // No selection gives -1, which lands in default and leaves NextPageClass as it was.
  switch (row) {
    case 0:
      r.FirstTime = true;
      c.NextPageClass = PageClass<TFmCheckStatusBeforeRegistration>();
      break;
    case 1:
    case 2:
      r.FirstTime = false;
      // Rows 1 and 2 share this branch and differ in this flag: row 2 gives true, row 1 false.
      r.NewFN = row == 2;
      if (c.Q8Mode)
        c.NextPageClass = PageClass<TfmKKTParamsQ8>();
      else
        c.NextPageClass = PageClass<TFmCheckStatusBeforeReRegistration>();
      break;
    case 3:
      c.NextPageClass = PageClass<TfmCalculationStateReport>();
      break;
    case 4:
      c.NextPageClass = PageClass<TFmCheckStatusBeforeCloseFN>();
      break;
    case 5:
      c.IsOFDSettingMode = true;
      c.NextPageClass = PageClass<TfmOFDParams>();
      break;
    default:
      break;
  }
}
