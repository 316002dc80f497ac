// The wizard's window: its caption, the pages in the order of the flow, the
// first page on the driver as installed.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/EnglishTexts.h"
#include "platform/ui/testing/WindowManager.h"
#include "wizard/VelwizardMain.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

class WizardFrame : public TWizardTest {};

// Once its pages have sized it, the window fits a 1024 x 768 screen and
// stands in the middle of the screen.
TEST_F(WizardFrame, TheWindowFitsASmallScreenAndIsCentredAfterItIsSized) {
  TfmMain& main = StartMain();
  EXPECT_LE(main.frameGeometry().width(), 1024);
  EXPECT_LE(main.frameGeometry().height(), 768 - 40);
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  // Within the platform's frame margin; centred before the pages sized it,
  // it stood about 110 px to the right.
  EXPECT_LE((main.frameGeometry().center() - screen.center()).manhattanLength(), 8)
      << main.frameGeometry().x() << "," << main.frameGeometry().y();
}

// The window under a real X server with a window manager: centred by its
// frame, title bar included, once the window manager has given the frame.
// args: the display.
VELKOR_CHILD(CentredUnderAWindowManager) {
  const velkor::ui::testing::TWindowManagerApplication app(args, "velwizard");
  TfmMain m;
  m.show();
  if (!velkor::ui::testing::Framed(m)) return 77;
  return velkor::ui::testing::FrameCentred(m, "velwizard") ? 0 : 1;
}

TEST_F(WizardFrame, UnderAWindowManagerTheWindowIsCentredByItsFrame) {
  std::string skip;
  const int result = velkor::ui::testing::RunWithWindowManager("CentredUnderAWindowManager", skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(result, 0);
}

// In English every page reads English and no text is cut by its control.
// The pages are shown as laid out, without their device work.
TEST_F(WizardFrame, InEnglishEveryPageReadsEnglishAndWhole) {
  AddTextDomain("Velwizard");
  SetProcessLanguage("EN", GetModulePath() + "locale");
  TfmMain& main = StartMain();
  // The longer texts still fit the small screen.
  EXPECT_LE(main.frameGeometry().width(), 1024);
  EXPECT_LE(main.frameGeometry().height(), 768 - 40);
  QStringList faults = velkor::ui::testing::EnglishTextFaults(main);
  for (int i = 1; TWizardPage* page = PageAt(i); ++i) {
    PageAt(0)->hide();
    page->show();
    faults << velkor::ui::testing::EnglishTextFaults(main);
    page->hide();
  }
  SetProcessLanguage("RU", GetModulePath() + "locale");
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

TEST_F(WizardFrame, StartsOnTheFirstPageWithEveryPageOfTheFlowInItsPlace) {
  TfmMain& m = StartMain();
  EXPECT_EQ(m.windowTitle().toStdString(), "Корват: Velwizard 5.20.0.0 (64-bit)");
  EXPECT_EQ(Index(), 0);
  EXPECT_EQ(Caption(), "Подключите устройство");
  EXPECT_EQ(Controller().CurrentPage, PageAt(0));
  EXPECT_FALSE(Enabled("btnPrev"));
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_TRUE(m.btnNext->isDefault());
  EXPECT_FALSE(Visible("lblInfo"));
  ASSERT_NE(DriverObject(), nullptr);
  EXPECT_EQ(DriverObject()->Get_OFDExchangeSuspended(), VARIANT_TRUE);

  const std::vector<std::pair<std::string, std::string>> pages = {
      {"fmConnectDevice", "Подключите устройство"},
      {"fmSearchDevice", "Поиск устройств"},
      {"fmSelectWorkType", "Выберите тип работы"},
      {"fmSelectClientType", "Выберите тип работы"},
      {"fmEnterSerial", "Введите заводской номер"},
      {"fmOFDParams", "Настройки ОФД"},
      {"fmUserParams", "Настройки места установки ККТ"},
      {"fmWorkMode", "Тип налогообложения и режим работы ККТ"},
      {"fmINN", "Введите ИНН и РНМ ККТ"},
      {"fmFiscalizationBefore", "Регистрация ККТ"},
      {"fmFiscalizationInfo", "Печать чека о фискализации"},
      {"fmSelectNetType", "Выберите тип подключения к ОФД"},
      {"fmEthernetParams", "Параметры Ethernet"},
      {"fmRNDISParams", "Настройки подключения RNDIS"},
      {"fmWiFiParams", "Настройки подключения WiFi"},
      {"fmCheckRNDIS", "Проверка связи по RNDIS"},
      {"fmOFDExchangeState", "Проверка отправки данных в ОФД"},
      {"fmFinalMessage", "Завершение"},
      {"fmSelectPortType", "Выберите тип подключения к ККТ"},
      {"fmTCPParams", "Параметры подключения по TCP"},
      {"fmCheckEthernet", "Проверка связи по Ethernet"},
      {"fmBeforeCloseFN", "Закрытие архива ФН"},
      {"fmFFD", "Версия ФФД"},
      {"fmCloseFN", "Закрытие архива ФН"},
      {"fmKKTParamsQ8", "Сохранить параметры ФР (Q8)"},
      {"fmOpenRegParamsQ8", "Открыть файл с парметрами (Q8)"},
      {"FmCheckStatusBeforeCloseFN", "Проверка состояния"},
      {"fmRegParamsQ8", "Параметры регистрации (Q8)"},
      {"fmCalculationStateReport", "Отчет о текущем состоянии расчетов"},
      {"FmCheckStatusBeforeCloseFN", "Проверка состояния"},
      {"FmCheckStatusBeforeRegistration", "Проверка состояния"},
      {"FmCheckStatusBeforeReRegistration", "Проверка состояния"},
  };
  ASSERT_EQ(m.Pages().Count(), static_cast<int>(pages.size()));
  for (int i = 0; i < m.Pages().Count(); ++i) {
    TWizardPage* p = PageAt(i);
    EXPECT_EQ(p->objectName().toStdString(), pages[i].first) << i;
    EXPECT_EQ(p->windowTitle().toStdString(), pages[i].second) << i;
    EXPECT_EQ(p->Index(), i);
    EXPECT_EQ(p->parentWidget(), m.pnlSite);
    EXPECT_EQ(p->isVisible(), i == 0) << i;
  }
  SaveScreenshot("wiz_connect_device_start");
  NoBoxes();
}

// The program as it starts: its window closed once shown; its exit status,
// or 100 and more when the window was not the wizard's.
VELKOR_CHILD(Program) {
  std::atomic<int> seen{0};
  std::thread closer([&] {
    for (int i = 0; i < 1000 && seen == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (QCoreApplication::instance() == nullptr) continue;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
              if (w->objectName() != "fmMain" || !w->isVisible()) continue;
              auto* m = static_cast<TfmMain*>(w);
              seen = m->PageIndex() == 0 && DriverObject() != nullptr ? 1 : 2;
              m->close();
            }
          },
          Qt::QueuedConnection);
    }
  });
  char name[] = "velwizard";
  char* argv[] = {name, nullptr};
  const int status = RunVelwizard(1, argv);
  closer.join();
  if (seen != 1) return 100 + seen;
  return status;
}

TEST_F(WizardFrame, TheProgramStartsOnItsFirstPageLogsAndEndsWhenItsWindowCloses) {
  EXPECT_EQ(velkor::testing::RunChild("Program"), 0);
  const std::string log = ReadFileData(GetCommonBrenvikPath() + "Logs/velwizard.log");
  EXPECT_NE(log.find("Started, Корват: Velwizard 5.20.0.0 (64-bit)"), std::string::npos) << log;
  EXPECT_NE(log.find("Stopped"), std::string::npos);
}

}  // namespace
}  // namespace wizardtest
