#include "foundation/LangUtils.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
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

std::string LowerFolder(const std::string& Lang) {
  std::string folder = Lang;
  for (char& c : folder) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Only a plain name: a language never reaches outside the locale folder.
  if (folder.empty() || folder.find('/') != std::string::npos || folder == "." || folder == "..")
    return {};
  return folder;
}

// The program domains' catalogues of one language, looked up in order.
struct TDomainCatalogs {
  std::string Lang;
  std::vector<std::string> Names;  // the domains added last first
  std::vector<velkor::MoCatalog> Catalogs;
};

std::atomic<bool> gHaveDomains{false};
std::mutex gDomainLock;
std::vector<std::string> gDomainNames;
std::shared_ptr<const TDomainCatalogs> gDomains;

std::shared_ptr<const TDomainCatalogs> LoadDomains(const std::string& Lang,
                                                   const std::vector<std::string>& Names) {
  auto d = std::make_shared<TDomainCatalogs>();
  d->Lang = Lang;
  d->Names = Names;
  const std::string folder = LowerFolder(Lang);
  if (folder.empty()) return d;
  for (const std::string& name : Names) {
    const std::string file = "locale/" + folder + "/LC_MESSAGES/" + name + ".mo";
    const std::string common = GetCommonBrenvikPath() + file;
    for (const std::string& path : {common, GetModulePath() + file}) {
      if (path == common && !SettingsFileTrusted(path)) continue;
      velkor::MoCatalog c;
      if (c.LoadFromFile(path)) d->Catalogs.push_back(std::move(c));
    }
  }
  return d;
}

// The catalogues for Lang, loaded again when the language or the domains
// changed since the last lookup.
std::shared_ptr<const TDomainCatalogs> Domains(const std::string& Lang) {
  if (!gHaveDomains.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(gDomainLock);
  if (!gDomains || gDomains->Lang != Lang || gDomains->Names != gDomainNames)
    gDomains = LoadDomains(Lang, gDomainNames);
  return gDomains;
}

// Copied out: another thread may replace the catalogues meanwhile.
bool FindInDomains(const std::string& Lang, const std::string& Text, std::string& Found) {
  const auto domains = Domains(Lang);
  if (!domains) return false;
  for (const auto& c : domains->Catalogs) {
    if (const std::string* t = c.Find(Text)) {
      Found = *t;
      return true;
    }
  }
  return false;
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
  const std::string folder = LowerFolder(Lang);
  // A missing or broken catalogue leaves it empty: the texts stay Russian.
  if (!folder.empty())
    choice->Catalog.LoadFromFile(CatalogFolder + "/" + folder + "/LC_MESSAGES/velkor.mo");
  std::lock_guard<std::mutex> lock(gChoiceLock);
  gChoice = std::move(choice);
  gChosen.store(true, std::memory_order_release);
}

void AddTextDomain(const std::string& Name) {
  if (Name.empty() || Name.find('/') != std::string::npos) return;
  std::lock_guard<std::mutex> lock(gDomainLock);
  for (const auto& n : gDomainNames)
    if (n == Name) return;
  gDomainNames.insert(gDomainNames.begin(), Name);
  gHaveDomains.store(true, std::memory_order_release);
}

std::string GetRes(const std::string& Text) {
  // A program's own texts first; the driver's catalogue holds its shared ones.
  if (gHaveDomains.load(std::memory_order_acquire)) {
    const auto choice = Choice();
    std::string found;
    if (FindInDomains(choice ? choice->Lang : GetLanguage(), Text, found)) return found;
  }
  if (auto choice = Choice()) {
    const std::string* translated = choice->Catalog.Find(Text);
    return translated != nullptr ? *translated : Text;
  }
  if (GetLanguage() != "EN") return Text;
  const std::string* translated = EnglishCatalog().Find(Text);
  return translated != nullptr ? *translated : Text;
}

std::string GetResIn(const std::string& Lang, const std::string& Text) {
  if (Lang == "RU") return Text;
  const std::string folder = LowerFolder(Lang);
  if (folder.empty()) return Text;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(gDomainLock);
    names = gDomainNames;
  }
  const auto domains = LoadDomains(Lang, names);
  for (const auto& c : domains->Catalogs)
    if (const std::string* t = c.Find(Text)) return *t;
  if (auto choice = Choice(); choice && choice->Lang == Lang) {
    const std::string* translated = choice->Catalog.Find(Text);
    return translated != nullptr ? *translated : Text;
  }
  // English is the catalogue GetRes keeps already; another one is read here.
  velkor::MoCatalog other;
  if (folder != "en")
    other.LoadFromFile(GetModulePath() + "locale/" + folder + "/LC_MESSAGES/velkor.mo");
  const std::string* translated = (folder == "en" ? EnglishCatalog() : other).Find(Text);
  return translated != nullptr ? *translated : Text;
}
