/*
 * Builds the main window: a numbered list of page groups on the left, the chosen group's tabs
 * beside it, and a panel below with the last driver exchange, the operator and the password. A
 * static table drives it: each group becomes a tabbed page and a list row, and each of its tabs is
 * made through a factory pointer. FormCreate relies on a fixed order: notifier callbacks, pages,
 * Initialize, stored settings, PostInitialize. Later a list click goes through ShowPage, while
 * running pages report through PageNotifier, which fills the panel or locks the other tabs. Sizes,
 * place and selection are written to the registry on close and again on destruction.
 */
#include "testapp/fmuMain.h"

#include <fmt/format.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/StringUtils.h"
#include "foundation/VersionInfo.h"
#include "foundation/ui/BaseForm.h"
#include "link/ComPort.h"
#include "link/FrameLog.h"
#include "platform/dispatch/EventBus.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "settings/ui/fmuAbout_Korvath.h"
#include "testapp/VelprobeMain.h"
#include "testapp/fmu2DBarcode.h"
#include "testapp/fmuAuthKey.h"
#include "testapp/fmuCashDrawer.h"
#include "testapp/fmuCashTotalizer.h"
#include "testapp/fmuCommand.h"
#include "testapp/fmuConnection.h"
#include "testapp/fmuConnectionTest.h"
#include "testapp/fmuDB.h"
#include "testapp/fmuDBSession.h"
#include "testapp/fmuDateTime.h"
#include "testapp/fmuDeclarativeDocument.h"
#include "testapp/fmuDeviceStatus.h"
#include "testapp/fmuExPayments.h"
#include "testapp/fmuExtendedService.h"
#include "testapp/fmuFN.h"
#include "testapp/fmuFNAgent.h"
#include "testapp/fmuFNArchive.h"
#include "testapp/fmuFNCheckAttributes.h"
#include "testapp/fmuFNData.h"
#include "testapp/fmuFNFiscalization.h"
#include "testapp/fmuFNKTN.h"
#include "testapp/fmuFNKTN2.h"
#include "testapp/fmuFNOFD.h"
#include "testapp/fmuFNOperation.h"
#include "testapp/fmuFNOperation2.h"
#include "testapp/fmuFNTag.h"
#include "testapp/fmuFindDevice.h"
#include "testapp/fmuFirmwareUpdate.h"
#include "testapp/fmuFont.h"
#include "testapp/fmuFullStatus.h"
#include "testapp/fmuLoader.h"
#include "testapp/fmuLogicDevice.h"
#include "testapp/fmuMapping.h"
#include "testapp/fmuMinimizeEF.h"
#include "testapp/fmuMono.h"
#include "testapp/fmuNonClearableSumm.h"
#include "testapp/fmuOpenWindow_Korvath.h"
#include "testapp/fmuPDF417.h"
#include "testapp/fmuPiot.h"
#include "testapp/fmuPrintBarcode.h"
#include "testapp/fmuPrintBarcodePrinter.h"
#include "testapp/fmuPrintCheckAttributeParams.h"
#include "testapp/fmuPrintHeader.h"
#include "testapp/fmuPrintImage.h"
#include "testapp/fmuPrintImage2.h"
#include "testapp/fmuPrintLine.h"
#include "testapp/fmuPrintOperations.h"
#include "testapp/fmuPrintServer.h"
#include "testapp/fmuPrintTest.h"
#include "testapp/fmuPrintText.h"
#include "testapp/fmuRNM.h"
#include "testapp/fmuReadDump.h"
#include "testapp/fmuReasonCodes.h"
#include "testapp/fmuReboot.h"
#include "testapp/fmuReports.h"
#include "testapp/fmuResetSettings.h"
#include "testapp/fmuSDCard.h"
#include "testapp/fmuTabbedPage.h"
#include "testapp/fmuTable.h"
#include "testapp/fmuTest.h"
#include "testapp/fmuTestEncoding.h"
#include "testapp/fmuTestMultiReceipt.h"
#include "testapp/fmuTestReceipt.h"
#include "testapp/fmuTotalizers.h"
#include "testapp/fmuUIN.h"
#include "testapp/fmuVazuRovo.h"
#include "testapp/fmuWorkTotalizer.h"
#include "testapp/fmuWriteSerial.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

using velkor::ui::OnEvent;

namespace {

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

QString Res(const char* Text) {
  return Q(GetRes(Text));
}

// Publishes a start-up step on the event bus under the name "create". FormCreate, CreatePages,
// AddGroup and AddTab call it while the splash is on screen.
void PostCreate(const std::string& Text) {
  velkor::dispatch::PostText("create", Text);
}

void Log(const std::string& Line) {
  Logger()->Debug(Line);
}

// Milliseconds since the first call, as the static clock starts then. Single values mean little;
// PageChanged uses the difference of two.
uint32_t TickCount() {
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return static_cast<uint32_t>(clock.elapsed());
}

// A tab of the registry: the page's class name, its tab caption and how to
// make it.
using TPageFactory = TPage* (*)(QWidget* Parent, const char* Name, const char* Caption);

// The strings are literals held by pointer, so an entry may be copied freely. An entry that leaves
// out the last field is shown to everyone.
struct TTabDef {
  const char* Name;  // the class name without "Tfm"
  const char* Caption;
  TPageFactory Make;
  bool SuperUser = false;  // only with "-su"
};

// The order of Tabs is the order of the tab sheets, and the order of the groups is that of the
// list rows. The stored PageIndex is such a row number, so a group put in the middle shifts what
// older stored numbers select.
struct TGroupDef {
  const char* Caption;
  std::vector<TTabDef> Tabs;
};

// Turns a page's constructor into a plain function whose address fits TPageFactory. Name and
// caption are not used here: AddTab takes the caption from the page's own window title.
template <class T>
TPage* Real(QWidget* Parent, const char*, const char*) {
  return new T(Parent);
}

// The table is built on the first call and shared afterwards. A new page needs its header included
// above and one entry here; its group, tab and list row then follow in CreatePages.
const std::vector<TGroupDef>& Registry() {
  static const std::vector<TGroupDef> groups = {
      {"Состояние",
       {{"DeviceStatus", "Запросы", &Real<TfmDeviceStatus>},
        {"FullStatus", "Полное состояние", &Real<TfmFullStatus>}}},
      {"ФН сервис",
       {{"FN", "Состояние ФН", &Real<TfmFN>},
        {"FNFiscalization", "Фискализация ФН", &Real<TfmFNFiscalization>},
        {"FNData", "Данные", &Real<TfmFNData>},
        {"FNOFD", "ОФД", &Real<TfmFNOFD>},
        {"FNArchive", "Архив ФН", &Real<TfmFNArchive>},
        {"RNM", "РНМ", &Real<TfmRNM>}}},
      {"ФН чеки",
       {{"FNOperation", "Операции ФН", &Real<TfmFNOperation>},
        {"FNCheckAttributes", "Атрибуты чека", &Real<TfmFNCheckAttributes>},
        {"FNTag", "Теги ОФД", &Real<TfmFNTag>},
        {"FNOperation2", "Чек коррекции (ФФД 1.05)", &Real<TfmFNOperation2>},
        {"FNKTN", "КТ", &Real<TfmFNKTN>},
        {"FNKTN2", "КТ 2", &Real<TfmFNKTN2>},
        {"FNAgent", "Агент", &Real<TfmFNAgent>},
        {"DeclarativeDocument", "Декларативный документ", &Real<TfmDeclarativeDocument>}}},
      {"Тестовые чеки",
       {{"TestReceipt", "Тестовый чек", &Real<TfmTestReceipt>},
        {"TestMultiReceipt", "Тестовые чеки", &Real<TfmTestMultiReceipt>}}},
      {"Отчеты", {{"Reports", "Отчеты", &Real<TfmReports>}}},
      {"Печать текста",
       {{"PrintText", "Текст", &Real<TfmPrintText>},
        {"PrintHeader", "Клише", &Real<TfmPrintHeader>},
        {"PrintOperations", "Операции", &Real<TfmPrintOperations>},
        {"PrintTest", "Тесты", &Real<TfmPrintTest>},
        {"TestEncoding", "Кодировки", &Real<TfmTestEncoding>}}},
      {"Печать графики",
       {{"PrintImage", "Изображение", &Real<TfmPrintImage>},
        {"PrintImage2", "Изображение из файла", &Real<TfmPrintImage2>},
        {"PrintBarcode", "Штрихкод", &Real<TfmPrintBarcode>},
        {"PrintBarcodePrinter", "Штрихкод 2", &Real<TfmPrintBarcodePrinter>},
        {"PrintLine", "Линия", &Real<TfmPrintLine>},
        {"2DBarcode", "2D штрихкод", &Real<Tfm2DBarcode>},
        {"PDF417", "PDF417", &Real<TfmPDF417>}}},
      {"Параметры устройства",
       {{"Table", "Таблицы", &Real<TfmTable>},
        {"Totalizers", "Регистры", &Real<TfmTotalizers>},
        {"CashTotalizer", "Денежные регистры", &Real<TfmCashTotalizer>},
        {"WorkTotalizer", "Операционные регистры", &Real<TfmWorkTotalizer>},
        {"Font", "Шрифты", &Real<TfmFont>},
        {"Loader", "Загрузчик", &Real<TfmLoader>},
        {"NonClearableSumm", "Необнуляемые суммы", &Real<TfmNonClearableSumm>},
        {"PrintCheckAttributeParams", "Печать реквизитов", &Real<TfmPrintCheckAttributeParams>},
        {"MinimizeEF", "Минимизация ЭФ", &Real<TfmMinimizeEF>},
        {"Mapping", "Маппинг", &Real<TfmMapping>}}},
      {"Сервис",
       {{"FirmwareUpdate", "Прошивка", &Real<TfmFirmwareUpdate>},
        {"DateTime", "Дата и время", &Real<TfmDateTime>},
        {"WriteSerial", "Программирование", &Real<TfmWriteSerial>},
        {"ResetSettings", "Обнуление", &Real<TfmResetSettings>},
        {"ReadDump", "Дамп", &Real<TfmReadDump>},
        {"CashDrawer", "Денежный ящик", &Real<TfmCashDrawer>},
        {"SDCard", "SD-карта / Flash", &Real<TfmSDCard>},
        {"AuthKey", "Авторизация", &Real<TfmAuthKey>, true},
        {"UIN", "UIN", &Real<TfmUIN>},
        {"Reboot", "Перезагрузка", &Real<TfmReboot>}}},
      {"БД чеков",
       {{"DB", "БД чеков", &Real<TfmDB>}, {"DBSession", "Контрольная лента", &Real<TfmDBSession>}}},
      // The letters T and C of the group are Latin, those of its tab Cyrillic.
      {"TC ПИоТ", {{"Piot", "ТС ПИоТ", &Real<TfmPiot>}}},
      {"Прочее",
       {{"ExtendedService", "Расширенное", &Real<TfmExtendedService>},
        {"ConnectionTest", "Проверка связи", &Real<TfmConnectionTest>},
        {"LogicDevice", "ЛУ", &Real<TfmLogicDevice>},
        {"FindDevice", "Поиск устройства", &Real<TfmFindDevice>},
        {"PrintServer", "Сервер печати", &Real<TfmPrintServer>},
        {"Command", "Команда", &Real<TfmCommand>},
        {"VazuRovo", "VazuRovo", &Real<TfmVazuRovo>},
        {"Test", "Тест", &Real<TfmTest>},
        {"Mono", "Моно", &Real<TfmMono>},
        {"Connection", "Связь", &Real<TfmConnection>}}},
  };
  return groups;
}

// Read-only still lets the user select and copy the text; PageChanged fills these edits.
QLineEdit* InfoEdit(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(true);
  return e;
}

// Restores the cursor on every way out of the start-up.
struct TWaitCursor {
  // Qt keeps override cursors on a stack, so each set needs exactly one restore; pairing them in
  // one object keeps the count right even when a start-up step throws.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

std::string VersionAndBits() {
  return ModuleVersion().ToString() + " " + BitVersionStr();
}

}  // namespace

// ---------------------------------------------------------------------------
// The password edit.

void TPasswordEdit::keyPressEvent(QKeyEvent* Event) {
  // Paste is caught before the base class sees the key, otherwise the clipboard text would be
  // inserted without the check.
  if (Event->matches(QKeySequence::Paste)) {
    CheckedPaste(QApplication::clipboard()->text());
    return;
  }
  const QString t = Event->text();
  // Only single printable characters are filtered: "7" and "." pass, "a" stops here. Arrows give
  // an empty text and Backspace a control character, so editing keys still reach the base class.
  if (t.size() == 1 && t[0].isPrint()) {
    const QChar c = t[0];
    if (!((c >= '0' && c <= '9') || c == '.')) return;  // any other character is dropped
  }
  QLineEdit::keyPressEvent(Event);
}

// Keeps Qt's standard menu but leads its paste item through CheckedPaste. popup returns at once,
// so the menu has to outlive this call and deletes itself when closed.
void TPasswordEdit::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu* menu = createStandardContextMenu();
  menu->setObjectName("PopupMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (QAction* paste = PasteAction(*menu)) {
    // Drops every receiver of the signal, the edit's own paste among them. Without this the text
    // would go in twice, once of them unchecked.
    QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
    QObject::connect(paste, &QAction::triggered, this,
                     [this] { CheckedPaste(QApplication::clipboard()->text()); });
  }
  menu->popup(Event->globalPos());
}

// Finds the item by its object name or by Qt's translated caption. Only the start of the caption
// is compared, as Qt may add the shortcut after it. With no match the result is null and the menu
// is shown as it came.
QAction* TPasswordEdit::PasteAction(QMenu& Menu) {
  for (QAction* a : Menu.actions())
    if (a->objectName() == "edit-paste" || a->text().startsWith(QLineEdit::tr("&Paste"))) return a;
  return nullptr;
}

// On systems with a mouse selection, such as X11, the middle button pastes it, so that path is
// checked too. Elsewhere supportsSelection is false and the click goes to the base class.
void TPasswordEdit::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    CheckedPaste(QApplication::clipboard()->text(QClipboard::Selection));
    return;
  }
  QLineEdit::mouseReleaseEvent(Event);
}

void TPasswordEdit::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasText()) Event->acceptProposedAction();
}

// The base class is not called, since it would insert the dropped text itself without the check.
void TPasswordEdit::dropEvent(QDropEvent* Event) {
  Event->acceptProposedAction();
  CheckedPaste(Event->mimeData()->text());
}

// The base class handles the loss of focus first, so OnExit may then replace the text; in the main
// window it puts back the number the driver holds.
void TPasswordEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  if (OnExit) velkor::ui::RunHandler(OnExit);
}

// The one way in for text from the keyboard shortcut, the menu, the middle button and a drop.
// OnPasteCheck refuses a text by throwing, which skips the insert and leaves the field as it was.
// With no check set, the text is inserted as it is.
void TPasswordEdit::CheckedPaste(const QString& Text) {
  velkor::ui::RunHandler([&] {
    if (OnPasteCheck) OnPasteCheck(Text);
    insert(Text);
  });
}

// ---------------------------------------------------------------------------
// The window.

TfmMain::TfmMain(const std::vector<std::string>& Args, QWidget* Parent)
    : QWidget(Parent), FArgs(Args) {
  // The program's own texts, looked up before the driver's.
  AddTextDomain("Velprobe");
  setObjectName("fmMain");
  // Only makes and connects the widgets. FormCreate fills them and so has to come after.
  BuildForm();
  velkor::ui::RunHandler([this] { FormCreate(); });
  // The dialogs the pages show, after the window as the program makes them.
  if (!untDriver::DriverMissing())
    velkor::ui::RunHandler([] {
      CreateReasonCodes();
      CreateExPayments();
    });
}

TfmMain::~TfmMain() {
  FPlacer.reset();
  // Both callbacks capture this window. They are cleared before the pages are destroyed, so a
  // notification sent during the teardown cannot reach it.
  PageNotifier().OnChange = nullptr;
  PageNotifier().OnLock = nullptr;
  // Has to run while FPages is still set, since SaveSettings returns at once without it, and while
  // the list and tabs still hold the selection to be stored.
  SaveSettings();
  // FCurrentPage and FGroups hold plain pointers to pages that the reset below destroys, so they
  // are emptied first.
  FCurrentPage = nullptr;
  FGroups.clear();
  FPages.reset();  // every page, before the window's own children go
  untDriver::FreeDriver();
  FreeExPayments();  // its sums saved after the window's
  FreeReasonCodes();
}

// Makes the whole widget tree and connects the signals last, so the initial values set on the way
// start no handler.
void TfmMain::BuildForm() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  top->setMenuBar(MainMenu);
  miFile = MainMenu->addMenu(ResText("Файл"));
  miFile->setObjectName("miFile");
  miShowProperties = miFile->addAction(ResText("Свойства драйвера..."));
  miShowProperties->setObjectName("miShowProperties");
  miFile->addSeparator();
  miExit = miFile->addAction(ResText("В&ыход"));
  miExit->setObjectName("miExit");
  miLanguage = MainMenu->addMenu(ResText("Язык"));
  miLanguage->setObjectName("miLanguage");
  miRussian = miLanguage->addAction("Русский");
  miRussian->setObjectName("miRussian");
  miRussian->setCheckable(true);
  // A starting mark only; UpdateLanguageMenu sets both items from the language in use at the end
  // of the start-up.
  miRussian->setChecked(true);
  miEnglish = miLanguage->addAction("English");
  miEnglish->setObjectName("miEnglish");
  miEnglish->setCheckable(true);
  miHelp = MainMenu->addMenu(ResText("Справка"));
  miHelp->setObjectName("miHelp");
  miAbout = miHelp->addAction(ResText("О программе..."));
  miAbout->setObjectName("miAbout");
  miMailto = miHelp->addAction(ResText("Написать разработчикам..."));
  miMailto->setObjectName("miMailto");

  pnlMain = new QWidget(this);
  pnlMain->setObjectName("pnlMain");
  top->addWidget(pnlMain);
  auto* main = new QVBoxLayout(pnlMain);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);

  Splitter = new QSplitter(Qt::Horizontal, pnlMain);
  Splitter->setObjectName("Splitter");
  Splitter->setChildrenCollapsible(false);
  main->addWidget(Splitter, 1);
  ListBox = new QListWidget(Splitter);
  ListBox->setObjectName("ListBox");
  // Both limits hold only until the first UpdateListWidth, which works them out from the list's
  // texts and the window's width.
  ListBox->setMinimumWidth(14);
  ListBox->setMaximumWidth(165);
  ListBox->setUniformItemSizes(true);
  pnlSite = new QWidget(Splitter);
  pnlSite->setObjectName("pnlSite");
  auto* site = new QVBoxLayout(pnlSite);
  site->setContentsMargins(0, 0, 0, 0);
  Splitter->addWidget(ListBox);
  Splitter->addWidget(pnlSite);
  // With stretch factors 0 and 1, width gained by the window goes to the page and the list keeps
  // its own.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({165, 580});

  pnlInfo = new QWidget(pnlMain);
  pnlInfo->setObjectName("pnlInfo");
  pnlInfo->setFixedHeight(86);
  main->addWidget(pnlInfo);
  auto* info = new QGridLayout(pnlInfo);
  info->setContentsMargins(8, 4, 8, 4);
  info->setVerticalSpacing(2);
  edtResult = InfoEdit(pnlInfo, "edtResult");
  edtInput = InfoEdit(pnlInfo, "edtInput");
  edtOutput = InfoEdit(pnlInfo, "edtOutput");
  edtTime = InfoEdit(pnlInfo, "edtTime");
  edtOperator = InfoEdit(pnlInfo, "edtOperator");
  edtPassword = new TPasswordEdit(pnlInfo);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setMaxLength(100);
  // Echoed as dots; never stored with the other inputs.
  edtPassword->setEchoMode(QLineEdit::Password);
  velkor::ui::SetTag(edtPassword, kNotStoredTag);
  lblResult = FormLabel(pnlInfo, "lblResult", "Результат:", edtResult);
  lblInput = FormLabel(pnlInfo, "lblInput", "Передано:", edtInput);
  lblOutput = FormLabel(pnlInfo, "lblOutput", "Принято:", edtOutput);
  lblTime = FormLabel(pnlInfo, "lblTime", "Время:", edtTime);
  lblOperator = FormLabel(pnlInfo, "lblOperator", "Оператор:", edtOperator);
  lblPassword = FormLabel(pnlInfo, "lblPassword", "Пароль:", edtPassword);
  btnProperties = FormButton(pnlInfo, "btnProperties", "Настройка свойств");
  btnClose = FormButton(pnlInfo, "btnClose", "Закрыть");
  info->addWidget(lblResult, 0, 0);
  info->addWidget(edtResult, 0, 1, 1, 5);
  info->addWidget(lblInput, 1, 0);
  info->addWidget(edtInput, 1, 1, 1, 5);
  info->addWidget(lblOutput, 2, 0);
  info->addWidget(edtOutput, 2, 1, 1, 5);
  info->addWidget(lblTime, 3, 0);
  info->addWidget(edtTime, 3, 1);
  info->addWidget(lblOperator, 3, 2);
  info->addWidget(edtOperator, 3, 3);
  info->addWidget(lblPassword, 3, 4);
  info->addWidget(edtPassword, 3, 5);
  info->addWidget(btnProperties, 0, 6);
  info->addWidget(btnClose, 3, 6);
  info->setColumnStretch(1, 1);
  info->setColumnStretch(3, 1);
  info->setColumnStretch(5, 1);

  // The form's own size. LoadSettings compares the stored size with it to tell whether the user
  // had changed it.
  resize(745, 510);
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());

  // A mouse click on another row fires both signals, the arrow keys only the second. The double
  // call does no harm, since ShowPage returns at once for the page already shown.
  OnEvent(ListBox, &QListWidget::itemClicked, this, [this] { ListBoxClick(); });
  OnEvent(ListBox, &QListWidget::currentRowChanged, this, [this] { ListBoxClick(); });
  OnEvent(btnProperties, &QPushButton::clicked, this, [this] { btnPropertiesClick(); });
  OnEvent(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  OnEvent(miShowProperties, &QAction::triggered, this, [this] { miShowPropertiesClick(); });
  OnEvent(miExit, &QAction::triggered, this, [this] { miExitClick(); });
  OnEvent(miRussian, &QAction::triggered, this, [this] { miRussianClick(); });
  OnEvent(miEnglish, &QAction::triggered, this, [this] { miEnglishClick(); });
  OnEvent(miAbout, &QAction::triggered, this, [this] { btnAboutClick(); });
  OnEvent(miMailto, &QAction::triggered, this, [this] { miMailtoClick(); });
  // textChanged also fires when the program sets the text. Code that shows the driver's own
  // password therefore blocks the edit's signals, or the value would be sent straight back to the
  // driver.
  OnEvent(edtPassword, &QLineEdit::textChanged, this, [this] { edtPasswordChange(); });
  edtPassword->OnExit = [this] { edtPasswordExit(); };
  edtPassword->OnPasteCheck = [](const QString& Text) { CheckPastedPassword(Text); };
  // Example: in a splitter 745 wide, a list dragged to 230 is set back to 200 and the page gets
  // 545.
  OnEvent(Splitter, &QSplitter::splitterMoved, this, [this] {
    // The list grows to 200 at most.
    if (ListBox->width() > 200) Splitter->setSizes({200, Splitter->width() - 200});
  });
}

void TfmMain::FormCreate() {
  // The numbered marks enclose the steps of the start-up. A log that ends at "3" stopped in
  // CreatePages, one that ends at "5" while the settings were loaded.
  Log("01");
  // The splash shows the progress of the start-up and goes with it.
  auto splash = std::make_unique<TfmOpenWindowKorvath>();
  splash->show();
  Log("1");
  TWaitCursor wait;
  // Lets the splash paint. User input is held back, as the window has no pages yet to act on it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  Log("2");
  FPages = std::make_unique<TPages>();
  // Set before the pages are made, so that a page which notifies from its constructor or
  // Initialize is already heard.
  PageNotifier().OnChange = [this](QObject* Sender, TChangeType ChangeType) {
    PageChanged(Sender, ChangeType);
  };
  PageNotifier().OnLock = [this](TPage* Sender, bool Locked) { LockChanged(Sender, Locked); };
  Log("3");
  CreatePages();
  Log("4");
  PostCreate(GetRes("Подготовка: Инициализация страниц..."));
  // Comes before LoadSettings because pages fill their lists here, as the port list of the logical
  // device page. A stored or default choice can only be selected in a list that has items.
  for (int i = 0; i < FPages->Count(); ++i) FPages->Items(i)->Initialize();
  Log("5");
  PostCreate(GetRes("Подготовка: Загрузка настроек..."));
  winId();  // the window and its frame exist before it is fitted to the screen
  LoadSettings();
  Log("6");
  // Runs once the stored values are in the controls, so a page can act on them here but not in
  // Initialize.
  for (int i = 0; i < FPages->Count(); ++i) FPages->Items(i)->PostInitialize();
  Log("7");
  // The paste filter of edtPassword is its own class (TPasswordEdit).
  QApplication::setApplicationName(Q(VelprobeApplicationTitle()));
  velkor::ui::SetProgramTitle(Q(VelprobeApplicationTitle()));
  Log("8");
  UpdateCaption();
  Log("9");
  UpdateLanguageMenu();
  Log("10");
  if (untDriver::DriverCreated()) {
    // The text comes from the driver; with signals on, edtPasswordChange would write it back.
    const QSignalBlocker quiet(edtPassword);
    edtPassword->setText(QString::number(Driver().Get_Password()));
  }
}

void TfmMain::CreatePages() {
  // The site stays hidden while the pages are added, so the layout is not redone and painted for
  // each of them.
  pnlSite->hide();
  // The switch counts only as the first argument; "-su" in any later place is ignored.
  const bool superUser = !FArgs.empty() && FArgs[0] == "-su";
  for (const TGroupDef& g : Registry()) {
    TfmTabbedPage* group = AddGroup(g.Caption);
    for (const TTabDef& t : g.Tabs) {
      // A skipped tab leaves no gap in the numbering. In the service group "AuthKey" has index 7
      // with the switch and "UIN" 8; without it "UIN" moves to 7.
      if (t.SuperUser && !superUser) continue;
      // Made hidden, in its tab sheet from the start.
      QScrollArea* sheet = TfmTabbedPage::NewSheet();
      TPage* page = t.Make(sheet->viewport(), t.Name, t.Caption);
      // Hidden until AddTab has given the page its owner; the show at the end of AddTab undoes
      // this.
      page->hide();
      group->AddPage(sheet, page);
      AddTab(group, page);
    }
  }
  pnlSite->show();
  PostCreate(GetRes("Запуск..."));
}

// Adds exactly one entry to FGroups and one row to ListBox. The two must stay in step, because
// ListBoxClick and ActiveTabIndex use the row number as the index into FGroups.
TfmTabbedPage* TfmMain::AddGroup(const std::string& Caption) {
  const std::string caption = GetRes(Caption);
  PostCreate(GetRes("Подготовка") + ": " + caption);
  Log("Createpage:" + caption);
  auto* group = new TfmTabbedPage(pnlSite);
  // Named as the form designer names copies of one form.
  const int n = static_cast<int>(FGroups.size());
  // The first group keeps the name it has; the second becomes fmTabbedPage_1, the third
  // fmTabbedPage_2.
  if (n > 0) group->setObjectName(QString("fmTabbedPage_%1").arg(n));
  group->SetOwner(FPages.get());
  group->hide();
  pnlSite->layout()->addWidget(group);
  FGroups.push_back(group);
  // The count is taken before the row is added, so the first group reads "  01. " and its caption,
  // the tenth "  10. ".
  auto* item = new QListWidgetItem(Q(fmt::format("  {:02d}. {}", ListBox->count() + 1, caption)));
  item->setSizeHint(QSize(0, 22));
  ListBox->addItem(item);
  Log("Createpage end:" + caption);
  return group;
}

// The page already sits in its sheet when this runs. What is left is to report the step, hand the
// page to FPages and make it visible within the sheet.
void TfmMain::AddTab(TfmTabbedPage*, TPage* Page) {
  const std::string caption = Page->windowTitle().toStdString();
  PostCreate(GetRes("Подготовка") + ": " + caption);
  Log("Createtabitem:" + caption);
  Page->SetOwner(FPages.get());
  Log("Createtabitem end:" + caption);
  Page->show();
}

int TfmMain::GroupCount() const {
  return static_cast<int>(FGroups.size());
}

// Gives null for an index out of range, such as the -1 of a list with no current row; ShowPage
// ignores a null page.
TfmTabbedPage* TfmMain::Group(int Index) const {
  return Index >= 0 && Index < GroupCount() ? FGroups[static_cast<size_t>(Index)] : nullptr;
}

// The old page's UpdateObject runs while it is still shown, and the new page's UpdatePage once it
// is visible. Choosing the current page again does neither, so it is no way to refresh it.
void TfmMain::ShowPage(TPage* Page) {
  if (Page == nullptr || Page == FCurrentPage) return;
  TPage* old = FCurrentPage;
  if (old != nullptr) old->UpdateObject();
  // The old page leaves first: both shown at once would share the site's
  // height until the next layout pass.
  if (old != nullptr) old->hide();
  Page->show();
  Page->UpdatePage();
  // Set before the sizing below, since UpdateListWidth and GrowToPage both read the current page.
  FCurrentPage = Page;
  // A splitter does not pass its children's new minimum on: the window
  // grows to a page that needs more room than it has.
  Splitter->updateGeometry();
  // Applies the new minimum sizes now instead of at the next event, so the two calls below work
  // with current numbers.
  if (layout() != nullptr) layout()->activate();
  UpdateListWidth();
  GrowToPage();
}

void TfmMain::ListBoxClick() {
  ShowPage(Group(ListBox->currentRow()));
}

// Acts on the page shown, so ShowPage has to come first; with no group shown it does nothing.
void TfmMain::SelectTab(int Index) {
  if (auto* group = dynamic_cast<TfmTabbedPage*>(FCurrentPage)) group->SelectTab(Index);
}

// An empty tab widget reports -1, which becomes 0 here, so the stored index is never negative.
int TfmMain::ActiveTabIndex() const {
  const TfmTabbedPage* group = Group(ListBox->currentRow());
  return group != nullptr ? std::max(0, group->PageControl->currentIndex()) : 0;
}

// Example: a longest text of 130, a focus margin of 2, a frame of 1 and a scroll bar of 16 give
// 130 + 6 + 2 + 16 = 154. The scroll bar's room is counted even while it is hidden, so its
// appearance cuts no text.
int TfmMain::ListWidthNeed() const {
  const QFontMetrics metrics(ListBox->font());
  int text = 0;
  for (int i = 0; i < ListBox->count(); ++i)
    text = std::max(text, metrics.horizontalAdvance(ListBox->item(i)->text()));
  // The item's text margins, the frame, and the scroll bar of a low window.
  const int margins =
      2 * (ListBox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListBox) + 1);
  return text + margins + 2 * ListBox->frameWidth() +
         ListBox->verticalScrollBar()->sizeHint().width();
}

// The list keeps the width its longest entry needs; dragged, it grows to 200
// while the page keeps its room.
void TfmMain::UpdateListWidth() {
  const int need = ListWidthNeed();
  ListBox->setMinimumWidth(need);
  // Example: a window 745 wide whose pages need 560 leaves 745 - 560 - 20 = 165 for the list. If
  // they need 600, only 125 is left, and the last line raises the limit to the list's own need, so
  // the maximum never falls below the minimum.
  int widest = 200;
  if (auto* group = dynamic_cast<TfmTabbedPage*>(FCurrentPage))
    widest = std::min(widest, width() - group->PagesNeed().width() - 20);
  ListBox->setMaximumWidth(std::max(need, widest));
}

// The window grows to show the group's pages whole, within the work area of
// its screen; a page that still does not fit scrolls in its tab.
void TfmMain::GrowToPage() {
  auto* group = dynamic_cast<TfmTabbedPage*>(FCurrentPage);
  // FKeepSize is set while LoadSettings shows the first page, so a size the user chose is not
  // enlarged at start.
  if (group == nullptr || FKeepSize) return;
  const QList<int> sizes = Splitter->sizes();
  // The splitter may not have applied a new minimum yet, so the larger of the two widths counts.
  const int list = std::max(ListBox->minimumWidth(), sizes.isEmpty() ? 0 : sizes[0]);
  const QSize around(list + Splitter->handleWidth(),
                     MainMenu->sizeHint().height() + pnlInfo->height());
  // Example: pages of 700 x 500 with 170 x 107 around them want 870 x 607, so a window of 745 x
  // 510 grows to that. The screen's limit comes first and the present size last, so this step
  // never shrinks the window.
  const QSize wanted = (group->PagesNeed() + around).boundedTo(ScreenRoom()).expandedTo(size());
  if (wanted == size()) return;
  resize(wanted);
  FitToWorkArea();
}

// The largest size for the window without its frame. With a work area of 1920 x 1040 and a frame
// adding 16 x 39, that is 1904 x 1001. With no screen, Qt's largest widget size stands for no
// limit.
QSize TfmMain::ScreenRoom() const {
  QScreen* s = screen();
  if (s == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  return s->availableGeometry().size() - (velkor::ui::FrameGeometry(*this).size() - size());
}

// The list's upper limit depends on the window's width, so it is worked out again at each change
// of size.
void TfmMain::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  UpdateListWidth();
}

void TfmMain::closeEvent(QCloseEvent* Event) {
  SaveSettings();
  Event->accept();
}

// ---------------------------------------------------------------------------
// Stored settings.

void TfmMain::LoadSettings() {
  // Defaults go in first and stored values over them. The exact class name leaves out derived
  // combo boxes that carry their own meta-object. Empty lists are skipped because clamp needs an
  // upper bound of at least 0; with three items a default of 5 gives 2 and one of -1 gives 0.
  for (QComboBox* c : findChildren<QComboBox*>())
    if (std::string(c->metaObject()->className()) == "QComboBox" && c->count() > 0)
      c->setCurrentIndex(std::clamp(DefaultItem(c), 0, c->count() - 1));
  int pageIndex = 0;
  int tabIndex = 0;
  bool placed = false;
  bool sized = false;
  {
    TRegistry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey)) {
      untTestUtils::LoadFormControls("fmMain", this, reg);
      // Reads one value and hands it on only if it is there. The exception is caught for each
      // value, so one of the wrong type does not keep the others from being read.
      auto read = [&](const char* Name, auto Apply) {
        try {
          if (reg.ValueExists(Name)) Apply(reg.ReadInteger(Name));
        } catch (const ERegistryException&) {
          // a value of another type leaves the default
        }
      };
      // A row that no longer exists falls back to the first. With the table's twelve groups, 11 is
      // kept and 12 becomes 0.
      read("PageIndex", [&](int v) { pageIndex = v < 0 || v >= GroupCount() ? 0 : v; });
      read("TabIndex", [&](int v) { tabIndex = v; });
      QRect g = geometry();
      const QRect form = g;
      // Each step changes one measure: setWidth and setHeight keep the corner, moveTop and
      // moveLeft keep the size. A missing value therefore leaves just its own default. The value
      // names must match those in SaveSettings letter for letter.
      read("MPWidth", [&](int v) { g.setWidth(v); });
      read("MPHeigth", [&](int v) { g.setHeight(v); });
      read("MPTop", [&](int v) { g.moveTop(v); });
      read("MPLeft", [&](int v) { g.moveLeft(v); });
      // A stored value equal to the form's own counts as not stored.
      sized = g.size() != form.size();
      placed = g.topLeft() != form.topLeft();
      resize(g.size());
      move(g.topLeft());
    }
  }
  {
    // Otherwise the new row would call ShowPage at once, before FKeepSize is set, and the window
    // could grow past the stored size.
    const QSignalBlocker quiet(ListBox);
    ListBox->setCurrentRow(pageIndex);
  }
  // A size the user left stands: a page larger scrolls in it.
  FKeepSize = sized;
  ShowPage(Group(pageIndex));
  SelectTab(tabIndex);
  FKeepSize = false;
  // The size stored or the form's, on a screen smaller than it: the work area.
  resize(size().boundedTo(ScreenRoom()));
  // Placed once sized: centred on a first start, kept on the screen always.
  FCentred = !placed;
  if (FCentred) velkor::ui::CentreFrame(*this);
  FitToWorkArea();
  // Taken after the last correction, so PlaceFrame returns to the place really used rather than
  // the one stored.
  FFramePlace = velkor::ui::FrameGeometry(*this).topLeft();
  // Made last, because its callback reads FCentred and FFramePlace.
  FPlacer = std::make_unique<velkor::ui::TFramePlacer>(*this, [this] { PlaceFrame(); });
}

// Repeats the sizing and placing of LoadSettings with the frame as it measures now, since both
// ScreenRoom and FitToWorkArea depend on the frame's size.
void TfmMain::PlaceFrame() {
  resize(size().boundedTo(ScreenRoom()));
  if (FCentred)
    velkor::ui::CentreFrame(*this);
  else
    velkor::ui::MoveFrame(*this, FFramePlace);
  FitToWorkArea();
}

void TfmMain::SaveSettings() {
  // Without pages the start-up never came to its settings, and saving would put empty values over
  // the stored ones.
  if (!FPages) return;
  try {
    TRegistryTransaction transaction(HKEY_CURRENT_USER);
    TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    untTestUtils::SaveFormControls("fmMain", this, reg);
    reg.WriteInteger("PageIndex", ListBox->currentRow());
    reg.WriteInteger("TabIndex", ActiveTabIndex());
    // width and height leave the frame out, while x and y give the frame's corner. resize and move
    // in LoadSettings use the same measures, so the values fit without conversion.
    reg.WriteInteger("MPWidth", width());
    reg.WriteInteger("MPHeigth", height());
    reg.WriteInteger("MPTop", y());
    reg.WriteInteger("MPLeft", x());
    reg.CloseKey();
    // Reached only when every value has been written; an exception on the way leaves before the
    // commit.
    transaction.Commit();
  } catch (const std::exception&) {
    // nothing is saved, nothing is reported
  }
}

void TfmMain::FitToWorkArea() {
  const QRect frame = velkor::ui::FrameGeometry(*this);
  // The screen under the frame's centre counts when the window lies across two. With the centre
  // off every screen the result is null, and the window's own screen is used.
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = this->screen();
  if (screen == nullptr) {
    velkor::ui::MessageBox({nullptr, Res("Не удалось определить монитор."), QString(),
                            QMessageBox::NoIcon, QMessageBox::Ok});
    return;
  }
  const QRect work = screen->availableGeometry();
  int left = frame.left();
  int top = frame.top();
  // QRect's right is the last pixel inside, hence the + 1. On a work area from 0 to 1919, a frame
  // 761 wide at 1500 would end at 2261, so it moves to 1920 - 761 = 1159.
  if (left + frame.width() > work.right() + 1) left = work.right() + 1 - frame.width();
  if (top + frame.height() > work.bottom() + 1) top = work.bottom() + 1 - frame.height();
  // Checked after the right and bottom edges, so a frame larger than the work area keeps its top
  // left corner, and with it the title bar, in view.
  if (left < work.left()) left = work.left();
  if (top < work.top()) top = work.top();
  velkor::ui::MoveFrame(*this, {left, top});
}

// ---------------------------------------------------------------------------
// The info panel and the caption.

void TfmMain::PageChanged(QObject*, TChangeType ChangeType) {
  // A page notifies ctStart before its driver call and ctStop after it. The first clears the panel
  // and takes the time, the second fills it from the driver's properties; other changes are
  // ignored.
  try {
    if (ChangeType == ctStart) {
      FStartTick = TickCount();
      for (QLineEdit* e : {edtInput, edtOutput, edtResult, edtTime, edtOperator}) e->clear();
      // Paints the emptied edits before the driver call holds up the event loop. User input stays
      // queued, so no second command can start from here.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return;
    }
    if (ChangeType != ctStop || !untDriver::DriverCreated()) return;
    TDriver& d = Driver();
    const int code = d.Get_ResultCode();
    const std::string text = d.Get_ResultCodeDescription();
    // What the driver's log hides (passwords) stays hidden here.
    const std::string sent = d.Get_ECRInput();
    const int protocol = d.Get_ProtocolType();
    const bool plain = d.Get_PlainTransferMode() != 0;
    edtInput->setText(Q(MaskedSentHex(sent, protocol, plain)));
    edtOutput->setText(Q(MaskedReceivedHex(sent, d.Get_ECROutput(), protocol, plain)));
    edtResult->setText(Q(fmt::format("({}) {}", code, text)));
    // The unsigned difference stays right when the counter wraps: from 4294967290 to 10 it gives
    // 16.
    const uint32_t elapsed = TickCount() - FStartTick;
    edtTime->setText(Q(fmt::format("{} {}", elapsed, GetRes("мс"))));
    edtOperator->setText(QString::number(d.Get_OperatorNumber()));
    // A long text shows its start: the result code, the first bytes.
    for (QLineEdit* e : {edtInput, edtOutput, edtResult}) e->setCursorPosition(0);
    // The command may have changed the connection, which the title shows.
    UpdateCaption();
  } catch (...) {
    // the page's own flow goes on
  }
}

// Type 0 adds the port and speed to the title, 1 and 2 the computer name as well, and 6 the
// address and TCP port. Any other type leaves the program's name and version alone.
void TfmMain::UpdateCaption() {
  std::string caption =
      VelprobeApplicationTitle() + " " + ModuleVersion().ToString() + " (" + BitVersionStr() + ")";
  TDriver& d = Driver();
  switch (d.Get_ConnectionType()) {
    case 0:
      caption += fmt::format(" [Serial: COM{} Baudrate {}]", d.Get_ComNumber(),
                             IntToBaudRate(d.Get_BaudRate()));
      break;
    case 1:
    case 2:
      caption += fmt::format(" [DCOM:{} COM{} Baudrate {}]", d.Get_ComputerName(),
                             d.Get_ComNumber(), IntToBaudRate(d.Get_BaudRate()));
      break;
    case 6:
      caption += fmt::format(" [TCP: {}: {}]", d.Get_IPAddress(), d.Get_TCPPort());
      break;
    default:
      break;
  }
  setWindowTitle(Q(caption));
}

// ---------------------------------------------------------------------------
// The password.

void TfmMain::CheckPastedPassword(const QString& Text) {
  // Returns nothing and refuses a text only by throwing. The number itself is not needed; StrToInt
  // is called for its exception on a text that is no number.
  const std::string text = Text.toStdString();
  untTestUtils::CheckFieldLength(text, "Password");
  StrToInt(text);
}

// Each change of the text goes to the driver at once, so a command started while the field still
// has the focus uses the password as typed.
void TfmMain::edtPasswordChange() {
  if (untDriver::DriverMissing()) return;
  Driver().Set_Password(StrToInt(edtPassword->text().toStdString()));
}

// On leaving, the field takes the number the driver holds, so a typed "007" turns into "7".
void TfmMain::edtPasswordExit() {
  if (!untDriver::DriverCreated()) return;
  const QSignalBlocker quiet(edtPassword);
  edtPassword->setText(QString::number(Driver().Get_Password()));
}

// ---------------------------------------------------------------------------
// Buttons and menus.

void TfmMain::btnPropertiesClick() {
  miShowPropertiesClick();
  {
    // The properties dialog may have changed the driver's password. It is read back with signals
    // blocked, and the current page is then refreshed for the same reason.
    const QSignalBlocker quiet(edtPassword);
    edtPassword->setText(QString::number(Driver().Get_Password()));
  }
  if (FCurrentPage != nullptr) FCurrentPage->UpdatePage();
}

void TfmMain::miShowPropertiesClick() {
  TDriver& d = Driver();
  d.Set_ParentWnd(static_cast<int32_t>(window()->winId()));
  d.ShowProperties();
}

void TfmMain::btnCloseClick() {
  close();
}

void TfmMain::miExitClick() {
  close();
}

void TfmMain::miRussianClick() {
  SwitchLanguage("RU");
}

void TfmMain::miEnglishClick() {
  SwitchLanguage("EN");
}

void TfmMain::SwitchLanguage(const std::string& Lang) {
  SetLanguage(Lang);
  // The items are checkable, so a click on the checked one would clear its mark. Setting both
  // keeps exactly one marked.
  miRussian->setChecked(Lang == "RU");
  miEnglish->setChecked(Lang == "EN");
  // Read by whoever chose the new language: in that one too.
  const char* const restart = "Для измения языка необходимо перезапустить приложение";
  std::string text = GetRes(restart);
  // The texts in use stay in the running language until the restart. With Russian running and
  // English chosen, the box shows the Russian text, an empty line and the English one; choosing
  // the running language gives a single text.
  if (Lang != GetLanguage()) text += "\n\n" + GetResIn(Lang, restart);
  velkor::ui::MessageBox(
      {this, Q(text), Res("Внимание"), QMessageBox::Information, QMessageBox::Ok});
}

// Any language other than "EN" is shown as Russian, matching the mark set in BuildForm.
void TfmMain::UpdateLanguageMenu() {
  const bool english = GetLanguage() == "EN";
  miEnglish->setChecked(english);
  miRussian->setChecked(!english);
}

void TfmMain::btnAboutClick() {
  const std::string bits = BitVersionStr();
  const std::vector<std::string> lines = {
      GetRes("Версия теста: ") + ModuleVersion().ToString() + " " + bits,
      GetRes("Версия драйвера: ") + Driver().Get_DriverVersion() + " " + bits};
  ShowAboutBox_Korvath(window()->winId(), GetRes("Ostvel"), lines);
}

void TfmMain::miMailtoClick() {
  const QString subject = Q(VelprobeTitle() + " " + VersionAndBits());
  QUrl url(Q("mailto:" + AboutSupportAddress()));
  // The subject is encoded first, so that spaces, ampersands or Cyrillic letters in the title
  // cannot end or split the query.
  url.setQuery("subject=" + QString::fromUtf8(QUrl::toPercentEncoding(subject)));
  QDesktopServices::openUrl(url);
}

// The list is disabled while a page is locked, so the user cannot leave the group whose command is
// running.
void TfmMain::LockChanged(TPage* Sender, bool Locked) {
  ListBox->setEnabled(!Locked);
  // The group page that holds the sender keeps only the sender's tab.
  for (TfmTabbedPage* group : FGroups) {
    QTabWidget* tabs = group->PageControl;
    for (int i = 0; i < tabs->count(); ++i) {
      // The sender lies somewhere inside a tab's sheet, not directly as the tab's widget, so its
      // tab is found by ancestry.
      const bool own = Sender != nullptr && tabs->widget(i)->isAncestorOf(Sender);
      // Example: with the sender in the second of three tabs, a lock disables the first and third.
      // Tabs of other groups stay enabled, as the disabled list already keeps the user from them,
      // and unlocking enables all.
      tabs->setTabEnabled(i, !Locked || own || !group->isAncestorOf(Sender));
    }
  }
}
