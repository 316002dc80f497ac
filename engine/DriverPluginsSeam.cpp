// Where the engine's plugin list gets its plugins.

#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"

namespace {

TDriverPluginsFactory& PluginsFactory() {
  static TDriverPluginsFactory factory = nullptr;
  return factory;
}

}  // namespace

TDriverPluginsFactory GetDriverPluginsFactory() {
  return PluginsFactory();
}

void SetDriverPluginsFactory(TDriverPluginsFactory Factory) {
  PluginsFactory() = Factory;
}

TDriverPlugins& TFiscalPrinter::GetPlugins() {
  if (!FPlugins) {
    FPlugins = std::make_unique<TDriverPlugins>();
    if (!TestMode)
      if (TDriverPluginsFactory factory = PluginsFactory())
        for (auto& plugin : factory(*this)) FPlugins->Add(std::move(plugin));
  }
  return *FPlugins;
}
