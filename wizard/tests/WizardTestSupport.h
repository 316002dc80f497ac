#pragma once
// The wizard's window tests: the driver and the dialog library registered in
// the test's root, the emulator (protocol 1) on a pty mapped to a COM port
// and more ports as a test asks, the main window offscreen in this process
// with its controls found by name and driven as a user drives them, its
// message boxes recorded (with their default button) and answered.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "wizard/fmuMain.h"
#include "wizard/untController.h"
#include "wizard/untWizardPage.h"

class TfmReasonCodes;

namespace velkor::testing {
class TProgramLines;
}

namespace wizardtest {

using velkor::emu::DeviceState;
using velkor::emu::Emulator;
using velkor::emu::EmulatorDevice;

inline constexpr int kCom = 7;  // the emulator's port number

// The mr value of a message box's button.
int ResultOfButton(QMessageBox::StandardButton Button);

class TWizardTest : public ::testing::Test {
 protected:
  // Out of line: the members' types are complete only there.
  TWizardTest();
  ~TWizardTest() override;

  // Skips under the sanitizers; registers libvelkor.so and libvelkor-ui.so
  // in the test's VELKOR_ROOT; records the message boxes (answered by
  // Answer, by default with their default button, else OK or Yes); starts
  // the emulator (protocol 1) on a pty mapped to kCom; the main thread pumps
  // the process queue as the program's does.
  void SetUp() override;
  void TearDown() override;

  // As the program starts it: the main window (showing page 0) and the
  // reason-codes dialog.
  TfmMain& StartMain();
  // Closed as the user closes it, then destroyed (the driver freed).
  void CloseMain();
  TfmMain& Main();

  Emulator& Device() { return *FEmu; }
  EmulatorDevice& Dev() { return FEmu->Device(); }
  void State(const std::function<void(DeviceState&)>& Change);
  // Another emulator (protocol 1) on a pty mapped to Com.
  Emulator& AddDevice(int Com);
  // The bundled emulator program started with Args (its --pty added) and
  // mapped to kCom in place of the emulator in this process; stopped when
  // the test ends.
  void UseEmulatorProgram(const std::vector<std::string>& Args);
  // A port mapped to Com where nothing answers.
  void AddSilentPort(int Com);
  // The shared driver object on kCom: protocol 1, 115200, Timeout 500.
  void UseEmulator();

  // On the search page: waits for the first device found and picks it.
  void PickFoundDevice(int Ms = 30000);

  // The page shown, and the page of the list at Index.
  TWizardPage* Current();
  TWizardPage* PageAt(int Index);
  int Index() { return Main().PageIndex(); }
  QString Caption();  // of the page shown (pnlTop)

  // An objectName: the control shown (else the first found) in the window.
  template <class T = QWidget>
  T* Find(const QString& Name) {
    QWidget* w = FindWidget(Name);
    T* t = qobject_cast<T*>(w);
    EXPECT_NE(t, nullptr) << Name.toStdString();
    return t;
  }
  // A mouse click on a button or check box (it must be visible and enabled).
  void Click(const QString& Name);
  // Selects all and types as a user.
  void Type(const QString& Name, const QString& Text);
  // A key into the control that has the focus (or the window).
  void Key(Qt::Key K, QWidget* Into = nullptr);
  // Clicks row Row of a list; DoubleClick as the user does.
  void PickRow(const QString& List, int Row);
  void DoubleClickRow(const QString& List, int Row);
  QString Text(const QString& Name);
  bool Enabled(const QString& Name);
  bool Visible(const QString& Name);
  // The buttons of the window.
  void NextClick() { Click("btnNext"); }
  void PrevClick() { Click("btnPrev"); }
  void HomeClick() { Click("btnHome"); }

  // The boxes since the last call.
  std::vector<velkor::ui::TMessageRequest> TakeBoxes();
  // Each box shown since the last call fails the test.
  void NoBoxes();
  std::function<int(const velkor::ui::TMessageRequest&)> Answer;

  // The window -> <build>/screenshots/ui/<Name>.png ("wiz_<page>_<state>").
  void SaveScreenshot(const std::string& Name);
  bool PumpUntil(const std::function<bool()>& Done, int Ms = 10000);

  // The commands of that code the device has received, and their number.
  std::vector<std::string> CommandsOf(uint16_t Code);
  int Count(uint16_t Code);
  // The device's own handler for Code, kept the first time a test asks.
  EmulatorDevice::Handler Normal(uint16_t Code);
  // The device answers Code with this error byte (0: as it does again).
  void Refuse(uint16_t Code, uint8_t Error);

 private:
  QWidget* FindWidget(const QString& Name);

  std::unique_ptr<Emulator> FEmu;
  std::vector<std::unique_ptr<Emulator>> FMore;
  std::unique_ptr<TfmMain> FMain;
  std::unique_ptr<TfmReasonCodes> FReasonCodes;
  std::unique_ptr<velkor::ui::TMainThreadPump> FPump;
  std::unique_ptr<velkor::testing::TProgramLines> FProgram;
  std::vector<velkor::ui::TMessageRequest> FBoxes;
};

}  // namespace wizardtest
