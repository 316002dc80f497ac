#include "settings/ui/fmuParams.h"

#include <QFrame>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>

#include "automation/DrvCheck.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"

namespace {

constexpr int kItemHeight = 21;
constexpr int kMargin = 8;
constexpr int kListWidth = 200;
constexpr int kButtonsHeight = 45;

QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, int Width) {
  QPushButton* button = FormButton(Parent, Name, Caption);
  button->setFixedSize(Width, 25);
  return button;
}

// The largest size a window's client may take on its screen: the work area
// less its frame, a title bar's worth when the frame is not known yet.
QSize ClientRoom(const QWidget& Window) {
  const QScreen* screen = Window.screen();
  if (screen == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QSize frame = (Window.frameGeometry().size() - Window.size()).expandedTo(QSize(10, 40));
  return screen->availableGeometry().size() - frame;
}

}  // namespace

// ---------------------------------------------------------------- TPageListPanel

TPageListPanel::TPageListPanel(TParamPages& Pages, QWidget* Parent)
    : QWidget(Parent), FPages(Pages) {
  setObjectName("pnlList");
  ListBox = new QListWidget(this);
  ListBox->setObjectName("ListBox");
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setUniformItemSizes(true);
  // A page larger than the screen allows scrolls in the panel; the panel's
  // layout takes only the page shown, hidden ones count for nothing.
  sbData = new QScrollArea(this);
  sbData->setObjectName("sbData");
  sbData->setFrameShape(QFrame::NoFrame);
  sbData->setWidgetResizable(true);
  pnlData = new QWidget(sbData);
  pnlData->setObjectName("pnlData");
  auto* site = new QGridLayout(pnlData);
  site->setContentsMargins(0, 0, 0, 0);
  sbData->setWidget(pnlData);
  resize(498, 344 - kButtonsHeight);
  Layout();
  // The selection, not the current row: Qt makes a row current by itself
  // when the list gets the focus, and only the user's pick may be stored.
  velkor::ui::OnEvent(ListBox, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> chosen = ListBox->selectedItems();
    if (OnChoose && !chosen.isEmpty()) OnChoose(ListBox->row(chosen.front()));
  });
}

void TPageListPanel::Layout() {
  const int height = std::max(0, this->height() - 2 * kMargin);
  ListBox->setGeometry(kMargin, kMargin, kListWidth, height);
  const int left = 2 * kMargin + kListWidth;
  sbData->setGeometry(left, kMargin, std::max(0, width() - left - kMargin), height);
}

void TPageListPanel::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Layout();
}

TParamPage* TPageListPanel::AddPage(const TPageClass& PageClass) {
  TParamPage* page = PageClass();
  page->SetOwner(&FPages);
  page->setParent(pnlData, Qt::Widget);
  page->hide();
  static_cast<QGridLayout*>(pnlData->layout())->addWidget(page, 0, 0);
  const QSize need = page->minimumSize().expandedTo(page->minimumSizeHint());
  QSize grow(std::max(0, need.width() - sbData->width()),
             std::max(0, need.height() - sbData->height()));
  QWidget* w = window();
  // The window grows as far as its screen allows; beyond, the page scrolls.
  if (w != this)
    grow = (w->size() + grow).boundedTo(ClientRoom(*w)).expandedTo(w->size()) - w->size();
  if (!grow.isNull()) {
    resize(size() + grow);
    Layout();
    if (w != this) w->resize(w->size() + grow);
  }
  if (w != this) w->setMinimumSize(w->size());
  return page;
}

void TPageListPanel::UpdatePages() {
  const QSignalBlocker block(ListBox);
  ListBox->setUpdatesEnabled(false);
  ListBox->clear();
  for (int i = 0; i < FPages.Count(); ++i) {
    auto* item = new QListWidgetItem(
        QString("%1. %2").arg(i + 1, 2, 10, QChar('0')).arg(FPages.Items(i)->windowTitle()),
        ListBox);
    item->setSizeHint(QSize(0, kItemHeight));
  }
  ListBox->setUpdatesEnabled(true);
}

TParamPage* TPageListPanel::Shown() const {
  return FIndex >= 0 && FIndex < FPages.Count() ? FPages.Items(FIndex) : nullptr;
}

void TPageListPanel::ShowPage(int Index) {
  if (Index == FIndex) return;
  TParamPage* old = Shown();
  if (Index >= 0 && Index < FPages.Count()) {
    TParamPage* page = FPages.Items(Index);
    page->show();
    // At once, not when the layout's event comes: the page is never squeezed.
    pnlData->layout()->activate();
    pnlData->resize(sbData->viewport()->size().expandedTo(pnlData->minimumSizeHint()));
    const QSignalBlocker block(ListBox);
    ListBox->setCurrentRow(Index);
  } else {
    const QSignalBlocker block(ListBox);
    ListBox->setCurrentRow(-1);
  }
  if (old != nullptr) old->hide();
  FIndex = Index;
}

// ---------------------------------------------------------------- TfmParams

TfmParams::TfmParams(IVelkor49* Driver, const std::vector<TPageClass>& PageClasses, QWidget* Parent)
    : TBaseForm(Parent), FDriver(Driver), FPages(std::make_unique<TParamPages>(Driver)) {
  setObjectName("fmParams");
  setWindowTitle(ResText("Дополнительные параметры драйвера"));
  // Only the system menu: no help or context button.
  setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  resize(498, 344);
  // The design minimum less the window frame, which a widget's size leaves out.
  setMinimumSize(455, 336);

  pnlList = new TPageListPanel(*FPages, this);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  btnSetDefault = Button(this, "btnSetDefault", "По умолчанию", 100);
  btnOK = Button(this, "btnOK", "OK", 75);
  btnCancel = Button(this, "btnCancel", "Отмена", 75);
  Layout();

  using velkor::ui::OnEvent;
  pnlList->OnChoose = [this](int Index) { velkor::ui::RunHandler([&] { ListBoxClick(Index); }); };
  OnEvent(btnSetDefault, &QPushButton::clicked, this, [this] { btnSetDefaultClick(); });
  OnEvent(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  velkor::ui::SetModalResult(btnCancel, velkor::ui::mrCancel);
  velkor::ui::SetDefaultButtons(*this, btnOK, btnCancel);

  for (const TPageClass& page : PageClasses) pnlList->AddPage(page);
  pnlList->UpdatePages();
  int32_t index = 0;
  OleCheck(FDriver->Get_ParamsPageIndex(&index));
  ShowPage(index);
}

TfmParams::~TfmParams() {
  // The pages go first, while their panel still stands.
  FPages.reset();
}

void TfmParams::Layout() {
  const int w = width();
  const int h = height();
  pnlList->setGeometry(0, 0, w, std::max(0, h - kButtonsHeight));
  Bevel1->setGeometry(kMargin, h - kButtonsHeight + 2, std::max(0, w - 2 * kMargin), 2);
  const int y = h - kButtonsHeight + 12;
  btnSetDefault->move(kMargin, y);
  btnCancel->move(w - kMargin - btnCancel->width(), y);
  btnOK->move(btnCancel->x() - kMargin - btnOK->width(), y);
}

void TfmParams::resizeEvent(QResizeEvent* Event) {
  TBaseForm::resizeEvent(Event);
  Layout();
}

void TfmParams::ListBoxClick(int Index) {
  ShowPage(Index);
  OleCheck(FDriver->Set_ParamsPageIndex(Index));
}

void TfmParams::btnSetDefaultClick() {
  if (TParamPage* page = pnlList->Shown()) page->SetDefaults();
}

void TfmParams::btnOKClick() {
  UpdateObject();
  int32_t res = 0;
  OleCheck(FDriver->SaveParams(&res));
  // A save that failed keeps the dialog open with its error, and the
  // dialog's caller learns of it unless a later OK saves.
  FSaveError.reset();
  try {
    DrvCheck(FDriver.Get(), res);
  } catch (const EDriverError& e) {
    FSaveError = e;
    throw;
  }
  done(velkor::ui::mrOk);
}

void TfmParams::UpdatePage() {
  FPages->UpdatePage();
}

void TfmParams::UpdateObject() {
  FPages->UpdateObject();
}
