#pragma once
// A compiled message catalogue (the .mo files that msgfmt writes), read
// directly so that looking a text up never touches the process locale and is
// safe on every thread once loaded.

#include <string>
#include <string_view>
#include <unordered_map>

namespace velkor {

class MoCatalog {
 public:
  // Reads the catalogue; false (and an empty catalogue) when the file is
  // missing or not a well-formed catalogue.
  bool LoadFromFile(const std::string& FileName);
  bool LoadFromData(std::string_view Data);

  // The translation of MsgId, or nullptr when there is none.
  const std::string* Find(const std::string& MsgId) const;
  size_t Count() const { return FMessages.size(); }

 private:
  std::unordered_map<std::string, std::string> FMessages;
};

}  // namespace velkor
