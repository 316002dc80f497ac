// The driver's AboutBox end to end: the driver library and the dialog
// library registered in the test's root, the box shown by the driver member
// in this process and in children without an application or a display.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "automation/VelkorInterfaces.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/UrlRecorder.h"

using velkor::ui::testing::RegisterLibrary;

namespace {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TUrlRecorder;
using velkor::ui::testing::WhenModal;

ComPtr<IVelkor49> MakeDriver() {
  ComPtr<IDispatch> disp = CreateOleObject("Addin.Velkor");
  ComPtr<IVelkor49> driver;
  disp->QueryInterface(IID_IVelkor49, driver.PutVoid());
  return driver;
}

struct TResult {
  int32_t Code = 1;
  std::string Text;
};

TResult AboutBox(IVelkor49& Driver) {
  TResult r;
  int32_t res = 0;
  EXPECT_EQ(Driver.AboutBox(&res), S_OK);
  Driver.Get_ResultCode(&r.Code);
  Driver.Get_ResultCodeDescription(&r.Text);
  EXPECT_EQ(res, r.Code);
  return r;
}

// Fails the test and closes a dialog that should not have come, while the
// returned object lives: a later test's dialogs are not this one's.
[[nodiscard]] std::unique_ptr<QObject> NoDialogExpected() {
  auto scope = std::make_unique<QObject>();
  QTimer::singleShot(3000, scope.get(), [] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ADD_FAILURE() << w->objectName().toStdString() << " was shown";
      w->close();
    }
  });
  return scope;
}

TEST(AboutBox, ShownByTheDriverInTheHostsApplication) {
  TestApplication();
  ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
  ASSERT_TRUE(RegisterLibrary(VELKOR_UI_LIBRARY));
  ComPtr<IVelkor49> driver = MakeDriver();
  ASSERT_TRUE(driver);
  std::string version;
  driver->Get_DriverVersion(&version);

  TUrlRecorder urls({"https", "http", "mailto"});
  QWidget host;
  host.setObjectName("host");
  host.show();
  host.activateWindow();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    WhenModal("fmAboutKorvath", [&](QWidget& box) {
      EXPECT_EQ(box.windowTitle(), QString::fromUtf8("О программе"));
      EXPECT_EQ(box.findChild<QLabel*>("NameLabel")->text(), "Ostvel");
      const QStringList lines =
          box.findChild<QPlainTextEdit*>("memVersion")->toPlainText().split('\n');
      ASSERT_EQ(lines.size(), 2);
      EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Версия драйвера: ")))
          << lines[0].toStdString();
      EXPECT_TRUE(lines[0].endsWith(QString::fromStdString(version))) << lines[0].toStdString();
      EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("Версия сервера : ")))
          << lines[1].toStdString();
      if (box.parentWidget() != nullptr) {
        EXPECT_EQ(box.parentWidget(), &host);
      }
      if (key == Qt::Key_Return) {
        SaveScreenshot(box, "fmAboutKorvath-driver");
        QTest::mouseClick(box.findChild<QLabel*>("lblURL"), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QLabel*>("lblSupportMail"), Qt::LeftButton);
      }
      QTest::keyClick(&box, key);
    });
    const TResult r = AboutBox(*driver);
    EXPECT_EQ(r.Code, 0) << r.Text;
  }
  // Exactly the build's two addresses, each once.
  EXPECT_EQ(urls.Urls, QStringList({VELKOR_ABOUT_WEB_ADDRESS,
                                    QStringLiteral("mailto:") + VELKOR_ABOUT_SUPPORT_ADDRESS}));

  // From a thread that is not the application's: refused, nothing shown.
  const auto noDialog = NoDialogExpected();
  TResult fromThread;
  std::thread other([&] {
    int32_t res = 0;
    driver->AboutBox(&res);
    driver->Get_ResultCode(&fromThread.Code);
    driver->Get_ResultCodeDescription(&fromThread.Text);
  });
  other.join();
  EXPECT_EQ(fromThread.Code, -16);
  EXPECT_NE(fromThread.Text.find("поток"), std::string::npos) << fromThread.Text;
  QTest::qWait(10);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "fmAboutKorvath" && w->isVisible());
}

// In a process of its own, since a library once loaded serves its classes to
// the rest of the process.
VELKOR_CHILD(AboutBoxNotRegistered) {
  TestApplication();
  ComPtr<IVelkor49> driver = MakeDriver();
  if (!driver) return 10;
  bool shown = false;
  QTimer::singleShot(3000, qApp, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      shown = true;
      w->close();
    }
  });
  int32_t res = 0;
  driver->AboutBox(&res);
  std::string text;
  driver->Get_ResultCodeDescription(&text);
  if (shown) return 11;
  if (res != -16 || text.empty()) return 12;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "fmAboutKorvath") return 13;
  // The additional-settings dialog goes the same road.
  driver->ShowAdditionalParams(&res);
  if (shown || res != -16) return 14;
  return 0;
}

TEST(AboutBox, WithoutTheDialogLibraryNoWindow) {
  ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
  const std::string unregister =
      std::string(VELKOR_REGSVR) + " /u /s " + VELKOR_UI_LIBRARY + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(unregister.c_str()), 0);
  EXPECT_EQ(velkor::testing::RunChild("AboutBoxNotRegistered"), 0);
}

// A host without a QApplication: the library makes one, and the host's C
// locale stays. Exit status 0, or the step that failed.
VELKOR_CHILD(AboutBoxWithoutApplication) {
  setenv("LC_ALL", "C.UTF-8", 1);  // what Qt's constructor would take
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (QCoreApplication::instance() != nullptr) return 10;
  ComPtr<IVelkor49> driver = MakeDriver();
  if (!driver) return 11;
  std::atomic<bool> stop{false}, closed{false};
  std::thread closer([&] {
    while (!stop && QCoreApplication::instance() == nullptr)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 100 && !stop && !closed; ++i) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (w != nullptr && w->objectName() == "fmAboutKorvath" && !closed) {
              closed = true;
              QTest::keyClick(w, Qt::Key_Escape);
            }
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!closed) _exit(12);  // the box never came: do not hang
  });
  int32_t res = -1;
  driver->AboutBox(&res);
  stop = true;
  closer.join();
  if (res != 0) return 13;
  if (!closed) return 14;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 15;
  if (before != std::setlocale(LC_ALL, nullptr)) return 16;
  return 0;
}

TEST(AboutBox, MakesItsApplicationInAHostWithoutOne) {
  ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
  ASSERT_TRUE(RegisterLibrary(VELKOR_UI_LIBRARY));
  EXPECT_EQ(velkor::testing::RunChild("AboutBoxWithoutApplication"), 0);
}

// Without a display the dialog members fail and the process lives on.
VELKOR_CHILD(AboutBoxWithoutDisplay) {
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");
  if (args.at(0) == "-")
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", args.at(0).c_str(), 1);
  ComPtr<IVelkor49> driver = MakeDriver();
  if (!driver) return 10;
  int32_t res = 0;
  driver->AboutBox(&res);
  std::string text;
  driver->Get_ResultCodeDescription(&text);
  if (res != -16) return 11;
  if (text.find("дисплея") == std::string::npos) return 12;
  if (QCoreApplication::instance() != nullptr) return 13;
  // Still usable: the table editor fails the same way, after its Disconnect.
  driver->ShowTablesDlg(&res);
  driver->Get_ResultCodeDescription(&text);
  if (res != -16 || text.find("дисплея") == std::string::npos) return 14;
  driver->ShowAdditionalParams(&res);
  driver->Get_ResultCodeDescription(&text);
  if (res != -16 || text.find("дисплея") == std::string::npos) return 16;
  return QCoreApplication::instance() == nullptr ? 0 : 15;
}

TEST(AboutBox, WithoutADisplayFailsAndTheProcessLives) {
  ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
  ASSERT_TRUE(RegisterLibrary(VELKOR_UI_LIBRARY));
  for (const char* display : {"-", ":97"}) {
    SCOPED_TRACE(display);
    EXPECT_EQ(velkor::testing::RunChild("AboutBoxWithoutDisplay", {display}), 0);
  }
}

}  // namespace
