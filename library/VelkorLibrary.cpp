// The driver library's entry unit: its COM module and the in-process server
// entry points. The classes register their factories when the library loads.

#include "automation/oleMain.h"
#include "engine/EngineSeams.h"
#include "firmware/FWUpdateDFU.h"
#include "firmware/FWUpdateSDCard.h"
#include "firmware/FWUpdateXModem.h"
#include "firmware/FWUpdater.h"
#include "firmware/plugin/FirmwareUpdatePlugin.h"
#include "onec/oleMain1C10.h"
#include "onec/oleMain1C11.h"
#include "onec/oleMain1C17.h"
#include "onec/oleMain1C22.h"
#include "onec/oleMain1C30.h"
#include "platform/com/ComServer.h"
#include "services/CashControl.h"
#include "services/DBReceiptFilePlugin.h"
#include "services/DeclarativeCheck.h"
#include "settings/BarcodeHelper.h"

VELKOR_COM_SERVER();

namespace {

std::unique_ptr<IFWUpdater> MakeFWUpdater(TFWUpdateMethod Method) {
  switch (Method) {
    case TFWUpdateMethod::DFU:
      return std::make_unique<TFWUpdateDFU>();
    case TFWUpdateMethod::XModem:
      return std::make_unique<TFWUpdateXModem>();
    case TFWUpdateMethod::SDCard:
      return std::make_unique<TFWUpdateSDCard>();
  }
  return nullptr;
}

// The firmware update first, then the services' plugins.
std::vector<std::shared_ptr<IDriverPlugin>> MakeDriverPlugins(TFiscalPrinter& Printer) {
  std::vector<std::shared_ptr<IDriverPlugin>> plugins{CreateFirmwareUpdatePlugin(Printer)};
  for (auto& plugin : CreateDriverPlugins(Printer)) plugins.push_back(std::move(plugin));
  return plugins;
}

// Keeps the automation object's unit, and with it its class factory, in the
// library.
[[maybe_unused]] const bool kClassesRegistered = VelkorClassRegistered();
// C clients get the interfaces' C form.
[[maybe_unused]] const bool kCFormRegistered = VelkorCFormRegistered();
// The same for the 1C add-ins of interfaces 1.0, 1.1, 1.7, 2.2 and 3.x.
[[maybe_unused]] const bool kAddinsRegistered =
    Velkor1CClassRegistered() && Velkor1C11ClassRegistered() && Velkor1C17ClassRegistered() &&
    Velkor1C22ClassRegistered() && Velkor1C30ClassRegistered();
// The engine draws symbols as pictures through the settings subsystem.
[[maybe_unused]] const bool kSeamsFilled = (SetDraw2DBarcodeProc(&Draw2DBarcode), true);
// The switch to FFD 1.2 finds the marking-code servers through the firmware unit.
[[maybe_unused]] const bool kKMServersFilled = (SetServerKMParamsProc(&GetServerKMParams), true);
// Every engine updates firmware through the firmware subsystem's updaters.
[[maybe_unused]] const bool kUpdatersFilled = (SetFWUpdaterFactory(&MakeFWUpdater), true);
// Every engine updates its firmware on its own and journals its documents
// through the plugins.
[[maybe_unused]] const bool kPluginsFilled = (SetDriverPluginsFactory(&MakeDriverPlugins), true);
// Declarative receipts render through the services subsystem.
[[maybe_unused]] const bool kDeclarativeFilled =
    (SetDeclarativeCheckFactory(&MakeDeclarativeCheck), true);
// Every engine mirrors its commands to a monitoring system when told to.
[[maybe_unused]] const bool kCashControlFilled = (SetCashControlFactory(&CreateCashControl), true);
}  // namespace
