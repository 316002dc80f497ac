/*
 * Stores OFD settings as XML and finds the stored ones to offer. Parsing and writing both walk
 * kFields, which ties each element name to a TOFDTemplate member, so the two directions agree.
 * ListTemplates picks names by extension, sorts them and keeps those for which TemplateDistrust
 * returns an empty reason. Parse errors travel as EXMLError, and ReadTemplate puts the file name
 * in front.
 */
#include "wizard/untOFDTemplate.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "platform/paths/Paths.h"

namespace {

// The pointer to member lets one loop serve every value: a new value needs a member in
// TOFDTemplate and a row in kFields, and no change to the loops.
struct TTemplateField {
  const char* Name;
  std::string TOFDTemplate::*Value;
};

// The elements in the order a template holds them.
constexpr TTemplateField kFields[] = {
    {"OFDServer", &TOFDTemplate::OFDServer},     {"OFDPort", &TOFDTemplate::OFDPort},
    {"OFDName", &TOFDTemplate::OFDName},         {"OFDUrl", &TOFDTemplate::OFDUrl},
    {"INNOFD", &TOFDTemplate::INNOFD},           {"TaxOfficeURL", &TOFDTemplate::TaxOfficeURL},
    {"ServerKM", &TOFDTemplate::ServerKM},       {"PortKM", &TOFDTemplate::PortKM},
    {"SenderEmail", &TOFDTemplate::SenderEmail},
};

// A file that may have been replaced by another user is no better than one
// that user wrote.
std::string Distrust(const struct stat& St) {
  if (St.st_uid != 0 && St.st_uid != geteuid()) return "owned by another user";
  // One write bit is enough to refuse: 0664 fails on the group's, while 0644, the mode
  // WriteTemplate uses, passes.
  if ((St.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by other users";
  return {};
}

bool IsXmlName(const std::string& Name) {
  // A bare ".xml" has no name before the extension and is left out; "A.XML" passes because the
  // case is folded below.
  if (Name.size() <= 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xml";
}

}  // namespace

std::string TemplateFolder() {
  return velkor::paths::CommonDataDir("Korvath/Velwizard/Templates");
}

std::string TemplateDistrust(const std::string& FileName) {
  char resolved[PATH_MAX];
  // Links are resolved first so that the folder tested below is the one really holding the file,
  // not the one holding the link. A missing file or a dangling link returns the system's error
  // text, which counts as a reason to refuse.
  if (realpath(FileName.c_str(), resolved) == nullptr) return std::strerror(errno);
  const std::string real = resolved;
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  std::string why = Distrust(st);
  if (!why.empty()) return why;
  // realpath gives an absolute path, so a slash is always found: "/t/a.xml" gives "/t", and
  // "/a.xml" gives "/". The folder matters because whoever can write to it can replace a file
  // whose own mode is strict.
  const size_t slash = real.rfind('/');
  const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return std::strerror(errno);
  why = Distrust(dir);
  if (!why.empty()) return "its folder is " + why;
  return {};
}

std::vector<std::string> ListTemplates(const std::string& Folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(Folder.c_str());
  if (dir == nullptr) return {};
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsXmlName(name)) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. The comparison is by bytes, so "B.xml" comes before "a.xml".
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  for (const std::string& name : names) {
    const std::string file = velkor::paths::Join(Folder, name);
    const std::string why = TemplateDistrust(file);
    if (why.empty()) {
      files.push_back(file);
    } else {
      Logger()->Error("OFD template not listed: " + file + ": " + why);
    }
  }
  return files;
}

bool ParseTemplate(std::string_view Data, TOFDTemplate& Template) {
  pugi::xml_document doc;
  // No DTD is read: the default parse keeps no doctype and expands only the
  // predefined entities.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(Data.data(), Data.size(), pugi::parse_default, pugi::encoding_auto);
  // Empty Data ends here too, as a document without a root element is a failed parse.
  if (!parsed) {
    throw EXMLError(std::string(parsed.description()) + " at offset " +
                    std::to_string(parsed.offset));
  }
  // Tested before any assignment, so a well-formed document of another kind leaves the caller's
  // Template as it was.
  const pugi::xml_node root = doc.child("OFDParams");
  if (!root) return false;
  // A missing child is a null node whose text is "", so an old value in Template is overwritten
  // rather than kept.
  for (const TTemplateField& field : kFields)
    Template.*field.Value = root.child(field.Name).text().get();
  return true;
}

bool ReadTemplate(const std::string& FileName, TOFDTemplate& Template) {
  TRegularFile file(FileName);
  std::string data;
  file.Read(data, file.Size());
  try {
    return ParseTemplate(data, Template);
  } catch (const EXMLError& e) {
    throw EXMLError(FileName + ": " + e.what());
  }
}

// The declaration is appended before the root because nodes are saved in document order.
// Characters such as & and < are escaped on saving, so values go in as they are; an empty value
// becomes an empty element, which ParseTemplate reads back as "".
std::string TemplateToXml(const TOFDTemplate& Template) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("OFDParams");
  for (const TTemplateField& field : kFields)
    root.append_child(field.Name).text().set((Template.*field.Value).c_str());
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

void WriteTemplate(const std::string& FileName, const TOFDTemplate& Template) {
  // A mode of its own, not the replaced file's: a template saved here is
  // one the list offers.
  WriteFileData(FileName, TemplateToXml(Template), 0644);
}
