// libvelkor-ui.so: the driver's dialogs as an in-process COM server of its
// own, so that the driver library never links the GUI toolkit.

#include "foundation/LangUtils.h"
#include "foundation/ui/BaseForm.h"
#include "library/ui/DriverPropertyPage.h"
#include "library/ui/VelkorDialogsClass.h"
#include "platform/com/ComServer.h"
#include "platform/ui/PropertyFrame.h"
#include "platform/ui/UiApplication.h"

VELKOR_COM_SERVER();

namespace {
[[maybe_unused]] const bool kClassesRegistered = VelkorDialogsRegistered();
[[maybe_unused]] const bool kFrameRegistered =
    velkor::ui::RegisterPropertyFrame([](const char* Text) { return ResText(Text); });
[[maybe_unused]] const bool kPageRegistered = DriverPropertyPageRegistered();
// Qt's own texts of the dialogs in the driver's language, whether the
// application is the host's or made here; read when the first dialog shows.
[[maybe_unused]] const bool kQtLanguage = [] {
  velkor::ui::SetQtLanguageSource([] { return GetLanguage(); });
  return true;
}();
}  // namespace
