#include "testapp/fmuTabbedPage.h"

#include <QLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/Forms.h"

TfmTabbedPage::TfmTabbedPage(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTabbedPage");
  setWindowTitle("TabbedPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  layout->addWidget(PageControl);
  // The tab left gives its controls to the driver, the tab entered reads it.
  velkor::ui::OnEvent(PageControl, &QTabWidget::currentChanged, this, [this] {
    const int now = PageControl->currentIndex();
    if (FShownTab == now) return;
    if (TPage* left = TabPage(FShownTab)) left->UpdateObject();
    FShownTab = now;
    if (TPage* entered = TabPage(now)) entered->UpdatePage();
  });
}

void TfmTabbedPage::UpdatePage() {
  FShownTab = PageControl->currentIndex();
  if (TPage* page = TabPage(FShownTab)) page->UpdatePage();
}

void TfmTabbedPage::UpdateObject() {
  if (TPage* page = TabPage(PageControl->currentIndex())) page->UpdateObject();
}

void TfmTabbedPage::SelectTab(int Index) {
  if (Index < 0 || Index >= PageControl->count()) return;
  const QSignalBlocker quiet(PageControl);
  PageControl->setCurrentIndex(Index);
  FShownTab = Index;
}

QScrollArea* TfmTabbedPage::NewSheet() {
  auto* sheet = new QScrollArea;
  sheet->setFrameShape(QFrame::NoFrame);
  sheet->setWidgetResizable(true);
  return sheet;
}

void TfmTabbedPage::AddPage(QScrollArea* Sheet, TPage* Page) {
  const bool hidden = Page->isHidden();
  Sheet->setWidget(Page);
  if (hidden) Page->hide();  // the sheet shows what it is given
  PageControl->addTab(Sheet, Page->windowTitle());
}

namespace {

// What a page needs to show whole: its own scroll boxes count with all they
// hold, not with the little they need to scroll it. Measured with each box's
// minimum raised to its content for the time of the measure.
QSize WholeNeed(TPage& Page) {
  std::vector<std::pair<QScrollArea*, QSize>> raised;
  for (QScrollArea* box : Page.findChildren<QScrollArea*>()) {
    QWidget* content = box->widget();
    if (content == nullptr || box->isHidden()) continue;
    QSize whole = content->minimumSizeHint();
    if (!whole.isValid()) whole = content->childrenRect().size();
    whole = whole.expandedTo(content->minimumSize()) +
            QSize(2 * box->frameWidth(), 2 * box->frameWidth());
    if (box->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) whole.setWidth(0);
    raised.emplace_back(box, box->minimumSize());
    box->setMinimumSize(whole.expandedTo(box->minimumSize()));
  }
  const auto invalidate = [&] {
    for (QLayout* layout : Page.findChildren<QLayout*>()) layout->invalidate();
  };
  invalidate();
  const QSize need = Page.minimumSizeHint().expandedTo(Page.minimumSize());
  for (const auto& [box, minimum] : raised) box->setMinimumSize(minimum);
  invalidate();
  return need;
}

}  // namespace

QSize TfmTabbedPage::PagesNeed() const {
  QSize page(0, 0);
  for (int i = 0; i < PageControl->count(); ++i)
    if (TPage* p = TabPage(i)) page = page.expandedTo(WholeNeed(*p));
  // A page whose wrapped texts grow downwards as it narrows, at the width
  // the widest page gets.
  for (int i = 0; i < PageControl->count(); ++i)
    if (const TPage* p = TabPage(i); p != nullptr && p->hasHeightForWidth())
      page.setHeight(std::max(page.height(), p->heightForWidth(page.width())));
  // The tab bar and frame around a sheet: as laid out once shown, else as the
  // style will lay them out.
  const QWidget* sheet = PageControl->currentWidget();
  if (sheet != nullptr && sheet->isVisible()) return page + (PageControl->size() - sheet->size());
  QStyleOptionTabWidgetFrame option;
  option.initFrom(PageControl);
  option.rect = QRect(0, 0, 1000, 1000);
  option.lineWidth =
      PageControl->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, PageControl);
  option.shape = PageControl->tabBar()->shape();
  option.tabBarSize = PageControl->tabBar()->sizeHint().boundedTo(option.rect.size());
  option.tabBarRect = QRect(QPoint(0, 0), option.tabBarSize);
  const QRect contents =
      PageControl->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, PageControl);
  return page + (option.rect.size() - contents.size());
}

TPage* TfmTabbedPage::TabPage(int Index) const {
  QWidget* sheet = PageControl->widget(Index);
  if (sheet == nullptr) return nullptr;
  if (auto* area = qobject_cast<QScrollArea*>(sheet)) return dynamic_cast<TPage*>(area->widget());
  for (QObject* child : sheet->children())
    if (auto* w = qobject_cast<QWidget*>(child)) return dynamic_cast<TPage*>(w);
  return nullptr;
}
