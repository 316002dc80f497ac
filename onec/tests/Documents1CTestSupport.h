#pragma once
// Reading back what the 1C document operations wrote or raised.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "onec/tests/OnecTestSupport.h"

namespace onectest {

using TAttributes = std::vector<std::pair<std::string, std::string>>;

// Name and value of each attribute of the root's first child, in order, as
// python's parser reads them.
inline TAttributes ParametersOf(const std::string& Text) {
  const auto tree = nlohmann::json::parse(PythonTree(Text));
  TAttributes out;
  for (const auto& a : tree["children"].at(0)["attrib"]) out.emplace_back(a[0], a[1]);
  return out;
}

}  // namespace onectest
