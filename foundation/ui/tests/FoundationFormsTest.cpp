// The base form's button routines, the progress window and the control face,
// on real widgets under the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "foundation/ui/ActiveXView.h"
#include "foundation/ui/BaseForm.h"
#include "foundation/ui/fmuProgress.h"
#include "platform/ui/testing/UiTesting.h"

namespace {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;

class FoundationForms : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// A page: buttons beside and inside a group box, one disabled beforehand,
// and an edit that is not a button.
struct TPage {
  TBaseForm Form;
  QPushButton* Save = new QPushButton("Save", &Form);
  QPushButton* Locked = new QPushButton("Locked", &Form);
  QToolButton* Tool = new QToolButton(&Form);
  QGroupBox* Box = new QGroupBox("Box", &Form);
  QPushButton* Inner = new QPushButton("Inner", Box);
  QLineEdit* Edit = new QLineEdit(&Form);

  TPage() {
    Save->setGeometry(10, 10, 80, 25);
    Locked->setGeometry(100, 10, 80, 25);
    Tool->setGeometry(190, 10, 25, 25);
    Box->setGeometry(10, 50, 200, 80);
    Inner->setGeometry(10, 30, 80, 25);
    Edit->setGeometry(10, 140, 200, 25);
    Form.resize(230, 180);
    Locked->setEnabled(false);
  }
};

TEST_F(FoundationForms, EnableButtonsGivesBackExactlyWhatItTook) {
  TPage page;
  page.Form.show();
  page.Inner->setFocus();
  ASSERT_EQ(page.Form.focusWidget(), page.Inner);

  page.Form.EnableButtons(false);
  for (QWidget* b : std::initializer_list<QWidget*>{page.Save, page.Locked, page.Tool, page.Inner})
    EXPECT_FALSE(b->isEnabled()) << b->metaObject()->className() << " "
                                 << b->objectName().toStdString();
  EXPECT_TRUE(page.Edit->isEnabled());  // not a button
  EXPECT_TRUE(page.Box->isEnabled());   // a container is walked, not disabled
  // Disabling moved Qt's focus away from the inner button.
  EXPECT_NE(page.Form.focusWidget(), page.Inner);

  page.Form.EnableButtons(true);
  EXPECT_TRUE(page.Save->isEnabled());
  EXPECT_TRUE(page.Tool->isEnabled());
  EXPECT_TRUE(page.Inner->isEnabled());
  EXPECT_FALSE(page.Locked->isEnabled());  // disabled for its own reasons
  EXPECT_EQ(page.Form.focusWidget(), page.Inner);

  // A second round behaves the same: the marks were cleared.
  page.Form.EnableButtons(false);
  page.Locked->setEnabled(true);  // enabled by its owner meanwhile
  page.Form.EnableButtons(true);
  EXPECT_TRUE(page.Save->isEnabled());
  EXPECT_TRUE(page.Locked->isEnabled());
}

TEST_F(FoundationForms, EnableWinControlLeavesUnmarkedButtonsAlone) {
  QPushButton button("b");
  QLineEdit edit;
  button.setEnabled(false);
  EnableWinControl(&button, true);  // never marked: stays disabled
  EXPECT_FALSE(button.isEnabled());
  EnableWinControl(&edit, false);  // not a button
  EXPECT_TRUE(edit.isEnabled());
  EnableWinControl(nullptr, false);
}

// Escape pressed in a page's edit: the page stays shown wherever it is laid,
// and a dialog of its own closes, whether it holds the page or is the form.
TEST_F(FoundationForms, EscapeLeavesAPageShownAndClosesADialog) {
  struct TCase {
    const char* Host;  // where the form is
    bool Page;         // laid into the host (Qt::Widget)
    bool HostCloses;
  };
  for (const TCase& c : {TCase{"plain window", true, false}, TCase{"dialog", true, true},
                         TCase{"none", false, true}}) {
    SCOPED_TRACE(c.Host);
    QWidget window;
    TBaseForm dialog;
    QWidget* host = std::string(c.Host) == "dialog" ? static_cast<QWidget*>(&dialog) : &window;
    auto* form = c.Page ? new TBaseForm(host, Qt::Widget) : new TBaseForm;
    std::unique_ptr<TBaseForm> own(c.Page ? nullptr : form);
    auto* edit = new QLineEdit(form);
    int rejected = 0;
    QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
    QObject::connect(form, &QDialog::rejected, [&] { ++rejected; });
    QWidget* top = c.Page ? host : form;
    top->resize(200, 100);
    top->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    if (c.Page) {
      EXPECT_FALSE(form->isHidden());
    }
    EXPECT_EQ(top->isVisible(), !c.HostCloses);
    EXPECT_EQ(rejected, c.HostCloses ? 1 : 0);
  }
}

// A click on Break that arrives while a step runs is seen by the next
// StepProgress, before the caller's next step.
TEST_F(FoundationForms, BreakDuringTenStepsStopsBeforeTheNextStep) {
  TfmProgress progress;
  progress.StartProgress("Чтение таблиц", 10);
  ASSERT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.ProgressBar->maximum(), 10);
  SaveScreenshot(progress, "fmProgress");
  int steps = 0;
  for (int i = 0; i < 10; ++i) {
    ++steps;
    if (i == 3) {
      const QPointF at = QRectF(progress.btnBreak->rect()).center();
      QCoreApplication::postEvent(progress.btnBreak,
                                  new QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                                  Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(
          progress.btnBreak, new QMouseEvent(QEvent::MouseButtonRelease, at, at, Qt::LeftButton,
                                             Qt::NoButton, Qt::NoModifier));
      EXPECT_FALSE(progress.StopFlag);
    }
    progress.StepProgress();
    if (progress.StopFlag) break;
  }
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(progress.Position(), 4);
  progress.StopProgress();
  EXPECT_FALSE(progress.isVisible());
  // A new run starts clear.
  progress.StartProgress("Снова", 5);
  EXPECT_FALSE(progress.StopFlag);
  EXPECT_EQ(progress.Position(), 0);
  progress.StopProgress();
}

TEST_F(FoundationForms, ProgressDisablesTheOtherWindowsWhileShown) {
  QWidget main, other, locked;
  for (QWidget* w : {&main, &other, &locked}) {
    w->resize(100, 100);
    w->show();
  }
  locked.setEnabled(false);
  main.activateWindow();

  auto progress = std::make_unique<TfmProgress>();
  progress->StartProgress("", 3);
  EXPECT_FALSE(main.isEnabled());
  EXPECT_FALSE(other.isEnabled());
  EXPECT_TRUE(progress->isEnabled());
  EXPECT_TRUE(progress->btnBreak->isEnabled());
  progress->StopProgress();
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  EXPECT_FALSE(locked.isEnabled());  // was disabled before: not ours to enable

  // Freed while shown: the windows come back too.
  progress->StartProgress("", 3);
  EXPECT_FALSE(main.isEnabled());
  progress.reset();
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  EXPECT_FALSE(locked.isEnabled());
}

// The window that was active gets the activation back, unless another one
// took it meanwhile.
TEST_F(FoundationForms, ProgressGivesTheActivationBack) {
  QWidget main, other;
  for (QWidget* w : {&main, &other}) {
    w->resize(100, 100);
    w->show();
  }
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  TfmProgress progress;
  progress.StartProgress("", 2);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&progress));
  progress.StopProgress();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));

  progress.StartProgress("", 2);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&progress));
  other.setEnabled(true);
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  progress.StopProgress();
  QTest::qWait(20);
  EXPECT_EQ(QApplication::activeWindow(), &other);
}

TEST_F(FoundationForms, ProgressKeepsItsGeometry) {
  TfmProgress progress;
  EXPECT_EQ(progress.objectName(), "fmProgress");
  EXPECT_EQ(progress.windowTitle(), QString::fromUtf8("Прогресс операции"));
  EXPECT_EQ(progress.size(), QSize(233, 111));
  EXPECT_EQ(progress.Description->geometry(), QRect(8, 16, 204, 17));
  EXPECT_EQ(progress.ProgressBar->geometry(), QRect(8, 48, 217, 17));
  EXPECT_EQ(progress.btnBreak->geometry(), QRect(80, 80, 81, 25));
  EXPECT_EQ(progress.btnBreak->text(), QString::fromUtf8("Отмена"));
  EXPECT_EQ(progress.ProgressBar->maximum(), 20);
}

// The face as drawn: frame, fill and a centred bitmap.
TEST_F(FoundationForms, ActiveXViewDrawsFrameAndCentredBitmap) {
  TActiveXView view;
  EXPECT_EQ(view.size(), QSize(40, 40));
  ASSERT_FALSE(view.Bitmap().isNull()) << "the VELKOR resource did not load";
  EXPECT_EQ(view.Bitmap().size(), QSize(40, 40));
  SaveScreenshot(view, "ActiveXView");
  // The library's bitmap covers the whole face.
  EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32),
            view.Bitmap().toImage().convertToFormat(QImage::Format_RGB32));

  const QPalette pal = view.palette();
  struct Case {
    int side;  // of a square red bitmap; 0: none
    QPoint red, fill;
  };
  const Case cases[] = {{10, {15, 15}, {14, 14}}, {10, {24, 24}, {25, 25}}, {0, {}, {20, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    QPixmap bitmap;
    if (c.side > 0) {
      bitmap = QPixmap(c.side, c.side);
      bitmap.fill(Qt::red);
    }
    view.SetBitmap(bitmap);
    const QImage image = view.grab().toImage();
    auto at = [&](QPoint p) { return image.pixel(p) & 0xFFFFFFu; };
    EXPECT_EQ(at({0, 0}), pal.color(QPalette::Light).rgb() & 0xFFFFFFu);
    EXPECT_EQ(at({20, 0}), pal.color(QPalette::Light).rgb() & 0xFFFFFFu);
    EXPECT_EQ(at({0, 20}), pal.color(QPalette::Light).rgb() & 0xFFFFFFu);
    EXPECT_EQ(at({39, 20}), pal.color(QPalette::Dark).rgb() & 0xFFFFFFu);
    EXPECT_EQ(at({20, 39}), pal.color(QPalette::Dark).rgb() & 0xFFFFFFu);
    EXPECT_EQ(at(c.fill), pal.color(QPalette::Window).rgb() & 0xFFFFFFu);
    if (c.side > 0) {
      EXPECT_EQ(at(c.red), 0xFF0000u);
    }
  }
}

}  // namespace
