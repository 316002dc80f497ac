// The driver library's entry unit: its COM module and the in-process server
// entry points. The classes register their factories when the library loads.

#include "automation/oleMain.h"
#include "engine/EngineSeams.h"
#include "firmware/FWUpdater.h"
#include "platform/com/ComServer.h"
#include "services/CashControl.h"
#include "services/DBReceiptFilePlugin.h"
#include "services/DeclarativeCheck.h"
#include "settings/BarcodeHelper.h"

VELKOR_COM_SERVER();

namespace {
// Keeps the automation object's unit, and with it its class factory, in the
// library.
[[maybe_unused]] const bool kClassesRegistered = VelkorClassRegistered();
// The engine draws symbols as pictures through the settings subsystem.
[[maybe_unused]] const bool kSeamsFilled = (SetDraw2DBarcodeProc(&Draw2DBarcode), true);
// The switch to FFD 1.2 finds the marking-code servers through the firmware unit.
[[maybe_unused]] const bool kKMServersFilled = (SetServerKMParamsProc(&GetServerKMParams), true);
// Every engine journals its documents through the services' plugins.
[[maybe_unused]] const bool kPluginsFilled = (SetDriverPluginsFactory(&CreateDriverPlugins), true);
// Declarative receipts render through the services subsystem.
[[maybe_unused]] const bool kDeclarativeFilled =
    (SetDeclarativeCheckFactory(&MakeDeclarativeCheck), true);
// Every engine mirrors its commands to a monitoring system when told to.
[[maybe_unused]] const bool kCashControlFilled = (SetCashControlFactory(&CreateCashControl), true);
}  // namespace
