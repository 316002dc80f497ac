#pragma once
// OleVariant: the automation value (VARIANT), SafeArray, and the coercion
// rules between variant types.
//
// Strings are UTF-8. A by-reference variant (VT_BYREF | type) points to the
// storage of a value of that type: int32_t* for VT_I4, std::string* for
// VT_BSTR, OleVariant* for VT_VARIANT, SafeArray** for an array type; the
// storage belongs to whoever made the reference.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/com/VarEnum.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
// Money: a signed count of ten-thousandths (value x 10,000).
using CY = int64_t;
// Days since 30 December 1899, the fraction being the time of day.
using DATE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// VariantChangeType flags.
inline constexpr uint16_t VARIANT_NOVALUEPROP = 0x1;
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x2;

class OleVariant;

// A one-dimensional array with its lower bound. Elements of VT_UI1 arrays are
// kept as bytes; elements of other types as variants of that type.
class SafeArray {
 public:
  SafeArray(VARTYPE elemType, uint32_t count, int32_t lBound = 0);
  static std::unique_ptr<SafeArray> FromBytes(std::string_view bytes, int32_t lBound = 0);

  VARTYPE ElemType() const { return elemType_; }
  int32_t LBound() const { return lBound_; }
  // lBound - 1 for an empty array; reckoned wide, since the last index may be
  // the largest int32_t.
  int32_t UBound() const { return static_cast<int32_t>(int64_t{lBound_} + Count() - 1); }
  uint32_t Count() const;
  uint32_t Dims() const { return 1; }

  // Index counts from the lower bound; DISP_E_BADINDEX outside the bounds.
  HRESULT GetElement(int32_t index, OleVariant& out) const;
  // Stores the value converted to the element type.
  HRESULT PutElement(int32_t index, const OleVariant& value);
  // The storage of one element (OleVariant* for VT_VARIANT arrays), nullptr outside the bounds.
  void* ElementPtr(int32_t index);
  // Changes the element count, keeping the first elements.
  void Redim(uint32_t count);

  // The bytes of a VT_UI1 array.
  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }

 private:
  // The element's place counted from 0, or -1 outside the bounds.
  int64_t Offset(int32_t index) const;

  VARTYPE elemType_;
  int32_t lBound_;
  std::string bytes_;
  std::vector<OleVariant> items_;
};

class OleVariant {
 public:
  OleVariant() { u_.i8 = 0; }
  OleVariant(const OleVariant& o);
  OleVariant(OleVariant&& o) noexcept;
  ~OleVariant() { Clear(); }
  OleVariant& operator=(const OleVariant& o);
  OleVariant& operator=(OleVariant&& o) noexcept;

  OleVariant(bool v) : vt_(VT_BOOL) { u_.i8 = 0, u_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  OleVariant(int8_t v) : vt_(VT_I1) { u_.i8 = v; }
  OleVariant(uint8_t v) : vt_(VT_UI1) { u_.ui8 = v; }
  OleVariant(int16_t v) : vt_(VT_I2) { u_.i8 = 0, u_.i2 = v; }
  OleVariant(uint16_t v) : vt_(VT_UI2) { u_.ui8 = v; }
  OleVariant(int32_t v) : vt_(VT_I4) { u_.i8 = 0, u_.i4 = v; }
  OleVariant(uint32_t v) : vt_(VT_UI4) { u_.ui8 = v; }
  OleVariant(int64_t v) : vt_(VT_I8) { u_.i8 = v; }
  OleVariant(uint64_t v) : vt_(VT_UI8) { u_.ui8 = v; }
  OleVariant(long long v) : OleVariant(static_cast<int64_t>(v)) {}
  OleVariant(unsigned long long v) : OleVariant(static_cast<uint64_t>(v)) {}
  OleVariant(float v) : vt_(VT_R4) { u_.i8 = 0, u_.r4 = v; }
  OleVariant(double v) : vt_(VT_R8) { u_.r8 = v; }
  OleVariant(const char* v) : vt_(VT_BSTR), str_(v ? v : "") { u_.i8 = 0; }
  OleVariant(std::string v) : vt_(VT_BSTR), str_(std::move(v)) { u_.i8 = 0; }
  OleVariant(std::string_view v) : vt_(VT_BSTR), str_(v) { u_.i8 = 0; }
  // Takes a new reference.
  OleVariant(IDispatch* v);
  OleVariant(IUnknown* v);
  // An array: VT_ARRAY | its element type.
  OleVariant(std::unique_ptr<SafeArray> v);

  static OleVariant Null();
  static OleVariant FromBool(bool v) { return OleVariant(v); }
  static OleVariant FromCurrency(CY v);
  static OleVariant FromDate(DATE v);
  static OleVariant FromError(SCODE v);
  // VT_INT and VT_UINT hold 32 bits.
  static OleVariant FromInt(int32_t v);
  static OleVariant FromUInt(uint32_t v);
  // A byte array (VT_ARRAY | VT_UI1).
  static OleVariant FromBytes(std::string_view bytes);
  // The missing optional argument (VT_ERROR, DISP_E_PARAMNOTFOUND).
  static OleVariant Missing() { return FromError(DISP_E_PARAMNOTFOUND); }
  // A reference to the storage of a value of type vt (see the header comment).
  static OleVariant ByRef(VARTYPE vt, void* storage);
  // A reference to another variant (VT_BYREF | VT_VARIANT).
  static OleVariant ByRef(OleVariant* target) { return ByRef(VT_VARIANT, target); }
  // A value of type vt with its zero value (0, "", false; an array type holds no array).
  static OleVariant ZeroOf(VARTYPE vt);

  void Clear();
  VARTYPE vt() const { return vt_; }
  VARTYPE VarType() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsNull() const { return vt_ == VT_NULL; }
  bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
  bool IsArray() const { return (vt_ & VT_ARRAY) != 0; }
  bool IsMissing() const { return vt_ == VT_ERROR && u_.scode == DISP_E_PARAMNOTFOUND; }

  // Raw values, valid only for the matching type.
  VARIANT_BOOL boolVal() const { return u_.boolVal; }
  int8_t cVal() const { return u_.i1; }
  uint8_t bVal() const { return u_.ui1; }
  int16_t iVal() const { return u_.i2; }
  uint16_t uiVal() const { return u_.ui2; }
  int32_t lVal() const { return u_.i4; }
  uint32_t ulVal() const { return u_.ui4; }
  int64_t llVal() const { return u_.i8; }
  uint64_t ullVal() const { return u_.ui8; }
  float fltVal() const { return u_.r4; }
  double dblVal() const { return u_.r8; }
  CY cyVal() const { return u_.i8; }
  DATE date() const { return u_.r8; }
  SCODE scode() const { return u_.scode; }
  const std::string& bstrVal() const { return str_; }
  IDispatch* pdispVal() const { return u_.pdisp; }
  IUnknown* punkVal() const { return u_.punk; }
  SafeArray* parray() const { return u_.parray; }
  void* byref() const { return u_.byref; }

  // The storage of the value (not the pointer of a by-reference variant):
  // a pointer of the type the header comment gives for vt().
  void* DataPtr();
  // A reference variant to this value's storage.
  OleVariant RefTo();

  // The value a by-reference variant points to (a copy); any other variant unchanged.
  OleVariant Deref() const;
  // Writes through a by-reference variant, converting to its type.
  HRESULT WriteByRef(const OleVariant& value) const;

  // Conversions by the coercion rules; they throw EOleSysError
  // (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW) when the value does not convert.
  bool AsBool() const;
  int32_t AsInteger() const;
  uint32_t AsCardinal() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  CY AsCurrency() const;
  DATE AsDate() const;
  std::string AsString() const;
  // The bytes of a byte array, or of a string.
  std::string AsBytes() const;
  ComPtr<IDispatch> AsDispatch() const;

 private:
  friend class SafeArray;
  friend HRESULT VariantChangeType(OleVariant& dest, const OleVariant& src, uint16_t flags,
                                   VARTYPE vt);
  void CopyFrom(const OleVariant& o);
  void MoveFrom(OleVariant& o) noexcept;

  VARTYPE vt_ = VT_EMPTY;
  union {
    VARIANT_BOOL boolVal;
    int8_t i1;
    uint8_t ui1;
    int16_t i2;
    uint16_t ui2;
    int32_t i4;
    uint32_t ui4;
    int64_t i8;  // also VT_CY
    uint64_t ui8;
    float r4;
    double r8;  // also VT_DATE
    SCODE scode;
    IUnknown* punk;
    IDispatch* pdisp;
    SafeArray* parray;
    void* byref;
  } u_;
  std::string str_;
};

using VARIANT = OleVariant;

// Converts src to type vt into dest (src may be dest). A by-reference source
// is read through. Failure codes: DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW,
// DISP_E_BADVARTYPE; dest is unchanged then.
HRESULT VariantChangeType(OleVariant& dest, const OleVariant& src, uint16_t flags, VARTYPE vt);
// The signed and unsigned integer types, of every width.
bool IsIntegerType(VARTYPE vt);
inline HRESULT VariantChangeTypeEx(OleVariant& dest, const OleVariant& src, LCID, uint16_t flags,
                                   VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

// The value as text for logs and display: "" for empty and null, "True" or
// "False" for booleans, otherwise the string conversion; "" when it does not convert.
std::string VarToStr(const OleVariant& v);

// Dates: DATE <-> calendar. Dates outside years 100..9999 are refused; one
// outside them (or NaN) decodes as day 0, and converts to no text.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       DATE& out);
void DecodeDateTime(DATE value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
// "dd.mm.yyyy", "dd.mm.yyyy H:mm:ss" or "H:mm:ss" (date part 0).
std::string DateTimeToText(DATE value);
// Reads dd.mm.yyyy [H:mm[:ss]], yyyy-mm-dd[Thh:mm[:ss]] or H:mm[:ss].
bool TextToDateTime(std::string_view text, DATE& out);

// The length of a UTF-8 text in UTF-16 units, as a wide string counts characters.
size_t Utf16Length(std::string_view utf8);
