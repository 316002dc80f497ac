// The about box and the settings page framework on real widgets, the pages
// against a real driver object.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/UrlRecorder.h"
#include "settings/ui/ParamPage.h"
#include "settings/ui/fmuAbout_Korvath.h"
#include "settings/ui/tests/DriverObject.h"

namespace {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TUrlRecorder;
using velkor::ui::testing::WhenModal;

// Runs the about box and the settings pages as live objects and checks what a caller can observe
// from outside. The about box tests register a callback for the modal window first, then open the
// box, and the callback inspects it and closes it. The page tests build lists of pages, move pages
// between them and watch which are destroyed, then compare a page's error text with the result
// held by the driver.
class SettingsForms : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is built, so this comes ahead of each
  // test body.
  void SetUp() override { TestApplication(); }
};

// split keeps empty parts, so "первая\n\nтретья" gives three entries and a blank line in the
// middle is not lost.
QStringList MemoLines(QWidget& Box) {
  return Box.findChild<QPlainTextEdit*>("memVersion")->toPlainText().split('\n');
}

TEST_F(SettingsForms, AboutBoxShowsTheCallersLinesAndClosesByKey) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    bool seen = false;
    // Registered before the box opens, because the modal call below does not return until the
    // callback has closed the box.
    WhenModal("fmAboutKorvath", [&](QWidget& box) {
      seen = true;
      EXPECT_EQ(box.windowTitle(), QString::fromUtf8("О программе"));
      EXPECT_EQ(box.size(), QSize(451, 284));
      EXPECT_EQ(box.findChild<QLabel*>("NameLabel")->text(), "Velprobe");
      EXPECT_EQ(box.findChild<QLabel*>("lblLogo")->text(), "Korvath");
      EXPECT_EQ(MemoLines(box), QStringList({"первая", "", "третья"}));
      EXPECT_EQ(box.parentWidget(), nullptr);  // no owner: 0 names no window
      if (key == Qt::Key_Return) SaveScreenshot(box, "fmAboutKorvath");
      QTest::keyClick(&box, key);
    });
    ShowAboutBox_Korvath(0, "Velprobe", {"первая", "", "третья"});
    // Without this flag the test would pass even if the callback, and every check in it, had never
    // run.
    EXPECT_TRUE(seen);
  }
}

TEST_F(SettingsForms, AboutBoxOpensOneUrlPerLink) {
  QWidget owner;
  owner.show();
  TUrlRecorder urls({"https", "http", "mailto"});
  WhenModal("fmAboutKorvath", [&](QWidget& box) {
    EXPECT_EQ(box.parentWidget(), &owner);
    QTest::mouseClick(box.findChild<QLabel*>("lblURL"), Qt::LeftButton);
    QTest::mouseClick(box.findChild<QLabel*>("lblSupportMail"), Qt::LeftButton);
    QTest::mouseClick(box.findChild<QLabel*>("lblWebSite"), Qt::LeftButton);  // no link
    QTest::mouseClick(box.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  });
  // The owner travels as a native window handle, and the callback checks that it came back as the
  // same Qt widget.
  ShowAboutBox_Korvath(static_cast<uintptr_t>(owner.winId()), "Ostvel", {});
  // Compares the whole list, so it fixes the click order and also proves that the label without a
  // link opened nothing.
  EXPECT_EQ(urls.Urls, QStringList({QString::fromStdString(AboutWebAddress()),
                                    QString::fromStdString("mailto:" + AboutSupportAddress())}));
}

// A page that records what the host asked of it.
class TTestPage : public TParamPage {
 public:
  TTestPage(int ATag, std::vector<std::string>* Log, std::string Name)
      : FLog(Log), FName(std::move(Name)) {
    velkor::ui::SetTag(this, ATag);
  }
  void UpdatePage() override { FLog->push_back("read " + FName); }
  void UpdateObject() override { FLog->push_back("write " + FName); }

 private:
  // Not owned: the log must outlive each page that writes to it.
  std::vector<std::string>* FLog;
  std::string FName;
};

TEST_F(SettingsForms, PagesBelongToOneListThatFreesThem) {
  std::vector<std::string> log;
  // QPointer turns null when its object is destroyed, which lets the checks after the block see
  // who was freed.
  QPointer<TParamPage> a, b, c;
  {
    TParamPages pages(nullptr);
    EXPECT_EQ(pages.Count(), 0);
    EXPECT_EQ(pages.PageIndex, -1);
    a = new TTestPage(3, &log, "a");
    b = new TTestPage(5, &log, "b");
    c = new TTestPage(5, &log, "c");
    for (TParamPage* p : {a.data(), b.data(), c.data()}) p->SetOwner(&pages);
    EXPECT_EQ(pages.Count(), 3);
    EXPECT_EQ(pages.PageIndexByTag(5), 1);  // the first of the two
    EXPECT_EQ(pages.PageIndexByTag(3), 0);
    EXPECT_EQ(pages.PageIndexByTag(7), -1);
    EXPECT_EQ(c->Index(), 2);
    EXPECT_EQ(a->Info(), "");

    // Called on one page, yet it reaches all three through their common list, in the order they
    // were added.
    b->UpdateAllPages();
    pages.UpdateObject();
    EXPECT_EQ(log, (std::vector<std::string>{"read a", "read b", "read c", "write a", "write b",
                                             "write c"}));

    delete b.data();  // leaves its list
    EXPECT_EQ(pages.Count(), 2);
    EXPECT_EQ(c->Index(), 1);
    // Still 1, but now it is c: b held index 1 before, and c moved down from 2.
    EXPECT_EQ(pages.PageIndexByTag(5), 1);

    TParamPages other(nullptr);
    c->SetOwner(&other);  // moved
    EXPECT_EQ(pages.Count(), 1);
    EXPECT_EQ(other.Count(), 1);
    EXPECT_EQ(c->Owner(), &other);
    // Detaching does not destroy the page, so a can still be queried below.
    a->SetOwner(nullptr);
    EXPECT_EQ(pages.Count(), 0);
    EXPECT_EQ(a->Owner(), nullptr);
    EXPECT_EQ(a->Index(), -1);
    // Back in a list so that the list's destructor frees it; left detached, a would outlive the
    // block.
    a->SetOwner(&pages);
  }
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(c.isNull());
}

using settingstest::MakeDriver;

TEST_F(SettingsForms, CheckReadsTheDriversResultOnlyOnFailure) {
  // Without a driver: 0 must not touch it.
  TParamPages none(nullptr);
  auto* lone = new TParamPage();
  lone->SetOwner(&none);
  EXPECT_NO_THROW(lone->Check(0));

  ComPtr<IVelkor49> driver = MakeDriver();
  ASSERT_TRUE(driver) << "the driver object was not made";
  TParamPages pages(driver.Get());
  auto* page = new TParamPage();
  page->SetOwner(&pages);
  EXPECT_EQ(page->Driver(), driver.Get());
  // A property out of range gives the driver a result of its own.
  ASSERT_EQ(driver->Set_ComNumber(0), S_OK);
  int32_t res = 0;
  // The call itself succeeds with S_OK; the failure is reported through res.
  ASSERT_EQ(driver->Connect(&res), S_OK);
  ASSERT_NE(res, 0);
  int32_t code = 0;
  std::string text;
  driver->Get_ResultCode(&code);
  driver->Get_ResultCodeDescription(&text);
  // The driver's code must differ from the 5 passed below, or the message could not show which of
  // the two it was built from.
  ASSERT_NE(code, 5);
  try {
    page->Check(5);
    ADD_FAILURE() << "Check(5) raised nothing";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "(" + std::to_string(code) + ") " + text);
  }
  // The driver was last left with a failure, yet 0 passes: the argument alone decides whether to
  // raise.
  EXPECT_NO_THROW(page->Check(0));
}

}  // namespace
