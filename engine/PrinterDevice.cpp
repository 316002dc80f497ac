/*
 * Wraps each device command in a plain method: the input fields are filled, the command runs
 * through the shared executor, and the output fields are copied out. Table access first asks for
 * the field's structure, since its type and size shape the command that follows. The OFD transfers
 * are built from the buffer commands: one call learns the block size, then a loop moves the
 * message piece by piece. Between calls the object keeps only the password, the logger and the
 * executor.
 */
#include "engine/PrinterDevice.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/Command.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"

namespace {
// The longest answer FF32h can announce.
constexpr size_t kMaxOFDAnswer = 65535;

// Executes the command itself, so the input fields must be set before the call, and the output
// fields are to be read only after it returns.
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
  // Assigned only after the check, so a failed command leaves the caller's record as it was.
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

// Takes no row: the type and size belong to the field and hold for the whole table.
TPrinterDevice::TFieldInfo TPrinterDevice::ReadFieldStruct(int32_t Table, int32_t Field) {
  TReadFieldStructCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InTableNumber = Table;
  command.InFieldNumber = Field;
  CheckCommand(command);
  return {command.OutIsString, command.OutFieldSize};
}

// Costs two device commands, as the size needed by the second comes from the first. A string field
// raises std::runtime_error instead of the driver's own error, so a caller that catches only
// EDriverError will miss it.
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
  // Asked anew on every write, since nothing is cached; the size tells the write command how wide
  // the field is.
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

// Refuses fields that are not strings, the reverse of ReadTableInt. Zeros are cut before blanks,
// so blanks that stand in front of the padding go too: "AB", two blanks and a zero give "AB".
// Without a zero, find returns npos and substr keeps the whole value.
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

int32_t TPrinterDevice::FNGetBufferData(int32_t& DataLength, int32_t& BlockSize) {
  TFNGetBufferDataCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  int32_t r = command.Execute();
  // Both outputs are zeroed on failure, so ReadOFDData can log them before it looks at the code.
  DataLength = r == 0 ? command.OutDataLength : 0;
  BlockSize = r == 0 ? command.OutDataBlockSize : 0;
  return r;
}

int32_t TPrinterDevice::FNReadBufferDataBlock(int32_t Offset, int32_t Length, std::string& Block) {
  TFNReadBufferDataBlockCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  // Despite the field's name, ReadOFDData passes a byte offset here and not a block index: with
  // blocks of 256 bytes the third one is 512.
  command.InDataBlockNumber = Offset;
  command.InDataLength = Length;
  int32_t r = command.Execute();
  Block = r == 0 ? command.OutDataBlock : std::string();
  return r;
}

// Announces the total length and learns the block size, so it has to come before the first
// FNWriteBufferDataBlock.
int32_t TPrinterDevice::FNStartWriteBufferData(int32_t Length, int32_t& BlockSize) {
  TFNStartWriteBufferDataCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InDataLength = Length;
  int32_t r = command.Execute();
  BlockSize = r == 0 ? command.OutDataBlockSize : 0;
  return r;
}

// Offset counts bytes from the start of the message, and Length has to equal the size of Block;
// WriteOFDData derives both from the same n.
int32_t TPrinterDevice::FNWriteBufferDataBlock(int32_t Offset, int32_t Length,
                                               const std::string& Block) {
  TFNWriteBufferDataBlockCommand command(FCommandSender);
  command.InPassword = FSysAdminPassword;
  command.InDataBlockNumber = Offset;
  command.InDataLength = Length;
  command.InDataBlock = Block;
  return command.Execute();
}

int32_t TPrinterDevice::ReadOFDData(std::string& Data) {
  // Emptied first and filled only after the last block, so the caller never sees part of a
  // message: on an error Data is empty.
  Data.clear();
  int32_t length = 0;
  int32_t blockSize = 0;
  int32_t r = FNGetBufferData(length, blockSize);
  FLogger.Debug(fmt::format("DataLength = {}", length));
  FLogger.Debug(fmt::format("DataBlockSize = {}", blockSize));
  // A length of zero means there is no message and returns 0 with Data empty. The test of
  // blockSize also guards the division below.
  if (r != 0 || length == 0 || blockSize == 0) return r;
  // Rounds up so that a short last block is counted: 1000 bytes in blocks of 256 give 1255 / 256 =
  // 4. The last read then starts at 768 and asks for min(256, 232) = 232 bytes.
  int32_t count = (length + blockSize - 1) / blockSize;
  FLogger.Debug(fmt::format("Length: {}", length));
  FLogger.Debug(fmt::format("BlockSize: {}", blockSize));
  FLogger.Debug(fmt::format("BlockCount: {}", count));
  std::string message;
  for (int32_t i = 0; i < count; ++i) {
    int32_t offset = i * blockSize;
    FLogger.Debug(fmt::format("ReadOffset: {}", offset));
    std::string block;
    r = FNReadBufferDataBlock(offset, std::min(blockSize, length - offset), block);
    // The blocks read so far are dropped: the next pass starts over.
    if (r != 0) return r;
    message += block;
  }
  FLogger.Debug("FN Read: " + StrToHex(message));
  Data = message;
  return 0;
}

int32_t TPrinterDevice::WriteOFDData(const std::string& Data) {
  FLogger.Debug("FN Write: " + StrToHex(Data));
  // FF32h carries the length in two bytes: a longer answer would be taken
  // for its length modulo 65536. Left unwritten, the FN offers the message
  // again on the next pass.
  if (Data.size() > kMaxOFDAnswer) {
    FLogger.Error(fmt::format("OFD answer of {} bytes is longer than the FN takes ({} bytes)",
                              Data.size(), kMaxOFDAnswer));
    return E_INVALIDPARAM;
  }
  // The cast cannot overflow, since the size was limited to 65535 above.
  auto length = static_cast<int32_t>(Data.size());
  int32_t blockSize = 0;
  int32_t r = FNStartWriteBufferData(length, blockSize);
  if (r != 0 || blockSize == 0) return r;
  // Rounds up as in ReadOFDData: 600 bytes in blocks of 128 give 727 / 128 = 5, the last one 88
  // bytes from offset 512. Empty Data gives 0, so the loop sends nothing after the start command.
  int32_t count = (length + blockSize - 1) / blockSize;
  FLogger.Debug(fmt::format("Length: {}", length));
  FLogger.Debug(fmt::format("BlockSize: {}", blockSize));
  FLogger.Debug(fmt::format("BlockCount: {}", count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t offset = i * blockSize;
    FLogger.Debug(fmt::format("WriteOffset: {}", offset));
    int32_t n = std::min(blockSize, length - offset);
    r = FNWriteBufferDataBlock(offset, n,
                               Data.substr(static_cast<size_t>(offset), static_cast<size_t>(n)));
    // The first refused block ends the transfer and its code is returned; later blocks are not
    // sent.
    if (r != 0) return r;
  }
  return 0;
}

// Asks the device for its model on every call, so it raises when that command fails.
int32_t TPrinterDevice::GetOFDTableNumber() {
  return ReadModel() == 19 ? 15 : 19;
}

// Sends five commands: one for the model, then a structure and a value for each field. Any failure
// raises, and Server may already be assigned when reading the port fails, so the pair is to be
// used only after a normal return.
void TPrinterDevice::ReadOFDParams(std::string& Server, int32_t& Port) {
  int32_t table = GetOFDTableNumber();
  Server = Trim2(ReadTableStr(table, 1, 1));
  Port = ReadTableInt(table, 1, 2);
}
