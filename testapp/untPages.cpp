/*
 * Keeps pages in their list, switches their buttons off around driver calls, and supports long
 * work on a worker thread or in loops that keep the window responsive. A page joins and leaves a
 * TPages through SetOwner, also when it is destroyed. A worker run goes from StartWorker to
 * RunWorker on the new thread and then to the end step on the main thread; EndWorker covers a page
 * destroyed before that step came. The window lock is one count for the whole process.
 */
#include "testapp/untPages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "foundation/NotifyThread.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ClickGuard.h"
#include "platform/ui/Forms.h"

TPage::TPage(QWidget* Parent) : TBaseForm(Parent, Qt::Widget) {}

TPage::~TPage() {
  // The TPages destructor deletes the first page until the list is empty, so a page that stayed
  // listed here would be deleted again.
  SetOwner(nullptr);
}

void TPage::SetOwner(TPages* AOwner) {
  // Leaving comes before joining, so a page given its present owner again moves to the end of the
  // list instead of standing in it twice.
  if (FOwner != nullptr && FOwner->FList) {
    auto& list = *FOwner->FList;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) FOwner->FList.reset();
  }
  FOwner = AOwner;
  if (AOwner == nullptr) return;
  if (!AOwner->FList) AOwner->FList = std::make_unique<std::vector<TPage*>>();
  AOwner->FList->push_back(this);
}

int TPage::Index() const {
  if (FOwner == nullptr || !FOwner->FList) return -1;
  const auto& list = *FOwner->FList;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TPage::Check(int ResultCode) {
  if (ResultCode != 0) throw velkor::ui::EAbort();
}

void TPage::CorrectEdits(std::initializer_list<QLineEdit*> AEdits) {
  for (QLineEdit* e : AEdits)
    if (e != nullptr && e->text().isEmpty()) e->setText("0");
}

namespace {

bool IsButton(QWidget* W) {
  return qobject_cast<QPushButton*>(W) != nullptr || qobject_cast<QToolButton*>(W) != nullptr;
}

// Children first, then the control itself.
void WalkButtons(QWidget* W, bool Value, QPointer<QAbstractButton>& Remembered) {
  for (QObject* child : W->children())
    if (auto* cw = qobject_cast<QWidget*>(child)) WalkButtons(cw, Value, Remembered);
  if (!IsButton(W)) return;
  auto* b = static_cast<QAbstractButton*>(W);
  if (!Value) {
    // The focus is noted before the button goes off, since disabling a widget takes its focus
    // away.
    if (b->hasFocus()) Remembered = b;
    b->setEnabled(false);
    return;
  }
  b->setEnabled(true);
  // Only an enabled widget can take the focus, so this follows setEnabled. Remembered is a
  // QPointer and turns null if its button was deleted meanwhile.
  if (b == Remembered && b->isVisible() && b->focusPolicy() != Qt::NoFocus) b->setFocus();
}

}  // namespace

void TPage::EnableButtons(bool Value) {
  // Every button, whatever its state: a page that keeps one off outside a
  // call disables it again afterwards. They go off before the info panel
  // repaints, and come back only once what was clicked meanwhile is dropped.
  if (!Value) WalkButtons(this, false, FButton);
  if (PageNotifier().OnChange) PageNotifier().OnChange(this, Value ? ctStop : ctStart);
  if (!Value) return;
  velkor::ui::SettleInput(this);
  WalkButtons(this, true, FButton);
}

TPages::~TPages() {
  while (Count() > 0) delete Items(0);  // each page leaves the list itself
}

TPageNotifier& PageNotifier() {
  static TPageNotifier* notifier = new TPageNotifier;  // for the life of the process
  return *notifier;
}

namespace {

// OnLock hears only the outermost pair: with page A locking, B locking, A unlocking and B
// unlocking, the count runs 1, 2, 1, 0 and the calls are true for A and false for B.
int gLockCount = 0;

}  // namespace

void LockWindow(TPage& Page) {
  if (gLockCount++ == 0 && PageNotifier().OnLock) PageNotifier().OnLock(&Page, true);
}

void UnlockWindow(TPage& Page) {
  // A surplus unlock is ignored; a count of -1 would make the next LockWindow pass in silence.
  if (gLockCount == 0) return;
  if (--gLockCount == 0 && PageNotifier().OnLock) PageNotifier().OnLock(&Page, false);
}

void RunThenEnd(const std::function<void()>& Body, const std::function<void()>& End) {
  try {
    Body();
  } catch (...) {
    try {
      End();
    } catch (...) {
      // the error that ended Body is the one shown
    }
    throw;
  }
  // Outside the try, so an error of End itself reaches the caller and End is not run a second
  // time.
  End();
}

void StartWorker(TPage& Page, std::unique_ptr<TNotifyThread>& Thread, bool& Running,
                 std::function<void()> Work) {
  // The old thread goes first, so that its end step cannot disturb the state set for the new run.
  // Running and the lock are set before Start because even a very short Work may reach its end
  // step at once. Undoing both is left to the page's end step.
  Thread.reset();
  Running = true;
  LockWindow(Page);
  Thread = std::make_unique<TNotifyThread>([Work = std::move(Work)](TNotifyThread&) { Work(); });
  Thread->Start();
}

void RunWorker(QObject* Page, const std::function<void()>& Work, std::function<void()> EndStep,
               const bool& Destroying) {
  std::exception_ptr error;
  try {
    Work();
  } catch (...) {
    error = std::current_exception();
  }
  // EndStep and error are held by value because the queued task may run after this function has
  // returned. Destroying is held by address, so its value at the time of the end step counts, and
  // the flag must live until then.
  velkor::dispatch::Task end = [EndStep = std::move(EndStep), error, destroying = &Destroying] {
    velkor::ui::RunHandler([EndStep, error, destroying] {
      // The end step comes before the rethrow, so the page is back in order when the error is
      // reported.
      EndStep();
      if (error && !*destroying) std::rethrow_exception(error);
    });
  };
  try {
    velkor::dispatch::Send(end);
  } catch (const std::logic_error&) {
    // Nobody pumps the main-thread queue: Qt's loop runs it (or the
    // destructor, when the page goes first).
    QMetaObject::invokeMethod(Page, end, Qt::QueuedConnection);
  }
}

void EndWorker(std::unique_ptr<TNotifyThread>& Thread, const bool& Running,
               const std::function<void()>& EndStep) {
  Thread.reset();
  // Running still set after the thread is gone means that the end step has not run, for Qt drops a
  // queued call whose page is destroyed.
  if (Running) velkor::ui::RunHandler(EndStep);
}

void WaitProcessingEvents(int Ms) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    QCoreApplication::processEvents();
    // The timer counts whole milliseconds, so the extra one ensures that more than Ms have passed:
    // 50 ends at a reading of 51. Sleeps of at most 5 ms keep clicks answered, and even Ms = 0
    // processes events once.
    const qint64 left = Ms + 1 - timer.elapsed();
    if (left <= 0) break;
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 5)));
  }
}

int RepeatWhileBusy(const std::function<int()>& Call, int Busy, int BoundMs, const bool* Stop) {
  QElapsedTimer timer;
  timer.start();
  int result = Call();
  // Call runs at least once, even with BoundMs 0. The time is tested before the pause, so the last
  // pause and call may end past the bound. Stop is read through its pointer because a handler run
  // during the pause may set it.
  while (result == Busy && timer.elapsed() < BoundMs && (Stop == nullptr || !*Stop)) {
    WaitProcessingEvents(50);
    result = Call();
  }
  return result;
}

void SetDefaultItem(QComboBox* Combo, int Index) {
  // The default is stored on the combo itself, so it outlasts later selections. The items should
  // be there already, or setCurrentIndex has nothing to select.
  Combo->setProperty("DefaultItem", Index);
  Combo->setCurrentIndex(Index);
}

int DefaultItem(const QComboBox* Combo) {
  const QVariant index = Combo->property("DefaultItem");
  return index.isValid() ? index.toInt() : 0;
}
