#include "wizard/untRegParams.h"

#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FiscalBits.h"
#include "foundation/FormatSettings.h"
#include "wizard/untSlip.h"

namespace {

// The slip's own short texts of the bits, bit 0 first.
constexpr const char* kTaxSystemLines[] = {
    " [ОСН]", " [УСН доход]", " [УСН доход минус расход]", " [ЕНВД]", " [ЕСХН]", " [ПСН]",
};
constexpr const char* kWorkModeLines[] = {
    " [Шифрование]",
    " [Автономный режим]",
    " [Автоматический режим]",
    " [Примен. в сф. услуг]",
    " [Режим БСО]",
    " [Примен. в Интернет]",
    " [ККТ в общественном питании]",
    " [Оптовая торговля с организациями и ИП]",
};
constexpr const char* kWorkModeExLines[] = {
    " [Продажа подакцизного товара]",
    " [Проведение азартных игр]",
    " [Проведение лотереи]",
    " [Установка принтера в автомате]",
    " [Торговля маркированными товарами]",
    " [Ломбардная деятельность]",
    " [Страховая деятельность]",
    " [ККТ с торговым автоматом]",
};
constexpr const char* kAgentLines[] = {
    " [Банк. плат. агент]", " [Банк. плат. субагент]", " [Плат. агент]", " [Плат. субагент]",
    " [Поверенный]",        " [Комиссионер]",          " [Агент]",
};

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
  if (WithResult) {
    Slip.AddStr("ОТЧЕТ О РЕГИСТРАЦИИ", true);
    Slip.AddPair("Дата, Время:", DateToStr(p.DateTime) + " " + TimeToStr(p.DateTime));
    Slip.AddPair("Номер ФД:", std::to_string(p.DocNumber));
    Slip.AddPair("ФПД:", p.FiscalSign);
  }
  Slip.AddPair("РНМ ККТ:", p.RNM);
  Slip.AddPair("ЗН ККТ:", p.KKTSerial);
  Slip.AddPair("ЗН ФН:", p.FNSerial);
  Slip.AddPair("Пользователь:", p.User);
  Slip.AddPair("ИНН пользователя:", p.INN);
  Slip.AddPair("Кассир:", p.Cashier);
  if (!p.CashierINN.empty()) Slip.AddPair("ИНН кассира:", p.CashierINN);
  Slip.AddPair("Адрес расчета:", p.Address);
  Slip.AddPair("Место расчета:", p.PayPlace);
  Slip.AddPair("E-mail отправит.:", p.SenderEmail);
  Slip.AddPair("Сайт налог. органа:", p.TaxOfficeURL);
  Slip.AddPair("Версия ФФД:", FFDVersionName(p.FFD));
  if (!p.FirstTime && !p.NewFN) Slip.AddPair("Причина перерегистр.:", ReasonName(p.ReasonCode));
  if (!p.FirstTime && p.FFD > 2) ReasonCodesToSlip(Slip, p.ReasonCodesEx);
  Slip.AddPair("Имя ОФД:", p.OFDName);
  Slip.AddPair("ИНН ОФД:", p.OFDINN);
  if (!p.OFDUrl.empty()) Slip.AddPair("Сайт ОФД:", p.OFDUrl);
  Slip.AddPair("Сервер ОФД:", p.OFDServer);
  Slip.AddPair("Порт ОФД:", std::to_string(p.OFDPort));
  if (p.FFD == 4) {
    Slip.AddPair("Сервер КМ:", p.ServerKM);
    Slip.AddPair("Порт КМ:", std::to_string(p.PortKM));
  }

  Slip.AddStr("Системы налогообложения");
  for (int bit = 0; bit < 6; ++bit)
    if (TestBit(p.TaxSystem, bit)) Slip.AddStr(kTaxSystemLines[bit]);

  Slip.AddStr("Режим работы");
  for (int bit = 0; bit < 8; ++bit) {
    if (!TestBit(p.WorkMode, bit)) continue;
    Slip.AddStr(kWorkModeLines[bit]);
    if (bit == wmAutomatic) Slip.AddPair(" Номер автомата", p.AutomatNumber);
  }
  for (int bit = 0; bit < 8; ++bit)
    if (TestBit(p.WorkModeEx, bit)) Slip.AddStr(kWorkModeExLines[bit]);

  Slip.AddStr("Признак агента");
  if (p.Agent == 0) {
    Slip.AddStr(" Нет");
  } else {
    for (int bit = 0; bit < 7; ++bit)
      if (TestBit(p.Agent, bit)) Slip.AddStr(kAgentLines[bit]);
  }
}

void ReasonCodesToSlip(TSlip& Slip, uint32_t Codes) {
  Slip.AddStr("Расширенные коды причин изменения сведений о ККТ:");
  for (const FiscalBits::TBitText& reason : FiscalBits::ReasonCodes())
    if ((Codes >> reason.Bit) & 1u)
      Slip.AddStr("  " + std::to_string(reason.Bit) + " [" + reason.Text + "]");
}
