// Tags, STLV structures and ready TLV sent to the document open in the FN.

#include <algorithm>
#include <string>

#include "engine/AnswerFields.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "fiscal/FormatTLV.h"
#include "fiscal/TLVTag.h"
#include "fiscal/TagNodes.h"
#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

// Longer TLV goes through the block buffer (DDh, then FF64h) on the first
// frame protocol; an item's TLV has no such road and is refused.
constexpr size_t kMaxDirectTLV = 249;
// A VLN is read from at most this many bytes of TagValueBin.
constexpr size_t kMaxVLNBytes = 8;
constexpr int32_t kTagAutomatNumber = 1036;
constexpr size_t kAutomatNumberChars = 20;
constexpr int32_t kTagVATSumm = 1119;
// The FN's answer 51 to the receipt's VAT totals counts as success.
constexpr int32_t kErrVATSummAnswer = 51;
constexpr int32_t kTagUserAttribute = 1084;
constexpr int32_t kTagUserAttributeName = 1085;
constexpr int32_t kTagUserAttributeValue = 1086;

std::string BytesProp(const std::string& Data) {
  return AnsiToUnicode(Data, CP_ACP);
}

}  // namespace

// --- Ready TLV ---

int32_t TFiscalPrinter::FNSendTLV() {
  return Guarded([&] {
    const std::string data = velkor::answer::AnsiBytes(TLVData);
    if (data.size() <= kMaxDirectTLV || Get_ProtocolType() != 0)
      return Send(std::string("\xFF\x0C", 2) + FPassw() + data);
    const int32_t r = LoadBarcodeData(1, data, "TLVDataHex");
    if (r != 0) return r;
    return Send(std::string("\xFF\x64", 2) + FPassw());
  });
}

int32_t TFiscalPrinter::FNSendTLVOperation() {
  return Guarded([&] {
    const std::string data = velkor::answer::AnsiBytes(TLVData);
    if (data.size() > kMaxDirectTLV && Get_ProtocolType() == 0)
      RaiseError(E_TLVTOOLONG, GetRes(STLVTooLong));
    return Send(std::string("\xFF\x4D", 2) + FPassw() + data);
  });
}

// --- One tag ---

bool TFiscalPrinter::LookUpTag() {
  const TTLVTag* tag = FTags->FindTag(TagNumber);
  if (tag == nullptr) return false;
  TagType = static_cast<int32_t>(tag->TagType());
  TagDescription = tag->Description();
  TagValueLength = tag->TagLen();
  return true;
}

int32_t TFiscalPrinter::FNGetTagDescription() {
  return Guarded([&] {
    ClearResult();
    if (!LookUpTag()) RaiseError(E_UNKNOWNTAG, GetRes(SUnknownTag));
    return 0;
  });
}

void TFiscalPrinter::CheckTagValueBinRead() {
  if (FUnreadTagValueProp.empty() || TagValueBin != FUnreadTagValueBin) return;
  // A VLN text concerns a VLN only; bytes of hex text any tag of bytes.
  const bool bytes = TagType == ttVLN || TagType == ttBitMask || TagType == ttByteArray;
  if (TagType == ttVLN || (bytes && FUnreadTagValueProp == "TagValueBinHex"))
    InvalidProp(FUnreadTagValueProp);
}

std::string TFiscalPrinter::TagValueAsTLV() {
  CheckTagValueBinRead();
  switch (TagType) {
    case ttByte:
      return TFormatTLV::Int2ValueTLV(TagValueInt, 1);
    case ttUint16:
      return TFormatTLV::Int2ValueTLV(TagValueInt, 2);
    case ttUInt32:
      return TFormatTLV::Int2ValueTLV(TagValueInt, 4);
    case ttVLN: {
      // More bytes than a number has would be sent as some other number.
      const std::string bin = velkor::answer::AnsiBytes(TagValueBin);
      if (bin.size() > kMaxVLNBytes) InvalidProp("TagValueBin");
      return TFormatTLV::VLN2ValueTLVLen(TFormatTLV::ValueTLV2Int(bin), TagValueLength);
    }
    case ttFVLN:
      return TFormatTLV::FVLN2ValueTLVLen(TagValueFVLN, TagValueLength);
    // As a structure encodes it: a quantity (1023) goes alone too.
    case ttFVLND:
      return TFormatTLV::FVLND2ValueTLVLen(TagValueFVLND, TagValueLength);
    case ttBitMask: {
      // Fewer bytes than the mask's length are its low bytes; set bits past
      // its length are refused, never dropped (as in a structure).
      const std::string bin = velkor::answer::AnsiBytes(TagValueBin);
      const auto kept = static_cast<size_t>(std::clamp<int32_t>(TagValueLength, 0, 8));
      if (bin.find_first_not_of('\0', kept) != std::string::npos)
        RaiseError(kTLVErrorCode, kTooLargeData);
      return TFormatTLV::Int2ValueTLV(TFormatTLV::ValueTLV2Int(bin.substr(0, kept)),
                                      TagValueLength);
    }
    case ttUnixTime:
      return TFormatTLV::UnixTime2ValueTLV(TagValueDateTime);
    case ttString: {
      // Code page 866 has one byte a character: padding the bytes pads the text.
      std::string value = TFormatTLV::ASCII2ValueTLV(TagValueStr);
      const TTLVTag* tag = FTags->FindTag(TagNumber);
      if (tag != nullptr && tag->FixedLength())
        value.resize(static_cast<size_t>(std::max(tag->TagLen(), 0)), ' ');
      return value;
    }
    case ttByteArray:
      return velkor::answer::AnsiBytes(TagValueBin);
    default:
      InvalidProp("TagType");
  }
}

int32_t TFiscalPrinter::GetTagAsTLV() {
  return Guarded([&] {
    if (TagType == ttString && TagValueStr.empty()) {
      GetLogger().Error("Tag value string is empty");
      InvalidProp("TagValueStr");
    }
    if (TagType == ttString) CheckNoNul(TagValueStr, "TagValueStr");
    // The dictionary gives the name and the length; the type stays the caller's.
    const int32_t type = TagType;
    LookUpTag();
    TagType = type;
    ClearResult();
    if (TagType == ttSTLV) {
      TakeSTLV();
      return 0;
    }
    const std::string value = TagValueAsTLV();
    TLVData = BytesProp(TLVHeader(TagNumber, static_cast<int64_t>(value.size())) + value);
    return 0;
  });
}

int32_t TFiscalPrinter::FNCustomSendTag(bool AOperation) {
  const int32_t r = GetTagAsTLV();
  if (r != 0) return r;
  return AOperation ? FNSendTLVOperation() : FNSendTLV();
}

int32_t TFiscalPrinter::FNSendTag() {
  const int32_t r = FNCustomSendTag(false);
  if (TagNumber == kTagVATSumm && r == kErrVATSummAnswer) return ClearResult();
  return r;
}

int32_t TFiscalPrinter::FNSendTagOperation() {
  return FNCustomSendTag(true);
}

int32_t TFiscalPrinter::FNSendAutomatNumber(const std::string& ANumber) {
  return Guarded([&] {
    GetLogger().Debug("Send TAG AutomatNumber " + ANumber);
    CheckNoNul(ANumber, "AutomatNumber");
    const std::string value =
        TFormatTLV::ASCII2ValueTLV(velkor::FirstChars(ANumber, kAutomatNumberChars));
    TLVData = BytesProp(TLVHeader(kTagAutomatNumber, static_cast<int64_t>(value.size())) + value);
    return FNSendTLV();
  });
}

// --- STLV structures ---

int32_t TFiscalPrinter::FNBeginSTLVTag() {
  return Guarded([&] {
    if (!FSTLVStarted) {
      FSTLVTag->Nodes().Clear();
      FSTLVTag->SetTag(TagNumber);
      FSTLVTag->SetTagType(ttSTLV);
      TagID = 0;
    } else {
      TTagNode* parent = FSTLVTag->NodeByTagID(TagID);
      if (parent == nullptr) InvalidProp("TagID");
      TagID = parent->AddTag(TagNumber, ttSTLV)->TagID();
    }
    FSTLVStarted = true;
    FSTLVBegun = true;
    return 0;
  });
}

int32_t TFiscalPrinter::FNAddTag() {
  return Guarded([&] {
    if (!FSTLVStarted) RaiseError(E_UNKNOWN, "Call FNBeginSTLVTag first");
    TTagNode* parent = FSTLVTag->NodeByTagID(TagID);
    if (parent == nullptr) InvalidProp("TagID");
    if (TagType == ttSTLV) RaiseError(E_UNKNOWN, "Use FNBeginSTLVTag to add STLV");
    CheckTagValueBinRead();
    // Checked before the node is added, so a refusal leaves the structure.
    const std::string bin = velkor::answer::AnsiBytes(TagValueBin);
    if (TagType == ttVLN && bin.size() > kMaxVLNBytes) InvalidProp("TagValueBin");
    if (TagType == ttString || TagType == ttStringNotFixed) CheckNoNul(TagValueStr, "TagValueStr");

    TTagNode* node = parent->AddTag(TagNumber, static_cast<uint32_t>(TagType));
    switch (TagType) {
      case ttByte:
      case ttUint16:
      case ttUInt32:
        node->SetIntValue(TagValueInt);
        break;
      case ttVLN:
      case ttBitMask:
        node->SetBinValue(bin);
        node->SetValueLength(TagValueLength);
        break;
      case ttFVLN:
        node->SetFVLNValue(TagValueFVLN);
        node->SetValueLength(TagValueLength);
        break;
      case ttUnixTime:
        node->SetDateTimeValue(TagValueDateTime);
        break;
      case ttString:
      case ttStringNotFixed:
        node->SetStrValue(TagValueStr);
        break;
      case ttByteArray:
        node->SetBinValue(bin);
        break;
      case ttFVLND:
        node->SetFVLNDValue(TagValueFVLND);
        node->SetValueLength(TagValueLength);
        break;
      default:
        break;
    }
    return 0;
  });
}

// The structure built since FNBeginSTLVTag into TLVData, the next one begun
// afresh. A tree never begun is a bare root of tag 0: no tag of the FN's.
void TFiscalPrinter::TakeSTLV() {
  if (!FSTLVBegun) RaiseError(E_UNKNOWN, "Call FNBeginSTLVTag first");
  FSTLVStarted = false;
  TLVData = BytesProp(FSTLVTag->GetTLV());
}

int32_t TFiscalPrinter::FNSendSTLVTagCustom(bool AOperation) {
  return Guarded([&] {
    TakeSTLV();
    return AOperation ? FNSendTLVOperation() : FNSendTLV();
  });
}

int32_t TFiscalPrinter::FNSendSTLVTag() {
  return FNSendSTLVTagCustom(false);
}

int32_t TFiscalPrinter::FNSendSTLVTagOperation() {
  return FNSendSTLVTagCustom(true);
}

int32_t TFiscalPrinter::FNSendUserAttribute() {
  // Refused as the caller named them, before any structure is begun.
  int32_t r = Guarded([&] {
    CheckNoNul(UserAttributeName, "UserAttributeName");
    CheckNoNul(UserAttributeValue, "UserAttributeValue");
    return 0;
  });
  if (r != 0) return r;
  TagNumber = kTagUserAttribute;
  r = FNBeginSTLVTag();
  if (r != 0) return r;
  TagNumber = kTagUserAttributeName;
  TagType = ttString;
  TagValueStr = UserAttributeName;
  r = FNAddTag();
  if (r != 0) return r;
  TagNumber = kTagUserAttributeValue;
  TagType = ttString;
  TagValueStr = UserAttributeValue;
  r = FNAddTag();
  if (r != 0) return r;
  return FNSendSTLVTag();
}

// --- Values as text ---

int64_t TFiscalPrinter::ValueOfFieldInteger64() {
  return LeadingInteger64(ValueOfFieldString);
}

std::string TFiscalPrinter::GetTagValueBinHex() {
  return StrToHex(velkor::answer::AnsiBytes(TagValueBin));
}

namespace {

// Each run of digits between blanks holds whole bytes: in "ABC" the reading
// takes AB 0C where 0A BC may be meant, and a lone "0" is half a byte.
bool WholeBytes(const std::string& Text) {
  size_t run = 0;
  for (const char c : Text) {
    if (c != ' ') {
      ++run;
    } else if (run % 2 != 0) {
      return false;
    } else {
      run = 0;
    }
  }
  return run % 2 == 0;
}

}  // namespace

// The bytes before a group that is not hexadecimal, or of digits that do not
// pair, are kept for reading, but a tag is not sent with them: they are not
// the value the caller wrote.
void TFiscalPrinter::SetTagValueBinHex(const std::string& Value) {
  FUnreadTagValueProp.clear();
  try {
    std::string bytes;
    const bool read = TryHexToStr(Value, bytes) && WholeBytes(Value);
    TagValueBin = BytesProp(bytes);
    if (!read) {
      FUnreadTagValueProp = "TagValueBinHex";
      FUnreadTagValueBin = TagValueBin;
    }
  } catch (const std::exception& e) {
    TagValueBin.clear();
    FUnreadTagValueProp = "TagValueBinHex";
    FUnreadTagValueBin.clear();
    GetLogger().Error(e.what());
  }
}
