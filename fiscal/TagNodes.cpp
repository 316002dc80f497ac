/*
 * Builds TLV bytes from a tree of nodes. AddTag grows the tree and numbers its STLV nodes, setters
 * fill in the values, and GetTLV puts a header before what GetValue returns; for an STLV node
 * GetValue joins the GetTLV of its children, so the two recurse down to the leaves. Nothing
 * encoded is kept: each call encodes again from the current fields, so type, value and value
 * length must be set before it. GetLength works out the size by a walk of its own and has to stay
 * in step with GetValue.
 */
#include "fiscal/TagNodes.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"

namespace {

// The dictionary consulted for fixed text lengths, built once.
const TTLVTags& Dictionary() {
  static const std::unique_ptr<TTLVTags> Tags = [] {
    auto Result = std::make_unique<TTLVTags>();
    Result->CreateTags();
    return Result;
  }();
  return *Tags;
}

// The number held by the source bytes of a VLN or bit-mask node. Set bits that
// a field of FieldLength bytes cannot hold are refused, never dropped.
int64_t SourceNumber(const std::string& Bytes, int32_t FieldLength) {
  // The result is an int64_t, so at most 8 bytes count, and a negative length counts as 0. With
  // FieldLength 2, bytes 01 02 00 pass because the surplus byte is zero, while 01 02 03 raise the
  // error.
  const size_t Kept = static_cast<size_t>(std::clamp(FieldLength, 0, 8));
  for (size_t i = Kept; i < Bytes.size(); ++i) {
    if (Bytes[i] != '\0') RaiseError(kTLVErrorCode, kTooLargeData);
  }
  return TFormatTLV::ValueTLV2Int(Bytes.substr(0, Kept));
}

}  // namespace

// ---------------------------------------------------------------------------
// TTagNodes

TTagNodes::TTagNodes() = default;

TTagNodes::~TTagNodes() {
  Clear();
}

void TTagNodes::Clear() {
  FList.clear();
}

TTagNode* TTagNodes::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw std::out_of_range("List index out of bounds");
  return FList[static_cast<size_t>(Index)].get();
}

// The list holds pointers, so a returned node keeps its address while the list grows; it is valid
// until Remove, Clear or the end of the list.
TTagNode* TTagNodes::Add() {
  auto Node = std::make_unique<TTagNode>();
  // A node in a list is no root until AddTag gives it its place.
  Node->FOwner = this;
  Node->FTagType = ttByte;
  Node->FTagId = -1;
  Node->FLastTagID = -1;
  FList.push_back(std::move(Node));
  return FList.back().get();
}

// Looks in this list only, not in the children's lists; a node that is not found, or null, changes
// nothing.
void TTagNodes::Remove(TTagNode* ANode) {
  auto It =
      std::find_if(FList.begin(), FList.end(),
                   [ANode](const std::unique_ptr<TTagNode>& Node) { return Node.get() == ANode; });
  if (It != FList.end()) FList.erase(It);
}

// ---------------------------------------------------------------------------
// TTagNode

TTagNode::TTagNode() = default;

TTagNode::~TTagNode() = default;

TTagNode* TTagNode::Root() {
  TTagNode* Node = this;
  while (Node->FParentNode) Node = Node->FParentNode;
  return Node;
}

TTagNode* TTagNode::AddTag(int32_t ATagNumber, uint32_t ATagType) {
  TTagNode* Child = FNodes.Add();
  Child->FTag = ATagNumber;
  Child->FTagType = ATagType;
  Child->FParentNode = this;
  if (ATagType == ttSTLV) {
    // The search starts at the root because identifiers are unique across the whole tree. The new
    // child is already in the list here, but its -1 cannot raise the maximum. Under a fresh root
    // the first STLV child gets 1, and an STLV child of that one gets 2.
    const int32_t ID = Root()->GetFreeTagID();
    Child->FTagId = ID;
    Child->FLastTagID = ID;
    // The parent remembers the number too, so removing the child does not free it while the parent
    // lives.
    FLastTagID = ID;
  }
  return Child;
}

int32_t TTagNode::GetLastTagID() const {
  int32_t Result = FLastTagID;
  for (const auto& Child : FNodes.FList) {
    if (Child->FTagType == ttSTLV) Result = std::max(Result, Child->GetLastTagID());
  }
  return Result;
}

TTagNode* TTagNode::NodeByTagID(int32_t ATagID) {
  // Other types keep the identifier -1 and are never matched, nor are their children searched.
  if (FTagType != ttSTLV) return nullptr;
  if (FTagId == ATagID) return this;
  for (const auto& Child : FNodes.FList) {
    if (TTagNode* Found = Child->NodeByTagID(ATagID)) return Found;
  }
  return nullptr;
}

int32_t TTagNode::GetStrLength(int32_t TagID) {
  const TTLVTag* Tag = Dictionary().FindTag(TagID);
  // For a tag that is not fixed, TagLen may be just a maximum, so it must not be used for padding;
  // an unknown tag also gives 0.
  return Tag && Tag->FixedLength() ? Tag->TagLen() : 0;
}

int32_t TTagNode::GetLength() const {
  switch (FTagType) {
    case ttByte:
      return 1;
    case ttUint16:
      return 2;
    case ttUInt32:
    case ttUnixTime:
      return 4;
    case ttVLN:
    case ttFVLN:
    case ttBitMask:
    case ttFVLND:
      return FValueLength;
    case ttString:
    case ttStringNotFixed:
      // The encoded text: one byte a character, padded when the tag is fixed.
      return static_cast<int32_t>(GetValue().size());
    case ttByteArray:
      return static_cast<int32_t>(FBinValue.size());
    case ttSTLV: {
      int32_t Result = 0;
      // Each child adds 4 bytes of header: a ttByte and a ttUInt32 child make (1 + 4) + (4 + 4) =
      // 13.
      for (const auto& Child : FNodes.FList) Result += Child->GetLength() + 4;
      return Result;
    }
    default:
      return 0;
  }
}

// The type decides which field is read, and a value set in another field is ignored. An unknown
// type gives an empty value, which GetTLV still sends out with a header of length 0.
std::string TTagNode::GetValue() const {
  switch (FTagType) {
    case ttSTLV: {
      std::string Result;
      for (const auto& Child : FNodes.FList) Result += Child->GetTLV();
      return Result;
    }
    case ttByte:
      return TFormatTLV::Int2ValueTLV(FIntValue, 1);
    case ttUint16:
      return TFormatTLV::Int2ValueTLV(FIntValue, 2);
    case ttUInt32:
      return TFormatTLV::Int2ValueTLV(FIntValue, 4);
    case ttVLN: {
      const std::string Result =
          TFormatTLV::VLN2ValueTLVLen(SourceNumber(FBinValue, FValueLength), FValueLength);
      Logger()->Debug("TTagNode.GetValue.ttVLN: " + StrToHex(FBinValue));
      Logger()->Debug("TTagNode.GetValue.ttVLN: " + StrToHex(Result));
      return Result;
    }
    case ttFVLN:
      return TFormatTLV::FVLN2ValueTLVLen(FFVLNValue, FValueLength);
    case ttBitMask:
      return TFormatTLV::Int2ValueTLV(SourceNumber(FBinValue, FValueLength), FValueLength);
    case ttUnixTime:
      return TFormatTLV::UnixTime2ValueTLV(FDateTimeValue);
    case ttString: {
      std::string Result = TFormatTLV::ASCII2ValueTLV(FStrValue);
      // Code page 866 has one byte a character: cutting or padding the bytes
      // cuts or pads the text.
      if (const int32_t Fixed = GetStrLength(FTag); Fixed > 0) {
        // With a fixed length of 12, a text of 10 bytes gains two blanks and one of 14 loses its
        // last two.
        Result.resize(static_cast<size_t>(Fixed), ' ');
      }
      return Result;
    }
    case ttStringNotFixed:
      return TFormatTLV::ASCII2ValueTLV(FStrValue);
    case ttFVLND:
      return TFormatTLV::FVLND2ValueTLVLen(FFVLNDValue, FValueLength);
    case ttByteArray:
      return FBinValue;
    default:
      return {};
  }
}

std::string TTagNode::GetTLV() const {
  // The header's length is the value's own, so the two never disagree.
  const std::string Value = GetValue();
  return TLVHeader(FTag, static_cast<int64_t>(Value.size())) + Value;
}
