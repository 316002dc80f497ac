#pragma once
// Settings pages on real widgets against a real driver object, as a host
// holds them: a page list over the driver, pages shown at their own size,
// edits retyped as a user does and the driver's properties read back.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/ParamPage.h"
#include "settings/ui/tests/DriverObject.h"

namespace pagetest {

// Replaces the edit's text as a user does: select all, delete, type.
inline void Retype(QLineEdit* Edit, const QString& Text) {
  Edit->setFocus();
  Edit->selectAll();
  QTest::keyClick(Edit, Qt::Key_Delete);
  velkor::ui::testing::TypeText(Edit, Text);
}

inline int32_t Int(HRESULT (IVelkor49::*Get)(int32_t*), IVelkor49& Driver) {
  int32_t value = 0;
  EXPECT_EQ((Driver.*Get)(&value), S_OK);
  return value;
}

inline bool Bool(HRESULT (IVelkor49::*Get)(VARIANT_BOOL*), IVelkor49& Driver) {
  VARIANT_BOOL value = VARIANT_FALSE;
  EXPECT_EQ((Driver.*Get)(&value), S_OK);
  return value != VARIANT_FALSE;
}

inline std::string Str(HRESULT (IVelkor49::*Get)(std::string*), IVelkor49& Driver) {
  std::string value;
  EXPECT_EQ((Driver.*Get)(&value), S_OK);
  return value;
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::ui::testing::TestApplication();
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver) << "the driver object was not made";
    pages = std::make_unique<TParamPages>(driver.Get());
  }
  void TearDown() override { pages.reset(); }

  // A page of the list, shown at its own size as its host shows it.
  template <class T>
  T& Add() {
    auto* page = new T();
    page->SetOwner(pages.get());
    page->resize(page->minimumSize());
    page->show();
    return *page;
  }

  ComPtr<IVelkor49> driver;
  std::unique_ptr<TParamPages> pages;
};

}  // namespace pagetest
