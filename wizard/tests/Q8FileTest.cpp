// The Q8 parameter file, the three reports against golden files and the
// report file names.

#include "wizard/Q8File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestPaths.h"

namespace {

// A complete parameter file in the firm's spelling; Replace swaps one line.
std::string Q8ParamText(const std::string& Replace = "", const std::string& With = "") {
  std::string text =
      "наименование пользователя: ООО \"Ромашка\"\r\n"
      "Адрес: г. Москва, ул. Ленина, д. 1\r\n"
      "ИНН пользователя: 7702345671\r\n"
      "рег. номер ККТ: 0000000001012345\r\n"
      "системы налогообложения: 2\r\n"
      "Признак банковского агента: 1\r\n"
      "Признак банковского субагента: 0\r\n"
      "признак платежного агента: 0\r\n"
      "Признак платежного субагента: 1\r\n"
      "автономный режим: 0\r\n"
      "признак АС БСО: 1\r\n"
      "признак шифрования: 1\r\n"
      "автоматический режим: 1\r\n"
      "признак услуги: 0\r\n"
      "признак расчетов в интернете: 0\r\n"
      "признак лотереи: 1\r\n"
      "признак развозной торговли: 0\r\n"
      "признак продажи подакцизных товаров: 1\r\n"
      "признак проведения игр: 0\r\n"
      "признак платежный терминал: 1\r\n"
      "признак установки принтера в автомате: 1\r\n"
      "место расчетов: Магазин 5\r\n"
      "наименование ОФД: ООО \"Оператор\"\r\n"
      "ИНН ОФД: 7704211201\r\n"
      "Сервер ОФД: ofd.example.com\r\n"
      "Порт: 7777\r\n";
  // The match is replaced up to, but not including, its CRLF, so the line count stays the same and
  // an empty With leaves a blank line. Replace has to occur in the text, in the same letter case:
  // otherwise at is npos and replace throws out_of_range.
  if (!Replace.empty()) {
    const size_t at = text.find(Replace);
    const size_t end = text.find("\r\n", at);
    text.replace(at, end - at, With);
  }
  return text;
}

std::string Q8Golden(const std::string& Name) {
  return ReadFileData(std::string(VELWIZARD_GOLDEN_DIR) + "/" + Name);
}

// Turns the outcome of a load into a string, with empty for success, so good and bad inputs can
// share one comparison. Only runtime_error is caught; another type of exception would fail the
// test.
std::string Q8LoadMessage(const std::string& Text) {
  TRegParams p;
  try {
    LoadRegParamsText(Text, p);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// Gives each test a temporary directory of its own, named after the seed and the test, and removes
// it with its contents afterwards.
class Q8Files : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() /
           ("q8file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string Path(const std::string& Name) const { return (FDir / Name).string(); }
  std::filesystem::path FDir;
};

TEST(Q8File, ReadsEveryAttributeIntoItsField) {
  TRegParams p;
  // Preset to the value for "not chosen", so the check below proves that loading overwrites it.
  p.WorkModeEx = 255;
  LoadRegParamsText(Q8ParamText(), p);
  EXPECT_EQ(p.User, "ООО \"Ромашка\"");
  EXPECT_EQ(p.Address, "г. Москва, ул. Ленина, д. 1");
  EXPECT_EQ(p.INN, "7702345671");
  EXPECT_EQ(p.RNM, "0000000001012345");
  // The file holds the number of the system, the record its bit: 2 becomes 1 << 2 = 4.
  EXPECT_EQ(p.TaxSystem, 4);
  // The first and the last of the four agent lines are 1, which sets bits 0 and 3: 1 + 8 = 9.
  EXPECT_EQ(p.Agent, 0b1001);
  // BSO bit 4, encryption 0, automatic 2
  EXPECT_EQ(p.WorkMode, 0b10101);
  // The signs are kept as separate flags, and some are also folded into WorkModeEx: excise 1,
  // lottery 4 and printer 8 give 13. The payment terminal is set as well but adds nothing to that
  // sum.
  EXPECT_TRUE(p.LotterySign);
  EXPECT_FALSE(p.DeliveryTradeSign);
  EXPECT_TRUE(p.ExciseSign);
  EXPECT_FALSE(p.GameSign);
  EXPECT_TRUE(p.PayTerminalSign);
  EXPECT_TRUE(p.PrinterInAutomat);
  // excise bit 0, lottery 2, printer in a vending machine 3: not the 255 of "not chosen"
  EXPECT_EQ(p.WorkModeEx, 0b1101);
  EXPECT_EQ(p.PayPlace, "Магазин 5");
  EXPECT_EQ(p.OFDName, "ООО \"Оператор\"");
  EXPECT_EQ(p.OFDINN, "7704211201");
  EXPECT_EQ(p.OFDServer, "ofd.example.com");
  EXPECT_EQ(p.OFDPort, 7777);
}

TEST(Q8File, ExtendedWorkModesOfTheSigns) {
  // The rows with a single sign pin down the bit of each one, and the last row shows that they add
  // up: 1 + 2 + 4 + 8 = 15.
  struct Case {
    bool Excise, Game, Lottery, Printer;
    int Modes;
  } cases[] = {{false, false, false, false, 0}, {true, false, false, false, 1},
               {false, true, false, false, 2},  {false, false, true, false, 4},
               {false, false, false, true, 8},  {true, true, true, true, 15}};
  for (const Case& c : cases) {
    TRegParams p;
    p.ExciseSign = c.Excise;
    p.GameSign = c.Game;
    p.LotterySign = c.Lottery;
    p.PrinterInAutomat = c.Printer;
    EXPECT_EQ(Q8WorkModeEx(p), c.Modes);
  }
}

TEST(Q8File, AttributeNamesMatchInAnyCaseAndOneBlankIsDropped) {
  // Each Line replaces the whole port line, name included. Numbers tolerate more than text does: a
  // second blank before the value, a blank after it or a tab still parse. 65535 is the highest
  // port accepted.
  struct Case {
    std::string Line;
    int Port;
  } cases[] = {
      {"ПОРТ:7779", 7779}, {"Порт: 7779", 7779}, {"порт:  7779 ", 7779}, {"пОрТ:\t65535", 65535}};
  for (const Case& c : cases) {
    TRegParams p;
    LoadRegParamsText(Q8ParamText("Порт:", c.Line), p);
    EXPECT_EQ(p.OFDPort, c.Port) << c.Line;
  }
  // Only the first blank goes: text values keep the rest; the first line of a name counts.
  TRegParams p;
  // The extra line comes before the regular one of the same name, so its value must win. The name
  // ends at the first colon, so the second colon stays in the value, and of the two leading blanks
  // one is left.
  LoadRegParamsText("МЕСТО РАСЧЕТОВ:  два: три\r\n" + Q8ParamText(), p);
  EXPECT_EQ(p.PayPlace, " два: три");
  // LF-only files read alike.
  TRegParams lf;
  std::string text = Q8ParamText();
  std::erase(text, '\r');
  LoadRegParamsText(text, lf);
  EXPECT_EQ(lf.OFDPort, 7777);
  EXPECT_EQ(lf.PayPlace, "Магазин 5");
}

TEST(Q8File, MissingAttributesAndWrongNumbersRaiseTheFilesMessages) {
  // Replace finds the line and With becomes its new text, so an empty With removes the attribute
  // and "Адрес 2" hides it for want of a colon. Text, overflow and a port outside 1 to 65535 share
  // one message that quotes the value, while a tax system outside 0 to 5 has its own.
  struct Case {
    std::string Replace, With, Message;
  } cases[] = {
      {"Порт:", "", "Не найден атрибут файла: Порт"},
      {"Адрес:", "Адрес 2", "Не найден атрибут файла: Адрес"},
      // the name must be followed directly by the colon
      {"Порт:", "Порт : 7777", "Не найден атрибут файла: Порт"},
      {"Порт:", "Порт: x", "Некорректное значение атрибута файла\"Порт\": x"},
      {"Порт:", "Порт: 77 77", "Некорректное значение атрибута файла\"Порт\": 77 77"},
      {"Порт:", "Порт: 99999999999", "Некорректное значение атрибута файла\"Порт\": 99999999999"},
      {"Порт:", "Порт: ", "Некорректное значение атрибута файла\"Порт\": "},
      // a number, but no TCP port: refused before any table is written
      {"Порт:", "Порт: 70000", "Некорректное значение атрибута файла\"Порт\": 70000"},
      {"Порт:", "Порт: 0", "Некорректное значение атрибута файла\"Порт\": 0"},
      {"Порт:", "Порт: -12", "Некорректное значение атрибута файла\"Порт\": -12"},
      {"системы", "системы налогообложения: 6", "Некорректная система налогообложения: 6"},
      {"системы", "системы налогообложения: -1", "Некорректная система налогообложения: -1"},
      {"системы", "системы налогообложения: два",
       "Некорректное значение атрибута файла\"системы налогообложения\": два"},
  };
  for (const Case& c : cases) EXPECT_EQ(Q8LoadMessage(Q8ParamText(c.Replace, c.With)), c.Message);
  // With nothing to find, the error names the first attribute of the file.
  EXPECT_EQ(Q8LoadMessage(""), "Не найден атрибут файла: наименование пользователя");
  EXPECT_EQ(Q8LoadMessage(Q8ParamText()), "");
  // what was read before the failure stays
  TRegParams p;
  // The port is the last line, so the server was already stored when the error came. Loading is
  // not all or nothing: whoever catches the exception holds a partly filled record.
  EXPECT_THROW(LoadRegParamsText(Q8ParamText("Порт:", ""), p), std::runtime_error);
  EXPECT_EQ(p.OFDServer, "ofd.example.com");
}

TEST(Q8File, TaxSystemNumberIsItsSingleBit) {
  // Goes both ways: 0 loads as 1 and 5 as 32, and the report turns the bit back into the number.
  for (int n = 0; n <= 5; ++n) {
    TRegParams p;
    LoadRegParamsText(Q8ParamText("системы", "системы налогообложения: " + std::to_string(n)), p);
    EXPECT_EQ(p.TaxSystem, 1 << n);
    const std::string report = RegistrationReport(p);
    // The line breaks on both sides make this match a whole line, so a longer number or other text
    // after the digit would not pass.
    EXPECT_NE(report.find("\r\nсистемы налогообложения: " + std::to_string(n) + "\r\n"),
              std::string::npos);
  }
  // A record into which nothing was loaded still gets the line, with an empty value.
  TRegParams none;
  EXPECT_NE(RegistrationReport(none).find("\r\nсистемы налогообложения: \r\n"), std::string::npos);
}

TEST_F(Q8Files, Cp1251AndUtf8WithBomReadAlike) {
  const std::string text = Q8ParamText();
  const std::string files[] = {UnicodeToAnsi(text, CP_ACP), std::string(kUtf8Bom) + text};
  TRegParams expected;
  // The expected record is parsed straight from the text, without the file's decoding step, so it
  // serves as the reference for both encodings.
  LoadRegParamsText(text, expected);
  for (const std::string& data : files) {
    WriteFileData(Path("params.txt"), data);
    TRegParams p;
    LoadRegParamsFile(Path("params.txt"), p);
    // Comparing the reports checks every field they print in one go. On failure the hex of the
    // first bytes tells which encoding it was.
    EXPECT_EQ(RegistrationReport(p), RegistrationReport(expected)) << StrToHex(data.substr(0, 8));
    EXPECT_EQ(p.User, "ООО \"Ромашка\"");
  }
  // UTF-8 without a mark is taken for CP1251: the Cyrillic names are not found.
  WriteFileData(Path("params.txt"), text);
  TRegParams p;
  EXPECT_THROW(LoadRegParamsFile(Path("params.txt"), p), std::runtime_error);
}

TEST_F(Q8Files, ReportsEqualTheGoldenFiles) {
  // All values, dates included, are fixed, so the reports come out the same on each run and can be
  // compared byte for byte with the stored files.
  TQ8KKTParamsRec k;
  k.FactoryCode = "17";
  k.KKTSerial = "0012345678";
  k.KKTModel = "ККТ-ЭМУЛЯТОР";
  k.FNSerial = "9999078900001234";
  k.FNModel =
      "ФН Шифровальное (криптографическое) средство защиты фискальных данных фискальный "
      "накопитель ФН-1.05";
  k.KKTModelNumber = "19";
  k.AutomatNumber = "A-12";

  TQ8CloseFNRec c;
  c.UserName = "ООО \"Ромашка\"";
  c.Address = "г. Москва, ул. Ленина, д. 1";
  c.PayPlace = "Магазин 5";
  c.INN = "7702345671";
  c.RNM = "0000000001012345";
  c.KKTSerial = "0012345678";
  c.FFD = 2;
  c.SessionNumber = 14;
  c.Cashier = "Старший кассир Иванова";
  c.FNSerial = "9999078900001234";
  c.DateTime = EncodeDate(2024, 3, 5) + EncodeTime(9, 7, 3, 0);
  c.DocNumber = 123;
  // The sign and the serial numbers are strings, which keeps their leading zeros.
  c.FiscalSign = "0123456789";

  TRegParams r;
  // The registration record starts from the parameter file; what follows sets what that file does
  // not carry, such as the serial numbers, the document number and the cashier.
  LoadRegParamsText(Q8ParamText(), r);
  r.FirstTime = false;
  r.ReasonCode = 4;
  r.DocType = 2;
  r.KKTSerial = "0012345678";
  r.FNSerial = "9999078900001234";
  r.AutomatNumber = "A-12";
  r.VersionKKT = "001";
  r.FFD = 2;
  r.DateTime = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
  r.DocNumber = 7;
  r.FiscalSign = "3456789012";
  r.Cashier = "Старший кассир Иванова";

  SaveKKTParamsReport(k, Path("kkt.txt"));
  SaveCloseFNReport(c, Path("close.txt"));
  // replaces an existing, longer file
  WriteFileData(Path("reg.txt"), std::string(4000, 'x'));
  // If the old file were overwritten without being cut, leftover x characters would follow the
  // report and break the comparison.
  SaveRegistrationReport(r, Path("reg.txt"));
  EXPECT_EQ(ReadFileData(Path("kkt.txt")), Q8Golden("kkt_params.txt"));
  EXPECT_EQ(ReadFileData(Path("close.txt")), Q8Golden("close_fn.txt"));
  EXPECT_EQ(ReadFileData(Path("reg.txt")), Q8Golden("reregistration.txt"));

  // A first registration has no reason line; a re-registration with a new FN has it.
  r.FirstTime = true;
  EXPECT_EQ(RegistrationReport(r).find("Код причины"), std::string::npos);
  // FirstTime is still true here, so NewFN has to bring the reason line back in spite of it.
  r.NewFN = true;
  r.ReasonCode = 1;
  EXPECT_NE(RegistrationReport(r).find("\r\nКод причины перерегистрации: 1\r\n"),
            std::string::npos);
}

TEST(Q8File, ReportFileNames) {
  // One minute before midnight: the date in the name must stay the 5th and not round up to the
  // next day.
  const TDateTime day = EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 0, 0);
  // The name is made of date, document type in two digits, factory code and serial. Latin letters,
  // digits, dots, dashes and underscores stay; slashes, blanks, Cyrillic and other signs are
  // dropped, so "../../etc/x" becomes "....etcx". Empty parts keep their underscores, as in
  // "20240305_12__.txt".
  struct Case {
    int DocType;
    std::string Serial, Factory, Name;
  } cases[] = {
      {4, "0012345678", "17", "20240305_04_17_0012345678.txt"},
      {1, "0012345678", "17", "20240305_01_17_0012345678.txt"},
      {3, " 0012345678 ", "1.7-a_B", "20240305_03_1.7-a_B_0012345678.txt"},
      // no path and no other character reaches the name
      {2, "../../etc/x", "a/b\\c:d*?\"<>| Ж", "20240305_02_abcd_....etcx.txt"},
      {12, "", "", "20240305_12__.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportFileName(c.DocType, c.Serial, day, c.Factory), c.Name);
}

TEST(Q8File, ArbitraryBytesNeverCrashTheReader) {
  // The byte order mark makes the reader take the text as UTF-8, so the changed bytes reach the
  // attribute lookup unless they hit the mark itself.
  std::string data = "\xEF\xBB\xBF" + Q8ParamText();
  // A fixed seed makes each run try the same 300 inputs, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    // Every round starts from the intact text and changes at most eight bytes, so much of the file
    // stays readable and the parser gets beyond its first lines.
    std::string mutated = data;
    for (int k = 0; k < 8; ++k) {
      // Unsigned overflow wraps by definition, which this generator depends on. The whole value
      // picks the position and its top byte the new character.
      seed = seed * 1664525u + 1013904223u;
      mutated[seed % mutated.size()] = static_cast<char>(seed >> 24);
    }
    // There is nothing to compare: the test passes when the call returns without a crash or an
    // escaping exception.
    FuzzRegParamsFile(reinterpret_cast<const uint8_t*>(mutated.data()), mutated.size());
  }
  // Empty input comes with a null pointer here, so the reader must not depend on having a valid
  // address when the size is 0.
  FuzzRegParamsFile(nullptr, 0);
}
