#pragma once
// The driver plugin of automatic firmware update: once the device is known
// it starts the poll service on the update source, and after the right
// command (the daily report, or any command for a critical update) it
// installs what the service found, from a private copy whose signature it
// checks again.

#include <cstdint>
#include <memory>
#include <string>

#include "firmware/FirmwareUpdateParams.h"
#include "firmware/UpdateServerClient.h"
#include "foundation/DriverPlugin.h"
#include "foundation/NCInterfacedObject.h"
#include "foundation/untLogger.h"

class TFiscalPrinter;

class TFirmwareUpdatePlugin : public TNCInterfacedObject<IDriverPlugin> {
 public:
  // Keeps the engine without owning it; the settings are loaded at once and
  // the service is not started.
  explicit TFirmwareUpdatePlugin(TFiscalPrinter& ADriver);
  ~TFirmwareUpdatePlugin() override;

  void SaveParams() override;
  void LoadParams() override;
  void Connect() override {}
  void Disconnect() override;
  void AfterCommand(int32_t Code) override;
  void BeforeCommand(int32_t) override {}

  TUpdateService& Service() { return *FUpdateService; }
  bool Connected() const { return FConnected; }
  // The folder of the private copy handed to the updater.
  static std::string InstallFolder();

 private:
  void Init();
  void UpdateFirmware(int32_t Code);
  void ApplySettings();
  // Copies the image to the private file, checking its signature on the
  // bytes copied; empty when refused (logged).
  std::string PrivateCopy(const std::string& FileName);

  bool FEnabled = true;
  bool FConnected = false;
  TFirmwareUpdateParams FParams;
  TFiscalPrinter* FDriver;
  TDateTime FCurrentFirmware = 0;
  std::unique_ptr<TUpdateService> FUpdateService;
  TLogger FLogger{"TFirmwareUpdatePlugin"};
};

// The engine's plugin list: the firmware update first, then the receipt
// journal.
std::shared_ptr<IDriverPlugin> CreateFirmwareUpdatePlugin(TFiscalPrinter& Printer);
