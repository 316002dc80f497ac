/*
 * Turns values into the bytes of a message and back. TWriter appends to one string, and Frame then
 * puts the length and the type before the finished body. TReader walks a view of the received body
 * with a single position; its reads pass through Need, so a short message raises EProtocolError
 * instead of a read past the end. Variant is the recursive part on both sides and keeps the same
 * depth limit and running count of values in each. The reader does not own its bytes, so they must
 * outlive it.
 */
#include "platform/com/RemoteProtocol.h"

#include <cstring>
#include <limits>
#include <memory>

#include "platform/com/ScalarStorage.h"
#include "platform/text/Utf8.h"

namespace velkor::com::remote {

namespace {

// Bytes of a scalar value on the wire (its storage); 0 for a type without
// a fixed size, -1 for a type that does not travel.
int WireSize(VARTYPE vt) {
  if (vt == VT_EMPTY || vt == VT_NULL) return 0;
  const size_t size = ScalarSize(vt);
  return size ? static_cast<int>(size) : -1;
}

bool ArrayElementType(VARTYPE vt) {
  // VT_EMPTY and VT_NULL have size 0 and travel alone, but not as the element type of an array.
  return vt == VT_VARIANT || vt == VT_BSTR || WireSize(vt) > 0;
}

[[noreturn]] void Fault(const std::string& what) {
  throw EProtocolError(what);
}

}  // namespace

// ------------------------------------------------------------------ writer

void TWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void TWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void TWriter::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void TWriter::Str(std::string_view s) {
  if (s.size() > kMaxMessage) Fault("string too long");
  U32(static_cast<uint32_t>(s.size()));
  Raw(s);
}

void TWriter::Guid(const GUID& g) {
  U32(g.Data1);
  U16(g.Data2);
  U16(g.Data3);
  Raw(std::string_view(reinterpret_cast<const char*>(g.Data4), 8));
}

void TWriter::Variant(const OleVariant& value, int depth) {
  if (depth > kMaxDepth) Fault("values nested too deep");
  // Nested elements share this count: an array of 65535 variants is 65536 values with the array
  // itself, which just fits. A byte array counts as one.
  if (FValues >= kMaxValues) Fault("too many values to travel in one message");
  ++FValues;
  const OleVariant v = value.IsByRef() ? value.Deref() : value;
  const VARTYPE vt = v.vt();
  if (vt & VT_ARRAY) {
    const VARTYPE elem = vt & VT_TYPEMASK;
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) || !ArrayElementType(elem))
      Fault("an array of this type cannot travel");
    U16(vt);
    const SafeArray* a = v.parray();
    // This byte tells a null array (0) from an empty one, which sends 1, its lower bound and a
    // count of 0.
    U8(a ? 1 : 0);
    if (!a) return;
    I32(a->LBound());
    U32(a->Count());
    if (elem == VT_UI1) {
      Raw(a->Bytes());
      return;
    }
    for (uint32_t k = 0; k < a->Count(); ++k) {
      OleVariant e;
      a->GetElement(static_cast<int32_t>(a->LBound() + static_cast<int64_t>(k)), e);
      Variant(e, depth + 1);
    }
    return;
  }
  if (vt == VT_BSTR) {
    U16(vt);
    Str(v.bstrVal());
    return;
  }
  if ((vt == VT_DISPATCH && !v.pdispVal()) || (vt == VT_UNKNOWN && !v.punkVal())) {
    U16(vt);  // a null object reference travels; a live one does not
    return;
  }
  const int size = WireSize(vt);
  if (size < 0) Fault("a value of this type cannot travel");
  U16(vt);
  OleVariant copy = v;
  const auto* p = static_cast<const uint8_t*>(copy.DataPtr());
  uint64_t bits = 0;
  std::memcpy(&bits, p, static_cast<size_t>(size));
  // A VT_I4 of 258 (102h) leaves as 02 01 00 00; a type of size 0 sends its VARTYPE alone.
  for (int i = 0; i < size; ++i) U8(static_cast<uint8_t>(bits >> (8 * i)));
}

void TWriter::ExcepInfo(const EXCEPINFO& e) {
  U16(e.wCode);
  Str(e.bstrSource);
  Str(e.bstrDescription);
  Str(e.bstrHelpFile);
  U32(e.dwHelpContext);
  I32(e.scode);
}

std::string Frame(uint8_t type, std::string_view body) {
  // The length on the wire counts the type byte too, so the longest body is kMaxMessage - 1, and a
  // body of 3 bytes gives a length of 4.
  if (body.size() + 1 > kMaxMessage) Fault("message too long");
  TWriter w;
  w.U32(static_cast<uint32_t>(body.size() + 1));
  w.U8(type);
  w.Raw(body);
  return w.Take();
}

std::string RefusedUserReply(const std::string& Text) {
  TWriter w;
  // The fields follow the order of an ordinary hello reply, so a client parses it the same way and
  // finds the failure in the HRESULT and the text.
  w.I32(E_ACCESSDENIED);
  w.Str(Text);
  w.U32(kProtocolVersion);
  w.U32(0);
  w.Raw(std::string(kChallengeSize, '\0'));
  return Frame(kHello | kReplyBit, w.Data());
}

// ------------------------------------------------------------------ reader

void TReader::Need(size_t n) const {
  // Compared with what is left rather than by adding n to FPos, a sum that a huge n could wrap
  // around.
  if (n > Left()) Fault("message shorter than its contents");
}

uint8_t TReader::U8() {
  Need(1);
  return static_cast<uint8_t>(FData[FPos++]);
}

uint16_t TReader::U16() {
  Need(2);
  uint16_t v = static_cast<uint8_t>(FData[FPos]) | static_cast<uint8_t>(FData[FPos + 1]) << 8;
  FPos += 2;
  return v;
}

uint32_t TReader::U32() {
  Need(4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(FData[FPos + i])) << (8 * i);
  FPos += 4;
  return v;
}

uint64_t TReader::U64() {
  Need(8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(FData[FPos + i])) << (8 * i);
  FPos += 8;
  return v;
}

std::string_view TReader::Raw(size_t n) {
  Need(n);
  std::string_view r = FData.substr(FPos, n);
  FPos += n;
  return r;
}

std::string TReader::Str() {
  const uint32_t n = U32();
  std::string_view s = Raw(n);
  if (!velkor::IsWellFormedUtf8(s)) Fault("a string is not UTF-8");
  return std::string(s);
}

GUID TReader::Guid() {
  GUID g;
  g.Data1 = U32();
  g.Data2 = U16();
  g.Data3 = U16();
  std::memcpy(g.Data4, Raw(8).data(), 8);
  return g;
}

uint32_t TReader::Count(size_t minSize) {
  const uint32_t n = U32();
  // The division avoids a product that could overflow: with 10 bytes left and items of at least 2,
  // a count of 5 passes and 6 raises, before any memory is taken.
  if (minSize > 0 && n > Left() / minSize) Fault("a count exceeds the message");
  return n;
}

uint32_t TReader::ValueCount(size_t minSize) {
  const uint32_t n = Count(minSize);
  // FValues never exceeds kMaxValues, so the subtraction cannot wrap. The items are not added
  // here; Variant counts each one as it is read.
  if (n > kMaxValues - FValues) Fault("a message holds too many values");
  return n;
}

OleVariant TReader::Variant(int depth) {
  if (depth > kMaxDepth) Fault("values nested too deep");
  if (FValues >= kMaxValues) Fault("a message holds too many values");
  ++FValues;
  const VARTYPE vt = U16();
  if (vt & VT_ARRAY) {
    const VARTYPE elem = vt & VT_TYPEMASK;
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) || !ArrayElementType(elem)) Fault("unknown value type");
    if (U8() == 0) return OleVariant::ZeroOf(vt);
    const int32_t lBound = I32();
    // Bytes travel as they are; other elements are values each.
    const uint32_t count = elem == VT_UI1 ? Count(1) : ValueCount(2);
    // The last index (lBound - 1 for an empty array) must be an index too.
    const int64_t last = static_cast<int64_t>(lBound) + count - 1;
    // A lower bound of 2147483647 with one element passes, with two it fails. An empty array at
    // the lowest int32 fails as well, since its last index would lie below the range.
    if (last > std::numeric_limits<int32_t>::max() || last < std::numeric_limits<int32_t>::min())
      Fault("array bounds out of range");
    if (elem == VT_UI1) return OleVariant(SafeArray::FromBytes(Raw(count), lBound));
    auto a = std::make_unique<SafeArray>(elem, count, lBound);
    for (uint32_t i = 0; i < count; ++i) {
      OleVariant e = Variant(depth + 1);
      if (FAILED(a->PutElement(lBound + static_cast<int32_t>(i), e)))
        Fault("an array element of another type");
    }
    return OleVariant(std::move(a));
  }
  switch (vt) {
    case VT_BSTR:
      return OleVariant(Str());
    case VT_DISPATCH:
      // The type alone stands for a null reference, so no further bytes are read, as in
      // TWriter::Variant.
      return OleVariant(static_cast<IDispatch*>(nullptr));
    case VT_UNKNOWN:
      return OleVariant(static_cast<IUnknown*>(nullptr));
    default:
      break;
  }
  const int size = WireSize(vt);
  if (size < 0) Fault("unknown value type");
  OleVariant v = OleVariant::ZeroOf(vt);
  std::string_view bytes = Raw(static_cast<size_t>(size));
  uint64_t bits = 0;
  for (int i = 0; i < size; ++i)
    bits |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  if (size > 0) std::memcpy(v.DataPtr(), &bits, static_cast<size_t>(size));
  return v;
}

EXCEPINFO TReader::ExcepInfo() {
  EXCEPINFO e;
  e.wCode = U16();
  e.bstrSource = Str();
  e.bstrDescription = Str();
  e.bstrHelpFile = Str();
  e.dwHelpContext = U32();
  e.scode = I32();
  return e;
}

void TReader::End() const {
  if (Left() != 0) Fault("bytes after the end of a message");
}

}  // namespace velkor::com::remote
