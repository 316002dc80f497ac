#pragma once
// Typed-command access to the device: identity, model parameters, table
// fields and status. Every operation raises EDriverError with the command's
// result code and text when the command fails.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/CommandExecutorInterface.h"
#include "foundation/DriverTypes.h"
#include "foundation/ModelParamsRec.h"
#include "foundation/untLogger.h"

class TPrinterDevice {
 public:
  explicit TPrinterDevice(std::shared_ptr<ICommandExecutor> ACommandSender);

  int32_t GetSysAdminPassword() const { return FSysAdminPassword; }
  void SetSysAdminPassword(int32_t Value) { FSysAdminPassword = Value; }

  // F7h with request type 1.
  void ReadModelParams(TModelParamsRec& Params);
  // FCh.
  void ReadDeviceMetrics(int32_t& ModelId, std::string& ModelName, int32_t& ProtocolMajorVersion,
                         int32_t& ProtocolMinorVersion);
  int32_t ReadModel();
  // The field's structure (2Eh), then its value (1Fh) in the field's size.
  int32_t ReadTableInt(int32_t Table, int32_t Row, int32_t Field);
  void WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value);
  // Trailing blanks removed.
  std::string ReadTableStr(int32_t Table, int32_t Row, int32_t Field);
  // 11h; the firmware date of the device.
  TDateTime GetECRStatus();

 private:
  struct TFieldInfo {
    bool IsString = false;
    int32_t Size = 0;
  };
  TFieldInfo ReadFieldStruct(int32_t Table, int32_t Field);

  // The default system-administrator password until the engine sets its own.
  int32_t FSysAdminPassword = 30;
  TLogger FLogger{"TPrinterDevice"};
  std::shared_ptr<ICommandExecutor> FCommandSender;
};
