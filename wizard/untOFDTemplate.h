#pragma once
// OFD templates: small XML files of the nine OFD values the OFD page edits,
// kept in a folder every user of the machine shares. A template names the
// server the device sends its fiscal data to, so a file that another user
// could have written is never offered.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A template that is no well-formed XML.
class EXMLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOFDTemplate {
  std::string OFDServer;
  std::string OFDPort;
  std::string OFDName;
  std::string OFDUrl;
  std::string INNOFD;
  std::string TaxOfficeURL;
  std::string ServerKM;
  std::string PortKM;
  std::string SenderEmail;
};

// The folder of the templates (made when missing).
std::string TemplateFolder();

// Why the file may not be trusted ("" when it may): it or its folder is
// owned by another user than root and us, or may be written by group or
// others, or it is no regular file. Links are followed to what they name.
std::string TemplateDistrust(const std::string& FileName);

// The "*.xml" files directly in Folder, by name; a file that is not to be
// trusted is left out and logged. None when the folder is missing or
// unreadable.
std::vector<std::string> ListTemplates(const std::string& Folder);

// Reads the template in Data: false, Template unchanged, when the document
// has no top-level OFDParams element; otherwise every value is its element's
// text, empty for a missing element. Raises EXMLError when Data is no XML.
bool ParseTemplate(std::string_view Data, TOFDTemplate& Template);
// The same for a file; EFOpenError when it cannot be read or is not regular.
bool ReadTemplate(const std::string& FileName, TOFDTemplate& Template);

// The template as an indented UTF-8 XML document.
std::string TemplateToXml(const TOFDTemplate& Template);
// Writes it over FileName (mode 0644); EFCreateError when it cannot.
void WriteTemplate(const std::string& FileName, const TOFDTemplate& Template);
