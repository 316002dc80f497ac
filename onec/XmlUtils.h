#pragma once
// The XML documents exchanged with the 1C host: parsing, the one writer,
// typed attribute readers with their defaults and error texts, and the 1C
// forms of booleans and date-times. Numbers always use "." whatever the
// format settings say; nothing here reads or sets the process locale.

#include <pugixml.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/DriverTypes.h"
#include "foundation/Optional.h"

// A 1C document that cannot be read: an English text and no result code of
// its own (the 1C driver object reports it with its generic code).
class EXmlError : public std::runtime_error {
 public:
  explicit EXmlError(const std::string& Message) : std::runtime_error(Message) {}
};

// Parses a 1C document given as UTF-8, whatever its declaration says (a
// leading byte-order mark is skipped). No DTD is processed and nothing is
// fetched. Text that is not well-formed raises EXmlError with the parser's
// description.
void LoadXmlText(pugi::xml_document& Doc, std::string_view Text);
// The top-level element of exactly that name; an empty node when none.
pugi::xml_node FindXmlRoot(const pugi::xml_document& Doc, const char* Name);

// A new document with its declaration (version 1.0, UTF-8).
void NewXmlDocument(pugi::xml_document& Doc);
// The document's text: its declaration, elements indented by two blanks,
// CR LF line ends; CR and LF inside values (and tab inside attribute values)
// are written as character references, so that a reader gets them back.
std::string XmlToText(const pugi::xml_document& Doc);

// The 1C boolean rule for attribute texts: false for "", "0" and any case
// of "false"; true for every other text.
bool IsTrue(std::string_view Text);
// "true" or "false".
std::string Bool1C(bool Value);
// yyyy-mm-ddThh:nn:ss (0 is 1899-12-30T00:00:00).
std::string DateTimeToXML(TDateTime Value);
// yyyy-mm-dd with an optional time hh:nn[:ss] after a blank or a capital T;
// EConvertError for any other text.
TDateTime DT1CToDateTime(const std::string& Text);
// [sign] digits [. digits] in ten-thousandths, exactly (more decimals are
// rounded half to even); false for any other text or a value out of range.
bool TryStrToCurrency1C(std::string_view Text, Currency& Value);

// While one lives, the readers look the attributes of its element up from
// where the last one was found, so that reading them in document order
// costs one comparison each. Lives on the stack of a loader, inside the
// lifetime of the document.
class TAttributeCursor {
 public:
  explicit TAttributeCursor(const pugi::xml_node& Node);
  ~TAttributeCursor();
  TAttributeCursor(const TAttributeCursor&) = delete;
  TAttributeCursor& operator=(const TAttributeCursor&) = delete;

  // The attribute of Node, by the cursor when it is Node's.
  static pugi::xml_attribute Find(const pugi::xml_node& Node, const char* Name);

 private:
  pugi::xml_node FNode;
  pugi::xml_attribute FHint;
  TAttributeCursor* FOuter;
};

// A number with "." (blanks around it and an exponent allowed); false for
// any other text, infinities and NaN included.
bool TryStrToDouble1C(std::string_view Text, double& Value);

// Attribute readers. Absent and Required: "No XML attribute " + name.
bool HasAttribute(const pugi::xml_node& Node, const char* Name);
std::string LoadString(const pugi::xml_node& Node, const char* Name, bool Required);
bool LoadBool(const pugi::xml_node& Node, const char* Name, bool Required);
// "Wrong Integer XML Value " + name + ": " + text for a text that is not an
// integer, the empty text included.
int32_t LoadInteger(const pugi::xml_node& Node, const char* Name, bool Required);
// As LoadInteger, but absent (optional) or empty gives Default.
int32_t LoadIntegerDef(const pugi::xml_node& Node, const char* Name, bool Required,
                       int32_t Default);
// A text that is not a number gives 0 without an error.
double LoadDouble(const pugi::xml_node& Node, const char* Name, bool Required);
// "Wrong Decimal XML Value " + name + ": " + text.
Currency LoadDecimal(const pugi::xml_node& Node, const char* Name, bool Required);
// "Wrong format of DateTime " + text.
TDateTime LoadDateTime(const pugi::xml_node& Node, const char* Name, bool Required);

// Fill an optional: emptied first, left empty for an absent optional attribute.
void ReadOptValueInt(const pugi::xml_node& Node, const char* Name, TOptional<int32_t>& Value,
                     bool Required);
void ReadOptValueBool(const pugi::xml_node& Node, const char* Name, TOptional<bool>& Value,
                      bool Required);
void ReadOptValueStr(const pugi::xml_node& Node, const char* Name, TOptional<std::string>& Value,
                     bool Required);
void ReadOptValueCurr(const pugi::xml_node& Node, const char* Name, TOptional<Currency>& Value,
                      bool Required);
