#pragma once
// What every 1C driver object keeps: one private automation object, the
// devices opened through it, the current device and the error state the host
// reads with GetLastError. An operation turns an exception into false and a
// recorded error; nothing escapes to the add-in object.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "automation/VelkorInterfaces.h"
#include "foundation/untLogger.h"
#include "onec/Devices1C.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

class TDriver1CBase {
 public:
  virtual ~TDriver1CBase();
  TDriver1CBase(const TDriver1CBase&) = delete;
  TDriver1CBase& operator=(const TDriver1CBase&) = delete;

  // ErrorDescription := "%.2Xh, %s" of the recorded code and text; returns the code.
  int32_t GetLastError(std::string& ErrorDescription);
  // Clears the error state; the module's version as four numbers.
  std::string GetVersion();

  // Makes the device of that ID current and pushes its settings; raises -9
  // for a bad or unknown ID.
  void SelectDevice(const std::string& DeviceID);
  void ClearError();
  void HandleException(std::exception_ptr E);
  std::string GetAdditionalDescription() const;
  std::string GetLogPath();

  TDevices1C& Devices() { return *FDevices; }
  TLogger& Logger() { return FLogger; }
  IVelkor49& Driver() { return *FDriver.Get(); }
  // The current device; nullptr when there is none.
  TDevice1C* Device() const { return FDevice; }
  int32_t ResultCode() const { return FResultCode; }
  const std::string& ResultDescription() const { return FResultDescription; }

 protected:
  // With no automation object given, a private one is made through COM
  // (raises EOleSysError when the class cannot be made). ClassName names the
  // logger; Description is the error text before the first operation.
  TDriver1CBase(ComPtr<IVelkor49> ADriver, const std::string& ClassName, std::string Description);

  // Body with the error state cleared first when Clear is set; an exception
  // is recorded and gives false.
  template <class F>
  VARIANT_BOOL Run(bool Clear, F&& Body) {
    if (Clear) ClearError();
    try {
      Body();
      return VARIANT_TRUE;
    } catch (...) {
      HandleException(std::current_exception());
      return VARIANT_FALSE;
    }
  }
  // Run on the device DeviceID names, selected first.
  template <class F>
  VARIANT_BOOL RunSelected(const std::string& DeviceID, bool Clear, F&& Body) {
    return Run(Clear, [&] {
      SelectDevice(DeviceID);
      Body(*FDevice);
    });
  }
  // Frees a device the object made for one call; the current one is let go.
  void FreeDevice(TDevice1C* ADevice);
  // Runs Body on a device added for the call. An opened device (Keep) stays
  // when Body succeeds; any other is freed whatever happens. A failure is
  // recorded and gives false, its text also in Description when one is given.
  template <class F>
  VARIANT_BOOL OnNewDevice(bool Keep, std::string* Description, F&& Body) {
    TDevice1C* device = nullptr;
    try {
      device = FDevices->Add();
      Body(*device);
      if (!Keep) FreeDevice(device);
      return VARIANT_TRUE;
    } catch (...) {
      FreeDevice(device);
      HandleException(std::current_exception());
      if (Description) *Description = GetAdditionalDescription();
      return VARIANT_FALSE;
    }
  }

  TLogger FLogger;
  TDevice1C* FDevice = nullptr;

 private:
  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TDevices1C> FDevices;
  int32_t FResultCode = 0;
  std::string FResultDescription;
};

// "Ошибок нет": the error text of a cleared state.
extern const char* const kNoErrors1C;
