#pragma once
/* The COM runtime as a C program (or an FFI user) calls it: C types and C
 * linkage. Strings are BSTRs of OLECHAR (UTF-16): the byte length sits in
 * the four bytes before the pointer and a 0 unit ends the text, so a u""
 * literal is no BSTR until SysAllocString copies it; null is "". An object
 * made here has C vtables (lpVtbl first) in the slot order of its C++
 * interface; its calls run on the caller's thread. C needs C11 or later
 * (char16_t from <uchar.h>, and VARIANT's unnamed union).
 *
 * From C++ the same declarations live in namespace velkor::capi, beside the
 * C++ forms of the tree's headers, which share the constants and GUID. */

#ifdef __cplusplus
#include <cstdint>

#include "platform/com/ComObj.h"
#include "platform/com/OleVariant.h"

namespace velkor::capi {
using ::CLSID;
using ::CY;
using ::DATE;
using ::DISPID;
using ::GUID;
using ::HRESULT;
using ::IID;
using ::LCID;
using ::SCODE;
using ::VARIANT_BOOL;
using ::VARTYPE;
extern "C" {
#else
#include <stdint.h>
#include <uchar.h>

#include "platform/com/VarEnum.h"

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
/* Money: a signed count of ten-thousandths (value x 10,000). */
typedef int64_t CY;
/* Days since 30 December 1899, the fraction being the time of day. */
typedef double DATE;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
  DISPATCH_PROPERTYPUTREF = 8
};
enum { DISPID_UNKNOWN = -1, DISPID_VALUE = 0, DISPID_PROPERTYPUT = -3 };
enum { LOCALE_USER_DEFAULT = 0x400, LOCALE_SYSTEM_DEFAULT = 0x800 };
enum { CLSCTX_INPROC_SERVER = 0x1, CLSCTX_LOCAL_SERVER = 0x4, CLSCTX_ALL = 0x17 };
enum { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

static const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
static const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
#endif

typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

#ifdef __cplusplus
// Declared here first, so that these names are not the C++ forms' outside.
struct IUnknown;
struct IDispatch;
struct ITypeInfo;
struct VARIANT;
#endif
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
/* Type information stays with C++ clients: a C object reports none. */
typedef struct ITypeInfo ITypeInfo;
typedef struct VARIANT VARIANT;

/* An automation value. Clear it with VariantClear: it frees a BSTR and
 * releases an object; a VT_BYREF value points to storage the caller owns. */
struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    int16_t iVal;
    uint16_t uiVal;
    int8_t cVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    void* parray; /* arrays do not cross into C */
    uint8_t* pbVal;
    int16_t* piVal;
    int32_t* plVal;
    int64_t* pllVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
    void* brecVal[2]; /* a record: keeps the size of COM's VARIANT */
  };
};

/* Arguments in reverse order: rgvarg[cArgs - 1] is the first one. A put
 * names its one argument DISPID_PROPERTYPUT. */
typedef struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
} DISPPARAMS;

/* Filled when Invoke answers DISP_E_EXCEPTION; the caller frees the BSTRs. */
typedef struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
} EXCEPINFO;

typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(IUnknown* This, const IID* riid, void** ppv);
  uint32_t (*AddRef)(IUnknown* This);
  uint32_t (*Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

typedef struct IDispatchVtbl {
  HRESULT (*QueryInterface)(IDispatch* This, const IID* riid, void** ppv);
  uint32_t (*AddRef)(IDispatch* This);
  uint32_t (*Release)(IDispatch* This);
  HRESULT (*GetTypeInfoCount)(IDispatch* This, uint32_t* pctinfo);
  HRESULT (*GetTypeInfo)(IDispatch* This, uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT(*GetIDsOfNames)
  (IDispatch* This, const IID* riid, OLECHAR** rgszNames, uint32_t cNames, LCID lcid,
   DISPID* rgDispId);
  HRESULT(*Invoke)
  (IDispatch* This, DISPID dispIdMember, const IID* riid, LCID lcid, uint16_t wFlags,
   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr);
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};

/* Calls run on the caller's thread; these keep the calling convention. */
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, uint32_t coInit);
void CoUninitialize(void);

/* An object of the class in its C form, asked for riid (IID_IDispatch, or
 * an interface whose C form its library registered). REGDB_E_CLASSNOTREG
 * for a class nobody registered, E_NOINTERFACE for an interface with no C
 * form, E_POINTER for a null pointer. */
HRESULT CoCreateInstance(const CLSID* rclsid, void* pUnkOuter, uint32_t dwClsContext,
                         const IID* riid, void** ppv);
/* CO_E_CLASSSTRING when no such ProgID is registered. */
HRESULT CLSIDFromProgID(const OLECHAR* lpszProgID, CLSID* lpclsid);

/* A copy of a 0-ended text, or of len units (a null psz gives len zeros);
 * null when out of memory. */
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, uint32_t len);
void SysFreeString(BSTR bstrString);
/* Units before the end, read from the length prefix; 0 for null. */
uint32_t SysStringLen(BSTR pbstr);

void VariantInit(VARIANT* pvarg);
HRESULT VariantClear(VARIANT* pvarg);
/* Clears dest, then copies src into it: a BSTR is copied, an object gets a
 * reference. */
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);

#ifdef __cplusplus
}  // extern "C"
}  // namespace velkor::capi
#endif
