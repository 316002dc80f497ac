// Device settings outside the tables: decimal point, clock and date, the
// receipt cut, the header lines, presenter and shutter, the service-centre
// password, and the members that only present stored values.

#include <fmt/format.h>

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/VersionInfo.h"
#include "foundation/untUtil.h"
#include "platform/com/HResult.h"
#include "settings/VelkorDialogs.h"

namespace {

// A resource text with its one "%s" filled.
std::string ReplaceFirst(const std::string& Format, const std::string& Value) {
  std::string text = Format;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, Value);
  return text;
}

int32_t SendByte(TFiscalPrinter& P, uint8_t CommandCode, uint8_t Value) {
  return P.Guarded([&] { return P.Send(Code(CommandCode) + P.FPassw() + Code(Value)); });
}

std::string DateBytes(TDateTime Value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(Value, year, month, day);
  return Code(static_cast<uint8_t>(day)) + Code(static_cast<uint8_t>(month)) +
         Code(static_cast<uint8_t>(year % 100));
}

}  // namespace

int32_t TFiscalPrinter::SetPointPosition() {
  int32_t r = SendByte(*this, 0x20, PointPosition ? 1 : 0);
  if (r == 0) {
    // The next amount conversion reads the device flags again.
    FECRFlagsValid = false;
    FSummFactor = 0;
  }
  return r;
}

int32_t TFiscalPrinter::SetTime() {
  return Guarded([&] {
    int hour = 0, min = 0, sec = 0, msec = 0;
    DecodeTime(FECRTime, hour, min, sec, msec);
    return Send(Code(0x21) + FPassw() + Code(static_cast<uint8_t>(hour)) +
                Code(static_cast<uint8_t>(min)) + Code(static_cast<uint8_t>(sec)));
  });
}

int32_t TFiscalPrinter::SetDate() {
  return Guarded([&] { return Send(Code(0x22) + FPassw() + DateBytes(FECRDate)); });
}

int32_t TFiscalPrinter::ConfirmDate() {
  return Guarded([&] { return Send(Code(0x23) + FPassw() + DateBytes(FECRDate)); });
}

int32_t TFiscalPrinter::CutCheck() {
  if (FeedAfterCut && (FeedLineCount < 0 || FeedLineCount > 255))
    return InvalidParam("FeedLineCount");
  if (FeedBeforeCut && (FeedLineCountBeforeCut < 0 || FeedLineCountBeforeCut > 255))
    return InvalidParam("FeedLineCountBeforeCut");
  return Guarded([&] {
    int32_t r = 0;
    if (FeedBeforeCut)
      r = Send(Code(0x29) + FPassw() + Code(0x02) +
               Code(static_cast<uint8_t>(FeedLineCountBeforeCut)));
    if (r == 0) r = Send(Code(0x25) + FPassw() + Code(CutType ? 1 : 0));
    if (r == 0 && FeedAfterCut)
      r = Send(Code(0x29) + FPassw() + Code(0x02) + Code(static_cast<uint8_t>(FeedLineCount)));
    return r;
  });
}

int32_t TFiscalPrinter::PrintHeader() {
  const int32_t table = TableNumber, row = RowNumber, field = FieldNumber;
  const std::string text = StringForPrinting;
  int32_t r = 0;
  try {
    TableNumber = 4;
    FieldNumber = 1;
    std::string lines[3];
    for (int i = 0; i < 3 && r == 0; ++i) {
      RowNumber = 4 + i;
      r = ReadTable();
      if (r == 0) lines[i] = ValueOfFieldString;
    }
    for (int i = 0; i < 3 && r == 0; ++i) {
      StringForPrinting = lines[i];
      r = PrintString();
    }
  } catch (...) {
    r = HandleException(std::current_exception());
  }
  TableNumber = table;
  RowNumber = row;
  FieldNumber = field;
  StringForPrinting = text;
  return r;
}

int32_t TFiscalPrinter::PresenterKeep() {
  return SendByte(*this, 0xF1, 1);
}
int32_t TFiscalPrinter::PresenterPush() {
  return SendByte(*this, 0xF1, 0);
}
int32_t TFiscalPrinter::OpenScreen() {
  return SendByte(*this, 0xF0, 1);
}
int32_t TFiscalPrinter::CloseScreen() {
  return SendByte(*this, 0xF0, 0);
}

int32_t TFiscalPrinter::SetSCPassword() {
  if (SCPassword >= 100000000u) return InvalidParam("SCPassword");
  if (NewSCPassword >= 100000000u) return InvalidParam("NewSCPassword");
  return Guarded(
      [&] { return Send(Code(0xF3) + IntToBin(SCPassword, 4) + IntToBin(NewSCPassword, 4)); });
}

int32_t TFiscalPrinter::AboutBox() {
  return Guarded([&] {
    const std::string driver =
        ReplaceFirst(GetRes("Версия драйвера: %s"), ModuleVersion().ToString());
    const std::string server = ReplaceFirst(GetRes("Версия сервера : %s"), GetServerVersion());
    try {
      ShowAboutBoxDlg(GetRes("Ostvel"), {driver, server});
    } catch (const EOleSysError& e) {
      RaiseDialogLibraryError(e);
    }
    return ClearResult();
  });
}

std::string TFiscalPrinter::GetLastKPKDateStr() {
  return fmt::format("{:02d}.{:02d}.{:04d}", FLastKPKDay, FLastKPKMonth, FLastKPKYear + 2000);
}

std::string TFiscalPrinter::GetLastKPKTimeStr() {
  return fmt::format("{:02d}:{:02d}:00", FLastKPKHour, FLastKPKMin);
}

std::string TFiscalPrinter::Get_LineData2() {
  return StrToDec(LineData);
}
void TFiscalPrinter::Set_LineData2(const std::string& Value) {
  LineData = DecToStr(Value);
}

int32_t TFiscalPrinter::GetEKLZCode1Status() {
  return GetEKLZCode1Report();
}
int32_t TFiscalPrinter::GetEKLZCode2Status() {
  return GetEKLZCode2Report();
}
int32_t TFiscalPrinter::LockPortTimeout() {
  return DoLockPortTimeout();
}
int32_t TFiscalPrinter::ReadWriteFM() {
  return NotSupported();
}
int32_t TFiscalPrinter::CloseCheckWithResult() {
  return NotSupported();
}

// --- Model parameters and the line length ---

int32_t TFiscalPrinter::ReadModelParamValue() {
  ClearResult();
  try {
    // Capabilities as Booleans and numbers as integers, as callers compare them.
    TModelValue value =
        TypedModelValue(ModelParamNumber, GetPrinterModel().GetParamValue(ModelParamNumber));
    switch (value.Kind()) {
      case TModelValue::TKind::Integer:
        ModelParamValue = OleVariant(value.AsInteger());
        break;
      case TModelValue::TKind::Boolean:
        ModelParamValue = OleVariant(value.AsBoolean());
        break;
      case TModelValue::TKind::Text:
        ModelParamValue = OleVariant(value.AsText());
        break;
    }
    return 0;
  } catch (...) {
    return HandleException(std::current_exception());
  }
}
