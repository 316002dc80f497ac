/*
 * Runs a task body on a worker thread while another thread watches its progress, and builds a LAN
 * connection check on that. Execute starts the worker, RunTask enters the virtual DoExecute, and
 * TaskFinished reports the end; the body publishes text, counters and outcome through TTaskState.
 * Stopping is cooperative: Stop raises flags and waits, and the body leaves when it next checks
 * them. The LAN check takes address and port from the controller or the device tables, then tests
 * them with a connection of its own.
 */
#include "wizard/untWorkThread.h"

#include <fmt/printf.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/NotifyThread.h"
#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

uint32_t GetTickCount32() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string TThreadString::Value() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FValue;
}

void TThreadString::SetValue(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FLock);
  FValue = AValue;
}

std::string TThreadString::Exchange(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FLock);
  return std::exchange(FValue, AValue);
}

// Clears the last run's outcome and the stop flag; FText and FSuccessText keep their values.
void TTaskState::Start(int AItemCount) {
  FDataSize = 0;
  FDataSpeed = 0;
  FStartTime = Now();
  FCompleted = false;
  FSucceeded = false;
  FStopFlag = false;
  FTickCount = GetTickCount32();
  FIsRunning = true;
  FItemNumber = 0;
  FErrorCount = 0;
  FItemCount = AItemCount;
  FUserCancelled = false;
  FFailedInfo.SetValue("");
}

void TTaskState::Stop(const std::string& AText, bool ASucceeded) {
  // The text goes in before the flags, so a reader that sees FCompleted set finds the closing text
  // already there.
  SetText(AText);
  FStopFlag = true;
  FCompleted = true;
  FSucceeded = ASucceeded;
  FIsRunning = false;
  if (!ASucceeded) FFailedInfo.SetValue(AText);
}

void TTaskState::Success() {
  Stop(SuccessText(), true);
}

void TTaskState::Fail(const std::string& AErrorText) {
  Stop(GetRes("Ошибка"), false);
  // Stop has just stored the short text as the failure info too; the detailed one replaces it.
  FFailedInfo.SetValue(AErrorText);
}

void TTaskState::UserCancel() {
  Stop(GetRes("Операция отменена"), false);
  FUserCancelled = true;
  FFailedInfo.SetValue(GetRes("Операция отменена пользователем"));
}

void TTaskState::CheckStopFlag() const {
  // Stop also sets the flag at a normal end, so this raises after completion as well, until Start
  // or Reset clears it.
  if (FStopFlag) throw ETaskAbort(GetRes("Операция отменена"));
}

void TTaskState::UpdateDataSize(int ADataSize) {
  FDataSize += ADataSize;
  const uint32_t seconds = (GetTickCount32() - FTickCount) / 1000;
  // Whole seconds only: 50000 after 2500 ms gives 50000 / 2 = 25000, and during the first second
  // the speed stays as it was.
  if (seconds != 0) FDataSpeed = static_cast<int>(FDataSize / static_cast<int64_t>(seconds));
}

int TTaskState::Percents() const {
  const int count = FItemCount;
  if (count <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(FItemNumber) * 100 / count);
}

uint32_t TTaskState::TimeRemain() const {
  const int count = FItemCount;
  if (!FIsRunning || count <= 0) return 0;
  const int64_t x = static_cast<int64_t>(FItemNumber) * 100 / count;
  if (x <= 0) return 0;
  const int64_t elapsed = GetTickCount32() - FTickCount;
  // Scales the elapsed time by the whole percent done: 1 of 4 items after 3000 ms gives x = 25 and
  // 3000 * 100 / 25 - 3000 = 9000 ms left.
  return static_cast<uint32_t>(elapsed * 100 / x - elapsed);
}

TWorkThread::TWorkThread() : FState(std::make_unique<TTaskState>()) {}

TWorkThread::~TWorkThread() {
  // FState is declared after FThread and would be destroyed first; freeing the worker here keeps
  // the state alive while the body may still use it.
  FThread.reset();
}

void TWorkThread::Execute() {
  FThread.reset();
  FThread = std::make_unique<TNotifyThread>([this](TNotifyThread&) { RunTask(); });
  // Set before Start so that even a very short body reports its end.
  FThread->SetOnTerminate([this](TNotifyThread&) { TaskFinished(); });
  // Set here, not by the worker: a Stop right after Execute must see it.
  FStarted = true;
  FStopRequested = false;
  FThread->Start();
}

void TWorkThread::RunTask() {
  FStarted = true;
  DoExecute();
}

void TWorkThread::TaskFinished() {
  FStarted = false;
  if (FOnCompleted) FOnCompleted(*this);
}

void TWorkThread::Stop() {
  if (!FStarted) return;
  FStopRequested = true;
  FState->Stop(GetRes("Операция прервана"), false);
  Cancel();
  if (FThread) {
    FThread->Terminate();
    FThread->WaitFor();
  }
}

void TWorkThread::Cancel() {
  const std::string waiting = GetRes("Операция отменяется...");
  // In one step: a body's last text set meanwhile is the one kept.
  const std::string before = FState->ExchangeText(waiting);
  if (FThread) FThread->WaitFor();
  // A body that ended before the waiting text was set had its last word
  // first: the waiting text must not outlive the wait.
  if (FState->Text() == waiting && !FState->IsRunning()) FState->SetText(before);
}

bool WaitForDHCP(const std::function<int()>& Read, const std::function<void()>& CheckStop,
                 const std::function<uint32_t()>& Tick, const std::function<void(int)>& Sleep,
                 int& LastValue, uint32_t LimitMs) {
  // Across a wrap, a start of 4294967040 and a later tick of 256 still differ by 512 ms.
  const uint32_t start = Tick();
  for (;;) {
    LastValue = Read();
    CheckStop();
    if (LastValue == 10) return true;
    // The tick wraps every 49.7 days: the difference is taken modulo 2^32.
    const int64_t passed = std::llabs(static_cast<int64_t>(static_cast<int32_t>(Tick() - start)));
    if (passed > static_cast<int64_t>(LimitMs)) return false;
    Sleep(50);
  }
}

void TCheckLANWorkTask::Cancel() {
  // Comes first so that the cancelled text is the one the base call swaps out and can put back
  // after the wait.
  State().UserCancel();
  TWorkThread::Cancel();
}

void TCheckLANWorkTask::DoExecute() {
  bool comReady = false;
  try {
    OleCheck(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    comReady = true;
    CheckLAN();
    State().Stop(State().SuccessText(), true);
  } catch (const std::exception& E) {
    State().Stop(E.what(), false);
  } catch (...) {
    State().Stop(GetRes("Ошибка"), false);
  }
  // Balances only a successful CoInitializeEx; CheckLAN's device object is already gone by now, as
  // it must be before COM is closed on this thread.
  if (comReady) CoUninitialize();
}

void TCheckLANWorkTask::CheckLAN() {
  TTaskState& state = State();
  state.Start(2);
  // A stop asked before the worker got here would be lost with the flag
  // Start clears, and Stop would wait out the whole DHCP wait.
  auto checkStop = [&] {
    if (StopRequested()) throw ETaskAbort(GetRes("Операция отменена"));
    state.CheckStopFlag();
  };
  checkStop();
  std::string address;
  int port = 0;
  {
    // The shared object is the page's again once the task has ended.
    TDisconnectAtEnd disconnect;
    TController& c = Controller();
    if (c.IsRNDIS) {
      address = c.IP;
      port = c.TCPPort;
    } else {
      if (ReadTableInt(16, 1, 1) == 0) {
        state.SetText(GetRes("Ожидание получения IP адреса..."));
        int last = 0;
        if (!WaitForDHCP([] { return ReadTableInt(16, 1, 2); }, checkStop, GetTickCount32,
                         [](int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); },
                         last))
          throw std::runtime_error(GetRes("Не удается получить IP по DHCP ") +
                                   std::to_string(last));
      }
      // One of two steps: Percents reads 50 while the connection is tried.
      state.StepProgress(1);
      address = fmt::sprintf("%d.%d.%d.%d", ReadTableInt(16, 1, 3), ReadTableInt(16, 1, 4),
                             ReadTableInt(16, 1, 5), ReadTableInt(16, 1, 6));
      port = ReadTableInt(21, 1, 4);
    }
    state.SetText(GetRes("Подключение по сети... ") + address + ": " + std::to_string(port));
  }
  // An object of its own, made on this thread after COM is ready here.
  TVelkorDevice device;
  // Declared after device, so its destructor runs first and disconnects a live object, also when
  // an error is thrown below. The catch keeps an exception from leaving the destructor, which
  // would end the program.
  struct TDisconnectOwn {
    TVelkorDevice& D;
    ~TDisconnectOwn() {
      try {
        D.Disconnect();
      } catch (...) {
      }
    }
  } disconnectOwn{device};
  device.Set_ConnectionType(6);
  device.Set_ComputerName(address);
  device.Set_TCPPort(port);
  device.Set_TCPConnectionTimeout(10000);
  if (device.GetECRStatus() != 0)
    throw std::runtime_error(
        fmt::sprintf(GetRes("Ошибка подключения к : %s:%d, %s \r\nПроверьте настройки сети"),
                     address, port, device.Get_ResultCodeDescription()));
  state.StepProgress(1);
  // Must precede Success, which takes this text as the closing one.
  state.SetSuccessText(
      fmt::sprintf(GetRes("Связь успешно установлена: %s:%d\r\nНажмите \"Далее\""), address, port));
  state.Success();
}
