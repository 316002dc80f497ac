#pragma once
// The tree that builds an STLV value node by node: each node knows its tag,
// type and value, and the root encodes the whole tree as one TLV item.
//
// STLV nodes carry identifiers unique within their tree (0 for the root, then
// 1, 2, ... in the order they are added), by which callers find where to add.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/FormatTLV.h"
#include "fiscal/TLVTag.h"
#include "foundation/DriverTypes.h"

class TTagNode;

class TTagNodes {
 public:
  TTagNodes();
  ~TTagNodes();
  TTagNodes(const TTagNodes&) = delete;
  TTagNodes& operator=(const TTagNodes&) = delete;

  void Clear();
  int GetCount() const { return static_cast<int>(FList.size()); }
  int Count() const { return GetCount(); }
  // Zero-based; an index out of range raises std::out_of_range.
  TTagNode* GetItem(int Index) const;
  TTagNode* Items(int Index) const { return GetItem(Index); }
  // A new node owned by this list.
  TTagNode* Add();
  // Destroys the node (with its children) and takes it out of the list.
  void Remove(TTagNode* ANode);

 private:
  friend class TTagNode;
  std::vector<std::unique_ptr<TTagNode>> FList;
};

class TTagNode {
 public:
  // A node made outside any list is a root: type STLV, identifier 0.
  TTagNode();
  ~TTagNode();
  TTagNode(const TTagNode&) = delete;
  TTagNode& operator=(const TTagNode&) = delete;

  // A child of this node; an STLV child gets the tree's next identifier.
  TTagNode* AddTag(int32_t ATagNumber, uint32_t ATagType);
  int32_t GetFreeTagID() const { return GetLastTagID() + 1; }
  // The largest identifier handed out in this node's subtree.
  int32_t GetLastTagID() const;
  // The STLV node with that identifier in this subtree, or nullptr.
  TTagNode* NodeByTagID(int32_t ATagID);

  // Encoded value length in bytes.
  int32_t GetLength() const;
  std::string GetValue() const;
  // The node as one TLV item.
  std::string GetTLV() const;
  // The dictionary's padded length of a fixed-length text tag, else 0.
  static int32_t GetStrLength(int32_t TagID);

  TTagNodes& Nodes() { return FNodes; }
  const TTagNodes& Nodes() const { return FNodes; }
  TTagNodes* Owner() const { return FOwner; }
  TTagNode* ParentNode() const { return FParentNode; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  uint32_t TagType() const { return FTagType; }
  void SetTagType(uint32_t Value) { FTagType = Value; }
  int32_t IntValue() const { return FIntValue; }
  void SetIntValue(int32_t Value) { FIntValue = Value; }
  const std::string& StrValue() const { return FStrValue; }
  void SetStrValue(const std::string& Value) { FStrValue = Value; }
  int32_t TagID() const { return FTagId; }
  int32_t LastTagID() const { return FLastTagID; }
  int32_t ValueLength() const { return FValueLength; }
  void SetValueLength(int32_t Value) { FValueLength = Value; }
  const std::string& BinValue() const { return FBinValue; }
  void SetBinValue(const std::string& Value) { FBinValue = Value; }
  TDateTime DateTimeValue() const { return FDateTimeValue; }
  void SetDateTimeValue(TDateTime Value) { FDateTimeValue = Value; }
  Currency FVLNValue() const { return FFVLNValue; }
  void SetFVLNValue(Currency Value) { FFVLNValue = Value; }
  double FVLNDValue() const { return FFVLNDValue; }
  void SetFVLNDValue(double Value) { FFVLNDValue = Value; }

 private:
  friend class TTagNodes;
  TTagNode* Root();

  TTagNodes FNodes;
  TTagNodes* FOwner = nullptr;
  int32_t FTag = 0;
  uint32_t FTagType = ttSTLV;
  int32_t FIntValue = 0;
  std::string FStrValue;  // UTF-8 text
  int32_t FTagId = 0;
  int32_t FLastTagID = 0;
  TTagNode* FParentNode = nullptr;
  int32_t FValueLength = 0;
  std::string FBinValue;  // bytes of a VLN, bit mask or byte array
  TDateTime FDateTimeValue = 0;
  Currency FFVLNValue = 0;
  double FFVLNDValue = 0;
};
