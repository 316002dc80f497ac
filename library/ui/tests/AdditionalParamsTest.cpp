// The additional-settings dialog end to end: the driver and the dialog
// library registered in the test's root, ShowAdditionalParams called through
// IDispatch, the pages worked as a user would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "automation/VelkorInterfaces.h"
#include "platform/com/ComObj.h"
#include "platform/com/LateBound.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/tests/DriverObject.h"

namespace additionalparamstest {

using velkor::ui::testing::RegisterLibrary;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TBoxAnswerer;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

QString U(const char* S) {
  return QString::fromUtf8(S);
}

class AdditionalParams : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
    ASSERT_TRUE(RegisterLibrary(VELKOR_UI_LIBRARY));
    disp = CreateOleObject("Addin.Velkor");
    ASSERT_TRUE(disp);
    disp->QueryInterface(IID_IVelkor49, driver.PutVoid());
    ASSERT_TRUE(driver);
    log = velkor::testing::MakeTempDir("log") + "/velkor.log";
    driver->Set_ComLogFile(log);
    driver->Set_LogOn(VARIANT_TRUE);
  }
  int32_t Show() {
    velkor::com::TLateBound object(disp);
    return static_cast<int32_t>(object.Call("ShowAdditionalParams").AsInt64());
  }
  std::string Description() {
    std::string text;
    driver->Get_ResultCodeDescription(&text);
    return text;
  }
  int32_t PageIndex() {
    int32_t index = -1;
    driver->Get_ParamsPageIndex(&index);
    return index;
  }
  static QListWidget& List(QWidget& D) { return *D.findChild<QListWidget*>("ListBox"); }
  static QPushButton& Button(QWidget& D, const char* Name) {
    return *D.findChild<QPushButton*>(Name);
  }
  static QStringList Lines(QWidget& D) {
    QStringList lines;
    for (int i = 0; i < List(D).count(); ++i) lines << List(D).item(i)->text();
    return lines;
  }
  // The page widgets the panel shows.
  static QStringList Shown(QWidget& D) {
    QStringList names;
    for (QWidget* w :
         D.findChild<QWidget*>("pnlData")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible()) names << w->objectName();
    return names;
  }
  static void ClickLine(QWidget& D, int Row) {
    QListWidget& list = List(D);
    const QRect r = list.visualItemRect(list.item(Row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
  }

  ComPtr<IDispatch> disp;
  ComPtr<IVelkor49> driver;
  std::string log;
  TBoxAnswerer Answerer;
};

TEST_F(AdditionalParams, OpensOnTheStoredPageAndAClickStoresTheChoiceAtOnce) {
  driver->Set_ParamsPageIndex(2);
  QStringList lines;
  QString current;
  QStringList shown;
  int32_t chosen = -1;
  QSize size;
  WhenModal("fmParams", [&](QWidget& d) {
    lines = Lines(d);
    shown = Shown(d);
    current = List(d).currentItem() ? List(d).currentItem()->text() : QString();
    size = d.size();
    ClickLine(d, 0);
    chosen = PageIndex();
    // Every page in turn, as the user walks the list.
    for (int i = 0; i < List(d).count(); ++i) {
      ClickLine(d, i);
      EXPECT_EQ(Shown(d).size(), 1) << i;
      SaveScreenshot(d, QString("fmParams_%1").arg(i + 1, 2, 10, QChar('0')).toStdString());
    }
    QTest::mouseClick(&Button(d, "btnCancel"), Qt::LeftButton);
  });
  EXPECT_EQ(Show(), 0) << Description();
  const char* captions[] = {"Лог",
                            "Блокировка",
                            "Таймауты",
                            "Повтор команд",
                            "Печать и отрезка",
                            "Подключение",
                            "Запрос состояния",
                            "Сохранение настроек",
                            "Отчеты",
                            "Перевод сообщений",
                            "Штрихкод",
                            "Язык",
                            "Поиск",
                            "Описание ошибок",
                            "БД чеков",
                            "Тестов. передача в ОФД",
                            "Velrelay",
                            "Обновление прошивки",
                            "Ключ авторизации",
                            "PPP"};
  QStringList expected;
  for (int i = 0; i < 20; ++i)
    expected << QString("%1. %2").arg(i + 1, 2, 10, QChar('0')).arg(U(captions[i]));
  EXPECT_EQ(lines.join("\n").toStdString(), expected.join("\n").toStdString());
  EXPECT_EQ(current, U("03. Таймауты"));
  EXPECT_EQ(shown, QStringList{"fmTimeouts"});
  // Before OK or Cancel.
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(PageIndex(), 19);
  // As large as its largest page, and no smaller.
  EXPECT_GE(size.width(), 498);
  EXPECT_GE(size.height(), 344);
}

TEST_F(AdditionalParams, APageIndexOutsideTheListShowsNoPageAndOKStillSaves) {
  driver->Set_ParamsPageIndex(25);
  QStringList shown{"?"};
  WhenModal("fmParams", [&](QWidget& d) {
    shown = Shown(d);
    EXPECT_EQ(List(d).currentRow(), -1);
    QTest::mouseClick(&Button(d, "btnSetDefault"), Qt::LeftButton);
    QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton);
  });
  EXPECT_EQ(Show(), 0) << Description();
  for (const auto& b : Answerer.Boxes) ADD_FAILURE() << b.Text.toStdString();
  EXPECT_EQ(PageIndex(), 25);
  EXPECT_TRUE(shown.isEmpty());
}

}  // namespace additionalparamstest
