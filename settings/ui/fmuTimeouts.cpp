/*
 * Lists the commands' time-outs and edits them in FCommands, a copy that stands between the list
 * and the driver. Line i of the list, entry i of the copy and CommandIndex i of the driver mean
 * the same command, so the order must not change between loading and writing back. UpdatePage
 * fills the copy, then the list, then the switches. The buttons change the copy and the list, and
 * nothing reaches the driver until UpdateObject writes the copy and the switches and has the
 * driver save them.
 */
#include "settings/ui/fmuTimeouts.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "automation/DrvCheck.h"
#include "foundation/DriverError.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/ParamPageGrid.h"

namespace {

// These follow the order of the header labels in the constructor and of the texts in
// CommandsToListView; a moved column has to move in all three places.
enum TTimeoutColumn { tcCode, tcDefTimeout, tcTimeout, tcName };

}  // namespace

TfmTimeouts::TfmTimeouts(QWidget* Parent)
    : TParamPage(Parent), FCommands(std::make_unique<TPrinterCommands>()) {
  setObjectName("fmTimeouts");
  setWindowTitle(ResText("Таймауты"));

  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  velkor::ui::MakeReportList(
      ListView, {ResText("Код"), ResText("По умолчанию"), ResText("Таймаут"), ResText("Имя")});
  ListView->header()->resizeSection(tcCode, 45);
  ListView->header()->resizeSection(tcDefTimeout, 105);
  ListView->header()->resizeSection(tcTimeout, 70);

  auto* lblTimeout = new QLabel(ResText("Таймаут, мс.:"), this);
  edtTimeout = new QLineEdit("1000", this);
  edtTimeout->setObjectName("edtTimeout");
  edtTimeout->setFixedWidth(80);
  lblTimeout->setBuddy(edtTimeout);
  btnSetTimeout = FormButton(this, "btnSetTimeout", "Установить");
  btnSetAll = FormButton(this, "btnSetAll", "Установить для всех");
  btnSetDefaults = FormButton(this, "btnSetDefaults", "По умолчанию");

  auto* grpUsing = new QGroupBox(ResText("Таймауты выполнения команд:"), this);
  grpUsing->setObjectName("grpUsing");
  rbUseForUnknown = new QRadioButton(ResText("для неизвестных моделей"), grpUsing);
  rbUseForUnknown->setObjectName("rbUseForUnknown");
  rbUseForAll = new QRadioButton(ResText("для всех моделей"), grpUsing);
  rbUseForAll->setObjectName("rbUseForAll");
  auto* usingLayout = new QHBoxLayout(grpUsing);
  usingLayout->addWidget(rbUseForUnknown);
  usingLayout->addWidget(rbUseForAll);
  usingLayout->addStretch();
  chkAdjustRITimeout = new QCheckBox(ResText("Менять значение межбайтового таймаута"), this);
  chkAdjustRITimeout->setObjectName("chkAdjustRITimeout");

  auto* edit = new QHBoxLayout();
  edit->addWidget(lblTimeout);
  edit->addWidget(edtTimeout);
  edit->addStretch();
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnSetTimeout);
  buttons->addWidget(btnSetAll);
  buttons->addWidget(btnSetDefaults);
  buttons->addStretch();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addWidget(ListView, 1);
  page->addLayout(edit);
  page->addLayout(buttons);
  page->addWidget(grpUsing);
  page->addWidget(chkAdjustRITimeout);
  ListView->setMinimumHeight(180);
  FitPageSize(this, 420);

  using velkor::ui::OnEvent;
  OnEvent(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewChange(); });
  OnEvent(btnSetTimeout, &QPushButton::clicked, this, [this] { btnSetTimeoutClick(); });
  OnEvent(btnSetAll, &QPushButton::clicked, this, [this] { btnSetAllClick(); });
  OnEvent(btnSetDefaults, &QPushButton::clicked, this, [this] { btnSetDefaultsClick(); });
}

TfmTimeouts::~TfmTimeouts() {
  // The list's last selection changes come while it is freed, after the
  // copy has gone.
  QObject::disconnect(ListView, nullptr, this, nullptr);
}

void TfmTimeouts::UpdatePage() {
  IVelkor49* driver = Driver();
  // The copy is loaded first because the list is built from it alone.
  DriverToCommands();
  CommandsToListView();
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_AdjustRITimeout(&flag));
  ShowBool(chkAdjustRITimeout, flag);
  int32_t usage = 0;
  OleCheck(driver->Get_TimeoutsUsing(&usage));
  // Any other value selects neither button.
  for (QRadioButton* button : {rbUseForAll, rbUseForUnknown}) button->setAutoExclusive(false);
  // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is off
  // for these two calls: a usage of 2 then clears a button left checked by an earlier load.
  rbUseForAll->setChecked(usage == 1);
  rbUseForUnknown->setChecked(usage == 0);
  for (QRadioButton* button : {rbUseForAll, rbUseForUnknown}) button->setAutoExclusive(true);
}

void TfmTimeouts::DriverToCommands() {
  IVelkor49* driver = Driver();
  FCommands->Clear();
  int32_t count = 0;
  OleCheck(driver->Get_CommandCount(&count));
  for (int32_t i = 0; i < count; ++i) {
    // The index chooses the entry, GetCommandParams fetches it, and the getters below read what
    // was fetched; the order matters for each entry.
    OleCheck(driver->Set_CommandIndex(i));
    int32_t res = 0;
    OleCheck(driver->GetCommandParams(&res));
    // Checked before Add, so an entry the driver refuses leaves no blank item in the copy.
    DrvCheck(driver, res);
    TPrinterCommand* item = FCommands->Add();
    OleCheck(driver->Get_CommandCode(&item->Code));
    OleCheck(driver->Get_CommandName(&item->Name));
    OleCheck(driver->Get_CommandTimeout(&item->Timeout));
    OleCheck(driver->Get_CommandDefTimeout(&item->DefTimeout));
  }
}

void TfmTimeouts::CommandsToDriver() {
  IVelkor49* driver = Driver();
  int32_t count = 0;
  OleCheck(driver->Get_CommandCount(&count));
  // The driver's list may have changed length since loading. With 10 entries in the copy and 12 in
  // the driver, indexes 0 to 9 are written and the last two keep their time-outs; entries are
  // paired by position, without comparing codes.
  count = std::min(count, static_cast<int32_t>(FCommands->Count()));
  for (int32_t i = 0; i < count; ++i) {
    OleCheck(driver->Set_CommandIndex(i));
    OleCheck(driver->Set_CommandTimeout(FCommands->Items(i)->Timeout));
    int32_t res = 0;
    // Applies the time-out set above to the chosen index. An error here stops the loop with the
    // earlier entries already written.
    OleCheck(driver->SetCommandParams(&res));
    DrvCheck(driver, res);
  }
}

int TfmTimeouts::SelectedIndex() const {
  const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
  return selected.isEmpty() ? -1 : ListView->indexOfTopLevelItem(selected.first());
}

void TfmTimeouts::CommandsToListView() {
  // Taken before clear(), which drops the selection; -1 for no selection becomes the first line.
  const int selected = std::max(SelectedIndex(), 0);
  ListView->setUpdatesEnabled(false);
  ListView->clear();
  QList<QTreeWidgetItem*> items;
  for (int i = 0; i < FCommands->Count(); ++i) {
    const TPrinterCommand& command = *FCommands->Items(i);
    // The code is shown in hex with at least two digits: 10 gives 0A, 252 gives FC, and a code
    // above 255 simply takes more.
    items.append(
        new QTreeWidgetItem({QString::fromStdString(fmt::format("{:02X}", command.Code)),
                             QString::number(command.DefTimeout), QString::number(command.Timeout),
                             QString::fromStdString(command.Name)}));
  }
  ListView->addTopLevelItems(items);
  if (!items.isEmpty()) {
    // A position past the new end falls back to the first line: 7 with five lines gives 0.
    QTreeWidgetItem* item = items.value(selected < items.size() ? selected : 0);
    // The selection change this causes runs ListViewChange, which puts the line's time-out into
    // the edit; after a reset to defaults the edit therefore shows the new value.
    ListView->setCurrentItem(item);
    ListView->scrollToItem(item);
  }
  ListView->setUpdatesEnabled(true);
}

void TfmTimeouts::ListViewChange() {
  const int index = SelectedIndex();
  // While the list is being rebuilt or nothing is selected the index can be -1; the edit then
  // keeps its text.
  if (index >= 0 && index < FCommands->Count())
    edtTimeout->setText(QString::number(FCommands->Items(index)->Timeout));
}

void TfmTimeouts::btnSetTimeoutClick() {
  const int32_t value = EditInt(edtTimeout);
  const int index = SelectedIndex();
  if (index < 0 || index >= FCommands->Count()) return;
  // The copy and the line's text change together and in place, so no rebuild is needed and the
  // selection stays.
  FCommands->Items(index)->Timeout = value;
  ListView->topLevelItem(index)->setText(tcTimeout, QString::number(value));
}

void TfmTimeouts::btnSetAllClick() {
  // Every entry changes, so the whole list is rebuilt from the copy instead of patching a single
  // line.
  FCommands->SetTimeout(EditInt(edtTimeout));
  CommandsToListView();
}

void TfmTimeouts::btnSetDefaultsClick() {
  FCommands->SetDefTimeout();
  CommandsToListView();
}

void TfmTimeouts::UpdateObject() {
  IVelkor49* driver = Driver();
  CommandsToDriver();
  // Only 0 or 1 is written; with neither button checked the value is 1.
  OleCheck(driver->Set_TimeoutsUsing(rbUseForUnknown->isChecked() ? 0 : 1));
  OleCheck(driver->Set_AdjustRITimeout(BoxBool(chkAdjustRITimeout)));
  // Written at once; the driver logs a failure and the page goes on.
  int32_t res = 0;
  // Comes last, so that the values set above are already in the driver when it saves. The result
  // in res is not examined, but a failed call still goes through OleCheck.
  OleCheck(driver->SaveCommandParams(&res));
}
