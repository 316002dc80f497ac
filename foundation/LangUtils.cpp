#include "foundation/LangUtils.h"

#include <atomic>
#include <memory>
#include <mutex>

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

// The language chosen for the process, when one was.
struct TLanguageChoice {
  std::string Lang;
  velkor::MoCatalog Catalog;
};

std::atomic<bool> gChosen{false};
std::mutex gChoiceLock;
std::shared_ptr<const TLanguageChoice> gChoice;

std::shared_ptr<const TLanguageChoice> Choice() {
  if (!gChosen.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(gChoiceLock);
  return gChoice;
}

}  // namespace

std::string GetLanguageParamsFileName() {
  return GetUserBrenvikPath() + "locale.ini";
}

std::string GetLanguage() {
  if (auto choice = Choice()) return choice->Lang;
  static const std::string language = ReadLanguage();
  return language;
}

void SetLanguage(const std::string& Lang) {
  TIniFile ini(GetLanguageParamsFileName());
  ini.WriteString(kSection, kKey, Lang);
  ini.UpdateFile();
}

void SetProcessLanguage(const std::string& Lang, const std::string& CatalogFolder) {
  auto choice = std::make_shared<TLanguageChoice>();
  choice->Lang = Lang;
  std::string folder = Lang;
  for (char& c : folder) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A missing or broken catalogue leaves it empty: the texts stay Russian.
  if (!folder.empty() && folder.find('/') == std::string::npos && folder != "." && folder != "..")
    choice->Catalog.LoadFromFile(CatalogFolder + "/" + folder + "/LC_MESSAGES/velkor.mo");
  std::lock_guard<std::mutex> lock(gChoiceLock);
  gChoice = std::move(choice);
  gChosen.store(true, std::memory_order_release);
}

std::string GetRes(const std::string& Text) {
  if (auto choice = Choice()) {
    const std::string* translated = choice->Catalog.Find(Text);
    return translated != nullptr ? *translated : Text;
  }
  if (GetLanguage() != "EN") return Text;
  const std::string* translated = EnglishCatalog().Find(Text);
  return translated != nullptr ? *translated : Text;
}
