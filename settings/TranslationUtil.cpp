/*
 * Sets the process language, taking catalogues from the module's own folder.
 */
#include "settings/TranslationUtil.h"

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"

void SetCustomTranslationLanguage(const std::string& Lang) {
  SetProcessLanguage(Lang, GetModulePath() + "locale");
}
