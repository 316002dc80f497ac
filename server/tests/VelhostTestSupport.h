#pragma once
// Helpers of the sharing server's tests: the Qt application the timers run
// on, the emulator on a pty mapped as a COM port, and automation objects of
// the server's class called by name through IDispatch.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/Guid.h"
#include "platform/com/LateBound.h"
#include "platform/ui/testing/UiTesting.h"
#include "server/ServerSettings.h"
#include "server/Velhost.h"
#include "server/tests/VelhostProcess.h"
#include "server/untDcom.h"

namespace velhosttest {

using linktest::Bytes;
using linktest::Hex;
using linktest::MapCom;

// Runs the event loop until Done holds or TimeoutMs pass; Done's last value.
inline bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

inline void PumpFor(int Ms) {
  PumpUntil([] { return false; }, Ms);
}

// COM Com on the emulator's pty, the one port mapped, and velhost's class
// registered for this user: a driver of type 2 creates it as the
// registration says, or reaches the one running.
inline void ServeComByVelhost(int Com, velkor::emu::Emulator& Emu) {
  linktest::ClearComMap();
  linktest::MapCom(Com, Emu.StartPty());
  ASSERT_EQ(TVelhostProcess::Run({"-RegServerPerUser"}), 0);
}

// A client's automation object, called by member name.
struct TClient {
  TClient() : Object(Make()) {}
  static ComPtr<IDispatch> Make() {
    RegisterVelhostClass();
    return CreateOleObject(GUIDToString(CLSID_Velhost));
  }
  int Call(const std::string& Name, std::vector<OleVariant> Args = {}) {
    return Object.Call(Name, std::move(Args)).AsInteger();
  }
  std::string Str(const std::string& Name) { return Object.Get(Name).AsString(); }
  int Int(const std::string& Name) { return Object.Get(Name).AsInteger(); }
  // SendData: the answer text and the out result code.
  std::string Send(const std::string& Text, int* Code = nullptr, int Timeout = 1000) {
    int32_t code = -1;
    std::string answer = Object
                             .Call("SendData", {OleVariant(static_cast<int32_t>(Timeout)),
                                                OleVariant(Text), OleVariant::ByRef(VT_I4, &code)})
                             .AsString();
    if (Code) *Code = code;
    return answer;
  }
  velkor::com::TLateBound Object;
};

}  // namespace velhosttest
