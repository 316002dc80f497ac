/*
 * Implements a tagged value that owns what it holds, the arrays it can hold, and the conversions
 * between its types. Copying, moving and clearing keep ownership straight, and a by-reference
 * value only points at storage owned elsewhere. The As... methods, WriteByRef and PutElement
 * convert through VariantChangeType, which first takes a dereferenced copy, then for numeric
 * targets reads it into a Number and range-checks that against the target. Dates travel as a
 * double counting days from 30.12.1899, and the text routines at the end build on
 * TryEncodeDateTime and DecodeDateTime.
 */
#include "platform/com/OleVariant.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/com/ScalarStorage.h"
#include "platform/text/Calendar.h"

namespace {

// Wide enough for the whole signed and unsigned 64-bit ranges at once, even after scaling by
// 10000, so range checks can run after the arithmetic.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

constexpr double kMinDate = -657434.0;         // 01.01.0100
constexpr double kMaxDate = 2958465.99999999;  // 31.12.9999 23:59:59

// False for NaN too.
bool IsValidDate(double d) {
  // The small margin admits a last-day value that rounding has pushed just past kMaxDate.
  return d >= kMinDate && d <= kMaxDate + 1e-8;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the same characters, so the result is good only while the caller's text
// lives.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters; other bytes must match exactly, so the result does not depend on a
// locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A number written with a decimal point: [sign] digits [. digits] [e [sign] digits].
bool ParseDouble(std::string_view s, double& out) {
  s = Trim(s);
  // from_chars accepts a leading minus but not a plus, so the plus is dropped here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  // The whole text must be used up, so "12abc" fails. from_chars also reads "inf" and "nan", which
  // the finite test turns away.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Exact decimal parse for currency: rounds the fifth and later fraction digits half to even.
HRESULT ParseCurrency(std::string_view s, CY& out) {
  s = Trim(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  // Text with an exponent goes through a double and is only as exact as a double: "1.5e3" becomes
  // 1500, then 15000000 in ten-thousandths.
  if (s.find_first_of("eE") != std::string_view::npos) {
    double d;
    if (!ParseDouble(s, d)) return DISP_E_TYPEMISMATCH;
    d = std::nearbyint(d * 10000.0);
    // Written as a negated test so that NaN would fail too. Both bounds are exclusive, so negating
    // d afterwards cannot overflow.
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
    out = static_cast<CY>(neg ? -d : d);
    return S_OK;
  }
  UInt128 whole = 0;
  size_t i = 0;
  bool digits = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    whole = whole * 10 + static_cast<unsigned>(s[i] - '0');
    digits = true;
    // Stops long digit strings before whole can wrap. A value that gets through still fits 128
    // bits after the multiplication by 10000; the exact limit is tested at the end.
    if (whole > (static_cast<UInt128>(1) << 64)) return DISP_E_OVERFLOW;
  }
  std::string frac;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      frac += s[i];
      digits = true;
    }
  }
  if (i != s.size() || !digits) return DISP_E_TYPEMISMATCH;
  UInt128 v = whole * 10000;
  // Missing fraction digits count as zero: ".5" adds 5 * 1000, which is 5000 ten-thousandths.
  for (size_t k = 0; k < 4; ++k) {
    unsigned d = k < frac.size() ? static_cast<unsigned>(frac[k] - '0') : 0;
    static const unsigned kScale[] = {1000, 100, 10, 1};
    v += static_cast<UInt128>(d) * kScale[k];
  }
  if (frac.size() > 4) {
    // The fifth digit decides, and an exact half goes to the even neighbour. "1.00005" leaves v at
    // 10000, which is even, while "1.00015" raises 10001 to 10002; any nonzero digit after the 5
    // rounds up.
    int first = frac[4] - '0';
    bool rest = frac.find_first_not_of('0', 5) != std::string::npos;
    if (first > 5 || (first == 5 && (rest || (v & 1)))) ++v;
  }
  // The negative side reaches one further, to a magnitude of 2^63, which is the smallest int64.
  UInt128 limit = neg ? (static_cast<UInt128>(1) << 63) : (static_cast<UInt128>(1) << 63) - 1;
  if (v > limit) return DISP_E_OVERFLOW;
  out = neg ? static_cast<CY>(-static_cast<Int128>(v)) : static_cast<CY>(v);
  return S_OK;
}

std::string CurrencyToText(CY c) {
  bool neg = c < 0;
  // Negated in 128 bits because the smallest int64 has no positive counterpart in 64.
  UInt128 a = neg ? static_cast<UInt128>(-static_cast<Int128>(c)) : static_cast<UInt128>(c);
  uint64_t whole = static_cast<uint64_t>(a / 10000);
  unsigned frac = static_cast<unsigned>(a % 10000);
  std::string r = neg ? "-" : "";
  r += std::to_string(whole);
  if (frac) {
    // Padded to four digits before trailing zeros go: 10500 has the remainder 500, which becomes
    // "0500", then "05", giving "1.05".
    std::string f = fmt::format("{:04d}", frac);
    while (f.back() == '0') f.pop_back();
    r += "." + f;
  }
  return r;
}

std::string DoubleToText(double d, int digits) {
  // Covers negative zero as well, which would otherwise print with its sign.
  if (d == 0) return "0";
  // The precision counts significant digits and large values switch to an exponent: with 15
  // digits, 0.1 gives "0.1" and 1e20 gives "1E+20".
  return fmt::format("{:.{}G}", d, digits);
}

// The value of src as one of three kinds, for the numeric conversions.
struct Number {
  // Says which one member holds the value; the others are not to be read. Signed and unsigned stay
  // apart so that both 64-bit ranges survive.
  enum Kind { kInt, kUInt, kReal, kCy } kind = kInt;
  int64_t i = 0;
  uint64_t u = 0;
  double r = 0;
  CY cy = 0;
};

// Reads any numeric, boolean or text variant into n without rounding it to a target type. Objects,
// errors, arrays and references end in the type mismatch at the bottom, so callers resolve objects
// and references first.
HRESULT ToNumber(const OleVariant& v, Number& n) {
  switch (v.vt()) {
    case VT_EMPTY:
      n.kind = Number::kInt;
      n.i = 0;
      return S_OK;
    case VT_NULL:
      // Null has no numeric value, unlike an empty variant, which counts as 0.
      return DISP_E_TYPEMISMATCH;
    case VT_BOOL:
      n.kind = Number::kInt;
      n.i = v.boolVal() ? -1 : 0;
      return S_OK;
    case VT_I1:
      n.kind = Number::kInt;
      n.i = v.cVal();
      return S_OK;
    case VT_I2:
      n.kind = Number::kInt;
      n.i = v.iVal();
      return S_OK;
    case VT_I4:
    case VT_INT:
      n.kind = Number::kInt;
      n.i = v.lVal();
      return S_OK;
    case VT_I8:
      n.kind = Number::kInt;
      n.i = v.llVal();
      return S_OK;
    case VT_UI1:
      n.kind = Number::kUInt;
      n.u = v.bVal();
      return S_OK;
    case VT_UI2:
      n.kind = Number::kUInt;
      n.u = v.uiVal();
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      n.kind = Number::kUInt;
      n.u = v.ulVal();
      return S_OK;
    case VT_UI8:
      n.kind = Number::kUInt;
      n.u = v.ullVal();
      return S_OK;
    case VT_R4:
      n.kind = Number::kReal;
      n.r = v.fltVal();
      return S_OK;
    case VT_R8:
    case VT_DATE:
      n.kind = Number::kReal;
      n.r = v.dblVal();
      return S_OK;
    case VT_CY:
      n.kind = Number::kCy;
      n.cy = v.cyVal();
      return S_OK;
    case VT_BSTR: {
      std::string_view s = Trim(v.bstrVal());
      // Whole numbers exactly, so 64-bit values keep every digit.
      std::string_view body = s;
      // from_chars would stop at a plus, and "+5" should still be read as an integer.
      if (!body.empty() && body.front() == '+') body.remove_prefix(1);
      if (!body.empty()) {
        const char* end = body.data() + body.size();
        // The sign picks the type: negative text must fit int64, other text may use the full
        // uint64 range, so "18446744073709551615" is kept exactly.
        if (body.front() == '-') {
          int64_t i;
          auto r = std::from_chars(body.data(), end, i);
          if (r.ec == std::errc() && r.ptr == end) return n.kind = Number::kInt, n.i = i, S_OK;
        } else {
          uint64_t u;
          auto r = std::from_chars(body.data(), end, u);
          if (r.ec == std::errc() && r.ptr == end) return n.kind = Number::kUInt, n.u = u, S_OK;
        }
      }
      // Reached for fractions, exponents and whole numbers beyond 64 bits; those last ones lose
      // digits beyond a double's precision.
      double d;
      if (!ParseDouble(s, d)) return DISP_E_TYPEMISMATCH;
      n.kind = Number::kReal;
      n.r = d;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The number rounded half to even into [lo, hi].
HRESULT ToIntRange(const Number& n, Int128 lo, Int128 hi, Int128& out) {
  Int128 v;
  switch (n.kind) {
    case Number::kInt:
      v = n.i;
      break;
    case Number::kUInt:
      v = n.u;
      break;
    case Number::kCy: {
      // Division truncates toward zero, so r carries the sign of the amount and each sign has its
      // own test. 25000 (2.5) stays 2, 35000 (3.5) becomes 4, and -35000 becomes -4.
      Int128 q = n.cy / 10000, r = n.cy % 10000;
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      v = q;
      break;
    }
    case Number::kReal: {
      if (!std::isfinite(n.r)) return DISP_E_OVERFLOW;
      // Under the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5
      // gives 4.
      double d = std::nearbyint(n.r);
      // The bound is 2^64 either way, which covers every target type and keeps the cast to Int128
      // defined. The exact range is tested below.
      if (d < -1.8446744073709552e19 || d > 1.8446744073709552e19) return DISP_E_OVERFLOW;
      v = static_cast<Int128>(d);
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // On failure out is left as it was, so a caller that started it at 0 can still cast it.
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  out = v;
  return S_OK;
}

double ToReal(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      return static_cast<double>(n.i);
    case Number::kUInt:
      return static_cast<double>(n.u);
    case Number::kCy:
      return static_cast<double>(n.cy) / 10000.0;
    default:
      return n.r;
  }
}

bool IsNonZero(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      return n.i != 0;
    case Number::kUInt:
      return n.u != 0;
    case Number::kCy:
      return n.cy != 0;
    default:
      return n.r != 0;
  }
}

// The default value of an object (DISPID_VALUE), for converting an object to a value.
HRESULT DefaultValue(IDispatch* d, OleVariant& out) {
  if (!d) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none;
  OleVariant r;
  // A property read without arguments. No exception details are requested, because a failure of
  // any kind is reported as a type mismatch.
  HRESULT hr =
      d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  out = std::move(r);
  return S_OK;
}

// The gate for VariantChangeType: a type outside this list is a bad variable type, while a listed
// type may still have no conversion to the target.
bool IsKnownScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Booleans, currency and dates are not integers here. VariantChangeType relies on this list to
// decide which targets its default branch serves, so a type added here needs a case in the inner
// switch there.
bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- SafeArray

SafeArray::SafeArray(VARTYPE elemType, uint32_t count, int32_t lBound)
    : elemType_(elemType), lBound_(lBound) {
  Redim(count);
}

std::unique_ptr<SafeArray> SafeArray::FromBytes(std::string_view bytes, int32_t lBound) {
  auto a = std::make_unique<SafeArray>(VT_UI1, 0, lBound);
  // Starts with no elements and then copies the bytes, embedded zeros included, so the array does
  // not depend on the caller's buffer.
  a->bytes_.assign(bytes);
  return a;
}

uint32_t SafeArray::Count() const {
  // Byte arrays keep their data in bytes_ and all others in items_; the element type decides which
  // one is in use, here and in each accessor.
  return static_cast<uint32_t>(elemType_ == VT_UI1 ? bytes_.size() : items_.size());
}

// Elements below the new count keep their values and the rest are dropped. New ones are zero
// bytes, empty variants or the zero of the element type.
void SafeArray::Redim(uint32_t count) {
  if (elemType_ == VT_UI1) {
    bytes_.resize(count, '\0');
  } else {
    items_.resize(count, elemType_ == VT_VARIANT ? OleVariant() : OleVariant::ZeroOf(elemType_));
  }
}

int64_t SafeArray::Offset(int32_t index) const {
  // Subtracts in 64 bits, since the distance may not fit 32: index 2147483647 with lower bound -1
  // gives 2147483648. With lower bound 1, index 1 gives 0 and index 0 gives -1, meaning out of
  // range.
  const int64_t i = int64_t{index} - lBound_;
  return i >= 0 && i < Count() ? i : -1;
}

HRESULT SafeArray::GetElement(int32_t index, OleVariant& out) const {
  const int64_t at = Offset(index);
  if (at < 0) return DISP_E_BADINDEX;
  const size_t i = static_cast<size_t>(at);
  if (elemType_ == VT_UI1)
    out = OleVariant(static_cast<uint8_t>(bytes_[i]));
  else
    out = items_[i];
  return S_OK;
}

HRESULT SafeArray::PutElement(int32_t index, const OleVariant& value) {
  const int64_t at = Offset(index);
  if (at < 0) return DISP_E_BADINDEX;
  const size_t i = static_cast<size_t>(at);
  if (elemType_ == VT_VARIANT) {
    // Stores the value itself, not a reference, so the element does not depend on the caller's
    // storage.
    items_[i] = value.Deref();
    return S_OK;
  }
  OleVariant c;
  // Converts into a temporary first, so a failed conversion leaves the old element in place.
  HRESULT hr = VariantChangeType(c, value, 0, elemType_);
  if (FAILED(hr)) return hr;
  if (elemType_ == VT_UI1)
    bytes_[i] = static_cast<char>(c.bVal());
  else
    items_[i] = std::move(c);
  return S_OK;
}

// The address points into the array's own storage: a raw byte, a whole OleVariant or the bare
// value, depending on the element type. A later Redim may move the storage and leave the pointer
// stale.
void* SafeArray::ElementPtr(int32_t index) {
  const int64_t at = Offset(index);
  if (at < 0) return nullptr;
  const size_t i = static_cast<size_t>(at);
  if (elemType_ == VT_UI1) return &bytes_[i];
  if (elemType_ == VT_VARIANT) return &items_[i];
  return items_[i].DataPtr();
}

// --------------------------------------------------------------- OleVariant

OleVariant::OleVariant(const OleVariant& o) {
  u_.i8 = 0;
  CopyFrom(o);
}

OleVariant::OleVariant(OleVariant&& o) noexcept {
  u_.i8 = 0;
  MoveFrom(o);
}

OleVariant& OleVariant::operator=(const OleVariant& o) {
  if (this != &o) {
    // The copy is complete before the old value goes, so a failed copy changes nothing, and o may
    // even be an element of the array this variant owns.
    OleVariant copy(o);
    Clear();
    MoveFrom(copy);
  }
  return *this;
}

OleVariant& OleVariant::operator=(OleVariant&& o) noexcept {
  if (this != &o) {
    Clear();
    MoveFrom(o);
  }
  return *this;
}

OleVariant::OleVariant(IDispatch* v) : vt_(VT_DISPATCH) {
  u_.pdisp = v;
  // The variant holds its own reference, which Clear gives back; the caller keeps the one it had.
  if (v) v->AddRef();
}

OleVariant::OleVariant(IUnknown* v) : vt_(VT_UNKNOWN) {
  u_.punk = v;
  if (v) v->AddRef();
}

OleVariant::OleVariant(std::unique_ptr<SafeArray> v) {
  if (v) {
    vt_ = static_cast<VARTYPE>(VT_ARRAY | v->ElemType());
    // Ownership passes to this variant, and Clear deletes the array.
    u_.parray = v.release();
  } else {
    u_.i8 = 0;
  }
}

OleVariant OleVariant::Null() {
  OleVariant v;
  v.vt_ = VT_NULL;
  return v;
}

OleVariant OleVariant::FromCurrency(CY c) {
  // The int64 constructor stores the scaled amount and only the tag changes, so no conversion
  // takes place. The other From... functions for scalars retag in the same way.
  OleVariant v(static_cast<int64_t>(c));
  v.vt_ = VT_CY;
  return v;
}

OleVariant OleVariant::FromDate(DATE d) {
  OleVariant v(d);
  v.vt_ = VT_DATE;
  return v;
}

OleVariant OleVariant::FromError(SCODE s) {
  OleVariant v(static_cast<int32_t>(s));
  v.vt_ = VT_ERROR;
  return v;
}

OleVariant OleVariant::FromInt(int32_t i) {
  OleVariant v(i);
  v.vt_ = VT_INT;
  return v;
}

OleVariant OleVariant::FromUInt(uint32_t i) {
  OleVariant v(i);
  v.vt_ = VT_UINT;
  return v;
}

OleVariant OleVariant::FromBytes(std::string_view bytes) {
  return OleVariant(SafeArray::FromBytes(bytes));
}

// Only the address is kept. The storage must be of type vt and must outlive the variant and each
// copy of it, because copies share the address.
OleVariant OleVariant::ByRef(VARTYPE vt, void* storage) {
  OleVariant v;
  v.vt_ = static_cast<VARTYPE>(vt | VT_BYREF);
  v.u_.byref = storage;
  return v;
}

// For VT_VARIANT and VT_EMPTY the result is an empty variant, and an object type gets a null
// pointer.
OleVariant OleVariant::ZeroOf(VARTYPE vt) {
  OleVariant v;
  if (vt & VT_ARRAY) {  // the type with no array yet
    v.vt_ = vt;
    return v;
  }
  switch (vt) {
    case VT_BSTR:
      v = OleVariant(std::string());
      break;
    case VT_VARIANT:
    case VT_EMPTY:
      break;
    case VT_NULL:
      v = Null();
      break;
    default:
      v.vt_ = vt;
      break;  // all-zero storage is the zero of every scalar type
  }
  return v;
}

void OleVariant::Clear() {
  VARTYPE vt = vt_;
  // The tag is reset before anything is released, because Release can run foreign code; if that
  // reaches this variant again, it finds it empty and nothing is released twice.
  vt_ = VT_EMPTY;
  // A reference owns nothing at its address, so only the pointer is forgotten.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY)
      delete u_.parray;
    else if (vt == VT_DISPATCH && u_.pdisp)
      u_.pdisp->Release();
    else if (vt == VT_UNKNOWN && u_.punk)
      u_.punk->Release();
  }
  u_.i8 = 0;
  str_.clear();
}

// Overwrites the members without releasing them, so the target must hold nothing yet. It first
// copies the raw members, then gives this variant its own share: arrays are duplicated and objects
// get another reference.
void OleVariant::CopyFrom(const OleVariant& o) {
  vt_ = o.vt_;
  u_ = o.u_;
  str_ = o.str_;
  // A copied reference points at the same storage, and there is nothing to duplicate or count.
  if (vt_ & VT_BYREF) return;
  if (vt_ & VT_ARRAY)
    u_.parray = o.u_.parray ? new SafeArray(*o.u_.parray) : nullptr;
  else if (vt_ == VT_DISPATCH && u_.pdisp)
    u_.pdisp->AddRef();
  else if (vt_ == VT_UNKNOWN && u_.punk)
    u_.punk->AddRef();
}

// Like CopyFrom, needs a target that holds nothing. Ownership changes hands without touching
// reference counts, so the source must be emptied or both would release the same thing.
void OleVariant::MoveFrom(OleVariant& o) noexcept {
  vt_ = o.vt_;
  u_ = o.u_;
  str_ = std::move(o.str_);
  o.vt_ = VT_EMPTY;
  o.u_.i8 = 0;
  o.str_.clear();
}

// Text lives in str_, outside the union, so its address is a separate case. The result fits what
// ByRef, Deref and WriteByRef expect for the same type.
void* OleVariant::DataPtr() {
  if (vt_ == VT_BSTR) return &str_;
  if (vt_ & VT_ARRAY) return &u_.parray;
  return &u_;
}

// The reference points into this variant, so it goes stale once the variant is destroyed or takes
// a value of another type.
OleVariant OleVariant::RefTo() {
  return ByRef(vt_, DataPtr());
}

// Returns an independent value: what a reference points to is copied, arrays included. A null
// address or an empty array slot gives an empty variant.
OleVariant OleVariant::Deref() const {
  if (!(vt_ & VT_BYREF)) return *this;
  VARTYPE t = vt_ & static_cast<VARTYPE>(~VT_BYREF);
  void* p = u_.byref;
  if (!p) return OleVariant();
  // The variant pointed to may be a reference itself, so the chain is followed to its end.
  if (t == VT_VARIANT) return static_cast<const OleVariant*>(p)->Deref();
  if (t & VT_ARRAY) {
    SafeArray* a = *static_cast<SafeArray**>(p);
    if (!a) return OleVariant();
    return OleVariant(std::make_unique<SafeArray>(*a));
  }
  switch (t) {
    case VT_BSTR:
      return OleVariant(*static_cast<const std::string*>(p));
    case VT_DISPATCH:
      return OleVariant(*static_cast<IDispatch**>(p));
    case VT_UNKNOWN:
      return OleVariant(*static_cast<IUnknown**>(p));
    default:
      break;
  }
  // The remaining types are plain bytes, copied at the size of the type. A size of zero means the
  // type has no such form, and the result is empty.
  const size_t size = velkor::com::ScalarSize(t);
  if (!size) return OleVariant();
  OleVariant v;
  std::memcpy(&v.u_, p, size);
  v.vt_ = t;
  return v;
}

// Const because only the storage pointed to changes, not this variant. The value is converted to
// the type of that storage, which keeps its type unless it is itself a variant.
HRESULT OleVariant::WriteByRef(const OleVariant& value) const {
  if (!(vt_ & VT_BYREF) || !u_.byref) return E_POINTER;
  VARTYPE t = vt_ & static_cast<VARTYPE>(~VT_BYREF);
  void* p = u_.byref;
  if (t == VT_VARIANT) {
    OleVariant* target = static_cast<OleVariant*>(p);
    // A reference to a reference writes through to the final storage instead of replacing the
    // inner reference.
    if (target->IsByRef()) return target->WriteByRef(value);
    *target = value.Deref();
    return S_OK;
  }
  OleVariant c;
  // Conversion comes before the old content is released, so a failure leaves the target as it was.
  HRESULT hr = VariantChangeType(c, value, 0, t);
  if (FAILED(hr)) return hr;
  if (t & VT_ARRAY) {
    SafeArray*& slot = *static_cast<SafeArray**>(p);
    delete slot;
    // The slot takes over the pointer, and c is emptied so that it does not delete the array as
    // well.
    slot = std::exchange(c.u_.parray, nullptr);
    c.vt_ = VT_EMPTY;
    return S_OK;
  }
  switch (t) {
    case VT_BSTR:
      *static_cast<std::string*>(p) = std::move(c.str_);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown*& slot = *static_cast<IUnknown**>(p);
      if (slot) slot->Release();
      // The reference c held moves to the slot without another AddRef, so c must forget it.
      slot = std::exchange(c.u_.punk, nullptr);
      c.vt_ = VT_EMPTY;
      break;
    }
    default: {
      const size_t size = velkor::com::ScalarSize(t);
      if (!size) return DISP_E_BADVARTYPE;
      std::memcpy(p, &c.u_, size);
      break;
    }
  }
  return S_OK;
}

namespace {
// Turns a failed conversion into an exception, which is how the As... methods below report errors.
OleVariant Convert(const OleVariant& v, VARTYPE vt, uint16_t flags = 0) {
  OleVariant r;
  HRESULT hr = VariantChangeType(r, v, flags, vt);
  if (FAILED(hr)) throw EOleSysError(SysErrorMessage(hr), hr);
  return r;
}
}  // namespace

bool OleVariant::AsBool() const {
  return Convert(*this, VT_BOOL).boolVal() != 0;
}
int32_t OleVariant::AsInteger() const {
  return Convert(*this, VT_I4).lVal();
}
uint32_t OleVariant::AsCardinal() const {
  return Convert(*this, VT_UI4).ulVal();
}
int64_t OleVariant::AsInt64() const {
  return Convert(*this, VT_I8).llVal();
}
double OleVariant::AsDouble() const {
  return Convert(*this, VT_R8).dblVal();
}
CY OleVariant::AsCurrency() const {
  return Convert(*this, VT_CY).cyVal();
}
DATE OleVariant::AsDate() const {
  return Convert(*this, VT_DATE).date();
}
// Passes no flags, so a true boolean gives "-1"; VarToStr gives "True" for the same value.
std::string OleVariant::AsString() const {
  return Convert(*this, VT_BSTR).bstrVal();
}

// A byte array is returned as it stands, and an array of variants is converted element by element,
// raising if one does not fit 0 to 255. Other values give the bytes of their text.
std::string OleVariant::AsBytes() const {
  OleVariant v = Deref();
  if (v.vt() == (VT_ARRAY | VT_UI1)) return v.parray() ? v.parray()->Bytes() : std::string();
  if (v.vt() == (VT_ARRAY | VT_VARIANT) && v.parray()) {
    std::string r;
    SafeArray* a = v.parray();
    for (uint32_t k = 0; k < a->Count(); ++k) {
      OleVariant e;
      // Adds in 64 bits, because the lower bound may be negative while k is unsigned.
      a->GetElement(static_cast<int32_t>(int64_t{a->LBound()} + k), e);
      r += static_cast<char>(Convert(e, VT_UI1).bVal());
    }
    return r;
  }
  return v.AsString();
}

ComPtr<IDispatch> OleVariant::AsDispatch() const {
  return Convert(*this, VT_DISPATCH).pdispVal();
}

// ------------------------------------------------------------------ coercion

HRESULT VariantChangeType(OleVariant& dest, const OleVariant& srcIn, uint16_t flags, VARTYPE vt) {
  if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
  // Working on a copy lets dest and srcIn be the same variant. dest is assigned only on success,
  // so a failure leaves it unchanged.
  OleVariant src = srcIn.Deref();
  if ((src.vt() & VT_ARRAY) || (vt & VT_ARRAY)) {
    // Arrays are passed on only when the types are identical; their elements are not converted.
    if (src.vt() != vt) return DISP_E_TYPEMISMATCH;
    dest = std::move(src);
    return S_OK;
  }
  if (!IsKnownScalar(vt) || !IsKnownScalar(src.vt())) return DISP_E_BADVARTYPE;
  // A variant target accepts the value in the type it already has.
  if (vt == VT_VARIANT || vt == src.vt()) {
    dest = std::move(src);
    return S_OK;
  }
  if (vt == VT_EMPTY) {
    dest.Clear();
    return S_OK;
  }
  // An object stands for its default value, except where an object is asked for.
  if ((src.vt() == VT_DISPATCH || src.vt() == VT_UNKNOWN) && vt != VT_DISPATCH &&
      vt != VT_UNKNOWN) {
    if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
    ComPtr<IDispatch> d;
    if (src.vt() == VT_DISPATCH)
      d = src.pdispVal();
    else if (src.punkVal())
      src.punkVal()->QueryInterface(IID_IDispatch, d.PutVoid());
    OleVariant value;
    HRESULT hr = DefaultValue(d.Get(), value);
    if (FAILED(hr)) return hr;
    // A default value that is itself an object is refused instead of being asked for its own
    // default.
    if (value.vt() == VT_DISPATCH || value.vt() == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    return VariantChangeType(dest, value, flags, vt);
  }

  OleVariant r;
  switch (vt) {
    case VT_NULL:
      return DISP_E_TYPEMISMATCH;
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // An empty value becomes a null object pointer; other values that are not objects are
      // refused below.
      if (src.vt() == VT_EMPTY) {
        r = OleVariant::ZeroOf(vt);
        break;
      }
      IUnknown* unk = src.vt() == VT_DISPATCH  ? static_cast<IUnknown*>(src.pdispVal())
                      : src.vt() == VT_UNKNOWN ? src.punkVal()
                                               : nullptr;
      if (src.vt() != VT_DISPATCH && src.vt() != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      if (vt == VT_UNKNOWN) {
        r = OleVariant(unk);
      } else {
        if (!unk) {
          r = OleVariant::ZeroOf(VT_DISPATCH);
          break;
        }
        ComPtr<IDispatch> d;
        if (FAILED(unk->QueryInterface(IID_IDispatch, d.PutVoid()))) return DISP_E_TYPEMISMATCH;
        r = OleVariant(d.Get());
      }
      break;
    }
    case VT_BSTR: {
      switch (src.vt()) {
        case VT_EMPTY:
          r = OleVariant(std::string());
          break;
        case VT_NULL:
          return DISP_E_TYPEMISMATCH;
        case VT_BOOL:
          if (flags & VARIANT_ALPHABOOL)
            r = OleVariant(src.boolVal() ? "True" : "False");
          else
            r = OleVariant(src.boolVal() ? "-1" : "0");
          break;
        case VT_R4:
          // Seven digits are about what a float holds. More would show the error of widening: 0.1
          // would come out as 0.100000001.
          r = OleVariant(DoubleToText(src.fltVal(), 7));
          break;
        case VT_R8:
          r = OleVariant(DoubleToText(src.dblVal(), 15));
          break;
        case VT_CY:
          r = OleVariant(CurrencyToText(src.cyVal()));
          break;
        case VT_DATE:
          if (!IsValidDate(src.date())) return DISP_E_OVERFLOW;
          r = OleVariant(DateTimeToText(src.date()));
          break;
        case VT_ERROR:
          return DISP_E_TYPEMISMATCH;
        default: {
          // Only integer types still succeed here, so n is either signed or unsigned and no other
          // member needs printing.
          Number n;
          HRESULT hr = ToNumber(src, n);
          if (FAILED(hr)) return hr;
          r = OleVariant(n.kind == Number::kUInt ? std::to_string(n.u) : std::to_string(n.i));
        }
      }
      break;
    }
    case VT_BOOL: {
      // The two words are accepted in any case; other text must be a number, so "2" is true and
      // "yes" is a type mismatch.
      if (src.vt() == VT_BSTR) {
        std::string_view s = Trim(src.bstrVal());
        if (EqualsNoCase(s, "true")) {
          r = OleVariant(true);
          break;
        }
        if (EqualsNoCase(s, "false")) {
          r = OleVariant(false);
          break;
        }
      }
      if (src.vt() == VT_ERROR) return DISP_E_TYPEMISMATCH;
      Number n;
      HRESULT hr = ToNumber(src, n);
      if (FAILED(hr)) return hr;
      r = OleVariant(IsNonZero(n));
      break;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      if (src.vt() == VT_ERROR) return DISP_E_TYPEMISMATCH;
      double d;
      // Text must look like a date or a time. A day count written as text, such as "45000", is
      // refused, although the number 45000 is accepted.
      if (vt == VT_DATE && src.vt() == VT_BSTR) {
        if (!TextToDateTime(src.bstrVal(), d)) return DISP_E_TYPEMISMATCH;
      } else {
        Number n;
        HRESULT hr = ToNumber(src, n);
        if (FAILED(hr)) return hr;
        d = ToReal(n);
      }
      if (vt == VT_R4) {
        // Tested before the cast, because a double beyond the float range cannot be narrowed with
        // a defined result. Infinity fails here too.
        if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        r = OleVariant(static_cast<float>(d));
      } else if (vt == VT_DATE) {
        if (!IsValidDate(d)) return DISP_E_OVERFLOW;
        r = OleVariant::FromDate(d);
      } else {
        r = OleVariant(d);
      }
      break;
    }
    case VT_CY: {
      CY c = 0;
      // Text skips Number so that decimal digits are not passed through a double: "0.1" becomes
      // exactly 1000 ten-thousandths.
      if (src.vt() == VT_BSTR) {
        HRESULT hr = ParseCurrency(src.bstrVal(), c);
        if (FAILED(hr)) return hr;
      } else {
        if (src.vt() == VT_ERROR) return DISP_E_TYPEMISMATCH;
        Number n;
        HRESULT hr = ToNumber(src, n);
        if (FAILED(hr)) return hr;
        if (n.kind == Number::kInt || n.kind == Number::kUInt) {
          // Whole numbers are scaled in 128 bits and stay exact. 922337203685477 still fits, and
          // 922337203685478 overflows.
          Int128 v = n.kind == Number::kInt ? static_cast<Int128>(n.i) : n.u;
          v *= 10000;
          if (v < std::numeric_limits<int64_t>::min() || v > std::numeric_limits<int64_t>::max())
            return DISP_E_OVERFLOW;
          c = static_cast<CY>(v);
        } else {
          // Rounds to whole ten-thousandths, so digits beyond the fourth decimal place are lost.
          double d = std::nearbyint(ToReal(n) * 10000.0);
          if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
          c = static_cast<CY>(d);
        }
      }
      r = OleVariant::FromCurrency(c);
      break;
    }
    default: {
      if (!IsIntegerType(vt)) return DISP_E_TYPEMISMATCH;
      if (src.vt() == VT_ERROR) return DISP_E_TYPEMISMATCH;
      Number n;
      HRESULT hr = ToNumber(src, n);
      if (FAILED(hr)) return hr;
      // A true boolean is -1, which unsigned targets hold as all ones.
      bool boolOnes = src.vt() == VT_BOOL && src.boolVal() != 0;
      Int128 v = 0;
      switch (vt) {
        case VT_I1:
          // r is filled even when the range check fails. v is then still 0, and the check after
          // the switch returns before r is used.
          hr = ToIntRange(n, INT8_MIN, INT8_MAX, v);
          r = OleVariant(static_cast<int8_t>(v));
          break;
        case VT_I2:
          hr = ToIntRange(n, INT16_MIN, INT16_MAX, v);
          r = OleVariant(static_cast<int16_t>(v));
          break;
        case VT_I4:
          hr = ToIntRange(n, INT32_MIN, INT32_MAX, v);
          r = OleVariant(static_cast<int32_t>(v));
          break;
        case VT_INT:
          hr = ToIntRange(n, INT32_MIN, INT32_MAX, v);
          r = OleVariant::FromInt(static_cast<int32_t>(v));
          break;
        case VT_I8:
          hr = ToIntRange(n, INT64_MIN, INT64_MAX, v);
          r = OleVariant(static_cast<int64_t>(v));
          break;
        case VT_UI1:
          // Without this case the -1 of a true boolean would lie below the range and be reported
          // as an overflow.
          hr = boolOnes ? (v = UINT8_MAX, S_OK) : ToIntRange(n, 0, UINT8_MAX, v);
          r = OleVariant(static_cast<uint8_t>(v));
          break;
        case VT_UI2:
          hr = boolOnes ? (v = UINT16_MAX, S_OK) : ToIntRange(n, 0, UINT16_MAX, v);
          r = OleVariant(static_cast<uint16_t>(v));
          break;
        case VT_UI4:
          hr = boolOnes ? (v = UINT32_MAX, S_OK) : ToIntRange(n, 0, UINT32_MAX, v);
          r = OleVariant(static_cast<uint32_t>(v));
          break;
        case VT_UINT:
          hr = boolOnes ? (v = UINT32_MAX, S_OK) : ToIntRange(n, 0, UINT32_MAX, v);
          r = OleVariant::FromUInt(static_cast<uint32_t>(v));
          break;
        case VT_UI8:
          hr = boolOnes ? (v = UINT64_MAX, S_OK) : ToIntRange(n, 0, UINT64_MAX, v);
          r = OleVariant(static_cast<uint64_t>(v));
          break;
      }
      if (FAILED(hr)) return hr;
      break;
    }
  }
  // The one place where a converted value reaches dest, after every check has passed.
  dest = std::move(r);
  return S_OK;
}

// Text for callers that want no error: empty, null and unconvertible values all give an empty
// string, which therefore does not tell them apart.
std::string VarToStr(const OleVariant& in) {
  OleVariant v = in.Deref();
  if (v.IsEmpty() || v.IsNull()) return "";
  OleVariant s;
  if (FAILED(VariantChangeType(s, v, VARIANT_ALPHABOOL, VT_BSTR))) return "";
  return s.bstrVal();
}

// --------------------------------------------------------------------- dates

namespace {

// Reads at most maxDigits and leaves further digits in s for the caller to trip over. Digits are
// consumed even on failure, so a caller gives up or starts again from a saved view.
bool ReadInt(std::string_view& s, int minDigits, int maxDigits, int& out) {
  int digits = 0;
  out = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < maxDigits) {
    out = out * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++digits;
  }
  return digits >= minDigits;
}

// Moves s forward only on a match, so callers can try one separator after another.
bool Eat(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Accepts a one- or two-digit hour but needs two digits for minutes and seconds: "9:05" passes and
// "9:5" does not. Text after the time stays in s, and the callers check for it.
bool ReadTime(std::string_view& s, int& h, int& mi, int& se) {
  se = 0;
  if (!ReadInt(s, 1, 2, h) || !Eat(s, ':') || !ReadInt(s, 2, 2, mi)) return false;
  if (Eat(s, ':') && !ReadInt(s, 2, 2, se)) return false;
  return h < 24 && mi < 60 && se < 60;
}

}  // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       DATE& out) {
  using namespace velkor::calendar;
  // The month is tested before DaysInMonth is called with it, and that order must stay. Years
  // start at 100, in line with kMinDate.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // The whole part counts days and the fraction is the share of a day: 29.12.1899 06:00 has days
  // -1 and time 0.25, which gives -1.25, not -0.75.
  double days = static_cast<double>(DayNumber(year, month, day) - kDateEpoch);
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  // Before the epoch the time still counts forward from midnight of that day.
  out = days < 0 ? days - time : days + time;
  return true;
}

void DecodeDateTime(DATE value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  // NaN and values out of range decode as midnight of 30.12.1899, so the outputs are set in every
  // case.
  if (!IsValidDate(value)) value = 0;
  double whole = std::trunc(value);
  // The fraction counts forward from midnight whatever the sign: -1.25 splits into day -1 and
  // 0.25, which is 06:00.
  double frac = std::fabs(value - whole);
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += value < 0 ? -1 : 1;
  }
  velkor::calendar::DateOfDayNumber(static_cast<int64_t>(whole) + velkor::calendar::kDateEpoch,
                                    year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

std::string DateTimeToText(DATE value) {
  int y, m, d, h, mi, s, ms;
  DecodeDateTime(value, y, m, d, h, mi, s, ms);
  std::string time = fmt::format("{}:{:02d}:{:02d}", h, mi, s);
  // Day 0 stands for a time without a date, so 0.5 gives "12:00:00".
  if (std::trunc(value) == 0) return time;
  std::string date = fmt::format("{:02d}.{:02d}.{:04d}", d, m, y);
  // Midnight is left out: 2.0 gives "01.01.1900" and 2.5 gives "01.01.1900 12:00:00".
  if (h == 0 && mi == 0 && s == 0) return date;
  return date + " " + time;
}

bool TextToDateTime(std::string_view text, DATE& out) {
  std::string_view s = Trim(text);
  int y = 1899, m = 12, d = 30, h = 0, mi = 0, se = 0;
  // Reads the first number on a copy only to see which separator follows it; the chosen branch
  // then parses s from the start.
  std::string_view probe = s;
  int first;
  if (!ReadInt(probe, 1, 4, first)) return false;
  if (!probe.empty() && probe.front() == ':') {
    if (!ReadTime(s, h, mi, se) || !s.empty()) return false;
    // A time alone is placed on 30.12.1899, which is day 0, so the result is just the fraction.
    return TryEncodeDateTime(1899, 12, 30, h, mi, se, 0, out);
  }
  if (!probe.empty() && probe.front() == '-') {  // yyyy-mm-dd[Thh:mm[:ss]]
    if (!ReadInt(s, 4, 4, y) || !Eat(s, '-') || !ReadInt(s, 2, 2, m) || !Eat(s, '-') ||
        !ReadInt(s, 2, 2, d))
      return false;
    if (!s.empty()) {
      if (!Eat(s, 'T') && !Eat(s, ' ')) return false;
      if (!ReadTime(s, h, mi, se) || !s.empty()) return false;
    }
  } else {  // dd.mm.yyyy [H:mm[:ss]]
    if (!ReadInt(s, 1, 2, d) || !Eat(s, '.') || !ReadInt(s, 1, 2, m) || !Eat(s, '.') ||
        !ReadInt(s, 4, 4, y))
      return false;
    if (!s.empty()) {
      std::string_view t = Trim(s);
      // Equal lengths mean that no space stood between date and time, so "01.02.202010:00" is
      // refused.
      if (t.size() == s.size()) return false;
      if (!ReadTime(t, h, mi, se) || !t.empty()) return false;
    }
  }
  // Calendar limits are tested here, not while reading, so "31.02.2020" parses and then fails.
  return TryEncodeDateTime(y, m, d, h, mi, se, 0, out);
}

// Counts UTF-16 units from the lead bytes alone and does not validate the text. A two-byte letter
// counts 1 and a four-byte character counts 2.
size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += c >= 0xF0 ? 2 : 1;            // beyond the basic plane: a surrogate pair
  }
  return n;
}
