/*
 * Moves settings between the controls and a driver object that keeps its own current device, table
 * and field, so a call here often depends on what was set just before it. UpdatePropertyPage
 * loads: it refills the device list, then UpdatePage fills the controls. DoUpdateObject stores:
 * controls go into the driver, from there into the fields of the logical device, and then
 * everything is saved. Most button handlers run inside RunOperation, store first, open a dialog or
 * talk to the device, and load again. The connection pages are made on first use, and PageIndex
 * tells which one is visible.
 */
#include "settings/ui/fmuPropertyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "automation/DrvCheck.h"
#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "foundation/VersionInfo.h"
#include "foundation/ui/BaseForm.h"
#include "link/ui/fmuDeviceSearch.h"
#include "link/ui/fmuDeviceSearchTCP.h"
#include "platform/com/HResult.h"
#include "platform/ui/ClickGuard.h"
#include "platform/ui/Forms.h"
#include "settings/LogicDeviceName.h"
#include "settings/TimeZoneUtil.h"
#include "settings/ui/DigitFilter.h"
#include "settings/ui/FormControls.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"
#include "settings/ui/fmuAbout_Korvath.h"
#include "settings/ui/fmuDCOMParams.h"
#include "settings/ui/fmuExchangeParams.h"
#include "settings/ui/fmuLogicDevice.h"
#include "settings/ui/fmuPPPParams.h"
#include "settings/ui/fmuSerialParams.h"
#include "settings/ui/fmuService.h"
#include "settings/ui/fmuTCPParams.h"
#include "settings/ui/fmuTCPSocketParams.h"

namespace {

using velkor::ui::OnEvent;

// Marks the one button that EnableFormButtons must pass over: whether it is on depends on what the
// device supports, not on a running operation.
constexpr int kSetTimeZoneTag = 1000;
// Serves both as the field to read and write and as the smallest field count a table must have.
constexpr int kTimeZoneField = 25;

// A resource text with one "%s".
std::string Format(const char* Text, const std::string& Value) {
  // A text without the marker comes back unchanged, and the value is then lost.
  return ResText(Text).replace("%s", Q(Value)).toStdString();
}

// Cuts white space at the end only; leading spaces stay, which QString::trimmed would remove too.
QString RightTrimmed(const std::string& S) {
  QString text = Q(S);
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

// A call has two outcomes: the HRESULT goes to OleCheck, while the driver's own code is handed
// back. The caller decides whether to compare it with 0, pass it to DrvCheck or drop it.
template <class C>
int32_t Result(IVelkor49& Driver, HRESULT (C::*Method)(int32_t*)) {
  int32_t res = 0;
  OleCheck((Driver.*Method)(&res));
  return res;
}

// The type is deduced from the getter, so one template serves numbers, strings and variants. The
// value starts zeroed or empty before the driver fills it.
template <class T, class C>
T Read(IVelkor49& Driver, HRESULT (C::*Get)(T*)) {
  T value{};
  OleCheck((Driver.*Get)(&value));
  return value;
}

// The list part as wide as its widest item.
void ComboBox_AutoWidth(QComboBox* Box) {
  int width = 0;
  const QFontMetrics metrics(Box->view()->font());
  for (int i = 0; i < Box->count(); ++i)
    width = std::max(width, metrics.horizontalAdvance(Box->itemText(i)) + 8);
  if (Box->width() >= width) return;
  // A list longer than the visible part gets a scroll bar, which would otherwise cover the end of
  // the widest item.
  if (Box->count() > Box->maxVisibleItems())
    width += Box->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  Box->view()->setMinimumWidth(width);
}

// The position is the zone number, so item 5 is zone 5 and an index can be stored as it is. Item 0
// stays empty here and gets its text from UpdateAutoTimeZoneItem. Reordering the items would
// change the stored zones.
const char* const kTimeZoneItems[] = {
    "",
    "1 - (МСК-1) Калининград",
    "2 - (МСК) Москва, Санкт-Петербург, Ставрополь",
    "3 - (МСК + 1) Астрахань, Самара, Саратов",
    "4 - (МСК + 2) Екатеринбург, Тюмень, Пермь",
    "5 - (МСК + 3) Омск",
    "6 - (МСК + 4) Новосибирск, Красноярск, Томск",
    "7 - (МСК + 5) Улан-Удэ, Иркутск",
    "8 - (МСК + 6) Якутск, Чита, Благовещенск",
    "9 - (МСК + 7) Владивосток, Хабаровск, Биробиджан",
    "10 - (МСК + 8) Магадан, Южно-Сахалинск",
    "11 - (МСК + 9) Петропавловск-Камчатский, Анадырь",
};

}  // namespace

// Builds the controls without touching the driver, since Driver throws until OleObject is set. The
// values arrive later through UpdatePropertyPage.
TfmPropertyPage::TfmPropertyPage(std::vector<TPageClass> ParamsPages, QWidget* Parent)
    : TPropertyPage(Parent), FParamsPages(std::move(ParamsPages)) {
  setObjectName("fmPropertyPage");
  Logger().Debug("Create");

  grp1 = new QGroupBox(ResText("Логические устройства"), this);
  grp1->setObjectName("grp1");
  grp1->setGeometry(8, 4, 464, 124);
  cbDevices = PlacedList(grp1, "cbDevices", {8, 20, 408, 22});
  btnDevices = PlacedButton(grp1, "btnDevices", "...", {424, 20, 32, 22});
  lblConnectionType = PlacedLabel(grp1, "lblConnectionType", "Подключение:", {8, 50, 204, 20});
  cbConnectionType = PlacedList(grp1, "cbConnectionType", {216, 48, 240, 22});
  lblProtocolType = PlacedLabel(grp1, "lblProtocolType", "Протокол обмена:", {8, 74, 204, 20});
  cbProtocolType = PlacedList(grp1, "cbProtocolType", {216, 72, 240, 22});
  // The item index is stored as the protocol type, so the order of these two items matters.
  cbProtocolType->addItems({ResText("Стандартный"), ResText("Протокол ККТ 2.0")});
  lblSysAdminPassword =
      PlacedLabel(grp1, "lblSysAdminPassword", "Пароль сист. администратора:", {8, 98, 204, 20});
  edtSysAdminPassword = PlacedEdit(grp1, "edtSysAdminPassword", {216, 96, 120, 22});
  edtSysAdminPassword->setEchoMode(QLineEdit::Password);

  pnlConnectionParams = new QWidget(this);
  pnlConnectionParams->setObjectName("pnlConnectionParams");
  // As tall as the tallest connection page; the rest follows below.
  int pagesHeight = 0;
  // These instances serve only for measuring and are destroyed at the end of each round. The pages
  // that get shown are made by AddConnectionPages when Pages is first called.
  for (const auto& [pageClass, tag] : ConnectionPageClasses()) {
    const std::unique_ptr<TParamPage> page(pageClass());
    pagesHeight = std::max(pagesHeight, std::max(page->minimumHeight(), page->sizeHint().height()));
  }
  pnlConnectionParams->setGeometry(8, 132, 464, pagesHeight);
  // QRect::bottom is the last row inside the rectangle, one less than top plus height. With pages
  // 200 high it is 132 + 200 - 1 = 331, so y is 337 and all controls below move with it.
  const int y = pnlConnectionParams->geometry().bottom() + 6;

  chkSetTimeZoneOnOpenSession = new QCheckBox(ResText("Уст. часовую зону перед откр. смены"), this);
  chkSetTimeZoneOnOpenSession->setObjectName("chkSetTimeZoneOnOpenSession");
  chkSetTimeZoneOnOpenSession->setGeometry(8, y, 300, 20);
  lblTimeZone = PlacedLabel(this, "lblTimeZone", "Час. зона:", {8, y + 26, 80, 20});
  cbTimeZone = PlacedList(this, "cbTimeZone", {88, y + 24, 384, 22});
  for (const char* item : kTimeZoneItems) cbTimeZone->addItem(ResText(item));
  lblCurrentTimeZone = PlacedLabel(this, "lblCurrentTimeZone", "", {8, y + 52, 300, 20});
  btnSetTimeZone =
      PlacedButton(this, "btnSetTimeZone", "Уст. часовую зону", {312, y + 50, 160, 24});
  velkor::ui::SetTag(btnSetTimeZone, kSetTimeZoneTag);

  lblPassword = PlacedLabel(this, "lblPassword", "Пароль:", {8, y + 84, 80, 20});
  edtPassword = PlacedEdit(this, "edtPassword", {88, y + 82, 120, 22});
  // Ten digits are just enough for the largest int32_t, 2147483647.
  edtPassword->setMaxLength(10);
  edtPassword->setEchoMode(QLineEdit::Password);
  FilterDigitKeys(edtPassword);
  lblResult = PlacedLabel(this, "lblResult", "Код ошибки:", {8, y + 112, 80, 20});
  edtResult = PlacedEdit(this, "edtResult", {88, y + 110, 384, 22});
  edtResult->setReadOnly(true);

  btnConnect = PlacedButton(this, "btnConnect", "Проверка связи", {312, y + 80, 160, 24});
  btnSetExchangeParams =
      PlacedButton(this, "btnSetExchangeParams", "Параметры обмена...", {8, y + 142, 150, 24});
  btnFind = PlacedButton(this, "btnFind", "Поиск оборудования...", {165, y + 142, 150, 24});
  btnService = PlacedButton(this, "btnService", "Сервис...", {322, y + 142, 150, 24});
  btnShowTable = PlacedButton(this, "btnShowTable", "Таблицы...", {8, y + 172, 150, 24});
  btnExtended =
      PlacedButton(this, "btnExtended", "Дополнит. параметры...", {165, y + 172, 150, 24});
  btnAbout = PlacedButton(this, "btnAbout", "О драйвере...", {322, y + 172, 150, 24});
  setMinimumSize(480, y + 204);

  // The caption is the page's title in the frame.
  setWindowTitle(
      Q(VendorName() + ": Ostvel v" + ModuleVersion().ToString() + " " + BitVersionStr()));
  FillConnectionTypes();
  UpdateAutoTimeZoneItem();

  // The activated signal comes from a choice by the user, not from setCurrentIndex, so filling the
  // boxes in UpdatePage does not start these handlers. The same holds for textEdited and setText
  // below.
  OnEvent(cbDevices, &QComboBox::activated, this, [this] { cbDevicesChange(); });
  OnEvent(btnDevices, &QPushButton::clicked, this, [this] { btnDevicesClick(); });
  OnEvent(cbConnectionType, &QComboBox::activated, this, [this] { cbConnectionTypeChange(); });
  OnEvent(edtPassword, &QLineEdit::textEdited, this, [this] { Modified(); });
  OnEvent(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
  OnEvent(btnSetExchangeParams, &QPushButton::clicked, this,
          [this] { btnSetExchangeParamsClick(); });
  OnEvent(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  OnEvent(btnService, &QPushButton::clicked, this, [this] { btnServiceClick(); });
  OnEvent(btnShowTable, &QPushButton::clicked, this, [this] { btnShowTableClick(); });
  OnEvent(btnExtended, &QPushButton::clicked, this, [this] { btnExtendedClick(); });
  OnEvent(btnAbout, &QPushButton::clicked, this, [this] { btnAboutClick(); });
  OnEvent(btnSetTimeZone, &QPushButton::clicked, this, [this] { btnSetTimeZoneClick(); });
}

TfmPropertyPage::~TfmPropertyPage() {
  // The pages go before the driver they hold.
  FPages.reset();
}

// Asks OleObject for the interface once and keeps it in FDriver. Before OleObject is set this
// throws, and so do Pages and Page, which come through here.
IVelkor49& TfmPropertyPage::Driver() {
  if (!FDriver) {
    if (!OleObject) throw std::runtime_error("No driver object");
    OleCheck(OleObject->QueryInterface(IID_IVelkor49, FDriver.PutVoid()));
  }
  return *FDriver;
}

TParamPages& TfmPropertyPage::Pages() {
  if (!FPages) {
    // FPages must be set before the pages are added, because AddPage hands FPages.get() to each
    // page as its owner.
    FPages = std::make_unique<TParamPages>(&Driver());
    AddConnectionPages();
  }
  return *FPages;
}

TParamPage* TfmPropertyPage::Page() {
  TParamPages& pages = Pages();
  // An index outside the list means that no page is shown, hence the null that callers test for.
  if (pages.PageIndex < 0 || pages.PageIndex >= pages.Count()) return nullptr;
  return pages.Items(pages.PageIndex);
}

TLogger& TfmPropertyPage::Logger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>("TfmPropertyPage");
  return *FLogger;
}

// Takes the handle of the top-level window, not of this page, so that dialogs are owned by the
// whole frame.
uintptr_t TfmPropertyPage::WindowId() {
  return static_cast<uintptr_t>(window()->winId());
}

// Each showing forgets the zone read earlier: the label and the button come back only after
// UpdateTimeZone has asked the device again.
void TfmPropertyPage::showEvent(QShowEvent* Event) {
  TPropertyPage::showEvent(Event);
  Logger().Debug("FormShow");
  lblCurrentTimeZone->hide();
  btnSetTimeZone->setEnabled(false);
}

void TfmPropertyPage::FillConnectionTypes() {
  // The type number travels as item data because it differs from the position: PPP is item 3 with
  // type 7, and the TCP socket is item 4 with type 6. Each type needs a page with the same tag in
  // ConnectionPageClasses.
  const std::pair<const char*, int> types[] = {{"Локально", 0},
                                               {"TCP (сервер ККТ)", 1},
                                               {"DCOM (сервер ККТ)", 2},
                                               {"PPP", 7},
                                               {"TCP сокет", 6}};
  cbConnectionType->clear();
  for (const auto& [text, type] : types) cbConnectionType->addItem(ResText(text), type);
}

// Runs again at every connection check, so a zone changed in the system meanwhile shows up in the
// list.
void TfmPropertyPage::UpdateAutoTimeZoneItem() {
  cbTimeZone->setItemText(0, ResText("(Авто) - Часовая зона из ОС (") +
                                 Q(TimeZoneToStrShort(GetSystemTimeZone())) + ")");
  ComboBox_AutoWidth(cbTimeZone);
}

int TfmPropertyPage::SelectedConnectionType() const {
  // With nothing selected the data is an invalid QVariant and toInt gives 0, the local connection.
  return cbConnectionType->currentData().toInt();
}

void TfmPropertyPage::AddPage(const TPageClass& PageClass, int ATag) {
  TParamPage* page = PageClass();
  page->SetOwner(FPages.get());
  page->setParent(pnlConnectionParams);
  // Qt::Widget makes the page a part of the panel instead of a window of its own. It stays hidden
  // until ShowPage picks it by its tag.
  page->setWindowFlags(Qt::Widget);
  velkor::ui::SetTag(page, ATag);
  page->hide();
}

// Swaps the visible page. If the tag gives an index outside the list, the old page is hidden,
// nothing replaces it, and Page returns null from then on.
void TfmPropertyPage::ShowPage(int ATag) {
  TParamPages& pages = Pages();
  const int i = pages.PageIndexByTag(ATag);
  if (i == pages.PageIndex) return;
  if (i >= 0 && i < pages.Count()) {
    TParamPage* page = pages.Items(i);
    // The panel has no layout, so the page must be fitted to it by hand.
    page->setGeometry(pnlConnectionParams->rect());
    page->show();
    // The page's Info would be the list's hint, but the list shows none.
  }
  // PageIndex still points at the old page here, so Page returns the one to hide. Setting the
  // index first would hide the new page instead.
  if (TParamPage* shown = Page()) shown->hide();
  pages.PageIndex = i;
}

// Reloads everything from the driver. It is not a pure read: UpdatePage ends with DoUpdateObject,
// which stores and saves what has just been shown.
void TfmPropertyPage::UpdatePropertyPage() {
  IVelkor49& d = Driver();
  int32_t res = 0;
  OleCheck(d.Disconnect(&res));
  OleCheck(d.GetParamLD(&res));
  UpdateDevices();
  UpdatePage();
}

void TfmPropertyPage::UpdateDevices() {
  IVelkor49& d = Driver();
  // Clearing and filling the list changes its current item, and the blocker keeps those changes
  // from being signalled.
  const QSignalBlocker block(cbDevices);
  cbDevices->clear();
  Result(d, &IVelkor49::GetCountLD);
  const int32_t saved = Read(d, &IVelkor49::Get_LDIndex);
  const int32_t count = Read(d, &IVelkor49::Get_LDCount);
  // The driver describes one device at a time, so listing them means moving its LDIndex through
  // all of them.
  for (int32_t i = 0; i < count; ++i) {
    OleCheck(d.Set_LDIndex(i));
    Result(d, &IVelkor49::EnumLD);
    cbDevices->addItem(
        Q(GetDeviceName(Read(d, &IVelkor49::Get_LDName), Read(d, &IVelkor49::Get_LDNumber))));
  }
  // The loop leaves the index at the last device. With three devices and 1 saved it stands at 2,
  // so it goes back to 1, and EnumLD runs again for that device.
  OleCheck(d.Set_LDIndex(saved));
  Result(d, &IVelkor49::EnumLD);
  cbDevices->setCurrentIndex(saved);
  // With a single device there is nothing to choose.
  cbDevices->setEnabled(count > 1);
}

void TfmPropertyPage::UpdatePage() {
  IVelkor49& d = Driver();
  chkSetTimeZoneOnOpenSession->setChecked(Read(d, &IVelkor49::Get_TimeZoneAutoSetup) != 0);
  const int32_t zone = Read(d, &IVelkor49::Get_TimeZoneAutoSetupValue);
  // Zones 1 to 11 are their own item indexes; anything else, such as the -1 that DoUpdateObject
  // stores, selects the automatic item 0.
  cbTimeZone->setCurrentIndex(zone >= 1 && zone <= 11 ? zone : 0);
  ShowInt(edtPassword, Read(d, &IVelkor49::Get_Password));
  int32_t type = Read(d, &IVelkor49::Get_ConnectionType);
  int item = cbConnectionType->findData(type);
  // A type the list doesn't offer falls back to 0, in the driver as well. With type 3, for
  // example, findData returns -1, and both the list and the driver go to the local connection.
  if (item < 0) {
    type = 0;
    OleCheck(d.Set_ConnectionType(type));
    item = 0;
  }
  cbConnectionType->setCurrentIndex(item);
  ShowInt(edtSysAdminPassword, Read(d, &IVelkor49::Get_SysAdminPassword));
  cbProtocolType->setCurrentIndex(Read(d, &IVelkor49::Get_ProtocolType));
  // The page has to be switched first, so that Page returns the one belonging to this type when it
  // is filled.
  ShowPage(type);
  if (TParamPage* page = Page()) page->UpdatePage();
  // Stores the shown values straight back, so replacements made above are saved too: a zone of 12
  // shows as item 0 and is stored as -1.
  DoUpdateObject();
  EnableOrDisableSearch();
}

void TfmPropertyPage::UpdatePassword() {
  const QString text = edtPassword->text();
  int32_t value = 0;
  try {
    value = StrToInt(text.toStdString());
  } catch (const EConvertError&) {
    // Puts the user on the wrong text, already selected for retyping, before the error leaves with
    // that text quoted in it.
    edtPassword->setFocus();
    edtPassword->selectAll();
    throw std::runtime_error((ResText("Неверное значение поля") + " '" + ResText("Пароль") +
                              "'.\r\n\"" + text + "\" " + ResText("не является целым числом") + ".")
                                 .toStdString());
  }
  OleCheck(Driver().Set_Password(value));
}

// Writes the controls to the driver, copies the result into the logical device and saves. Errors
// leave unshown, for UpdateObject or a handler to deal with.
void TfmPropertyPage::DoUpdateObject() {
  IVelkor49& d = Driver();
  // The password check comes first, so a value that is not a number stops the store before any
  // other setting is changed.
  UpdatePassword();
  if (TParamPage* page = Page()) page->UpdateObject();
  OleCheck(d.Set_TimeZoneAutoSetup(chkSetTimeZoneOnOpenSession->isChecked() ? 1 : 0));
  // The automatic item goes out as -1, not as its index 0; item 3 goes out as 3.
  OleCheck(d.Set_TimeZoneAutoSetupValue(cbTimeZone->currentIndex() != 0 ? cbTimeZone->currentIndex()
                                                                        : -1));
  OleCheck(d.Set_Password(EditInt(edtPassword)));
  OleCheck(d.Set_ConnectionType(SelectedConnectionType()));
  OleCheck(d.Set_SysAdminPassword(EditInt(edtSysAdminPassword)));
  OleCheck(d.Set_ProtocolType(cbProtocolType->currentIndex()));
  OleCheck(d.Set_ModelIndex(0));

  // The device fields are filled from the driver's current values, not from controls, because many
  // of them belong to the connection page. This block must therefore follow page->UpdateObject and
  // the setters above.
  OleCheck(d.Set_LDBaudrate(Read(d, &IVelkor49::Get_BaudRate)));
  OleCheck(d.Set_LDComNumber(Read(d, &IVelkor49::Get_ComNumber)));
  OleCheck(d.Set_LDTimeout(Read(d, &IVelkor49::Get_Timeout)));
  OleCheck(d.Set_LDTCPPort(Read(d, &IVelkor49::Get_TCPPort)));
  OleCheck(d.Set_LDIPAddress(Read(d, &IVelkor49::Get_IPAddress)));
  OleCheck(d.Set_LDComputerName(Read(d, &IVelkor49::Get_ComputerName)));
  OleCheck(d.Set_LDUseIPAddress(Read(d, &IVelkor49::Get_UseIPAddress)));
  OleCheck(d.Set_LDConnectionType(Read(d, &IVelkor49::Get_ConnectionType)));
  OleCheck(d.Set_LDEscapeIP(Read(d, &IVelkor49::Get_EscapeIP)));
  OleCheck(d.Set_LDEscapePort(Read(d, &IVelkor49::Get_EscapePort)));
  OleCheck(d.Set_LDEscapeTimeout(Read(d, &IVelkor49::Get_EscapeTimeout)));
  OleCheck(d.Set_LDSysAdminPassword(Read(d, &IVelkor49::Get_SysAdminPassword)));
  OleCheck(d.Set_LDProtocolType(Read(d, &IVelkor49::Get_ProtocolType)));
  Result(d, &IVelkor49::SetParamLD);
  // Saving comes last, after SetParamLD. Of these two codes only this one is passed to DrvCheck.
  DrvCheck(&d, Result(d, &IVelkor49::SaveParams));
}

// Shows the error and still throws it on, so the caller learns that nothing may continue. Handlers
// call UpdateObjectOrStop instead, which avoids a second message.
void TfmPropertyPage::UpdateObject() {
  try {
    DoUpdateObject();
  } catch (const std::exception& e) {
    ShowError(e);
    throw;
  }
}

void TfmPropertyPage::UpdateResult() {
  IVelkor49& d = Driver();
  edtResult->setText(QString("%1: %2")
                         .arg(Read(d, &IVelkor49::Get_ResultCode))
                         .arg(Q(Read(d, &IVelkor49::Get_ResultCodeDescription))));
}

void TfmPropertyPage::ShowError(const std::exception& E) {
  velkor::ui::ShowErrorBox(QString::fromUtf8(E.what()), this);
}

void TfmPropertyPage::EnableFormButtons(bool Value) {
  FButtonsEnabled = Value;
  // Only direct children are switched: btnDevices sits in grp1 and the buttons of a connection
  // page sit in the panel, so they are not reached.
  for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    if (velkor::ui::Tag(b) == kSetTimeZoneTag) continue;
    // Must come before setEnabled, since a disabled button loses the focus. The remembered button
    // gets it back once the buttons are on again, and the QPointer turns null if it is destroyed
    // meanwhile.
    if (!Value && b->hasFocus()) FControl = b;
    b->setEnabled(Value);
  }
  if (Value && FControl) FControl->setFocus();
}

void TfmPropertyPage::EnableButtons(bool Value) {
  // Runs while the buttons are still off, before they can take input again.
  if (Value) velkor::ui::SettleInput(this);
  EnableFormButtons(Value);
  // EnableFormButtons has just switched the search and exchange buttons without regard to the
  // connection type, so their own rule is applied after it.
  EnableOrDisableSearch();
}

void TfmPropertyPage::EnableOrDisableSearch() {
  const int t = SelectedConnectionType();
  // Of the types in the list, 0, 1, 2 and 6 can be searched and 7 cannot: 6 passes as greater than
  // 5, while 7 passes that test but fails the last one.
  btnFind->setEnabled(FButtonsEnabled && (t < 3 || t > 5) && t != 7);
  btnSetExchangeParams->setEnabled(FButtonsEnabled && t != 3);
}

// The buttons come back on both ways out, and an exception then continues to the caller.
void TfmPropertyPage::RunOperation(const std::function<void()>& Body) {
  EnableButtons(false);
  try {
    Body();
  } catch (...) {
    EnableButtons(true);
    throw;
  }
  EnableButtons(true);
}

// The table number is asked from the driver each time instead of being fixed here. The parameter
// number must be set before the read, and the value fetched after it.
int32_t TfmPropertyPage::FSTableNumber() {
  IVelkor49& d = Driver();
  OleCheck(d.Set_ModelParamNumber(72));
  Result(d, &IVelkor49::ReadModelParamValue);
  return Read(d, &IVelkor49::Get_ModelParamValue).AsInteger();
}

// Tells whether the device has a usable time zone field, which takes two questions: does the table
// reach that far, and is the field more than a reserved place. The table number stays set in the
// driver afterwards, and UpdateTimeZone builds on that.
bool TfmPropertyPage::IsReady_2025_09_01() {
  Logger().Debug("IsReady_2025_09_01");
  IVelkor49& d = Driver();
  const int32_t table = FSTableNumber();
  OleCheck(d.Set_TableNumber(table));
  DrvCheck(&d, Result(d, &IVelkor49::GetTableStruct));
  // After GetTableStruct this property holds the number of fields. A table with 24 is refused
  // here, one with 25 goes on to the name check.
  if (Read(d, &IVelkor49::Get_FieldNumber) < kTimeZoneField) {
    Logger().Debug("IsReady_2025_09_01: False: Нет поля 25 в таблице " + std::to_string(table));
    return false;
  }
  OleCheck(d.Set_FieldNumber(kTimeZoneField));
  OleCheck(d.Set_TableNumber(table));
  DrvCheck(&d, Result(d, &IVelkor49::GetFieldStruct));
  if (Read(d, &IVelkor49::Get_FieldName) == "ЗАРЕЗЕРВИРОВАНО") return false;
  Logger().Debug("IsReady_2025_09_01: True");
  return true;
}

void TfmPropertyPage::UpdateTimeZone() {
  // Hidden and switched off first, so an error during the reading leaves no old zone on view and
  // no active button.
  lblCurrentTimeZone->hide();
  btnSetTimeZone->setEnabled(false);
  if (IsReady_2025_09_01()) {
    IVelkor49& d = Driver();
    // The table is still the one IsReady_2025_09_01 selected; only the row and the field need
    // setting.
    OleCheck(d.Set_RowNumber(1));
    OleCheck(d.Set_FieldNumber(kTimeZoneField));
    DrvCheck(&d, Result(d, &IVelkor49::ReadTable));
    const int32_t n = Read(d, &IVelkor49::Get_ValueOfFieldInteger);
    lblCurrentTimeZone->setText(ResText("Текущ. часов. зона в ККТ: ") + QString::number(n) + ". (" +
                                Q(TimeZoneToStrShort(n)) + ")");
    lblCurrentTimeZone->show();
    btnSetTimeZone->setEnabled(true);
  } else {
    lblCurrentTimeZone->setText(ResText("Уст. часов. зоны не поддерж. прошивкой"));
    lblCurrentTimeZone->show();
  }
}

// The device needs a real zone number, so item 0 is resolved to the system's zone here, whereas
// DoUpdateObject stores it as -1.
int TfmPropertyPage::GetTimeZone() const {
  return cbTimeZone->currentIndex() == 0 ? GetSystemTimeZone() : cbTimeZone->currentIndex();
}

void TfmPropertyPage::UpdateObjectOrStop() {
  try {
    UpdateObject();
  } catch (...) {
    // Shown already: the handler only stops.
    throw velkor::ui::EAbort();
  }
}

void TfmPropertyPage::cbDevicesChange() {
  // The list already shows the new device, but the driver's LDIndex still points at the old one,
  // so the controls are stored there first. If that fails, the switch does not happen.
  UpdateObjectOrStop();
  IVelkor49& d = Driver();
  OleCheck(d.Set_LDIndex(cbDevices->currentIndex()));
  Result(d, &IVelkor49::EnumLD);
  Result(d, &IVelkor49::SetActiveLD);
  Result(d, &IVelkor49::SaveParams);
  UpdatePage();
}

void TfmPropertyPage::cbConnectionTypeChange() {
  // Page is still the old one here. Its fields go to the driver before the switch, so what was
  // typed is kept there. The connection type itself is written later, by DoUpdateObject.
  if (TParamPage* page = Page()) page->UpdateObject();
  ShowPage(SelectedConnectionType());
  if (TParamPage* page = Page()) page->UpdatePage();
  EnableOrDisableSearch();
}

void TfmPropertyPage::btnConnectClick() {
  RunOperation([this] {
    UpdateAutoTimeZoneItem();
    DoUpdateObject();
    IVelkor49& d = Driver();
    try {
      // The steps stop at the first code that is not 0, and UpdateResult then shows it before
      // UnlockPort and Disconnect are called.
      if (Result(d, &IVelkor49::LockPort) != 0 || Result(d, &IVelkor49::Connect) != 0 ||
          Result(d, &IVelkor49::ReadSerialNumber) != 0) {
        UpdateResult();
      } else {
        edtResult->setText(RightTrimmed(Read(d, &IVelkor49::Get_UDescription)) + " № " +
                           Q(Read(d, &IVelkor49::Get_SerialNumber)));
        // Has to run before the disconnect below, because it reads a table from the device.
        UpdateTimeZone();
      }
      Result(d, &IVelkor49::UnlockPort);
      Result(d, &IVelkor49::Disconnect);
    } catch (const std::exception& e) {
      ShowError(e);
    }
  });
}

void TfmPropertyPage::btnSetTimeZoneClick() {
  RunOperation([this] {
    IVelkor49& d = Driver();
    try {
      // Asked again, since the button's state dates from the last connection check and the device
      // may have changed since.
      if (!IsReady_2025_09_01())
        throw std::runtime_error(
            ResText("Прошивка ККТ не поддерживает установку часовой зоны\r\nОбновите прошивку ККТ")
                .toStdString());
      OleCheck(d.Set_Password(EditInt(edtPassword)));
      OleCheck(d.Set_TableNumber(FSTableNumber()));
      OleCheck(d.Set_RowNumber(1));
      OleCheck(d.Set_FieldNumber(kTimeZoneField));
      OleCheck(d.Set_ValueOfFieldInteger(GetTimeZone()));
      DrvCheck(&d, Result(d, &IVelkor49::WriteTable));
      // Reads the zone back, so the label shows what the device now holds and not what was sent.
      UpdateTimeZone();
      velkor::ui::MessageBox({this, ResText("Настройки часовой зоны успешно записаны"),
                              ResText(velkor::ui::kProductName), QMessageBox::Information});
    } catch (...) {
      // The outcome of this call is ignored on purpose: an error thrown here would replace the one
      // being reported.
      int32_t res = 0;
      (void)d.Disconnect(&res);
      throw;
    }
    Result(d, &IVelkor49::Disconnect);
  });
}

void TfmPropertyPage::btnShowTableClick() {
  RunOperation([this] {
    DoUpdateObject();
    IVelkor49& d = Driver();
    if (Result(d, &IVelkor49::LockPort) == 0 && Result(d, &IVelkor49::Connect) == 0) {
      // Window handles have only 32 significant bits even on 64-bit Windows, so the narrowing
      // loses nothing.
      OleCheck(d.Set_ParentWnd(static_cast<int32_t>(WindowId())));
      Result(d, &IVelkor49::ShowTablesDlg);
      UpdatePropertyPage();
    }
    UpdateResult();
    Result(d, &IVelkor49::Disconnect);
    Result(d, &IVelkor49::UnlockPort);
  });
}

void TfmPropertyPage::btnFindClick() {
  RunOperation([this] {
    DoUpdateObject();
    IVelkor49& d = Driver();
    // Ends the current connection before the search dialog starts using the driver.
    Result(d, &IVelkor49::Disconnect);
    const int type = SelectedConnectionType();
    if (type == 6)
      ShowFindDlgTCP(WindowId(), &d);
    else
      ShowFindDlg(WindowId(), &d, type);
    UpdatePropertyPage();
  });
}

// Built at the first call and reused after that, so callers must refresh it with UpdatePage before
// each showing. ExchangeParamsDlg and ServiceDlg work the same way.
TfmParams& TfmPropertyPage::ParamsDlg() {
  if (FParamsDlg == nullptr) {
    FParamsDlg = new TfmParams(&Driver(), FParamsPages, this);
    velkor::ui::SetOwnerWindow(*FParamsDlg, WindowId());
  }
  return *FParamsDlg;
}

void TfmPropertyPage::btnExtendedClick() {
  RunOperation([this] {
    // What the page shows, typed and not yet confirmed, outlasts the reload
    // after the dialog.
    DoUpdateObject();
    TfmParams& dlg = ParamsDlg();
    dlg.UpdatePage();
    velkor::ui::ShowModal(dlg);
    Result(Driver(), &IVelkor49::SetActiveLD);
    UpdatePropertyPage();
  });
}

void TfmPropertyPage::btnAboutClick() {
  RunOperation([this] {
    IVelkor49& d = Driver();
    const std::string bits = "(" + BitVersionStr() + ")";
    // The version is read only when the server is connected; otherwise the box says that it is
    // unavailable.
    const std::string server = Read(d, &IVelkor49::Get_ServerConnected)
                                   ? Read(d, &IVelkor49::Get_ServerVersion) + " " + bits
                                   : ResText("недоступна").toStdString();
    ShowAboutBox_Korvath(WindowId(), velkor::ui::kProductName,
                         {Format("Версия драйвера: %s", ModuleVersion().ToString()) + " " + bits,
                          Format("Версия сервера : %s", server)});
  });
}

// The other settings forms the page hosts.

std::vector<std::pair<TPageClass, int>> TfmPropertyPage::ConnectionPageClasses() {
  // The numbers are the connection types from FillConnectionTypes, and ShowPage finds a page by
  // them. The order here doesn't have to match the list.
  return {{PageClass<TfmSerialParams>(), 0},
          {PageClass<TfmTCPParams>(), 1},
          {PageClass<TfmDCOMParams>(), 2},
          {PageClass<TfmTCPSocketParams>(), 6},
          {PageClass<TfmPPPParams>(), 7}};
}

void TfmPropertyPage::AddConnectionPages() {
  for (const auto& [pageClass, tag] : ConnectionPageClasses()) AddPage(pageClass, tag);
}

void TfmPropertyPage::btnDevicesClick() {
  ShowDevicesDlg(&Driver());
  Result(Driver(), &IVelkor49::SetActiveLD);
  UpdatePropertyPage();
}

TfmExchangeParams& TfmPropertyPage::ExchangeParamsDlg() {
  if (FExchangeParamsDlg == nullptr) {
    FExchangeParamsDlg = new TfmExchangeParams(this, &Driver());
    velkor::ui::SetOwnerWindow(*FExchangeParamsDlg, WindowId());
  }
  return *FExchangeParamsDlg;
}

void TfmPropertyPage::btnSetExchangeParamsClick() {
  // Runs outside RunOperation, so a wrong value is reported once and the buttons are never
  // switched off for it.
  UpdateObjectOrStop();
  RunOperation([this] {
    IVelkor49& d = Driver();
    // The dialog works on the same driver, so the timeout is kept here and put back whether the
    // dialog ends normally or throws.
    const int32_t timeout = Read(d, &IVelkor49::Get_Timeout);
    try {
      ExchangeParamsDlg().UpdatePage();
      velkor::ui::ShowModal(ExchangeParamsDlg());
    } catch (...) {
      (void)d.Set_Timeout(timeout);
      throw;
    }
    // Must precede UpdatePage, which would otherwise store the dialog's timeout in the logical
    // device.
    OleCheck(d.Set_Timeout(timeout));
    UpdatePage();
  });
}

TfmService& TfmPropertyPage::ServiceDlg() {
  if (FServiceDlg == nullptr) {
    FServiceDlg = new TfmService(this, &Driver());
    velkor::ui::SetOwnerWindow(*FServiceDlg, WindowId());
  }
  return *FServiceDlg;
}

void TfmPropertyPage::btnServiceClick() {
  RunOperation([this] {
    DoUpdateObject();
    ServiceDlg().UpdatePage();
    velkor::ui::ShowModal(ServiceDlg());
    // Shows what the dialog left in the driver and, through DoUpdateObject, saves it to the
    // logical device before the full reload below.
    UpdatePage();
    Result(Driver(), &IVelkor49::SetActiveLD);
    UpdatePropertyPage();
  });
}
