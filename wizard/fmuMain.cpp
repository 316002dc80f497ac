/*
 * Hosts all wizard pages in one window and moves between them. A click on Next runs the current
 * page's Next, which may name its successor in Controller().NextPageClass; the window looks that
 * class up in FPages, makes the page current and lets ShowPage swap it in. CurrentPage in the
 * controller is the page the buttons act on, while FIndex is the page on screen, so code that
 * changes the first must call ShowPage. FBusy marks a running Next; a close requested meanwhile is
 * kept in FCloseWanted and carried out afterwards.
 */
#include "wizard/fmuMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "foundation/VersionInfo.h"
#include "platform/paths/Paths.h"
#include "platform/ui/ClickGuard.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuBeforeCloseFN.h"
#include "wizard/fmuCalculationStateReport.h"
#include "wizard/fmuCheckEthernet.h"
#include "wizard/fmuCheckRNDIS.h"
#include "wizard/fmuCheckStatus.h"
#include "wizard/fmuCloseFN.h"
#include "wizard/fmuConnectDevice.h"
#include "wizard/fmuEnterSerial.h"
#include "wizard/fmuEthernetParams.h"
#include "wizard/fmuFFD.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/fmuFiscalizationInfo.h"
#include "wizard/fmuINN.h"
#include "wizard/fmuKKTParamsQ8.h"
#include "wizard/fmuOFDExchangeState.h"
#include "wizard/fmuOFDParams.h"
#include "wizard/fmuOpenRegParamsQ8.h"
#include "wizard/fmuRNDISParams.h"
#include "wizard/fmuRegParamsQ8.h"
#include "wizard/fmuSearchDevice.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/fmuSelectNetType.h"
#include "wizard/fmuSelectPortType.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/fmuTCPParams.h"
#include "wizard/fmuUserParams.h"
#include "wizard/fmuWiFiParams.h"
#include "wizard/fmuWorkMode.h"
#include "wizard/untController.h"
#include "wizard/untDriver.h"

using velkor::ui::RunHandler;

namespace {

// A house: the style's "home" is a folder with a mark on it.
QIcon HomeIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(200, 60, 40));
  p.drawPolygon(QPolygonF({QPointF(3, 15), QPointF(16, 3), QPointF(29, 15)}));
  p.setBrush(QColor(240, 230, 200));
  p.drawRect(QRectF(7, 15, 18, 14));
  p.setBrush(QColor(120, 80, 40));
  p.drawRect(QRectF(13, 20, 6, 9));
  return QIcon(pixmap);
}

// The page's first control in the tab order takes the focus; a page with
// none leaves it nowhere, never on a button that leaves the page.
void FocusFirstControl(QWidget& Page) {
  // The focus chain is a ring through the whole window, so the walk ends on returning to the page,
  // and widgets outside the page are skipped.
  for (QWidget* w = Page.nextInFocusChain(); w != &Page; w = w->nextInFocusChain()) {
    if (!Page.isAncestorOf(w)) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  if (QWidget* focused = Page.window()->focusWidget()) focused->clearFocus();
}

// At this size the page area gets 458 - 41 - 66 = 351 pixels of height; AddPage enlarges the
// window for a page that needs more.
constexpr int kClientWidth = 730;
constexpr int kClientHeight = 458;
constexpr int kTopHeight = 41;
constexpr int kBottomHeight = 66;
constexpr int kButtonsWidth = 297;

bool MarkerFileExists(const std::string& Path) {
  // With an error code the test does not throw: a path that cannot be examined counts as no
  // marker.
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

// Marks the main window busy for the life of a Next, its buttons off.
struct TNextRunning {
  // The destructor also runs when the page's Next throws, so the window cannot stay busy. FOff is
  // a member and is destroyed after the destructor's body, when the flag is already down.
  explicit TNextRunning(bool& Flag, TBaseForm& Form) : FFlag(Flag), FOff(Form) { FFlag = true; }
  ~TNextRunning() { FFlag = false; }
  bool& FFlag;
  TButtonsOff FOff;
};

}  // namespace

QString WizardCaption(bool Q8Mode) {
  const TVersionInfo v = ModuleVersion();
  std::string caption =
      VendorName() + ": Velwizard " +
      fmt::format("{}.{}.{}.{}", v.MajorVersion, v.MinorVersion, v.ProductRelease, v.ProductBuild) +
      " (" + BitVersionStr() + ")";
  if (Q8Mode) caption += " [Q8]";
  return QString::fromStdString(caption);
}

bool Q8MarkerExists() {
  return MarkerFileExists(velkor::paths::Join(velkor::paths::ProgramPath(), "Q8.ini")) ||
         MarkerFileExists(
             velkor::paths::Join(velkor::paths::CommonDataDir("Korvath/Velwizard"), "Q8.ini"));
}

TfmMain::TfmMain(QWidget* Parent) : TBaseForm(Parent, Qt::Window) {
  setObjectName("fmMain");
  Controller().SetMainForm(this);

  pnlTop = new QLabel(this);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setAlignment(Qt::AlignCenter);
  pnlTop->setAutoFillBackground(true);
  pnlTop->setBackgroundRole(QPalette::Base);
  QFont title("Arial");
  title.setPixelSize(15);
  title.setBold(true);
  pnlTop->setFont(title);
  bvl2 = new QFrame(pnlTop);
  bvl2->setObjectName("bvl2");
  bvl2->setFrameShape(QFrame::HLine);
  bvl2->setFrameShadow(QFrame::Sunken);

  pnlSite = new QFrame(this);
  pnlSite->setObjectName("pnlSite");
  pnlSite->setFrameShape(QFrame::NoFrame);

  pnlBottom = new QFrame(this);
  pnlBottom->setObjectName("pnlBottom");
  bvl1 = new QFrame(pnlBottom);
  bvl1->setObjectName("bvl1");
  bvl1->setFrameShape(QFrame::HLine);
  bvl1->setFrameShadow(QFrame::Sunken);

  btnHome = new QToolButton(pnlBottom);
  btnHome->setObjectName("btnHome");
  btnHome->setIcon(HomeIcon());
  btnHome->setIconSize(QSize(32, 32));
  btnHome->setToolTip(ResText("Вернуться в начало"));
  btnHome->setAutoRaise(true);

  pnlButtons = new QFrame(pnlBottom);
  pnlButtons->setObjectName("pnlButtons");
  pnlButtons->setFrameShape(QFrame::NoFrame);
  btnPrev = new QPushButton(ResText("< Назад"), pnlButtons);
  btnPrev->setObjectName("btnPrev");
  btnPrev->setAutoDefault(false);
  btnNext = new QPushButton(ResText("Далее >"), pnlButtons);
  btnNext->setObjectName("btnNext");
  btnNext->setDefault(true);
  btnPrev->setGeometry(24, 18, 117, 30);
  btnNext->setGeometry(156, 18, 117, 30);
  // Two pixels less than the bottom panel, whose first two rows belong to the line bvl1;
  // LayoutPanels places this panel at y 2 to match.
  pnlButtons->resize(kButtonsWidth, kBottomHeight - 2);

  btnMenu = new QToolButton(pnlBottom);
  btnMenu->setObjectName("btnMenu");
  btnMenu->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btnMenu->setIconSize(QSize(32, 32));
  btnMenu->setToolTip(ResText("Настройки драйвера"));
  btnMenu->setAutoRaise(true);

  // Not wrapped like the other three: btnNextClick calls RunHandler itself, because its deferred
  // close has to come after the guarded part.
  connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  connect(btnPrev, &QPushButton::clicked, this, [this] { RunHandler([this] { btnPrevClick(); }); });
  connect(btnHome, &QToolButton::clicked, this, [this] { RunHandler([this] { btnHomeClick(); }); });
  connect(btnMenu, &QToolButton::clicked, this, [this] { RunHandler([this] { btnMenuClick(); }); });

  resize(kClientWidth, kClientHeight);
  // Gives pnlSite its real size before CreatePages, since AddPage measures each page against it.
  // FPages does not exist yet, which LayoutPanels allows for.
  LayoutPanels();

  // FormCreate.
  Controller().Q8Mode = Q8MarkerExists();
  setWindowTitle(WizardCaption(Controller().Q8Mode));
  FPages = std::make_unique<TWizardPages>();
  FIndex = -1;
  CreatePages();
  velkor::ui::CentreFrame(*this);
}

// The placer goes first because its callback uses this window. CurrentPage is cleared because it
// points to a page of the list just dropped, and the main form is unregistered only if it is still
// this one.
TfmMain::~TfmMain() {
  FPlacer.reset();
  FreeDriver();
  FPages.reset();
  Controller().CurrentPage = nullptr;
  if (Controller().MainForm() == this) Controller().SetMainForm(nullptr);
}

// Makes one hidden page inside pnlSite and hands it to the list through SetOwner; nothing else
// here enters it there, so the order of the AddPage calls is the order of the indexes.
template <class T>
void TfmMain::AddPage() {
  auto* page = new T(pnlSite);
  page->hide();
  page->SetOwner(FPages.get());
  // A page larger than the page area widens or heightens the window.
  const int dw = page->width() - pnlSite->width();
  // The bars above and below have fixed heights, so the window grows by just what the page lacks.
  // A page of 760 by 340 in an area of 730 by 351 gives dw 30 and dh -11: the window becomes 30
  // wider and keeps its height.
  const int dh = page->height() - pnlSite->height();
  if (dw > 0 || dh > 0) {
    resize(width() + std::max(dw, 0), height() + std::max(dh, 0));
    // Called directly because Qt holds back the resize event of a window not yet shown; without it
    // the next page would be measured against the old area.
    LayoutPanels();
  }
  page->setGeometry(pnlSite->rect());
}

// The connect page must stay first: the start, Home, and any lookup that finds no page go to index
// 0. Elsewhere pages are reached by class or by pointer, not by a fixed number.
void TfmMain::CreatePages() {
  AddPage<TfmConnectDevice>();
  AddPage<TfmSearchDevice>();
  AddPage<TfmSelectWorkType>();
  AddPage<TfmSelectClientType>();
  AddPage<TfmEnterSerial>();
  AddPage<TfmOFDParams>();
  AddPage<TfmUserParams>();
  AddPage<TfmWorkMode>();
  AddPage<TfmINN>();
  AddPage<TfmFiscalizationBefore>();
  AddPage<TfmFiscalizationInfo>();
  AddPage<TfmSelectNetType>();
  AddPage<TfmEthernetParams>();
  AddPage<TfmRNDISParams>();
  AddPage<TfmWiFiParams>();
  AddPage<TfmCheckRNDIS>();
  AddPage<TfmOFDExchangeState>();
  AddPage<TfmFinalMessage>();
  AddPage<TfmSelectPortType>();
  AddPage<TfmTCPParams>();
  AddPage<TfmCheckEthernet>();
  AddPage<TfmBeforeCloseFN>();
  AddPage<TfmFFD>();
  AddPage<TfmCloseFN>();
  AddPage<TfmKKTParamsQ8>();
  AddPage<TfmOpenRegParamsQ8>();
  AddPage<TFmCheckStatusBeforeCloseFN>();
  AddPage<TfmRegParamsQ8>();
  AddPage<TfmCalculationStateReport>();
  AddPage<TFmCheckStatusBeforeCloseFN>();
  AddPage<TFmCheckStatusBeforeRegistration>();
  AddPage<TFmCheckStatusBeforeReRegistration>();
  Controller().CurrentPage = FPages->GetItem(0);
}

// Places everything from the window's current size. The button group is centred: at 730 wide its
// left edge is (730 - 297) / 2 = 216.
void TfmMain::LayoutPanels() {
  const int w = width();
  const int h = height();
  pnlTop->setGeometry(0, 0, w, kTopHeight);
  bvl2->setGeometry(0, kTopHeight - 2, w, 2);
  pnlSite->setGeometry(0, kTopHeight, w, std::max(h - kTopHeight - kBottomHeight, 0));
  pnlBottom->setGeometry(0, h - kBottomHeight, w, kBottomHeight);
  bvl1->setGeometry(0, 0, w, 2);
  btnHome->setGeometry(8, 12, 44, 44);
  pnlButtons->move((w - pnlButtons->width()) / 2, 2);
  btnMenu->setGeometry(w - 52, 12, 44, 44);
  // There is no page to place while the constructor has not made FPages, or while FIndex is still
  // -1. Hidden pages are left alone; ShowPage sizes them when their turn comes.
  if (TWizardPage* page = FPages ? FPages->GetItem(FIndex) : nullptr)
    page->setGeometry(pnlSite->rect());
}

void TfmMain::resizeEvent(QResizeEvent* Event) {
  TBaseForm::resizeEvent(Event);
  LayoutPanels();
}

void TfmMain::ShowPage(int Index) {
  // All four are enabled before FormShow runs, so a button that the page turns off there stays
  // off.
  EnableNext(true);
  EnablePrev(true);
  EnableHome(true);
  EnableSettings(true);
  if (Index < 0 || Index >= FPages->Count()) return;
  std::exception_ptr error;
  // False for the very first page, which replaces nothing, and when the same page is asked for
  // again.
  const bool changed = Index != FIndex && FPages->GetItem(FIndex) != nullptr;
  if (Index != FIndex) {
    TWizardPage* page = FPages->GetItem(Index);
    page->setGeometry(pnlSite->rect());
    page->show();
    try {
      page->FormShow();
    } catch (...) {
      error = std::current_exception();
    }
    // Repeated because FormShow may have resized the window: FIndex still names the old page then,
    // so LayoutPanels would have adjusted only that one.
    page->setGeometry(pnlSite->rect());
    pnlTop->setText(page->windowTitle());
    if (TWizardPage* old = FPages->GetItem(FIndex)) old->hide();
    FIndex = Index;
    FocusFirstControl(*page);
  }
  // The first page has nothing to go back to; a page may have turned Back
  // off in its show handler.
  if (Index == 0) EnablePrev(false);
  // The second click of a double click on Далее is not the new page's.
  if (changed) velkor::ui::SettleInput(this);
  // Raised last, when FIndex, caption, focus and buttons already fit the new page, so a failed
  // show handler does not leave two pages half exchanged.
  if (error) std::rethrow_exception(error);
}

void TfmMain::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // A spontaneous show comes from the window system, for example when a minimized window is
  // restored; without this return it would throw the user back to the first page.
  if (Event->spontaneous()) return;
  // Centred once the pages have made it as large as the largest of them
  // and the frame is known.
  if (!FPlacer) {
    velkor::ui::CentreFrame(*this);
    FPlacer = std::make_unique<velkor::ui::TFramePlacer>(
        *this, [this] { velkor::ui::CentreFrame(*this); });
  }
  RunHandler([this] {
    // Page 0 always starts with a successor already set; btnHomeClick does the same.
    Controller().NextPageClass = PageClass<TfmSelectWorkType>();
    ShowPage(0);
  });
}

// Runs the page's Next and then goes where NextPageClass points. Events can still arrive while the
// page works, so a second call is turned away by FBusy.
void TfmMain::btnNextClick() {
  if (FBusy) return;
  RunHandler([this] {
    TWizardPage* page = Controller().CurrentPage;
    if (page == nullptr) return;
    {
      // This scope ends before ShowPage, which sets the buttons for the new page itself. If the
      // page's Next throws, the lines below are skipped and the same page stays current and on
      // screen.
      TNextRunning busy(FBusy, *this);
      page->Next();
    }
    // The class is read only now, since the page's Next may just have chosen it. A class not found
    // in the list leads to page 0.
    int target = FPages->IndexOfClass(Controller().NextPageClass);
    if (target < 0) target = 0;
    TWizardPage* next = FPages->GetItem(target);
    Controller().CurrentPage = next;
    // A page that chose no other stays, and Back still leaves it.
    if (next != page) next->PrevPage = page;
    ShowPage(target);
  });
  // A close asked for meanwhile waited for the Next.
  if (FCloseWanted) {
    // Cleared before close, which then finds FBusy false in closeEvent and takes the ordinary way
    // out.
    FCloseWanted = false;
    close();
  }
}

// Goes back along the PrevPage link that btnNextClick set on the way forward. The link is read
// after the page's own Prev has run, so a change made there counts; a page without a known
// predecessor goes to page 0.
void TfmMain::btnPrevClick() {
  TWizardPage* page = Controller().CurrentPage;
  if (page == nullptr) return;
  page->Prev();
  int target = FPages->IndexOf(page->PrevPage);
  if (target < 0) target = 0;
  Controller().CurrentPage = FPages->GetItem(target);
  ShowPage(target);
}

// Lets the current page react first, then restarts the flow in the same state as when the window
// first opened: page 0 with the work type page to follow.
void TfmMain::btnHomeClick() {
  if (TWizardPage* page = Controller().CurrentPage) page->Home();
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
  Controller().CurrentPage = FPages->GetItem(0);
  ShowPage(0);
}

// The connection is dropped before the driver's own dialog opens, with this window given as its
// parent.
void TfmMain::btnMenuClick() {
  velkor::client::TVelkor& d = Driver();
  d.Disconnect();
  d.Set_ParentWnd(static_cast<int32_t>(winId()));
  // A dialog that cannot be shown (its library not registered) says why.
  // It shows and stores the user's settings, not the wizard's time-outs.
  WithUserSettings([&d] { CheckResult(d.ShowProperties()); });
}

void TfmMain::Next() {
  if (btnNext->isEnabled() && !FBusy) btnNext->click();
}

void TfmMain::Prev() {
  if (btnPrev->isEnabled()) btnPrev->click();
}

void TfmMain::Home() {
  if (btnHome->isEnabled()) btnHome->click();
}

void TfmMain::EnableNext(bool AEnable) {
  if (btnNext->isEnabled() != AEnable) btnNext->setEnabled(AEnable);
}

void TfmMain::EnablePrev(bool AEnable) {
  if (btnPrev->isEnabled() != AEnable) btnPrev->setEnabled(AEnable);
}

void TfmMain::EnableHome(bool AEnable) {
  btnHome->setEnabled(AEnable);
}

void TfmMain::EnableSettings(bool AEnable) {
  btnMenu->setEnabled(AEnable);
}

void TfmMain::EnableButtons(bool Value) {
  // Input is settled before the buttons are turned on again, not when they are turned off.
  if (Value) velkor::ui::SettleInput(this);
  EnableControlsFocused(pnlBottom, Value, FActiveControl);
}

// While a Next runs the window never closes at once: the event is ignored and the wish is at most
// noted in FCloseWanted, after a question if the page has one. When idle, the pages are told
// before the base class handles the close.
void TfmMain::closeEvent(QCloseEvent* Event) {
  if (FBusy) {
    Event->ignore();
    // A further close changes nothing while one is already waiting, and must not open a second
    // question over the first.
    if (FCloseWanted || FAskingStop) return;
    TWizardPage* page = Controller().CurrentPage;
    const QString question = page != nullptr ? page->StopQuestion() : QString();
    if (question.isEmpty()) {
      // The window closes once the running Next has ended.
      FCloseWanted = true;
      return;
    }
    // Work that can stop asks first; Enter leaves it running.
    FAskingStop = true;
    velkor::ui::TMessageRequest request;
    request.Parent = this;
    request.Text = question;
    request.Caption = windowTitle();
    request.Icon = QMessageBox::Question;
    request.Buttons = QMessageBox::Yes | QMessageBox::No;
    request.DefaultButton = QMessageBox::No;
    const int answer = velkor::ui::MessageBox(request);
    FAskingStop = false;
    // Anything but Yes, including closing the box, lets the work run on and forgets the request.
    if (answer != velkor::ui::mrYes) return;
    // Set before StopWork, so that btnNextClick finds it as soon as the stopped Next returns.
    FCloseWanted = true;
    // The Next may have ended while the question was open.
    if (FBusy && Controller().CurrentPage == page) page->StopWork();
    // With the Next already over, btnNextClick may no longer look at the flag, so the close is
    // made here.
    if (!FBusy) {
      FCloseWanted = false;
      close();
    }
    return;
  }
  RunHandler([this] { FPages->CloseEvent(); });
  TBaseForm::closeEvent(Event);
}

void TfmMain::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
      // Escape closes nothing.
      Event->accept();
      return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
      // Enter on the numeric keypad carries KeypadModifier and counts as plain Enter; with Shift,
      // Ctrl or Alt the key goes on to the base class.
      if (Event->modifiers() == Qt::NoModifier || Event->modifiers() == Qt::KeypadModifier) {
        Event->accept();
        // The event is accepted even if Next is off, so Enter then does nothing at all.
        if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->click();
        return;
      }
      break;
    default:
      break;
  }
  TBaseForm::keyPressEvent(Event);
}
