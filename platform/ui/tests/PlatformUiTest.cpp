// The form idioms on real Qt widgets (offscreen): modal results with Enter
// and Escape, handlers that never let an exception into Qt, the owner window,
// the display check and the application rules, and the main-thread queue
// pumped while a dialog runs.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/com/HResult.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/ClickGuard.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/FramePlace.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/UiApplication.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowTests.h"

namespace {

using namespace velkor::ui;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

class PlatformUi : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  void TearDown() override { SetMessageBoxHook(nullptr); }
};

// A dialog with OK (default) and Cancel (cancel) buttons whose handlers
// count their clicks.
struct TOkCancel {
  QDialog Dialog;
  QPushButton* Ok = new QPushButton("OK", &Dialog);
  QPushButton* Cancel = new QPushButton("Cancel", &Dialog);
  QPushButton* Yes = new QPushButton("Yes", &Dialog);
  int Cancels = 0;

  TOkCancel() {
    Dialog.setObjectName("fmOkCancel");
    Ok->setObjectName("btnOK");
    Cancel->setObjectName("btnCancel");
    Yes->setObjectName("btnYes");
    Ok->move(10, 10);
    Cancel->move(100, 10);
    Yes->move(190, 10);
    SetModalResult(Ok, mrOk);
    SetModalResult(Yes, mrYes);
    OnEvent(Cancel, &QPushButton::clicked, &Dialog, [this] {
      ++Cancels;
      Dialog.done(mrCancel);
    });
    SetDefaultButtons(Dialog, Ok, Cancel);
  }
};

TEST_F(PlatformUi, ShowModalGivesTheFormsResults) {
  struct Case {
    const char* name;
    std::function<void(QWidget&)> act;
    int result, cancels;
  };
  const Case cases[] = {
      {"Enter", [](QWidget& d) { QTest::keyClick(&d, Qt::Key_Return); }, mrOk, 0},
      {"Escape", [](QWidget& d) { velkor::ui::testing::TypeKey(d, Qt::Key_Escape); }, mrCancel, 1},
      {"Yes",
       [](QWidget& d) { QTest::mouseClick(d.findChild<QPushButton*>("btnYes"), Qt::LeftButton); },
       mrYes, 0},
      {"closed by its window", [](QWidget& d) { d.close(); }, mrCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOkCancel form;
    WhenModal("fmOkCancel", c.act);
    EXPECT_EQ(ShowModal(form.Dialog), c.result);
    EXPECT_EQ(form.Cancels, c.cancels);  // Escape ran the cancel button's handler
  }
}

// Enter on the real box presses its default button: the one asked for, or
// Qt's own choice (the accepting button) without one.
TEST_F(PlatformUi, EnterOnAMessageBoxPressesItsDefaultButton) {
  const struct {
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default;
    int Result;
  } cases[] = {
      {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, mrCancel},
      {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, mrOk},
      {QMessageBox::Yes | QMessageBox::No, QMessageBox::No, mrNo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Result);
    WhenModal("MessageBox",
              [](QWidget& box) { velkor::ui::testing::TypeKey(box, Qt::Key_Return); });
    TMessageRequest request{nullptr, "Продолжить?", "Внимание!", QMessageBox::Warning, c.Buttons};
    request.DefaultButton = c.Default;
    EXPECT_EQ(MessageBox(request), c.Result);
  }
}

TEST_F(PlatformUi, HandlerExceptionsStayOutOfTheEventLoop) {
  std::vector<TMessageRequest> boxes;
  SetMessageBoxHook([&](const TMessageRequest& r) {
    boxes.push_back(r);
    return mrOk;
  });
  QPushButton button;
  int ran = 0;
  OnEvent(&button, &QPushButton::clicked, &button, [&] {
    ++ran;
    if (ran == 1) throw std::runtime_error("Порт занят");
    if (ran == 2) throw EAbort();
    if (ran == 3) throw 42;
    if (ran > 4) throw std::runtime_error("Порт занят");
  });
  for (int i = 0; i < 4; ++i) button.click();
  EXPECT_EQ(ran, 4);
  ASSERT_EQ(boxes.size(), 2u);  // the abort is silent
  EXPECT_EQ(boxes[0].Text, QString::fromUtf8("Порт занят"));
  EXPECT_EQ(boxes[0].Caption, "Ostvel");
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[1].Text, QString::fromUtf8("Неизвестная ошибка"));

  // A program's own title, while it has one.
  SetProgramTitle(QString::fromUtf8("Korvath: Тест драйвера ККТ"));
  button.click();
  SetProgramTitle(QString());
  button.click();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[2].Caption, QString::fromUtf8("Korvath: Тест драйвера ККТ"));
  EXPECT_EQ(boxes[3].Caption, "Ostvel");
}

// Qt's own texts follow the language chosen, English where Qt has none.
TEST_F(PlatformUi, QtTextsInTheProgramsLanguage) {
  const auto cancel = [] {
    QMessageBox box(QMessageBox::NoIcon, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Cancel)->text();
  };
  const struct {
    const char* Language;
    const char* Cancel;
  } cases[] = {
      // "../ru" is refused (the language before it holds); Qt has no "xx".
      {"RU", "Отмена"}, {"EN", "Cancel"}, {"ru", "Отмена"}, {"../ru", "Отмена"}, {"xx", "Cancel"},
  };
  for (const auto& c : cases) {
    SetQtLanguage(c.Language);
    EXPECT_EQ(cancel(), QString::fromUtf8(c.Cancel)) << c.Language;
  }
  SetQtLanguage("EN");
}

TEST_F(PlatformUi, OwnerWindowIsFoundByItsIdOrNone) {
  QWidget main;
  main.show();
  QPushButton* child = new QPushButton(&main);
  EXPECT_EQ(FindWindow(static_cast<uintptr_t>(main.winId())), &main);
  // A control's id names its window.
  EXPECT_EQ(FindWindow(static_cast<uintptr_t>(child->winId())), &main);
  EXPECT_EQ(FindWindow(0), nullptr);
  EXPECT_EQ(FindWindow(0x7fffff01), nullptr);

  QDialog owned, lone;
  SetOwnerWindow(owned, static_cast<uintptr_t>(main.winId()));
  EXPECT_EQ(owned.parentWidget(), &main);
  EXPECT_TRUE(owned.isWindow());
  SetOwnerWindow(lone, 0x7fffff01);
  EXPECT_EQ(lone.parentWidget(), nullptr);

  SetTag(child, 7);
  EXPECT_EQ(Tag(child), 7);
  EXPECT_EQ(Tag(&main), 0);
}

// Each case runs in a child with its own environment.
VELKOR_CHILD(DisplayCheck) {
  const std::string platform = args.at(0), display = args.at(1), wayland = args.at(2);
  auto set = [](const char* name, const std::string& v) {
    v == "-" ? unsetenv(name) : setenv(name, v.c_str(), 1);
  };
  set("QT_QPA_PLATFORM", platform);
  set("DISPLAY", display);
  set("WAYLAND_DISPLAY", wayland);
  unsetenv("XDG_SESSION_TYPE");
  setenv("XDG_RUNTIME_DIR", velkor::testing::Root().c_str(), 1);
  std::string why;
  const bool ok = DisplayAvailable(&why);
  if (!ok && why.empty()) return 3;
  return ok ? 1 : 0;
}

TEST(DisplayAvailable, AsksTheServerBeforeQtDoes) {
  struct Case {
    std::string platform, display, wayland;
    int available;
  };
  const Case cases[] = {
      {"offscreen", "-", "-", 1},
      {"minimal:enable_fonts", "-", "-", 1},
      {"xcb", "-", "-", 0},
      {"-", "-", "-", 0},
      {"xcb", ":97", "-", 0},
      {"-", ":97", "-", 0},
      {"wayland", "-", "no-such-socket", 0},
      {"wayland", "-", "/nonexistent/wayland-0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform + " " + c.display + " " + c.wayland);
    EXPECT_EQ(velkor::testing::RunChild("DisplayCheck", {c.platform, c.display, c.wayland}),
              c.available);
  }
}

TEST_F(PlatformUi, ApplicationIsTheHostsOnItsThreadOnly) {
  EXPECT_EQ(&UiApplication(), qApp);
  HRESULT code = S_OK;
  std::thread other([&] {
    try {
      UiApplication();
    } catch (const EOleSysError& e) {
      code = e.ErrorCode;
    }
  });
  other.join();
  EXPECT_EQ(code, RPC_E_WRONG_THREAD);
}

// A host that runs Qt without widgets: the forms refuse to start, nothing aborts.
VELKOR_CHILD(BareCoreApplication) {
  static int argc = 1;
  static char name[] = "host";
  static char* argv[] = {name, nullptr};
  QCoreApplication core(argc, argv);
  try {
    UiApplication();
  } catch (const EOleSysError& e) {
    return e.ErrorCode == E_FAIL ? 0 : 2;
  }
  return 1;
}

TEST(UiApplication, ABareCoreApplicationIsAnError) {
  EXPECT_EQ(velkor::testing::RunChild("BareCoreApplication"), 0);
}

// A thread's Send reaches the dialog's thread while the dialog runs; the
// role goes back when it closes.
TEST_F(PlatformUi, DialogPumpsTheMainThreadQueue) {
  ASSERT_FALSE(velkor::dispatch::IsMainThread());
  TOkCancel form;
  std::atomic<bool> ranOnDialogThread{false};
  std::thread worker;
  WhenModal("fmOkCancel", [&](QWidget& d) {
    EXPECT_TRUE(velkor::dispatch::IsMainThread());
    const auto guiThread = std::this_thread::get_id();
    worker = std::thread([&, guiThread] {
      velkor::dispatch::Send([&] { ranOnDialogThread = std::this_thread::get_id() == guiThread; });
    });
    QElapsedTimer clock;
    clock.start();
    while (!ranOnDialogThread && clock.elapsed() < 5000) QTest::qWait(10);
    QTest::keyClick(&d, Qt::Key_Return);
  });
  EXPECT_EQ(ShowModal(form.Dialog), mrOk);
  worker.join();
  EXPECT_TRUE(ranOnDialogThread);
  EXPECT_FALSE(velkor::dispatch::IsMainThread());

  // Where another thread pumps, the dialog leaves the role to it.
  velkor::dispatch::DispatcherThread dispatcher;
  TOkCancel second;
  WhenModal("fmOkCancel", [](QWidget& d) {
    EXPECT_FALSE(velkor::dispatch::IsMainThread());
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowModal(second.Dialog), mrCancel);
}

// The chooser runs as every dialog does (the main-thread queue pumped), opens
// where it is told and hands back a folder only when confirmed.
TEST_F(PlatformUi, FolderChooserGivesTheFolderOnlyWhenConfirmed) {
  const QString root = QString::fromStdString(velkor::testing::MakeTempDir("folders"));
  const QString picked = root + "/Выбранная";
  ASSERT_TRUE(QDir().mkpath(picked));
  QWidget owner;
  owner.show();
  auto choose = [&](bool Confirm) {
    TFolderDialogRequest request{&owner, "dlgFolder", "Каталог", root};
    bool seen = false;
    WhenModal("dlgFolder", [&](QWidget& w) {
      seen = true;
      auto& dialog = static_cast<QFileDialog&>(w);
      EXPECT_EQ(dialog.parentWidget(), &owner);
      EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Каталог"));
      EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
      EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
      EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(root).canonicalPath());
      EXPECT_TRUE(velkor::dispatch::IsMainThread());
      if (!Confirm) return static_cast<QDialog&>(dialog).reject();
      // Typed, as a user does.
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(picked);
      static_cast<QDialog&>(dialog).accept();
    });
    const bool chosen = RunFolderDialog(request);
    EXPECT_TRUE(seen);
    return std::make_pair(chosen, request.Folder);
  };
  EXPECT_EQ(choose(false), std::make_pair(false, root));
  EXPECT_EQ(choose(true), std::make_pair(true, picked));
  EXPECT_FALSE(velkor::dispatch::IsMainThread());
}

// A guarded dialog whose action opens a box of its own, or a box in place of
// the awaited dialog: the guard closes every box open and names it, and the
// call under test returns.
TEST_F(PlatformUi, TheGuardClosesTheBoxesLeftOpenAndNamesThem) {
  struct TCase {
    const char* Awaited;
    bool OpenInside;  // the box opens inside the action, else in place of the dialog
    const char* Failure;
  };
  const TCase cases[] = {
      {"fmOkCancel", true,
       "fmOkCancel still open after the guard time; open then: boxInside (QMessageBox) "
       "\"Открытие\": Файл не найден; fmOkCancel (QDialog) \"\""},
      {"fmAwaited", false,
       "fmAwaited never became the active modal widget; open then: fmOkCancel (QDialog) \"\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Awaited);
    TOkCancel form;
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
          WhenModal(c.Awaited, [](QWidget& w) {
            QMessageBox box(QMessageBox::Warning, QString::fromUtf8("Открытие"),
                            QString::fromUtf8("Файл не найден"), QMessageBox::Ok, &w);
            box.setObjectName("boxInside");
            box.exec();
          });
          result = ShowModal(form.Dialog);
        },
        c.Failure);
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(form.Dialog.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A file taken in the dialog as a user picks it: in another folder than the
// one the dialog opened in, over the file it offered there; a save dialog
// adds its extension.
TEST_F(PlatformUi, ChooseFileTakesTheFileAskedForOverTheOfferedOne) {
  const QString opened = QString::fromStdString(velkor::testing::MakeTempDir("opened"));
  const QString other = QString::fromStdString(velkor::testing::MakeTempDir("other"));
  for (const QString& path : {opened + "/offered.bmp", other + "/picked.bmp"}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct TCase {
    bool Save;
    QString Typed, Taken;
  };
  const TCase cases[] = {{false, other + "/picked.bmp", other + "/picked.bmp"},
                         {true, other + "/new", other + "/new.bmp"}};
  QWidget owner;
  owner.show();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Save);
    TFileDialogRequest request;
    request.Owner = &owner;
    request.ObjectName = "dlgPick";
    request.Save = c.Save;
    request.Filter = "Bitmaps (*.bmp)|*.bmp";
    request.Folder = opened;
    request.FileName = "offered.bmp";
    request.DefaultExt = ".bmp";
    WhenModal("dlgPick", [&](QWidget& w) {
      velkor::ui::testing::ChooseFile(static_cast<QFileDialog&>(w), c.Typed);
    });
    EXPECT_TRUE(RunFileDialog(request));
    EXPECT_EQ(request.FileName, c.Taken);
  }
}

// The filters as the system writes them; a filter's position is its index
// from 1, so none may be dropped or split.
TEST(FileDialogs, FiltersOfTheSystemBecomeNameFilters) {
  struct TCase {
    const char* Filter;
    QStringList Names;
  } cases[] = {
      {"Файлы таблиц (*.csv)|*.csv|Файлы таблиц (*.txt)|*.txt|",
       {"Файлы таблиц (*.csv)", "Файлы таблиц (*.txt)"}},
      {"Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*",
       {"Текстовые файлы (*.txt)", "Все файлы (*.*)"}},
      {"Картинки|*.bmp;*.png|", {"Картинки (*.bmp *.png)"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    EXPECT_EQ(NameFilters(QString::fromUtf8(c.Filter)), c.Names);
  }
}

// A wheel over a drop-down, spin box or date edit without the focus scrolls
// what holds it; with the focus the control takes it.
TEST_F(PlatformUi, WheelTurnsOnlyAFocusedControl) {
  QScrollArea area;
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* combo = new QComboBox;
  combo->addItems({"a", "b", "c"});
  auto* spin = new QSpinBox;
  spin->setValue(50);
  auto* date = new QDateEdit(QDate(2024, 5, 10));
  for (QWidget* w : std::initializer_list<QWidget*>{combo, spin, date}) layout->addWidget(w);
  layout->addStretch();
  content->setMinimumHeight(2000);
  area.setWidget(content);
  area.setWidgetResizable(true);
  area.resize(200, 150);
  WheelOnlyWhenFocused(content);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  QScrollBar* bar = area.verticalScrollBar();
  const auto value = [&](QWidget* W) {
    if (W == combo) return QVariant(combo->currentIndex());
    if (W == spin) return QVariant(spin->value());
    return QVariant(date->date());
  };
  for (QWidget* w : std::initializer_list<QWidget*>{combo, spin, date}) {
    SCOPED_TRACE(w->metaObject()->className());
    bar->setValue(0);
    area.setFocus();
    const QVariant before = value(w);
    velkor::ui::testing::RealWheel(w, -120);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(value(w), before);
    EXPECT_FALSE(w->hasFocus());
    bar->setValue(0);
    w->setFocus();
    velkor::ui::testing::RealWheel(w, -120);
    EXPECT_NE(value(w), before);
    EXPECT_EQ(bar->value(), 0);
  }
}

// A key that presses a button is a press like a click, on one clock with the
// mouse: a second press of any kind (a click, Space, Return, a shortcut)
// within the double-click interval of the press that started a call is
// dropped, a later one counts, and a held key presses once, its repeats
// flagged or not. An edit of many lines still takes a held Return as lines.
TEST_F(PlatformUi, AKeyThatPressesAButtonCountsOnceAsAClickDoes) {
  using velkor::ui::testing::ClickAndTap;
  using velkor::ui::testing::HoldKey;
  using velkor::ui::testing::TapTwice;
  WatchInput();  // as a form does when it is made
  QDialog dialog;
  dialog.setObjectName("fmKeys");
  auto* go = new QPushButton("Go", &dialog);
  go->setObjectName("btnGo");
  go->setAutoDefault(true);
  go->setDefault(true);
  auto* edit = new QLineEdit(&dialog);
  auto* memo = new QPlainTextEdit(&dialog);
  auto* layout = new QVBoxLayout(&dialog);
  for (QWidget* w : std::initializer_list<QWidget*>{go, edit, memo}) layout->addWidget(w);
  int presses = 0;
  // Each press is a call: the window settles afterwards, as a form does.
  OnEvent(go, &QPushButton::clicked, &dialog, [&] {
    ++presses;
    SettleInput(&dialog);
  });
  // A shortcut presses the button too.
  auto* shortcut = new QShortcut(QKeySequence("Ctrl+G"), &dialog);
  OnEvent(shortcut, &QShortcut::activated, &dialog, [go] { go->click(); });
  const auto clickThenShortcut = [&](int GapMs) {
    ClickAndTap(go, Qt::Key_G, GapMs, true, Qt::ControlModifier);
  };
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  struct TCase {
    const char* Name;
    QWidget* Focus;
    std::function<void()> Act;
    int Presses;
  };
  const TCase cases[] = {
      {"Space twice 90 ms apart", go, [&] { TapTwice(&dialog, Qt::Key_Space, 90); }, 1},
      {"Space twice 600 ms apart", go, [&] { TapTwice(&dialog, Qt::Key_Space, 600); }, 2},
      {"Return twice on the button", go, [&] { TapTwice(&dialog, Qt::Key_Return, 90); }, 1},
      {"Return twice in an edit", edit, [&] { TapTwice(&dialog, Qt::Key_Return, 90); }, 1},
      {"Enter twice in an edit", edit, [&] { TapTwice(&dialog, Qt::Key_Enter, 90); }, 1},
      {"Return held in an edit", edit, [&] { HoldKey(&dialog, Qt::Key_Return, 10); }, 1},
      {"Return held on the button", go, [&] { HoldKey(&dialog, Qt::Key_Return, 10); }, 1},
      {"Space held on the button", go, [&] { HoldKey(&dialog, Qt::Key_Space, 10); }, 1},
      {"a click, Space 90 ms later", go, [&] { ClickAndTap(go, Qt::Key_Space, 90, true); }, 1},
      {"Space, a click 90 ms later", go, [&] { ClickAndTap(go, Qt::Key_Space, 90, false); }, 1},
      {"a click, Return 50 ms later", edit, [&] { ClickAndTap(go, Qt::Key_Return, 50, true); }, 1},
      {"Return, a click 90 ms later", edit, [&] { ClickAndTap(go, Qt::Key_Return, 90, false); }, 1},
      {"a click, Space 600 ms later", go, [&] { ClickAndTap(go, Qt::Key_Space, 600, true); }, 2},
      {"a click, the shortcut 90 ms later", edit, [&] { clickThenShortcut(90); }, 1},
      {"a click, the shortcut 600 ms later", edit, [&] { clickThenShortcut(600); }, 2},
      {"the shortcut, a click 90 ms later", edit,
       [&] { ClickAndTap(go, Qt::Key_G, 90, false, Qt::ControlModifier); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    presses = 0;
    c.Focus->setFocus();
    c.Act();
    EXPECT_EQ(presses, c.Presses);
  }
  presses = 0;
  memo->setFocus();
  HoldKey(&dialog, Qt::Key_Return, 10);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(memo->toPlainText(), QString(11, QChar('\n')));
}

// A press that closes a dialog or a message box holds the program as one
// that starts a call does: the press after it within the double-click
// interval, whatever the kinds of the two, is dropped in the window beneath;
// one after the interval counts. A box closed with no press the program
// sees (the window manager's close, the program's own) holds it from the
// moment it goes.
TEST_F(PlatformUi, APressThatClosesABoxHoldsTheWindowBeneath) {
  using velkor::ui::testing::CloseByTheWindowManager;
  using velkor::ui::testing::PressAt;
  WatchInput();  // as a form does when it is made
  QDialog beneath;
  beneath.setObjectName("fmBeneath");
  auto* go = new QPushButton("Go", &beneath);
  go->setDefault(true);
  (new QVBoxLayout(&beneath))->addWidget(go);
  int presses = 0;
  OnEvent(go, &QPushButton::clicked, &beneath, [&] { ++presses; });
  beneath.show();
  beneath.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&beneath));
  TOkCancel dialog;
  const auto ok = [](QWidget& Box) -> QAbstractButton* {
    if (auto* box = qobject_cast<QMessageBox*>(&Box)) return box->button(QMessageBox::Ok);
    return Box.findChild<QPushButton*>("btnOK");
  };
  const auto click = [&](QWidget& Box) { PressAt(ok(Box), Qt::Key_unknown, 0); };
  const auto tap = [](Qt::Key Key) { return [Key](QWidget& Box) { PressAt(&Box, Key, 0); }; };
  const auto spaceOnOk = [&](QWidget& Box) {
    ok(Box)->setFocus();
    PressAt(&Box, Qt::Key_Space, 0);
  };
  const auto byWindowManager = [](QWidget& Box) { CloseByTheWindowManager(Box); };
  const auto byProgram = [](QWidget& Box) {
    // Seconds after the press that opened it (the pointer moved on), the
    // program closes it itself.
    velkor::ui::testing::SendInput(&Box, Qt::Key_unknown, &Box, {{QEvent::MouseMove, 0}});
    Box.hide();
    velkor::ui::testing::StartGestureNow();
  };
  const auto byProgramAfterALateMove = [](QWidget& Box) {
    using velkor::ui::testing::InputClock;
    using namespace std::chrono_literals;
    velkor::ui::testing::SendInput(&Box, Qt::Key_unknown, &Box, {{QEvent::MouseMove, 0}});
    std::this_thread::sleep_for(5500ms);
    // A move made as a call begins that holds the program for seconds: it
    // is taken late, the only input since; then the program closes the box.
    const QPointF at = QRectF(Box.rect()).center();
    auto* late = new QMouseEvent(QEvent::MouseMove, at, Box.mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
    late->setTimestamp(InputClock().Now());
    QCoreApplication::postEvent(&Box, late);
    std::this_thread::sleep_for(5000ms);
    QCoreApplication::sendPostedEvents();
    Box.hide();
    velkor::ui::testing::StartGestureNow();
  };
  const auto byProgramAfterAMoveStampedAhead = [](QWidget& Box) {
    using velkor::ui::testing::InputClock;
    using namespace std::chrono_literals;
    // One event stamped a minute ahead of the clock of the rest (made by
    // hand, or a clock that jumped), then the program closes the box: the
    // hold it begins ends within its cap, whatever that stamp says.
    const QPointF at = QRectF(Box.rect()).center();
    auto* ahead = new QMouseEvent(QEvent::MouseMove, at, Box.mapToGlobal(at), Qt::NoButton,
                                  Qt::NoButton, Qt::NoModifier);
    ahead->setTimestamp(InputClock().Now() + 60000);
    QCoreApplication::postEvent(&Box, ahead);
    QCoreApplication::sendPostedEvents();
    Box.hide();
    std::this_thread::sleep_for(3500ms);
    velkor::ui::testing::StartGestureNow();
  };
  struct TCase {
    const char* Name;
    bool Box;  // a message box, else a dialog
    std::function<void(QWidget&)> Close;
    Qt::Key Then;  // Qt::Key_unknown: a click
    int Ms;
    int Presses;
    // Shown by a call that settles the window beneath after it.
    bool Settles = false;
  };
  const TCase cases[] = {
      {"the dialog's OK clicked, Return 50 ms later", false, click, Qt::Key_Return, 50, 0},
      {"Return on the dialog, Return 90 ms later", false, tap(Qt::Key_Return), Qt::Key_Return, 90,
       0},
      {"Escape on the dialog, a click 50 ms later", false, tap(Qt::Key_Escape), Qt::Key_unknown, 50,
       0},
      {"the box's OK clicked, Space 90 ms later", true, click, Qt::Key_Space, 90, 0},
      {"Space on the box's OK, a click 90 ms later", true, spaceOnOk, Qt::Key_unknown, 90, 0},
      {"Escape on the box, Return 50 ms later", true, tap(Qt::Key_Escape), Qt::Key_Return, 50, 0},
      {"the dialog's OK clicked, Return 600 ms later", false, click, Qt::Key_Return, 600, 1},
      {"Return on the box, a click 600 ms later", true, tap(Qt::Key_Return), Qt::Key_unknown, 600,
       1},
      {"Escape on a call's dialog, Return 50 ms later", false, tap(Qt::Key_Escape), Qt::Key_Return,
       50, 0, true},
      {"Escape on a call's box, a click 90 ms later", true, tap(Qt::Key_Escape), Qt::Key_unknown,
       90, 0, true},
      {"Escape on a call's dialog, Return 600 ms later", false, tap(Qt::Key_Escape), Qt::Key_Return,
       600, 1, true},
      {"the dialog closed by the window manager, Return 50 ms later", false, byWindowManager,
       Qt::Key_Return, 50, 0},
      {"the box closed by the window manager, a click 50 ms later", true, byWindowManager,
       Qt::Key_unknown, 50, 0},
      {"the dialog hidden by the program, Space 50 ms later", false, byProgram, Qt::Key_Space, 50,
       0},
      {"the box closed by the window manager, Return 600 ms later", true, byWindowManager,
       Qt::Key_Return, 600, 1},
      {"the dialog hidden by the program, a click 600 ms later", false, byProgram, Qt::Key_unknown,
       600, 1},
      {"the box hidden by the program after a late move, Return 50 ms later", true,
       byProgramAfterALateMove, Qt::Key_Return, 50, 0},
      // Last: the stamp ahead stays the events' clock for a while.
      {"the box hidden by the program after a move stamped ahead, a click 3.5 s later", true,
       byProgramAfterAMoveStampedAhead, Qt::Key_unknown, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    presses = 0;
    velkor::ui::testing::PressesAcrossABox(
        c.Box ? "MessageBox" : "fmOkCancel",
        [&] {
          if (c.Box)
            MessageBox({&beneath, "Готово", "Внимание", QMessageBox::Information, QMessageBox::Ok});
          else
            ShowModal(dialog.Dialog);
          if (c.Settles) SettleInput(&beneath);
        },
        c.Close, beneath,
        [&] {
          go->setFocus();
          PressAt(go, c.Then, c.Ms, true);
        });
    EXPECT_EQ(presses, c.Presses);
  }
}

// The widest size a widget was given.
struct TWidest : QObject {
  int Width = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Resize)
      Width = std::max(Width, static_cast<QResizeEvent*>(Event)->size().width());
    return false;
  }
};

// The window system gives a placed window a size of its own, one that
// leaves its frame off the work area: a window manager that answers the
// placer's request late, with the size the window had before, wider than
// the screen. The window is fitted again, once.
TEST_F(PlatformUi, AWindowGivenASizeOffTheWorkAreaIsFittedAgain) {
  QWidget w;
  const QRect work = w.screen()->availableGeometry();
  w.resize(work.width() / 2, work.height() / 2);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  int places = 0;
  TFramePlacer placer(w, [&] {
    ++places;
    w.resize(w.size().boundedTo(work.size() - (FrameGeometry(w).size() - w.size())));
    CentreFrame(w);
  });
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const auto where = [&] {
    const QRect f = FrameGeometry(w);
    return std::to_string(f.x()) + "," + std::to_string(f.y()) + " " + std::to_string(f.width()) +
           "x" + std::to_string(f.height());
  };
  settle();
  EXPECT_EQ(places, 0) << "placed with nothing changed";
  TWidest widest;
  w.installEventFilter(&widest);
  w.windowHandle()->resize(work.width() + 200, work.height() / 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return widest.Width > work.width(); }, 5000))
      << "the widget is not told of the size";
  EXPECT_TRUE(QTest::qWaitFor([&] { return work.contains(FrameGeometry(w)); }, 5000)) << where();
  settle();
  EXPECT_EQ(places, 1);
}

// The report font is chosen by its glyphs, not by a flag: a proportional
// family and one that is not installed are passed over. DejaVu comes with
// scripts/deps.
TEST_F(PlatformUi, ReportFontHasOneAdvanceForEveryGlyph) {
  QFont sans("DejaVu Sans");
  ASSERT_EQ(QFontInfo(sans).family(), "DejaVu Sans");
  EXPECT_FALSE(OneAdvance(sans));
  const QFont picked = OneAdvanceFont({"No Such Family 67", "DejaVu Sans", "DejaVu Sans Mono"});
  EXPECT_EQ(QFontInfo(picked).family(), "DejaVu Sans Mono");
  EXPECT_TRUE(OneAdvance(picked));
  EXPECT_TRUE(OneAdvance(ReportFont()));
}

}  // namespace
