// The registration summary: the order of its lines, the lines that only some
// registrations carry, the bit sets' lines (255, not chosen, sets every
// bit) and the extended reason codes by bit number.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "platform/testing/TestSupport.h"
#include "wizard/untRegParams.h"
#include "wizard/untSlip.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using Lines = std::vector<std::string>;

// A re-registration without FN replacement, FFD 1.1.
TRegParams Sample() {
  // The tests copy this sample and change single fields. The line-by-line test spells these values
  // out, so an edit here needs the same edit there.
  TRegParams p;
  p.FirstTime = false;
  p.NewFN = false;
  p.INN = "7701234560";
  p.RNM = "0000000001036455";
  p.User = "ООО \"Ромашка\"";
  p.Cashier = "Кассир Иванова";
  p.Address = "г. Москва, ул. Тверская, 1";
  // Bits 0 and 2: "ОСН" and "УСН доход минус расход".
  p.TaxSystem = 0x05;
  p.Agent = 0;
  // Bits 2 and 5, automatic mode and internet. The automatic bit also brings the line with
  // AutomatNumber.
  p.WorkMode = 0x24;
  p.WorkModeEx = 0x01;
  p.AutomatNumber = "A-17";
  p.ReasonCode = 3;
  // Code 3 is FFD 1.1: the extended reason codes are printed, the marking server and port are not,
  // since those need code 4.
  p.FFD = 3;
  p.TaxOfficeURL = "www.nalog.gov.ru";
  p.SenderEmail = "kkt@example.ru";
  p.PayPlace = "Магазин";
  p.OFDName = "ОФД Тест";
  p.OFDINN = "7709876540";
  p.OFDServer = "ofd.example.ru";
  p.OFDPort = 7777;
  p.KKTSerial = "0012345678";
  p.FNSerial = "9999078900001234";
  // Bits 31 and 2, the highest one included, so the value needs an unsigned 32-bit field.
  p.ReasonCodesEx = 0x80000004;
  p.ServerKM = "km.example.ru";
  p.PortKM = 8888;
  return p;
}

// The defaults give the memo form that Pair describes, with 80 characters so that the sample's
// lines do not wrap. Right alignment gives the printed form that Edges describes, and WithResult
// adds the title and the document's data.
Lines SlipOf(const TRegParams& Params, bool WithResult = false, int Width = 80,
             bool RightAligned = false) {
  TSlip slip(Width);
  slip.SetRightAligned(RightAligned);
  RegParamsToSlip(slip, Params, WithResult);
  return slip.Lines();
}

size_t Chars(const std::string& Text) {
  size_t n = 0;
  // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "ИНН" is 6
  // bytes but 3 characters, so padding by size() would come out too short.
  for (unsigned char c : Text) n += (c & 0xC0) != 0x80;
  return n;
}

// A pair of the memo's slip: the name in a column of 24 characters.
std::string Pair(const std::string& Name, const std::string& Value) {
  // "РНМ ККТ:" has 8 characters and gets 16 blanks before the ": ". The min keeps the unsigned
  // subtraction from wrapping when a name is longer than 24; such a name gets no padding.
  return Name + std::string(24 - std::min<size_t>(24, Chars(Name)), ' ') + ": " + Value;
}

// A pair of a printed slip of 32 characters that fits on one line.
std::string Edges(const std::string& Name, const std::string& Value) {
  // "Номер ФД:" and "1" take 9 and 1 characters, leaving 22 blanks. Both together must not exceed
  // 32, or the unsigned difference wraps to a huge length.
  return Name + std::string(32 - Chars(Name) - Chars(Value), ' ') + Value;
}

// ElementsAre fixes the order and the number of lines, so an extra line fails too. The cashier's
// INN and the OFD site are not set in the sample and have no line here.
TEST(RegParamsToSlip, AReRegistrationLineByLine) {
  EXPECT_THAT(
      SlipOf(Sample()),
      ElementsAre(Pair("РНМ ККТ:", "0000000001036455"), Pair("ЗН ККТ:", "0012345678"),
                  Pair("ЗН ФН:", "9999078900001234"), Pair("Пользователь:", "ООО \"Ромашка\""),
                  Pair("ИНН пользователя:", "7701234560"), Pair("Кассир:", "Кассир Иванова"),
                  Pair("Адрес расчета:", "г. Москва, ул. Тверская, 1"),
                  Pair("Место расчета:", "Магазин"), Pair("E-mail отправит.:", "kkt@example.ru"),
                  Pair("Сайт налог. органа:", "www.nalog.gov.ru"), Pair("Версия ФФД:", "ФФД 1.1"),
                  Pair("Причина перерегистр.:", "Изменение реквизитов"),
                  "Расширенные коды причин изменения сведений о ККТ:",
                  "  2 [Изменение наименования пользователя контрольно-кассовой техники]",
                  "  31 [Иные причины]", Pair("Имя ОФД:", "ОФД Тест"),
                  Pair("ИНН ОФД:", "7709876540"), Pair("Сервер ОФД:", "ofd.example.ru"),
                  Pair("Порт ОФД:", "7777"), "Системы налогообложения", " [ОСН]",
                  " [УСН доход минус расход]", "Режим работы", " [Автоматический режим]",
                  Pair(" Номер автомата", "A-17"), " [Примен. в Интернет]",
                  " [Продажа подакцизного товара]", "Признак агента", " Нет"));
}

TEST(RegParamsToSlip, TheReportAfterTheRegistrationOnTheDevicesWidth) {
  TRegParams p = Sample();
  p.FirstTime = true;
  p.FFD = 4;
  p.CashierINN = "500100732259";
  p.OFDUrl = "www.ofd.example.ru";
  // Day, month, hour, minute and second are single digits, so the expected line also shows that
  // each is padded with a zero.
  p.DateTime = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  p.DocNumber = 1;
  p.FiscalSign = "1234567890";
  const Lines lines = SlipOf(p, true, 32, true);
  // This checks presence, not order. The title has 19 characters, and (32 - 19) / 2 rounded down
  // gives its 6 blanks. The address does not fit, so it is cut after the 32nd character, in the
  // middle of a word.
  EXPECT_THAT(lines, testing::IsSupersetOf<Lines>({
                         "      ОТЧЕТ О РЕГИСТРАЦИИ",
                         "Дата, Время: 05.03.2024 14:07:09",
                         Edges("Номер ФД:", "1"),
                         Edges("ФПД:", "1234567890"),
                         Edges("Кассир:", "Кассир Иванова"),
                         Edges("ИНН кассира:", "500100732259"),
                         "Адрес расчета: г. Москва, ул. Тв",
                         "ерская, 1",
                         Edges("Версия ФФД:", "ФФД 1.2"),
                         Edges("Сайт ОФД:", "www.ofd.example.ru"),
                         Edges("Сервер КМ:", "km.example.ru"),
                         Edges("Порт КМ:", "8888"),
                     }));
  // Title first, then the result, then the data.
  EXPECT_THAT(lines[1], testing::StartsWith("Дата, Время:"));
  EXPECT_THAT(lines[4], testing::StartsWith("РНМ ККТ:"));
  // A first registration has no reason at all.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Причина"), std::string::npos) << line;
    EXPECT_EQ(line.find("Расширенные"), std::string::npos) << line;
  }
}

// The table holds three rules. The reason line needs neither a first registration nor a new FN.
// The extended codes need a registration that is not the first and an FFD code of 3 or more, 255
// included. The marking lines need code 4 exactly.
TEST(RegParamsToSlip, LinesOnlySomeRegistrationsCarry) {
  const std::string reason = Pair("Причина перерегистр.:", "");
  const std::string codes = "Расширенные коды причин изменения сведений о ККТ:";
  const struct {
    bool FirstTime;
    bool NewFN;
    int FFD;
    bool Reason;
    bool Codes;
    bool KM;
  } cases[] = {
      {true, false, 4, false, false, true},   {true, false, 2, false, false, false},
      {false, true, 4, false, true, true},    {false, true, 2, false, false, false},
      {false, false, 2, true, false, false},  {false, false, 3, true, true, false},
      {false, false, 255, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FirstTime << c.NewFN << " FFD " << c.FFD);
    TRegParams p = Sample();
    p.FirstTime = c.FirstTime;
    p.NewFN = c.NewFN;
    p.FFD = c.FFD;
    // 255 is no known reason: the line still appears, with an empty value, and that is the text
    // searched for.
    p.ReasonCode = 255;
    const Lines lines = SlipOf(p);
    // Value turns the match into a bool, so one line checks both the presence and the absence that
    // the table asks for.
    EXPECT_EQ(testing::Value(lines, Contains(reason)), c.Reason);
    EXPECT_EQ(testing::Value(lines, Contains(codes)), c.Codes);
    EXPECT_EQ(testing::Value(lines, Contains(Pair("Порт КМ:", "8888"))), c.KM);
  }
}

TEST(RegParamsToSlip, EmptyAndUnknownValues) {
  TRegParams p = Sample();
  // An unknown version keeps its line with an empty value, and port 0 is printed as "0". An empty
  // cashier INN or OFD site, in contrast, drops the whole line.
  p.FFD = 255;
  p.OFDPort = 0;
  Lines lines = SlipOf(p);
  EXPECT_THAT(lines, Contains(Pair("Версия ФФД:", "")));
  EXPECT_THAT(lines, Contains(Pair("Порт ОФД:", "0")));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("ИНН кассира"), std::string::npos) << line;
    EXPECT_EQ(line.find("Сайт ОФД"), std::string::npos) << line;
  }
}

// The lines after the title of a group, up to the next group's title.
Lines Group(const Lines& All, const std::string& Title) {
  // An absent title and a group without lines both give an empty result, so a test expecting
  // nothing cannot tell them apart.
  Lines out;
  bool in = false;
  for (const std::string& line : All) {
    if (line == Title) {
      in = true;
      continue;
    }
    // Lines of a group begin with a blank, so the first other line is the next title and ends the
    // scan. An empty line does not end it.
    if (in && !line.empty() && line[0] != ' ') break;
    if (in) out.push_back(line);
  }
  return out;
}

TEST(RegParamsToSlip, BitSetsAsLines) {
  TRegParams p = Sample();
  p.TaxSystem = 0x08;  // ЕНВД: no page offers it, the slip still names it
  p.Agent = 0x41;
  // 0x81 is bits 0 and 7, encryption and wholesale trade; 0x90 in WorkModeEx is bits 4 and 7,
  // marked goods and the vending machine. Both sets share one group, WorkMode first. Without bit 2
  // there is no line for the machine's number.
  p.WorkMode = 0x81;
  p.WorkModeEx = 0x90;
  Lines lines = SlipOf(p);
  EXPECT_THAT(Group(lines, "Системы налогообложения"), ElementsAre(" [ЕНВД]"));
  EXPECT_THAT(Group(lines, "Режим работы"),
              ElementsAre(" [Шифрование]", " [Оптовая торговля с организациями и ИП]",
                          " [Торговля маркированными товарами]", " [ККТ с торговым автоматом]"));
  EXPECT_THAT(Group(lines, "Признак агента"), ElementsAre(" [Банк. плат. агент]", " [Агент]"));

  // 255, not chosen yet: every line of each set.
  p.TaxSystem = p.Agent = p.WorkMode = p.WorkModeEx = 255;
  lines = SlipOf(p);
  EXPECT_THAT(Group(lines, "Системы налогообложения"),
              ElementsAre(" [ОСН]", " [УСН доход]", " [УСН доход минус расход]", " [ЕНВД]",
                          " [ЕСХН]", " [ПСН]"));
  EXPECT_THAT(Group(lines, "Режим работы"),
              ElementsAre(" [Шифрование]", " [Автономный режим]", " [Автоматический режим]",
                          Pair(" Номер автомата", "A-17"), " [Примен. в сф. услуг]", " [Режим БСО]",
                          " [Примен. в Интернет]", " [ККТ в общественном питании]",
                          " [Оптовая торговля с организациями и ИП]",
                          " [Продажа подакцизного товара]", " [Проведение азартных игр]",
                          " [Проведение лотереи]", " [Установка принтера в автомате]",
                          " [Торговля маркированными товарами]", " [Ломбардная деятельность]",
                          " [Страховая деятельность]", " [ККТ с торговым автоматом]"));
  EXPECT_THAT(Group(lines, "Признак агента"),
              ElementsAre(" [Банк. плат. агент]", " [Банк. плат. субагент]", " [Плат. агент]",
                          " [Плат. субагент]", " [Поверенный]", " [Комиссионер]", " [Агент]"));

  // Agent keeps 255 here. Empty tax and mode sets leave a title with nothing under it, while an
  // empty agent set prints " Нет", as the first test shows.
  p.TaxSystem = p.WorkMode = p.WorkModeEx = 0;
  lines = SlipOf(p);
  EXPECT_THAT(Group(lines, "Системы налогообложения"), ElementsAre());
  EXPECT_THAT(Group(lines, "Режим работы"), ElementsAre());
  // The agent group closes the slip, so its last set bit is the last line.
  EXPECT_EQ(lines.back(), " [Агент]");
}

bool HasCyrillic(const std::string& Text) {
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    // 0xD0 and 0xD1 lead the two-byte UTF-8 codes of the Russian letters. Neither value can be a
    // continuation byte, so other text gives no false hit.
    if (c == 0xD0 || c == 0xD1) return true;
  }
  return false;
}

// In English every name, title and bit line of the slip is English; the
// values typed for this registration are Latin here, so any Cyrillic left
// is the slip's own.
VELKOR_CHILD(EnglishSlip) {
  // The language is switched in a child process, so the other tests keep their Russian texts. The
  // root is set before the language and the text domain are.
  const std::string root = velkor::testing::MakeTempDir("english-root");
  setenv("VELKOR_ROOT", root.c_str(), 1);
  SetLanguage("EN");
  AddTextDomain("Velwizard");
  TRegParams p = Sample();
  p.User = "Romashka LLC";
  p.Cashier = "Ivanova";
  p.Address = "Moscow, Tverskaya 1";
  p.PayPlace = "Shop";
  p.OFDName = "OFD Test";
  p.OFDUrl = "www.ofd.example.ru";
  p.CashierINN = "500100732259";
  // With each bit set, the lines of all four sets are printed and looked at.
  p.TaxSystem = p.Agent = p.WorkMode = p.WorkModeEx = 255;
  int failures = 0;
  // The codes choose different lines: 1 has neither extended reasons nor marking data, 3 adds the
  // reasons, 4 the marking server and port.
  for (const int ffd : {1, 3, 4})
    for (const bool result : {false, true}) {
      p.FFD = ffd;
      for (const std::string& line : SlipOf(p, result))
        if (HasCyrillic(line)) {
          std::fprintf(stderr, "%s\n", line.c_str());
          ++failures;
        }
    }
  // Clearing the agent bits brings out the " No" line. FFD is still 4 from the last pass of the
  // loop, which the marking port line below depends on.
  p.Agent = 0;
  const Lines lines = SlipOf(p, true);
  // The title has 19 characters: (80 - 19) / 2 rounded down is 30 blanks.
  const std::string expected[] = {std::string(30, ' ') + "REGISTRATION REPORT",
                                  Pair("Re-registration reason:", "Change of requisites"),
                                  Pair("Marking port:", "8888"), " [General]", " No"};
  // A slip with lines missing would also be free of Cyrillic, so some English lines are demanded
  // by their exact text.
  for (const std::string& line : expected)
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
      std::fprintf(stderr, "missing: \"%s\"\n", line.c_str());
      ++failures;
    }
  return failures;
}

TEST(RegParamsToSlip, InEnglishEveryTextOfTheSlipIsEnglish) {
  EXPECT_EQ(velkor::testing::RunChild("EnglishSlip"), 0);
}

TEST(ReasonCodesToSlip, BitNumbersInOrderAndNothingForUnusedBits) {
  const std::string title = "Расширенные коды причин изменения сведений о ККТ:";
  // The width of 1000 keeps each reason on one line; the last case passes 40 to see the wrapping.
  const auto slipOf = [](uint32_t Codes, int Width = 1000) {
    TSlip slip(Width);
    ReasonCodesToSlip(slip, Codes);
    return slip.Lines();
  };
  EXPECT_THAT(slipOf(0), ElementsAre(title));
  EXPECT_THAT(slipOf(0x80000000u), ElementsAre(title, "  31 [Иные причины]"));
  // Bits 22 to 30 have no reason and no line.
  EXPECT_THAT(slipOf(0x7FC00000u), ElementsAre(title));
  // The mask is bits 0, 9, 21 and 31, printed from the lowest up.
  EXPECT_THAT(slipOf(0x80200201u),
              ElementsAre(title, "  0 [Замена фискального накопителя]",
                          "  9 [Перевод ККТ из автоматического режима в неавтоматический режим "
                          "(осуществление расчетов кассиром)]",
                          "  21 [Изменение версии ФФД]", "  31 [Иные причины]"));
  // All 23 reasons; a long text wraps at the slip's width.
  EXPECT_EQ(slipOf(0xFFFFFFFFu).size(), 24u);
  // Title and reason are both cut after 40 characters, in the middle of a word, and the rest
  // continues without an indent.
  EXPECT_THAT(slipOf(0x00000100u, 40),
              ElementsAre("Расширенные коды причин изменения сведен",
                          "ий о ККТ:", "  8 [Изменение номера автоматического ус",
                          "тройства для расчетов, в составе которог", "о применяется ККТ]"));
}

TEST(RegParams, BitTestsAndSetters) {
  TRegParams p;
  p.SetTaxSystem(tsOSN, true);
  p.SetTaxSystem(tsPSN, true);
  // Clearing a bit that is not set must change nothing: bits 0 and 5 give 0x21, which also shows
  // that a fresh object starts with no tax system.
  p.SetTaxSystem(tsUSNIncome, false);
  EXPECT_EQ(p.TaxSystem, 0x21);
  EXPECT_TRUE(p.HasTaxSystem(tsPSN));
  EXPECT_FALSE(p.HasTaxSystem(tsENVD));
  p.SetTaxSystem(tsOSN, false);
  EXPECT_EQ(p.TaxSystem, 0x20);

  // Bit 7 is there beforehand and must survive the setters: 0x80 + 0x04 + 0x20 = 0xA4, and
  // clearing 0x04 leaves 0xA0.
  p.WorkMode = 0x80;
  p.SetWorkMode(wmAutomatic, true);
  p.SetWorkMode(wmInternet, true);
  EXPECT_EQ(p.WorkMode, 0xA4);
  EXPECT_TRUE(p.HasWorkMode(wmAutomatic));
  EXPECT_FALSE(p.HasWorkMode(wmBSO));
  p.SetWorkMode(wmAutomatic, false);
  EXPECT_EQ(p.WorkMode, 0xA0);

  // The same with bit 6: 0x40 + 0x01 + 0x08 = 0x49, then 0x41 once the payment subagent is
  // cleared.
  p.Agent = 0x40;
  p.SetAgent(agBankPaymentAgent, true);
  p.SetAgent(agPaymentSubagent, true);
  EXPECT_EQ(p.Agent, 0x49);
  p.SetAgent(agPaymentSubagent, false);
  EXPECT_EQ(p.Agent, 0x41);
}

}  // namespace
