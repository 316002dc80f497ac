/*
 * Declares one class per device command, each holding its inputs (In...) and outputs (Out...) as
 * plain fields. TCommand supplies what they share: the executor, the result code and its text, and
 * Execute. A user sets the inputs, calls Execute and, on 0, reads the outputs; the code and name
 * come from the overrides in each class, the bytes from its Encode and Decode. Some inputs are not
 * sent at all but tell Decode how to read the answer.
 */
#pragma once
// The typed commands. Each is created, filled, executed once and freed by its
// user; its outputs are valid only after Execute returned 0. A fresh command
// has every output zero.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/CommandExecutorInterface.h"
#include "engine/CommandInterface.h"
#include "foundation/DriverTypes.h"
#include "foundation/ModelParamsRec.h"
#include "foundation/NCInterfacedObject.h"

// Base of the commands. It leaves GetName, GetCode, Encode and Decode to the derived class, so it
// cannot be created by itself.
class TCommand : public TNCInterfacedObject<ICommand> {
 public:
  explicit TCommand(std::shared_ptr<ICommandExecutor> AExecutor);
  ~TCommand() override = default;

  // Both setters are the way back for the executor, which sees the command as an ICommand and
  // cannot reach the fields.
  void SetResultCode(int32_t Value) override { FResultCode = Value; }
  void SetResultCodeDesctiption(const std::string& Value) override {
    FResultCodeDesctiption = Value;
  }
  // No class below overrides this, so every command here answers that it may not be repeated.
  bool GetCanRepeat() override { return false; }
  // Runs the command through the executor; the result is the code it left.
  int32_t Execute() override;

  int32_t ResultCode() const { return FResultCode; }
  const std::string& ResultCodeDesctiption() const { return FResultCodeDesctiption; }

 protected:
  // Shared, so the executor lives at least as long as a command that may still call it.
  std::shared_ptr<ICommandExecutor> FExecutor;
  // Also 0 before the first Execute, so the value says nothing until the command has run.
  int32_t FResultCode = 0;
  std::string FResultCodeDesctiption;
};

// Its outputs are what a caller needs to plan the block reads. With a length of 300 and a block
// size of 128, the reads of TFNReadBufferDataBlockCommand are at 0, 128 and 256, with lengths 128,
// 128 and 44.
class TFNGetBufferDataCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "FNGetBufferData"; }
  // Above FFh, so it takes two bytes in the request.
  int32_t GetCode() override { return 0xFF30; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t OutDataLength = 0;
  int32_t OutDataBlockSize = 0;
};

class TFNReadBufferDataBlockCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "FNReadBufferDataBlock"; }
  int32_t GetCode() override { return 0xFF31; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t InDataBlockNumber = 0;  // byte offset of the block in the buffer
  // Sent as one byte, so a single read can ask for at most 255 bytes.
  int32_t InDataLength = 0;
  std::string OutDataBlock;  // one character a byte
};

class TFNStartWriteBufferDataCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "StartWriteBufferData"; }
  int32_t GetCode() override { return 0xFF32; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  // The length announced for the whole transfer, sent in two bytes; the answer gives the block
  // size.
  int32_t InDataLength = 0;
  int32_t OutDataBlockSize = 0;
};

class TFNWriteBufferDataBlockCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "WriteBufferDataBlock"; }
  int32_t GetCode() override { return 0xFF33; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t InDataBlockNumber = 0;
  int32_t InDataLength = 0;
  std::string InDataBlock;
};

// Needs no password, so it can be sent without knowing one.
class TGetDeviceMetricsCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "GetDeviceMetrics"; }
  int32_t GetCode() override { return 0xFC; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  std::string OutDeviceName;
  int32_t OutDeviceType = 0;
  int32_t OutDeviceSubType = 0;
  int32_t OutProtocolVersion = 0;
  int32_t OutProtocolSubVersion = 0;
  int32_t OutModel = 0;
  int32_t OutLanguage = 0;
};

// Describes one table field. OutIsString tells which of the two table reads fits it, and
// OutFieldSize is the width they take as InFieldSize.
class TReadFieldStructCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "ReadFieldStruct"; }
  int32_t GetCode() override { return 0x2E; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t InTableNumber = 0;
  int32_t InFieldNumber = 0;
  std::string OutFieldName;
  bool OutIsString = false;
  int32_t OutFieldSize = 0;
  // Filled for numeric fields alone; with OutIsString set, both limits remain 0 and mean nothing.
  int32_t OutMinValue = 0;
  int32_t OutMaxValue = 0;
};

class TReadTableIntCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "ReadTableInt"; }
  int32_t GetCode() override { return 0x1F; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t InTableNumber = 0;
  int32_t InRowNumber = 0;
  int32_t InFieldNumber = 0;
  // Used by Decode and not sent. 0 makes OutValue 0 without reading the answer.
  int32_t InFieldSize = 0;
  int32_t OutValue = 0;
};

// Sends the same request as TReadTableIntCommand, code 1Fh included; the two differ in how they
// read the answer, so the caller must choose by the field's type.
class TReadTableStrCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "ReadTableStr"; }
  int32_t GetCode() override { return 0x1F; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t InTableNumber = 0;
  int32_t InRowNumber = 0;
  int32_t InFieldNumber = 0;
  int32_t InFieldSize = 0;
  std::string OutValue;
};

class TWriteTableIntCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "WriteTableInt"; }
  int32_t GetCode() override { return 0x1E; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t InTableNumber = 0;
  int32_t InRowNumber = 0;
  int32_t InFieldNumber = 0;
  int32_t InValue = 0;
  // Sets how many bytes of InValue are sent, 8 at most, and is not itself part of the request.
  int32_t InFieldSize = 0;
};

class TReadModelParamsCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "ReadModelParams"; }
  int32_t GetCode() override { return 0xF7; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  // The whole request besides the code; there is no password.
  uint8_t InOperationType = 0;
  TModelParamsRec OutModelParams;
};

class TGetECRStatusCommand : public TCommand {
 public:
  using TCommand::TCommand;
  std::string GetName() override { return "GetECRStatus"; }
  int32_t GetCode() override { return 0x11; }
  void Encode(TBinStream& Data) override;
  void Decode(TBinStream& Data) override;

  int32_t InPassword = 0;
  int32_t OutOperatorNumber = 0;
  std::string OutECRSoftVersion;  // the two bytes as sent
  int32_t OutECRBuild = 0;
  // Built from the day, month and year bytes of the answer.
  TDateTime OutECRSoftDate = 0;
};

// The model-parameter record from the F7h answer payload; -7 below 31 bytes.
TModelParamsRec DecodeModelParams(const std::string& Payload);
