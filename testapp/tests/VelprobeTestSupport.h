#pragma once
// The test bench's window tests: the driver and the dialog library registered
// in the test's root, the emulator on a pty mapped as COM5, the main window
// offscreen in this process, its controls found by name or dotted path and
// driven as a user drives them, its message boxes recorded and answered.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "testapp/fmuMain.h"
#include "testapp/fmuTabbedPage.h"

class QPlainTextEdit;
class QTabWidget;
namespace velhosttest {
class TVelhostProcess;
}
namespace velkor::client {
class TVelkor;
}
namespace velkor::ui {
class TMainThreadPump;
namespace testing {
class TBoxAnswerer;
}
}  // namespace velkor::ui

namespace velprobetest {

using velkor::emu::DeviceState;
using velkor::emu::Emulator;
using velkor::emu::EmulatorDevice;

inline constexpr int kCom = 5;  // the emulator's port number

// A memo's text, a line an entry.
std::vector<std::string> MemoLines(const QPlainTextEdit* Memo);
std::string Join(const std::vector<std::string>& Lines);
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> Parts);
bool Contains(const std::vector<std::string>& Lines, const std::string& Line);
// Bytes from their values.
std::string B(std::initializer_list<int> Bytes);

// The file dialog named Dialog, once the click brings it, takes Path typed
// as a user does.
void ChooseFile(const char* Dialog, const std::string& Path);

// The driver aimed at the sharing server on this computer's loopback by its
// TCP port, the server's port being the emulator's.
void AimAtServer(velkor::client::TVelkor& D, int TcpPort);
// True once something accepts on the loopback's Port within TimeoutMs.
bool AcceptsOnLoopback(int Port, int TimeoutMs);

// The sharing server (velhost) on a port of the loopback's IPv4 address
// nobody holds, and the test's own process that holds the emulator's port
// through it, when one was started.
class TSharingServer {
 public:
  TSharingServer();
  ~TSharingServer();  // velhost killed when it was not stopped
  // A fatal failure when velhost does not accept within 10 s.
  void Start();
  // The holder killed, velhost stopped: it must end with 0.
  void Stop();
  int Port() const { return FPort; }

  pid_t Holder = -1;

 private:
  int FPort = 0;
  std::unique_ptr<velhosttest::TVelhostProcess> FServer;
};

class TVelprobeTest : public ::testing::Test {
 protected:
  // TestApplication(); registers libvelkor.so and libvelkor-ui.so in the
  // test's VELKOR_ROOT; records Velprobe's message boxes (answers OK/Yes
  // unless a test sets Answer); starts the emulator (protocol 2, 115200) on a
  // pty mapped to COM5. Skips under SanitizerBuild().
  void SetUp() override;
  // CloseMain(), FreeDriver(), hook reset.
  void TearDown() override;
  // As the program starts it.
  TfmMain& StartMain(std::vector<std::string> Args = {});
  // Close + destroy (settings saved, driver freed).
  void CloseMain();
  // The driver at COM5, 115200 (code 6), protocol 2, Timeout 500.
  void UseEmulator();
  Emulator& Device();
  // 0-based; clicks the list entry, picks the tab.
  TPage& ShowTab(int Group, int Tab);
  // The group and tab of page class T.
  template <class T>
  T& ShowPage() {
    int group = -1;
    int tab = -1;
    FindPage([](QWidget* W) { return dynamic_cast<T*>(W) != nullptr; }, group, tab);
    EXPECT_GE(group, 0) << "no page of that class";
    return dynamic_cast<T&>(ShowTab(group, tab));
  }
  // A dotted path from "fmMain…" or an objectName (the first shown, else the
  // first found under the window).
  template <class T = QWidget>
  T* Find(const QString& PathOrName) {
    QWidget* w = FindWidget(PathOrName);
    T* t = qobject_cast<T*>(w);
    EXPECT_NE(t, nullptr) << PathOrName.toStdString();
    return t;
  }
  // A mouse click on a button or check box.
  void Click(const QString& PathOrName);
  // Selects all and types as a user.
  void Type(const QString& PathOrName, const QString& Text);
  void Pick(const QString& ComboPathOrName, const QString& EntryText);
  // Edit, label, memo, combo current text.
  QString Text(const QString& PathOrName);
  QString Result();
  QString Sent();
  QString Received();
  QString Time();
  QString Operator();

  struct TBox {
    QString Caption, Text;
    int Icon;
  };
  // Velprobe's boxes since the last call (and those of the dialog library,
  // with Icon -1).
  std::vector<TBox> TakeBoxes();
  int Answer = 0;  // 0: OK/Yes; else the mr value to answer
  // The window -> <build>/screenshots/velprobe/<Name>.png.
  void Screenshot(const std::string& Name);
  bool PumpUntil(const std::function<bool()>& Done, int Ms = 10000);

  TfmMain& Main();

  // The program started on the emulator, showing page class T.
  template <class T>
  T& Page() {
    StartMain();
    UseEmulator();
    return ShowPage<T>();
  }
  void State(const std::function<void(DeviceState&)>& Change);
  // The model changed: the driver reads its identity at the next connect.
  void Reconnect();
  // Clicks a listing's button; true when the page held the window lock
  // meanwhile.
  bool ClickLocked(const QString& Button);
  // The driver's frame log on, into a fresh file; returns its path.
  std::string StartDriverLog();

  // The commands of that code the device has received, and their number.
  std::vector<std::string> CommandsOf(uint16_t Code);
  int Count(uint16_t Code);
  // The device's own handler for Code, kept the first time a test asks, so a
  // replaced handler can still answer as the device does.
  EmulatorDevice::Handler Normal(uint16_t Code);
  EmulatorDevice& Dev() { return Device().Device(); }
  // The device refuses the command with this error byte (0: answers as it
  // does again).
  void Refuse(uint16_t Code, uint8_t Error);
  void Restore(uint16_t Code) { Refuse(Code, 0); }
  // Each box shown since the last call fails the test.
  void NoBoxes();

  // The real boxes stay open for the test to answer (their default button).
  void LeaveBoxesOpen() {
    velkor::ui::SetMessageBoxHook({});
    FAnswerer.reset();
  }

 private:
  QWidget* FindWidget(const QString& PathOrName);
  void FindPage(const std::function<bool(QWidget*)>& Match, int& Group, int& Tab);

  std::unique_ptr<Emulator> FEmu;
  std::string FPtyPath;
  std::unique_ptr<TfmMain> FMain;
  std::unique_ptr<velkor::ui::testing::TBoxAnswerer> FAnswerer;
  std::vector<TBox> FBoxes;
  size_t FLibraryBoxesTaken = 0;
};

// The main thread pumps the process queue, as in the program: for pages whose
// workers report through it.
class TPumpedVelprobeTest : public TVelprobeTest {
 protected:
  TPumpedVelprobeTest();
  ~TPumpedVelprobeTest() override;
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<velkor::ui::TMainThreadPump> FPump;
};

}  // namespace velprobetest
