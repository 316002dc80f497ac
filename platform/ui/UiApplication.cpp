#include "platform/ui/UiApplication.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/com/HResult.h"

namespace velkor::ui {
namespace {

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? v : "";
}

bool XServerAnswers(std::string* Why) {
  const std::string display = Env("DISPLAY");
  if (display.empty()) {
    if (Why) *Why = "Нет дисплея: переменная DISPLAY не задана";
    return false;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = c != nullptr && xcb_connection_has_error(c) == 0;
  if (c) xcb_disconnect(c);
  if (!ok && Why) *Why = "Нет дисплея: X-сервер " + display + " недоступен";
  return ok;
}

bool WaylandAnswers(std::string* Why) {
  std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  std::string path = name;
  if (name.front() != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) {
      if (Why) *Why = "Нет дисплея: XDG_RUNTIME_DIR не задана";
      return false;
    }
    path = runtime + "/" + name;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  bool ok = path.size() < sizeof addr.sun_path;
  if (ok) {
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
  }
  if (!ok && Why) *Why = "Нет дисплея: Wayland-сокет " + path + " недоступен";
  return ok;
}

std::string FirstPlatform() {
  // "xcb", "offscreen:fontengine=freetype", "wayland;xcb": the first name.
  const std::string spec = Env("QT_QPA_PLATFORM");
  return spec.substr(0, spec.find_first_of(":;"));
}

// The language asked for. A library sets its source while it loads, from
// an initializer that may run before this unit's own: made on first use, no
// later constructor empties it.
struct TQtLanguage {
  std::mutex Lock;
  std::string Language;                 // lower case, letters only
  std::function<std::string()> Source;  // asked once, when first needed
};
TQtLanguage& QtLanguage() {
  static TQtLanguage language;
  return language;
}

// Language in lower case; nothing for a name that is not plain letters, so
// that it never reaches outside Qt's folder.
bool PlainLanguage(const std::string& Language, std::string& Lower) {
  Lower.clear();
  for (char c : Language) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    Lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

// Qt's translations of the chosen language in App, once for each language.
void InstallQtTranslations(QApplication& App) {
  static QPointer<QTranslator> installed;
  static const QCoreApplication* installedIn = nullptr;
  static std::string installedLanguage;
  TQtLanguage& asked = QtLanguage();
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> guard(asked.Lock);
    source.swap(asked.Source);
  }
  if (source) {
    std::string lower;
    if (PlainLanguage(source(), lower)) {
      std::lock_guard<std::mutex> guard(asked.Lock);
      asked.Language = lower;
    }
  }
  std::string language;
  {
    std::lock_guard<std::mutex> guard(asked.Lock);
    language = asked.Language;
  }
  if (installedIn == &App && installedLanguage == language) return;
  if (installed) {
    App.removeTranslator(installed);
    delete installed;
  }
  installedIn = &App;
  installedLanguage = language;
  if (language.empty() || language == "en") return;
  auto* translator = new QTranslator(&App);
  if (translator->load(QString::fromStdString("qtbase_" + language),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    App.installTranslator(translator);
    installed = translator;
  } else {
    delete translator;
  }
}

}  // namespace

bool DisplayAvailable(std::string* Why) {
  const std::string platform = FirstPlatform();
  if (platform == "xcb") return XServerAnswers(Why);
  if (platform == "wayland" || platform.starts_with("wayland-")) return WaylandAnswers(Why);
  if (!platform.empty()) return true;
  // Qt's own choice: Wayland first in a Wayland session, else X.
  if (Env("XDG_SESSION_TYPE") == "wayland" && WaylandAnswers(nullptr)) return true;
  return XServerAnswers(Why);
}

QApplication& UiApplication() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (QCoreApplication* core = QCoreApplication::instance()) {
    auto* app = qobject_cast<QApplication*>(core);
    if (app == nullptr)
      throw EOleSysError("Приложение Qt без окон: диалоги требуют QApplication", E_FAIL);
    if (QThread::currentThread() != app->thread())
      throw EOleSysError("Окна показываются только из потока приложения", RPC_E_WRONG_THREAD);
    InstallQtTranslations(*app);
    return *app;
  }
  std::string why;
  if (!DisplayAvailable(&why)) throw EOleSysError(why, E_FAIL);
  // Qt's constructor sets the locale from the environment; the host keeps its own.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  static int argc = 1;
  static char name[] = "velkor";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);  // kept for the life of the process
  std::setlocale(LC_ALL, locale.c_str());
  InstallQtTranslations(*app);
  return *app;
}

void SetQtLanguage(const std::string& Language) {
  std::string language;
  if (!PlainLanguage(Language, language)) return;
  {
    TQtLanguage& asked = QtLanguage();
    std::lock_guard<std::mutex> guard(asked.Lock);
    asked.Language = language;
    asked.Source = nullptr;
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app != nullptr && QThread::currentThread() == app->thread()) InstallQtTranslations(*app);
}

void SetQtLanguageSource(std::function<std::string()> Source) {
  TQtLanguage& asked = QtLanguage();
  std::lock_guard<std::mutex> guard(asked.Lock);
  asked.Source = std::move(Source);
}

}  // namespace velkor::ui
