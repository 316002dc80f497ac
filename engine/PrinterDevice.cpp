#include "engine/PrinterDevice.h"

#include <stdexcept>

#include "engine/Command.h"
#include "foundation/DriverError.h"

namespace {
void CheckCommand(TCommand& Command) {
  if (Command.Execute() != 0) RaiseError(Command.ResultCode(), Command.ResultCodeDesctiption());
}
}  // namespace

TPrinterDevice::TPrinterDevice(std::shared_ptr<ICommandExecutor> ACommandSender)
    : FCommandSender(std::move(ACommandSender)) {}

void TPrinterDevice::ReadModelParams(TModelParamsRec& Params) {
  TReadModelParamsCommand command(FCommandSender);
  command.InOperationType = 1;
  CheckCommand(command);
  Params = command.OutModelParams;
}

void TPrinterDevice::ReadDeviceMetrics(int32_t& ModelId, std::string& ModelName,
                                       int32_t& ProtocolMajorVersion,
                                       int32_t& ProtocolMinorVersion) {
  TGetDeviceMetricsCommand command(FCommandSender);
  CheckCommand(command);
  ModelId = command.OutModel;
  ModelName = command.OutDeviceName;
  ProtocolMajorVersion = command.OutProtocolVersion;
  ProtocolMinorVersion = command.OutProtocolSubVersion;
}

int32_t TPrinterDevice::ReadModel() {
  TGetDeviceMetricsCommand command(FCommandSender);
  CheckCommand(command);
  return command.OutModel;
}

TPrinterDevice::TFieldInfo TPrinterDevice::ReadFieldStruct(int32_t Table, int32_t Field) {
  TReadFieldStructCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InTableNumber = Table;
  command.InFieldNumber = Field;
  CheckCommand(command);
  return {command.OutIsString, command.OutFieldSize};
}

int32_t TPrinterDevice::ReadTableInt(int32_t Table, int32_t Row, int32_t Field) {
  TFieldInfo info = ReadFieldStruct(Table, Field);
  if (info.IsString) throw std::runtime_error("Field is not integer type");
  TReadTableIntCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InTableNumber = Table;
  command.InRowNumber = Row;
  command.InFieldNumber = Field;
  command.InFieldSize = info.Size;
  CheckCommand(command);
  return command.OutValue;
}

void TPrinterDevice::WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value) {
  TFieldInfo info = ReadFieldStruct(Table, Field);
  if (info.IsString) throw std::runtime_error("Field is not integer type");
  TWriteTableIntCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InTableNumber = Table;
  command.InRowNumber = Row;
  command.InFieldNumber = Field;
  command.InValue = Value;
  command.InFieldSize = info.Size;
  CheckCommand(command);
}

std::string TPrinterDevice::ReadTableStr(int32_t Table, int32_t Row, int32_t Field) {
  TFieldInfo info = ReadFieldStruct(Table, Field);
  if (!info.IsString) throw std::runtime_error("Field is not string type");
  TReadTableStrCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InTableNumber = Table;
  command.InRowNumber = Row;
  command.InFieldNumber = Field;
  command.InFieldSize = info.Size;
  CheckCommand(command);
  // Device texts are padded with zero bytes: the text ends at the first.
  std::string value = command.OutValue.substr(0, command.OutValue.find('\0'));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

TDateTime TPrinterDevice::GetECRStatus() {
  TGetECRStatusCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  CheckCommand(command);
  return command.OutECRSoftDate;
}
