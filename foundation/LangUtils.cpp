#include "foundation/LangUtils.h"

#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFile.h"
#include "foundation/MoCatalog.h"

namespace {

constexpr const char* kSection = "Locale";
constexpr const char* kKey = "Lang";

// The English catalogue beside the module, loaded on first use.
const velkor::MoCatalog& EnglishCatalog() {
  static const velkor::MoCatalog catalog = [] {
    velkor::MoCatalog c;
    c.LoadFromFile(GetModulePath() + "locale/en/LC_MESSAGES/velkor.mo");
    return c;
  }();
  return catalog;
}

std::string ReadLanguage() {
  try {
    const TIniFile ini(GetLanguageParamsFileName());
    const std::string lang = ini.ReadString(kSection, kKey, "RU");
    return lang == "EN" ? "EN" : "RU";
  } catch (...) {
    return "RU";  // the language never keeps the driver from starting
  }
}

}  // namespace

std::string GetLanguageParamsFileName() {
  return GetUserBrenvikPath() + "locale.ini";
}

std::string GetLanguage() {
  static const std::string language = ReadLanguage();
  return language;
}

void SetLanguage(const std::string& Lang) {
  TIniFile ini(GetLanguageParamsFileName());
  ini.WriteString(kSection, kKey, Lang);
  ini.UpdateFile();
}

std::string GetRes(const std::string& Text) {
  if (GetLanguage() != "EN") return Text;
  const std::string* translated = EnglishCatalog().Find(Text);
  return translated != nullptr ? *translated : Text;
}
