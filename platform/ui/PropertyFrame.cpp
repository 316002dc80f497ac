/*
 * Builds a modal dialog out of COM property pages and runs it. Run makes a frame on the stack for
 * each call; Execute gives each page a site and the objects, measures it, activates it hidden and
 * then shows one at a time. Changes come back through the site to PageChanged, while OK and Apply
 * go out through ApplyPages. Release undoes the ties, after the dialog closes or from the
 * destructor when Execute leaves early.
 */
#include "platform/ui/PropertyFrame.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <algorithm>
#include <utility>

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiApplication.h"

namespace velkor::ui {
namespace {

constexpr int kMargin = 6;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

// Set once by the library that registers the frame, before any frame runs.
TFrameTexts& FrameTexts() {
  // Made on first use, so a registration run from another unit's static initializer finds it
  // constructed.
  static TFrameTexts texts;
  return texts;
}

QString FrameText(const char* Text) {
  const TFrameTexts& texts = FrameTexts();
  return texts ? texts(Text) : QString::fromUtf8(Text);
}

QPushButton* FrameButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* b = new QPushButton(FrameText(Text), Parent);
  b->setObjectName(Name);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then click
  // the focused one rather than the dialog's default.
  b->setAutoDefault(false);
  return b;
}

// The frame's side of one page. It outlives neither the frame's run nor
// the frame: the page's site is released and the pointer cleared at the end.
class TPageSite final : public velkor::com::TComObject<TPageSite, IPropertyPageSite> {
 public:
  TPageSite(TfmPropertyFrame* Frame, LCID Locale) : FFrame(Frame), FLocale(Locale) {}
  // A page may keep its reference to the site past the frame's end; with FFrame null, a late
  // OnStatusChange does nothing instead of reaching a dead frame.
  void Detach() { FFrame = nullptr; }

  HRESULT OnStatusChange(uint32_t dwFlags) override {
    if (FFrame != nullptr && (dwFlags & PROPPAGESTATUS_DIRTY) != 0) FFrame->PageChanged();
    return S_OK;
  }
  HRESULT GetLocaleID(LCID* pLocaleID) override {
    if (pLocaleID == nullptr) return E_POINTER;
    *pLocaleID = FLocale;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** ppUnk) override {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
  }

 private:
  TfmPropertyFrame* FFrame;
  LCID FLocale;
};

class TPropertyFrame final : public velkor::com::TComObject<TPropertyFrame, IPropertyFrame> {
 public:
  HRESULT Run(const OCPFIPARAMS& Params, IPropertyPage* const* Pages) override {
    try {
      // Comes before the frame, since no widget can exist without a QApplication; a wrong thread
      // or a missing display throws here and leaves as an HRESULT.
      UiApplication();
      TfmPropertyFrame frame;
      return frame.Execute(Params, Pages);
    } catch (...) {
      return velkor::com::HandleSafeCallException(std::current_exception(), IID_IPropertyFrame, "");
    }
  }
  uintptr_t ActiveWindow() override {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) return 0;
    return ActiveWindowId();
  }
};

}  // namespace

struct TfmPropertyFrame::TPage {
  ComPtr<IPropertyPage> Page;
  ComPtr<TPageSite> Site;
  PROPPAGEINFO Info;
  // Set only after Activate succeeds, so Release deactivates just the pages that got that far.
  bool Active = false;
};

TfmPropertyFrame::TfmPropertyFrame(QWidget* Parent) : QDialog(Parent) {
  setObjectName("fmPropertyFrame");
  tabPages = new QTabBar(this);
  tabPages->setObjectName("tabPages");
  tabPages->hide();
  btnOK = FrameButton(this, "btnOK", "OK");
  btnCancel = FrameButton(this, "btnCancel", "Отмена");
  btnApply = FrameButton(this, "btnApply", "Применить");
  btnApply->setEnabled(false);
  SetDefaultButtons(*this, btnOK, btnCancel);
  OnEvent(btnOK, &QPushButton::clicked, this, [this] {
    if (ApplyPages()) done(mrOk);
  });
  OnEvent(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  OnEvent(btnApply, &QPushButton::clicked, this, [this] { ApplyPages(); });
  OnEvent(tabPages, &QTabBar::currentChanged, this,
          [this] { SelectPage(tabPages->currentIndex()); });
}

TfmPropertyFrame::~TfmPropertyFrame() {
  Release();
}

HRESULT TfmPropertyFrame::Execute(const OCPFIPARAMS& Params, IPropertyPage* const* Pages) {
  FCaption = QString::fromStdString(Params.lpszCaption);
  QSize area(0, 0);
  for (uint32_t i = 0; i < Params.cPages; ++i) {
    TPage& p = FPages.emplace_back();
    p.Page = Pages[i];
    p.Site = new TPageSite(this, Params.lcid);
    HRESULT hr = p.Page->SetPageSite(p.Site.Get());
    if (SUCCEEDED(hr)) hr = p.Page->SetObjects(Params.cObjects, Params.lplpUnk);
    if (SUCCEEDED(hr)) hr = p.Page->GetPageInfo(&p.Info);
    if (FAILED(hr)) return hr;
    area = area.expandedTo(QSize(p.Info.size.cx, p.Info.size.cy));
    // The first addTab makes tab 0 current and so already calls SelectPage; the page is not Active
    // yet, so only FCurrent and the title are set.
    tabPages->addTab(QString::fromStdString(p.Info.pszTitle));
  }
  int top = kMargin;
  if (FPages.size() > 1) {
    tabPages->setGeometry(kMargin, kMargin, std::max(area.width(), tabPages->sizeHint().width()),
                          tabPages->sizeHint().height());
    tabPages->show();
    top += tabPages->height();
    area.setWidth(tabPages->width());
  }
  int buttonWidth = kButtonWidth;
  for (QPushButton* b : {btnApply, btnCancel, btnOK})
    buttonWidth = std::max(buttonWidth, b->sizeHint().width());
  // One page of 300 x 200 with 75 px buttons: top 6, buttonsTop 212, width 300 + 12 = 312; Apply
  // lands at 231, Cancel at 150, OK at 69, and the height is 241.
  const int buttonsTop = top + area.height() + kMargin;
  const int width = std::max(area.width(), 3 * buttonWidth + 2 * kMargin) + 2 * kMargin;
  int left = width - kMargin - buttonWidth;
  for (QPushButton* b : {btnApply, btnCancel, btnOK}) {
    b->setGeometry(left, buttonsTop, buttonWidth, kButtonHeight);
    left -= buttonWidth + kMargin;
  }
  setFixedSize(width, buttonsTop + kButtonHeight + kMargin);

  // (x, y) of the owner's client area, of the screen without one.
  QWidget* owner = FindWindow(Params.hWndOwner);
  // The flags are passed on because setParent without them would turn the dialog into a child
  // widget inside the owner. The move comes after, since reparenting resets the position.
  setParent(owner, windowFlags());
  move(owner != nullptr ? owner->mapToGlobal(QPoint(Params.x, Params.y))
                        : QPoint(Params.x, Params.y));

  const RECT rect{kMargin, top, kMargin + area.width(), top + area.height()};
  const uintptr_t window = static_cast<uintptr_t>(winId());
  for (TPage& p : FPages) {
    const HRESULT hr = p.Page->Activate(window, &rect, true);
    if (FAILED(hr)) return hr;
    p.Active = true;
    p.Page->Show(SW_HIDE);
  }
  SelectPage(0);
  UpdateApply();
  // OK and Cancel both end in S_OK; the result tells only whether the frame could run.
  ShowModal(*this);
  Release();
  return S_OK;
}

void TfmPropertyFrame::PageChanged() {
  btnApply->setEnabled(true);
}

bool TfmPropertyFrame::ApplyPages() {
  for (size_t i = 0; i < FPages.size(); ++i) {
    // Every page is asked in turn, clean ones too. With three pages and the second failing, the
    // first stays applied, the third is not called, and setCurrentIndex brings up the second
    // through SelectPage.
    if (FAILED(FPages[i].Page->Apply())) {
      // The page has told the user why; it stays in front for a correction.
      tabPages->setCurrentIndex(static_cast<int>(i));
      UpdateApply();
      return false;
    }
  }
  UpdateApply();
  return true;
}

void TfmPropertyFrame::UpdateApply() {
  // S_FALSE, the answer of a clean page, is a success code too, so the test is for S_OK itself
  // rather than SUCCEEDED.
  btnApply->setEnabled(std::any_of(FPages.begin(), FPages.end(),
                                   [](const TPage& p) { return p.Page->IsPageDirty() == S_OK; }));
}

void TfmPropertyFrame::SelectPage(int Index) {
  // QTabBar reports -1 when no tab is current, and a frame without pages still gets SelectPage(0)
  // from Execute.
  if (Index < 0 || Index >= static_cast<int>(FPages.size())) return;
  if (FCurrent >= 0 && FCurrent != Index && FPages[FCurrent].Active)
    FPages[FCurrent].Page->Show(SW_HIDE);
  FCurrent = Index;
  if (FPages[Index].Active) FPages[Index].Page->Show(SW_SHOW);
  setWindowTitle(FCaption.isEmpty() ? QString::fromStdString(FPages[Index].Info.pszTitle)
                                    : FCaption);
}

void TfmPropertyFrame::Release() {
  // The pages leave the frame's window before it goes, and let the objects
  // and their sites go.
  for (TPage& p : FPages) {
    if (p.Active) p.Page->Deactivate();
    p.Page->SetObjects(0, nullptr);
    p.Page->SetPageSite(nullptr);
    p.Site->Detach();
  }
  // Emptied so that the destructor's Release, run after Execute's own, finds no page to release
  // twice.
  FPages.clear();
}

bool RegisterPropertyFrame(TFrameTexts Texts) {
  FrameTexts() = std::move(Texts);
  return velkor::com::RegisterComClass<TPropertyFrame>({.Clsid = CLSID_PropertyFrame,
                                                        .ClassName = "PropertyFrame",
                                                        .Description = "Property frame",
                                                        .ErrorIID = IID_IPropertyFrame});
}

}  // namespace velkor::ui
