// The main window of the test bench: its groups and tabs, the info panel and
// caption after a driver call, the password edit, the stored settings, the
// language switch and the start without a registered driver.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/tests/FoundationTestSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/EventBus.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/UrlRecorder.h"
#include "platform/ui/testing/WindowManager.h"
#include "settings/ui/fmuAbout_Korvath.h"
#include "testapp/VelprobeMain.h"
#include "testapp/fmuConnection.h"
#include "testapp/fmuDeviceStatus.h"
#include "testapp/fmuFNFiscalization.h"
#include "testapp/fmuFNKTN2.h"
#include "testapp/fmuFNOperation.h"
#include "testapp/fmuFNOperation2.h"
#include "testapp/fmuFindDevice.h"
#include "testapp/fmuOpenWindow_Korvath.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace mainwindowtest {
namespace {

using velprobetest::DeviceState;
using velprobetest::EmulatorDevice;
using velprobetest::TVelprobeTest;

const char* const kGroups[] = {
    "  01. Состояние", "  02. ФН сервис",     "  03. ФН чеки",        "  04. Тестовые чеки",
    "  05. Отчеты",    "  06. Печать текста", "  07. Печать графики", "  08. Параметры устройства",
    "  09. Сервис",    "  10. БД чеков",      "  11. TC ПИоТ",        "  12. Прочее"};

const char* const kEnglishGroups[] = {
    "  01. Status",  "  02. FN service",       "  03. FN receipts",       "  04. Test receipts",
    "  05. Reports", "  06. Text printing",    "  07. Graphics printing", "  08. Device parameters",
    "  09. Service", "  10. Receipt database", "  11. TC PIoT",           "  12. Other"};

QStringList Entries(TfmMain& M) {
  QStringList out;
  for (int i = 0; i < M.ListBox->count(); ++i) out << M.ListBox->item(i)->text();
  return out;
}

QStringList TabCaptions(TfmTabbedPage& G) {
  QStringList out;
  for (int i = 0; i < G.PageControl->count(); ++i) out << G.PageControl->tabText(i);
  return out;
}

int AllTabs(TfmMain& M) {
  int n = 0;
  for (int g = 0; g < M.GroupCount(); ++g) n += M.Group(g)->PageControl->count();
  return n;
}

QStringList Strings(const char* const* Begin, const char* const* End) {
  QStringList out;
  for (auto p = Begin; p != End; ++p) out << QString::fromUtf8(*p);
  return out;
}

class MainWindow : public TVelprobeTest {
 public:
  using TVelprobeTest::ShowPage;
};

TEST_F(MainWindow, GroupsAndTabsAsTheSwitchAsks) {
  // The start-up's steps reach the splash as they are posted.
  QStringList posted;
  bool splashShowedThem = true;
  const int subscriber = 0;
  velkor::dispatch::Subscribe(&subscriber, "create", [&](const std::string& Text) {
    posted << QString::fromStdString(Text);
    auto* splash = qApp->findChild<QWidget*>("fmOpenWindowKorvath");
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "fmOpenWindowKorvath") splash = w;
    auto* s = dynamic_cast<TfmOpenWindowKorvath*>(splash);
    splashShowedThem = splashShowedThem && s != nullptr && s->isVisible() &&
                       s->lblVendor->text() == "Korvath" && s->size() == QSize(403, 198) &&
                       (s->windowFlags() & Qt::WindowStaysOnTopHint) &&
                       (s->windowFlags() & Qt::FramelessWindowHint);
  });
  const QStringList service = {"Прошивка", "Дата и время",  "Программирование", "Обнуление",
                               "Дамп",     "Денежный ящик", "SD-карта / Flash", "Авторизация",
                               "UIN",      "Перезагрузка"};
  QStringList serviceWithout = service;
  serviceWithout.removeAll("Авторизация");
  const struct {
    std::vector<std::string> Args;
    QStringList Service;
    int Tabs;
  } Cases[] = {
      {{}, serviceWithout, 63},
      {{"-SU"}, serviceWithout, 63},
      {{"-su"}, service, 64},
      {{"x", "-su"}, serviceWithout, 63},
  };
  bool first = true;
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Args.empty() ? "(none)" : c.Args[0]);
    posted.clear();
    TfmMain& m = StartMain(c.Args);
    EXPECT_EQ(Entries(m), Strings(std::begin(kGroups), std::end(kGroups)));
    ASSERT_EQ(m.GroupCount(), 12);
    EXPECT_EQ(TabCaptions(*m.Group(8)), c.Service);
    EXPECT_EQ(AllTabs(m), c.Tabs);
    EXPECT_EQ(TabCaptions(*m.Group(0)), QStringList({"Запросы", "Полное состояние"}));
    EXPECT_EQ(TabCaptions(*m.Group(10)), QStringList({"ТС ПИоТ"}));
    EXPECT_EQ(m.Group(0)->objectName(), "fmTabbedPage");
    EXPECT_EQ(m.Group(11)->objectName(), "fmTabbedPage_11");
    // A page's path: the splitter and Qt's own widgets add nothing, the tab sheet
    // an empty segment.
    EXPECT_EQ(Find<QWidget>("fmMain.pnlMain.pnlSite.fmTabbedPage_11.PageControl..fmConnection"),
              m.Group(11)->TabPage(9));
    EXPECT_EQ(Find<QWidget>("fmMain.pnlMain.pnlSite.fmTabbedPage_1.PageControl..fmRNM"),
              m.Group(1)->TabPage(5));
    EXPECT_TRUE(posted.contains("Подготовка: Сервис"));
    EXPECT_TRUE(posted.contains("Подготовка: Перезагрузка"));
    EXPECT_EQ(posted.contains("Подготовка: Авторизация"), c.Tabs == 64);
    EXPECT_TRUE(posted.contains("Запуск..."));
    EXPECT_EQ(posted.back(), "Подготовка: Загрузка настроек...");
    EXPECT_TRUE(splashShowedThem);
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(w->objectName() == "fmOpenWindowKorvath" && w->isVisible());
    if (first) {
      // The first start: the first group with its first tab, the form's size.
      EXPECT_EQ(m.CurrentPage(), m.Group(0));
      EXPECT_EQ(m.Group(0)->PageControl->currentIndex(), 0);
      // The form's size, or more when the page shown needs more room.
      EXPECT_EQ(m.width(), 745);
      EXPECT_GE(m.height(), 510);
      EXPECT_GE(m.size().height(), m.minimumSizeHint().height());
      first = false;
    }
    if (c.Tabs == 64) {
      for (int g = 0; g < m.GroupCount(); ++g) {
        ShowTab(g, 0);
        Screenshot(QString("group-%1").arg(g + 1, 2, 10, QChar('0')).toStdString());
      }
    }
    CloseMain();
  }
  velkor::dispatch::Unsubscribe(&subscriber, "create");
  EXPECT_TRUE(TakeBoxes().empty());
}

// Every group and tab at the size of a first start, on the test's screen:
// the window centred and on its screen, every list entry whole, each page
// either whole or scrolling in its tab (never squeezed), and Escape pressed
// in a page leaving it shown.
TEST_F(MainWindow, EveryPageFitsBesideAWholeListAndIgnoresEscape) {
  TRegistry().DeleteKey(kSettingsKey);  // a first start
  TfmMain& m = StartMain();
  const QRect work = m.screen()->availableGeometry();
  EXPECT_LE((m.frameGeometry().center() - work.center()).manhattanLength(), 2);
  const QFontMetrics metrics(m.ListBox->font());
  const int textMargins =
      2 * (m.ListBox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m.ListBox) + 1);
  bool scrolledShot = false;
  for (int g = 0; g < m.GroupCount(); ++g) {
    for (int t = 0; t < m.Group(g)->PageControl->count(); ++t) {
      TPage& page = ShowTab(g, t);
      SCOPED_TRACE(page.objectName().toStdString());
      EXPECT_TRUE(work.contains(m.frameGeometry()));
      for (int i = 0; i < m.ListBox->count(); ++i)
        EXPECT_GE(m.ListBox->viewport()->width(),
                  metrics.horizontalAdvance(m.ListBox->item(i)->text()) + textMargins);
      auto* sheet = qobject_cast<QScrollArea*>(m.Group(g)->PageControl->currentWidget());
      ASSERT_NE(sheet, nullptr);
      QCoreApplication::processEvents();  // the scroll bars follow the layout
      const QSize need = page.minimumSizeHint();
      EXPECT_GE(page.width(), need.width());
      EXPECT_GE(page.height(), need.height());
      EXPECT_EQ(sheet->horizontalScrollBar()->maximum(),
                std::max(0, page.width() - sheet->viewport()->width()));
      EXPECT_EQ(sheet->verticalScrollBar()->maximum(),
                std::max(0, page.height() - sheet->viewport()->height()));
      // A page scrolls only where the window could grow no further (or
      // under the other scroll bar).
      if (sheet->horizontalScrollBar()->maximum() > 0) {
        EXPECT_EQ(m.frameGeometry().width(), work.width());
      }
      if (sheet->verticalScrollBar()->maximum() > 0 && !sheet->horizontalScrollBar()->isVisible()) {
        EXPECT_EQ(m.frameGeometry().height(), work.height());
      }
      if (sheet->horizontalScrollBar()->maximum() > 0 && !scrolledShot) {
        Screenshot("fmMain_page_scrolls");
        scrolledShot = true;
      }

      // A button's text keeps its margins.
      for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->isVisible()) {
          const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
          const int text = b->fontMetrics().horizontalAdvance(b->text().remove('&'));
          EXPECT_TRUE(b->width() >= b->sizeHint().width() || b->width() >= text + 2 * margin)
              << b->objectName().toStdString() << ": " << b->width() << " for a text of " << text;
        }
      }

      QWidget* first = &page;
      for (QWidget* w : page.findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
          first = w;
          break;
        }
      first->setFocus();
      QTest::keyClick(first, Qt::Key_Escape);
      EXPECT_TRUE(page.isVisible()) << first->objectName().toStdString();
    }
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

// The offscreen platform with one screen of that size, for a child that
// makes its application afterwards.
void UseScreen(int Width, int Height) {
  const std::string config = velkor::testing::MakeTempDir("screen") + "/screen.json";
  std::ofstream(config) << "{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": "
                        << Width << ", \"height\": " << Height
                        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
}

// Velprobe on a 1024 x 768 screen, in the font scripts/deps installs: the
// window centred once sized and on the screen, every list entry and every
// page of every group whole, no page scrolling.
VELKOR_CHILD(Screen1024x768) {
  UseScreen(1024, 768);
  int argc = 1;
  char name[] = "velprobe";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  int failures = 0;
  const auto fail = [&](const QString& What) {
    std::fprintf(stderr, "%s\n", What.toUtf8().constData());
    ++failures;
  };
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& R) {
    fail("box: " + R.Text);
    return velkor::ui::mrOk;
  });
  {
    TfmMain m;
    m.show();
    if (!QTest::qWaitForWindowExposed(&m)) fail("not shown");
    const QRect work = m.screen()->availableGeometry();
    if (work.size() != QSize(1024, 768)) fail("not the screen asked for");
    if ((m.frameGeometry().center() - work.center()).manhattanLength() > 2) fail("not centred");
    const QFontMetrics metrics(m.ListBox->font());
    const int textMargins =
        2 * (m.ListBox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m.ListBox) + 1);
    for (int g = 0; g < m.GroupCount(); ++g) {
      m.ListBox->setCurrentRow(g);
      for (int t = 0; t < m.Group(g)->PageControl->count(); ++t) {
        m.Group(g)->PageControl->setCurrentIndex(t);
        QCoreApplication::processEvents();
        const QString at = QString("group %1 tab %2: ").arg(g + 1).arg(t + 1);
        if (!work.contains(m.frameGeometry())) fail(at + "off the screen");
        auto* sheet = qobject_cast<QScrollArea*>(m.Group(g)->PageControl->currentWidget());
        if (sheet == nullptr || sheet->horizontalScrollBar()->maximum() > 0 ||
            sheet->verticalScrollBar()->maximum() > 0)
          fail(at + "the page scrolls");
        for (int i = 0; i < m.ListBox->count(); ++i)
          if (m.ListBox->viewport()->width() <
              metrics.horizontalAdvance(m.ListBox->item(i)->text()) + textMargins)
            fail(at + "entry cut: " + m.ListBox->item(i)->text());
      }
    }
  }
  // A size stored wider and higher than the screen: the window within it,
  // the info panel's buttons on it.
  {
    TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return 101;
    reg.WriteInteger("MPWidth", 1500);
    reg.WriteInteger("MPHeigth", 900);
    reg.WriteInteger("MPLeft", 0);
    reg.WriteInteger("MPTop", 0);
  }
  {
    TfmMain m;
    m.show();
    if (!QTest::qWaitForWindowExposed(&m)) fail("not shown");
    const QRect work = m.screen()->availableGeometry();
    if (!work.contains(m.frameGeometry()))
      fail(QString("stored 1500 x 900: the window is %1 x %2")
               .arg(m.frameGeometry().width())
               .arg(m.frameGeometry().height()));
    for (QWidget* b : {static_cast<QWidget*>(m.btnProperties), static_cast<QWidget*>(m.btnClose)})
      if (!work.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
        fail(b->objectName() + " off the screen");
  }
  velkor::ui::SetMessageBoxHook({});
  return failures;
}

// On a 1920 x 1080 screen a group shows its pages whole: neither a page nor
// a scroll box of a page's own scrolls while the window could still grow.
VELKOR_CHILD(Screen1920x1080) {
  UseScreen(1920, 1080);
  int argc = 1;
  char name[] = "velprobe";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  int failures = 0;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest&) {
    ++failures;
    return velkor::ui::mrOk;
  });
  {
    TfmMain m;
    m.show();
    if (!QTest::qWaitForWindowExposed(&m)) return 100;
    const QRect work = m.screen()->availableGeometry();
    for (int g = 0; g < m.GroupCount(); ++g) {
      m.ListBox->setCurrentRow(g);
      for (int t = 0; t < m.Group(g)->PageControl->count(); ++t) {
        m.Group(g)->PageControl->setCurrentIndex(t);
        QCoreApplication::processEvents();
        const QString at = QString("group %1 tab %2: ").arg(g + 1).arg(t + 1);
        if (!work.contains(m.frameGeometry())) {
          std::fprintf(stderr, "%s off the screen\n", at.toUtf8().constData());
          ++failures;
        }
        QWidget* sheet = m.Group(g)->PageControl->currentWidget();
        QList<QScrollArea*> boxes = sheet->findChildren<QScrollArea*>();
        if (auto* own = qobject_cast<QScrollArea*>(sheet)) boxes << own;
        // A box scrolls only where the window could grow no further.
        const QRect frame = m.frameGeometry();
        for (QScrollArea* box : boxes)
          if (box->isVisible() &&
              ((box->verticalScrollBar()->maximum() > 0 && frame.height() < work.height()) ||
               (box->horizontalScrollBar()->maximum() > 0 && frame.width() < work.width()))) {
            std::fprintf(stderr, "%s%s scrolls\n", at.toUtf8().constData(),
                         box->objectName().toUtf8().constData());
            ++failures;
          }
      }
    }
  }
  velkor::ui::SetMessageBoxHook({});
  return failures;
}

TEST_F(MainWindow, OnA1920By1080ScreenAGroupShowsItsPagesWhole) {
  EXPECT_EQ(velkor::testing::RunChild("Screen1920x1080"), 0);
}

TEST_F(MainWindow, OnA1024By768ScreenEveryPageShowsWhole) {
  EXPECT_EQ(velkor::testing::RunChild("Screen1024x768"), 0);
}

// Velprobe under a real X server with a window manager: a first start is
// centred by its frame; then, started and closed five times from a place
// stored partly off the screen and a width larger than it, its frame, title
// bar included, is moved onto the screen, fits it and stays where the first
// of those starts put it.
// args: the display.
VELKOR_CHILD(StartedFiveTimes) {
  const velkor::ui::testing::TWindowManagerApplication app(args, "velprobe");
  int failures = 0;
  using velkor::ui::testing::Framed;
  TRegistry().DeleteKey(kSettingsKey);
  {
    TfmMain m;
    m.show();
    if (!Framed(m)) {
      std::fprintf(stderr, "first start: no frame\n");
      return 77;
    }
    if (!velkor::ui::testing::FrameCentred(m, "first start")) ++failures;
    m.close();
  }
  {
    // A place stored partly above and left of the screen, a width larger.
    TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return 101;
    reg.WriteInteger("MPLeft", -3);
    reg.WriteInteger("MPTop", -5);
    reg.WriteInteger("MPWidth", 1500);
  }
  std::optional<QPoint> first;
  for (int start = 1; start <= 5; ++start) {
    TfmMain m;
    m.show();
    if (!Framed(m)) {
      std::fprintf(stderr, "start %d: no frame\n", start);
      return 77;
    }
    const QRect work = m.screen()->availableGeometry();
    using velkor::ui::testing::LiveFrame;
    const auto settled = [&] {
      return work.contains(LiveFrame(m)) &&
             (first ? LiveFrame(m).topLeft() == *first : LiveFrame(m).topLeft() == work.topLeft());
    };
    static_cast<void>(QTest::qWaitFor(settled, 5000));  // checked below
    const QRect frame = LiveFrame(m);
    if (!first) first = frame.topLeft();
    if (frame.topLeft() != *first || frame.topLeft() != work.topLeft() || !work.contains(frame)) {
      std::fprintf(stderr, "start %d: frame at %d,%d %dx%d, first at %d,%d\n", start, frame.x(),
                   frame.y(), frame.width(), frame.height(), first->x(), first->y());
      ++failures;
    }
    m.close();
  }
  return failures;
}

// Xvfb and openbox come from scripts/deps; without them there is no window
// manager to give a frame, and the test says so. A window never framed fails.
TEST_F(MainWindow, StartedAndClosedFiveTimesUnderAWindowManagerTheTitleBarStaysOnTheScreen) {
  std::string skip;
  const int result = velkor::ui::testing::RunWithWindowManager("StartedFiveTimes", skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(result, 0);
}

// The wheel over a drop-down or a date picker of a scrolling page scrolls the
// page while the control has no focus, and turns the control once it has.
TEST_F(MainWindow, WheelOverAnUnfocusedControlScrollsThePage) {
  StartMain();
  struct TCase {
    TPage& (*Show)(MainWindow&);
    const char* Control;
  };
  const TCase cases[] = {
      {[](MainWindow& T) -> TPage& { return T.ShowPage<TfmFNOperation>(); }, "cbTaxSystem"},
      {[](MainWindow& T) -> TPage& { return T.ShowPage<TfmFNFiscalization>(); }, "cbReasonCode"},
      {[](MainWindow& T) -> TPage& { return T.ShowPage<TfmFNOperation2>(); }, "dtpDate"},
      {[](MainWindow& T) -> TPage& { return T.ShowPage<TfmFNKTN2>(); }, "cbItemStatus"},
  };
  for (const TCase& c : cases) {
    TPage& page = c.Show(*this);
    SCOPED_TRACE(page.objectName().toStdString() + "." + c.Control);
    auto* control = page.findChild<QWidget*>(c.Control);
    ASSERT_NE(control, nullptr);
    TWheelScrollBox* box = nullptr;
    for (QWidget* w = control; w != nullptr && box == nullptr; w = w->parentWidget())
      box = dynamic_cast<TWheelScrollBox*>(w);
    ASSERT_NE(box, nullptr);
    // A window lower than the box's content: where the screen has room the
    // group shows the page whole and nothing scrolls.
    page.window()->resize(page.window()->width(), 480);
    QCoreApplication::processEvents();
    const auto value = [&] {
      if (auto* combo = qobject_cast<QComboBox*>(control)) return QVariant(combo->currentIndex());
      return QVariant(qobject_cast<QDateEdit*>(control)->date());
    };
    QScrollBar* bar = box->verticalScrollBar();
    box->ensureWidgetVisible(control);
    ASSERT_GT(bar->maximum(), 0);
    const QVariant before = value();
    const int at = bar->value();
    // Up where the bar can go up, else down: a tenth of the turn either way.
    const int delta = at >= 12 ? 120 : -120;
    velkor::ui::testing::RealWheel(control, delta);
    EXPECT_EQ(bar->value(), std::clamp(at - delta / 10, 0, bar->maximum()));
    EXPECT_EQ(value(), before);
    EXPECT_FALSE(control->hasFocus());

    box->ensureWidgetVisible(control);
    control->setFocus();
    const int still = bar->value();
    velkor::ui::testing::RealWheel(control, -120);
    EXPECT_NE(value(), before);
    EXPECT_EQ(bar->value(), still);
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

// Pastes by key, by the context menu and by a drop.
void PasteByKey(QLineEdit& E, const QString& Text) {
  QApplication::clipboard()->setText(Text);
  E.setFocus();
  QTest::keyClick(&E, Qt::Key_V, Qt::ControlModifier);
}

void PasteByMenu(QLineEdit& E, const QString& Text) {
  QApplication::clipboard()->setText(Text);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), E.mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(&E, &event);
  QMenu* menu = E.findChild<QMenu*>("PopupMenu");
  ASSERT_NE(menu, nullptr);
  QAction* paste = TPasswordEdit::PasteAction(*menu);
  ASSERT_NE(paste, nullptr);
  paste->trigger();
  menu->close();
}

void PasteByDrop(QLineEdit& E, const QString& Text) {
  QMimeData data;
  data.setText(Text);
  // As a drag ends over the edit: it enters, then drops.
  QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&E, &enter);
  QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&E, &drop);
}

TEST_F(MainWindow, InfoPanelCaptionLockAndPassword) {
  TfmMain& m = StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmDeviceStatus>();
  EXPECT_EQ(m.Group(0)->PageControl->currentIndex(), 0);
  Device().Device().ClearReceived();
  // The road of a button: buttons off, one call, buttons on.
  Click("btnBeep");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(QRegularExpression("^\\d+ мс$").match(Time()).hasMatch()) << Time().toStdString();
  EXPECT_EQ(Operator(), "30");
  const auto received = Device().Device().Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), std::string("\x13\x1E\x00\x00\x00", 5));
  // The password the driver's log hides is hidden here too.
  EXPECT_TRUE(Sent().contains("**")) << Sent().toStdString();
  EXPECT_FALSE(Sent().contains("1E 00 00 00")) << Sent().toStdString();
  EXPECT_FALSE(Received().isEmpty());
  EXPECT_TRUE(m.windowTitle().endsWith(" [Serial: COM5 Baudrate 115200]"))
      << m.windowTitle().toStdString();
  EXPECT_TRUE(m.windowTitle().startsWith("Korvath: Тест драйвера ККТ "));

  // A refusal: its code and the driver's text for it, no box, the buttons
  // back and the focus on the button clicked.
  Device().Device().SetHandler(0x13, [](const std::string& Command, DeviceState&) {
    return EmulatorDevice::Answer(Command, 0x50);
  });
  Click("btnBeep");
  EXPECT_EQ(Result(), QString::fromStdString("(80) " + Driver().Get_ResultCodeDescription()));
  EXPECT_NE(Driver().Get_ResultCodeDescription(), "");
  EXPECT_TRUE(page.btnBeep->isEnabled());
  EXPECT_TRUE(page.btnBeep->hasFocus());
  EXPECT_TRUE(TakeBoxes().empty());
  // A text longer than its line shows its start: the code stays in sight.
  for (QLineEdit* e : {m.edtResult, m.edtInput, m.edtOutput}) {
    SCOPED_TRACE(e->objectName().toStdString());
    EXPECT_EQ(e->cursorPosition(), 0);
  }

  const struct {
    int Type;
    const char* Suffix;  // nullptr: the caption ends with the bitness
  } Cases[] = {
      {6, " [TCP: 127.0.0.2: 7778]"},
      {0, " [Serial: COM5 Baudrate 115200]"},
      {7, nullptr},
  };
  Driver().Set_IPAddress("127.0.0.2");
  Driver().Set_TCPPort(7778);
  for (const auto& c : Cases) {
    Driver().Set_ConnectionType(c.Type);
    page.EnableButtons(false);
    page.EnableButtons(true);
    const QString caption = m.windowTitle();
    EXPECT_TRUE(caption.endsWith(c.Suffix ? c.Suffix : "(64-bit)"))
        << c.Type << ": " << caption.toStdString();
  }
  Screenshot("info-panel");

  // A page running a worker locks the window: the group list and the other
  // tabs of its group; locks nest.
  TPage& worker = ShowTab(11, 1);
  {
    TWindowLock outer(worker);
    {
      TWindowLock inner(worker);
      EXPECT_FALSE(m.ListBox->isEnabled());
    }
    EXPECT_FALSE(m.ListBox->isEnabled());
    QTabWidget* tabs = m.Group(11)->PageControl;
    for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->isTabEnabled(i), i == 1) << i;
    EXPECT_TRUE(m.Group(0)->PageControl->isTabEnabled(1));
  }
  EXPECT_TRUE(m.ListBox->isEnabled());
  for (int i = 0; i < m.Group(11)->PageControl->count(); ++i)
    EXPECT_TRUE(m.Group(11)->PageControl->isTabEnabled(i));
  EXPECT_TRUE(TakeBoxes().empty());

  // The password: digits only, what is pasted checked first.
  QLineEdit& e = *m.edtPassword;
  EXPECT_EQ(e.echoMode(), QLineEdit::Password);
  EXPECT_EQ(e.text(), QString::number(Driver().Get_Password()));

  Type("edtPassword", "1a2-b3");
  EXPECT_EQ(e.text(), "123");
  EXPECT_EQ(Driver().Get_Password(), 123);
  // Leaving the edit shows the driver's value.
  Driver().Set_Password(30);
  m.edtResult->setFocus();
  EXPECT_EQ(e.text(), "30");

  const QString tooLong(2000, '7');
  using TPaste = void (*)(QLineEdit&, const QString&);
  const struct {
    const char* Way;
    TPaste Paste;
  } Ways[] = {{"drop", &PasteByDrop}, {"key", &PasteByKey}, {"menu", &PasteByMenu}};
  const struct {
    QString Text;
    const char* Box;  // nullptr: pasted
  } Pastes[] = {
      {"12a", "'12a' is not a valid integer value"},
      {tooLong, "Некорректное значение в поле \"Password\""},
      {"45", nullptr},
  };
  for (const auto& way : Ways) {
    for (const auto& c : Pastes) {
      SCOPED_TRACE(std::string(way.Way) + ": " + c.Text.left(10).toStdString());
      e.setText("30");
      e.selectAll();
      way.Paste(e, c.Text);
      const auto boxes = TakeBoxes();
      if (c.Box != nullptr) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, QString::fromUtf8(c.Box));
        EXPECT_EQ(boxes[0].Caption.toStdString(), VelprobeApplicationTitle());
        EXPECT_EQ(e.text(), "30");
        EXPECT_EQ(Driver().Get_Password(), 30);
      } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(e.text(), "45");
        EXPECT_EQ(Driver().Get_Password(), 45);
      }
    }
  }
}

TEST_F(MainWindow, SettingsComeBackInTheNextWindow) {
  const QString memo = "fmMain.pnlMain.pnlSite.fmTabbedPage_11.PageControl..fmFindDevice.Memo";
  const QString timeout =
      "fmMain.pnlMain.pnlSite.fmTabbedPage_11.PageControl..fmConnection.seConnectionTimeout";
  {
    TfmMain& m = StartMain();
    ShowPage<TfmFindDevice>();
    Type(memo, "Порт: COM5");
    ShowPage<TfmConnection>();
    Type(timeout, "4321");
    ShowTab(5, 2);
    m.resize(700, 560);
    m.move(20, 30);
    CloseMain();
  }
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    const struct {
      const char* Name;
      int Value;
    } Stored[] = {{"PageIndex", 5},  {"TabIndex", 2}, {"MPWidth", 700},
                  {"MPHeigth", 560}, {"MPTop", 30},   {"MPLeft", 20}};
    for (const auto& s : Stored) EXPECT_EQ(reg.ReadInteger(s.Name), s.Value) << s.Name;
    EXPECT_TRUE(reg.ValueExists(memo.toStdString()));
    EXPECT_TRUE(reg.ValueExists(timeout.toStdString()));
    std::vector<std::string> names;
    reg.GetValueNames(names);
    for (const auto& n : names) {
      EXPECT_EQ(n.find("edtPassword"), std::string::npos) << n;
      EXPECT_EQ(n.find("chkConnected"), std::string::npos) << n;
    }
  }
  {
    TfmMain& m = StartMain();
    EXPECT_EQ(m.CurrentPage(), m.Group(5));
    EXPECT_EQ(m.ListBox->currentRow(), 5);
    EXPECT_EQ(m.Group(5)->PageControl->currentIndex(), 2);
    EXPECT_EQ(Text(memo), "Порт: COM5");
    EXPECT_EQ(Text(timeout), "4321");
    // The window's place (its frame) and its size.
    EXPECT_EQ(m.pos(), QPoint(20, 30));
    EXPECT_EQ(m.size(), QSize(700, 560));
    CloseMain();
  }

  // Stored values out of range, and a window off its screen or larger than
  // it: the frame moves into the work area, its left and top edges first,
  // and is no larger than the work area.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    int PageIndex, TabIndex, Left, Top, Width, Height;
    int Group, Tab;
    QPoint FrameAt;  // (-1, -1): the right and bottom edges of the work area
  } Cases[] = {
      {12, 1, 10, 10, 600, 500, 0, 1, QPoint(10, 10)},
      {-1, 0, 10, 10, 600, 500, 0, 0, QPoint(10, 10)},
      {1, 99, 10, 10, 600, 500, 1, 0, QPoint(10, 10)},
      {1, 3, work.right() - 100, work.bottom() - 50, 600, 500, 1, 3, QPoint(-1, -1)},
      {0, 0, -300, -200, 600, 500, 0, 0, work.topLeft()},
      {0, 0, 50, 40, work.width() + 200, work.height() + 100, 0, 0, work.topLeft()},
      {0, 0, 50, 40, work.width() + 200, 500, 0, 0, QPoint(work.left(), 40)},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.PageIndex);
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
      reg.WriteInteger("PageIndex", c.PageIndex);
      reg.WriteInteger("TabIndex", c.TabIndex);
      reg.WriteInteger("MPLeft", c.Left);
      reg.WriteInteger("MPTop", c.Top);
      reg.WriteInteger("MPWidth", c.Width);
      reg.WriteInteger("MPHeigth", c.Height);
    }
    TfmMain& m = StartMain();
    EXPECT_EQ(m.CurrentPage(), m.Group(c.Group));
    EXPECT_EQ(m.Group(c.Group)->PageControl->currentIndex(), c.Tab);
    // The size stored, within the work area less the frame.
    const QSize frameExtra = m.frameGeometry().size() - m.size();
    EXPECT_EQ(m.size(), QSize(c.Width, c.Height).boundedTo(work.size() - frameExtra));
    const QRect frame = m.frameGeometry();
    if (c.FrameAt == QPoint(-1, -1))
      EXPECT_EQ(frame.bottomRight(), work.bottomRight());
    else
      EXPECT_EQ(frame.topLeft(), c.FrameAt);
    CloseMain();
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

// The list's entries in English after a start with the language EN, with a
// catalogue of other texts in the current directory.
VELKOR_CHILD(EnglishWindow) {
  velkor::ui::testing::TestApplication();
  std::vector<velkor::ui::TMessageRequest> boxes;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& R) {
    boxes.push_back(R);
    return 1;
  });
  if (chdir(args.at(0).c_str()) != 0) return 100;
  int failures = 0;
  {
    TfmMain m;
    for (int i = 0; i < 12; ++i) {
      if (m.ListBox->item(i)->text() != QString::fromUtf8(kEnglishGroups[i])) {
        std::fprintf(stderr, "entry %d: %s\n", i, m.ListBox->item(i)->text().toUtf8().data());
        ++failures;
      }
    }
    if (m.Group(0)->PageControl->tabText(1) != "Full status") ++failures;
    if (m.miLanguage->title() != "Language" || m.lblResult->text() != "Result:") ++failures;
    if (!m.miEnglish->isChecked() || m.miRussian->isChecked()) ++failures;
    // The status reports' labels too.
    auto* status = m.Pages().PageByClass<TfmDeviceStatus>();
    status->btnDriverVersion->click();
    const QString report = status->Memo->toPlainText();
    if (!report.contains(" Driver version:\n") || !report.contains(" Full version  : ")) {
      std::fprintf(stderr, "report: %s\n", report.toUtf8().data());
      ++failures;
    }
    // The restart box in the language left and in the one chosen.
    boxes.clear();
    m.miRussian->trigger();
    if (boxes.size() != 1 ||
        boxes[0].Text !=
            QString::fromUtf8("Restart the application to change the language\n\n"
                              "Для измения языка необходимо перезапустить приложение")) {
      std::fprintf(stderr, "box: %s\n", boxes.empty() ? "none" : boxes[0].Text.toUtf8().data());
      ++failures;
    }
    SetLanguage("EN");
  }
  untDriver::FreeDriver();
  velkor::ui::SetMessageBoxHook({});
  return failures;
}

TEST_F(MainWindow, MenusAndTheLanguageOfTheNextStart) {
  TfmMain& m = StartMain();
  // The about box over the window, with the test's and the driver's version.
  bool about = false;
  velkor::ui::testing::WhenModal("fmAboutKorvath", [&](QWidget& f) {
    auto& box = dynamic_cast<TfmAboutKorvath&>(f);
    EXPECT_EQ(box.NameLabel->text(), "Ostvel");
    const QStringList lines = box.memVersion->toPlainText().split('\n');
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.value(0).startsWith("Версия теста: ")) << lines.value(0).toStdString();
    EXPECT_TRUE(lines.value(0).endsWith(" 64-bit"));
    EXPECT_EQ(lines.value(1), QString::fromStdString(
                                  "Версия драйвера: " + Driver().Get_DriverVersion() + " 64-bit"));
    EXPECT_EQ(f.parentWidget(), &m);
    about = true;
    box.btnOK->click();
  });
  m.miAbout->trigger();
  EXPECT_TRUE(about);

  {
    velkor::ui::testing::TUrlRecorder mail({"mailto"});
    m.miMailto->trigger();
    ASSERT_EQ(mail.Urls.size(), 1);
    EXPECT_TRUE(mail.Urls[0].startsWith(
        QString::fromStdString("mailto:" + AboutSupportAddress() + "?subject=")))
        << mail.Urls[0].toStdString();
  }

  // The driver's settings over the window; afterwards the password shows
  // what the driver holds.
  bool properties = false;
  velkor::ui::testing::WhenModal("fmPropertyFrame", [&](QWidget& f) {
    Driver().Set_Password(45);
    properties = true;
    f.findChild<QPushButton*>("btnCancel")->click();
  });
  Click("btnProperties");
  EXPECT_TRUE(properties);
  EXPECT_EQ(m.edtPassword->text(), "45");

  EXPECT_TRUE(m.miRussian->isChecked());
  m.miEnglish->trigger();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text,
            "Для измения языка необходимо перезапустить приложение\n\n"
            "Restart the application to change the language");
  EXPECT_EQ(boxes[0].Caption, "Внимание");
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Information);
  EXPECT_TRUE(m.miEnglish->isChecked());
  EXPECT_FALSE(m.miRussian->isChecked());
  // This process keeps its language.
  EXPECT_EQ(m.ListBox->item(0)->text(), "  01. Состояние");
  CloseMain();
  EXPECT_NE(foundationtest::ReadBytes(GetLanguageParamsFileName()).find("Lang=EN"),
            std::string::npos);

  const std::string cwd = velkor::testing::MakeTempDir("cwd");
  velkor::paths::EnsureDir(cwd + "/locale/en/LC_MESSAGES");
  foundationtest::WriteBytes(cwd + "/locale/en/LC_MESSAGES/Velprobe.mo",
                             foundationtest::MoFile({{"Состояние", "Wrong"}}));
  EXPECT_EQ(velkor::testing::RunChild("EnglishWindow", {cwd}), 0);

  TfmMain& again = StartMain();
  again.miRussian->trigger();
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_NE(foundationtest::ReadBytes(GetLanguageParamsFileName()).find("Lang=RU"),
            std::string::npos);
}

// The program in a root where nothing is registered: its exit status, or 100
// and more when the box was not the one expected.
VELKOR_CHILD(NoDriver) {
  const std::string root = velkor::testing::MakeTempDir("empty-root");
  setenv("VELKOR_ROOT", root.c_str(), 1);
  std::vector<velkor::ui::TMessageRequest> boxes;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& R) {
    boxes.push_back(R);
    return 1;
  });
  char name[] = "velprobe";
  char* argv[] = {name, nullptr};
  const int status = RunVelprobe(1, argv);
  velkor::ui::SetMessageBoxHook({});
  if (boxes.size() != 1) return 100 + static_cast<int>(boxes.size());
  if (boxes[0].Text != "Драйвер не установлен.\nУстановите \"Mirelda: Ostvel 64-bit\"") return 110;
  if (boxes[0].Caption != "Ошибка" || boxes[0].Icon != QMessageBox::Critical) return 111;
  return status;
}

// The same start with the real box: it is the active window, and the splash,
// which stays on top, has gone. 0 when so; the box's text or what was wrong
// on stderr.
VELKOR_CHILD(NoDriverBoxOverTheSplash) {
  const std::string root = velkor::testing::MakeTempDir("empty-root");
  setenv("VELKOR_ROOT", root.c_str(), 1);
  int argc = 1;
  char name[] = "velprobe";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  velkor::dispatch::SetMainThread();
  int boxes = 0;
  bool active = false;
  bool splashShown = true;
  QString text;
  QElapsedTimer seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "MessageBox" || !box->isVisible()) return;
    if (!seen.isValid()) seen.start();
    // Activation comes through the window system's queue.
    active = QApplication::activeWindow() == box;
    if (!active && seen.elapsed() < 10000) return;
    ++boxes;
    text = box->text();
    splashShown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "fmOpenWindowKorvath" && w->isVisible()) splashShown = true;
    seen.invalidate();
    box->button(QMessageBox::Ok)->click();
  });
  watch.start(10);
  {
    velkor::ui::TMainThreadPump pump;
    TfmMain window;
  }
  velkor::dispatch::Pump();
  velkor::dispatch::ClearMainThread();
  if (boxes != 1 || text != "Драйвер не установлен.\nУстановите \"Mirelda: Ostvel 64-bit\"") {
    std::fprintf(stderr, "%d boxes: %s\n", boxes, text.toUtf8().constData());
    return 1;
  }
  if (!active) std::fprintf(stderr, "the box is not the active window\n");
  if (splashShown) std::fprintf(stderr, "the splash is shown over the box\n");
  return !active || splashShown ? 2 : 0;
}

TEST(MainWindowStart, WithoutTheDriverTellsTheUserAndEndsWithOne) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  EXPECT_EQ(velkor::testing::RunChild("NoDriver"), 1);
  EXPECT_EQ(velkor::testing::RunChild("NoDriverBoxOverTheSplash"), 0);
}

}  // namespace
}  // namespace mainwindowtest
