/*
 * Lets a test drive the real main window in its own process against an emulated device on a pty.
 * SetUp registers the libraries, installs the message box recorders and maps the pty as a COM
 * port; StartMain must follow before anything that looks up a control. A click then travels
 * through the window to the shared Driver() and over the pty to the emulator, and the test reads
 * the outcome from the window's edits, the recorded boxes or the commands the device received.
 * TSharingServer runs a velhost process for tests that reach the port through it, and
 * TPumpedVelprobeTest adds the main thread's queue.
 */
#include "testapp/tests/VelprobeTestSupport.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "automation/VelkorClient.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowTests.h"
#include "server/ServerSettings.h"
#include "server/tests/VelhostProcess.h"
#include "testapp/tests/EmulatorLine.h"
#include "testapp/untDriver.h"

namespace velprobetest {

namespace ut = velkor::ui::testing;

namespace {

// Once for each test's root: every test has its own.
bool Registered() {
  // The outcome is cached for the current root, a failure included, so a second test in the same
  // root does not register again and gets the same answer.
  static std::string root;
  static bool done = false;
  if (root == velkor::testing::Root()) return done;
  root = velkor::testing::Root();
  // The dialog library is not tried when the driver's own registration fails.
  done = ut::RegisterLibrary(VELKOR_LIBRARY) && ut::RegisterLibrary(VELKOR_UI_LIBRARY);
  return done;
}

// A splitter or one of Qt's own widgets adds no segment to a control's path.
bool Transparent(const QObject* O) {
  return qobject_cast<const QSplitter*>(O) != nullptr || O->objectName().startsWith("qt_");
}

// Depth first with backtracking: a direct child must bear the name Segments[At], while a
// transparent child is searched with At unchanged, as if its children were From's own. When a
// child of the right name lacks the rest of the path, the loop goes on to its siblings. At must be
// a valid index into Segments.
QWidget* FindPath(QWidget* From, const QStringList& Segments, int At) {
  for (QObject* child : From->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr) continue;
    if (Transparent(w)) {
      if (QWidget* found = FindPath(w, Segments, At)) return found;
      continue;
    }
    if (w->objectName() != Segments[At]) continue;
    if (At + 1 == Segments.size()) return w;
    if (QWidget* found = FindPath(w, Segments, At + 1)) return found;
  }
  return nullptr;
}

// The processes holding a lock on the file, as /proc/locks lists them:
// "pid program" for each; "nobody" when none.
std::string LockHolders(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return "nobody (gone)";
  char inode[64];
  // /proc/locks names a file as major:minor:inode, the first two in hexadecimal and the inode in
  // decimal, for example " 08:01:1234 ". The spaces on both sides keep inode 1234 from matching
  // 12345.
  std::snprintf(inode, sizeof inode, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string holders;
  for (std::string line; std::getline(locks, line);) {
    if (line.find(inode) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, mode, access;
    int pid = 0;
    // A line reads like "1: POSIX ADVISORY WRITE 4321 08:01:1234 0 EOF", so the pid is the fifth
    // field.
    fields >> number >> kind >> mode >> access >> pid;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string program;
    // The arguments in cmdline are separated by NUL bytes, so reading up to the first one gives
    // the program alone. If the process has ended meanwhile, the name stays empty and just the pid
    // is listed.
    std::getline(cmdline, program, '\0');
    holders += (holders.empty() ? "" : ", ") + std::to_string(pid) + " " + program;
  }
  return holders.empty() ? "nobody" : holders;
}

}  // namespace

std::vector<std::string> MemoLines(const QPlainTextEdit* Memo) {
  std::vector<std::string> lines;
  // The split keeps empty parts: an empty memo gives one empty line, not none, and a trailing line
  // break gives an empty last entry.
  for (const QString& l : Memo->toPlainText().split('\n')) lines.push_back(l.toStdString());
  return lines;
}

std::string Join(const std::vector<std::string>& Lines) {
  std::string s;
  // The break goes before each line but the first, so the text has none at its end and an empty
  // list gives an empty text.
  for (size_t i = 0; i < Lines.size(); ++i) s += (i ? "\n" : "") + Lines[i];
  return s;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> all;
  for (const auto& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

std::string B(std::initializer_list<int> Bytes) {
  std::string s;
  // Appended byte by byte, so a zero is kept: B({27, 0, 255}) has three bytes, where a string
  // literal converted to std::string would stop at the zero.
  for (int b : Bytes) s += static_cast<char>(b);
  return s;
}

void TVelprobeTest::SetUp() {
  // TearDown runs after a skip as well, so it has to cope with a window, an answerer and an
  // emulator that were never created.
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  ut::TestApplication();
  ASSERT_TRUE(Registered());
  // Answer is read when a box appears, not when the hook is set, so a test may change it between
  // two clicks. With Answer at 0, a box that offers Yes gets Yes and the others get OK.
  velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& R) {
    FBoxes.push_back({R.Caption, R.Text, static_cast<int>(R.Icon)});
    if (Answer != 0) return Answer;
    return (R.Buttons & QMessageBox::Yes) ? velkor::ui::mrYes : velkor::ui::mrOk;
  });
  // The dialog library's boxes do not come through the hook above. The answerer collects them in
  // its own list, from which TakeBoxes picks them up.
  FAnswerer = std::make_unique<ut::TBoxAnswerer>();
  FAnswerer->Answer = [this](const ut::TSeenBox&) {
    return Answer != 0 ? Answer : velkor::ui::mrOk;
  };
  // The map is emptied first so that no port mapped by an earlier test stays beside this one.
  linktest::ClearComMap();
  FEmu = std::make_unique<Emulator>(2);
  FPtyPath = FEmu->StartPty();
  linktest::MapCom(kCom, FPtyPath);
}

// The window closes first, while the driver, the hook and the emulator it may still use on closing
// exist. The driver goes before the emulator, so the pty's other end is still there when it lets
// go of the port. The hook captures this and must be cleared before the fixture is destroyed.
void TVelprobeTest::TearDown() {
  CloseMain();
  untDriver::FreeDriver();
  FAnswerer.reset();
  velkor::ui::SetMessageBoxHook({});
  FEmu.reset();
}

// A window still open is closed first, so the fixture has at most one. The returned reference
// holds until the next StartMain or CloseMain.
TfmMain& TVelprobeTest::StartMain(std::vector<std::string> Args) {
  CloseMain();
  FMain = std::make_unique<TfmMain>(Args);
  FMain->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(FMain.get()));
  return *FMain;
}

void TVelprobeTest::CloseMain() {
  if (!FMain) return;
  FMain->close();
  FMain.reset();
}

TfmMain& TVelprobeTest::Main() {
  EXPECT_NE(FMain, nullptr) << "StartMain first";
  return *FMain;
}

void TVelprobeTest::UseEmulator() {
  AimAtEmulator(Driver(), kCom);
}

Emulator& TVelprobeTest::Device() {
  return *FEmu;
}

TPage& TVelprobeTest::ShowTab(int Group, int Tab) {
  TfmMain& m = Main();
  QListWidgetItem* item = m.ListBox->item(Group);
  EXPECT_NE(item, nullptr) << "group " << Group;
  const QRect r = m.ListBox->visualItemRect(item);
  // visualItemRect answers in the viewport's coordinates, so the click goes to the viewport and
  // not to the list itself.
  QTest::mouseClick(m.ListBox->viewport(), Qt::LeftButton, {}, r.center());
  TfmTabbedPage* group = m.Group(Group);
  EXPECT_EQ(m.CurrentPage(), group);
  QTabWidget* tabs = group->PageControl;
  QTabBar* bar = tabs->tabBar();
  const QRect tr = bar->tabRect(Tab);
  // With many tabs the bar scrolls, and a tab outside its visible part cannot be hit with the
  // mouse; that one is selected through the widget instead.
  if (bar->rect().contains(tr))
    QTest::mouseClick(bar, Qt::LeftButton, {}, tr.center());
  else
    tabs->setCurrentIndex(Tab);
  EXPECT_EQ(tabs->currentIndex(), Tab);
  TPage* page = group->TabPage(Tab);
  EXPECT_NE(page, nullptr);
  return *page;
}

// Takes the first match, by group and then by tab, without showing any page. When nothing matches,
// Group and Tab are left as they were, which is why ShowPage starts them at -1 and checks.
void TVelprobeTest::FindPage(const std::function<bool(QWidget*)>& Match, int& Group, int& Tab) {
  TfmMain& m = Main();
  for (int g = 0; g < m.GroupCount(); ++g) {
    QTabWidget* tabs = m.Group(g)->PageControl;
    for (int t = 0; t < tabs->count(); ++t) {
      if (Match(m.Group(g)->TabPage(t))) {
        Group = g;
        Tab = t;
        return;
      }
    }
  }
}

QWidget* TVelprobeTest::FindWidget(const QString& PathOrName) {
  TfmMain& m = Main();
  if (!PathOrName.contains('.')) {
    // The window is not among its own children, so its own name is answered here.
    if (PathOrName == m.objectName()) return &m;
    // Pages name their controls alike ("Memo"): the one shown is meant.
    return ut::ShownChild(m, PathOrName);
  }
  const QStringList segments = PathOrName.split('.');
  // A dotted path has to start at the main window. FindPath then begins at segment 1, since
  // segment 0 is the window itself.
  if (segments.value(0) != m.objectName()) return nullptr;
  if (segments.size() == 1) return &m;
  return FindPath(&m, segments, 1);
}

// After the click, a result starting with "(-3)" prints the lock holders of the pty to stderr
// without failing the test. FMain is tested before Result() is read because the click may have
// closed the window.
void TVelprobeTest::Click(const QString& PathOrName) {
  ut::ClickButton(Find<QAbstractButton>(PathOrName), PathOrName);
  // A port busy with another open: the log names who holds the emulator's.
  if (FMain && Result().startsWith("(-3)"))
    std::fprintf(stderr, "%s answered %s; %s is held by %s (this process %d)\n",
                 PathOrName.toUtf8().constData(), Result().toUtf8().constData(), FPtyPath.c_str(),
                 LockHolders(FPtyPath).c_str(), static_cast<int>(::getpid()));
}

void TVelprobeTest::Type(const QString& PathOrName, const QString& Text) {
  ut::TypeOver(Find<QWidget>(PathOrName), Text);
}

void TVelprobeTest::Pick(const QString& ComboPathOrName, const QString& EntryText) {
  auto* c = Find<QComboBox>(ComboPathOrName);
  // Find has already recorded the failure, so there is nothing to add here.
  if (c == nullptr) return;
  const int i = c->findText(EntryText);
  ASSERT_GE(i, 0) << EntryText.toStdString() << " not in " << ComboPathOrName.toStdString();
  // As a pick from the drop-down list: the index changes, then activated.
  c->setCurrentIndex(i);
  // Qt emits these two signals for a user's choice only, not for setCurrentIndex, so without them
  // a handler connected to either would not run. They are sent even if the entry was already
  // current, as with a real pick.
  Q_EMIT c->activated(i);
  Q_EMIT c->textActivated(c->itemText(i));
}

QString TVelprobeTest::Text(const QString& PathOrName) {
  return ut::ControlText(Find<QWidget>(PathOrName));
}

QString TVelprobeTest::Result() {
  return Main().edtResult->text();
}
QString TVelprobeTest::Sent() {
  return Main().edtInput->text();
}
QString TVelprobeTest::Received() {
  return Main().edtOutput->text();
}
QString TVelprobeTest::Time() {
  return Main().edtTime->text();
}
QString TVelprobeTest::Operator() {
  return Main().edtOperator->text();
}

// Swapping empties FBoxes, so each box is handed out once. The answerer's list is not emptied;
// FLibraryBoxesTaken remembers how far it has been read. The library's boxes come after the
// program's own, whatever order they appeared in.
std::vector<TVelprobeTest::TBox> TVelprobeTest::TakeBoxes() {
  std::vector<TBox> boxes;
  boxes.swap(FBoxes);
  // LeaveBoxesOpen drops the answerer, and then only the recorded boxes are left to return.
  if (FAnswerer) {
    for (; FLibraryBoxesTaken < FAnswerer->Boxes.size(); ++FLibraryBoxesTaken) {
      const auto& b = FAnswerer->Boxes[FLibraryBoxesTaken];
      boxes.push_back({b.Caption, b.Text, -1});
    }
  }
  return boxes;
}

void TVelprobeTest::Screenshot(const std::string& Name) {
  // Pending events are delivered first, so that updates still queued show in the picture.
  QCoreApplication::processEvents();
  ut::SaveScreenshot(Main(), Name, "velprobe");
}

bool TVelprobeTest::PumpUntil(const std::function<bool()>& Done, int Ms) {
  return ut::PumpUntil(Done, Ms);
}

void TVelprobeTest::State(const std::function<void(DeviceState&)>& Change) {
  Device().Device().WithState(Change);
}

void TVelprobeTest::Reconnect() {
  untDriver::Driver().Disconnect();
}

// Any lock seen during the click counts, even if it is released before Click returns, hence the
// accumulating "locked || Locked". The previous handler is still called, and it is put back at the
// end because the temporary one refers to local variables of this call.
bool TVelprobeTest::ClickLocked(const QString& Button) {
  bool locked = false;
  auto main = PageNotifier().OnLock;
  PageNotifier().OnLock = [&](TPage* Sender, bool Locked) {
    locked = locked || Locked;
    if (main) main(Sender, Locked);
  };
  Click(Button);
  PageNotifier().OnLock = main;
  return locked;
}

std::string TVelprobeTest::StartDriverLog() {
  const std::string log = velkor::testing::MakeTempDir("driverlog") + "/driver.log";
  // The file is set before logging is turned on, so the first frame already goes to the fresh
  // file.
  Driver().Set_ComLogFile(log);
  Driver().Set_LogOn(VARIANT_TRUE);
  return log;
}

std::vector<std::string> TVelprobeTest::CommandsOf(uint16_t Code) {
  return Dev().Received(Code);
}

int TVelprobeTest::Count(uint16_t Code) {
  return static_cast<int>(CommandsOf(Code).size());
}

EmulatorDevice::Handler TVelprobeTest::Normal(uint16_t Code) {
  return Dev().OwnHandler(Code);
}

void TVelprobeTest::Refuse(uint16_t Code, uint8_t Error) {
  Dev().Refuse(Code, Error);
}

void TVelprobeTest::NoBoxes() {
  // TakeBoxes empties the record, so a later call reports only boxes shown after this one.
  for (const auto& b : TakeBoxes()) ADD_FAILURE() << b.Text.toStdString();
}

void ChooseFile(const char* Dialog, const std::string& Path) {
  ut::ChooseFile(Dialog, Path);
}

void AimAtServer(velkor::client::TVelkor& D, int TcpPort) {
  D.Set_ConnectionType(1);
  // With UseIPAddress off, the loopback address is given as the computer name.
  D.Set_UseIPAddress(VARIANT_FALSE);
  D.Set_ComputerName("127.0.0.1");
  D.Set_TCPPort(TcpPort);
  D.Set_ComNumber(kCom);
  D.Set_ProtocolType(1);
  D.Set_BaudRate(6);
  D.Set_Timeout(1000);
}

bool AcceptsOnLoopback(int Port, int TimeoutMs) {
  return velhosttest::TVelhostProcess::WaitTcp(Port, TimeoutMs);
}

// The constructor and destructor are defined here because the header only declares
// TVelhostProcess, and unique_ptr needs the complete type to delete it.
TSharingServer::TSharingServer() : FServer(std::make_unique<velhosttest::TVelhostProcess>()) {}
TSharingServer::~TSharingServer() = default;

void TSharingServer::Start() {
  // The loopback's IPv4 address only, on a port nobody holds.
  {
    // The address is written before the server starts, and the braces end the registry object's
    // life before that too.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kServerSettingsKey, true));
    reg.WriteString("ListenAddress", "127.0.0.1");
  }
  FPort = linktest::FreeTcpPort();
  FServer->Start({"-t" + std::to_string(FPort)});
  ASSERT_TRUE(AcceptsOnLoopback(FPort, 10000)) << "velhost did not start";
}

void TSharingServer::Stop() {
  // The test for a positive pid matters: kill with -1 would signal every process this user may
  // signal. Holder returns to -1 once the child has been waited for, so a second Stop cannot hit a
  // process that was given the same pid later.
  if (Holder > 0) {
    kill(Holder, SIGKILL);
    velkor::testing::WaitChild(Holder);
    Holder = -1;
  }
  // A server that was never started has no exit code to check.
  if (FServer->Pid() > 0) {
    EXPECT_EQ(FServer->Stop(), 0);
  }
}

TPumpedVelprobeTest::TPumpedVelprobeTest() = default;
TPumpedVelprobeTest::~TPumpedVelprobeTest() = default;

void TPumpedVelprobeTest::SetUp() {
  TVelprobeTest::SetUp();
  // A skip or a failed ASSERT in the base SetUp returns from that function only, so the state is
  // checked here before the pump is created.
  if (IsSkipped() || HasFatalFailure()) return;
  velkor::dispatch::SetMainThread();
  FPump = std::make_unique<velkor::ui::TMainThreadPump>();
}

// The base class closes the window and frees the driver while the queue is still pumped, so work
// they wait for can finish. Once the pump is gone, a last Pump() runs what is still queued, and
// only then does this thread stop being the main one.
void TPumpedVelprobeTest::TearDown() {
  TVelprobeTest::TearDown();
  FPump.reset();
  velkor::dispatch::Pump();
  velkor::dispatch::ClearMainThread();
}

}  // namespace velprobetest
