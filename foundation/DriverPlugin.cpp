/*
 * Holds the plugins and fans each engine event out to them in list order. Calls made before a
 * command let an exception through, while the other events go through one helper that logs a
 * failure and carries on. Both ways walk a copy of the list, whose shared pointers keep a plugin
 * alive through its own call even if it clears the list.
 */
#include "foundation/DriverPlugin.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "foundation/LogFile.h"

void TDriverPlugins::Add(TPlugin Plugin) {
  FList.push_back(std::move(Plugin));
}

void TDriverPlugins::Add(ComPtr<IDriverPlugin> Plugin) {
  // Detach gives up the ComPtr's reference without releasing it, so the list inherits that one and
  // the deleter gives it back.
  IDriverPlugin* p = Plugin.Detach();
  FList.emplace_back(p, [](IDriverPlugin* q) {
    // A shared_ptr built with a deleter runs it even for a null pointer, which an empty ComPtr
    // leads to.
    if (q) q->Release();
  });
}

void TDriverPlugins::Clear() {
  FList.clear();
}

TDriverPlugins::TPlugin TDriverPlugins::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount())
    throw std::out_of_range("TDriverPlugins: index " + std::to_string(Index) + " out of range");
  return FList[static_cast<size_t>(Index)];
}

namespace {

// Calls Op on every plugin; a failing plugin is logged and the next one runs.
template <class Op>
void ForEachLogged(const std::vector<TDriverPlugins::TPlugin>& List, Op op) {
  // A copy: a plugin may change the list while it runs.
  const std::vector<TDriverPlugins::TPlugin> plugins = List;
  for (const auto& plugin : plugins) {
    // Add stores empty pointers too; they count in GetCount but are passed over here.
    if (!plugin) continue;
    try {
      op(*plugin);
    } catch (const std::exception& e) {
      Logger()->Error(e.what());
    }
  }
}

}  // namespace

void TDriverPlugins::BeforeCommand(int32_t Code) {
  const std::vector<TPlugin> plugins = FList;
  for (const auto& plugin : plugins)
    if (plugin) plugin->BeforeCommand(Code);
}

void TDriverPlugins::AfterCommand(int32_t Code) {
  ForEachLogged(FList, [Code](IDriverPlugin& p) { p.AfterCommand(Code); });
}

void TDriverPlugins::SaveParams() {
  ForEachLogged(FList, [](IDriverPlugin& p) { p.SaveParams(); });
}

void TDriverPlugins::LoadParams() {
  ForEachLogged(FList, [](IDriverPlugin& p) { p.LoadParams(); });
}

void TDriverPlugins::Connect() {
  Logger()->Debug("Plugins Connect");
  ForEachLogged(FList, [](IDriverPlugin& p) { p.Connect(); });
}

void TDriverPlugins::Disconnect() {
  Logger()->Debug("Plugins Disconnect");
  ForEachLogged(FList, [](IDriverPlugin& p) { p.Disconnect(); });
}
