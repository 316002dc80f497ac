#pragma once
// Conversions between the caller's text (UTF-8) and device byte encodings.
// Code pages use our own 256-entry tables; characters a code page lacks
// become "?". The system ANSI code page is CP1251.

#include <string>
#include <string_view>

constexpr int CP_ACP = 0;    // the system ANSI code page
constexpr int CP_OEMCP = 1;  // the system OEM code page
constexpr int CP_UTF8 = 65001;
constexpr int kSystemAnsiCodePage = 1251;
constexpr int kSystemOemCodePage = 866;
// The mark a UTF-8 file may begin with.
constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";

// Bytes in CodePage (0, 1, 866, 1251, 65001) to UTF-8 text; an unknown code
// page gives empty text.
std::string AnsiToUnicode(const std::string& Data, int CodePage);
// UTF-8 text to bytes in CodePage; characters the code page lacks become "?";
// an unknown code page gives an empty byte string.
std::string UnicodeToAnsi(const std::string& Text, int CodePage);

// The code page of a locale's code set name (as nl_langinfo(CODESET) gives
// it; case, '-' and '_' ignored): 1251 and 866 for the code sets with a table
// here, CP_UTF8 for UTF-8, for plain ASCII (the C locale: UTF-8 is a superset
// and what current systems mean) and for any other.
int CodePageOfCodeSet(const std::string& CodeSet);
// The code page of the locale that the environment names for characters
// (LC_ALL, LC_CTYPE, LANG), read without changing the process's locale;
// CP_UTF8 when that locale is not installed.
int EnvironmentCodePage();

// A text file's bytes as UTF-8 text: a byte-order mark chooses UTF-8 or
// UTF-16 (either byte order), else the system ANSI code page. Bytes that are
// not valid in the chosen encoding become U+FFFD.
std::string DecodeFile(std::string_view Data);
// UTF-16 bytes (BigEndian or not, after their mark) as UTF-8 in Out; false
// when they are not all text: an odd last byte (dropped) or an unpaired
// surrogate (U+FFFD).
bool Utf16ToUtf8(std::string_view Data, bool BigEndian, std::string& Out);

// Device code pages. The writing conversions return text with one character
// per device byte as CP1251 reads it (Turkmen: the characters whose CP1251
// codes are the device bytes); the reading conversions take text in which
// each character (its code modulo 256) stands for one device byte.
std::string UnicodeToArmenian(const std::string& Text);
std::string ArmenianToUnicode(const std::string& Text);
std::string AsciiToArmenian(const std::string& Text);
std::string ArmenianToAscii(const std::string& Text);
std::string UnicodeToKazakh(const std::string& Text);
std::string KazakhToUnicode(const std::string& Text);
std::string UnicodeToTurkmen(const std::string& Text);
std::string TurkmenToUnicode(const std::string& Text);
