/*
 * Runs the wizard's real main window against an emulated device and lets tests work it as a user
 * would, by clicks and keys on widgets found by name. SetUp puts the emulator behind the port kCom
 * and hooks the message boxes, which are then answered at once and kept in FBoxes until a test
 * takes them. The window itself appears only with StartMain, which has to come before any helper
 * that reaches a widget or page. TearDown takes everything apart again, the window first and the
 * emulators last.
 */
#include "wizard/tests/WizardTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include "link/tests/LinkTestSupport.h"
#include "platform/testing/ProgramLines.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowTests.h"
#include "wizard/fmuReasonCodes.h"
#include "wizard/untDriver.h"

namespace wizardtest {

namespace ut = velkor::ui::testing;

namespace {

// Once for each test's root: every test has its own.
bool Registered() {
  static std::string root;
  static bool done = false;
  // A failed registration is remembered as well: the same root gets the same answer without
  // another try.
  if (root == velkor::testing::Root()) return done;
  root = velkor::testing::Root();
  done = ut::RegisterLibrary(VELKOR_LIBRARY) && ut::RegisterLibrary(VELKOR_UI_LIBRARY);
  return done;
}

}  // namespace

int ResultOfButton(QMessageBox::StandardButton Button) {
  switch (Button) {
    case QMessageBox::Cancel:
      return velkor::ui::mrCancel;
    case QMessageBox::Abort:
      return velkor::ui::mrAbort;
    case QMessageBox::Retry:
      return velkor::ui::mrRetry;
    case QMessageBox::Ignore:
      return velkor::ui::mrIgnore;
    case QMessageBox::Yes:
      return velkor::ui::mrYes;
    case QMessageBox::No:
      return velkor::ui::mrNo;
    default:
      return velkor::ui::mrOk;
  }
}

TWizardTest::TWizardTest() = default;
TWizardTest::~TWizardTest() = default;

void TWizardTest::SetUp() {
  // The skip leaves SetUp at once, but TearDown still runs, so it has to cope with a window, pump
  // and emulator that were never created.
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  ut::TestApplication();
  ASSERT_TRUE(Registered());
  // The hook holds this, so it must not outlive the fixture; TearDown replaces it with an empty
  // one. Each box is recorded before Answer is asked, so a test sees it whoever answered.
  velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& R) {
    FBoxes.push_back(R);
    if (Answer) return Answer(R);
    // As Enter answers it.
    if (R.DefaultButton != QMessageBox::NoButton) return ResultOfButton(R.DefaultButton);
    return (R.Buttons & QMessageBox::Yes) ? velkor::ui::mrYes : velkor::ui::mrOk;
  });
  // Clearing comes before mapping, or it would take away the new entry for kCom too.
  linktest::ClearComMap();
  FEmu = std::make_unique<Emulator>(1);
  linktest::MapCom(kCom, FEmu->StartPty());
  FPump = std::make_unique<velkor::ui::TMainThreadPump>();
}

void TWizardTest::TearDown() {
  // The window closes while the driver, the pump and the hook still stand, so a box shown on
  // closing is still answered. The emulators go after the driver that talks to them.
  CloseMain();
  FreeDriver();
  FProgram.reset();
  FPump.reset();
  velkor::ui::SetMessageBoxHook({});
  FMore.clear();
  FEmu.reset();
}

void TWizardTest::UseEmulatorProgram(const std::vector<std::string>& Args) {
  std::vector<std::string> args{VELKOR_EMULATOR_PROGRAM, "--pty"};
  args.insert(args.end(), Args.begin(), Args.end());
  // The program runs beside the emulator of SetUp, which stays alive; remapping kCom below is what
  // leads the wizard to the program instead.
  FProgram = std::make_unique<velkor::testing::TProgramLines>(args);
  ASSERT_TRUE(FProgram->Started()) << args[0];
  // The slave's path is its first line.
  const std::string line = FProgram->ReadLine();
  // rfind from position 0 can match only at the very start, so this is a prefix test; an empty
  // line fails it.
  ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
  linktest::MapCom(kCom, line);
}

TfmMain& TWizardTest::StartMain() {
  CloseMain();
  FMain = std::make_unique<TfmMain>();
  FReasonCodes = std::make_unique<TfmReasonCodes>();
  SetReasonCodesDialog(FReasonCodes.get());
  FMain->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(FMain.get()));
  return *FMain;
}

void TWizardTest::CloseMain() {
  if (!FMain) return;
  FMain->close();
  FMain.reset();
  // SetReasonCodesDialog was given a bare pointer, so it is cleared before the dialog is
  // destroyed. The dialog is created after FMain, so the check of FMain above covers both.
  SetReasonCodesDialog(nullptr);
  FReasonCodes.reset();
}

TfmMain& TWizardTest::Main() {
  EXPECT_NE(FMain, nullptr) << "StartMain first";
  return *FMain;
}

void TWizardTest::State(const std::function<void(DeviceState&)>& Change) {
  Dev().WithState(Change);
}

Emulator& TWizardTest::AddDevice(int Com) {
  // The vector holds pointers, so the reference returned stays good when further devices are
  // added; it ends with FMore.clear() in TearDown.
  FMore.push_back(std::make_unique<Emulator>(1));
  linktest::MapCom(Com, FMore.back()->StartPty());
  return *FMore.back();
}

void TWizardTest::AddSilentPort(int Com) {
  Emulator& e = AddDevice(Com);
  e.StopAnswering(true);
}

void TWizardTest::UseEmulator() {
  velkor::client::TVelkor& d = Driver();
  d.Set_ConnectionType(0);
  d.Set_ComNumber(kCom);
  d.Set_BaudRate(6);
  d.Set_ProtocolType(0);
  d.Set_Timeout(500);
}

void TWizardTest::PickFoundDevice(int Ms) {
  auto* list = Find<QTreeWidget>("lvDevices");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() > 0; }, Ms)) << "no device found";
  const QRect row = list->visualItemRect(list->topLevelItem(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(list->topLevelItem(0)->isSelected());
}

TWizardPage* TWizardTest::Current() {
  return Main().Pages().GetItem(Main().PageIndex());
}

TWizardPage* TWizardTest::PageAt(int Index) {
  return Main().Pages().GetItem(Index);
}

QString TWizardTest::Caption() {
  return Main().pnlTop->text();
}

QWidget* TWizardTest::FindWidget(const QString& Name) {
  TfmMain& m = Main();
  // The window is not among its own children, so its name is compared before they are searched.
  if (Name == m.objectName()) return &m;
  return ut::ShownChild(m, Name);
}

void TWizardTest::Click(const QString& Name) {
  ut::ClickButton(Find<QAbstractButton>(Name), Name);
}

void TWizardTest::Type(const QString& Name, const QString& Text) {
  ut::TypeOver(Find<QWidget>(Name), Text);
}

void TWizardTest::Key(Qt::Key K, QWidget* Into) {
  QWidget* target = Into;
  // Without a given widget the key goes to the one with the focus, and to the main window if none
  // has it.
  if (target == nullptr) target = QApplication::focusWidget();
  if (target == nullptr) target = &Main();
  QTest::keyClick(target, K);
}

void TWizardTest::PickRow(const QString& List, int Row) {
  auto* l = Find<QListWidget>(List);
  if (l == nullptr) return;
  QListWidgetItem* item = l->item(Row);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(item, nullptr) << List.toStdString() << " row " << Row;
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(item).center());
}

void TWizardTest::DoubleClickRow(const QString& List, int Row) {
  auto* l = Find<QListWidget>(List);
  if (l == nullptr) return;
  QListWidgetItem* item = l->item(Row);
  ASSERT_NE(item, nullptr) << List.toStdString() << " row " << Row;
  const QPoint at = l->visualItemRect(item).center();
  // The plain click comes first, as from a real mouse, where a double click follows a single one.
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
}

QString TWizardTest::Text(const QString& Name) {
  return ut::ControlText(Find<QWidget>(Name));
}

bool TWizardTest::Enabled(const QString& Name) {
  QWidget* w = Find<QWidget>(Name);
  return w != nullptr && w->isEnabled();
}

bool TWizardTest::Visible(const QString& Name) {
  QWidget* w = Find<QWidget>(Name);
  return w != nullptr && w->isVisible();
}

std::vector<velkor::ui::TMessageRequest> TWizardTest::TakeBoxes() {
  std::vector<velkor::ui::TMessageRequest> boxes;
  // The swap leaves FBoxes empty, so each box is handed out once and a later NoBoxes reports only
  // those shown since.
  boxes.swap(FBoxes);
  return boxes;
}

void TWizardTest::NoBoxes() {
  for (const auto& b : TakeBoxes()) ADD_FAILURE() << b.Text.toStdString();
}

void TWizardTest::SaveScreenshot(const std::string& Name) {
  // Pending events are handled first, so that changes still waiting for a repaint get into the
  // picture.
  QCoreApplication::processEvents();
  ut::SaveScreenshot(Main(), Name);
}

bool TWizardTest::PumpUntil(const std::function<bool()>& Done, int Ms) {
  return ut::PumpUntil(Done, Ms);
}

std::vector<std::string> TWizardTest::CommandsOf(uint16_t Code) {
  return Dev().Received(Code);
}

int TWizardTest::Count(uint16_t Code) {
  return static_cast<int>(CommandsOf(Code).size());
}

EmulatorDevice::Handler TWizardTest::Normal(uint16_t Code) {
  return Dev().OwnHandler(Code);
}

void TWizardTest::Refuse(uint16_t Code, uint8_t Error) {
  Dev().Refuse(Code, Error);
}

}  // namespace wizardtest
