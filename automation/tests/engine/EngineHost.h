#pragma once
// The automation object's generated member bodies on a real command engine,
// without the rest of the object: what the engine-forwarding tests call. The
// member log is kept in memory.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "engine/FiscalPrinter.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/OleVariant.h"

class TEngineHost : public velkor::com::TAutoObject<TEngineHost, IVelkor49, ITableWriter> {
 public:
#include "automation/VelkorMembers.inc"

  std::unique_lock<std::recursive_mutex> TakeTurn() {
    return std::unique_lock<std::recursive_mutex>(CallLock);
  }
  std::recursive_mutex CallLock;
  TFiscalPrinter& GetDriver() {
    if (!Driver) Driver = std::make_unique<TFiscalPrinter>(static_cast<IVelkor49*>(this));
    return *Driver;
  }
  void LogMethodName(const char* Name) {
    Log.push_back(Name);
  }
  void LogMethodValue(const char* Name, const OleVariant& Value) {
    Log.push_back(std::string(Name) + ": " + VarToStr(Value));
  }
  HRESULT MemberFailed(std::exception_ptr E) {
    return SafeCallException(E, "Addin.Velkor");
  }
  IUnknown* SelfUnknown() {
    return static_cast<IVelkor49*>(this);
  }
  int32_t DoShowProperties() {
    return 0;
  }
  int32_t DoShowTablesDlg() {
    return 0;
  }
  int32_t DoShowAdditionalParams() {
    return 0;
  }

  std::unique_ptr<TFiscalPrinter> Driver;
  std::vector<std::string> Log;
};
