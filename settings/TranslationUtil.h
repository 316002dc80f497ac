#pragma once
// The language of the library's user texts.

#include <string>

// Switches every later text lookup of the process (GetRes) to Lang ("EN",
// "RU"), with the catalogues of the folder "locale" beside the library. A
// language or folder without a catalogue keeps the Russian texts; nothing is
// reported and nothing is written to locale.ini.
void SetCustomTranslationLanguage(const std::string& Lang);
