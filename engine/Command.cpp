/*
 * Turns the fields of the typed commands into request bytes and answer payloads back into fields.
 * Execute passes the command to its executor and then returns the result code left in it. An
 * Encode writes the code, then the password (the device metrics and model parameter requests have
 * none), then the inputs in wire order. A Decode reads from the stream's current position, so the
 * order of its reads is the layout of the answer. Answers with a fixed part are measured first,
 * and a short one raises E_ANSWERLENGTH before any output changes.
 */
#include "engine/Command.h"

#include "engine/AnswerFields.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FptrTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"

namespace {

// The minimum payload is checked before anything is read, and the check
// leaves the position where it was.
void CheckPayload(TBinStream& Data, int64_t MinLength) {
  // Counts the bytes left after the current position, not the whole stream, so a header already
  // consumed does not help a short payload pass.
  if (Data.GetSize() - Data.GetPosition() < MinLength)
    RaiseError(E_ANSWERLENGTH, GetRes(SInvalidAnswerLength));
}

// A code above FFh goes out as the prefix FFh and its low byte: FF30h becomes FF 30, while FCh
// stays the single byte FC.
void WriteCode(TBinStream& Data, int32_t Code) {
  if (Code > 0xFF) {
    Data.WriteByte(0xFF);
    Data.WriteByte(static_cast<uint8_t>(Code & 0xFF));
  } else {
    Data.WriteByte(static_cast<uint8_t>(Code));
  }
}

void WritePassword(TBinStream& Data, int32_t Password) {
  Data.WriteInt(static_cast<uint32_t>(Password), 4);
}

// n bytes into a zeroed 64-bit value, stored as its low 32 bits.
int32_t ReadField(TBinStream& Data, int Size) {
  // A size of zero or less reads nothing, leaves the position alone and gives 0.
  if (Size <= 0) return 0;
  if (Size > 8) Size = 8;
  // The high half of a longer field is dropped, and the low 32 bits are taken as signed: four
  // bytes of FFh come out as -1.
  return static_cast<int32_t>(static_cast<uint64_t>(Data.ReadInt(Size)) & 0xFFFFFFFFu);
}

// Strips the padding of fixed-width text. Leading spaces stay, and a text of spaces alone becomes
// empty.
std::string RightTrim(std::string S) {
  while (!S.empty() && (S.back() == ' ')) S.pop_back();
  return S;
}

using velkor::answer::AnsiText;

}  // namespace

TCommand::TCommand(std::shared_ptr<ICommandExecutor> AExecutor) : FExecutor(std::move(AExecutor)) {}

// The executor reports through SetResultCode on this same object, so the code is read after the
// call and not taken from a return value.
int32_t TCommand::Execute() {
  FExecutor->Execute(*this);
  return FResultCode;
}

void TFNGetBufferDataCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  WritePassword(Data, InPassword);
}

void TFNGetBufferDataCommand::Decode(TBinStream& Data) {
  CheckPayload(Data, 3);
  int64_t start = Data.GetPosition();
  Data.SetPosition(start);
  std::string payload = Data.ReadString();
  // Reading the payload for the log moved the position; without this step back the two fields
  // would be read from behind the payload.
  Data.SetPosition(start);
  Logger()->Debug(">>" + StrToHex(payload));
  OutDataLength = ReadField(Data, 2);
  OutDataBlockSize = ReadField(Data, 1);
}

void TFNReadBufferDataBlockCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  WritePassword(Data, InPassword);
  // The offset has two bytes on the wire, so blocks can start at 0 to 65535.
  Data.WriteInt(InDataBlockNumber, 2);
  Data.WriteInt(InDataLength, 1);
}

void TFNReadBufferDataBlockCommand::Decode(TBinStream& Data) {
  // One character a byte: the block's bytes travel unchanged.
  OutDataBlock = Data.ReadString();
}

void TFNStartWriteBufferDataCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  WritePassword(Data, InPassword);
  Data.WriteInt(InDataLength, 2);
}

void TFNStartWriteBufferDataCommand::Decode(TBinStream& Data) {
  CheckPayload(Data, 1);
  OutDataBlockSize = ReadField(Data, 1);
}

void TFNWriteBufferDataBlockCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  WritePassword(Data, InPassword);
  Data.WriteInt(InDataBlockNumber, 2);
  // The length byte comes from InDataLength and not from the size of InDataBlock, so the caller
  // has to keep the two in step.
  Data.WriteInt(InDataLength, 1);
  Data.WriteString(InDataBlock);
}

// The answer has no fields to read; success shows in the result code alone.
void TFNWriteBufferDataBlockCommand::Decode(TBinStream&) {}

void TGetDeviceMetricsCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
}

void TGetDeviceMetricsCommand::Decode(TBinStream& Data) {
  // Six one-byte fields are required, and the name takes what follows them, so a payload of
  // exactly six bytes passes.
  CheckPayload(Data, 6);
  OutDeviceType = ReadField(Data, 1);
  OutDeviceSubType = ReadField(Data, 1);
  OutProtocolVersion = ReadField(Data, 1);
  OutProtocolSubVersion = ReadField(Data, 1);
  OutModel = ReadField(Data, 1);
  OutLanguage = ReadField(Data, 1);
  OutDeviceName = RightTrim(AnsiText(Data.ReadString()));
}

void TReadFieldStructCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  WritePassword(Data, InPassword);
  Data.WriteInt(InTableNumber, 1);
  Data.WriteInt(InFieldNumber, 1);
}

void TReadFieldStructCommand::Decode(TBinStream& Data) {
  // 42 is the 40-byte name, the type byte and the size byte. The limits are not counted, because
  // their width is known only once OutFieldSize has been read.
  CheckPayload(Data, 42);
  OutFieldName = RightTrim(AnsiText(Data.ReadString(40)));
  OutIsString = Data.ReadByte() != 0;
  OutFieldSize = ReadField(Data, 1);
  // A string field has no limits in the answer, so both stay at 0. For a number, each takes
  // OutFieldSize bytes, the minimum first.
  if (!OutIsString) {
    OutMinValue = ReadField(Data, OutFieldSize);
    OutMaxValue = ReadField(Data, OutFieldSize);
  }
}

namespace {
// The common start of the table requests: with a one-byte code it is 1 + 4 + 1 + 2 + 1 = 9 bytes.
// TWriteTableIntCommand appends its value directly after it.
void EncodeTableRead(TBinStream& Data, int32_t Code, int32_t Password, int32_t Table, int32_t Row,
                     int32_t Field) {
  WriteCode(Data, Code);
  WritePassword(Data, Password);
  Data.WriteInt(Table, 1);
  Data.WriteInt(Row, 2);
  Data.WriteInt(Field, 1);
}
}  // namespace

void TReadTableIntCommand::Encode(TBinStream& Data) {
  EncodeTableRead(Data, GetCode(), InPassword, InTableNumber, InRowNumber, InFieldNumber);
}

void TReadTableIntCommand::Decode(TBinStream& Data) {
  // The width is not part of the answer, so InFieldSize must be set before Execute even though
  // Encode does not send it.
  CheckPayload(Data, InFieldSize);
  OutValue = ReadField(Data, InFieldSize);
}

void TReadTableStrCommand::Encode(TBinStream& Data) {
  EncodeTableRead(Data, GetCode(), InPassword, InTableNumber, InRowNumber, InFieldNumber);
}

void TReadTableStrCommand::Decode(TBinStream& Data) {
  OutValue = RightTrim(AnsiText(Data.ReadString(InFieldSize)));
}

void TWriteTableIntCommand::Encode(TBinStream& Data) {
  EncodeTableRead(Data, GetCode(), InPassword, InTableNumber, InRowNumber, InFieldNumber);
  // Keeps the width within the 64-bit value. A width of 0 sends the request without a value, and a
  // negative InValue is widened with its sign, so the bytes above the fourth become FFh.
  int size = InFieldSize < 0 ? 0 : (InFieldSize > 8 ? 8 : InFieldSize);
  if (size > 0) Data.WriteInt(static_cast<int64_t>(InValue), size);
}

void TWriteTableIntCommand::Decode(TBinStream&) {}

void TReadModelParamsCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  Data.WriteByte(InOperationType);
}

void TReadModelParamsCommand::Decode(TBinStream& Data) {
  // No CheckPayload is needed here: DecodeModelParams measures the payload itself.
  OutModelParams = DecodeModelParams(Data.ReadString());
}

void TGetECRStatusCommand::Encode(TBinStream& Data) {
  WriteCode(Data, GetCode());
  WritePassword(Data, InPassword);
}

void TGetECRStatusCommand::Decode(TBinStream& Data) {
  // 46 bytes are demanded although the reads below stop after 8 (1 + 2 + 2 + 3); the rest of the
  // status is left unread.
  CheckPayload(Data, 46);
  OutOperatorNumber = ReadField(Data, 1);
  OutECRSoftVersion = Data.ReadString(2);
  OutECRBuild = ReadField(Data, 2);
  TPrinterDate date;
  date.Day = Data.ReadByte();
  date.Month = Data.ReadByte();
  date.Year = Data.ReadByte();
  OutECRSoftDate = PrinterDateToDT(date);
}

TModelParamsRec DecodeModelParams(const std::string& Payload) {
  // The fixed part ends with the two bytes at 29 and 30, hence 31. Nothing below checks an index
  // again until the optional tail.
  if (Payload.size() < 31) RaiseError(E_ANSWERLENGTH, GetRes(SInvalidAnswerLength));
  TModelParamsRec r;
  // Without the cast a byte of 80h or more could be negative where char is signed, and would spoil
  // the shifts and the joining of bytes in le.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(Payload[i]); };
  // Flags are numbered from the lowest bit of byte 0: flag 26, SwapLineBytes, is bit 2 of byte 3.
  auto bit = [&](int k) { return ((byte(k / 8) >> (k % 8)) & 1) != 0; };
  // The position in this array is the bit number, so an entry inserted or moved shifts the meaning
  // of those after it.
  bool* flags[] = {&r.CapJrnSensor,
                   &r.CapRecSensor,
                   &r.CapJrnOpticalSensor,
                   &r.CapRecOpticalSensor,
                   &r.CapCoverSensor,
                   &r.CapJrnLeverSensor,
                   &r.CapRecLeverSensor,
                   &r.CapSlpDocumentHiSensor,
                   &r.CapSlpDocumentLoSensor,
                   &r.CapPresenter,
                   &r.CapPresenterCommands,
                   &r.CapEKLZOverflowSensor,
                   &r.CapEJournal,
                   &r.CapCutterPresent,
                   &r.CapCashDrawerAsPresenter,
                   &r.CapCashDrawerSensor,
                   &r.CapPrsPaperInSensor,
                   &r.CapPrsPaperOutSensor,
                   &r.CapBillAcceptor,
                   &r.CapTaxKeyboard,
                   &r.CapJournal,
                   &r.CapSlip,
                   &r.CapNonfiscalDocument,
                   &r.CapVazuRovo,
                   &r.CapInnLeadingZeros,
                   &r.CapRnmLeadingZeros,
                   &r.SwapLineBytes,
                   &r.CapTaxPasswordLock,
                   &r.CapAltProtocol,
                   &r.CapWrapNonFiscalString,
                   &r.CapWrapWithFontNonFiscapString,
                   &r.CapWrapFiscalString,
                   &r.CapWrapWithFontFiscalString,
                   &r.CapChiefCashier,
                   &r.CapLastPrintResult,
                   &r.CapLoadBlockGraphics,
                   &r.CapErrorDescription,
                   &r.CapPrintFlagsGraphics,
                   &r.CapSKNO,
                   &r.CapMFP,
                   &r.CapEJ5,
                   &r.CapDrawScale,
                   &r.CapGraphics512,
                   &r.CapFN,
                   &r.CapEoD,
                   &r.CapTagAutoPrint,
                   &r.Cap2DBarcodeFooter,
                   &r.CapFN11,
                   &r.CapCorrectionAsRec,
                   &r.CapExtendedErrorCode,
                   &r.CapFDExtendedAnswer,
                   &r.CapAuthorization};
  static_assert(sizeof(flags) / sizeof(flags[0]) == 52);
  for (int k = 0; k < 52; ++k) *flags[k] = bit(k);
  // Joins n bytes with the lowest first by walking from the last one down: 34h 12h gives 1234h.
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | byte(at + i);
    return v;
  };
  r.Font1Width = byte(8);
  r.Font2Width = byte(9);
  r.FirstDrawLine = byte(10);
  r.InnDigitCount = byte(11);
  r.RnmDigitCount = byte(12);
  r.LongRnmDigitCount = byte(13);
  r.LongSerialDigitCount = byte(14);
  r.DefaultTaxPassword = le(15, 4);
  r.DefaultSysPassword = le(19, 4);
  r.BluetoothTableNumber = byte(23);
  r.TaxCalcField = byte(24);
  r.MaxCmdLength = static_cast<uint16_t>(le(25, 2));
  r.MaxLineWidth = byte(27);
  r.MaxLineWidth512 = byte(28);
  r.MaxLineCount512 = static_cast<uint16_t>(le(29, 2));
  // Each optional byte needs one more byte after it.
  uint8_t* tail[] = {&r.FSTableNumber, &r.OFDTableNumber, &r.EmbeddedTableNumber,
                     &r.FFDVersionTableNumber, &r.FFDVersionFieldNumber};
  for (size_t i = 0; i < 5; ++i) {
    size_t at = 31 + i;
    // 32 bytes give no optional field, 33 give FSTableNumber, and 37 are needed for all five.
    // Fields not reached keep the value the record was created with.
    if (Payload.size() < at + 2) break;
    *tail[i] = byte(at);
  }
  return r;
}
