#pragma once
// Typed-command access to the device: identity, model parameters, table
// fields, status and the FN's message buffer of the OFD exchange. The
// identity and table operations raise EDriverError with the command's result
// code and text when the command fails; the buffer operations return it.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/CommandExecutorInterface.h"
#include "foundation/DriverTypes.h"
#include "foundation/ModelParamsRec.h"
#include "foundation/PrinterModels.h"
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

  // The FN's message buffer (FF30h-FF33h), each command sent once.
  int32_t FNGetBufferData(int32_t& DataLength, int32_t& BlockSize);
  int32_t FNReadBufferDataBlock(int32_t Offset, int32_t Length, std::string& Block);
  int32_t FNStartWriteBufferData(int32_t Length, int32_t& BlockSize);
  int32_t FNWriteBufferDataBlock(int32_t Offset, int32_t Length, const std::string& Block);
  // The FN's outgoing message, block by block; empty when there is none.
  int32_t ReadOFDData(std::string& Data);
  // An answer into the FN, block by block; one longer than 65,535 bytes is
  // refused (-9, logged) before anything is sent.
  int32_t WriteOFDData(const std::string& Data);
  // 15 on model 19, else 19.
  int32_t GetOFDTableNumber();
  // The OFD server's host (to its first zero, trimmed) and port from row 1.
  void ReadOFDParams(std::string& Server, int32_t& Port);

 private:
  struct TFieldInfo {
    bool IsString = false;
    int32_t Size = 0;
  };
  TFieldInfo ReadFieldStruct(int32_t Table, int32_t Field);

  // The default system-administrator password until the engine sets its own.
  int32_t FSysAdminPassword = VELKOR_DEFAULT_SYS_PASSWORD;
  TLogger FLogger{"TPrinterDevice"};
  std::shared_ptr<ICommandExecutor> FCommandSender;
};
