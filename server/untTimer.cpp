#include "server/untTimer.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace {
std::atomic<int32_t> NextTimerID{0};
}

TTimers& Timers() {
  // Never freed: timers may outlive any static owner of theirs.
  static TTimers* timers = new TTimers();
  return *timers;
}

TTimers::TTimers() : FWindow(new QObject()) {
  if (auto* app = QCoreApplication::instance()) FWindow->moveToThread(app->thread());
}

TTimers::~TTimers() {
  delete FWindow;
}

int TTimers::Count() {
  std::lock_guard lock(FCS);
  return static_cast<int>(FList.size());
}

TTimer* TTimers::ItemByID(int32_t ID) {
  std::lock_guard lock(FCS);
  for (auto* t : FList)
    if (t->FID == ID) return t;
  return nullptr;
}

TTimer* TTimers::ItemByTimerID(int32_t TimerID) {
  std::lock_guard lock(FCS);
  for (auto* t : FList)
    if (t->FTimerID == TimerID) return t;
  return nullptr;
}

void TTimers::Add(TTimer* Timer) {
  std::lock_guard lock(FCS);
  FList.push_back(Timer);
}

void TTimers::Remove(TTimer* Timer) {
  std::lock_guard lock(FCS);
  FList.erase(std::remove(FList.begin(), FList.end(), Timer), FList.end());
}

void TTimers::Post(bool Start, int32_t ID) {
  // A queued call is never refused, so nothing is repeated.
  QMetaObject::invokeMethod(
      FWindow, [this, Start, ID] { Start ? StartTimerByID(ID) : StopTimerByID(ID); },
      Qt::QueuedConnection);
}

void TTimers::StartTimerByID(int32_t ID) {
  std::lock_guard lock(FCS);
  TTimer* timer = ItemByID(ID);
  if (!timer) return;
  uint32_t interval;
  {
    std::lock_guard l(timer->FLock);
    interval = timer->FInterval;
  }
  auto* running = FWindow->findChild<QTimer*>(QString::number(ID), Qt::FindDirectChildrenOnly);
  if (!running) {
    running = new QTimer(FWindow);
    running->setObjectName(QString::number(ID));
    running->setTimerType(Qt::PreciseTimer);
    QObject::connect(running, &QTimer::timeout, FWindow, [this, ID] { TimerCallback(ID); });
  }
  // Starting a running timer again makes it count from now.
  running->start(static_cast<int>(std::min<uint32_t>(interval, INT32_MAX)));
  timer->FTimerID = ID;
}

void TTimers::StopTimerByID(int32_t ID) {
  std::lock_guard lock(FCS);
  if (auto* running =
          FWindow->findChild<QTimer*>(QString::number(ID), Qt::FindDirectChildrenOnly)) {
    running->stop();
    delete running;
  }
  if (TTimer* timer = ItemByID(ID)) timer->FTimerID = 0;
}

void TTimers::TimerCallback(int32_t TimerID) {
  TTimer* timer = ItemByTimerID(TimerID);
  // Timers are made and freed on this thread, so one found here lives
  // through its handler's call.
  if (timer) timer->FireTimer();
}

TTimer::TTimer() : FID(++NextTimerID) {
  Timers().Add(this);
}

TTimer::~TTimer() {
  Timers().Remove(this);
  {
    std::lock_guard l(FLock);
    FEnabled = false;
  }
  UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
  {
    std::lock_guard l(FLock);
    if (FEnabled == Value) return;
    FEnabled = Value;
  }
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t Value) {
  {
    std::lock_guard l(FLock);
    if (FInterval == Value) return;
    FInterval = Value;
  }
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  {
    std::lock_guard l(FLock);
    FOnTimer = std::move(Value);
  }
  UpdateTimer();
}

void TTimer::FireTimer() {
  TNotifyEvent handler;
  {
    std::lock_guard l(FLock);
    handler = FOnTimer;
  }
  if (handler) handler(this);
}

void TTimer::UpdateTimer() {
  bool start;
  {
    std::lock_guard l(FLock);
    start = FInterval != 0 && FEnabled && FOnTimer;
  }
  // A stop goes out also while a start is still on its way (the timer is not
  // running yet), so a quick on-off pair never leaves it running.
  Timers().Post(start, FID);
}
