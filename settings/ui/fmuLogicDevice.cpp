/*
 * Runs a modal dialog over the driver's list of logical devices. The driver exposes one current
 * device, chosen by setting LDIndex and calling EnumLD, and list row i stands for index i;
 * selecting a row therefore moves the driver to that device, and the name edit, deletion and
 * renaming all act on it. Adding and deleting end in DoUpdatePage, which rebuilds the list from
 * the driver. FUpdating hides such refills from the selection handler. Changes go to the driver as
 * they are made, so the way the dialog closes does not undo them.
 */
#include "settings/ui/fmuLogicDevice.h"

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <string>

#include "automation/DrvCheck.h"
#include "foundation/LangUtils.h"
#include "foundation/untUtil.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"

// Named apart: the folder's files are compiled in batches.
namespace lddlg {

// More would not fit the device box of the property page.
constexpr int kMaxListedDevices = 99;

// What a new device gets before the driver fills in the rest from the device
// last loaded.
constexpr int32_t kNewTCPPort = 7778;
constexpr int32_t kNewTimeout = 3000;
constexpr int32_t kNewBaudRate = 1;  // 4800 baud
constexpr int32_t kNewEscapePort = 1000;

bool IsEnterKey(const QKeyEvent* Key) {
  return Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter;
}

// Focus that moves between the dialog's own controls; a window losing or
// getting the activation, or a pop-up menu, is no entering or leaving.
bool IsControlFocusChange(const QEvent* Event) {
  const Qt::FocusReason reason = static_cast<const QFocusEvent*>(Event)->reason();
  return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

std::string ReadName(IVelkor49& Driver) {
  std::string name;
  OleCheck(Driver.Get_LDName(&name));
  return name;
}

}  // namespace lddlg

TfmLogicDevice::TfmLogicDevice(QWidget* Parent)
    : TBaseForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("fmLogicDevice");
  setWindowTitle(ResText("Логические устройства"));
  setFixedSize(351, 250);

  Label1 = new QLabel(ResText("Список устройств:"), this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 8, 249, 17);
  lbDevice = new QListWidget(this);
  lbDevice->setObjectName("lbDevice");
  lbDevice->setGeometry(8, 28, 249, 161);
  lbDevice->setSelectionMode(QAbstractItemView::SingleSelection);
  lbDevice->installEventFilter(this);
  Label1->setBuddy(lbDevice);
  Label2 = new QLabel(ResText("Название устройства:"), this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(8, 196, 249, 17);
  edtDeviceName = new QLineEdit(this);
  edtDeviceName->setObjectName("edtDeviceName");
  edtDeviceName->setGeometry(8, 216, 249, 24);
  edtDeviceName->setMaxLength(20);
  edtDeviceName->installEventFilter(this);
  Label2->setBuddy(edtDeviceName);
  btnAdd = FormButton(this, "btnAdd", "Добавить");
  btnAdd->setGeometry(268, 28, 75, 25);
  btnDelete = FormButton(this, "btnDelete", "Удалить");
  btnDelete->setGeometry(268, 60, 75, 25);
  btnClose = FormButton(this, "btnClose", "Закрыть");
  btnClose->setGeometry(268, 216, 75, 25);

  mitIns = new QAction(ResText("Добавить"), lbDevice);
  mitIns->setObjectName("mitIns");
  mitIns->setShortcut(QKeySequence(Qt::Key_Insert));
  // A window-wide shortcut would take Delete away from the name edit, where it erases a character.
  mitIns->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  mitDel = new QAction(ResText("Удалить"), lbDevice);
  mitDel->setObjectName("mitDel");
  mitDel->setShortcut(QKeySequence(Qt::Key_Delete));
  mitDel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  lbDevice->addAction(mitIns);
  lbDevice->addAction(mitDel);
  lbDevice->setContextMenuPolicy(Qt::ActionsContextMenu);

  setTabOrder(lbDevice, edtDeviceName);
  setTabOrder(edtDeviceName, btnAdd);
  setTabOrder(btnAdd, btnDelete);
  setTabOrder(btnDelete, btnClose);

  using velkor::ui::OnEvent;
  OnEvent(lbDevice, &QListWidget::currentRowChanged, this, [this] {
    // clear and setCurrentRow also change the current row; without the test a refill would move
    // the driver's index while DoUpdatePage walks through it.
    if (!FUpdating) lbDeviceClick();
  });
  OnEvent(lbDevice, &QListWidget::itemDoubleClicked, this, [this] { done(velkor::ui::mrOk); });
  // Runs on each change of the text, setText included, so a rename reaches the driver while the
  // user types.
  OnEvent(edtDeviceName, &QLineEdit::textChanged, this, [this] { edtDeviceNameExit(); });
  OnEvent(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  OnEvent(mitIns, &QAction::triggered, this, [this] { btnAddClick(); });
  OnEvent(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  OnEvent(mitDel, &QAction::triggered, this, [this] { btnDeleteClick(); });
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrCancel);
  velkor::ui::SetDefaultButtons(*this, nullptr, btnClose);
  btnClose->setFocus();
}

// The controls outlive this part of the form: no focus change while they go
// may reach the handlers.
TfmLogicDevice::~TfmLogicDevice() {
  edtDeviceName->removeEventFilter(this);
  lbDevice->removeEventFilter(this);
}

IVelkor49& TfmLogicDevice::Driver() const {
  // OleCheck raises on E_POINTER, so the dereference below is reached only with a driver set.
  if (!FDriver) OleCheck(E_POINTER);
  return *FDriver;
}

// Turns focus changes and keys of the two watched controls into handler calls. Returning true
// consumes a key; other events go on to the base class.
bool TfmLogicDevice::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (Watched == edtDeviceName) {
    if (type == QEvent::FocusIn && lddlg::IsControlFocusChange(Event)) {
      velkor::ui::RunHandler([this] { edtDeviceNameEnter(); });
    } else if (type == QEvent::FocusOut && lddlg::IsControlFocusChange(Event)) {
      velkor::ui::RunHandler([this] { edtDeviceNameExit(); });
    } else if (type == QEvent::KeyPress && lddlg::IsEnterKey(static_cast<QKeyEvent*>(Event))) {
      velkor::ui::RunHandler([this] { edtDeviceNameExit(); });
      // Enter stores the name and stops here, so it cannot also press a button of the dialog.
      return true;
    } else if (type == QEvent::ShortcutOverride &&
               static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
      // The stored name comes back; the key goes on to "Закрыть".
      velkor::ui::RunHandler([this] { edtDeviceNameEnter(); });
    }
  } else if (Watched == lbDevice && type == QEvent::KeyPress &&
             lddlg::IsEnterKey(static_cast<QKeyEvent*>(Event))) {
    done(velkor::ui::mrCancel);
    return true;
  }
  return TBaseForm::eventFilter(Watched, Event);
}

void TfmLogicDevice::UpdatePage() {
  velkor::ui::RunHandler([this] { DoUpdatePage(); });
}

void TfmLogicDevice::DoUpdatePage() {
  IVelkor49& d = Driver();
  int32_t count = 0, shown = 0, res = 0;
  OleCheck(d.Get_LDCount(&count));
  // Saved first, because the loop below moves LDIndex through every device.
  OleCheck(d.Get_LDIndex(&shown));
  {
    QScopedValueRollback<bool> updating(FUpdating, true);
    lbDevice->clear();
    for (int32_t i = 0; i < count; ++i) {
      OleCheck(d.Set_LDIndex(i));
      OleCheck(d.EnumLD(&res));
      int32_t number = 0;
      OleCheck(d.Get_LDNumber(&number));
      auto* item =
          new QListWidgetItem(GetDeviceName(QString::fromStdString(lddlg::ReadName(d)), number));
      // Kept with the line so edtDeviceNameExit can rebuild its text after a rename.
      item->setData(Qt::UserRole, number);
      lbDevice->addItem(item);
    }
    if (count > 0) {
      // Back to the device that was current; the row is then taken from the driver's index, not
      // from the saved one.
      OleCheck(d.Set_LDIndex(shown));
      OleCheck(d.EnumLD(&res));
      int32_t index = 0;
      OleCheck(d.Get_LDIndex(&index));
      lbDevice->setCurrentRow(index);
    }
  }
  // The selection handler was held off during the refill, so the edit is filled here. An empty
  // list leaves no current item, and the change signal then stores nothing.
  if (count == 0)
    edtDeviceName->clear();
  else
    edtDeviceName->setText(QString::fromStdString(lddlg::ReadName(d)));
  const int lines = lbDevice->count();
  btnAdd->setEnabled(lines < lddlg::kMaxListedDevices);
  btnDelete->setEnabled(lines > 0);
  // The menu's keys obey the buttons: no 100th device by Insert.
  mitIns->setEnabled(btnAdd->isEnabled());
  mitDel->setEnabled(btnDelete->isEnabled());
}

void TfmLogicDevice::lbDeviceClick() {
  IVelkor49& d = Driver();
  int32_t res = 0;
  // Row and driver index are the same number, which holds as long as the list is filled in driver
  // order and not sorted.
  OleCheck(d.Set_LDIndex(lbDevice->currentRow()));
  OleCheck(d.EnumLD(&res));
  edtDeviceName->setText(QString::fromStdString(lddlg::ReadName(d)));
}

void TfmLogicDevice::btnAddClick() {
  IVelkor49& d = Driver();
  // These calls only prepare the properties of the new device; AddLD below creates it from them.
  OleCheck(d.Set_LDUseIPAddress(VARIANT_FALSE));
  OleCheck(d.Set_LDTCPPort(lddlg::kNewTCPPort));
  OleCheck(d.Set_LDTimeout(lddlg::kNewTimeout));
  OleCheck(d.Set_LDBaudrate(lddlg::kNewBaudRate));
  OleCheck(d.Set_LDComNumber(1));
  OleCheck(d.Set_LDConnectionType(0));
  OleCheck(d.Set_LDComputerName(GetCompName()));
  OleCheck(d.Set_LDEscapeIP("127.0.0.1"));
  OleCheck(d.Set_LDEscapePort(lddlg::kNewEscapePort));
  int32_t number = 0;
  // The driver picks a free number, which also goes into the default name: 3 gives a name ending
  // in 3.
  OleCheck(d.GetFreeLDNumber(&number));
  OleCheck(d.Set_LDName(GetRes("Устройство №") + std::to_string(number)));
  int32_t res = 0;
  OleCheck(d.AddLD(&res));
  DrvCheck(&d, res);
  DoUpdatePage();
}

void TfmLogicDevice::btnDeleteClick() {
  IVelkor49& d = Driver();
  int32_t res = 0;
  // Takes no device argument: it deletes the driver's current device, which the selection handler
  // keeps in step with the list.
  OleCheck(d.DeleteLD(&res));
  DrvCheck(&d, res);
  DoUpdatePage();
}

void TfmLogicDevice::edtDeviceNameEnter() {
  edtDeviceName->setText(QString::fromStdString(lddlg::ReadName(Driver())));
}

void TfmLogicDevice::edtDeviceNameExit() {
  QListWidgetItem* item = lbDevice->currentItem();
  // With no current line there is no device to rename.
  if (item == nullptr) return;
  IVelkor49& d = Driver();
  const QString name = edtDeviceName->text();
  // SetParamLD stores the properties set before it, so the name must be set first.
  OleCheck(d.Set_LDName(name.toStdString()));
  int32_t res = 0;
  OleCheck(d.SetParamLD(&res));
  item->setText(GetDeviceName(name, item->data(Qt::UserRole).toInt()));
}

void ShowDevicesDlg(IVelkor49* Driver) {
  TfmLogicDevice dialog;
  dialog.SetDriver(Driver);
  // The driver must be set before this, since the refill reads from it.
  dialog.UpdatePage();
  velkor::ui::ShowModal(dialog);
}
