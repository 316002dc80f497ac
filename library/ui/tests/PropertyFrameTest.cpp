// The property frame of the dialog library over the driver: the driver and
// the dialog library registered in the test's root, ShowProperties called
// through IDispatch, and a test page registered in this process in front of
// the driver's own page class, worked as a user would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <stdexcept>

#include "automation/VelkorInterfaces.h"
#include "library/ui/tests/LibraryUiTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"
#include "platform/com/LateBound.h"
#include "platform/com/PropertyFrame.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/VelkorDialogs.h"

namespace {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TypeText;
using velkor::ui::testing::WhenModal;

// What a test page saw and did.
struct TPageLog {
  int Updates = 0;
  int Applies = 0;
  bool Fail = false;
  // The driver's OFDExchangeSuspended while the page was handed the driver.
  VARIANT_BOOL SuspendedWhileOpen = 5;
};
TPageLog gPages[2];
TPageLog& gPage = gPages[0];
const char* const kTitles[] = {"Тестовая страница", "Вторая страница"};

// Page N keeps its log in gPages[N].
template <int N>
class TfmTestPage final : public velkor::ui::TPropertyPage {
 public:
  TfmTestPage() {
    setObjectName("fmTestPage");
    setWindowTitle(QString::fromUtf8(kTitles[N]));
    setMinimumSize(240 + 40 * N, 120);
    edtValue = new QLineEdit(this);
    edtValue->setObjectName("edtValue");
    edtValue->setGeometry(8, 8, 160, 21);
    QObject::connect(edtValue, &QLineEdit::textEdited, this, [this] { Modified(); });
  }
  void UpdatePropertyPage() override {
    ++gPages[N].Updates;
    ComPtr<IVelkor49> driver;
    ASSERT_EQ(OleObject->QueryInterface(IID_IVelkor49, driver.PutVoid()), S_OK);
    driver->Get_OFDExchangeSuspended(&gPages[N].SuspendedWhileOpen);
  }
  void UpdateObject() override {
    ++gPages[N].Applies;
    if (gPages[N].Fail) throw std::runtime_error("the page refuses");
  }
  QLineEdit* edtValue;
};

constexpr CLSID kSecondPage = velkor::com::MakeGUID("{3F0A6C1E-8B2D-4C59-9E71-5A4B3C2D1E0F}");

template <class TForm>
class TPageFactory final : public velkor::com::TComObject<TPageFactory<TForm>, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<velkor::ui::TPropertyPageClass<TForm>> page(new velkor::ui::TPropertyPageClass<TForm>());
    return page->QueryInterface(riid, ppvObject);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

// A test page class in the process's table for the life of one test; it
// stands in front of the library's own page under the same class id.
class TRegisteredPage {
 public:
  TRegisteredPage(REFCLSID Clsid, IClassFactory* Factory) {
    ComPtr<IClassFactory> factory(Factory);
    EXPECT_EQ(CoRegisterClassObject(Clsid, factory.Get(), CLSCTX_INPROC_SERVER, 0, &FCookie), S_OK);
  }
  ~TRegisteredPage() { CoRevokeClassObject(FCookie); }
  TRegisteredPage(const TRegisteredPage&) = delete;
  TRegisteredPage& operator=(const TRegisteredPage&) = delete;

 private:
  uint32_t FCookie = 0;
};

class PropertyFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    ASSERT_TRUE(libraryuitest::RegisteredDriver(disp, driver));
    // After the libraries, so that the test pages come first.
    firstPage.emplace(CLSID_VelkorPropertyPage, new TPageFactory<TfmTestPage<0>>());
    secondPage.emplace(kSecondPage, new TPageFactory<TfmTestPage<1>>());
    gPages[0] = gPages[1] = {};
    // The frame sits over the application's active window.
    host = std::make_unique<QWidget>();
    host->setObjectName("host");
    host->setGeometry(120, 90, 400, 300);
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get(), 5000));
  }

  // ShowProperties through IDispatch, with the flag set before; checks that
  // it comes back.
  int32_t ShowProperties(VARIANT_BOOL Suspended) {
    EXPECT_EQ(driver->Set_OFDExchangeSuspended(Suspended), S_OK);
    velkor::com::TLateBound object(disp);
    const auto res = static_cast<int32_t>(object.Call("ShowProperties").AsInt64());
    VARIANT_BOOL after = 5;
    EXPECT_EQ(driver->Get_OFDExchangeSuspended(&after), S_OK);
    EXPECT_EQ(after, Suspended);
    return res;
  }

  static QPushButton& Button(QWidget& W, const char* Name) {
    return *W.findChild<QPushButton*>(Name);
  }
  static QLineEdit& Edit(QWidget& W) { return *W.findChild<QLineEdit*>("edtValue"); }
  // The edit of the page now shown.
  static QLineEdit& ShownEdit(QWidget& W) {
    for (QLineEdit* e : W.findChildren<QLineEdit*>("edtValue"))
      if (e->isVisible()) return *e;
    throw std::runtime_error("no page shown");
  }

  std::optional<TRegisteredPage> firstPage, secondPage;
  std::unique_ptr<QWidget> host;
  ComPtr<IDispatch> disp;
  ComPtr<IVelkor49> driver;
};

TEST_F(PropertyFrame, ApplyWaitsForAChangeAndApplyAndOKWriteThePageOnceAFailureKeepsItOpen) {
  bool walked = false;
  WhenModal("fmPropertyFrame", [&](QWidget& f) {
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Тестовая страница"));
    EXPECT_EQ(f.pos(), host->mapToGlobal(QPoint(16, 16)));
    EXPECT_EQ(Button(f, "btnOK").text(), "OK");
    EXPECT_EQ(Button(f, "btnCancel").text(), QString::fromUtf8("Отмена"));
    EXPECT_EQ(Button(f, "btnApply").text(), QString::fromUtf8("Применить"));
    EXPECT_FALSE(f.findChild<QTabBar*>("tabPages")->isVisible());
    QLineEdit& edit = Edit(f);
    EXPECT_TRUE(edit.isVisible());
    EXPECT_TRUE(f.rect().contains(edit.mapTo(&f, edit.rect().bottomRight())));
    EXPECT_EQ(gPage.Updates, 1);
    EXPECT_EQ(gPage.SuspendedWhileOpen, VARIANT_TRUE);
    QPushButton& apply = Button(f, "btnApply");
    EXPECT_FALSE(apply.isEnabled());
    SaveScreenshot(f, "fmPropertyFrame");

    TypeText(&edit, "12");
    ASSERT_TRUE(apply.isEnabled());
    QTest::mouseClick(&apply, Qt::LeftButton);
    EXPECT_EQ(gPage.Applies, 1);
    EXPECT_FALSE(apply.isEnabled());
    EXPECT_TRUE(f.isVisible());

    // A page that refuses keeps the frame open with its changes.
    TypeText(&edit, "3");
    gPage.Fail = true;
    QTest::mouseClick(&Button(f, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(gPage.Applies, 2);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(apply.isEnabled());
    QTest::mouseClick(&apply, Qt::LeftButton);
    EXPECT_EQ(gPage.Applies, 3);
    EXPECT_TRUE(f.isVisible());

    gPage.Fail = false;
    QTest::mouseClick(&Button(f, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(gPage.Applies, 4);
    walked = true;
  });
  EXPECT_EQ(ShowProperties(VARIANT_FALSE), 0);
  EXPECT_TRUE(walked);
  EXPECT_EQ(gPage.Applies, 4);
}

TEST_F(PropertyFrame, CancelAndClosingTheWindowNeverWriteThePage) {
  for (bool byWindow : {false, true}) {
    SCOPED_TRACE(byWindow);
    gPage = {};
    WhenModal("fmPropertyFrame", [&](QWidget& f) {
      TypeText(&Edit(f), "7");
      EXPECT_TRUE(Button(f, "btnApply").isEnabled());
      if (byWindow)
        f.close();
      else
        QTest::mouseClick(&Button(f, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(ShowProperties(VARIANT_TRUE), 0);
    EXPECT_EQ(gPage.Updates, 1);
    EXPECT_EQ(gPage.Applies, 0);
  }
  int32_t code = -1;
  ASSERT_EQ(driver->Get_ResultCode(&code), S_OK);
  EXPECT_EQ(code, 0);
}

// Two pages of one object, as a container shows them: a tab each, the
// frame named after the page in front, OK writing both.
TEST_F(PropertyFrame, SeveralPagesTakeATabEachAndARefusingOneComesToTheFront) {
  WhenModal("fmPropertyFrame", [&](QWidget& f) {
    auto& tabs = *f.findChild<QTabBar*>("tabPages");
    ASSERT_TRUE(tabs.isVisible());
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(1), QString::fromUtf8(kTitles[1]));
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8(kTitles[0]));
    EXPECT_EQ(f.findChildren<QLineEdit*>("edtValue").size(), 2);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8(kTitles[1]));
    TypeText(&ShownEdit(f), "5");
    EXPECT_TRUE(Button(f, "btnApply").isEnabled());
    // The first page refuses: it comes to the front, nothing after it is written.
    gPages[0].Fail = true;
    QTest::mouseClick(&Button(f, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8(kTitles[0]));
    EXPECT_EQ(gPages[1].Applies, 0);
    gPages[0].Fail = false;
    QTest::mouseClick(&Button(f, "btnOK"), Qt::LeftButton);
  });
  ComPtr<IUnknown> object;
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, object.PutVoid()), S_OK);
  IUnknown* objects[] = {object.Get()};
  const CLSID pages[] = {CLSID_VelkorPropertyPage, kSecondPage};
  EXPECT_EQ(OleCreatePropertyFrame(GetActiveWindow(), 16, 16, nullptr, 1, objects, 2, pages,
                                   LOCALE_SYSTEM_DEFAULT, 0, nullptr),
            S_OK);
  for (const TPageLog& log : gPages) {
    EXPECT_EQ(log.Updates, 1);
    EXPECT_EQ(log.Applies, 1 + (&log == &gPages[0]));
  }
}

}  // namespace
