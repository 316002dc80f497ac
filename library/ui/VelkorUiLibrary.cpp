// libvelkor-ui.so: the driver's dialogs as an in-process COM server of its
// own, so that the driver library never links the GUI toolkit.

#include "library/ui/DriverPropertyPage.h"
#include "library/ui/VelkorDialogsClass.h"
#include "platform/com/ComServer.h"
#include "platform/ui/PropertyFrame.h"

VELKOR_COM_SERVER();

namespace {
[[maybe_unused]] const bool kClassesRegistered = VelkorDialogsRegistered();
[[maybe_unused]] const bool kFrameRegistered = velkor::ui::RegisterPropertyFrame();
[[maybe_unused]] const bool kPageRegistered = DriverPropertyPageRegistered();
}  // namespace
