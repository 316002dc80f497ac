#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/PrinterError.h"
#include "foundation/ResultCodes.h"
#include "foundation/tests/FoundationTestSupport.h"
#include "platform/paths/Paths.h"
#include "platform/testing/TestSupport.h"

namespace {

void WriteLocale(const std::string& bytes) {
  std::ofstream(GetLanguageParamsFileName(), std::ios::binary) << bytes;
}

// The driver texts a user sees, each with its English text.
const struct {
  const char* Ru;
  const char* En;
} kDriverTexts[] = {
    {SUnknownErrorCode, "Unknown error code"},
    {SNoHardware, "No connection"},
    {SPortUnavailable, "COM port unavailable"},
    {SPortBusy, "COM port is busy with another application"},
    {SInvalidAnswerLength, "Invalid answer length"},
    {SInvalidPropValue, "Invalid property value %s."},
    {SInvalidPropLength, "Invalid property value %s. Allowed length: %d..%d"},
    {SNotSupported, "Not supported in this driver version"},
    {SConnectionError, "Connection error"},
    {SResetFailed, "Failed to reset the cash register"},
    {SUnknownTag, "Unknown tag"},
    {SFileNotFound, "File not found"},
    {SDocumentNotFound, "Document not found"},
    {STLVTooLong, "TLV structure data length exceeds the limit"},
    {SFirmwareUpdating,
     "Cash register firmware update in progress. Do not switch off the power or close the "
     "application"},
    {SDFUNotSupported, "DFU mode is not supported by the model"},
    {SDateTimeMismatch, "PC and cash register date and time differ by more than a day"},
    {SErrorDescriptionFailed, "Error description request failed"},
};

VELKOR_CHILD(Language) {
  return GetLanguage() == "EN" ? 1 : 0;
}

// Returns the number of texts that did not come out in English.
VELKOR_CHILD(EnglishTexts) {
  int failures = 0;
  auto expect = [&](const std::string& got, const std::string& want) {
    if (got != want) {
      std::fprintf(stderr, "got \"%s\", want \"%s\"\n", got.c_str(), want.c_str());
      ++failures;
    }
  };
  expect(GetLanguage(), "EN");
  expect(TPrinterError::GetDescription(0, false), "No errors");
  expect(TPrinterError::GetDescription(0x45, true),
         "Sum of all payment types is less than the receipt total");
  expect(TPrinterError::GetDescription(0x83, false), "Fiscal memory communication error");
  expect(TPrinterError::GetDescription(0x0F, false), "Unknown error code");
  expect(TPrinterError::GetDescription(-1, false), "Unknown error code");
  for (const auto& t : kDriverTexts) expect(GetRes(t.Ru), t.En);
  // Every device text has its English text: none comes back with Cyrillic.
  for (const auto& e : TPrinterError::Table()) {
    const std::string text = TPrinterError::GetDescription(e.Code, false);
    for (unsigned char c : text) {
      if (c == 0xD0 || c == 0xD1) {
        expect(text, "(no Cyrillic letters)");
        break;
      }
    }
  }
  // A text without a catalogue entry stays Russian.
  expect(GetRes("Текст без перевода"), "Текст без перевода");
  return failures;
}

TEST(TPrinterError, TableAsTheDevicesDocumentIt) {
  const auto table = TPrinterError::Table();
  EXPECT_EQ(table.size(), 195u);
  std::set<int> known;
  for (const auto& e : table) known.insert(e.Code);
  EXPECT_EQ(known.size(), 195u);

  EXPECT_EQ(TPrinterError::GetDescription(0, false), "Ошибок нет");
  EXPECT_EQ(TPrinterError::GetDescription(0x21, false), "Нет связи с ФН. Фатальная ошибка !!!");
  EXPECT_EQ(TPrinterError::GetDescription(0x51, false),
            "переполнение накоплений наличными в смене");
  EXPECT_EQ(TPrinterError::GetDescription(0xF5, false), "Переполнение кадра ответа");
  for (int code : {0x80, 0x81, 0x82, 0x83}) {
    EXPECT_EQ(TPrinterError::GetDescription(code, false), "Ошибка связи с ФП") << code;
  }
  EXPECT_EQ(TPrinterError::GetDescription(0x67, false), "Ошибка связи с ФП");
  // A Latin capital C opens the texts of 45h and D8h.
  EXPECT_EQ(TPrinterError::GetDescription(0x45, false),
            "C\u0443\u043c\u043c\u0430 всех типов оплаты меньше итога чека");
  EXPECT_EQ(TPrinterError::GetDescription(0xD8, true),
            "C\u0443\u043c\u043c\u0430 безналичных не совпадает с переданной в теге 1234");
}

TEST(TPrinterError, UnknownCodes) {
  const std::string unknown = "Неизвестный код ошибки";
  for (int code = 0; code < 256; ++code) {
    if (code == 0x0F || (code >= 0x2A && code <= 0x2E) || (code >= 0x96 && code <= 0x9F) ||
        (code >= 0xB4 && code <= 0xBF) || (code >= 0xCC && code <= 0xCF) ||
        (code >= 0xD9 && code <= 0xDF) || (code >= 0xE5 && code <= 0xEF) || code >= 0xF6) {
      EXPECT_EQ(TPrinterError::GetDescription(code, false), unknown) << code;
      EXPECT_EQ(TPrinterError::GetDescription(code, true), unknown) << code;
    }
  }
  // Driver codes never pass through the device table.
  for (int code : {-1, -2, -9, 256, 0x10045, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(TPrinterError::GetDescription(code, false), unknown) << code;
  }
}

TEST(ResultCodes, TextsKeepTheirOddLetters) {
  // A Cyrillic capital С, then Latin O and M.
  EXPECT_EQ(std::string(SPortUnavailable), "\u0421OM порт недоступен");
  EXPECT_EQ(std::string(SPortBusy), "\u0421OM порт занят другим приложением");
  EXPECT_EQ(std::string(SInvalidParameterID), "Invalid parameter ID, ");  // with its blank
  EXPECT_EQ(std::string(SInvalidPropValue), "Неверное значение свойства %s.");
}

TEST(Language, ReadFromLocaleIniOncePerProcess) {
  const struct {
    const char* File;  // nullptr: no file
    bool English;
  } Cases[] = {
      {nullptr, false},
      {"[Locale]\r\nLang=EN\r\n", true},
      {"[Locale]\r\nLang=RU\r\n", false},
      {"[Locale]\r\nLang=ru\r\n", false},
      {"[Locale]\r\nLang=en\r\n", false},  // only "EN" exactly
      {"[locale]\nLANG = EN \n", true},    // names ignore case, values are trimmed
      {"[Locale]\r\nLang=ENG\r\n", false},
      {"[Locale]\r\nLanguage=EN\r\n", false},
      {"[Other]\r\nLang=EN\r\n", false},
      {"Lang=EN\r\n", false},
      {"\xff\xfe\x00[\x01Locale]]]\n=\n==EN\n[", false},
  };
  for (const auto& c : Cases) {
    std::remove(GetLanguageParamsFileName().c_str());
    if (c.File) WriteLocale(c.File);
    EXPECT_EQ(velkor::testing::RunChild("Language"), c.English ? 1 : 0)
        << (c.File ? c.File : "(no file)");
  }
}

TEST(Language, SetLanguageTakesEffectInTheNextProcess) {
  ASSERT_EQ(GetLanguage(), "RU");
  SetLanguage("EN");
  EXPECT_EQ(GetLanguage(), "RU");
  EXPECT_EQ(TPrinterError::GetDescription(0x4F, false), "Неверный пароль");
  EXPECT_EQ(velkor::testing::RunChild("Language"), 1);
  EXPECT_EQ(velkor::testing::RunChild("EnglishTexts"), 0);
  SetLanguage("RU");
  EXPECT_EQ(velkor::testing::RunChild("Language"), 0);
}

// A program's catalogue in the common data folder of Dir/locale/en.
void WriteCatalogue(const std::string& Dir, const std::string& Domain,
                    const std::map<std::string, std::string>& Pairs) {
  const std::string folder = Dir + "locale/en/LC_MESSAGES/";
  velkor::paths::EnsureDir(folder);
  foundationtest::WriteBytes(folder + Domain + ".mo", foundationtest::MoFile(Pairs));
}

// The texts of the process (English) with the program's domains; the number
// that came out wrong.
VELKOR_CHILD(TextDomains) {
  int failures = 0;
  auto expect = [&](const char* Text, const std::string& Want) {
    const std::string got = GetRes(Text);
    if (got != Want) {
      std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", Text, got.c_str(), Want.c_str());
      ++failures;
    }
  };
  expect("Один", "Один");  // no domain yet
  // The current directory holds a catalogue of the same name: never read.
  if (chdir(args.at(0).c_str()) != 0) return 100;
  AddTextDomain("Probe");
  AddTextDomain("Probe");
  const struct {
    const char* Text;
    const char* Want;
  } Cases[] = {
      {"Один", "One"},                 // the domain's own text
      {"Ошибок нет", "Fine"},          // the domain before the driver's catalogue
      {"Нет связи", "No connection"},  // the driver's catalogue for the rest
      {"Два", "Два"},                  // only in the current directory's catalogue
      {"Текст без перевода", "Текст без перевода"},
  };
  for (const auto& c : Cases) expect(c.Text, c.Want);
  // A domain added later is looked up first.
  AddTextDomain("Later");
  expect("Один", "One, later");
  expect("Ошибок нет", "Fine");
  // The language of the process chooses the catalogues.
  SetProcessLanguage("RU", GetModulePath() + "locale");
  expect("Один", "Один");
  // Another language's text, the process's left as it is.
  const struct {
    const char* Lang;
    const char* Text;
    const char* Want;
  } Other[] = {
      {"EN", "Один", "One, later"},
      {"EN", "Нет связи", "No connection"},
      {"EN", "Текст без перевода", "Текст без перевода"},
      {"RU", "Один", "Один"},
      {"../en", "Один", "Один"},
  };
  for (const auto& c : Other) {
    const std::string got = GetResIn(c.Lang, c.Text);
    if (got != c.Want) {
      std::fprintf(stderr, "%s in %s: got \"%s\"\n", c.Text, c.Lang, got.c_str());
      ++failures;
    }
  }
  expect("Один", "Один");
  SetProcessLanguage("EN", GetModulePath() + "locale");
  expect("Один", "One, later");
  return failures;
}

TEST(Language, ProgramDomainsComeBeforeTheDriversCatalogue) {
  const std::string common = GetCommonBrenvikPath();
  WriteCatalogue(common, "Probe", {{"Один", "One"}, {"Ошибок нет", "Fine"}});
  WriteCatalogue(common, "Later", {{"Один", "One, later"}});
  const std::string cwd = velkor::testing::MakeTempDir("cwd") + "/";
  WriteCatalogue(cwd, "Probe", {{"Один", "One from here"}, {"Два", "Two"}});
  WriteLocale("[Locale]\r\nLang=EN\r\n");
  EXPECT_EQ(velkor::testing::RunChild("TextDomains", {cwd}), 0);
  std::remove(GetLanguageParamsFileName().c_str());
}

// A catalogue another user put in the common data folder gives no text.
VELKOR_CHILD(PlantedDomain) {
  AddTextDomain("Planted");
  return GetRes("Один") == "One, planted" ? 1 : 0;
}

TEST(Language, ACatalogueAnotherUserCouldHaveWrittenIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the catalogue is given to uid 65534";
  const std::string common = GetCommonBrenvikPath();
  WriteCatalogue(common, "Planted", {{"Один", "One, planted"}});
  const std::string mo = common + "locale/en/LC_MESSAGES/Planted.mo";
  WriteLocale("[Locale]\r\nLang=EN\r\n");
  for (const uid_t owner : {65534u, 0u}) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(chown(mo.c_str(), owner, owner), 0);
    EXPECT_EQ(velkor::testing::RunChild("PlantedDomain"), owner == 0 ? 1 : 0);
  }
  std::remove(mo.c_str());
  // Root's catalogue reached through another user's link in the common
  // folder: the link's owner can point it elsewhere between the look and
  // the read.
  std::filesystem::remove_all(common + "locale");
  const std::string target = velkor::testing::MakeTempDir("catalogue") + "/";
  WriteCatalogue(target, "Planted", {{"Один", "One, planted"}});
  std::filesystem::create_directory_symlink(target + "locale", common + "locale");
  for (const uid_t owner : {65534u, 0u}) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(lchown((common + "locale").c_str(), owner, owner), 0);
    EXPECT_EQ(velkor::testing::RunChild("PlantedDomain"), owner == 0 ? 1 : 0);
  }
  std::filesystem::remove(common + "locale");
  std::remove(GetLanguageParamsFileName().c_str());
}

}  // namespace
