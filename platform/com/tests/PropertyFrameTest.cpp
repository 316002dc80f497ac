// OleCreatePropertyFrame without a window system: a stand-in frame class
// and stand-in page classes registered in the process, as the dialog library
// and a page's library register theirs.

#include "platform/com/PropertyFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"

namespace {

using velkor::com::MakeGUID;
using velkor::com::TComObject;

// A class factory for any T; the test chooses how the object is built by replacing Create.
template <class T>
class TFactory final : public TComObject<TFactory<T>, IClassFactory> {
 public:
  // This default needs a T that can be built without arguments, even where Create is replaced
  // afterwards.
  std::function<T*()> Create = [] { return new T(); };
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // Holds the new object while QueryInterface runs: on success the caller's reference keeps it
    // alive, on a refused interface it goes away with obj.
    ComPtr<T> obj(Create());
    return obj->QueryInterface(riid, ppvObject);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

// A class in the process's table for the life of one test.
class TRegistered {
 public:
  TRegistered(REFCLSID Clsid, IUnknown* Factory) {
    EXPECT_EQ(CoRegisterClassObject(Clsid, Factory, CLSCTX_INPROC_SERVER, 0, &FCookie), S_OK);
  }
  // Runs also when a failed ASSERT leaves the test early, so no class stays behind for the next
  // test.
  ~TRegistered() { CoRevokeClassObject(FCookie); }

 private:
  uint32_t FCookie = 0;
};

// What the stand-in frame was handed.
struct TFrameCall {
  uintptr_t Owner = 0;
  int32_t X = 0;
  int32_t Y = 0;
  std::string Caption;
  // Plain pointers, compared for identity only; the test holds the references.
  std::vector<IUnknown*> Objects;
  std::vector<std::string> PageNames;
  LCID Locale = 0;
};

// Global because the frame is created through its factory inside the call under test, where the
// test has no pointer to it.
std::vector<TFrameCall> gFrameCalls;
// What the next Run returns; set by the test before the call.
HRESULT gFrameResult = S_OK;

class TStandInPage final : public TComObject<TStandInPage, IPropertyPage> {
 public:
  explicit TStandInPage(std::string AName = "") : Name(std::move(AName)) {}
  std::string Name;
  HRESULT SetPageSite(IPropertyPageSite*) override { return S_OK; }
  HRESULT Activate(uintptr_t, const RECT*, bool) override { return S_OK; }
  HRESULT Deactivate() override { return S_OK; }
  // The title is what tells one page from another in TFrameCall::PageNames.
  HRESULT GetPageInfo(PROPPAGEINFO* Info) override {
    Info->pszTitle = Name;
    return S_OK;
  }
  HRESULT SetObjects(uint32_t, IUnknown**) override { return S_OK; }
  HRESULT Show(uint32_t) override { return S_OK; }
  HRESULT Move(const RECT*) override { return S_OK; }
  HRESULT IsPageDirty() override { return S_FALSE; }
  HRESULT Apply() override { return S_OK; }
};

class TStandInFrame final : public TComObject<TStandInFrame, IPropertyFrame> {
 public:
  // Copies the object list and the page titles during the call, as the arrays behind P belong to
  // the caller.
  HRESULT Run(const OCPFIPARAMS& P, IPropertyPage* const* Pages) override {
    TFrameCall call{P.hWndOwner, P.x, P.y, P.lpszCaption, {}, {}, P.lcid};
    call.Objects.assign(P.lplpUnk, P.lplpUnk + P.cObjects);
    for (uint32_t i = 0; i < P.cPages; ++i) {
      PROPPAGEINFO info;
      Pages[i]->GetPageInfo(&info);
      call.PageNames.push_back(info.pszTitle);
    }
    // Recorded whatever the result, so a run that reports failure is counted as well.
    gFrameCalls.push_back(call);
    return gFrameResult;
  }
  // The test expects this very value from GetActiveWindow, which shows that the registered frame
  // class answered.
  uintptr_t ActiveWindow() override { return 0x5A17; }
};

// Answers a page site's interface only: no page.
class TNotAPage final : public TComObject<TNotAPage, IPropertyPageSite> {
 public:
  HRESULT OnStatusChange(uint32_t) override { return S_OK; }
  HRESULT GetLocaleID(LCID*) override { return S_OK; }
  HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
};

constexpr CLSID kPageA = MakeGUID("{0B9C2E4A-6F1D-4E3B-9A57-1C2D3E4F5A61}");
constexpr CLSID kPageB = MakeGUID("{0B9C2E4A-6F1D-4E3B-9A57-1C2D3E4F5A62}");
constexpr CLSID kNotAPage = MakeGUID("{0B9C2E4A-6F1D-4E3B-9A57-1C2D3E4F5A63}");
// No factory is ever registered for this one.
constexpr CLSID kMissing = MakeGUID("{0B9C2E4A-6F1D-4E3B-9A57-1C2D3E4F5A64}");

// T has to be named at the call, since it cannot be deduced from a lambda.
template <class T>
ComPtr<TFactory<T>> Factory(std::function<T*()> Create) {
  ComPtr<TFactory<T>> f(new TFactory<T>());
  f->Create = std::move(Create);
  return f;
}

TEST(PropertyFrame, CreatesThePagesInOrderAndHandsThemWithTheObjectsToTheFrameClass) {
  gFrameCalls.clear();
  // Any IUnknown will do as the object whose properties are shown; that it is a page plays no
  // part.
  ComPtr<IUnknown> object(new TStandInPage("the object"));
  IUnknown* objects[] = {object.Get()};
  // B stands before A, against both the alphabet and the order of registration below, so only the
  // order of this list can give {"B", "A"}.
  const CLSID pages[] = {kPageB, kPageA};

  // No frame class: nothing to show the pages in, and no active window.
  EXPECT_EQ(OleCreatePropertyFrame(7, 16, 16, nullptr, 1, objects, 2, pages, 0x419, 0, nullptr),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(GetActiveWindow(), 0u);

  auto frameFactory = Factory<TStandInFrame>([] { return new TStandInFrame(); });
  auto a = Factory<TStandInPage>([] { return new TStandInPage("A"); });
  auto b = Factory<TStandInPage>([] { return new TStandInPage("B"); });
  auto notAPage = Factory<TNotAPage>([] { return new TNotAPage(); });
  // Declared after the factories and so destroyed before them: each class is revoked while its
  // factory still exists.
  TRegistered frame(CLSID_PropertyFrame, frameFactory.Get());
  TRegistered pageA(kPageA, a.Get());
  TRegistered pageB(kPageB, b.Get());
  TRegistered other(kNotAPage, notAPage.Get());
  EXPECT_EQ(GetActiveWindow(), 0x5A17u);

  // A code other than S_OK, to show that the frame's own result comes back to the caller.
  gFrameResult = E_ABORT;
  EXPECT_EQ(OleCreatePropertyFrame(7, 16, 24, nullptr, 1, objects, 2, pages, 0x419, 0, nullptr),
            E_ABORT);
  // One and not two: the call made before the frame class was registered recorded nothing.
  ASSERT_EQ(gFrameCalls.size(), 1u);
  // Refers into the vector, so it must not be used after the next run of the frame, which may move
  // the elements.
  const TFrameCall& call = gFrameCalls[0];
  EXPECT_EQ(call.Owner, 7u);
  EXPECT_EQ(call.X, 16);
  EXPECT_EQ(call.Y, 24);
  // The null caption reaches the frame as an empty text.
  EXPECT_EQ(call.Caption, "");
  EXPECT_EQ(call.Objects, std::vector<IUnknown*>{object.Get()});
  EXPECT_EQ(call.PageNames, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(call.Locale, 0x419u);

  gFrameResult = S_OK;
  OCPFIPARAMS params;
  params.lpszCaption = "Свойства";
  params.cObjects = 1;
  params.lplpUnk = objects;
  // The list holds two ids, but only the first, kPageB, is asked for.
  params.cPages = 1;
  params.lpPages = pages;
  EXPECT_EQ(OleCreatePropertyFrameIndirect(&params), S_OK);
  ASSERT_EQ(gFrameCalls.size(), 2u);
  EXPECT_EQ(gFrameCalls[1].Caption, "Свойства");

  // A page that cannot be had fails the call before the frame runs.
  IUnknown* none[] = {nullptr};
  struct TCase {
    const char* What;
    uint32_t Objects;
    IUnknown** ObjectList;
    uint32_t Pages;
    const CLSID* PageList;
    HRESULT Result;
  };
  // The first page can be created and the second cannot, so the frame must not run with only part
  // of the pages.
  const CLSID missing[] = {kPageA, kMissing};
  const CLSID wrong[] = {kNotAPage};
  const TCase cases[] = {
      {"a page class not registered", 1, objects, 2, missing, REGDB_E_CLASSNOTREG},
      {"a class that is no page", 1, objects, 1, wrong, E_NOINTERFACE},
      {"no object", 0, objects, 1, pages, E_INVALIDARG},
      {"a null object", 1, none, 1, pages, E_INVALIDARG},
      {"no object list", 1, nullptr, 1, pages, E_INVALIDARG},
      {"pages without a list", 1, objects, 1, nullptr, E_INVALIDARG},
  };
  // The frame class and both pages are still registered here, so each failure comes from the
  // arguments of the case.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, nullptr, c.Objects, c.ObjectList, c.Pages, c.PageList,
                                     0, 0, nullptr),
              c.Result);
  }
  EXPECT_EQ(OleCreatePropertyFrameIndirect(nullptr), E_POINTER);
  // Still the two runs from above: none of the refused calls reached the frame.
  EXPECT_EQ(gFrameCalls.size(), 2u);
}

}  // namespace
