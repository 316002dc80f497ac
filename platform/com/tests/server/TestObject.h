#pragma once
// The test class of the COM layer's tests: a few properties and methods of
// each value type, in a library of its own.

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"
#include "platform/com/TypeInfo.h"

inline constexpr CLSID CLSID_VelkorTest =
    velkor::com::MakeGUID("{8E08D77A-D224-47AF-9C8D-6D2AC1ECCE6A}");
inline constexpr const char* kTestProgID = "Addin.VelkorTest";

struct ITestObject : IDispatch {
  static constexpr IID iid = velkor::com::MakeGUID("{2A220356-3B91-4422-9D7C-7B6AAB595911}");
  using Base = IDispatch;
  static velkor::com::TTypeInfo& TypeInfo();

  virtual HRESULT Get_IntValue(int32_t* Value) = 0;
  virtual HRESULT Set_IntValue(int32_t Value) = 0;
  virtual HRESULT Get_UIntValue(uint32_t* Value) = 0;
  virtual HRESULT Set_UIntValue(uint32_t Value) = 0;
  virtual HRESULT Get_ByteValue(uint8_t* Value) = 0;
  virtual HRESULT Set_ByteValue(uint8_t Value) = 0;
  virtual HRESULT Get_BoolValue(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Set_BoolValue(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_DoubleValue(double* Value) = 0;
  virtual HRESULT Set_DoubleValue(double Value) = 0;
  virtual HRESULT Get_CurrencyValue(CY* Value) = 0;
  virtual HRESULT Set_CurrencyValue(CY Value) = 0;
  virtual HRESULT Get_DateValue(DATE* Value) = 0;
  virtual HRESULT Set_DateValue(DATE Value) = 0;
  virtual HRESULT Get_StringValue(std::string* Value) = 0;
  virtual HRESULT Set_StringValue(const std::string& Value) = 0;
  virtual HRESULT Get_VariantValue(OleVariant* Value) = 0;
  virtual HRESULT Set_VariantValue(const OleVariant& Value) = 0;
  virtual HRESULT Get_Data(SafeArray** Value) = 0;
  virtual HRESULT Set_Data(SafeArray* Value) = 0;
  // Reading or writing fails with error information.
  virtual HRESULT Get_Failing(int32_t* Value) = 0;
  virtual HRESULT Set_Failing(int32_t Value) = 0;
  virtual HRESULT Get_ResultCode(int32_t* Value) = 0;
  virtual HRESULT Get_ResultCodeDescription(std::string* Value) = 0;

  virtual HRESULT Add(int32_t A, int32_t B, int32_t* Res) = 0;
  // B is optional.
  virtual HRESULT Concat(const std::string& A, const std::string& B, std::string* Res) = 0;
  // Quotient as the value, remainder through Rem; B = 0 fails with error information.
  virtual HRESULT Divide(int32_t A, int32_t B, int32_t* Rem, int32_t* Res) = 0;
  virtual HRESULT GetNames(std::string* First, std::string* Second) = 0;
  virtual HRESULT Sum(SafeArray* Values, double* Res) = 0;
  // Sets ResultCode (and its description) to Code and returns it.
  virtual HRESULT SetResult(int32_t Code, int32_t* Res) = 0;
  // Raises a C++ exception inside the member.
  virtual HRESULT Raise(int32_t* Res) = 0;
  virtual HRESULT Reset() = 0;
  // A new object of the same class.
  virtual HRESULT CreateChild(IDispatch** Res) = 0;

 protected:
  ~ITestObject() = default;
};

// The default interface: derives the one above and adds one member.
struct ITestObject2 : ITestObject {
  static constexpr IID iid = velkor::com::MakeGUID("{DA375507-12BE-40D3-BAF5-8B6031C0B235}");
  using Base = ITestObject;
  static velkor::com::TTypeInfo& TypeInfo();

  virtual HRESULT Get_Version(std::string* Value) = 0;

 protected:
  ~ITestObject2() = default;
};
