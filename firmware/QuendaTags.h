#pragma once
// The tag dictionary of the Quenda update protocol: tag number, how its value
// is encoded, and a description.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How a tag's value is encoded (integers little-endian).
enum TQuendaTagType : int32_t {
  qtByte = 0,
  qtWord = 1,
  qtDWord = 2,
  qtBytes = 3,
  qtUnixTime = 4,
  qtContainer = 5,
};

class TQuendaTags;

class TQuendaTag {
 public:
  explicit TQuendaTag(TQuendaTags* AOwner) : FOwner(AOwner) {}
  TQuendaTags* Owner() const { return FOwner; }

  int32_t Tag = 0;
  int32_t TagType = 0;
  std::string Description;

 private:
  TQuendaTags* FOwner;
};

class TQuendaTags {
 public:
  // Filled with the protocol's dictionary.
  TQuendaTags() { CreateTags(); }
  TQuendaTags(const TQuendaTags&) = delete;
  TQuendaTags& operator=(const TQuendaTags&) = delete;

  size_t Count() const { return FItems.size(); }
  TQuendaTag& Items(size_t Index) const { return *FItems.at(Index); }
  TQuendaTag& Add();
  TQuendaTag& AddTag(int32_t Tag, int32_t TagType, const std::string& Description);
  void Clear() { FItems.clear(); }
  // The first tag with the number; nullptr when none has it.
  const TQuendaTag* FindTag(int32_t Tag) const;
  void CreateTags();

 private:
  std::vector<std::unique_ptr<TQuendaTag>> FItems;
};
