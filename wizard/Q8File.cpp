/*
 * Turns a text of "name: value" lines into registration parameters and builds the plain-text
 * reports that are saved after device operations. On the way in, a file is read with a size limit,
 * decoded, split into lines and searched by attribute name; a missing attribute, or a number that
 * is malformed or out of range, ends the load with an exception. On the way out, each report is
 * first composed as one string and only converted to the ANSI code page when it is written. The
 * registration report undoes the bit packing that the loader applies, so the two must agree on bit
 * positions.
 */
#include "wizard/Q8File.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextCase.h"
#include "foundation/TextEncoding.h"
#include "wizard/untDataChecks.h"

namespace {

// Looks attributes up by name, ignoring case. It holds views into the text given to the
// constructor rather than a copy, so that string must outlive the object.
class TQ8ParamFile {
 public:
  explicit TQ8ParamFile(const std::string& Text) : FLines(SplitLineViews(Text)) {
    // FUpper[i] is the upper-cased form of FLines[i]. Matching uses the former and values are cut
    // from the latter, so the indexes must stay in step and values keep their original case.
    for (const std::string_view line : FLines) FUpper.push_back(velkor::UpperCase(line));
  }

  // The value of the first line that begins with the name and a colon, one
  // leading blank removed.
  std::string Text(const std::string& Name) const {
    // The colon is part of the key, so a name that is merely the beginning of a longer one does
    // not match: "ИНН" would not find "ИНН ОФД: 1".
    const std::string key = velkor::UpperCase(Name) + ":";
    for (size_t i = 0; i < FLines.size(); ++i) {
      if (FUpper[i].compare(0, key.size(), key) != 0) continue;
      // The colon is searched for in the original line instead of reusing the key's length, so the
      // cut does not depend on upper-casing keeping the byte count. Nothing after the colon gives
      // an empty string, not an error.
      std::string_view value = FLines[i].substr(FLines[i].find(':') + 1);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    throw std::runtime_error(GetRes("Не найден атрибут файла: ") + Name);
  }

  int Number(const std::string& Name) const {
    // The lookup stays outside the try block, so a missing attribute keeps its own message and
    // only a failed conversion is reported as an incorrect value.
    const std::string value = TrimText(Text(Name));
    try {
      return StrToInt(value);
    } catch (const EConvertError&) {
      Refuse(Name, value);
    }
  }

  [[noreturn]] static void Refuse(const std::string& Name, const std::string& Value) {
    throw std::runtime_error(GetRes("Некорректное значение атрибута файла") + "\"" + Name +
                             "\": " + Value);
  }

  // Only "1" counts as set; any other value, even an empty one, reads as false. The line itself
  // must still be present, or Text throws.
  bool Sign(const std::string& Name) const { return TrimText(Text(Name)) == "1"; }

 private:
  std::vector<std::string_view> FLines;
  std::vector<std::string> FUpper;
};

// Number is a zero-based bit position: for Value 4, bit 2 gives "1" and bit 1 gives "0".
std::string Q8Bit(unsigned Value, int Number) {
  return (Value >> Number) & 1u ? "1" : "0";
}

std::string Q8Flag(bool Value) {
  return Value ? "1" : "0";
}

// Every item, the last included, ends with CR LF, so blocks can be appended to one another without
// a separator.
std::string Q8Lines(std::initializer_list<std::string> Items) {
  std::string text;
  for (const std::string& item : Items) text += item + "\r\n";
  return text;
}

// In this format nn is the minutes field, while mm is the month.
std::string Q8DateTime(TDateTime DateTime) {
  return FormatDateTime("dd.mm.yyyy hh:nn:ss", DateTime);
}

void Q8SaveReport(const std::string& Text, const std::string& FileName) {
  WriteFileData(FileName, UnicodeToAnsi(Text, CP_ACP));
}

// Keeps ASCII letters, digits, "_", "." and "-" and drops the rest, path separators and spaces
// included: "A/1 b" becomes "A1b". The result can be empty.
std::string Q8FileNamePart(const std::string& Text) {
  std::string out;
  for (const char c : Text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
        c == '.' || c == '-')
      out += c;
  }
  return out;
}

}  // namespace

// Fields are assigned as they are read, so an exception leaves Params partly overwritten; a caller
// must not use it after a failed load.
void LoadRegParamsText(const std::string& Text, TRegParams& Params) {
  const TQ8ParamFile f(Text);
  TRegParams& p = Params;
  p.User = f.Text("наименование пользователя");
  p.Address = f.Text("Адрес");
  p.INN = f.Text("ИНН пользователя");
  p.RNM = f.Text("рег. номер ККТ");
  const int tax = f.Number("системы налогообложения");
  if (tax < 0 || tax > 5)
    throw std::runtime_error(GetRes("Некорректная система налогообложения: ") +
                             std::to_string(tax));
  // The file gives a number from 0 to 5, but the field stores a bit mask: 2 becomes 1 << 2 = 4.
  p.TaxSystem = static_cast<uint8_t>(1u << tax);
  // Agent, like WorkMode below, is cleared first so that flags already in Params do not survive
  // into the newly loaded set.
  p.Agent = 0;
  p.SetAgent(agBankPaymentAgent, f.Sign("Признак банковского агента"));
  p.SetAgent(agBankPaymentSubagent, f.Sign("Признак банковского субагента"));
  p.SetAgent(agPaymentAgent, f.Sign("признак платежного агента"));
  p.SetAgent(agPaymentSubagent, f.Sign("Признак платежного субагента"));
  p.WorkMode = 0;
  p.SetWorkMode(wmAutonomous, f.Sign("автономный режим"));
  p.SetWorkMode(wmBSO, f.Sign("признак АС БСО"));
  p.SetWorkMode(wmEncryption, f.Sign("признак шифрования"));
  p.SetWorkMode(wmAutomatic, f.Sign("автоматический режим"));
  p.SetWorkMode(wmServices, f.Sign("признак услуги"));
  p.SetWorkMode(wmInternet, f.Sign("признак расчетов в интернете"));
  p.LotterySign = f.Sign("признак лотереи");
  p.DeliveryTradeSign = f.Sign("признак развозной торговли");
  p.ExciseSign = f.Sign("признак продажи подакцизных товаров");
  p.GameSign = f.Sign("признак проведения игр");
  p.PayTerminalSign = f.Sign("признак платежный терминал");
  p.PrinterInAutomat = f.Sign("признак установки принтера в автомате");
  // This must follow the excise, game, lottery and printer signs, because the mask is computed
  // from those fields.
  p.WorkModeEx = Q8WorkModeEx(p);
  p.PayPlace = f.Text("место расчетов");
  p.OFDName = f.Text("наименование ОФД");
  p.OFDINN = f.Text("ИНН ОФД");
  p.OFDServer = f.Text("Сервер ОФД");
  p.OFDPort = f.Number("Порт");
  // What the device would refuse halfway through the registration's table
  // writes is refused here, before the first of them.
  if (p.OFDPort < 1 || p.OFDPort > 65535) TQ8ParamFile::Refuse("Порт", std::to_string(p.OFDPort));
}

void LoadRegParamsFile(const std::string& FileName, TRegParams& Params) {
  // A few dozen lines of text; a FIFO or a device is refused unread.
  constexpr uint64_t kMaxQ8FileSize = 1 << 20;
  // The decoded text lasts until this call returns, which is long enough for the parser's views
  // into it.
  LoadRegParamsText(DecodeFile(ReadFileData(FileName, kMaxQ8FileSize)), Params);
}

// Packs four signs into bits 0 to 3: excise 1, games 2, lottery 4, printer in automat 8. Excise
// with lottery gives 1 + 4 = 5.
uint8_t Q8WorkModeEx(const TRegParams& Params) {
  return static_cast<uint8_t>((Params.ExciseSign ? 1u : 0u) | (Params.GameSign ? 2u : 0u) |
                              (Params.LotterySign ? 4u : 0u) | (Params.PrinterInAutomat ? 8u : 0u));
}

std::string KKTParamsReport(const TQ8KKTParamsRec& Rec) {
  return Q8Lines({"Параметры ФР", std::string(36, '='), "Код завода: " + Rec.FactoryCode,
                  "зав. номер ККТ: " + Rec.KKTSerial, "Модель ККТ: " + Rec.KKTModel,
                  "зав. номер ФН: " + Rec.FNSerial, "Модель ФН: " + Rec.FNModel,
                  "Версия модели: " + Rec.KKTModelNumber, "Номер автомата: " + Rec.AutomatNumber,
                  "Производитель: "});
}

// The document type is the fixed text 3, since this report describes a single kind of document.
std::string CloseFNReport(const TQ8CloseFNRec& Rec) {
  return Q8Lines({"Отчёт о закрытии архива", std::string(37, '='), "Тип документа: 3",
                  "наименование пользователя: " + Rec.UserName, "адрес: " + Rec.Address,
                  "место расчетов: " + Rec.PayPlace, "ИНН пользователя: " + Rec.INN,
                  "рег. номер ККТ: " + Rec.RNM, "зав. номер ККТ: " + Rec.KKTSerial,
                  "версия ФФД: " + std::to_string(Rec.FFD),
                  "номер смены: " + std::to_string(Rec.SessionNumber), "кассир: " + Rec.Cashier,
                  "ИНН кассира: " + Rec.CashierINN, "зав. номер ФН: " + Rec.FNSerial,
                  "дата, время: " + Q8DateTime(Rec.DateTime),
                  "порядковый номер ФД: " + std::to_string(Rec.DocNumber),
                  "ФП документа: " + Rec.FiscalSign});
}

std::string RegistrationReport(const TRegParams& Params) {
  const TRegParams& p = Params;
  std::string tax;
  // Reverses the loader's shift by taking the lowest set bit: mask 4 prints "2", and a mask with
  // bits 1 and 2 prints only "1". With none of bits 0 to 5 set the value stays empty.
  for (int i = 0; i <= 5 && tax.empty(); ++i)
    if ((p.TaxSystem >> i) & 1u) tax = std::to_string(i);
  // The bit numbers passed to Q8Bit below are literals and must match the agent and work mode
  // constants used in LoadRegParamsText.
  std::string text = Q8Lines({
      "Отчёт о регистрации",
      std::string(36, '='),
      "наименование пользователя: " + p.User,
      "адрес: " + p.Address,
      "ИНН пользователя: " + p.INN,
      "рег. номер ККТ: " + p.RNM,
      "зав. номер ККТ: " + p.KKTSerial,
      "системы налогообложения: " + tax,
      "признак лотереи: " + Q8Flag(p.LotterySign),
      "признак проведения игр: " + Q8Flag(p.GameSign),
      "признак банковского агента: " + Q8Bit(p.Agent, 0),
      "признак банковского субагента: " + Q8Bit(p.Agent, 1),
      "признак платежного агента: " + Q8Bit(p.Agent, 2),
      "признак платежного субагента: " + Q8Bit(p.Agent, 3),
      "признак развозной торговли: " + Q8Flag(p.DeliveryTradeSign),
      "признак платежный терминал: " + Q8Flag(p.PayTerminalSign),
      "признак продажи подакцизных товаров: " + Q8Flag(p.ExciseSign),
      "Тип документа: " + std::to_string(p.DocType),
      "автономный режим: " + Q8Bit(p.WorkMode, 1),
      "признак услуги: " + Q8Bit(p.WorkMode, 3),
      "признак шифрования: " + Q8Bit(p.WorkMode, 0),
      "признак расчетов в интернете: " + Q8Bit(p.WorkMode, 5),
      "автоматический режим: " + Q8Bit(p.WorkMode, 2),
      "номер автомата: " + p.AutomatNumber,
      "ИНН ОФД: " + p.OFDINN,
  });
  // The reason code is left out only for a first registration without the NewFN flag.
  if (p.NewFN || !p.FirstTime)
    text += Q8Lines({"Код причины перерегистрации: " + std::to_string(p.ReasonCode)});
  text += Q8Lines({
      "признак установки принтера в автомате: " + Q8Flag(p.PrinterInAutomat),
      "признак АС БСО: " + Q8Bit(p.WorkMode, 4),
      "место расчетов: " + p.PayPlace,
      std::string("адрес сайта ФНС: ") + kQ8TaxOfficeSite,
      std::string("адрес электронной почты отправителя чека: ") + kQ8SenderEmail,
      "наименование ОФД: " + p.OFDName,
      "версия ККТ: " + p.VersionKKT,
      "версия ФФД ККТ: " + std::to_string(p.FFD),
      "версия ФФД: " + std::to_string(p.FFD),
      "зав. номер ФН: " + p.FNSerial,
      "дата, время: " + Q8DateTime(p.DateTime),
      "порядковый номер ФД: " + std::to_string(p.DocNumber),
      "ФП документа: " + p.FiscalSign,
      "кассир: " + p.Cashier,
  });
  return text;
}

void SaveKKTParamsReport(const TQ8KKTParamsRec& Rec, const std::string& FileName) {
  Q8SaveReport(KKTParamsReport(Rec), FileName);
}

void SaveCloseFNReport(const TQ8CloseFNRec& Rec, const std::string& FileName) {
  Q8SaveReport(CloseFNReport(Rec), FileName);
}

void SaveRegistrationReport(const TRegParams& Params, const std::string& FileName) {
  Q8SaveReport(RegistrationReport(Params), FileName);
}

std::string ReportFileName(int DocType, const std::string& KKTSerial, TDateTime DateTime,
                           const std::string& FactoryCode) {
  char type[16];
  // Pads the type to two digits, so 3 becomes "03"; longer numbers are kept whole and still fit
  // the buffer.
  std::snprintf(type, sizeof type, "%.2d", DocType);
  // Only the two caller-supplied strings need filtering. Type 3, code "A/1" and serial "00 7" give
  // the date followed by "_03_A1_007.txt".
  return FormatDateTime("yyyymmdd", DateTime) + "_" + type + "_" + Q8FileNamePart(FactoryCode) +
         "_" + Q8FileNamePart(KKTSerial) + ".txt";
}

// Runs arbitrary bytes through decoding, parsing and, if the load succeeds, report building.
// Standard exceptions are the normal outcome for refused input and are swallowed; the report text
// is discarded.
void FuzzRegParamsFile(const uint8_t* Data, size_t Size) {
  TRegParams params;
  try {
    LoadRegParamsText(DecodeFile(std::string_view(reinterpret_cast<const char*>(Data), Size)),
                      params);
    RegistrationReport(params);
  } catch (const std::exception&) {
  }
}
