#pragma once
// Plugins run around every device command and connection of the command
// engine, and the list that calls them.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/Unknown.h"

// A plugin fails by raising.
struct IDriverPlugin : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{52D395D8-0AC6-49B2-B263-A9949C03B1E1}");
  virtual void SaveParams() = 0;
  virtual void LoadParams() = 0;
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  // Code: the device command code (FFxxh for the FN commands).
  virtual void AfterCommand(int32_t Code) = 0;
  virtual void BeforeCommand(int32_t Code) = 0;

 protected:
  ~IDriverPlugin() = default;
};

inline constexpr IID IID_IDriverPlugin = IDriverPlugin::iid;

// The list keeps its plugins alive. A plugin is held by std::shared_ptr; a
// counted COM object may be added through ComPtr, the list then holds one
// reference to it.
class TDriverPlugins {
 public:
  using TPlugin = std::shared_ptr<IDriverPlugin>;

  TDriverPlugins() = default;
  TDriverPlugins(const TDriverPlugins&) = delete;
  TDriverPlugins& operator=(const TDriverPlugins&) = delete;

  void Add(TPlugin Plugin);
  void Add(ComPtr<IDriverPlugin> Plugin);
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  int32_t Count() const { return GetCount(); }
  // Raises std::out_of_range for an index outside 0..Count-1.
  TPlugin GetItem(int32_t Index) const;
  TPlugin Items(int32_t Index) const { return GetItem(Index); }

  // In list order; the first exception stops the fan-out and passes on, so
  // the engine does not send the command.
  void BeforeCommand(int32_t Code);
  // In list order; a std::exception is logged at ERROR with its message and
  // the next plugin is called; any other exception passes on.
  void AfterCommand(int32_t Code);
  void SaveParams();
  void LoadParams();
  // As above, after a DEBUG line "Plugins Connect" / "Plugins Disconnect".
  void Connect();
  void Disconnect();

 private:
  std::vector<TPlugin> FList;
};
