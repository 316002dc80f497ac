#pragma once
// The page framework of the test bench: every page is a TPage, all pages live
// in one TPages list, and one process-wide notifier tells the main window when
// a page starts and ends a driver call (the info panel) and when a page runs a
// worker or a long listing (the window lock).

#include <QPointer>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/ui/BaseForm.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QObject;
class TNotifyThread;
class TPages;

enum TChangeType { ctStart, ctStop };

using TPageNotifyEvent = std::function<void(QObject* Sender, TChangeType ChangeType)>;

class TPage : public TBaseForm {
 public:
  // A form laid into its host (a tab or the site panel), never a window.
  explicit TPage(QWidget* Parent = nullptr);
  ~TPage() override;

  // Leaves the current list, then joins AOwner (when given) at its end.
  void SetOwner(TPages* AOwner);
  TPages* Owner() const { return FOwner; }
  // The page's position in its list; -1 outside one.
  int Index() const;

  // A non-zero result ends the handler silently (EAbort).
  static void Check(int ResultCode);
  // Empty edits get "0".
  static void CorrectEdits(std::initializer_list<QLineEdit*> AEdits);

  // Raises the notifier (ctStart for false, ctStop for true), then disables
  // or enables every push and tool button of the page; the button that had
  // the focus gets it back.
  void EnableButtons(bool Value) override;
  // Called once after all pages exist.
  virtual void Initialize() {}
  // Called once after the stored settings were loaded.
  virtual void PostInitialize() {}
  // Driver values to controls, when the page is shown.
  virtual void UpdatePage() {}
  // Controls to the driver, when the page is left.
  virtual void UpdateObject() {}
  virtual bool LoadDefaults() { return false; }

 protected:
  QPointer<QAbstractButton> FButton;

 private:
  TPages* FOwner = nullptr;
};

// The owning list of every page, in joining order.
class TPages {
 public:
  TPages() = default;
  // Destroys every page still in it, first to last.
  ~TPages();
  TPages(const TPages&) = delete;
  TPages& operator=(const TPages&) = delete;

  int Count() const { return FList ? static_cast<int>(FList->size()) : 0; }
  TPage* Items(int Index) const { return (*FList)[static_cast<size_t>(Index)]; }
  // The first page that is a T or derives from it.
  template <class T>
  T* PageByClass() const {
    static_assert(std::is_base_of_v<TPage, T>);
    for (int i = 0; i < Count(); ++i)
      if (auto* p = dynamic_cast<T*>(Items(i))) return p;
    return nullptr;
  }

 private:
  friend class TPage;
  // Made when the first page joins, freed when the last leaves.
  std::unique_ptr<std::vector<TPage*>> FList;
};

// The one notifier of the process.
class TPageNotifier {
 public:
  // The main window's info panel.
  TPageNotifyEvent OnChange;
  // The main window's lock: while Locked, the group list and the tabs other
  // than the sender's are disabled.
  std::function<void(TPage* Sender, bool Locked)> OnLock;
};
TPageNotifier& PageNotifier();

// Locks the window for a page; calls nest, the last Unlock releases it.
void LockWindow(TPage& Page);
void UnlockWindow(TPage& Page);
// LockWindow for a scope: a long listing on the main thread.
class TWindowLock {
 public:
  explicit TWindowLock(TPage& Page) : FPage(Page) { LockWindow(Page); }
  ~TWindowLock() { UnlockWindow(FPage); }
  TWindowLock(const TWindowLock&) = delete;
  TWindowLock& operator=(const TWindowLock&) = delete;

 private:
  TPage& FPage;
};

// Processes the window's events until more than Ms milliseconds have passed
// (the printing loops' pauses: a click on a stop button is seen there).
void WaitProcessingEvents(int Ms);

// How long a printing loop repeats a call while the device answers that it is
// busy; the pages keep it in a member a test may shorten.
inline constexpr int kBusyRepeatMs = 30000;
// Calls Call, then again after a 50 ms pause while it returns Busy (80: still
// printing; 50: the FN still busy), for at most BoundMs and not past a set
// Stop; the last result.
int RepeatWhileBusy(const std::function<int()>& Call, int Busy, int BoundMs,
                    const bool* Stop = nullptr);

// Body, then End on every way out; when Body fails, its error is the one
// that goes on (one End raises meanwhile is dropped).
void RunThenEnd(const std::function<void()>& Body, const std::function<void()>& End);

// A worker page's start: the previous thread dropped, Running set, the
// window locked (the run's settings must reach its calls: the other pages
// wait), and Work started on a thread of its own.
void StartWorker(TPage& Page, std::unique_ptr<TNotifyThread>& Thread, bool& Running,
                 std::function<void()> Work);
// A worker's body on its thread: Work, then EndStep on the main thread
// whatever ended it. A failed call is reported after the end step, unless
// Destroying says the page is going away.
void RunWorker(QObject* Page, const std::function<void()>& Work, std::function<void()> EndStep,
               const bool& Destroying);
// A worker page going away, its stop flag set: waits for the work in
// progress, whose end step runs meanwhile, or runs the end step here when
// nobody pumped the main-thread queue.
void EndWorker(std::unique_ptr<TNotifyThread>& Thread, const bool& Running,
               const std::function<void()>& EndStep);

// A drop-down's stated default: the item the main window's start-up reset
// selects in it instead of the first (stored settings still win).
void SetDefaultItem(QComboBox* Combo, int Index);
// That item; 0 for a drop-down without one.
int DefaultItem(const QComboBox* Combo);
