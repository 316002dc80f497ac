#pragma once
// The form of a property page and the COM class that hands it to a property
// frame. A page class is registered once per library:
//
//   const bool registered = velkor::ui::RegisterPropertyPage<TfmMyPage>(
//       {.Clsid = CLSID_MyPage, .ClassName = "MyPage", .Description = "My page"});
//
// The frame takes the page's window title as its title and its minimum size
// (its size hint when it has none) as the page's size.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/PropertyFrame.h"

namespace velkor::ui {

class TPropertyPageObject;

class TPropertyPage : public QWidget {
 public:
  explicit TPropertyPage(QWidget* Parent = nullptr);

  // The first object the frame handed over; null outside the frame.
  ComPtr<IUnknown> OleObject;

  // The frame handed the object over: show its values.
  virtual void UpdatePropertyPage() {}
  // Apply or OK: write the values into the object. An exception fails the
  // frame's Apply and keeps the frame open.
  virtual void UpdateObject() {}
  // The page has changes: the frame enables Apply.
  void Modified();

 protected:
  // The drop-downs and spin boxes take the wheel only when focused.
  void showEvent(QShowEvent* Event) override;

 private:
  friend class TPropertyPageObject;
  TPropertyPageObject* FOwner = nullptr;
};

class TPropertyPageObject : public velkor::com::TComObject<TPropertyPageObject, IPropertyPage> {
 public:
  using TCreateForm = std::function<TPropertyPage*()>;
  explicit TPropertyPageObject(TCreateForm CreateForm);
  ~TPropertyPageObject() override;

  HRESULT SetPageSite(IPropertyPageSite* pPageSite) override;
  HRESULT Activate(uintptr_t hWndParent, const RECT* pRect, bool bModal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  HRESULT SetObjects(uint32_t cObjects, IUnknown** ppUnk) override;
  HRESULT Show(uint32_t nCmdShow) override;
  HRESULT Move(const RECT* pRect) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

  void Modified();

 private:
  // The form, made on first use once a Qt application can be had.
  TPropertyPage& Form();
  HRESULT Failed(std::exception_ptr E);

  TCreateForm FCreateForm;
  QPointer<TPropertyPage> FForm;
  ComPtr<IPropertyPageSite> FSite;
  bool FModified = false;
};

template <class TForm>
class TPropertyPageClass final : public TPropertyPageObject {
 public:
  TPropertyPageClass() : TPropertyPageObject([] { return new TForm(); }) {}
};

// Registers the page class of the form TForm in the calling library.
template <class TForm>
bool RegisterPropertyPage(velkor::com::TClassInfo Info) {
  return velkor::com::RegisterComClass<TPropertyPageClass<TForm>>(std::move(Info));
}

}  // namespace velkor::ui
