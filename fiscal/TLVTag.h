#pragma once
// The FFD tag dictionary and the tag trees of parsed or assembled documents.
//
// A TTLVTags list owns its tags; a tag knows its list by a plain pointer and
// owns its children. The same classes hold a dictionary entry (no value) and a
// tag read from TLV data (value bytes and children).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/FormatTLV.h"

struct TTagInfo {
  int32_t TagID = 0;
  // Encoded length of VLN, FVLN, FVLND and bit-mask values; padded length of a
  // fixed text; otherwise only the maximum length. 0: none given.
  int32_t TagLen = 0;
  uint32_t TagType = ttByte;  // a TTagType
  bool IsFixedLength = false;
  std::string Description;
  std::string ShortDescription;
};

class TTLVTag;
namespace tlvtext {
class TWriter;
}

class TTLVTags {
 public:
  TTLVTags();
  ~TTLVTags();
  TTLVTags(const TTLVTags&) = delete;
  TTLVTags& operator=(const TTLVTags&) = delete;

  void Clear();
  int GetCount() const { return static_cast<int>(FList.size()); }
  int Count() const { return GetCount(); }
  // Zero-based; an index out of range raises std::out_of_range.
  TTLVTag* GetItem(int Index) const;
  TTLVTag* Items(int Index) const { return GetItem(Index); }

  // Clears the list and fills it with every tag the system knows.
  void CreateTags();
  TTLVTag* AddTag(int32_t ANumber, const std::string& ADescription,
                  const std::string& AShortDescription, uint32_t AType, int32_t ALength,
                  bool AFixedLength);
  // This list only, first match; nullptr when absent.
  TTLVTag* FindTag(int32_t TagID) const;
  // This list and every level below it.
  bool TagExists(int32_t TagID) const;
  std::string GetBinData() const;
  // Deep copy of ATags (which may be this list or hold it).
  void Assign(const TTLVTags& ATags);
  // One line per tag, children indented by two more blanks, CR LF line ends.
  std::string GetText2(bool ShowNumber, const std::string& Offset) const;

  // Membership: a new tag appended to the list (TTLVTag::Create with an owner).
  TTLVTag* Add(const TTagInfo& AInfo);
  // A deep copy of ATag appended to the list.
  TTLVTag* Add(const TTLVTag& ATag);
  TTLVTag* Add(std::unique_ptr<TTLVTag> ATag);
  // Takes the tag out of the list and hands it over; nullptr when not here.
  std::unique_ptr<TTLVTag> Extract(TTLVTag* ATag);
  // Destroys the tag (with its children) and takes it out of the list.
  void Remove(TTLVTag* ATag);

 private:
  friend class TTLVTag;
  friend class TTLVParser;
  // One line per tag onto the end of Out, each level one more Step of indent.
  void AppendLines(std::string& Out, bool ShowNumber, bool Short, const std::string& Offset,
                   const std::string& Step) const;
  void WriteLines(tlvtext::TWriter& W, const std::string& Step) const;
  // Any change of the tags or their numbers: lookups go linear.
  void Changed() { FIsDictionary = false; }
  // The dictionary's information by number: entry Entries[Positions[number]]
  // where that is not negative. Both null unless the list is the dictionary.
  struct TIndex {
    const int16_t* Positions = nullptr;
    const TTagInfo* Entries = nullptr;
    size_t Count = 0;
    // Whether Info is one of the entries.
    bool Holds(const TTagInfo* Info) const {
      return reinterpret_cast<uintptr_t>(Info) - reinterpret_cast<uintptr_t>(Entries) <
             Count * sizeof(TTagInfo);
    }
  };
  TIndex Index() const;

  std::vector<std::unique_ptr<TTLVTag>> FList;
  // The list is the dictionary exactly as CreateTags made it, so a number
  // finds its tag by the dictionary's own index.
  bool FIsDictionary = false;
};

class TTLVTag {
 public:
  explicit TTLVTag(const TTagInfo& AInfo);
  ~TTLVTag();
  TTLVTag(const TTLVTag&) = delete;
  TTLVTag& operator=(const TTLVTag&) = delete;

  // Moves the tag from its list to AOwner (nothing when it is already there).
  // A tag held outside any list joins one through TTLVTags::Add.
  void SetOwner(TTLVTags& AOwner);
  // Copies value, information and declared length; the children become a deep
  // copy of ATag's.
  void Assign(const TTLVTag& ATag);

  // The tag as one TLV item; an STLV value is always rebuilt from the children.
  std::string GetBinData() const;
  int64_t GetAsInteger() const;
  // The low TagLen (1..8) bytes of the value.
  void SetAsInteger(int64_t Value);

  // The value as text.
  std::string GetText() const;
  // One line: [number,]name:value.
  std::string GetText2(bool AShowNumber, bool AShortDescription) const;

  TTLVTags* Owner() const { return FOwner; }
  const std::string& Data() const { return FData; }
  void SetData(const std::string& Value) { FData = Value; }
  int32_t DataLen() const { return FDataLen; }
  void SetDataLen(int32_t Value) { FDataLen = Value; }
  TTLVTags& Items() { return FItems; }
  const TTLVTags& Items() const { return FItems; }
  const TTagInfo& Info() const { return *FInfo; }
  void SetInfo(const TTagInfo& Value);
  int32_t TagID() const { return FInfo->TagID; }
  int32_t TagLen() const { return FInfo->TagLen; }
  uint32_t TagType() const { return FInfo->TagType; }
  bool FixedLength() const { return FInfo->IsFixedLength; }
  const std::string& Description() const { return FInfo->Description; }
  const std::string& ShortDescription() const { return FInfo->ShortDescription; }

 private:
  friend class TTLVTags;
  friend class TTLVParser;
  bool HoldsList(const TTLVTags& AList) const;
  // Information that is a dictionary entry is shared, any other is copied.
  void UseInfo(const TTagInfo& AInfo);
  // A deep copy outside any list.
  std::unique_ptr<TTLVTag> Clone() const;
  // A new tag with this tag's information, no value, outside any list.
  std::unique_ptr<TTLVTag> NewWithInfo() const;
  TTLVTag() = default;
  // GetText and GetText2 written by W.
  void WriteText(tlvtext::TWriter& W) const;
  void WriteText2(tlvtext::TWriter& W) const;

  // Whether FInfo is the tag's own, to be deleted with it.
  bool OwnsInfo() const;
  // Deletes information of the tag's own; FInfo is left null.
  void DropInfo();

  // The fields every parse and every text reads come first, side by side: a
  // long archive's tags pass through the cache one by one.
  // A dictionary entry (they live as long as the process and never change) or
  // information the tag owns.
  const TTagInfo* FInfo = nullptr;
  int32_t FDataLen = 0;
  std::string FData;
  TTLVTags FItems;
  TTLVTags* FOwner = nullptr;
};

// Code tables of FN values shown as text.
std::string TLVDocTypeToStr(int64_t DocType);
std::string FFDVerToStr(int64_t Code);
std::string Tag2110ToStr(int64_t Code);      // assigned item status
std::string CalcTypeToStr(int64_t Code);     // calculation sign
std::string TaxSystemToStr(int64_t Code);    // tax systems bit mask
std::string ReasonCodeToStr(uint32_t Code);  // re-registration reasons bit mask
