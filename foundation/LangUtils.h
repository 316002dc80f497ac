#pragma once
// The user's interface language and the lookup of user-visible texts.
//
// Texts are written in Russian; the Russian text is the key of the English
// catalogue (locale/en/LC_MESSAGES/velkor.mo beside the module). The language
// is chosen by the per-user locale.ini and read once per process.

#include <string>

// The per-user data folder + locale.ini.
std::string GetLanguageParamsFileName();

// "RU" or "EN"; read from locale.ini on the first call, then kept. A missing
// file or key, or any value other than exactly "RU" or "EN", gives "RU".
std::string GetLanguage();

// Writes the language into locale.ini (creating it); the running process
// keeps its language. Raises EIniFileException when the file cannot be written.
void SetLanguage(const std::string& Lang);

// Switches the language of every later GetRes of the process to Lang ("EN",
// "RU", ...), its texts taken from the catalogue of that language under
// CatalogFolder (<folder>/<lang in lower case>/LC_MESSAGES/velkor.mo). A
// language without a catalogue there keeps the Russian texts. Nothing is
// written to locale.ini, and the choice holds until the next call.
void SetProcessLanguage(const std::string& Lang, const std::string& CatalogFolder);

// Adds the catalogue of a program's own texts (<Name>.mo), looked up before
// the driver's velkor.mo, the domains added last first:
// locale/<lang>/LC_MESSAGES/<Name>.mo in the common data folder and beside the
// module, the common data folder's winning. Never read from the current
// directory. Adding a domain again changes nothing.
void AddTextDomain(const std::string& Name);

// The text of a resource string in the user's language (the Russian text
// itself when no translation exists or the language is Russian).
std::string GetRes(const std::string& Text);
// The same text in another language ("RU", "EN"), from the program domains'
// and the driver's catalogues of that language, read afresh: for the rare
// text shown in a language the process does not run in.
std::string GetResIn(const std::string& Lang, const std::string& Text);
