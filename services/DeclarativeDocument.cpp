/*
 * Wraps the command engine's calling style, in which an operation takes its arguments from
 * properties set beforehand, into plain methods. The sending methods fill the shared properties,
 * run an operation and pass its code to Check, so a refusal stops the document by an exception. A
 * container is opened by BeginSTLV, filled by AddTag and closed by SendSTLV for the receipt or
 * SendSTLVOperation for a line. The print switch is saved at the first EnablePrint and must be put
 * back by RestorePrint.
 */
#include "services/DeclarativeDocument.h"

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/untLogger.h"

namespace {

constexpr int32_t kTagTypeTime = 6;
constexpr int32_t kTagTypeString = 7;

}  // namespace

// FSaved takes the old password before the body overwrites it. The destructor puts it back also
// when an exception leaves the scope, so nested scopes unwind in the right order.
TPasswordScope::TPasswordScope(TFiscalPrinter& P, int32_t Password) : FP(P), FSaved(P.FPassword) {
  P.FPassword = Password;
}

TPasswordScope::~TPasswordScope() {
  FP.FPassword = FSaved;
}

TDeclarativeDocument::TDeclarativeDocument(TFiscalPrinter& ADriver, const std::string& LoggerName)
    : FDriver(ADriver), FLogger(std::make_unique<TLogger>(LoggerName)) {}

// Defined here because unique_ptr needs the full TLogger type to delete it, and the header only
// declares that class.
TDeclarativeDocument::~TDeclarativeDocument() = default;

TLogger& TDeclarativeDocument::Logger() {
  return *FLogger;
}

// The description is read from the engine at this moment, so Check has to follow the operation
// directly, before another one can replace the text.
void TDeclarativeDocument::Check(int32_t Code) {
  if (Code != 0) RaiseError(Code, FDriver.ResultCodeDescription);
}

void TDeclarativeDocument::SendTag(int32_t Tag, const std::string& Value) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = kTagTypeString;
  FDriver.TagValueStr = Value;
  Check(FDriver.FNSendTag());
}

void TDeclarativeDocument::SendTag(int32_t Tag, int32_t Value, int32_t Type) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = Type;
  FDriver.TagValueInt = Value;
  Check(FDriver.FNSendTag());
}

// An absent value leaves the engine untouched, while a present empty string is still sent.
void TDeclarativeDocument::SendTag(int32_t Tag, const TOptional<std::string>& Value) {
  if (Value.HasValue) SendTag(Tag, Value.Value);
}

void TDeclarativeDocument::SendTag(int32_t Tag, const TOptional<int32_t>& Value, int32_t Type) {
  if (Value.HasValue) SendTag(Tag, Value.Value, Type);
}

void TDeclarativeDocument::SendTag(int32_t Tag, const TOptional<TStringArrayRec>& Value) {
  if (!Value.HasValue) return;
  for (const std::string& s : Value.Value.value) SendTag(Tag, s);
}

void TDeclarativeDocument::SendTagOperation(int32_t Tag, const std::string& Value) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = kTagTypeString;
  FDriver.TagValueStr = Value;
  Check(FDriver.FNSendTagOperation());
}

void TDeclarativeDocument::SendTagOperation(int32_t Tag, int32_t Value, int32_t Type) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = Type;
  FDriver.TagValueInt = Value;
  Check(FDriver.FNSendTagOperation());
}

void TDeclarativeDocument::SendTagOperation(int32_t Tag, const TOptional<std::string>& Value) {
  if (Value.HasValue) SendTagOperation(Tag, Value.Value);
}

void TDeclarativeDocument::SendTagOperation(int32_t Tag, const TOptional<int32_t>& Value,
                                            int32_t Type) {
  if (Value.HasValue) SendTagOperation(Tag, Value.Value, Type);
}

void TDeclarativeDocument::AddTag(int32_t Tag, const std::string& Value) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = kTagTypeString;
  FDriver.TagValueStr = Value;
  Check(FDriver.FNAddTag());
}

void TDeclarativeDocument::AddTag(int32_t Tag, int32_t Value, int32_t Type) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = Type;
  FDriver.TagValueInt = Value;
  Check(FDriver.FNAddTag());
}

void TDeclarativeDocument::AddTagDateTime(int32_t Tag, TDateTime Value) {
  FDriver.TagNumber = Tag;
  FDriver.TagType = kTagTypeTime;
  FDriver.TagValueDateTime = Value;
  Check(FDriver.FNAddTag());
}

void TDeclarativeDocument::AddTag(int32_t Tag, const TOptional<std::string>& Value) {
  if (Value.HasValue) AddTag(Tag, Value.Value);
}

void TDeclarativeDocument::AddTag(int32_t Tag, const TOptional<int32_t>& Value, int32_t Type) {
  if (Value.HasValue) AddTag(Tag, Value.Value, Type);
}

void TDeclarativeDocument::AddTag(int32_t Tag, const TOptional<TStringArrayRec>& Value) {
  if (!Value.HasValue) return;
  for (const std::string& s : Value.Value.value) AddTag(Tag, s);
}

void TDeclarativeDocument::BeginSTLV(int32_t Tag) {
  FDriver.TagNumber = Tag;
  Check(FDriver.FNBeginSTLVTag());
}

void TDeclarativeDocument::SendSTLV() {
  Check(FDriver.FNSendSTLVTag());
}

void TDeclarativeDocument::SendSTLVOperation() {
  Check(FDriver.FNSendSTLVTagOperation());
}

int32_t TDeclarativeDocument::CorrectTableNumber(int32_t Table) {
  return FDriver.CorrectTableNumber(Table);
}

// Leaves the field's value in the engine as well, where EnablePrint picks it up as an integer. The
// table is translated here, so pass the untranslated number.
std::string TDeclarativeDocument::ReadTableStr(int32_t Table, int32_t Row, int32_t Field) {
  FDriver.TableNumber = CorrectTableNumber(Table);
  FDriver.RowNumber = Row;
  FDriver.FieldNumber = Field;
  Check(FDriver.ReadTable());
  return FDriver.ValueOfFieldString;
}

void TDeclarativeDocument::WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value) {
  FDriver.TableNumber = CorrectTableNumber(Table);
  FDriver.RowNumber = Row;
  FDriver.FieldNumber = Field;
  FDriver.Set_ValueOfFieldInteger(Value);
  Check(FDriver.WriteTable());
}

void TDeclarativeDocument::PrintSwitchField(int32_t& Table, int32_t& Field, int32_t& Off) {
  if (FDriver.GetPrinterModel().GetCapVazuRovo()) {
    Table = 1;
    Field = 48;
    Off = 1;
  } else {
    Table = 17;
    Field = 7;
    Off = 2;
  }
}

void TDeclarativeDocument::EnablePrint(bool Enable) {
  int32_t table = 0, field = 0, off = 0;
  PrintSwitchField(table, field, off);
  // Only the first switch saves; a later one would read the value written by this method and lose
  // the device's own.
  if (!FSavedPrint.HasValue) {
    // Read before the first write: a failed read leaves the switch untouched.
    ReadTableStr(table, 1, field);
    FSavedPrint.SetValue({table, field, FDriver.Get_ValueOfFieldInteger()});
  }
  // The off value depends on the model: Enable = false writes 1 to table 1, field 48 when
  // GetCapVazuRovo is true, and 2 to table 17, field 7 otherwise. On is 0 for both.
  WriteTableInt(table, 1, field, Enable ? 0 : off);
}

void TDeclarativeDocument::RestorePrint() {
  if (!FSavedPrint.HasValue) return;
  const TPrintSwitch s = FSavedPrint.Value;
  // Emptied before the write, so a second call does nothing and a failed write is not repeated;
  // the next EnablePrint reads the device afresh.
  FSavedPrint.SetEmpty();
  try {
    TPasswordScope scope(FDriver, FDriver.SysAdminPassword);
    WriteTableInt(s.Table, 1, s.Field, s.Value);
  } catch (const std::exception& e) {
    Logger().Error(fmt::format("Print switch not restored (table {}, field {})", s.Table, s.Field),
                   e);
  }
}

void TDeclarativeDocument::SendMarkingCode(const std::string& Code, bool Sign) {
  if (Code.empty()) return;
  // The size counts bytes: a code of 7 goes as text in tag 1300 and Sign is ignored, a code of 8
  // takes the barcode path below.
  if (Code.size() < 8) {
    SendTagOperation(1300, AnsiToUnicode(Code, CP_ACP));
    return;
  }
  FDriver.Set_BarcodeHex(StrToHex(Code));
  FDriver.MCOSUSign = Sign;
  Check(FDriver.FNSendItemBarcode());
}
