/*
 * Turns driver result codes into errors and runs an action under an exclusive device link. Each
 * step is checked before the next, and its guard is created only once it has succeeded, so a
 * failed Connect2 still unlocks the port.
 */
#include "settings/ui/ServiceLink.h"

#include "automation/DrvCheck.h"

#include <string>

#include "foundation/DriverError.h"
#include "platform/com/HResult.h"

namespace service {

void DriverCheck(IVelkor49& Driver, int32_t Code) {
  DrvCheck(&Driver, Code);
}

namespace {

// Runs Last when it goes, also when an error leaves the scope.
struct TFinally {
  std::function<void()> Last;
  ~TFinally() { Last(); }
};

}  // namespace

void WithExclusiveLink(IVelkor49& Driver, const std::function<void()>& Action) {
  int32_t res = 0;
  OleCheck(Driver.ServerConnect(&res));
  DriverCheck(Driver, res);
  OleCheck(Driver.LockPort(&res));
  DriverCheck(Driver, res);
  // The result is ignored: an error thrown from a destructor would end the process.
  const TFinally unlock{[&Driver] {
    int32_t r = 0;
    (void)Driver.UnlockPort(&r);
  }};
  OleCheck(Driver.Connect2(&res));
  DriverCheck(Driver, res);
  // Declared after unlock and so destroyed first: the port is closed while the lock is still held.
  const TFinally disconnect{[&Driver] {
    int32_t r = 0;
    (void)Driver.Disconnect(&r);
  }};
  Action();
}

}  // namespace service
