/*
 * Puts a Qt form behind the COM property page calls. The page object makes the form on first use
 * and owns it, lending it to the frame's window as a child between Activate and Deactivate. Values
 * reach the form in SetObjects and are written back in Apply; an edit travels from the form's
 * Modified through the page object to the site. Exceptions from creating, filling or applying the
 * form become HRESULTs.
 */
#include "platform/ui/PropertyPage.h"

#include <QShowEvent>

#include "platform/com/ErrorInfo.h"
#include "platform/ui/ClickGuard.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UiApplication.h"

namespace velkor::ui {

TPropertyPage::TPropertyPage(QWidget* Parent) : QWidget(Parent) {
  velkor::ui::WatchInput();
}

void TPropertyPage::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A wheel meant to scroll never changes a connection setting unseen.
  velkor::ui::WheelOnlyWhenFocused(this);
}

void TPropertyPage::Modified() {
  if (FOwner != nullptr) FOwner->Modified();
}

TPropertyPageObject::TPropertyPageObject(TCreateForm CreateForm)
    : FCreateForm(std::move(CreateForm)) {}

TPropertyPageObject::~TPropertyPageObject() {
  if (FForm) {
    // Cleared first, so a Modified raised while the form is torn down does not reach this
    // half-destroyed object.
    FForm->FOwner = nullptr;
    delete FForm.data();
  }
}

TPropertyPage& TPropertyPageObject::Form() {
  if (!FForm) {
    UiApplication();
    FForm = FCreateForm();
    // Set after construction, so a Modified called in the form's constructor counts for nothing.
    FForm->FOwner = this;
  }
  return *FForm;
}

HRESULT TPropertyPageObject::Failed(std::exception_ptr E) {
  return velkor::com::HandleSafeCallException(E, IID_IPropertyPage, "");
}

HRESULT TPropertyPageObject::SetPageSite(IPropertyPageSite* pPageSite) {
  try {
    if (pPageSite != nullptr) Form();
    FSite = pPageSite;
    return S_OK;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

HRESULT TPropertyPageObject::Activate(uintptr_t hWndParent, const RECT* pRect, bool) {
  if (pRect == nullptr) return E_POINTER;
  try {
    TPropertyPage& form = Form();
    QWidget* parent = FindWindow(hWndParent);
    // Reparenting hides the form and resets its position, so Move and show have to follow it.
    form.setParent(parent);
    Move(pRect);
    form.show();
    return S_OK;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

HRESULT TPropertyPageObject::Deactivate() {
  if (FForm) {
    FForm->hide();
    // The frame's window goes next; the form stays this object's.
    FForm->setParent(nullptr);
  }
  return S_OK;
}

HRESULT TPropertyPageObject::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  if (pPageInfo == nullptr) return E_POINTER;
  try {
    TPropertyPage& form = Form();
    QSize size = form.minimumSize();
    // isEmpty holds when either side is zero: a minimum of 300 x 0 takes both sides from the size
    // hint.
    if (size.isEmpty()) size = form.sizeHint();
    pPageInfo->pszTitle = form.windowTitle().toStdString();
    pPageInfo->size = {size.width(), size.height()};
    pPageInfo->pszDocString.clear();
    return S_OK;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

HRESULT TPropertyPageObject::SetObjects(uint32_t cObjects, IUnknown** ppUnk) {
  if (cObjects > 0 && ppUnk == nullptr) return E_POINTER;
  try {
    TPropertyPage& form = Form();
    // Only the first object is used; a count of zero lets the held one go.
    form.OleObject = cObjects > 0 ? ppUnk[0] : nullptr;
    FModified = false;
    if (form.OleObject) form.UpdatePropertyPage();
    return S_OK;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

HRESULT TPropertyPageObject::Show(uint32_t nCmdShow) {
  if (!FForm) return E_UNEXPECTED;
  FForm->setVisible(nCmdShow != SW_HIDE);
  return S_OK;
}

HRESULT TPropertyPageObject::Move(const RECT* pRect) {
  if (pRect == nullptr) return E_POINTER;
  if (!FForm) return E_UNEXPECTED;
  FForm->setGeometry(pRect->left, pRect->top, pRect->right - pRect->left,
                     pRect->bottom - pRect->top);
  return S_OK;
}

HRESULT TPropertyPageObject::IsPageDirty() {
  return FModified ? S_OK : S_FALSE;
}

HRESULT TPropertyPageObject::Apply() {
  if (!FForm) return E_UNEXPECTED;
  try {
    FForm->UpdateObject();
    // Reached only when UpdateObject returns; an exception leaves the flag as it was, so a dirty
    // page keeps the frame's Apply enabled.
    FModified = false;
    return S_OK;
  } catch (...) {
    return Failed(std::current_exception());
  }
}

void TPropertyPageObject::Modified() {
  // Set before the site is told, so IsPageDirty already answers S_OK if asked from within
  // OnStatusChange.
  FModified = true;
  if (FSite) FSite->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
}

}  // namespace velkor::ui
