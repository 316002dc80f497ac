// The test class library: ProgID Addin.VelkorTest.

#include <cmath>
#include <stdexcept>

#include "platform/com/ComServer.h"
#include "platform/com/tests/server/TestObject.h"

using namespace velkor::com;

VELKOR_COM_SERVER();

namespace {

constexpr TParamInfo kAddParams[] = {{"A", VT_I4}, {"B", VT_I4}};
constexpr TParamInfo kConcatParams[] = {{"A", VT_BSTR},
                                        {"B", VT_BSTR, PARAMFLAG_FIN | PARAMFLAG_FOPT}};
constexpr TParamInfo kDivideParams[] = {{"A", VT_I4}, {"B", VT_I4}, {"Rem", VT_I4, PARAMFLAG_FOUT}};
constexpr TParamInfo kNamesParams[] = {{"First", VT_BSTR, PARAMFLAG_FOUT},
                                       {"Second", VT_BSTR, PARAMFLAG_FOUT}};
constexpr TParamInfo kSumParams[] = {{"Values", VT_ARRAY | VT_VARIANT}};
constexpr TParamInfo kSetResultParams[] = {{"Code", VT_I4}};

// A getter and its setter share one number, so both rows must change together. The type codes and
// parameter lists must fit the C++ signature of the member pointer in the same row.
constexpr TMemberInfo kTestMembers[] = {
    PropGet<&ITestObject::Get_IntValue>("IntValue", 1, VT_I4, "ЦелоеЗначение"),
    PropPut<&ITestObject::Set_IntValue>("IntValue", 1, VT_I4),
    PropGet<&ITestObject::Get_UIntValue>("UIntValue", 2, VT_UI4),
    PropPut<&ITestObject::Set_UIntValue>("UIntValue", 2, VT_UI4),
    PropGet<&ITestObject::Get_ByteValue>("ByteValue", 3, VT_UI1),
    PropPut<&ITestObject::Set_ByteValue>("ByteValue", 3, VT_UI1),
    PropGet<&ITestObject::Get_BoolValue>("BoolValue", 4, VT_BOOL, "Флаг"),
    PropPut<&ITestObject::Set_BoolValue>("BoolValue", 4, VT_BOOL),
    PropGet<&ITestObject::Get_DoubleValue>("DoubleValue", 5, VT_R8),
    PropPut<&ITestObject::Set_DoubleValue>("DoubleValue", 5, VT_R8),
    PropGet<&ITestObject::Get_CurrencyValue>("CurrencyValue", 6, VT_CY, "Сумма"),
    PropPut<&ITestObject::Set_CurrencyValue>("CurrencyValue", 6, VT_CY),
    PropGet<&ITestObject::Get_DateValue>("DateValue", 7, VT_DATE),
    PropPut<&ITestObject::Set_DateValue>("DateValue", 7, VT_DATE),
    PropGet<&ITestObject::Get_StringValue>("StringValue", 8, VT_BSTR, "Строка"),
    PropPut<&ITestObject::Set_StringValue>("StringValue", 8, VT_BSTR),
    PropGet<&ITestObject::Get_VariantValue>("VariantValue", 9, VT_VARIANT),
    PropPut<&ITestObject::Set_VariantValue>("VariantValue", 9, VT_VARIANT),
    PropGet<&ITestObject::Get_Data>("Data", 10, VT_ARRAY | VT_UI1),
    PropPut<&ITestObject::Set_Data>("Data", 10, VT_ARRAY | VT_UI1),
    PropGet<&ITestObject::Get_Failing>("Failing", 11, VT_I4),
    PropPut<&ITestObject::Set_Failing>("Failing", 11, VT_I4),
    PropGet<&ITestObject::Get_ResultCode>("ResultCode", 0x20, VT_I4, "КодРезультата"),
    PropGet<&ITestObject::Get_ResultCodeDescription>("ResultCodeDescription", 0x21, VT_BSTR),
    Method<&ITestObject::Add>("Add", 0x40, VT_I4, kAddParams, "Сложить"),
    Method<&ITestObject::Concat>("Concat", 0x41, VT_BSTR, kConcatParams),
    Method<&ITestObject::Divide>("Divide", 0x42, VT_I4, kDivideParams),
    Method<&ITestObject::GetNames>("GetNames", 0x43, VT_VOID, kNamesParams),
    Method<&ITestObject::Sum>("Sum", 0x44, VT_R8, kSumParams),
    Method<&ITestObject::SetResult>("SetResult", 0x45, VT_I4, kSetResultParams),
    Method<&ITestObject::Raise>("Raise", 0x46, VT_I4),
    Method<&ITestObject::Reset>("Reset", 0x47, VT_VOID),
    Method<&ITestObject::CreateChild>("CreateChild", 0x48, VT_DISPATCH),
};

// Holds just the member that ITestObject2 adds; the others are reached through the parent passed
// in ITestObject2::TypeInfo. Its number must stay clear of those in kTestMembers.
constexpr TMemberInfo kTest2Members[] = {
    PropGet<&ITestObject2::Get_Version>("Version", 0x60, VT_BSTR, "Версия"),
};

class TTestObject final : public TAutoObject<TTestObject, ITestObject2> {
 public:
  // The comma operator does the assignment first and then yields S_OK as the return value; the
  // plain accessors below use the same form.
  HRESULT Get_IntValue(int32_t* Value) override { return *Value = int_, S_OK; }
  HRESULT Set_IntValue(int32_t Value) override { return int_ = Value, S_OK; }
  HRESULT Get_UIntValue(uint32_t* Value) override { return *Value = uint_, S_OK; }
  HRESULT Set_UIntValue(uint32_t Value) override { return uint_ = Value, S_OK; }
  HRESULT Get_ByteValue(uint8_t* Value) override { return *Value = byte_, S_OK; }
  HRESULT Set_ByteValue(uint8_t Value) override { return byte_ = Value, S_OK; }
  HRESULT Get_BoolValue(VARIANT_BOOL* Value) override {
    return *Value = bool_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK;
  }
  // Nonzero counts as true: writing 1 stores true and reads back as VARIANT_TRUE, which is -1, not
  // 1.
  HRESULT Set_BoolValue(VARIANT_BOOL Value) override { return bool_ = Value != 0, S_OK; }
  HRESULT Get_DoubleValue(double* Value) override { return *Value = double_, S_OK; }
  HRESULT Set_DoubleValue(double Value) override { return double_ = Value, S_OK; }
  HRESULT Get_CurrencyValue(CY* Value) override { return *Value = currency_, S_OK; }
  HRESULT Set_CurrencyValue(CY Value) override { return currency_ = Value, S_OK; }
  HRESULT Get_DateValue(DATE* Value) override { return *Value = date_, S_OK; }
  HRESULT Set_DateValue(DATE Value) override { return date_ = Value, S_OK; }
  HRESULT Get_StringValue(std::string* Value) override { return *Value = string_, S_OK; }
  HRESULT Set_StringValue(const std::string& Value) override { return string_ = Value, S_OK; }
  HRESULT Get_VariantValue(OleVariant* Value) override { return *Value = variant_, S_OK; }
  HRESULT Set_VariantValue(const OleVariant& Value) override { return variant_ = Value, S_OK; }
  // Builds a new array from data_ on each call; release() hands it to the caller, who must free
  // it.
  HRESULT Get_Data(SafeArray** Value) override {
    *Value = SafeArray::FromBytes(data_).release();
    return S_OK;
  }
  HRESULT Set_Data(SafeArray* Value) override {
    // A null array is accepted and empties the data.
    data_ = Value ? Value->Bytes() : std::string();
    return S_OK;
  }
  HRESULT Get_Failing(int32_t*) override {
    return Error(E_FAIL, kTestProgID, "Значение недоступно");
  }
  // Throws and catches within the member so that the error goes through SafeCallException, while
  // the getter reports through Error directly. Writing 5 gives a text that ends in 5.
  HRESULT Set_Failing(int32_t Value) override {
    try {
      throw EOleSysError("Неверное значение " + std::to_string(Value), E_INVALIDARG);
    } catch (...) {
      return SafeCallException(std::current_exception(), kTestProgID);
    }
  }
  HRESULT Get_ResultCode(int32_t* Value) override { return *Value = result_, S_OK; }
  // The text is derived from result_ on each read, so it can't disagree with the code: after
  // SetResult(7) it reads "Ошибка 7", after Reset "Ошибок нет".
  HRESULT Get_ResultCodeDescription(std::string* Value) override {
    *Value = result_ == 0 ? "Ошибок нет" : "Ошибка " + std::to_string(result_);
    return S_OK;
  }

  HRESULT Add(int32_t A, int32_t B, int32_t* Res) override {
    *Res = A + B;
    // An addition clears an earlier result code; Concat, Divide and Sum leave it alone.
    result_ = 0;
    return S_OK;
  }
  HRESULT Concat(const std::string& A, const std::string& B, std::string* Res) override {
    *Res = A + B;
    return S_OK;
  }
  HRESULT Divide(int32_t A, int32_t B, int32_t* Rem, int32_t* Res) override {
    // Checked before the outputs are written, so on failure Rem and Res keep what the caller put
    // there. Otherwise the division truncates toward zero: -7 by 2 gives -3 with remainder -1.
    if (B == 0) return Error(DISP_E_DIVBYZERO, kTestProgID, "Деление на ноль");
    *Res = A / B;
    *Rem = A % B;
    return S_OK;
  }
  HRESULT GetNames(std::string* First, std::string* Second) override {
    *First = "Первый";
    *Second = "Second";
    return S_OK;
  }
  HRESULT Sum(SafeArray* Values, double* Res) override {
    *Res = 0;
    // A null array sums to 0 and is no error.
    if (!Values) return S_OK;
    // Both bounds are inclusive and the lower one needn't be 0. The error text names the array's
    // own index: in an array starting at 1, a bad first element is reported as 1.
    for (int32_t i = Values->LBound(); i <= Values->UBound(); ++i) {
      OleVariant e;
      Values->GetElement(i, e);
      OleVariant d;
      // Elements may differ in type, so each is converted to double first; a failed conversion
      // stops the sum, with the earlier elements already added to Res.
      if (FAILED(VariantChangeType(d, e, 0, VT_R8)))
        return Error(DISP_E_TYPEMISMATCH, kTestProgID, "Элемент " + std::to_string(i));
      *Res += d.dblVal();
    }
    return S_OK;
  }
  // A nonzero Code is only data here: the call itself still returns S_OK.
  HRESULT SetResult(int32_t Code, int32_t* Res) override {
    result_ = Code;
    *Res = Code;
    return S_OK;
  }
  // Unlike the EOleSysError in Set_Failing, a std::runtime_error carries no HRESULT of its own, so
  // SafeCallException has to supply one.
  HRESULT Raise(int32_t*) override {
    try {
      throw std::runtime_error("Сбой операции");
    } catch (...) {
      return SafeCallException(std::current_exception(), kTestProgID);
    }
  }
  // Resets the integer, the string and the result code; the other values keep what was last
  // written.
  HRESULT Reset() override {
    int_ = 0;
    string_.clear();
    result_ = 0;
    return S_OK;
  }
  HRESULT CreateChild(IDispatch** Res) override {
    ComPtr<TTestObject> child(new TTestObject());
    // Tells the child from its parent: with IntValue 4 here, the child starts at 5.
    child->int_ = int_ + 1;
    // The child is made with new rather than through the factory, so the pointer is copied by
    // hand; without it the child's Get_Version would answer "(no factory)".
    child->factory_ = factory_;
    *Res = static_cast<IDispatch*>(child.Detach());
    return S_OK;
  }
  HRESULT Get_Version(std::string* Value) override {
    *Value = factory_ ? factory_->Info().Version : "(no factory)";
    return S_OK;
  }
  void SetFactory(TComClassFactory* factory) { factory_ = factory; }

 private:
  int32_t int_ = 0;
  uint32_t uint_ = 0;
  uint8_t byte_ = 0;
  bool bool_ = false;
  double double_ = 0;
  CY currency_ = 0;
  DATE date_ = 0;
  std::string string_;
  OleVariant variant_;
  std::string data_;
  int32_t result_ = 0;
  // Not owned: Get_Version reads through this plain pointer, so the factory must outlive the
  // object. Null until SetFactory or CreateChild sets it.
  TComClassFactory* factory_ = nullptr;
};

// Registration runs as a side effect of initialising this constant, when the library is loaded.
const bool kRegistered = RegisterComClass<TTestObject>({.Clsid = CLSID_VelkorTest,
                                                        .ClassName = "VelkorTest",
                                                        .ProgID = kTestProgID,
                                                        .Description = "Velkor test class",
                                                        .Version = "1.0",
                                                        .ErrorIID = ITestObject2::iid});

}  // namespace

TTypeInfo& ITestObject::TypeInfo() {
  static TTypeInfo info(ITestObject::iid, "ITestObject", kTestMembers, nullptr, "Velkor test");
  return info;
}

TTypeInfo& ITestObject2::TypeInfo() {
  // Calling ITestObject::TypeInfo() here builds the parent first, whatever the order of calls or
  // of static initialisation.
  static TTypeInfo info(ITestObject2::iid, "ITestObject2", kTest2Members, &ITestObject::TypeInfo(),
                        "Velkor test");
  return info;
}
