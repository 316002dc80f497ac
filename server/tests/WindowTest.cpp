// The main window offscreen: settings shown and applied, the port and client
// rows kept current by the lists' notices, the unlock button.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "platform/com/RemoteClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/testing/EnglishTexts.h"
#include "server/fmuMain.h"
#include "server/tests/VelhostTestSupport.h"

namespace {

using namespace velhosttest;
using velkor::ui::testing::SaveScreenshot;

// Builds TfmMain inside the test process and compares its controls with the global settings, the
// registry and the server's lists. Clients are either TClient objects made in this process or
// TThreadClient objects that connect through the window's listeners from a thread of their own.
// Changes reach the window through the event loop, so tests pump it until the expected state
// appears. The fixture resets the settings and the COM map before each test and answers message
// boxes through a hook, so no box waits for a user.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application has to exist before the pump and the windows that rely on it.
    velkor::ui::testing::TestApplication();
    velkor::dispatch::SetMainThread();
    pump = std::make_unique<velkor::ui::TMainThreadPump>();
    linktest::ClearComMap();
    MapCom(3, emu.StartPty());
    // The settings are a global of the process, so a previous test's values would carry over; the
    // stored copy is deleted for the same reason.
    ServerSettings = TServerSettings();
    TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
    // The text is recorded and the reply is read from answer at the moment of the box, so a test
    // can change its reply between two clicks.
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& r) {
      boxes.push_back(r.Text.toStdString());
      return answer;
    });
  }
  void TearDown() override {
    // The hook holds this fixture's address and must not outlive it.
    velkor::ui::SetMessageBoxHook(nullptr);
    pump.reset();
    velkor::dispatch::ClearMainThread();
  }
  // The client stays connected as long as the returned pointer lives; resetting it is how a test
  // makes the client leave.
  std::unique_ptr<TClient> Connect(int Pid, const std::string& App, const std::string& Comp) {
    auto c = std::make_unique<TClient>();
    c->Call("Connect", {OleVariant(Pid), OleVariant(App), OleVariant(Comp)});
    return c;
  }
  // A row that does not exist gives an empty list, so a polling condition may ask for it before it
  // appears.
  static QStringList Row(QTreeWidget* List, int Index) {
    QStringList out;
    auto* item = List->topLevelItem(Index);
    for (int i = 0; item && i < item->columnCount(); ++i) out << item->text(i);
    return out;
  }

  velkor::emu::Emulator emu{2};
  std::unique_ptr<velkor::ui::TMainThreadPump> pump;
  std::vector<std::string> boxes;
  // A question that a test did not prepare for is declined.
  int answer = velkor::ui::mrNo;
};

// The window fits a 1024 x 768 screen and stands in its middle.
TEST_F(WindowTest, TheWindowFitsASmallScreenAndIsCentred) {
  // The arguments are the command line, the headless flag and the local endpoint's path, left
  // empty except in the test that connects through it.
  TfmMain w({}, true, "");
  EXPECT_LE(w.frameGeometry().width(), 1024);
  EXPECT_LE(w.frameGeometry().height(), 768 - 40);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Within the platform's frame margin.
  EXPECT_LE((w.frameGeometry().center() - screen.center()).manhattanLength(), 8);
}

// In English every tab reads English and no text is cut by its control.
TEST_F(WindowTest, InEnglishEveryTabReadsEnglishAndWhole) {
  // The language holds for the whole process. It is set before the window is built and put back to
  // RU after the window is gone, because other tests compare Russian texts.
  SetProcessLanguage("EN", GetModulePath() + "locale");
  QStringList faults;
  {
    TfmMain w({}, true, "");
    w.ShowSettings();
    for (int i = 0; i < w.PageControl->count(); ++i) {
      w.PageControl->setCurrentIndex(i);
      faults << velkor::ui::testing::EnglishTextFaults(w);
    }
    // The context menu is not on a tab, so its texts are checked separately.
    for (QAction* a : w.PopupMenu->actions())
      if (velkor::ui::testing::HasCyrillic(a->text())) faults << a->text() + " is Cyrillic";
    w.hide();
  }
  SetProcessLanguage("RU", GetModulePath() + "locale");
  // Controls outside the tabs are looked at once per tab and would report the same fault several
  // times.
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

TEST_F(WindowTest, StoredSettingsShownAndAppliedBack) {
  TServerSettings stored;
  stored.AutoPortClose = true;
  stored.CloseTimeout = 12500;
  stored.TCPPort = 2100;
  // Stored before the window is built, since the constructor takes its settings from there.
  WriteServerSettings(stored);
  TfmMain w({}, true, "");
  EXPECT_FALSE(w.chbTCPEnabled->isChecked());
  EXPECT_FALSE(w.edtTCPPort->isEnabled()) << "the port follows the box";
  EXPECT_EQ(w.edtTCPPort->text(), "2100");
  EXPECT_EQ(w.edtTimeout->text(), "12") << "whole seconds, the fraction cut off";
  EXPECT_TRUE(w.chbAutoUnlock->isChecked());
  EXPECT_TRUE(w.chbAutoCancel->isEnabled());
  EXPECT_FALSE(w.btnApply->isEnabled()) << "the apply at start stored them";

  w.ShowSettings();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.btnApply->isEnabled()) << "the controls already held the settings";
  SaveScreenshot(w, "fmMain");
  w.chbAutoUnlock->setChecked(false);
  EXPECT_FALSE(w.chbAutoCancel->isEnabled());
  // The control counts seconds and the setting milliseconds, so 40 is stored as 40000.
  w.udTimeout->setValue(40);
  EXPECT_TRUE(w.btnApply->isEnabled());
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  EXPECT_FALSE(w.btnApply->isEnabled());
  // Read from the registry, which shows that Apply stored the values and did not just change them
  // in memory.
  TServerSettings back;
  ReadServerSettings(back);
  EXPECT_FALSE(back.AutoPortClose);
  EXPECT_EQ(back.CloseTimeout, 40000);

  // Cancel leaves the edits in the controls; the next showing reloads them.
  w.edtTCPPort->setText("17");
  QTest::mouseClick(w.btnCancel, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  w.ShowSettings();
  EXPECT_EQ(w.edtTCPPort->text(), "2100");
  // The button tells that the controls were touched, not that they differ from the settings: the
  // port reads 2100 again and the button is still enabled.
  EXPECT_TRUE(w.btnApply->isEnabled());

  // A port that is no number: the error, nothing changes.
  w.edtTCPPort->setText("12x");
  boxes.clear();
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  // Must be an ASSERT, as the next line indexes the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("12x"), std::string::npos);
  EXPECT_EQ(ServerSettings.TCPPort, 2100);
}

TEST_F(WindowTest, UnlockButtonFreesTheSelectedPort) {
  TfmMain w({}, true, "");
  auto c1 = Connect(4242, "app", "PC");
  auto c2 = Connect(7, "other", "PC2");
  EXPECT_EQ(c1->Call("LockPort", {OleVariant(3)}), 0);
  // OpenCheck puts COM 4 on the list without locking it, which gives a free row beside the locked
  // one.
  EXPECT_EQ(c2->Call("OpenCheck", {OleVariant(4), OleVariant(30)}), 0);
  w.ShowSettings();
  w.PageControl->setCurrentWidget(w.tsPorts);
  ASSERT_TRUE(PumpUntil([&] { return w.lvPorts->topLevelItemCount() == 2; }));
  // The columns are the port, its state, then the holder's computer, process number and
  // application; the last three are empty for a free port.
  EXPECT_EQ(Row(w.lvPorts, 0), QStringList({"COM 3", "занят", "PC", "4242", "app"}));
  EXPECT_EQ(Row(w.lvPorts, 1), QStringList({"COM 4", "свободен", "", "", ""}));
  w.lvPorts->setCurrentItem(w.lvPorts->topLevelItem(0));
  EXPECT_TRUE(w.btnUnlockPort->isEnabled());
  SaveScreenshot(w, "fmMain_ports");
  // A change of a port that is not selected does not move the button.
  w.lvPorts->setCurrentItem(w.lvPorts->topLevelItem(1));
  EXPECT_FALSE(w.btnUnlockPort->isEnabled());
  EXPECT_EQ(c2->Call("LockPort", {OleVariant(4)}), 0);
  // The client's call returns before the window has handled the notice, so the loop runs for 50
  // ms.
  PumpFor(50);
  EXPECT_TRUE(w.btnUnlockPort->isEnabled()) << "the selected port was locked";
  w.lvPorts->setCurrentItem(w.lvPorts->topLevelItem(0));
  QTest::mouseClick(w.btnUnlockPort, Qt::LeftButton);
  // The row changes through a notice too, so it is polled rather than read right after the click.
  ASSERT_TRUE(PumpUntil([&] { return Row(w.lvPorts, 0).value(1) == "свободен"; }));
  EXPECT_EQ(Row(w.lvPorts, 0), QStringList({"COM 3", "свободен", "", "", ""}));
  EXPECT_FALSE(w.btnUnlockPort->isEnabled());
  // The holder lost it: another client takes it.
  EXPECT_EQ(c2->Call("LockPort", {OleVariant(3)}), 0);
  c1.reset();
  ASSERT_TRUE(PumpUntil([&] { return w.lvPorts->topLevelItemCount() == 1; }));
}

TEST_F(WindowTest, ClientRowsKeepTheNumberTheyJoinedWith) {
  TfmMain w({}, true, "");
  w.ShowSettings();
  w.PageControl->setCurrentWidget(w.tsClients);
  auto a = Connect(1, "a", "PC");
  auto b = Connect(2, "b", "PC");
  ASSERT_TRUE(PumpUntil([&] { return w.lvClients->topLevelItemCount() == 2; }));
  a.reset();
  auto c = Connect(3, "c", "PC");
  // The row count cannot be used for this wait: it is 2 before a leaves and 2 again after c joins.
  // The application name in the second row tells the two states apart.
  ASSERT_TRUE(PumpUntil([&] { return Row(w.lvClients, 1).value(3) == "c"; }));
  EXPECT_EQ(Row(w.lvClients, 0), QStringList({"2", "PC", "2", "b"}));
  // b joined as number 2. After a left one client remained, so c also became number 2, and b was
  // not renumbered.
  EXPECT_EQ(Row(w.lvClients, 1), QStringList({"2", "PC", "3", "c"}));
  EXPECT_EQ(w.edtClientCount->text(), "2");
  SaveScreenshot(w, "fmMain_clients");
  w.ShowSettings();  // the rows are made again
  EXPECT_EQ(Row(w.lvClients, 1).value(0), "2");
}

}  // namespace

namespace {

// A client of the window's listeners on a thread of its own (its calls run
// on this thread's event loop, which the test pumps meanwhile).
class TThreadClient {
 public:
  explicit TThreadClient(velkor::com::TRemoteConnectOptions O) {
    // Started in the constructor's body, when the mutex, the condition and the flags declared
    // after FThread already exist. The constructor returns without waiting for the connection, so
    // tests wait for it themselves.
    FThread = std::thread([this, O] {
      // The object is created, called and released on this thread.
      ComPtr<IDispatch> object;
      velkor::com::RemoteCreateInstance(O, CLSID_Velhost, object.ReleaseAndGetAddressOf());
      FConnected = bool(object);
      std::unique_lock lock(FMutex);
      for (;;) {
        // The condition is checked before sleeping, so a task handed over while the thread was
        // still connecting is not missed.
        FWake.wait(lock, [this] { return FTask || FQuit; });
        if (FQuit) break;
        auto task = std::move(FTask);
        // A moved-from function may still count as set, which would wake the loop for a task
        // already taken.
        FTask = nullptr;
        // The task runs without the mutex, because Run() takes it on every turn of its pumping;
        // holding it would stop the event loop that the call needs.
        lock.unlock();
        try {
          if (object) task(*object.Get());
        } catch (const std::exception&) {
          // An exception leaving a thread function would end the process, so a failed call becomes
          // a flag that Run() reports.
          FFailed = true;
        }
        lock.lock();
        FDone = true;
      }
      lock.unlock();
      // Released before FGone is set, while Quit() is still pumping the loop that serves the
      // release.
      object.Reset();
      FGone = true;
    });
  }
  ~TThreadClient() { Quit(); }
  bool Connected() const { return FConnected; }
  // Runs Task on the client's thread, pumping the test's loop until it ran.
  bool Run(std::function<void(IDispatch&)> Task) {
    {
      // The flags are reset under the same lock that hands over the task, so the result of an
      // earlier task cannot be taken for this one.
      std::lock_guard lock(FMutex);
      FDone = false;
      FFailed = false;
      FTask = std::move(Task);
    }
    FWake.notify_all();
    PumpUntil([this] {
      std::lock_guard lock(FMutex);
      return FDone;
    });
    return !FFailed;
  }
  void Quit() {
    // A second call finds the thread already joined and does nothing, so the destructor may follow
    // an explicit Quit().
    if (!FThread.joinable()) return;
    {
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
    // Joining at once would block the event loop while the client's thread waits for its last call
    // to be served, so the loop is pumped until the thread is nearly done.
    PumpUntil([this] { return FGone.load(); });
    FThread.join();
  }

 private:
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FWake;
  // FTask, FDone and FQuit are touched only with FMutex held; the atomic flags below are read
  // without it.
  std::function<void(IDispatch&)> FTask;
  bool FDone = false;
  bool FQuit = false;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FFailed{false};
  std::atomic<bool> FGone{false};
};

velkor::com::TRemoteConnectOptions Tcp(int Port) {
  velkor::com::TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = Port;
  return o;
}

// Makes a real call rather than reading a flag: on a closed connection the call throws and the
// result is false.
bool Connected(TThreadClient& C) {
  return C.Run([](IDispatch& d) { velkor::com::TLateBound(&d).Get("FileVersion"); });
}

TEST_F(WindowTest, ADeclinedPortChangeKeepsTheOldSettings) {
  const int port = linktest::FreeTcpPort(), other = linktest::FreeTcpPort();
  TfmMain w({"-t" + std::to_string(port)}, true, "");
  ASSERT_TRUE(w.Server().Running());
  std::unique_ptr<TThreadClient> client;
  {
    // The client's connect runs while this loop pumps.
    std::thread t([&] { client = std::make_unique<TThreadClient>(Tcp(port)); });
    t.join();
  }
  ASSERT_TRUE(PumpUntil([&] { return w.Server().ConnectionCount() == 1; }));
  w.ShowSettings();
  w.edtTCPPort->setText(QString::number(other));
  answer = velkor::ui::mrNo;
  boxes.clear();
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "К серверу подключены клиенты и они будут отключены.\r\nВы уверены ?");
  SaveScreenshot(w, "fmMain_declined");
  // No must leave the old port in three places: the settings in memory, the listener and the
  // registry.
  EXPECT_EQ(ServerSettings.TCPPort, port);
  EXPECT_EQ(w.Server().BoundPort(), port);
  EXPECT_EQ(w.edtTCPPort->text(), QString::number(other)) << "the controls keep the entry";
  EXPECT_TRUE(Connected(*client));
  TServerSettings stored;
  ReadServerSettings(stored);
  EXPECT_EQ(stored.TCPPort, port);

  // The refused entry is still in the control, so the same click now asks again and gets Yes.
  answer = velkor::ui::mrYes;
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  EXPECT_EQ(w.Server().BoundPort(), other);
  EXPECT_EQ(ServerSettings.TCPPort, other);
  EXPECT_FALSE(Connected(*client)) << "Yes closed the connections";
  client.reset();
}

TEST_F(WindowTest, TurningTcpOffSucceedsWithAClientOnTheLocalEndpoint) {
  const int port = linktest::FreeTcpPort();
  // The path gives this window a local server beside the TCP one, each with its own connection
  // count.
  TfmMain w({"-t" + std::to_string(port)}, true, VelhostEndpointPath());
  velkor::com::TRemoteConnectOptions local;
  local.LocalEndpoint = VelhostEndpointPath();
  auto client = std::make_unique<TThreadClient>(local);
  ASSERT_TRUE(PumpUntil([&] { return w.LocalServer()->ConnectionCount() == 1; }));
  boxes.clear();
  w.chbTCPEnabled->setChecked(false);
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty()) << "the listener has no client of its own";
  EXPECT_FALSE(w.Server().Running());
  EXPECT_FALSE(ServerSettings.TCPEnabled);
  EXPECT_TRUE(Connected(*client));
  client.reset();
}

TEST_F(WindowTest, APortInUseAtStartFailsTheStart) {
  const int port = linktest::FreeTcpPort();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  listen(fd, 1);
  // The constructor itself throws, and TCP is left switched off in the global settings.
  EXPECT_ANY_THROW(TfmMain({"-t" + std::to_string(port)}, true, ""));
  EXPECT_FALSE(ServerSettings.TCPEnabled);
  close(fd);
}

TEST_F(WindowTest, AnIdleTcpClientIsCutAndItsLockFreed) {
  // The timeout is static and shared by later servers, so it is put back at the end.
  const int64_t saved = TTCPServer::IdleTimeoutMs();
  TTCPServer::SetIdleTimeoutMs(300);
  const int port = linktest::FreeTcpPort();
  TfmMain w({"-t" + std::to_string(port)}, true, "");
  auto client = std::make_unique<TThreadClient>(Tcp(port));
  ASSERT_TRUE(PumpUntil([&] { return client->Connected(); }));
  // After this call the client stays silent, so the 300 ms run out and the server cuts it.
  EXPECT_TRUE(client->Run(
      [](IDispatch& d) { velkor::com::TLateBound(&d).Call("LockPort", {OleVariant(3)}); }));
  // Looks directly into the port list of this process, without a client that would itself hold
  // something.
  TPrinterPortsLink link;
  ASSERT_NE(link.Ports().ItemByPortNumber(3), nullptr);
  EXPECT_TRUE(link.Ports().ItemByPortNumber(3)->Locked());
  EXPECT_TRUE(PumpUntil([&] { return link.Ports().ItemByPortNumber(3) == nullptr; }, 5000))
      << "the cut released the object, its lock and its port";
  TTCPServer::SetIdleTimeoutMs(saved);
  client.reset();
}

}  // namespace

namespace {

TEST_F(WindowTest, TrayMenuAndAboutBox) {
  TfmMain w({}, false, "");
  ASSERT_NE(w.TrayIcon(), nullptr);
  EXPECT_EQ(w.TrayIcon()->toolTip().toStdString(), kVelhostDescription);
  QStringList items;
  for (QAction* a : w.PopupMenu->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QStringList({"&Закрыть", "-", "&Свойства", "О программе..."}));
  EXPECT_EQ(w.PopupMenu->defaultAction(), w.miProperties);
  EXPECT_FALSE(w.isVisible()) << "hidden at start";
  w.miProperties->trigger();
  EXPECT_TRUE(w.isVisible());
  bool seen = false;
  // Registered before the trigger, because the box is modal and trigger() returns only once it
  // closes. The handler therefore has to accept the box.
  velkor::ui::testing::WhenModal("fmAboutKorvath", [&](QWidget& box) {
    seen = true;
    EXPECT_EQ(box.findChild<QPlainTextEdit*>("memVersion")->toPlainText().toStdString(),
              "Версия: " + VelhostVersionLine());
    SaveScreenshot(box, "fmMain_about");
    static_cast<QDialog&>(box).accept();
  });
  w.miAbout->trigger();
  // Without this check the test would pass even if the box never opened and its handler never ran.
  EXPECT_TRUE(seen);
  TfmMain headless({}, true, "");
  EXPECT_EQ(headless.TrayIcon(), nullptr);
}

}  // namespace
