/*
 * Changes and tests single bits of the registration's sets, and lays a TRegParams out as slip
 * lines. RegParamsToSlip appends in a fixed order: the optional report head, the labelled values,
 * then the tax systems, work modes and agent signs, whose texts are found by using the bit number
 * as an index. Labels and bit texts pass through GetRes, while names, addresses and numbers from
 * Params are printed as stored.
 */
#include "wizard/untRegParams.h"

#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FiscalBits.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "wizard/untSlip.h"

namespace {

// The slip's own short texts of the bits, bit 0 first; each is shown as " [text]".
constexpr const char* kTaxSystemLines[] = {
    "ОСН", "УСН доход", "УСН доход минус расход", "ЕНВД", "ЕСХН", "ПСН",
};
// The position is the bit number, so an entry may not be moved or inserted in the middle. Bits 6
// and 7 have texts here although TWorkModeBit names only bits 0 to 5.
constexpr const char* kWorkModeLines[] = {
    "Шифрование",
    "Автономный режим",
    "Автоматический режим",
    "Примен. в сф. услуг",
    "Режим БСО",
    "Примен. в Интернет",
    "ККТ в общественном питании",
    "Оптовая торговля с организациями и ИП",
};
constexpr const char* kWorkModeExLines[] = {
    "Продажа подакцизного товара",   "Проведение азартных игр",          "Проведение лотереи",
    "Установка принтера в автомате", "Торговля маркированными товарами", "Ломбардная деятельность",
    "Страховая деятельность",        "ККТ с торговым автоматом",
};
// Seven entries, the same bound as the agent loop in RegParamsToSlip; change both together.
constexpr const char* kAgentLines[] = {
    "Банк. плат. агент", "Банк. плат. субагент", "Плат. агент", "Плат. субагент",
    "Поверенный",        "Комиссионер",          "Агент",
};

// The catalogue's header is the text of "": an unknown code stays empty.
std::string Named(const std::string& Name) {
  return Name.empty() ? Name : GetRes(Name);
}

// Only the given bit changes: clearing bit 2 of 5 (binary 101) leaves 1. The cast is needed
// because the mask is computed as unsigned int.
void SetOrClear(uint8_t& Value, int Bit, bool On) {
  if (On)
    SetBit(Value, Bit);
  else
    Value = static_cast<uint8_t>(Value & ~(1u << Bit));
}

}  // namespace

bool TRegParams::HasTaxSystem(TTaxSystemBit Bit) const {
  return TestBit(TaxSystem, Bit);
}

bool TRegParams::HasWorkMode(TWorkModeBit Bit) const {
  return TestBit(WorkMode, Bit);
}

// A set still at 255, not chosen, becomes 253 when bit 1 is cleared and then reads as a choice
// with seven bits on; start such a set from 0.
void TRegParams::SetTaxSystem(TTaxSystemBit Bit, bool On) {
  SetOrClear(TaxSystem, Bit, On);
}

void TRegParams::SetWorkMode(TWorkModeBit Bit, bool On) {
  SetOrClear(WorkMode, Bit, On);
}

void TRegParams::SetAgent(TAgentBit Bit, bool On) {
  SetOrClear(Agent, Bit, On);
}

void RegParamsToSlip(TSlip& Slip, const TRegParams& Params, bool WithResult) {
  const TRegParams& p = Params;
  // These values describe a finished registration document, so they mean something only once the
  // device has answered.
  if (WithResult) {
    Slip.AddStr(GetRes("ОТЧЕТ О РЕГИСТРАЦИИ"), true);
    Slip.AddPair(GetRes("Дата, Время:"), DateToStr(p.DateTime) + " " + TimeToStr(p.DateTime));
    Slip.AddPair(GetRes("Номер ФД:"), std::to_string(p.DocNumber));
    Slip.AddPair(GetRes("ФПД:"), p.FiscalSign);
  }
  Slip.AddPair(GetRes("РНМ ККТ:"), p.RNM);
  Slip.AddPair(GetRes("ЗН ККТ:"), p.KKTSerial);
  Slip.AddPair(GetRes("ЗН ФН:"), p.FNSerial);
  Slip.AddPair(GetRes("Пользователь:"), p.User);
  Slip.AddPair(GetRes("ИНН пользователя:"), p.INN);
  Slip.AddPair(GetRes("Кассир:"), p.Cashier);
  // The cashier's INN and the operator's site are dropped when empty; the other text lines are
  // printed even without a value.
  if (!p.CashierINN.empty()) Slip.AddPair(GetRes("ИНН кассира:"), p.CashierINN);
  Slip.AddPair(GetRes("Адрес расчета:"), p.Address);
  Slip.AddPair(GetRes("Место расчета:"), p.PayPlace);
  Slip.AddPair(GetRes("E-mail отправит.:"), p.SenderEmail);
  Slip.AddPair(GetRes("Сайт налог. органа:"), p.TaxOfficeURL);
  Slip.AddPair(GetRes("Версия ФФД:"), Named(FFDVersionName(p.FFD)));
  // The single reason is left out for a first registration and when the fiscal storage is
  // replaced.
  if (!p.FirstTime && !p.NewFN)
    Slip.AddPair(GetRes("Причина перерегистр.:"), Named(ReasonName(p.ReasonCode)));
  // FFD codes 3 and 4 ("1.1" and "1.2") reach this. NewFN is not tested, so a storage replacement
  // can show the extended codes without the single reason above.
  if (!p.FirstTime && p.FFD > 2) ReasonCodesToSlip(Slip, p.ReasonCodesEx);
  Slip.AddPair(GetRes("Имя ОФД:"), p.OFDName);
  Slip.AddPair(GetRes("ИНН ОФД:"), p.OFDINN);
  if (!p.OFDUrl.empty()) Slip.AddPair(GetRes("Сайт ОФД:"), p.OFDUrl);
  Slip.AddPair(GetRes("Сервер ОФД:"), p.OFDServer);
  Slip.AddPair(GetRes("Порт ОФД:"), std::to_string(p.OFDPort));
  if (p.FFD == 4) {
    Slip.AddPair(GetRes("Сервер КМ:"), p.ServerKM);
    Slip.AddPair(GetRes("Порт КМ:"), std::to_string(p.PortKM));
  }

  Slip.AddStr(GetRes("Системы налогообложения"));
  // TaxSystem = 5 has bits 0 and 2 set and prints the first and third texts. The bound equals the
  // six entries of kTaxSystemLines.
  for (int bit = 0; bit < 6; ++bit)
    if (TestBit(p.TaxSystem, bit))
      Slip.AddStr(std::string(" [") + GetRes(kTaxSystemLines[bit]) + "]");

  Slip.AddStr(GetRes("Режим работы"));
  for (int bit = 0; bit < 8; ++bit) {
    if (!TestBit(p.WorkMode, bit)) continue;
    Slip.AddStr(std::string(" [") + GetRes(kWorkModeLines[bit]) + "]");
    // The machine's number goes directly under its mode, before the modes of higher bits.
    if (bit == wmAutomatic) Slip.AddPair(" " + GetRes("Номер автомата"), p.AutomatNumber);
  }
  // No title of their own: the extended modes continue the list of work modes.
  for (int bit = 0; bit < 8; ++bit)
    if (TestBit(p.WorkModeEx, bit))
      Slip.AddStr(std::string(" [") + GetRes(kWorkModeExLines[bit]) + "]");

  Slip.AddStr(GetRes("Признак агента"));
  // Without this case the title would stand with nothing under it.
  if (p.Agent == 0) {
    Slip.AddStr(" " + GetRes("Нет"));
  } else {
    for (int bit = 0; bit < 7; ++bit)
      if (TestBit(p.Agent, bit)) Slip.AddStr(std::string(" [") + GetRes(kAgentLines[bit]) + "]");
  }
}

// The title is appended even when Codes is 0. Lines follow the order of FiscalBits::ReasonCodes(),
// and a bit absent from that list gives no line. Codes is unsigned, so the shift also tests bit 31
// correctly.
void ReasonCodesToSlip(TSlip& Slip, uint32_t Codes) {
  Slip.AddStr(GetRes("Расширенные коды причин изменения сведений о ККТ:"));
  for (const FiscalBits::TBitText& reason : FiscalBits::ReasonCodes())
    if ((Codes >> reason.Bit) & 1u)
      Slip.AddStr("  " + std::to_string(reason.Bit) + " [" + GetRes(reason.Text) + "]");
}
