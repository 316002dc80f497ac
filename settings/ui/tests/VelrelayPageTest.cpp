// The proxy service's page on real widgets against a stand-in Velrelay run
// as a service: what it reads from the service's file, what "Применить
// изменения" writes and restarts, the service's state and its refusals.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/service/Service.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ServerParams.h"
#include "settings/ui/fmuVelrelayParams.h"

namespace velrelaypagetest {

using velkor::testing::ReadWholeFile;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TypeText;
using velkor::ui::testing::WhenModal;
using Clock = std::chrono::steady_clock;

// An upper limit, not a pause: the waits that take it end as soon as their condition is met, so
// only a failing run spends it all.
constexpr int kWaitMs = 20000;

void WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream(Path, std::ios::binary) << Data;
}

// A loopback socket on a port the system chose; listening when asked.
struct TSocket {
  // Port 0 in the zeroed address lets the system pick a free port, and getsockname reads back
  // which one it was. Without listen the port is held, yet connections to it are refused.
  explicit TSocket(bool Listen = false) {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &size);
    Port = ntohs(a.sin_port);
    if (Listen) listen(Fd, 1);
  }
  // The destructor closes Fd, so a copy would close the same descriptor twice; keep instances as
  // locals or temporaries.
  ~TSocket() { close(Fd); }
  int Fd;
  int Port;
};

int FreePort() {
  // The temporary lives until the end of the return expression: Port is read while the socket is
  // open, and the port is free again once the caller has the number.
  return TSocket().Port;
}

// The line the service greets a connection with; empty when nobody listens.
std::string Greeting(int Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  std::string line;
  // A refused connection skips the loop and leaves the line empty. Otherwise bytes are taken one
  // at a time up to the newline, which is not kept; the time limit applies to each byte, and a
  // closed connection ends the loop too.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, kWaitMs) == 1 && recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  }
  close(fd);
  return line;
}

std::string Greets(int Port) {
  return "Velrelay " + std::to_string(Port);
}

void StandIn(const char* Verb) {
  velkor::process::TRunOptions options;
  options.TimeoutMs = kWaitMs;
  const auto r = velkor::process::Run({VELRELAY_STANDIN, Verb}, options);
  ASSERT_TRUE(r.Started && r.ExitCode == 0) << Verb << ": " << r.Output << r.Error;
}

template <class T>
T* Control(QWidget& Page, const char* Name) {
  // EXPECT_ and not ASSERT_, because ASSERT_ cannot be used in a function that returns a value. A
  // missing control is reported by its name and still comes back as null.
  T* control = Page.findChild<T*>(Name);
  EXPECT_NE(control, nullptr) << Name;
  return control;
}

// The page's controls, found by their names.
struct TControls {
  explicit TControls(QWidget& Page)
      : edtPort(Control<QLineEdit>(Page, "edtPort")),
        chkLog(Control<QCheckBox>(Page, "chkLog")),
        chkLogEx(Control<QCheckBox>(Page, "chkLogEx")),
        edtLogFileName(Control<QLineEdit>(Page, "edtLogFileName")),
        btnOpen(Control<QPushButton>(Page, "btnOpen")),
        mem1(Control<QPlainTextEdit>(Page, "mem1")),
        btnStartService(Control<QPushButton>(Page, "btnStartService")),
        btnStopService(Control<QPushButton>(Page, "btnStopService")),
        btnRestart(Control<QPushButton>(Page, "btnRestart")),
        edtIP(Control<QLineEdit>(Page, "edtIP")) {}
  // Borrowed pointers: the widgets belong to the page, so a TControls must not be used after its
  // page is gone.
  QLineEdit* edtPort;
  QCheckBox* chkLog;
  QCheckBox* chkLogEx;
  QLineEdit* edtLogFileName;
  QPushButton* btnOpen;
  QPlainTextEdit* mem1;
  QPushButton* btnStartService;
  QPushButton* btnStopService;
  QPushButton* btnRestart;
  QLineEdit* edtIP;
};

// Gives each test a page under its own TParamPages and records message boxes instead of showing
// them. A test prepares the file and the service first, calls NewPage, then drives the controls
// and compares Boxes, the memo, the file and the port. TearDown removes the service but no files.
class VelrelayPage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // Answering mrOk at once lets a click that raises a box return to the test; a real modal box
    // would block it.
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& R) {
      Boxes.push_back(R.Text.toStdString());
      Captions.push_back(R.Caption.toStdString());
      return velkor::ui::mrOk;
    });
    // The page never asks its host's driver for anything.
    Pages = std::make_unique<TParamPages>(nullptr);
  }
  // Runs after a failed ASSERT_ as well, so a service left running is stopped before it is
  // removed. The hook is replaced because its lambda holds this, which is destroyed soon after.
  void TearDown() override {
    Pages.reset();
    velkor::ui::SetMessageBoxHook({});
    if (velkor::service::QueryState(kVelrelayServiceName) != velkor::service::kStopped)
      velkor::service::Stop(kVelrelayServiceName);
    velkor::service::Uninstall(kVelrelayServiceName);
  }

  // Boxes and Captions are emptied after show, so a test counts only what its own actions raise.
  TfmVelrelayParams& NewPage() {
    auto* page = new TfmVelrelayParams();
    page->SetOwner(Pages.get());
    page->show();
    Boxes.clear();
    Captions.clear();
    return *page;
  }
  static QString Memo(const TControls& Page) { return Page.mem1->toPlainText(); }
  // The memo and the buttons follow the service through the page's timer.
  static bool Shows(const TControls& Page, const char* Text) {
    // qWaitFor keeps the event loop turning, which the page's timer needs; a plain sleep would
    // never let the memo change. The whole text must match, line break included.
    return QTest::qWaitFor([&] { return Memo(Page) == QString::fromUtf8(Text); }, kWaitMs);
  }
  // An empty Text just leaves the field cleared, which the refusal case below relies on.
  static void SetPort(const TControls& Page, const std::string& Text) {
    Page.edtPort->clear();
    TypeText(Page.edtPort, QString::fromStdString(Text));
  }

  std::unique_ptr<TParamPages> Pages;
  // Boxes and Captions are filled in step, but the tests empty Captions only before the case that
  // compares it.
  std::vector<std::string> Boxes;
  std::vector<std::string> Captions;
};

// One long scenario in which every stage starts from the file and the service state the previous
// one left. The service moves from port a to b, fails on a taken port, starts there once it is
// free, then moves to c, where it must survive the refused saves.
TEST_F(VelrelayPage, WritesItsSectionAndRestartsTheService) {
  const std::string file = VelrelaySettingsFileName();
  const std::string folder = file.substr(0, file.rfind('/'));
  std::filesystem::create_directories(folder);
  const int a = FreePort(), b = FreePort();
  // The page does not own this section, so its saves must carry it over unchanged. LogEx and
  // LogFile are left out of [settings] on purpose: the page has to show its defaults for them.
  const std::string own = "[service]\r\nStopDelayMs=3000\r\n";
  WriteFile(file, own + "\r\n[settings]\r\nServerPort=" + std::to_string(a) + "\r\nLog=1\r\n");
  StandIn("--install");

  TfmVelrelayParams& page = NewPage();
  const TControls ui(page);
  EXPECT_EQ(page.objectName(), "fmVelrelayParams");
  EXPECT_EQ(page.windowTitle(), "Velrelay");
  EXPECT_EQ(ui.edtPort->text().toInt(), a);
  EXPECT_TRUE(ui.chkLog->isChecked());
  EXPECT_FALSE(ui.chkLogEx->isChecked());
  EXPECT_EQ(ui.edtLogFileName->text(), "Log.txt");
  EXPECT_FALSE(ui.edtIP->isVisible());
  ASSERT_TRUE(Shows(ui, "Служба установлена\nСлужба остановлена"));
  EXPECT_TRUE(ui.btnStartService->isEnabled());
  EXPECT_FALSE(ui.btnStopService->isEnabled());
  QTest::mouseClick(ui.btnStartService, Qt::LeftButton);
  ASSERT_TRUE(Shows(ui, "Служба установлена\nСлужба запущена"));
  EXPECT_FALSE(ui.btnStartService->isEnabled());
  EXPECT_TRUE(ui.btnStopService->isEnabled());
  // Connecting proves that the service really listens; the memo alone shows only the reported
  // state.
  EXPECT_EQ(Greeting(a), Greets(a));
  SaveScreenshot(page, "fmParams_17");

  // The dialog's OK and defaults leave the file alone.
  SetPort(ui, std::to_string(b));
  Pages->UpdateObject();
  page.SetDefaults();
  EXPECT_EQ(ui.edtPort->text().toInt(), b);
  // LogEx is a key the file gains only when the page saves, so its absence shows that nothing was
  // written.
  EXPECT_EQ(ReadWholeFile(file).find("LogEx"), std::string::npos);

  // A service slow to stop is started once it has stopped, not after the
  // whole wait.
  const auto clicked = Clock::now();
  QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
  const auto took = Clock::now() - clicked;
  EXPECT_EQ(Boxes, std::vector<std::string>{"Изменения применены."});
  EXPECT_GE(took, std::chrono::milliseconds(3000));
  EXPECT_LT(took, std::chrono::milliseconds(9000));
  // Existing keys keep their places and the missing ones are appended: ServerPort changes from a
  // to b, Log stays, LogEx and LogFile follow.
  EXPECT_EQ(ReadWholeFile(file), own + "\r\n[settings]\r\nServerPort=" + std::to_string(b) +
                                     "\r\nLog=1\r\nLogEx=0\r\nLogFile=Log.txt\r\n");
  EXPECT_EQ(Greeting(b), Greets(b));
  EXPECT_NE(Greeting(a), Greets(a));
  EXPECT_TRUE(ui.btnRestart->isEnabled());

  // A start that does not come up (its port is taken) is no success.
  WriteFile(file, ReadWholeFile(file).replace(own.find("3000"), 4, "0"));
  const std::string quick = ReadWholeFile(file).substr(0, ReadWholeFile(file).find("\r\n\r\n"));
  int takenPort = 0;
  {
    // Holds the port to the end of the block, so the service's bind fails and its start is
    // refused. The number is copied out because it is needed after the socket closes.
    TSocket taken(true);
    takenPort = taken.Port;
    SetPort(ui, std::to_string(taken.Port));
    Boxes.clear();
    Captions.clear();
    QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Служба Velrelay не запущена"});
    EXPECT_EQ(Captions, std::vector<std::string>{"Ostvel"});
    // The save comes before the restart, so the new port stays in the file although the start
    // failed.
    EXPECT_NE(ReadWholeFile(file).find("ServerPort=" + std::to_string(taken.Port) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(Shows(ui, "Служба установлена\nСлужба остановлена"));
    EXPECT_TRUE(ui.btnRestart->isEnabled());
    EXPECT_NE(Greeting(b), Greets(b));
  }

  // Started again by hand, on the port now free; a restart moves it on.
  QTest::mouseClick(ui.btnStartService, Qt::LeftButton);
  // The start button saves nothing: the service takes the port the failed restart had already
  // written.
  EXPECT_EQ(Greeting(takenPort), Greets(takenPort));
  const int c = FreePort();
  SetPort(ui, std::to_string(c));
  Boxes.clear();
  QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
  // ASSERT_ from here, since the refusals below make sense only with a service running on c.
  ASSERT_EQ(Boxes, std::vector<std::string>{"Изменения применены."});
  ASSERT_EQ(Greeting(c), Greets(c));
  const std::string saved = ReadWholeFile(file);
  EXPECT_EQ(saved.substr(0, quick.size()), quick);

  // What cannot be saved is shown, and the running service is left alone.
  SetPort(ui, "");
  Boxes.clear();
  QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
  EXPECT_EQ(Boxes, std::vector<std::string>{"'' is not a valid integer value"});
  EXPECT_EQ(ReadWholeFile(file), saved);
  // A number that is no TCP port is refused too, before the file is touched.
  for (const char* port : {"0", "65536", "99999"}) {
    SetPort(ui, port);
    Boxes.clear();
    QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
    EXPECT_EQ(Boxes, std::vector<std::string>{std::string("Неверное значение ") + port +
                                              ". Допустимые значения: 1..65535"});
    EXPECT_EQ(ReadWholeFile(file), saved) << port;
  }
  std::filesystem::remove_all(folder);
  // A valid port, so that the missing folder and not the number check is what makes the save fail.
  SetPort(ui, std::to_string(FreePort()));
  Boxes.clear();
  QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
  ASSERT_EQ(Boxes.size(), 1u);
  // rfind with position 0 is a prefix test; the rest of the message is left unchecked.
  EXPECT_EQ(Boxes[0].rfind("Cannot create file \"" + file + "\"", 0), 0u) << Boxes[0];
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(ui.btnRestart->isEnabled());
  EXPECT_EQ(Greeting(c), Greets(c));

  QTest::mouseClick(ui.btnStopService, Qt::LeftButton);
  EXPECT_TRUE(Shows(ui, "Служба установлена\nСлужба остановлена"));
  EXPECT_NE(Greeting(c), Greets(c));
  // Removed behind the open page's back: its timer has to notice.
  StandIn("--uninstall");
  EXPECT_TRUE(Shows(ui, "Служба не установлена\n"));
  EXPECT_FALSE(ui.btnStartService->isEnabled());
  EXPECT_FALSE(ui.btnStopService->isEnabled());
}

// The common folder's file of another user: the page shows the built-in
// values, not what that user wrote for root to save.
TEST_F(VelrelayPage, AFileAnotherUserCouldHaveWrittenIsNotShown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the file is given to uid 65534";
  const std::string file = VelrelaySettingsFileName();
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  // Each value checked below differs from its default, so one that leaked through would show.
  WriteFile(file, "[settings]\r\nServerPort=4444\r\nLog=1\r\nLogFile=/etc/made.txt\r\n");
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  TfmVelrelayParams& page = NewPage();
  const TControls ui(page);
  EXPECT_EQ(ui.edtPort->text(), "1080");
  EXPECT_FALSE(ui.chkLog->isChecked());
  EXPECT_EQ(ui.edtLogFileName->text(), "Log.txt");
  // TearDown deletes no files, and WithoutTheServiceOrItsFile expects none here.
  std::filesystem::remove(file);
}

TEST_F(VelrelayPage, WithoutTheServiceOrItsFile) {
  TfmVelrelayParams& page = NewPage();
  const TControls ui(page);
  EXPECT_EQ(ui.edtPort->text(), "1080");
  EXPECT_FALSE(ui.chkLog->isChecked());
  EXPECT_FALSE(ui.chkLogEx->isChecked());
  EXPECT_EQ(ui.edtLogFileName->text(), "Log.txt");
  // Read without waiting: the memo must be right as soon as the page is shown, not from a later
  // tick.
  EXPECT_EQ(Memo(ui), "Служба не установлена\n");
  EXPECT_FALSE(ui.btnStartService->isEnabled());
  EXPECT_FALSE(ui.btnStopService->isEnabled());
  EXPECT_TRUE(ui.btnRestart->isEnabled());

  // States 5 to 7 (continue and pause pending, paused) leave both buttons.
  for (const bool before : {false, true}) {
    for (int state = 1; state <= 7; ++state) {
      SCOPED_TRACE(state);
      // The buttons start out opposite to each other, in both arrangements, to tell "left alone"
      // from "set". With before false, state 6 must keep start off and stop on; with before true,
      // state 4 must swap them.
      ui.btnStartService->setEnabled(before);
      ui.btnStopService->setEnabled(!before);
      page.UpdateServiceButtons(state);
      EXPECT_EQ(ui.btnStartService->isEnabled(), state <= 3 || (state > 4 && before));
      EXPECT_EQ(ui.btnStopService->isEnabled(), state == 4 || (state > 4 && !before));
    }
  }

  // The log file is chosen in a save dialog; a name without an extension
  // gets ".txt".
  const std::string dir = velkor::testing::MakeTempDir("log");
  // Registered before the click, because the click does not return until the dialog closes.
  WhenModal("SaveDialog", [&](QWidget& w) {
    auto& dialog = static_cast<QFileDialog&>(w);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.nameFilters().value(0), "*.txt (*.txt)");
    dialog.setDirectory(QString::fromStdString(dir));
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("relay");
    // QFileDialog makes accept protected while QDialog has it public; the call is virtual, so the
    // file dialog's own version still runs.
    static_cast<QDialog&>(dialog).accept();
  });
  QTest::mouseClick(ui.btnOpen, Qt::LeftButton);
  EXPECT_EQ(ui.edtLogFileName->text().toStdString(), dir + "/relay.txt");

  // Saved without the service: the file is written, the start is refused.
  const std::string file = VelrelaySettingsFileName();
  // The page does not create the folder itself, as the failed save in the first test shows.
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  ui.chkLogEx->setChecked(true);
  QTest::mouseClick(ui.btnRestart, Qt::LeftButton);
  EXPECT_EQ(Boxes, std::vector<std::string>{"Служба Velrelay не запущена"});
  EXPECT_EQ(ReadWholeFile(file), "[settings]\r\nServerPort=1080\r\nLog=0\r\nLogEx=1\r\nLogFile=" +
                                     dir + "/relay.txt\r\n");
}

}  // namespace velrelaypagetest
