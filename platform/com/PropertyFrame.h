#pragma once
// Property pages and the frame that hosts them.
//
// A page is a COM class answering IPropertyPage; the frame is a COM class of
// the dialog library (CLSID_PropertyFrame), so that this layer needs no
// window system: OleCreatePropertyFrame creates the frame and the pages and
// hands the pages to the frame, which runs modally and returns when the user
// closes it. Windows are named by their ids (QWidget::winId of the process).

#include <cstdint>
#include <string>

#include "platform/com/Unknown.h"

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

struct PROPPAGEINFO {
  std::string pszTitle;
  SIZE size;
  std::string pszDocString;
};

// OnStatusChange flags.
inline constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr uint32_t PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr uint32_t PROPPAGESTATUS_CLEAN = 0x4;

// IPropertyPage::Show commands.
inline constexpr uint32_t SW_HIDE = 0;
inline constexpr uint32_t SW_SHOW = 5;

// The frame's side of one page.
struct IPropertyPageSite : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{B196B28C-BAB4-101A-B69C-00AA00341D07}");
  using Base = IUnknown;
  // PROPPAGESTATUS_DIRTY: the page has changes to apply.
  virtual HRESULT OnStatusChange(uint32_t dwFlags) = 0;
  virtual HRESULT GetLocaleID(LCID* pLocaleID) = 0;
  virtual HRESULT GetPageContainer(IUnknown** ppUnk) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

inline constexpr IID IID_IPropertyPageSite = IPropertyPageSite::iid;

struct IPropertyPage : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
  using Base = IUnknown;
  // Null releases the site.
  virtual HRESULT SetPageSite(IPropertyPageSite* pPageSite) = 0;
  // Puts the page into the window hWndParent at pRect.
  virtual HRESULT Activate(uintptr_t hWndParent, const RECT* pRect, bool bModal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) = 0;
  // The objects whose properties the page edits; 0 releases them.
  virtual HRESULT SetObjects(uint32_t cObjects, IUnknown** ppUnk) = 0;
  virtual HRESULT Show(uint32_t nCmdShow) = 0;
  virtual HRESULT Move(const RECT* pRect) = 0;
  // S_OK when the page has changes, S_FALSE when not.
  virtual HRESULT IsPageDirty() = 0;
  // Writes the page into the objects; a failure keeps the frame open.
  virtual HRESULT Apply() = 0;

 protected:
  ~IPropertyPage() = default;
};

inline constexpr IID IID_IPropertyPage = IPropertyPage::iid;

struct OCPFIPARAMS {
  uintptr_t hWndOwner = 0;
  int32_t x = 0;
  int32_t y = 0;
  // Empty: the frame's caption is its page's title.
  std::string lpszCaption;
  uint32_t cObjects = 0;
  IUnknown** lplpUnk = nullptr;
  uint32_t cPages = 0;
  const CLSID* lpPages = nullptr;
  LCID lcid = 0;
};

// The frame class: shows the pages, already created, modally over the owner
// (x, y in its coordinates, in the screen's without one) and returns when it
// is closed.
struct IPropertyFrame : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{5CB8FDB9-9288-41F4-A956-BB5C8F5A2853}");
  using Base = IUnknown;
  virtual HRESULT Run(const OCPFIPARAMS& Params, IPropertyPage* const* Pages) = 0;
  // The id of the application's active window, 0 when none.
  virtual uintptr_t ActiveWindow() = 0;

 protected:
  ~IPropertyFrame() = default;
};

inline constexpr IID IID_IPropertyFrame = IPropertyFrame::iid;
inline constexpr CLSID CLSID_PropertyFrame =
    velkor::com::MakeGUID("{FD4FBCC0-C7DB-4FE5-93EB-E964B3F395E5}");

// Creates the frame and the pages (each must answer IPropertyPage) and runs
// the frame. The first failure is the result: the frame class or a page class
// not registered, E_INVALIDARG for counts without arrays or no object.
HRESULT OleCreatePropertyFrameIndirect(const OCPFIPARAMS* Params);
HRESULT OleCreatePropertyFrame(uintptr_t hWndOwner, int32_t x, int32_t y, const char* lpszCaption,
                               uint32_t cObjects, IUnknown** ppUnk, uint32_t cPages,
                               const CLSID* pPageClsID, LCID lcid, uint32_t dwReserved,
                               void* pvReserved);

// The active window of the application, as the frame class knows it (the
// window system lives in its library); 0 when none is active or the class is
// not registered.
uintptr_t GetActiveWindow();
