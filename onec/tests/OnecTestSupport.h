#pragma once
// Fixtures of the 1C document tests, and the independent readers of what
// the writers produce: the layout checker (python's xml.etree) and xmllint.

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process/Process.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/TestPaths.h"

namespace onectest {

inline std::string Fixture(const std::string& Name) {
  std::ifstream f(std::string(VELKOR_ONEC_TESTS_DIR) + "/fixtures/" + Name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Debian's own interpreter when there is one: it starts at once.
inline std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string WriteTemp(const std::string& Text) {
  static int n = 0;
  const std::string path =
      velkor::testing::MakeTempDir("doc") + "/doc" + std::to_string(++n) + ".xml";
  std::ofstream(path, std::ios::binary) << Text;
  return path;
}

// Position Index of a package, as the class the test expects there.
template <typename T, typename TList>
const T& At(const TList& List, int Index) {
  const auto* item = dynamic_cast<const T*>(&List.Items(Index));
  if (!item) throw std::runtime_error("wrong position type at " + std::to_string(Index));
  return *item;
}

// Empty when the document passes xmllint and the layout checker; else
// what they said.
inline std::string CheckLayout(const std::string& Text) {
  const std::string path = WriteTemp(Text);
  std::string errors;
  const auto lint = velkor::process::Run({"xmllint", "--noout", path});
  if (!lint.Succeeded()) errors += "xmllint: " + lint.Output + lint.Error;
  const auto layout = velkor::process::Run(
      {Python(), std::string(VELKOR_ONEC_TESTS_DIR) + "/check_1c_layout.py", path});
  if (!layout.Succeeded()) errors += "layout: " + layout.Output + layout.Error;
  return errors;
}

// The document as python's parser reads it, as JSON text.
inline std::string PythonTree(const std::string& Text) {
  const std::string path = WriteTemp(Text);
  const auto r = velkor::process::Run(
      {Python(), std::string(VELKOR_ONEC_TESTS_DIR) + "/check_1c_layout.py", "--dump", path});
  return r.Output;
}

// The attributes of the document's element at Path (child indexes from the
// root) as python's parser reads them: name-value pairs in document order.
inline std::vector<std::pair<std::string, std::string>> Attributes(const std::string& Text,
                                                                   std::vector<int> Path = {}) {
  nlohmann::json node = nlohmann::json::parse(PythonTree(Text));
  for (int i : Path) node = node["children"][i];
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : node["attrib"]) out.emplace_back(a[0], a[1]);
  return out;
}

// The ConnectionParameters document 1C sends for the emulator on COM Com
// (protocol 2, administrator password 30), with Extra parameters last.
inline std::string ConnectionParameters30(int32_t Com, const std::string& Extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Parameters>"
         "<Parameter Name=\"ConnectionType\" Value=\"0\"/>"
         "<Parameter Name=\"ProtocolType\" Value=\"1\"/>"
         "<Parameter Name=\"Port\" Value=\"" +
         std::to_string(Com) +
         "\"/>"
         "<Parameter Name=\"Baudrate\" Value=\"115200\"/>"
         "<Parameter Name=\"Timeout\" Value=\"300\"/>"
         "<Parameter Name=\"AdminPassword\" Value=\"30\"/>" +
         Extra + "</Parameters>";
}

// The failure's text, empty when Fn succeeds.
template <typename F>
std::string ErrorOf(F&& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace onectest
