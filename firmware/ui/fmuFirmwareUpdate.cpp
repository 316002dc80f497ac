/*
 * Builds the settings page for automatic firmware updates and moves its values between the
 * controls, the driver and a stored parameter set. UpdatePage reads both stores into the controls
 * and UpdateObject writes them back. Below the common settings, one of four source pages is
 * visible at a time; they are created on first use, and the position in the source list doubles as
 * the tag that selects one. ShowPage alone changes which page is current, so work on the page
 * being left has to come before it and work on the new page after it.
 */
#include "firmware/ui/fmuFirmwareUpdate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>

#include "firmware/ui/fmuUpdateParamsLocalFolder.h"
#include "firmware/ui/fmuUpdateParamsLocalQuenda.h"
#include "firmware/ui/fmuUpdateParamsQuenda.h"
#include "firmware/ui/fmuUpdateParamsServer.h"
#include "foundation/DriverTypes.h"
#include "foundation/ui/BaseForm.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"

namespace {

// QSpinBox pulls any value it is given into this range, so a 0 read from the driver shows as 1. At
// the top, 32000 s becomes 32,000,000 ms, which still fits an int32_t.
constexpr int kUpDownMin = 1;
constexpr int kUpDownMax = 32000;
constexpr int kUpDownStart = 15;
constexpr int32_t kMsPerSecond = 1000;
// Bits 0 to 3 of FWUpdateFFDParams; the others are never written.
constexpr int kFFDBits = 4;

QSpinBox* UpDown(QWidget* Parent, const char* Name, const char* EditName) {
  auto* box = new QSpinBox(Parent);
  box->setObjectName(Name);
  box->setRange(kUpDownMin, kUpDownMax);
  box->setValue(kUpDownStart);
  // The editor inside a QSpinBox is a child widget of its own, so it can carry a separate object
  // name.
  box->findChild<QLineEdit*>()->setObjectName(EditName);
  return box;
}

QCheckBox* CheckBox(QWidget* Parent, const char* Name, const char* Caption) {
  auto* box = new QCheckBox(ResText(Caption), Parent);
  box->setObjectName(Name);
  return box;
}

// VARIANT_TRUE is -1, so a plain bool conversion, which gives 1, would not equal it.
VARIANT_BOOL Bool(bool Value) {
  return Value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

TfmFirmwareUpdate::TfmFirmwareUpdate(QWidget* Parent)
    : TParamPage(Parent), FParams(std::make_unique<TFirmwareUpdateParams>()) {
  setObjectName("fmFirmwareUpdate");
  setWindowTitle(ResText("Обновление прошивки"));

  auto* grid = new QGridLayout();
  int row = 0;
  // Adds one labelled row and moves row on. Box refers to the member pointer, so the member is set
  // here. The unit is only a caption: the poll interval uses the same helper with minutes, and any
  // scaling is left to UpdatePage and UpdateObject.
  auto seconds = [&](QSpinBox*& Box, const char* Name, const char* EditName, const char* Caption,
                     const char* Unit) {
    Box = UpDown(this, Name, EditName);
    auto* label = new QLabel(ResText(Caption), this);
    label->setBuddy(Box);
    grid->addWidget(label, row, 0);
    grid->addWidget(Box, row, 1);
    grid->addWidget(new QLabel(ResText(Unit), this), row, 2);
    ++row;
  };
  seconds(udFWUpdDelayBeforeWrite, "udFWUpdDelayBeforeWrite", "edtFWUpdDelayBeforeWrite",
          "Задержка перед записью прошивки:", "сек.");
  seconds(udFWUpdWriteTimeout, "udFWUpdWriteTimeout", "edtFWUpdWriteTimeout",
          "Таймаут записи прошики:", "сек.");
  seconds(udFWUpdDelayBeforeSearch, "udFWUpdDelayBeforeSearch", "edtFWUpdDelayBeforeSearch",
          "Задержка перед поиском:", "сек.");
  seconds(udFWUpdDelayAfterReboot, "udFWUpdDelayAfterReboot", "edtFWUpdDelayAfterReboot",
          "Задержка после перезагрузки:", "сек.");
  chkSaveCashCounter =
      CheckBox(this, "chkSaveCashCounter", "Сохранять значение счетчика наличности в кассе");
  grid->addWidget(chkSaveCashCounter, row++, 0, 1, 3);

  grp = new QGroupBox(this);
  grp->setObjectName("grp");
  auto* ffd = new QGridLayout(grp);
  chkFFDChangeEnabled =
      CheckBox(grp, "chkFFDChangeEnabled",
               "Автоматич. перерегистрировать ККТ на ФФД 1.2 при установке соотв. прошивки");
  chkMarking = CheckBox(grp, "chkMarking", "Уст. признак \"маркированные товары\" (ФФД 1.2)");
  chkPawnShop = CheckBox(grp, "chkPawnShop", "Уст. признак \"ломбардная деятельность\" (ФФД 1.2)");
  chkAssurance = CheckBox(grp, "chkAssurance", "Уст. признак \"страховая деятельность\" (ФФД 1.2)");
  int ffdRow = 0;
  for (QCheckBox* box : {chkFFDChangeEnabled, chkMarking, chkPawnShop, chkAssurance})
    ffd->addWidget(box, ffdRow++, 0, 1, 3);
  udFFDWaitInterval = UpDown(grp, "udFFDWaitInterval", "edtFFDWaitInterval");
  ffd->addWidget(new QLabel(ResText("Ожидать отправки сообщений в ОФД: "), grp), ffdRow, 0);
  ffd->addWidget(udFFDWaitInterval, ffdRow, 1);
  ffd->addWidget(new QLabel(ResText("минут"), grp), ffdRow, 2);
  grid->addWidget(grp, row++, 0, 1, 3);

  chkFWUpdPrintStatus = CheckBox(this, "chkFWUpdPrintStatus", "Печатать статус обновления");
  grid->addWidget(chkFWUpdPrintStatus, row++, 0, 1, 3);
  chkEnabled = CheckBox(this, "chkEnabled", "Автоматически обновлять прошивку");
  grid->addWidget(chkEnabled, row++, 0, 1, 3);
  seconds(udPollInterval, "udPollInterval", "edtPollInterval", "Проверять обновления каждые",
          "минут");

  // The position in this list is what gets stored as FWUpdateMethod, so reordering the entries
  // would change the meaning of saved settings.
  cbUpdateMethod = new QComboBox(this);
  cbUpdateMethod->setObjectName("cbUpdateMethod");
  for (const char* item :
       {"DFU (подключение через USB)", "XMODEM (подключение черезр RS-232)", "SD-Card/Flash"})
    cbUpdateMethod->addItem(ResText(item));
  grid->addWidget(new QLabel(ResText("Способ обновления прошивки:"), this), row, 0);
  grid->addWidget(cbUpdateMethod, row++, 1, 1, 2);
  // SourceTag returns the position in this list as a page tag, so the order has to agree with the
  // fws constants given to AddPage, as well as with values already stored.
  cbUpdateSource = new QComboBox(this);
  cbUpdateSource->setObjectName("cbUpdateSource");
  for (const char* item :
       {"Сервер обновления", "Сервер Квенда", "Локальная папка", "Локальный Квенда (Orbel)"})
    cbUpdateSource->addItem(ResText(item));
  grid->addWidget(new QLabel(ResText("Источник прошивки:"), this), row, 0);
  grid->addWidget(cbUpdateSource, row++, 1, 1, 2);
  btnOpenFolder = new QPushButton(ResText("Открыть папку с сохр. таблицами..."), this);
  btnOpenFolder->setObjectName("btnOpenFolder");
  grid->addWidget(btnOpenFolder, row++, 0, 1, 3);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setPlainText(ResText(
      "- Автоматическое обновление прошивки происходит непосредственно после команды закрытия "
      "смены.\n"
      "- В случае наличия критического обновления обновление будет произведено после подачи "
      "любой команды.\n"
      "\n"
      "- Во время обновления категорически не рекомендуется отключать питание ККТ и закрывать "
      "приложение."));
  Memo1->setMaximumHeight(90);
  // Longer labels (English) take the row's width; the notes keep room to read.
  Memo1->setMinimumWidth(Memo1->fontMetrics().averageCharWidth() * 28);

  pnlParams = new QWidget(this);
  pnlParams->setObjectName("pnlParams");
  pnlParams->setMinimumHeight(260);
  auto* panel = new QVBoxLayout(pnlParams);
  panel->setContentsMargins(0, 0, 0, 0);

  auto* top = new QHBoxLayout();
  top->addLayout(grid);
  top->addWidget(Memo1, 1, Qt::AlignTop);
  auto* page = new QVBoxLayout(this);
  page->addLayout(top);
  page->addWidget(pnlParams, 1);

  using velkor::ui::OnEvent;
  // Qt emits activated only when the user picks an entry, even the current one again; setting the
  // index from code does not run this handler.
  OnEvent(cbUpdateSource, &QComboBox::activated, this, [this] { cbUpdateSourceChange(); });
  OnEvent(btnOpenFolder, &QPushButton::clicked, this, [this] { btnOpenFolderClick(); });

  FParams->Load();
}

TfmFirmwareUpdate::~TfmFirmwareUpdate() {
  // The source pages go before the controls they live in.
  FPages.reset();
}

// Creates the source pages on the first call and returns the same set afterwards. FPages has to be
// assigned before the AddPage calls, because AddPage hands it to each page as owner.
TParamPages& TfmFirmwareUpdate::Pages() {
  if (FPages) return *FPages;
  FPages = std::make_unique<TParamPages>(Driver());
  AddPage(std::make_unique<TfmUpdateParamsServer>(), fwsUpdateServer);
  AddPage(std::make_unique<TfmUpdateParamsQuenda>(), fwsQuenda);
  AddPage(std::make_unique<TfmUpdateParamsLocalFolder>(), fwsLocalFolder);
  AddPage(std::make_unique<TfmUpdateParamsLocalQuenda>(), fwsLocalQuenda);
  // Page 1 only checks; it gets the link all the same.
  for (int i = 0; i < FPages->Count(); ++i)
    static_cast<TfmUpdateSourcePage*>(FPages->Items(i))->FParentPage = this;
  return *FPages;
}

// Takes the page out of its unique_ptr and gives it a Qt parent for display and FPages as its
// owner. It comes back hidden; ShowPage makes it visible.
TParamPage* TfmFirmwareUpdate::AddPage(std::unique_ptr<TParamPage> Page, int ATag) {
  TParamPage* page = Page.release();
  page->setParent(pnlParams);
  // Setting a parent resets the window flags, so they have to follow setParent.
  page->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
  page->SetOwner(FPages.get());
  velkor::ui::SetTag(page, ATag);
  // The explicit hide comes before addWidget because a layout shows a newly added child unless it
  // was hidden on purpose.
  page->hide();
  pnlParams->layout()->addWidget(page);
  return page;
}

// Makes the page with this tag current. Going from index 0 to 1 shows page 1, hides page 0 and
// then stores 1; the old index is needed until the end to find the page to hide. A negative index
// leaves no page visible, and GetPage then returns null. No values are saved or loaded here.
void TfmFirmwareUpdate::ShowPage(int ATag) {
  TParamPages& pages = Pages();
  const int index = pages.PageIndexByTag(ATag);
  if (index == pages.PageIndex) return;
  if (index >= 0) {
    TParamPage* page = pages.Items(index);
    page->show();
    page->resize(pnlParams->contentsRect().size());
  }
  if (pages.PageIndex >= 0) pages.Items(pages.PageIndex)->hide();
  pages.PageIndex = index;
}

TParamPage* TfmFirmwareUpdate::GetPage() {
  TParamPages& pages = Pages();
  return pages.PageIndex >= 0 ? pages.Items(pages.PageIndex) : nullptr;
}

// Gives -1 when the stored method is not in the list and nothing has been chosen since.
int TfmFirmwareUpdate::GetUpdateMethod() const {
  return cbUpdateMethod->currentIndex();
}

void TfmFirmwareUpdate::ShowParams() {
  chkEnabled->setChecked(FParams->Enabled);
  udPollInterval->setValue(FParams->PollInterval);
  // The blocker lasts to the end of the method, so filling the list from stored values does not
  // look like a change of source.
  const QSignalBlocker blocker(cbUpdateSource);
  // A value outside a list leaves it without a selection.
  cbUpdateSource->setCurrentIndex(
      FParams->FWUpdateSource < cbUpdateSource->count() ? FParams->FWUpdateSource : -1);
  cbUpdateMethod->setCurrentIndex(
      FParams->FWUpdateMethod < cbUpdateMethod->count() ? FParams->FWUpdateMethod : -1);
}

// Refreshes all controls, discarding unsaved edits in them. The order matters in the second half:
// ShowParams sets the source list, SourceTag reads it, and only then is the right page known.
void TfmFirmwareUpdate::UpdatePage() {
  IVelkor49* driver = Driver();
  int32_t value = 0;
  OleCheck(driver->Get_FWUpdDelayAfterReboot(&value));
  // The division drops fractions of a second: 1500 ms shows as 1 and is written back as 1000.
  udFWUpdDelayAfterReboot->setValue(value / kMsPerSecond);
  OleCheck(driver->Get_FWUpdDelayBeforeSearch(&value));
  udFWUpdDelayBeforeSearch->setValue(value / kMsPerSecond);
  OleCheck(driver->Get_FWUpdDelayBeforeWrite(&value));
  udFWUpdDelayBeforeWrite->setValue(value / kMsPerSecond);
  OleCheck(driver->Get_FWUpdWriteTimeout(&value));
  udFWUpdWriteTimeout->setValue(value / kMsPerSecond);
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_FWUpdateSaveCashCounter(&flag));
  chkSaveCashCounter->setChecked(flag != VARIANT_FALSE);
  OleCheck(driver->Get_FWUpdateFFDWaitInterval(&value));
  // This interval is in minutes on both sides, so it is not scaled.
  udFFDWaitInterval->setValue(value);
  OleCheck(driver->Get_FWUpdateFFDParams(&value));
  // The order of the boxes is the order of the bits, starting at bit 0. A value of 5 (binary 0101)
  // checks chkFFDChangeEnabled and chkPawnShop.
  int bit = 0;
  for (QCheckBox* box : {chkFFDChangeEnabled, chkMarking, chkPawnShop, chkAssurance})
    box->setChecked((value >> bit++) & 1);
  OleCheck(driver->Get_FWUpdPrintStatus(&flag));
  chkFWUpdPrintStatus->setChecked(flag != VARIANT_FALSE);

  FParams->Load();
  ShowParams();
  ShowPage(SourceTag());
  // The page must be filled before the call below, which first saves the current page; otherwise
  // its old control contents would overwrite the stored values.
  if (TParamPage* page = GetPage()) page->UpdatePage();
  cbUpdateSourceChange();
}

// When the user picks a source, the list already holds the new choice while PageIndex still points
// at the old page. The first GetPage therefore returns the page being left, and the second one,
// after ShowPage, the page chosen.
void TfmFirmwareUpdate::cbUpdateSourceChange() {
  // Saved at once: the page left keeps its values even when the dialog is
  // cancelled.
  if (TParamPage* page = GetPage()) page->UpdateObject();
  ShowPage(SourceTag());
  if (TParamPage* page = GetPage()) page->UpdatePage();
}

int TfmFirmwareUpdate::SourceTag() const {
  // A stored source outside the list shows the first page.
  return cbUpdateSource->currentIndex() < 0 ? fwsUpdateServer : cbUpdateSource->currentIndex();
}

void TfmFirmwareUpdate::UpdateObject() {
  IVelkor49* driver = Driver();
  OleCheck(driver->Set_FWUpdDelayAfterReboot(udFWUpdDelayAfterReboot->value() * kMsPerSecond));
  OleCheck(driver->Set_FWUpdDelayBeforeSearch(udFWUpdDelayBeforeSearch->value() * kMsPerSecond));
  OleCheck(driver->Set_FWUpdDelayBeforeWrite(udFWUpdDelayBeforeWrite->value() * kMsPerSecond));
  OleCheck(driver->Set_FWUpdWriteTimeout(udFWUpdWriteTimeout->value() * kMsPerSecond));
  OleCheck(driver->Set_FWUpdPrintStatus(Bool(chkFWUpdPrintStatus->isChecked())));
  OleCheck(driver->Set_FWUpdateSaveCashCounter(Bool(chkSaveCashCounter->isChecked())));
  // Packs the boxes in the same order as UpdatePage unpacks them: chkMarking and chkAssurance
  // alone give 2 + 8 = 10. A new flag has to take the same place in both loops.
  int32_t ffd = 0;
  int bit = 0;
  for (QCheckBox* box : {chkFFDChangeEnabled, chkMarking, chkPawnShop, chkAssurance})
    ffd |= (box->isChecked() ? 1 : 0) << bit++;
  static_assert(kFFDBits == 4);
  OleCheck(driver->Set_FWUpdateFFDParams(ffd));
  OleCheck(driver->Set_FWUpdateFFDWaitInterval(udFFDWaitInterval->value()));

  // Loading again first means that parameters without a control on this page are saved back with
  // their current stored values, not with an older copy.
  FParams->Load();
  FParams->Enabled = chkEnabled->isChecked();
  FParams->PollInterval = udPollInterval->value();
  // An empty list keeps the stored value.
  if (cbUpdateSource->currentIndex() >= 0) FParams->FWUpdateSource = cbUpdateSource->currentIndex();
  // An unknown stored method, say 7, leaves the list at -1 and so stays 7 after saving.
  if (cbUpdateMethod->currentIndex() >= 0) FParams->FWUpdateMethod = cbUpdateMethod->currentIndex();
  FParams->Save();

  if (TParamPage* page = GetPage()) page->UpdateObject();
  int32_t res = 0;
  // This comes last, after the driver properties, the stored parameters and the visible source
  // page have all been written.
  OleCheck(driver->PluginsUpdateSettings(&res));
}

// Resets only what FParams holds; the delays, the FFD group and the other controls filled from the
// driver stay as they are. Unlike cbUpdateSourceChange, it does not save the page being left. The
// defaults shown are written when UpdateObject copies the controls.
void TfmFirmwareUpdate::SetDefaults() {
  FParams->SetDefaults();
  ShowParams();
  ShowPage(SourceTag());
  if (TParamPage* page = GetPage()) page->UpdatePage();
}

void TfmFirmwareUpdate::btnOpenFolderClick() {
  const std::string folder = GetBackupTablesPath();
  // A missing folder gives false here, so the user gets a message instead of a file manager opened
  // on nothing.
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error("Папка еще не создана");
  // The desktop's file manager, never a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}
